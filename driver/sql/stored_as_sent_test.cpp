#include "driver/sql/stored_as_sent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sql/column.h"
#include "support/any_test_fixture.h"

namespace {

class StoredAsSent : public qg::AnyHostTest {
 protected:
  // A column as the server describes it: its type text and collation.
  CNAColumn* Make(const char16_t* type, const char16_t* collation = u"",
                  bool nullable = true) {
    CNAColumn* c = NAAddRef(new CNAColumn());
    c->Init(u"c", u"t", nullptr, 1, 4, 8, 0, -1, 0, 0, 0);
    c->SetServerType(type, collation);
    c->SetNullable(nullable);
    made_.push_back(c);
    return c;
  }
  void TearDown() override {
    for (CNAColumn* c : made_) ReleaseBoth(c);
    AnyHostTest::TearDown();
  }
  // The cell's text ("NULL" for NULL), or "-" when the value may be
  // stored otherwise.
  static std::string Judge(const CNAColumn* column, const CAny& value) {
    NALocalCell cell;
    if (!NAStoredAsSent(*column, value, &cell)) return "-";
    return cell.bNull ? "NULL" : cell.strBytes;
  }
  std::vector<CNAColumn*> made_;
};

TEST_F(StoredAsSent, OnlyValuesNoSettingCanChangeQualify) {
  auto integer = [](int64_t v) {
    CAny a;
    a.SetI8(v);
    return a;
  };
  auto small = [](int32_t v) {
    CAny a;
    a.SetI4(v);
    return a;
  };
  auto real = [](double v) {
    CAny a;
    a.SetR8(v);
    return a;
  };
  auto text = [](const char16_t* v) {
    CAny a;
    a.SetPSTRW(v);
    return a;
  };
  CAny null_value;
  null_value.SetNull(true);
  struct Case {
    const char16_t* type;
    const char16_t* collation;
    CAny value;
    const char* expected;
  };
  const Case cases[] = {
      // Integers within the column's range, in its own digits.
      {u"int(11)", u"", small(-2147483647 - 1), "-2147483648"},
      {u"int", u"", small(42), "42"},
      {u"tinyint(4)", u"", small(127), "127"},
      {u"tinyint(4)", u"", small(128), "-"},  // clipped without strict mode
      {u"tinyint(3) unsigned", u"", small(255), "255"},
      {u"int(10) unsigned", u"", small(-1), "-"},
      {u"bigint(20) unsigned", u"", integer(-1), "-"},
      {u"bigint(20)", u"", integer(INT64_MIN), "-9223372036854775808"},
      {u"int(5) unsigned zerofill", u"", small(7), "-"},  // shown as 00007
      {u"int(11)", u"", real(1.0), "-"},                  // a double into an integer
      // Doubles: any text of the same double reads alike.
      {u"double", u"", real(0.1 + 0.2), "0.30000000000000004"},
      {u"double", u"", real(-1.5e300), "-1.5e+300"},
      {u"double", u"", real(-0.0), "-"},
      {u"double(10,2)", u"", real(1.125), "-"},  // rounded to its scale
      {u"double unsigned", u"", real(1.5), "-"},
      {u"float", u"", real(0.5), "-"},
      {u"decimal(10,2)", u"", real(0.5), "-"},
      // Texts of printable ASCII within the length, in sets holding ASCII.
      {u"varchar(4)", u"utf8mb4_general_ci", text(u"ab c"), "ab c"},
      {u"varchar(4)", u"latin1_swedish_ci", text(u"abcde"), "-"},  // cut
      {u"varchar(4)", u"latin1_swedish_ci", text(u"\u00e9"), "-"},  // converted
      {u"varchar(4)", u"utf8mb4_bin", text(u"a\tb"), "-"},
      {u"varchar(4)", u"ucs2_general_ci", text(u"ab"), "-"},
      {u"varchar(4)", u"", text(u"ab"), "-"},
      {u"char(4)", u"utf8mb4_general_ci", text(u"ab"), "-"},  // padding
      {u"text", u"utf8mb4_general_ci", text(u"ab"), "-"},
      {u"varchar(4)", u"utf8mb4_general_ci", small(1), "-"},
      // NULL in a nullable column, other than a TIMESTAMP.
      {u"int(11)", u"", null_value, "NULL"},
      {u"decimal(10,2)", u"", null_value, "NULL"},
      {u"timestamp", u"", null_value, "-"},
      {u"datetime", u"", text(u"2024-01-01"), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type)));
    EXPECT_EQ(c.expected, Judge(Make(c.type, c.collation), c.value));
  }
  // NULL where the server fills the column: not nullable, automatic,
  // generated.
  EXPECT_EQ("-", Judge(Make(u"int(11)", u"", false), null_value));
  CNAColumn* automatic = Make(u"int(11)", u"", false);
  automatic->SetColumnFlags(automatic->nGetColumnFlags() | kNAColFlagAutoIncrement);
  EXPECT_EQ("-", Judge(automatic, null_value));
  EXPECT_EQ("5", Judge(automatic, small(5)));
  EXPECT_EQ("-", Judge(automatic, small(0)));  // numbered by the server
  CNAColumn* generated = Make(u"int(11)");
  generated->SetGeneration(u"a + 1", false);
  EXPECT_EQ("-", Judge(generated, small(5)));
}

}  // namespace
