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

// When `column` is a YEAR and `value` a number or a text of up to four
// digits that the server stores as a year from 1901 to 2155 (two digits
// taken as 1970 to 2069), *date becomes that year's first day as the
// record holds it (text "YYYYMMDD"); false otherwise.
bool NAYearDateOfNumber(const CNAColumn* column, const CAny& value, CAny* date);

#endif  // QG_DRIVER_SQL_YEAR_TEXT_H_
