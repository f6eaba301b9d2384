// Write cases for the check that holds the driver's writes against a twin
// table written in plain SQL: a drawn table (table_shape.h), the server
// settings it runs under and a sequence of steps (read, set an item,
// modify, delete, add, begin, commit, rollback, savepoints and nested
// levels, and a census walking the whole table both ways). A case is a pure function
// of its seed and the classes allowed, and prints as a line that the check
// replays.
#ifndef QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CASE_H_
#define QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CASE_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/mariadb/shape_check/table_shape.h"

namespace qg::shape {

// Classes of write case that the matrix can turn off as a whole.
enum class WriteClass {
  kStrict,              // a strict sql_mode
  kNoBackslashEscapes,  // NO_BACKSLASH_ESCAPES in sql_mode
  kAutocommitOff,       // sessions start with autocommit off
  kTimeZone,            // sessions in Europe/Berlin (clocks change)
  kInitConnect,         // init_connect sets another character set
  kTransaction,         // begin, commit and rollback steps
  kAdd,
  kDelete,
  kSetRid,              // a modify that changes the row's rid
  kSetGenerated,        // a value set on a generated column's item
  kSetRefused,          // values the column cannot hold as given
  kKeySwitch,           // a read along another key than the read before
  kZeroUnderNoBackslash,  // a text holding a zero character, NO_BACKSLASH_ESCAPES
  kSavepoint,           // savepoints, rollbacks to them, nested levels
  kCensusFromAdded,     // a census after an add (or a record deleted and
                        // written again) since the walk began: the walk
                        // goes on from the row it read before the add
  kQuotedName,          // a column whose name begins and ends with a backquote
  // Each drawn from a stream of its own, like kQuotedName:
  kStoredQuery,         // a SELECT over the table opened as the file: some
                        // columns left out, one under another name or one
                        // shown twice
  kDefaults,            // a column with a DEFAULT other than NULL (a text
                        // outside the BMP or of 8-bit characters, a number,
                        // CURRENT_TIMESTAMP), reached by adds of a blank
                        // record or through a query not showing it
  kFallBack,            // a TIMESTAMP column (a key of its own or none)
                        // whose rows hold both instants of the hour the
                        // clocks go back, under Europe/Berlin
  kQueryAdd,            // through a stored query, an add or a record
                        // deleted and written again
  kBlankCopy,           // before an add of a blank record, the program
                        // copies its items of the columns with a DEFAULT
  kWriteClassCount
};

const char* WriteClassName(WriteClass c);

// The write classes left out of the fixed CI seeds because the driver is
// known to fail them today; turn each back on as its fault is mended.
const std::set<WriteClass>& KnownWriteFaultClasses();
// The shape classes left out of the fixed CI write seeds, besides
// KnownFaultClasses() (whose walk faults also break the reads of a write
// case).
const std::set<ShapeClass>& KnownWriteFaultShapes();

// Global settings every new session of the case starts with.
struct WriteSettings {
  std::string sql_mode;
  bool autocommit_off = false;
  bool berlin = false;       // time_zone 'Europe/Berlin', else '+00:00'
  std::string init_connect;  // "" or a statement setting a character set
};

// kSavepoint and kBack set and roll back to the savepoint "s<item>"
// (manager slots 37 and 38); kNest opens a nested level inside the
// transaction (a begin while one is open), kRelease and kUndo close the
// innermost one by commit and by rollback. kCensus walks from the record
// to the end along the key last read, then from the last row back to the
// first: every row once each way, in the server's order.
enum class StepKind {
  kRead, kSet, kModify, kDelete, kAdd, kBegin, kCommit, kRollback,
  kSavepoint, kBack, kNest, kRelease, kUndo, kCensus,
  // Before any read: every item of a column with a DEFAULT value is read
  // from the blank record and set back (the program copying the record).
  kBlank
};

// Read directions, as the host passes them.
enum class ReadHow { kFirst, kLast, kNext, kPrevious };

struct Step {
  StepKind kind = StepKind::kRead;
  ReadHow how = ReadHow::kFirst;  // kRead
  std::string key;                // kRead: key name, "" for the table's own order
  int item = 0;  // kSet: item number (0 is rid); kAdd: the new rid; kSavepoint, kBack: s<item>
  // kSet: the value, encoded as one of
  //   N            NULL
  //   T:hex        a text (its UTF-8 bytes in hex)
  //   B:hex        bytes
  //   I:n, U:n     a signed or unsigned 64-bit integer
  //   R:text       a double, as written
  //   D:yyyy-mm-dd, DT:yyyy-mm-ddThh:mm:ss.mmm, TM:hh:mm:ss.mmm
  //                a date, a date-time and a time of the host's own types
  std::string value;
};

struct WriteCase {
  std::string create_sql;  // CREATE TABLE w (...)
  std::string insert_sql;  // INSERT IGNORE INTO w ...
  WriteSettings settings;
  bool unicode_off = false;  // the driver's "QG Unicode Support=0"
  std::vector<Step> steps;
  // "": the table opened by its name; else a SELECT over it opened as the
  // file (its items as QueryColumns tells).
  std::string query;
  std::string description;  // seed and classes, for messages
  // The drawn shape, so that the rows can be shrunk (empty when replayed).
  Shape shape;
};

// The name of the driver's table in every case.
inline constexpr const char* kWriteTable = "w";

// Draws the case of `seed`; classes in the sets are never drawn. Classes
// drawn from streams of their own (quoted_name, stored_query, defaults,
// fall_back) that are `forced` are drawn on every seed where they fit.
WriteCase DrawWriteCase(uint64_t seed, const std::set<ShapeClass>& excluded_shapes,
                        const std::set<WriteClass>& excluded_writes,
                        const std::set<WriteClass>& forced = {});

// The name of the stored query opened in place of the table.
inline constexpr const char* kQueryName = "q";

// The column of the table each item of `query` shows (its first item is
// always rid): the name before " AS ", its backquotes undone.
std::vector<std::string> QueryColumns(const std::string& query);

// The SQL literal of an encoded value, as the twin writes it (independent
// of sql_mode and of the connection's character set).
std::string ValueLiteral(const std::string& encoded);
// An encoded value for people: texts and bytes shown, not in hex.
std::string ValueForPeople(const std::string& encoded);

// One step as text ("read c1 next", "set 2 T:61", "add 1003", ...) and the
// steps back from such texts joined by "; ".
std::string StepText(const Step& step);
std::string StepsText(const std::vector<Step>& steps);
bool ParseSteps(const std::string& text, std::vector<Step>* steps);

// The case as a C++ initializer of a replayed case, ready to paste.
std::string CaseInitializer(const WriteCase& c);

// Text as a C++ string literal (octal escapes for bytes past ASCII).
std::string CppString(const std::string& text);

}  // namespace qg::shape

#endif  // QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CASE_H_
