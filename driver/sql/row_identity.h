// How a write names the row it changes, and the small pieces the statements
// of a write share: quoted names, a column's place, the date-time text a
// server takes.
//
// Callers: the table access object's writes (table_writes.cpp, its write
// statements, CREATE TABLE) and its re-reads of a row. Every function that
// takes a session runs its own statements through fresh table access
// objects of that session, on the session's connection.
//
// Lock: none of their own; called under the session lock, as the table
// access object is.
#ifndef QG_DRIVER_SQL_ROW_IDENTITY_H_
#define QG_DRIVER_SQL_ROW_IDENTITY_H_

#include <cstdint>
#include <string>
#include <vector>

class CAny;
class CNAColumn;
class CNAConnection;
class CNAError;
class CNATableDescription;
class NASessionView;
struct NARowValues;
struct NAWriteTarget;

// The row of an UPDATE or DELETE, named by the values of the record as it
// was read (the row the record came from) or, after a write through the
// record, as the server stored the values written; each value is written
// as the literal the server compares equal to the stored value. The
// identifying key names the row when every part of the key holds a value;
// a table without a unique key, or a key part that is NULL (which
// identifies nothing), falls back to every plain column that is not a
// large object (ENUM, SET and long VARCHAR values count as short),
// compared NULL-safely and texts by their characters, not by their
// collation (a unique key's collation is fine: no two rows are equal under
// it), and the statement changes one row at most (LIMIT 1: rows equal in
// all those columns are whole duplicates unless a large object tells them
// apart, and then the write is refused when more than one row matches).
struct NARowIdentity {
  std::u16string condition;  // without " WHERE "
  bool whole_row = false;
  bool ambiguous = false;    // whole row with a large object or an unshown column left out
  bool lossy = false;        // a value as the conversation showed it
  std::vector<int> columns;  // the columns named, in the table's order
};

// `name` quoted by the connection as a catalogue name; false when it
// cannot be (the error, when given, says why).
bool NAQuoteName(CNAConnection* connection, const char16_t* name, std::u16string* out,
                 CNAError* error);
// The place of `column` among the table's columns, -1 none.
int NAColumnIndex(CNATableDescription* table, const CNAColumn* column);
// An auto-identifier column: written only when the options ask for it.
bool NAIsAutoIdentifier(const CNAColumn* column);
// A date-time read in its compact text form ("YYYYMMDD hh:mm:ss", with a
// fraction when the column has one), which a MariaDB server refuses as a
// date-time literal, as the server writes it ("YYYY-MM-DD hh:mm:ss...");
// any other value (NULL, not a text, another shape) is left as it is.
void NADateTimeAsServerText(CAny* value);

// The identity of `row` (in the shape of `table`): by the identifying key
// when `by_key` and every part holds a value, else by the whole row. False
// when a value needed cannot be written.
bool NABuildRowIdentity(CNATableDescription* table, CNAConnection* connection,
                        const NARowValues& row, NARowIdentity* identity, bool by_key = true);
// The number of rows a condition matches, through a fresh table access
// object of the session; -1 when it cannot be counted.
int64_t NACountMatchingRows(NASessionView* session, const std::u16string& table,
                            const std::u16string& condition);
// The number of different instants the TIMESTAMPs that `identity` names
// by their local text hold in the rows it matches (0 or 1: the text names
// one row's instant; more: rows of the hour the clocks go back that the
// text cannot tell apart); 1 when it names none so, -1 when it cannot be
// counted.
int64_t NACountLocalTextInstants(NASessionView* session, const NAWriteTarget& target,
                                 const NARowValues& row, const NARowIdentity& identity);
// An identity that names a value only by what the conversation shows of
// it (a text that may have lost characters, a rounded number, an ENUM
// text): the row is found by that first (a read may show the value so, a
// write may not compare it so) and then named by its stored value; false
// when no one row, or whole duplicates, can be named so. `none_found`, when
// given, is set when the server answered and holds no row found so.
bool NANameByStoredValues(NASessionView* session, const NAWriteTarget& target, NARowValues* row,
                          NARowIdentity* identity, bool* none_found = nullptr);

#endif  // QG_DRIVER_SQL_ROW_IDENTITY_H_
