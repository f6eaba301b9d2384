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

// The form of a TIMESTAMP value written by its instant (as the expression
// above reads it), for a statement that runs in the time zone '+00:00'
// (kNAUtcStatementHead): no local text names the later of the two instants
// the hour the clocks go back shows. The zero instant is written as the
// zero date, which no time zone moves. Empty when `instant` is no instant.
std::u16string NAUtcInstantForm(std::u16string_view instant);

// The instant of a form made above that needs the statement's time zone
// '+00:00'; empty when `form` is none.
std::u16string NAUtcFormInstant(std::u16string_view form);

// What an INSERT holding such a form starts with.
inline constexpr char16_t kNAUtcStatementHead[] = u"SET STATEMENT time_zone = '+00:00' FOR ";

// The result column that holds the instant of table column `column` in a
// row of `result_columns` columns read with the table's own columns first
// and then its instants; -1 when the column holds none or the row is not
// such a row (it has not exactly one more column per instant).
int NAInstantResultColumn(const CNATableDescription* table, int column, int result_columns);

#endif  // QG_DRIVER_SQL_TIMESTAMP_INSTANT_H_
