// Whether the server stores a value an INSERT writes into a column as
// exactly that value, and the text a result row then shows of it: what
// lets an add stand on the record it added without reading it back.
//
// Judged from the column's own type text as the server describes it
// ("int(11) unsigned", "varchar(40)", "double") and its collation, and
// from the value's kind, as this driver writes values into statement
// text: integers in their decimal digits, doubles in their shortest form
// that reads back as the same double, texts quoted. Only what no server
// setting can change qualifies:
// - an integer within the range of an integer column (not ZEROFILL), not
//   zero in an automatic one;
// - a finite double, not a negative zero, in a plain DOUBLE column;
// - a text of printable ASCII characters no longer than a VARCHAR column
//   in a character set holding ASCII as itself (latin1, ascii, utf8mb3,
//   utf8mb4);
// - NULL in a nullable column the server fills in no other way.
// Everything else may be rounded, cut, padded, converted or filled by the
// server (DECIMAL, FLOAT, dates and times, CHAR, ENUM, large objects,
// other character sets, generated and automatic columns): read back.
#ifndef QG_DRIVER_SQL_STORED_AS_SENT_H_
#define QG_DRIVER_SQL_STORED_AS_SENT_H_

#include "driver/sql/statement.h"
#include "support/any.h"

class CNAColumn;

// True, with *cell the bytes the server would send for the stored value
// (ASCII, the same in every character set the conversation may use that
// holds ASCII as itself), when the server stores `value` written into
// `column` exactly as written.
bool NAStoredAsSent(const CNAColumn& column, const CAny& value, NALocalCell* cell);

#endif  // QG_DRIVER_SQL_STORED_AS_SENT_H_
