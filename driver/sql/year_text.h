// A YEAR column's value as the server takes it back. The record holds a
// YEAR as the date of its year's first day ("YYYYMMDD", month and day 01),
// which the server stores in a YEAR only with a warning and refuses in a
// strict mode (1265), and compares with a YEAR by the number the text
// begins with.
#ifndef QG_DRIVER_SQL_YEAR_TEXT_H_
#define QG_DRIVER_SQL_YEAR_TEXT_H_

#include "support/any.h"

class CNAColumn;

// True for a column the server describes as a YEAR.
bool NAIsYearColumn(const CNAColumn* column);

// When `column` is a YEAR and *value a date of a year's first day (a date
// value, or its text with or without dashes), *value becomes the four
// digits of the year as text (the number 0 would be read as the year
// 2000); any other value is left as it is.
void NAYearAsServerText(const CNAColumn* column, CAny* value);

// When `column` is a YEAR and `value` a number (a real one rounded half
// away from zero) or a text of up to four digits, *date becomes the first day of the year the server stores for it
// (text "YYYYMMDD"): a number 0, a text '0000' and any value outside 1901
// to 2155 the year 0000 (a strict mode refuses the latter), a text '0' to
// '000' the year 2000, one of 1 to 99 (a text with zeros before it too)
// 1970 to 2069; false for another value.
bool NAYearDateOfNumber(const CNAColumn* column, const CAny& value, CAny* date);

#endif  // QG_DRIVER_SQL_YEAR_TEXT_H_
