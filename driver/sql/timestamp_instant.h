// A TIMESTAMP column holds an instant; the session's time zone shows it as
// local text, and in the hour the clocks go back two instants show the same
// text, which the server then reads back as the earlier one. A row is
// named, and compared in a walk, by the instant itself: the seconds since
// the epoch that UNIX_TIMESTAMP gives (with the column's fraction), which
// no session time zone changes.
//
// A table read writes one more result column per instant column, after
// all of the table's own and in the table's order, holding that instant.
#ifndef QG_DRIVER_SQL_TIMESTAMP_INSTANT_H_
#define QG_DRIVER_SQL_TIMESTAMP_INSTANT_H_

#include <cstddef>
#include <string>
#include <string_view>

class CNAColumn;
class CNATableDescription;

// Whether the column holds an instant (a server TIMESTAMP).
bool NAHoldsInstant(const CNAColumn* column);

// The expression that reads the instant of a column by its quoted name.
std::u16string NAInstantExpression(std::u16string_view quoted);

// The condition that the column, by its quoted name, holds an instant
// `op` (=, <, <=, >, >=, <>) the instant given as read from the expression
// above (digits, a point and digits); empty when `instant` is not such a
// text.
std::u16string NAInstantCondition(std::u16string_view quoted, std::u16string_view op,
                                  std::u16string_view instant);

// Whether a text is an instant as the expression above reads it.
bool NAIsInstantText(std::u16string_view text);

// The result column that holds the instant of table column `column` in a
// row of `result_columns` columns read with the table's own columns first
// and then its instants; -1 when the column holds none or the row is not
// such a row (it has not exactly one more column per instant).
int NAInstantResultColumn(const CNATableDescription* table, int column, int result_columns);

#endif  // QG_DRIVER_SQL_TIMESTAMP_INSTANT_H_
