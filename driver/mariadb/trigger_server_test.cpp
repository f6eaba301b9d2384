// Tables with triggers: after a modify or an add the record holds what the
// server stored, not what the program sent, so that a later write of the
// record (a modify naming the row, an add copying it) neither misses the
// row nor sends the values the trigger replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/sql/read_order.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

CAny Int(int32_t v) {
  CAny a;
  a.SetI4(v);
  return a;
}
CAny Str(const char16_t* v) {
  CAny a;
  a.SetPSTRW(v);
  return a;
}

class Triggers : public qg::rig::HostTableServerTest {
 protected:
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static std::string Text(const CAny& value) {
    if (value.bEstNull()) return "NULL";
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return N(text.pszGet());
  }
  static void Write(CNADispatcher* d, qghost::FileDescription* h, int item, const CAny& value) {
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, item, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
  }
  // The record's first `columns` items joined by tabs, as the program reads
  // them.
  static std::string Items(CNADispatcher* d, qghost::FileDescription* h, int columns) {
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bReadItemValue(h, i, reinterpret_cast<intptr_t>(&value), &slot))
          << Message(slot);
      line += (i > 0 ? "\t" : "") + Text(value);
    }
    return line;
  }
  static bool ReadFirst(CNADispatcher* d, qghost::FileDescription* h) {
    INAError* slot = nullptr;
    const bool ok =
        d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot);
    EXPECT_TRUE(ok) << Message(slot);
    return ok;
  }
  void Describe(bool unicode) {
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              unicode ? u"" : u"QG Unicode Support=0");
  }
};

// A BEFORE UPDATE trigger that changes the column written and one the
// program never touched: the record reads the row as stored after each
// modify, a second modify finds the row and an add copies what the row
// holds. Unicode on and off.
TEST_F(Triggers, AModifyReadsWhatABeforeUpdateTriggerStored) {
  for (bool unicode : {true, false}) {
    Describe(unicode);
    SCOPED_TRACE(unicode ? "unicode" : "unicode off");
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT PRIMARY KEY, "
                    "s VARCHAR(10), n INT, c VARCHAR(10)); "
                    "INSERT INTO w VALUES (1, 'a', 0, 'x'); "
                    "CREATE TRIGGER wu BEFORE UPDATE ON w FOR EACH ROW "
                    "SET NEW.s = UPPER(NEW.s), NEW.n = NEW.n + 1"));
    auto [h, d] = Open(u"w");
    ASSERT_TRUE(ReadFirst(d, h));
    INAError* slot = nullptr;
    Write(d, h, 1, Str(u"b"));
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{"1\tB\t1\tx"}), ServerRows("SELECT * FROM w"));
    EXPECT_EQ("1\tB\t1\tx", Items(d, h, 4));
    Write(d, h, 3, Str(u"y"));
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{"1\tB\t2\ty"}), ServerRows("SELECT * FROM w"));
    EXPECT_EQ("1\tB\t2\ty", Items(d, h, 4));
    Write(d, h, 0, Int(2));
    ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{"1\tB\t2\ty", "2\tB\t2\ty"}),
              ServerRows("SELECT * FROM w ORDER BY rid"));
    EXPECT_EQ("2\tB\t2\ty", Items(d, h, 4));
  }
}

// Without a key the row is named by all its values: once a trigger changed
// one the modify did not write, the record names no row, and a later
// modify is refused as a record not found rather than reaching another
// row; nothing more is written.
TEST_F(Triggers, AKeylessRowATriggerChangedIsNoLongerFound) {
  ASSERT_TRUE(Sql("CREATE TABLE w (rid INT NOT NULL, s VARCHAR(10), n INT, c VARCHAR(10)); "
                  "INSERT INTO w VALUES (1, 'a', 0, 'x'), (1, 'B', 1, 'x'); "
                  "CREATE TRIGGER wu BEFORE UPDATE ON w FOR EACH ROW "
                  "SET NEW.s = UPPER(NEW.s), NEW.n = NEW.n + 1"));
  auto [h, d] = Open(u"w");
  ASSERT_TRUE(ReadFirst(d, h));
  INAError* slot = nullptr;
  Write(d, h, 1, Str(u"b"));
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
  const std::vector<std::string> stored = {"1\tB\t1\tx", "1\tB\t1\tx"};
  EXPECT_EQ(stored, ServerRows("SELECT * FROM w ORDER BY n, c"));
  Write(d, h, 3, Str(u"y"));
  EXPECT_FALSE(d->bModify(h, 0, 0, 0, 0, &slot));
  EXPECT_NE(std::string::npos, Message(slot).find("no longer exists"));
  EXPECT_EQ(stored, ServerRows("SELECT * FROM w ORDER BY n, c"));
}

// A BEFORE INSERT trigger: the record added reads what the server stored,
// and a modify of it (the row named by every value on a key-less table)
// finds that row.
TEST_F(Triggers, AnAddReadsWhatABeforeInsertTriggerStored) {
  const char* keys[] = {"rid INT PRIMARY KEY", "rid INT NOT NULL"};
  for (bool unicode : {true, false}) {
    Describe(unicode);
    for (const char* key : keys) {
      SCOPED_TRACE(std::string(key) + (unicode ? "" : " / unicode off"));
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (") + key +
                      ", s VARCHAR(10), n INT, c VARCHAR(10)); "
                      "CREATE TRIGGER wi BEFORE INSERT ON w FOR EACH ROW "
                      "SET NEW.s = UPPER(NEW.s), NEW.n = 7"));
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      Write(d, h, 0, Int(1));
      Write(d, h, 1, Str(u"a"));
      Write(d, h, 3, Str(u"x"));
      ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
      EXPECT_EQ("1\tA\t7\tx", Items(d, h, 4));
      Write(d, h, 3, Str(u"y"));
      ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
      EXPECT_EQ((std::vector<std::string>{"1\tA\t7\ty"}), ServerRows("SELECT * FROM w"));
      EXPECT_EQ("1\tA\t7\ty", Items(d, h, 4));
    }
  }
}

// A trigger that changes the key the row is named by: the row the modify
// changed can no longer be found by what the record holds, so the record
// names no row; a later modify is refused as a record not found, and
// neither that row nor another one is written.
TEST_F(Triggers, ATriggerThatChangesTheKeyLeavesTheRecordNamingNoRow) {
  for (bool unicode : {true, false}) {
    Describe(unicode);
    SCOPED_TRACE(unicode ? "unicode" : "unicode off");
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT PRIMARY KEY, "
                    "s VARCHAR(10), c VARCHAR(10)); "
                    "INSERT INTO w VALUES (1, 'a', 'x'), (2, 'b', 'x'); "
                    "CREATE TRIGGER wu BEFORE UPDATE ON w FOR EACH ROW "
                    "SET NEW.rid = IF(NEW.s <> OLD.s, NEW.rid + 100, NEW.rid)"));
    auto [h, d] = Open(u"w");
    ASSERT_TRUE(ReadFirst(d, h));
    INAError* slot = nullptr;
    Write(d, h, 1, Str(u"c"));
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
    const std::vector<std::string> stored = {"2\tb\tx", "101\tc\tx"};
    EXPECT_EQ(stored, ServerRows("SELECT * FROM w ORDER BY rid"));
    Write(d, h, 2, Str(u"y"));
    EXPECT_FALSE(d->bModify(h, 0, 0, 0, 0, &slot));
    EXPECT_NE(std::string::npos, Message(slot).find("no longer exists"));
    EXPECT_EQ(stored, ServerRows("SELECT * FROM w ORDER BY rid"));
  }
}

// An AFTER trigger that writes its own table: the server refuses the
// statement, and the modify fails with the server's reason; nothing is
// written.
TEST_F(Triggers, AnAfterTriggerWritingItsTableFailsClearly) {
  ASSERT_TRUE(Sql("CREATE TABLE w (rid INT PRIMARY KEY, s VARCHAR(10)); "
                  "INSERT INTO w VALUES (1, 'a'); "
                  "CREATE TRIGGER wa AFTER UPDATE ON w FOR EACH ROW "
                  "UPDATE w SET s = 'z' WHERE rid = 2"));
  auto [h, d] = Open(u"w");
  ASSERT_TRUE(ReadFirst(d, h));
  INAError* slot = nullptr;
  Write(d, h, 1, Str(u"b"));
  EXPECT_FALSE(d->bModify(h, 0, 0, 0, 0, &slot));
  const std::string message = Message(slot);
  EXPECT_NE(std::string::npos, message.find("trigger")) << message;
  EXPECT_EQ((std::vector<std::string>{"1\ta"}), ServerRows("SELECT * FROM w"));
}

}  // namespace
