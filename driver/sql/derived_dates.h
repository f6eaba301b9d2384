// Reads that wrap a SELECT in a derived table with a LIMIT (a part of an
// order read from its other end, a page of a stored query) make the server
// write the rows to a temporary table first. Under sql_mode
// NO_ZERO_IN_DATE it stores a date with a zero month or day there as the
// zero date: the row read would show, order and name another value than
// the table holds. Such a read runs with that mode off for its statement.
#ifndef QG_DRIVER_SQL_DERIVED_DATES_H_
#define QG_DRIVER_SQL_DERIVED_DATES_H_

#include <string>

class CNAConnection;
class CNAStatement;
class CNATableDescription;

// The text to put before a SELECT whose derived table may hold dates
// (columns of `result` or, without one, of `table`): the statement then
// runs without NO_ZERO_IN_DATE (and the TRADITIONAL that implies it);
// "" when no column is a DATE or DATETIME, or the server is not a MariaDB
// that runs SET STATEMENT (10.1 on).
std::u16string NAKeepDatesPrefix(const CNAConnection* connection, CNAStatement* result,
                                 const CNATableDescription* table);

#endif  // QG_DRIVER_SQL_DERIVED_DATES_H_
