// Table shapes drawn at random from a matrix of column types, character
// sets and collations, keys and colliding values, for the check that walks
// the driver's reads against the server's own ORDER BY. A shape is a pure
// function of its seed and the classes allowed: the same seed always gives
// the same CREATE TABLE, rows and walk settings.
#ifndef QG_DRIVER_MARIADB_SHAPE_CHECK_TABLE_SHAPE_H_
#define QG_DRIVER_MARIADB_SHAPE_CHECK_TABLE_SHAPE_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qg::shape {

// A class of shape: a column type (with its character set and collation)
// or a key or setting that the matrix can turn off as a whole.
enum class ShapeClass {
  kInt,
  kBigIntUnsigned,
  kDecimal,
  kDecimalWide,  // DECIMAL(65,30): past what 64 bits hold
  kFloat,
  kDouble,
  kDate,
  kDateTime,
  kTimeFraction,
  kTimestamp,
  kYear,
  kBit,
  kEnum,
  kSet,
  kVarcharGeneralCi,
  kVarcharBin,
  kVarcharAccentInsensitive,  // utf8mb4_uca1400_ai_ci
  kVarcharNoPad,
  kCharPadSpace,
  kLatin1,
  kBig5,  // index order and sort order of a double-byte set
  kBinary,
  kVarbinary,
  kBlobPrefix,
  kTextPrefix,
  kLongKey,  // values longer than max_sort_length, differing after it
  kGeometry,
  kJson,
  kInet6,
  kUuid,
  kGenerated,  // a stored generated column (key on it)
  // Drawn in place of kInt, kDecimal or kTextPrefix on some seeds (so the
  // shapes drawn before them stay as they were): the other integer widths
  // and signs, DECIMALs the driver holds as other host types, a latin1
  // TEXT and a VARCHAR too long for a key of its own.
  kIntWidth,
  kDecimalMapped,
  kTextLatin1,
  kVarcharLong,
  // Keys and settings.
  kKeyNone,
  kKeyPrimary,
  kKeyUniqueNullable,
  kKeyNonUnique,
  kKeyCompositeDesc,
  kUnicodeOff,
  // Walks: along the shape's key, or with no key name (the table's own
  // order), each forward from the first row or backward from the last.
  kWalkKeyForward,
  kWalkKeyBackward,
  kWalkNoKeyForward,
  kWalkNoKeyBackward,
  kWalkNoKeyOnKeyedTable,  // a walk with no key name of a table with a key
  kSeek,  // exact seeks of a row's value along a one-column key, then on
  kSeekCollationEqual,  // the same along a text key whose collation holds
                        // other texts equal (case, accents, NO PAD spaces)
  kClassCount
};

const char* ClassName(ShapeClass c);

// The shape classes left out of the fixed CI seeds because the driver is
// known to fail them today; turn each back on as its fault is mended.
const std::set<ShapeClass>& KnownFaultClasses();

struct Column {
  std::string name;      // as the server holds it (write cases may give one backquotes)
  std::string sql_type;  // as written in CREATE TABLE (with charset, NULL-ness)
  ShapeClass type_class;
  int prefix = 0;        // key prefix length in characters/bytes; 0: whole
};

// One walk of a shape along one of its keys.
struct Walk {
  std::string key_name;     // the name the driver knows the key by
  std::string order_by;     // the server's ORDER BY of that key
  bool backward = false;
  int64_t fetch_rows = 0;   // "QG Cache Size" rows; 0: the driver's own
  // Rows (by rid) whose key value is sought exactly after the walk, each
  // seek followed by a walk forward to the end.
  std::vector<int> seek_rids;
};

struct Shape {
  uint64_t seed = 0;
  std::string table;
  std::vector<Column> columns;  // rid INT NOT NULL first, never keyed
  std::string keys_sql;         // the key clauses of CREATE TABLE ("" or ", ...")
  std::vector<std::string> rows;  // each "(rid, v1, ...)" as an SQL tuple
  std::vector<Walk> walks;
  bool unicode_off = false;
  std::set<ShapeClass> classes;  // every class the shape uses
  std::string description;       // one line, for messages

  std::string CreateSql() const;
  // INSERT IGNORE of the given rows (all when `only` is empty): rows a
  // unique key refuses are dropped by the server.
  std::string InsertSql(const std::vector<size_t>& only = {}) const;
};

// A column's name as SQL writes it: plain when it holds no backquote,
// else in backquotes with those it holds doubled.
std::string SqlName(const std::string& name);

// The number in environment variable `name`, or `fallback` when it is unset
// or empty.
uint64_t EnvNumber(const char* name, uint64_t fallback);

// UTF-8 as UTF-16, as the command-line client prints texts (a byte that
// begins no sequence stands for itself).
std::u16string FromUtf8(const std::string& s);

// The walk's ORDER BY as a window ranks it like the server's sort: a value
// the server sorts on its first max_sort_length (1024) bytes only is ranked
// on those (the window tells whole values apart, the sort does not).
std::string RankedOrder(const Shape& shape, const Walk& walk);

// Whether the walk's order holds a big5 text. The server's sort ranks big5
// by weights that hold some characters equal which its comparison (and so
// a key's index) tells apart ('\xA4\x42' and '\xA4\x48'): it gives such an
// order as it sorts, those rows in any order among themselves, or, reading
// along an index, as it compares, and a window's rank mixes the two.
bool OrderHoldsBig5(const Shape& shape, const Walk& walk);

// "SELECT rid, rank FROM ..." for the walk's order as the server's sort
// ranks it (big5 by its weights) and as its comparison does (a row's rank:
// one more than the rows before it); for an order holding big5 a walk
// follows one of them.
std::string SortedRankSql(const Shape& shape, const Walk& walk);
std::string ComparedRankSql(const Shape& shape, const Walk& walk);

// Draws the shape of `seed`; classes in `excluded` are never drawn.
Shape DrawShape(uint64_t seed, const std::set<ShapeClass>& excluded,
                const std::string& table);

}  // namespace qg::shape

#endif  // QG_DRIVER_MARIADB_SHAPE_CHECK_TABLE_SHAPE_H_
