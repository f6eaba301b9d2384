#include "driver/sql/year_text.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/sql/column.h"
#include "support/any_test_fixture.h"
#include "support/xystring.h"

namespace {

std::u16string Text(const CAny& value) {
  CXYString<char16_t> text;
  if (value.nGetTexte(&text) >= 100) return u"(no text)";
  return std::u16string(text.pszGet());
}

class YearText : public qg::AnyHostTest {};

// The date of a year's first day becomes the year's four digits in a YEAR
// column only; other dates, other values and other columns stay.
TEST_F(YearText, TheFirstDayOfAYearGoesAsItsYear) {
  CNAColumn year;
  year.SetServerType(u"year(4)", u"");
  CNAColumn date;
  date.SetServerType(u"date", u"");
  struct Case {
    const char16_t* date;  // a date value's digits
    const char16_t* text;  // null: a date value
    const CNAColumn* column;
    const char16_t* written;
  } cases[] = {
      {u"20000101", nullptr, &year, u"2000"},
      {u"00000101", nullptr, &year, u"0000"},
      {nullptr, u"2155-01-01", &year, u"2155"},
      {nullptr, u"19010101", &year, u"1901"},
      {u"20240506", nullptr, &year, u"20240506"},
      {nullptr, u"1999", &year, u"1999"},
      {u"20000101", nullptr, &date, u"20000101"},
  };
  for (const Case& c : cases) {
    CAny value;
    if (c.date != nullptr) {
      value.SetDATEW(c.date);
    } else {
      value.SetPSTRW(c.text);
    }
    NAYearAsServerText(c.column, &value);
    EXPECT_EQ(std::u16string(c.written), Text(value)) << (c.date ? "date" : "text");
  }
  CAny null;
  null.SetNull(true);
  NAYearAsServerText(&year, &null);
  EXPECT_TRUE(null.bEstNull());
}

}  // namespace
