#include "driver/mariadb/shape_check/write_case.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qg::shape {

namespace {

const char* const kWriteClassNames[] = {
    "strict", "no_backslash_escapes", "autocommit_off", "time_zone", "init_connect",
    "transaction", "add", "delete", "set_rid", "set_generated", "set_refused", "key_switch",
    "zero_under_no_backslash", "savepoint", "census_from_added", "quoted_name",
    "stored_query", "defaults", "fall_back", "query_add", "blank_copy"};
static_assert(std::size(kWriteClassNames) == static_cast<size_t>(WriteClass::kWriteClassCount));

size_t Below(std::mt19937_64& rng, size_t n) { return static_cast<size_t>(rng() % n); }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// `pool` with the texts holding one of `lacking` (characters the column's
// character set lacks) marked as values stored changed.
std::vector<std::string> Marked(const std::vector<std::string>& pool,
                                const std::vector<std::string>& lacking) {
  std::vector<std::string> out;
  for (const std::string& v : pool) {
    bool lacks = false;
    for (const std::string& c : lacking) lacks = lacks || v.find(c) != std::string::npos;
    out.push_back(lacks && v[0] != '!' ? "!" + v : v);
  }
  return out;
}

// Values set on items of each column type. "t:" is a text written plainly
// here (encoded as T:hex when drawn); a leading '!' marks a value the
// column cannot hold as given (out of range, badly formed, too long, or
// rounded, cut or padded): the server refuses it or stores it changed.
const std::vector<std::string>& Pool(ShapeClass c) {
  static const std::vector<std::string> texts = {
      "t:a", "t:A", "t:\xC3\xA1", "t:a ", "t:", "t:\xC3\x9F", "t:it's", "t:a\\b", "t:\"",
      "t:\xE4\xB8\x80", std::string("t:a\0b", 5), "!t:xxxxxxxxxxxxxxxxxxxxxxxxx",
      "t:\xF0\x9F\x98\x80", "N"};
  static const std::vector<std::string> bytes = {"B:", "B:00", "B:00FF80", "B:61", "t:a",
                                                 "!B:0000000000000000000000000000000001", "N"};
  static const std::map<ShapeClass, std::vector<std::string>> pools = {
      {ShapeClass::kInt,
       {"I:0", "I:-2147483648", "I:2147483647", "!I:2147483648", "!R:1.5", "t:42", "N"}},
      {ShapeClass::kBigIntUnsigned,
       {"U:18446744073709551615", "!I:-1", "I:0", "t:9223372036854775808", "N"}},
      {ShapeClass::kDecimal,
       {"!t:1.0005", "R:0.1", "t:-999999999.999", "!t:1000000000", "I:7", "N"}},
      {ShapeClass::kDecimalWide,
       {"t:99999999999999999999999999999999999.999999999999999999999999999999",
        "t:0.000000000000000000000000000001", "!t:-0.0000000000000000000000000000015",
        "R:1e-30", "N"}},
      {ShapeClass::kFloat,
       {"R:0.1", "R:3.4e38", "!R:1e39", "R:-0", "t:0.1000001", "R:123456.7", "N"}},
      {ShapeClass::kDouble,
       {"R:0.30000000000000004", "R:1e-300", "R:5e-324", "R:1.7976931348623157e308", "t:0.1",
        "N"}},
      {ShapeClass::kDate, {"D:2024-02-29", "!t:2023-02-29", "t:0000-00-00", "D:1000-01-01", "N"}},
      {ShapeClass::kDateTime,
       {"DT:2024-03-31T02:30:00.500", "t:9999-12-31 23:59:59.999999",
        "DT:1000-01-01T00:00:00.000", "t:2024-10-27 02:30:00.5", "N"}},
      {ShapeClass::kTimeFraction,
       {"TM:12:34:56.789", "t:-838:59:59", "!t:839:00:00", "!t:12:34:56.7894", "N"}},
      {ShapeClass::kTimestamp,
       {"DT:2024-10-27T02:30:00.000", "!DT:2024-03-31T02:30:00.000", "DT:2024-10-27T01:30:00.000",
        "t:2038-01-19 03:14:07.999999", "!t:1970-01-01 00:00:00", "N"}},
      {ShapeClass::kYear, {"I:1901", "I:2155", "I:0", "!I:1900", "!t:99", "N"}},
      {ShapeClass::kBit, {"I:0", "I:255", "!I:256", "B:FF", "!B:0101", "N"}},
      {ShapeClass::kEnum, {"t:alpha", "t:beta", "!t:nope", "I:2", "t:", "N"}},
      {ShapeClass::kSet, {"!t:a,z", "!t:z,z", "!t:q", "I:5", "t:z,m", "t:", "N"}},
      {ShapeClass::kVarcharGeneralCi, texts},
      {ShapeClass::kVarcharBin, texts},
      {ShapeClass::kVarcharAccentInsensitive, texts},
      {ShapeClass::kVarcharNoPad, texts},
      {ShapeClass::kCharPadSpace, texts},
      {ShapeClass::kLatin1, Marked(texts, {"\xE4\xB8\x80", "\xF0\x9F\x98\x80"})},
      {ShapeClass::kBig5, Marked(texts, {"\xC3\xA1", "\xC3\x9F", "\xF0\x9F\x98\x80"})},
      {ShapeClass::kTextPrefix, texts},
      {ShapeClass::kTextLatin1, Marked(texts, {"\xE4\xB8\x80", "\xF0\x9F\x98\x80"})},
      {ShapeClass::kVarcharLong, texts},
      {ShapeClass::kBinary,
       {"!B:", "!B:00", "!B:00FF80", "B:00FF8061", "!t:a", "!B:0000000000000000000000000000000001",
        "N"}},
      {ShapeClass::kVarbinary, bytes},
      {ShapeClass::kBlobPrefix, bytes},
      {ShapeClass::kLongKey,
       {"t:" + std::string(1030, 'a') + "x", "t:" + std::string(1030, 'a') + "1", "t:b", "N"}},
      {ShapeClass::kGeometry, {"B:000000000101000000000000000000F03F0000000000000040", "N"}},
      {ShapeClass::kJson,
       {"t:{\"b\": 2}", "t:[1,2]", "!t:not json", "t:\"\\u00e9\"", "N"}},
      {ShapeClass::kInet6, {"t:::2", "!t:1.2.3.4", "!t:zz", "N"}},
      {ShapeClass::kUuid, {"t:00000000-0000-0000-0000-000000000002", "!t:bad", "N"}},
  };
  auto found = pools.find(c);
  static const std::vector<std::string> none = {"N"};
  return found == pools.end() ? none : found->second;
}

// Values set on items of a column drawn as a variant of another type
// (table_shape.cpp), by its SQL type: each width's limits, and values one
// past them or rounded marked as stored changed.
const std::vector<std::string>& VariantPool(const std::string& sql_type) {
  static const std::map<std::string, std::vector<std::string>> pools = {
      {"TINYINT", {"I:-128", "I:127", "!I:128", "!I:-129", "t:-5", "!R:1.5", "N"}},
      {"TINYINT UNSIGNED", {"I:255", "I:0", "I:128", "!I:-1", "!I:256", "t:200", "N"}},
      {"SMALLINT", {"I:-32768", "I:32767", "!I:32768", "I:255", "t:-300", "N"}},
      {"SMALLINT UNSIGNED", {"I:65535", "I:32768", "!I:65536", "!I:-1", "t:40000", "N"}},
      {"MEDIUMINT UNSIGNED", {"I:16777215", "I:8388608", "!I:16777216", "t:9000000", "N"}},
      {"INT UNSIGNED",
       {"I:4294967295", "I:2147483648", "!I:4294967296", "!I:-1", "t:3000000000",
        "U:4294967295", "N"}},
      {"BIGINT",
       {"I:-9223372036854775808", "I:9223372036854775807", "!U:9223372036854775808",
        "t:-9223372036854775808", "I:4294967296", "N"}},
      {"DECIMAL(2,0)", {"I:99", "I:-99", "!I:100", "!I:128", "!R:1.5", "t:-99", "N"}},
      {"DECIMAL(4,0)", {"I:9999", "I:-9999", "I:128", "!I:10000", "t:-129", "N"}},
      {"DECIMAL(9,0)", {"I:999999999", "I:-999999999", "I:32768", "!I:1000000000", "t:-32769",
                        "N"}},
      {"DECIMAL(19,0)",
       {"t:9999999999999999999", "t:-9999999999999999999", "I:9223372036854775807",
        "U:9223372036854775808", "!t:10000000000000000000", "I:-9223372036854775808", "N"}},
      {"DECIMAL(16,6)",
       {"t:9999999999.999999", "t:-9999999999.999999", "R:0.000001", "!t:0.0000005",
        "t:214748.3647", "I:7", "N"}},
      {"DECIMAL(30,10)",
       {"t:99999999999999999999.9999999999", "t:-0.0000000001", "R:0.1", "!t:1.00000000005",
        "I:7", "N"}},
  };
  std::string type = sql_type;
  const size_t not_null = type.find(" NOT NULL");
  if (not_null != std::string::npos) type.erase(not_null);
  auto found = pools.find(type);
  static const std::vector<std::string> none = {"N"};
  return found == pools.end() ? none : found->second;
}

// True when the text's UTF-8 holds only characters latin1 carries.
bool Latin1Only(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC4) return false;  // past U+00FF
  }
  return true;
}

// `entry` of a pool as an encoded value.
std::string Encode(const std::string& entry) {
  if (entry.rfind("t:", 0) == 0) return "T:" + Hex(entry.substr(2));
  return entry;
}

const char* HowName(ReadHow how) {
  switch (how) {
    case ReadHow::kFirst:
      return "first";
    case ReadHow::kLast:
      return "last";
    case ReadHow::kNext:
      return "next";
    case ReadHow::kPrevious:
      return "previous";
  }
  return "first";
}

// A column with a DEFAULT other than NULL: its type (the DEFAULT in it),
// the class whose values are set on its items, and the values its rows
// hold (DEFAULT among them).
struct DefaultEntry {
  const char* sql_type;
  ShapeClass values_of;
  std::vector<std::string> values;
};

const std::vector<DefaultEntry>& Defaults() {
  static const std::vector<DefaultEntry> defaults = {
      {"VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT "
       "'\xF0\x9F\x98\x80'",
       ShapeClass::kVarcharBin, {"DEFAULT", "'a'", "'\xF0\x9F\x98\x80x'"}},
      {"VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci DEFAULT "
       "'x\xF0\x9F\x98\x80\xC3\xA9'",
       ShapeClass::kVarcharGeneralCi, {"DEFAULT", "'b'", "NULL"}},
      {"VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci DEFAULT "
       "'\xC3\xA4\xC3\xB6\xC3\xBC'",
       ShapeClass::kLatin1, {"DEFAULT", "'a'", "NULL"}},
      {"TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci DEFAULT 'it''s \xC3\xA9'",
       ShapeClass::kTextPrefix, {"DEFAULT", "'abc'", "NULL"}},
      {"INT NOT NULL DEFAULT -42", ShapeClass::kInt, {"DEFAULT", "7"}},
      {"DECIMAL(12,3) DEFAULT 1.5", ShapeClass::kDecimal, {"DEFAULT", "0.001", "NULL"}},
      {"DOUBLE DEFAULT 0.1", ShapeClass::kDouble, {"DEFAULT", "1e-300", "NULL"}},
      {"DATE NOT NULL DEFAULT '2024-02-29'", ShapeClass::kDate, {"DEFAULT", "'1970-01-01'"}},
      {"DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", ShapeClass::kDateTime,
       {"DEFAULT", "'2001-02-03 04:05:06'"}},
      {"TIMESTAMP(6) NULL DEFAULT CURRENT_TIMESTAMP(6)", ShapeClass::kTimestamp,
       {"DEFAULT", "'2024-10-27 01:30:00'", "NULL"}},
  };
  return defaults;
}

// Instants of the hour the clocks go back in Berlin (2024-10-27, 02:00 to
// 03:00 local twice), as UTC texts: each local text of it names two.
const std::vector<std::string>& FallBackInstants() {
  static const std::vector<std::string> instants = {
      "'2024-10-27 00:30:00'", "'2024-10-27 01:30:00'", "'2024-10-27 00:30:00.5'",
      "'2024-10-27 01:30:00.5'", "'2024-10-27 00:00:00'", "'2024-10-27 01:00:00'",
      "'2024-10-27 00:59:59.999999'", "'2024-10-27 02:00:00'"};
  return instants;
}

// The row tuple with one more value at its end.
std::string Appended(const std::string& tuple, const std::string& value) {
  return tuple.substr(0, tuple.size() - 1) + ", " + value + ")";
}

// Whether a column shown twice compares as the driver does (by the text of
// its values): the judge holds a value set changed from the one read by
// its bytes, which match that text for integers always and for UTF-8
// texts when they travel unchanged.
bool ComparesAsText(ShapeClass c, bool texts_travel) {
  switch (c) {
    case ShapeClass::kInt:
    case ShapeClass::kIntWidth:
    case ShapeClass::kBigIntUnsigned:
      return true;
    case ShapeClass::kVarcharBin:
    case ShapeClass::kVarcharGeneralCi:
    case ShapeClass::kVarcharNoPad:
      return texts_travel;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> QueryColumns(const std::string& query) {
  std::vector<std::string> out;
  const size_t from = query.find("SELECT ");
  const size_t to = query.find(" FROM ");
  if (from == std::string::npos || to == std::string::npos) return out;
  const std::string list = query.substr(from + 7, to - from - 7);
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(", ", at);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(at, comma - at);
    at = comma + 2;
    const size_t as = item.find(" AS ");
    if (as != std::string::npos) item.erase(as);
    if (item.size() > 1 && item.front() == '`' && item.back() == '`') {
      std::string name;
      for (size_t i = 1; i + 1 < item.size(); ++i) {
        name += item[i];
        if (item[i] == '`') ++i;
      }
      item = name;
    }
    out.push_back(item);
  }
  return out;
}

const char* WriteClassName(WriteClass c) { return kWriteClassNames[static_cast<size_t>(c)]; }

const std::set<WriteClass>& KnownWriteFaultClasses() {
  // Through a stored query an add writes only the items set: the others
  // take their DEFAULT, not the record's values.
  // A blank record's items hold a text DEFAULT in the connection's 8-bit
  // code page ('?' for what it lacks), a large object's not at all.
  static const std::set<WriteClass> known = {WriteClass::kQueryAdd, WriteClass::kBlankCopy};
  return known;
}

const std::set<ShapeClass>& KnownWriteFaultShapes() {
  static const std::set<ShapeClass> known = {};
  return known;
}

WriteCase DrawWriteCase(uint64_t seed, const std::set<ShapeClass>& excluded_shapes,
                        const std::set<WriteClass>& excluded_writes,
                        const std::set<WriteClass>& forced) {
  // The table: a drawn shape, without walks of its own.
  std::set<ShapeClass> shape_excluded = excluded_shapes;
  Shape shape = DrawShape(seed, shape_excluded, kWriteTable);
  std::mt19937_64 rng(seed * 0xC2B2AE3D27D4EB4Full + 7);
  auto allowed = [&](WriteClass c) { return excluded_writes.count(c) == 0; };
  std::set<WriteClass> used;
  // One draw in `n` from `stream`, or every one for a forced class (the
  // stream drawn from all the same).
  auto one_in = [&](std::mt19937_64& stream, size_t n, WriteClass c) {
    return Below(stream, n) == 0 || forced.count(c) != 0;
  };

  // On some seeds a column outside every key takes a name that begins and
  // ends with a backquote. Drawn from a stream of its own, so that the
  // rest of the case is drawn as it was before.
  std::mt19937_64 name_rng(seed * 0x94D049BB133111EBull + 11);
  if (allowed(WriteClass::kQuotedName) && one_in(name_rng, 6, WriteClass::kQuotedName)) {
    for (size_t i = shape.columns.size(); i-- > 2;) {
      Column& column = shape.columns[i];
      if (column.type_class == ShapeClass::kGenerated ||
          shape.keys_sql.find(column.name) != std::string::npos) {
        continue;
      }
      column.name = "`" + column.name + "`";
      used.insert(WriteClass::kQuotedName);
      break;
    }
  }

  // On some seeds a column with a DEFAULT other than NULL, then a TIMESTAMP
  // of the hour the clocks go back: each from a stream of its own, added
  // after the drawn columns and filled on a stream of its own.
  std::mt19937_64 default_rng(seed * 0xBF58476D1CE4E5B9ull + 13);
  if (allowed(WriteClass::kDefaults) && one_in(default_rng, 5, WriteClass::kDefaults)) {
    const DefaultEntry& d = Defaults()[Below(default_rng, Defaults().size())];
    shape.columns.push_back({"d1", d.sql_type, d.values_of, 0});
    for (std::string& row : shape.rows) {
      row = Appended(row, d.values[Below(default_rng, d.values.size())]);
    }
    used.insert(WriteClass::kDefaults);
  }
  std::mt19937_64 fall_rng(seed * 0x9FB21C651E98DF25ull + 17);
  const bool defaults = used.count(WriteClass::kDefaults) != 0;
  bool fall_back = false;
  if (allowed(WriteClass::kFallBack) && allowed(WriteClass::kTimeZone) &&
      one_in(fall_rng, 5, WriteClass::kFallBack)) {
    // A key of its own on a table without one (the rows then named by
    // the TIMESTAMP), else no key on it.
    const size_t keyed = shape.keys_sql.empty() ? Below(fall_rng, 3) : 2;
    shape.columns.push_back(
        {"ts", keyed == 0 ? "TIMESTAMP(6) NOT NULL" : "TIMESTAMP(6) NULL DEFAULT NULL",
         ShapeClass::kTimestamp, 0});
    if (keyed < 2) {
      shape.keys_sql = keyed == 0 ? ", PRIMARY KEY (ts)" : ", UNIQUE KEY (ts)";
      shape.walks.insert(shape.walks.begin(), Walk{"ts", "ts", false, 0, {}});
    }
    const auto& instants = FallBackInstants();
    for (std::string& row : shape.rows) {
      // Mostly the two instants of 02:30 local.
      const size_t pick = Below(fall_rng, 8);
      std::string v = pick < 3 ? instants[0] : pick < 6 ? instants[1]
                                                        : instants[Below(fall_rng, instants.size())];
      if (keyed == 2 && Below(fall_rng, 10) == 0) v = "NULL";
      row = Appended(row, v);
    }
    fall_back = true;
    used.insert(WriteClass::kFallBack);
  }

  WriteCase out;
  out.create_sql = shape.CreateSql();
  out.insert_sql = shape.InsertSql();
  out.unicode_off = shape.unicode_off;

  // Settings.
  std::vector<std::string> modes = {"", "ERROR_FOR_DIVISION_BY_ZERO"};
  if (allowed(WriteClass::kStrict)) {
    modes.push_back(
        "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
        "NO_ENGINE_SUBSTITUTION");
    modes.push_back("STRICT_ALL_TABLES");
  }
  if (allowed(WriteClass::kNoBackslashEscapes)) {
    modes.push_back("NO_BACKSLASH_ESCAPES");
    if (allowed(WriteClass::kStrict)) modes.push_back("STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES");
  }
  out.settings.sql_mode = modes[Below(rng, modes.size())];
  if (out.settings.sql_mode.find("STRICT") != std::string::npos) used.insert(WriteClass::kStrict);
  if (out.settings.sql_mode.find("NO_BACKSLASH") != std::string::npos) {
    used.insert(WriteClass::kNoBackslashEscapes);
  }
  out.settings.autocommit_off = allowed(WriteClass::kAutocommitOff) && Below(rng, 3) == 0;
  if (out.settings.autocommit_off) used.insert(WriteClass::kAutocommitOff);
  out.settings.berlin = allowed(WriteClass::kTimeZone) && Below(rng, 2) == 0;
  if (out.settings.berlin) used.insert(WriteClass::kTimeZone);
  const char* const inits[] = {"SET NAMES latin1", "SET NAMES big5",
                               "SET character_set_results = latin1"};
  if (allowed(WriteClass::kInitConnect) && Below(rng, 3) == 0) {
    out.settings.init_connect = inits[Below(rng, std::size(inits))];
    used.insert(WriteClass::kInitConnect);
  }

  if (fall_back) out.settings.berlin = true;

  // On some seeds a SELECT over the table is opened as the file: rid, then
  // each column or not, some under another name, and one that compares as
  // the driver compares shown twice; ordered by rid (or by the TIMESTAMP
  // key first). Items are then the query's.
  std::mt19937_64 query_rng(seed * 0xE7037ED1A0B428DBull + 19);
  std::vector<size_t> item_column;  // the column each item shows
  if (allowed(WriteClass::kStoredQuery) && one_in(query_rng, 4, WriteClass::kStoredQuery)) {
    std::string list = "rid";
    item_column.push_back(0);
    std::vector<size_t> twice;
    const bool texts_travel = !shape.unicode_off && out.settings.init_connect.empty();
    for (size_t i = 1; i < shape.columns.size(); ++i) {
      const Column& column = shape.columns[i];
      if (Below(query_rng, 4) == 0) continue;
      list += ", " + SqlName(column.name);
      if (Below(query_rng, 5) == 0) list += " AS a" + std::to_string(i);
      item_column.push_back(i);
      if (ComparesAsText(column.type_class, texts_travel)) twice.push_back(i);
    }
    if (!twice.empty() && Below(query_rng, 3) != 0) {
      const size_t i = twice[Below(query_rng, twice.size())];
      list += ", " + SqlName(shape.columns[i].name) + " AS b" + std::to_string(i);
      item_column.push_back(i);
    }
    const bool by_ts = !shape.walks.empty() && shape.walks[0].key_name == "ts" &&
                       Below(query_rng, 2) == 0;
    out.query = "SELECT " + list + " FROM " + kWriteTable + " ORDER BY " +
                (by_ts ? "ts, rid" : "rid");
    shape.walks.clear();
    shape.walks.push_back(Walk{kQueryName, by_ts ? "ts, rid" : "rid", false, 0, {}});
    used.insert(WriteClass::kStoredQuery);
  } else {
    for (size_t i = 0; i < shape.columns.size(); ++i) item_column.push_back(i);
  }

  // Steps.
  const std::string key = shape.walks.empty() ? "" : shape.walks[0].key_name;
  // Adds (and records deleted, written again as adds) through the query.
  const bool query_adds = out.query.empty() || allowed(WriteClass::kQueryAdd);
  const size_t count = 8 + Below(rng, 30);
  int next_rid = 1000;
  bool in_transaction = false;
  int depth = 0;                    // nested levels open
  std::vector<std::string> marks;   // the server's savepoints, oldest first
  auto drop_from = [&](const std::string& name, bool keep) {
    for (size_t m = 0; m < marks.size(); ++m) {
      if (marks[m] == name) {
        marks.resize(keep ? m + 1 : m);
        return;
      }
    }
  };
  std::string last_key;  // "=" and the key of the last read; "" before one
  // By key read: a record was added since the walk along it began.
  std::map<std::string, bool> added;
  bool deleted = false;   // the record was deleted since the last read
  // A census; after an add since the walk began (the walk then goes on
  // from the row it read before the add), the walk begun again when that
  // class is left out.
  auto census = [&]() {
    Step step;
    const std::string walked = last_key.empty() ? "" : last_key.substr(1);
    if (added[walked]) {
      if (allowed(WriteClass::kCensusFromAdded)) {
        used.insert(WriteClass::kCensusFromAdded);
      } else {
        step.kind = StepKind::kRead;
        step.key = walked;
        step.how = ReadHow::kFirst;
        out.steps.push_back(step);
      }
    }
    step = Step();
    step.kind = StepKind::kCensus;
    out.steps.push_back(step);
    // It ends with a walk back from the last row.
    added[walked] = false;
  };
  auto note_added = [&]() {
    for (auto& [walked, since] : added) since = true;
  };
  for (size_t s = 0; s < count; ++s) {
    Step step;
    const size_t roll = Below(rng, 100);
    if (roll < 24) {
      step.kind = StepKind::kRead;
      step.key = key.empty() || Below(rng, 3) == 0 ? "" : key;
      if (!last_key.empty() && step.key != last_key.substr(1)) {
        if (!allowed(WriteClass::kKeySwitch)) step.key = last_key.substr(1);
        if (step.key != last_key.substr(1)) used.insert(WriteClass::kKeySwitch);
      }
      last_key = "=" + step.key;
      deleted = false;
      const size_t how = Below(rng, 100);
      step.how = how < 35   ? ReadHow::kFirst
                 : how < 65 ? ReadHow::kNext
                 : how < 80 ? ReadHow::kLast
                            : ReadHow::kPrevious;
      // A walk started afresh.
      if (step.how == ReadHow::kFirst || step.how == ReadHow::kLast) {
        added[step.key] = false;
      } else {
        added[step.key];
      }
    } else if (roll < 52) {
      step.kind = StepKind::kSet;
      if (item_column.size() < 2) continue;
      step.item = static_cast<int>(1 + Below(rng, item_column.size() - 1));
      const Column& column = shape.columns[item_column[static_cast<size_t>(step.item)]];
      ShapeClass type = column.type_class;
      if (type == ShapeClass::kGenerated) {
        if (!allowed(WriteClass::kSetGenerated)) continue;
        used.insert(WriteClass::kSetGenerated);
        type = shape.columns[1].type_class;
      }
      if (Below(rng, 20) == 0 && allowed(WriteClass::kSetRid)) {
        step.item = 0;
        step.value = "I:" + std::to_string(next_rid++);
        used.insert(WriteClass::kSetRid);
      } else {
        // A NULL for a NOT NULL column is stored changed (without a
        // strict mode) or refused.
        const bool not_null = column.sql_type.find("NOT NULL") != std::string::npos;
        const bool no_backslash = out.settings.sql_mode.find("NO_BACKSLASH") != std::string::npos;
        std::vector<std::string> pool;
        const bool variant = type == ShapeClass::kIntWidth || type == ShapeClass::kDecimalMapped;
        // A generated column carries c1's type.
        const std::string& sql_type =
            column.type_class == ShapeClass::kGenerated ? shape.columns[1].sql_type
                                                        : column.sql_type;
        for (std::string v : variant ? VariantPool(sql_type) : Pool(type)) {
          // A NULL set on a TIMESTAMP NOT NULL stores the moment of the
          // write, which the twin's own write cannot match.
          if (v == "N" && not_null && type == ShapeClass::kTimestamp) continue;
          if (v == "N" && not_null) v = "!N";
          const bool zero = v.rfind("t:", 0) == 0 && v.find('\0') != std::string::npos;
          if (zero && no_backslash && !allowed(WriteClass::kZeroUnderNoBackslash)) continue;
          if (v[0] == '!' && !allowed(WriteClass::kSetRefused)) continue;
          if (shape.unicode_off && !Latin1Only(v)) continue;
          pool.push_back(v);
        }
        if (pool.empty()) continue;
        std::string v = pool[Below(rng, pool.size())];
        if (v[0] == '!') {
          used.insert(WriteClass::kSetRefused);
          v.erase(0, 1);
        }
        if (no_backslash && v.rfind("t:", 0) == 0 && v.find('\0') != std::string::npos) {
          used.insert(WriteClass::kZeroUnderNoBackslash);
        }
        step.value = Encode(v);
      }
    } else if (roll < 66) {
      step.kind = StepKind::kModify;
      // A record deleted is written again as an add.
      if (deleted && !query_adds) continue;
      if (deleted && !out.query.empty()) used.insert(WriteClass::kQueryAdd);
      if (deleted) note_added();
    } else if (roll < 68) {
      census();
      continue;
    } else if (roll < 75) {
      if (!allowed(WriteClass::kDelete)) continue;
      step.kind = StepKind::kDelete;
      used.insert(WriteClass::kDelete);
      deleted = true;
    } else if (roll < 87) {
      if (!allowed(WriteClass::kAdd) || !query_adds) continue;
      if (!out.query.empty()) used.insert(WriteClass::kQueryAdd);
      // An add before any read: the program first copies the blank
      // record's DEFAULTs.
      if (defaults && last_key.empty() && allowed(WriteClass::kBlankCopy)) {
        Step copy;
        copy.kind = StepKind::kBlank;
        out.steps.push_back(copy);
        used.insert(WriteClass::kBlankCopy);
      }
      step.kind = StepKind::kAdd;
      step.item = next_rid++;
      used.insert(WriteClass::kAdd);
      note_added();
    } else {
      if (!allowed(WriteClass::kTransaction)) continue;
      used.insert(WriteClass::kTransaction);
      const size_t level = in_transaction && allowed(WriteClass::kSavepoint) ? Below(rng, 10) : 0;
      if (!in_transaction) {
        step.kind = StepKind::kBegin;
        in_transaction = true;
      } else if (level < 4 || level >= 8) {
        // The innermost level ends: a nested one, else the transaction.
        const bool commit = Below(rng, 2) == 0;
        if (depth > 0) {
          step.kind = commit ? StepKind::kRelease : StepKind::kUndo;
          drop_from("n" + std::to_string(depth--), false);
        } else {
          step.kind = commit ? StepKind::kCommit : StepKind::kRollback;
          in_transaction = false;
          marks.clear();
        }
      } else if (level < 6 || (level == 6 && marks.empty())) {
        step.kind = StepKind::kSavepoint;
        step.item = static_cast<int>(1 + Below(rng, 2));
        const std::string name = "s" + std::to_string(step.item);
        drop_from(name, false);
        marks.push_back(name);
      } else if (level == 6) {
        // Back to a savepoint set (nested levels are savepoints too, but
        // only the innermost is rolled back to, by kUndo).
        std::vector<int> named;
        for (const std::string& m : marks) {
          if (m[0] == 's') named.push_back(std::stoi(m.substr(1)));
        }
        if (named.empty()) continue;
        step.kind = StepKind::kBack;
        step.item = named[Below(rng, named.size())];
        drop_from("s" + std::to_string(step.item), true);
      } else {
        step.kind = StepKind::kNest;
        marks.push_back("n" + std::to_string(++depth));
      }
      if (step.kind != StepKind::kBegin && step.kind != StepKind::kCommit &&
          step.kind != StepKind::kRollback) {
        used.insert(WriteClass::kSavepoint);
      }
    }
    out.steps.push_back(step);
  }

  // Every case ends with a census of the walk.
  census();

  out.description = shape.description;
  out.shape = shape;
  for (WriteClass c : used) out.description += std::string(" ") + WriteClassName(c);
  return out;
}

std::string ValueLiteral(const std::string& encoded) {
  const size_t colon = encoded.find(':');
  const std::string kind = encoded.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : encoded.substr(colon + 1);
  if (kind == "N") return "NULL";
  if (kind == "T") return rest.empty() ? "''" : "_utf8mb4 X'" + rest + "'";
  if (kind == "B") return "X'" + rest + "'";
  if (kind == "I" || kind == "U" || kind == "R") return rest;
  if (kind == "D" || kind == "TM") return "'" + rest + "'";
  if (kind == "DT") {
    std::string text = rest;
    const size_t t = text.find('T');
    if (t != std::string::npos) text[t] = ' ';
    return "'" + text + "'";
  }
  return "NULL";
}

std::string ValueForPeople(const std::string& encoded) {
  if (encoded.rfind("T:", 0) == 0) {
    std::string text = Unhex(encoded.substr(2));
    std::string shown;
    for (char c : text) shown += c == 0 ? std::string("\\0") : std::string(1, c);
    if (shown.size() > 40) shown = shown.substr(0, 12) + "...(" + std::to_string(text.size()) + ")";
    return "'" + shown + "'";
  }
  return encoded;
}

std::string StepText(const Step& step) {
  switch (step.kind) {
    case StepKind::kRead:
      return std::string("read ") + (step.key.empty() ? "-" : step.key) + " " + HowName(step.how);
    case StepKind::kSet:
      return "set " + std::to_string(step.item) + " " + step.value;
    case StepKind::kModify:
      return "modify";
    case StepKind::kDelete:
      return "delete";
    case StepKind::kAdd:
      return "add " + std::to_string(step.item);
    case StepKind::kBegin:
      return "begin";
    case StepKind::kCommit:
      return "commit";
    case StepKind::kRollback:
      return "rollback";
    case StepKind::kSavepoint:
      return "savepoint " + std::to_string(step.item);
    case StepKind::kBack:
      return "back " + std::to_string(step.item);
    case StepKind::kNest:
      return "nest";
    case StepKind::kRelease:
      return "release";
    case StepKind::kUndo:
      return "undo";
    case StepKind::kCensus:
      return "census";
    case StepKind::kBlank:
      return "blank";
  }
  return "";
}

std::string StepsText(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& step : steps) out += (out.empty() ? "" : "; ") + StepText(step);
  return out;
}

bool ParseSteps(const std::string& text, std::vector<Step>* steps) {
  steps->clear();
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("; ", from);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(from, end - from);
    from = end + 2;
    std::vector<std::string> words;
    for (size_t w = 0; w < one.size();) {
      size_t blank = one.find(' ', w);
      if (blank == std::string::npos) blank = one.size();
      words.push_back(one.substr(w, blank - w));
      w = blank + 1;
    }
    if (words.empty()) return false;
    Step step;
    const std::string& verb = words[0];
    if (verb == "read" && words.size() == 3) {
      step.kind = StepKind::kRead;
      step.key = words[1] == "-" ? "" : words[1];
      const std::string& how = words[2];
      step.how = how == "first"  ? ReadHow::kFirst
                 : how == "last" ? ReadHow::kLast
                 : how == "next" ? ReadHow::kNext
                                 : ReadHow::kPrevious;
    } else if (verb == "set" && words.size() == 3) {
      step.kind = StepKind::kSet;
      step.item = std::stoi(words[1]);
      step.value = words[2];
    } else if ((verb == "savepoint" || verb == "back") && words.size() == 2) {
      step.kind = verb == "savepoint" ? StepKind::kSavepoint : StepKind::kBack;
      step.item = std::stoi(words[1]);
    } else if (verb == "blank") {
      step.kind = StepKind::kBlank;
    } else if (verb == "nest" || verb == "release" || verb == "undo" || verb == "census") {
      step.kind = verb == "nest"      ? StepKind::kNest
                  : verb == "release" ? StepKind::kRelease
                  : verb == "undo"    ? StepKind::kUndo
                                      : StepKind::kCensus;
    } else if (verb == "add" && words.size() == 2) {
      step.kind = StepKind::kAdd;
      step.item = std::stoi(words[1]);
    } else if (verb == "modify") {
      step.kind = StepKind::kModify;
    } else if (verb == "delete") {
      step.kind = StepKind::kDelete;
    } else if (verb == "begin") {
      step.kind = StepKind::kBegin;
    } else if (verb == "commit") {
      step.kind = StepKind::kCommit;
    } else if (verb == "rollback") {
      step.kind = StepKind::kRollback;
    } else {
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

std::string CppString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof(octal), "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string CaseInitializer(const WriteCase& c) {
  return "{" + CppString(c.create_sql) + ",\n   " + CppString(c.insert_sql) + ",\n   {" +
         CppString(c.settings.sql_mode) + ", " + (c.settings.autocommit_off ? "true" : "false") +
         ", " + (c.settings.berlin ? "true" : "false") + ", " +
         CppString(c.settings.init_connect) + "}, " + (c.unicode_off ? "true" : "false") +
         ",\n   " + CppString(StepsText(c.steps)) +
         (c.query.empty() ? "" : ",\n   nullptr, " + CppString(c.query)) + "},";
}

}  // namespace qg::shape
