#include "driver/mariadb/shape_check/table_shape.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace qg::shape {

namespace {

// One column type of the matrix: its SQL type (NULL-ness added later), the
// key prefix it needs, and values drawn to collide (SQL literals, NULL
// among them where it may appear).
struct TypeEntry {
  ShapeClass cls;
  const char* sql_type;
  int prefix;
  std::vector<std::string> values;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<TypeEntry>& Types() {
  static const std::vector<TypeEntry> types = {
      {ShapeClass::kInt, "INT", 0,
       {"-2147483648", "2147483647", "0", "-1", "1", "7", "7", "42", "NULL"}},
      {ShapeClass::kBigIntUnsigned, "BIGINT UNSIGNED", 0,
       {"18446744073709551615", "9223372036854775807", "9223372036854775808", "0", "1",
        "NULL"}},
      {ShapeClass::kDecimal, "DECIMAL(12,3)", 0,
       {"-999999999.999", "999999999.999", "0", "-0.001", "0.001", "1.5", "1.50", "NULL"}},
      {ShapeClass::kDecimalWide, "DECIMAL(65,30)", 0,
       {"99999999999999999999999999999999999.999999999999999999999999999999",
        "-99999999999999999999999999999999999.999999999999999999999999999999",
        "0.000000000000000000000000000001", "18446744073709551616", "0", "1", "NULL"}},
      {ShapeClass::kFloat, "FLOAT", 0,
       {"0.1", "0.1000001", "0.10000001", "3.4e38", "-3.4e38", "1.17549e-38", "0", "-0",
        "123456.7", "123456.71", "NULL"}},
      {ShapeClass::kDouble, "DOUBLE", 0,
       {"0.1", "0.30000000000000004", "0.3", "1.7976931348623157e308", "-2.2250738585072014e-308",
        "0", "-0", "1e-300", "NULL"}},
      {ShapeClass::kDate, "DATE", 0,
       {"'1000-01-01'", "'9999-12-31'", "'2024-02-29'", "'1970-01-01'", "'0000-00-00'",
        "NULL"}},
      {ShapeClass::kDateTime, "DATETIME(6)", 0,
       {"'1000-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "'2024-03-31 02:30:00'",
        "'2024-10-27 02:30:00.5'", "'2024-10-27 02:30:00.500001'", "NULL"}},
      {ShapeClass::kTimeFraction, "TIME(3)", 0,
       {"'-838:59:59'", "'838:59:59'", "'00:00:00'", "'-00:00:00.001'", "'12:34:56.789'",
        "'25:00:00'", "'12:34:56.78'", "NULL"}},
      {ShapeClass::kTimestamp, "TIMESTAMP(6) NULL DEFAULT NULL", 0,
       {"'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999999'", "'2024-10-27 01:30:00'",
        "'2024-10-27 00:30:00'", "'2024-03-31 01:59:59.999999'", "NULL"}},
      {ShapeClass::kYear, "YEAR", 0, {"1901", "2155", "0", "2000", "1999", "NULL"}},
      {ShapeClass::kBit, "BIT(8)", 0, {"b'0'", "b'11111111'", "b'1'", "b'10000000'", "NULL"}},
      {ShapeClass::kEnum, "ENUM('zeta','alpha','Beta','')", 0,
       {"'zeta'", "'alpha'", "'Beta'", "'beta'", "''", "NULL"}},
      {ShapeClass::kSet, "SET('z','a','m')", 0,
       {"'z'", "'a'", "'m'", "'a,z'", "'z,m'", "''", "NULL"}},
      {ShapeClass::kVarcharGeneralCi,
       "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci", 0,
       {"'a'", "'A'", "'\xC3\xA1'", "'a '", "''", "'b'", "'ss'", "'\xC3\x9F'", "'a\\\\b'",
        "'it''s'", "NULL"}},
      {ShapeClass::kVarcharBin, "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", 0,
       {"'a'", "'A'", "'\xC3\xA1'", "'a '", "''", "'b'", "'\xF0\x9F\x98\x80'", "'a\\0b'",
        "NULL"}},
      {ShapeClass::kVarcharAccentInsensitive,
       "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_ai_ci", 0,
       {"'e'", "'E'", "'\xC3\xA9'", "'\xC3\x89'", "'e '", "'f'", "''", "NULL"}},
      {ShapeClass::kVarcharNoPad,
       "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_nopad_ci", 0,
       {"'a'", "'A'", "'a '", "'a  '", "''", "' '", "'b'", "NULL"}},
      {ShapeClass::kCharPadSpace, "CHAR(6) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
       0, {"'a'", "'A'", "'a '", "''", "'b'", "'\xC3\xA4'", "NULL"}},
      {ShapeClass::kLatin1, "VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_swedish_ci", 0,
       {"'a'", "'A'", "'\xC3\xA4'", "'\xC3\xA5'", "'y'", "'\xC3\xBC'", "'a '", "NULL"}},
      {ShapeClass::kBig5, "VARCHAR(20) CHARACTER SET big5 COLLATE big5_chinese_ci", 0,
       {"'a'", "'A'", "'\xE4\xB8\x80'", "'\xE4\xB8\x81'", "'\xE5\xA4\xA7'", "'\xE4\xBA\xBA'",
        "'z'", "NULL"}},
      {ShapeClass::kBinary, "BINARY(4)", 0,
       {"X''", "X'00'", "X'00000000'", "X'FFFFFFFF'", "X'61'", "X'41'", "NULL"}},
      {ShapeClass::kVarbinary, "VARBINARY(16)", 0,
       {"X''", "X'00'", "X'0000'", "X'FF'", "X'61'", "X'41'", "X'6120'", "NULL"}},
      {ShapeClass::kBlobPrefix, "BLOB", 8,
       {"X''", "X'00'", "X'0000000000000000'", "X'000000000000000001'",
        "X'000000000000000002'", "X'FF'", "NULL"}},
      {ShapeClass::kTextPrefix, "TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci", 6,
       {"'abcdef'", "'abcdefA'", "'abcdefb'", "'ABCDEF'", "'abc'", "''", "NULL"}},
      {ShapeClass::kLongKey, "VARCHAR(1100) CHARACTER SET latin1 COLLATE latin1_bin", 0,
       {"'" + Repeat('a', 1030) + "1'", "'" + Repeat('a', 1030) + "2'",
        "'" + Repeat('a', 1030) + "3'", "'" + Repeat('a', 1030) + "'", "'b'", "NULL"}},
      {ShapeClass::kGeometry, "GEOMETRY", 0,
       {"ST_GeomFromText('POINT(1 1)')", "ST_GeomFromText('POINT(0 0)')",
        "ST_GeomFromText('LINESTRING(0 0,1 1)')", "NULL"}},
      {ShapeClass::kJson, "JSON", 0,
       {"'{}'", "'[]'", "'{\"a\": 1}'", "'{\"a\":1}'", "'\"\\\\u00e9\"'", "NULL"}},
      {ShapeClass::kInet6, "INET6", 0,
       {"'::'", "'::1'", "'1.2.3.4'", "'::ffff:1.2.3.4'", "'ffff::ffff'", "NULL"}},
      {ShapeClass::kUuid, "UUID", 0,
       {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
        "'00000000-0000-0000-0000-000000000001'", "'10000000-0000-0000-0000-000000000000'",
        "NULL"}},
  };
  return types;
}

// Types drawn in place of a type of the list above on some seeds, each
// with the class it stands in for: integers of every width and sign, the
// DECIMALs held as a 1-, 2-, 4- or 8-byte integer, a currency or a wide
// number, a TEXT of an 8-bit set and a VARCHAR past 65535 bytes.
struct Variant {
  ShapeClass base;
  TypeEntry entry;
};

const std::vector<Variant>& Variants() {
  static const std::vector<Variant> variants = {
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "TINYINT", 0, {"-128", "127", "0", "-1", "1", "7", "7", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "TINYINT UNSIGNED", 0,
        {"0", "255", "128", "127", "1", "1", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "SMALLINT", 0,
        {"-32768", "32767", "0", "-1", "255", "256", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "SMALLINT UNSIGNED", 0,
        {"0", "65535", "32768", "32767", "1", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "MEDIUMINT UNSIGNED", 0,
        {"0", "16777215", "8388608", "8388607", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "INT UNSIGNED", 0,
        {"0", "4294967295", "2147483648", "2147483647", "1", "NULL"}}},
      {ShapeClass::kInt,
       {ShapeClass::kIntWidth, "BIGINT", 0,
        {"-9223372036854775808", "9223372036854775807", "0", "-1", "4294967296", "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(2,0)", 0, {"-99", "99", "0", "-1", "1", "1", "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(4,0)", 0,
        {"-9999", "9999", "0", "128", "-129", "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(9,0)", 0,
        {"-999999999", "999999999", "0", "32768", "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(19,0)", 0,
        {"9999999999999999999", "-9999999999999999999", "9223372036854775807",
         "9223372036854775808", "0", "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(16,6)", 0,
        {"9999999999.999999", "-9999999999.999999", "0.000001", "1.5", "1.500000", "0",
         "NULL"}}},
      {ShapeClass::kDecimal,
       {ShapeClass::kDecimalMapped, "DECIMAL(30,10)", 0,
        {"99999999999999999999.9999999999", "-99999999999999999999.9999999999",
         "0.0000000001", "1.5", "0", "NULL"}}},
      {ShapeClass::kTextPrefix,
       {ShapeClass::kTextLatin1, "TEXT CHARACTER SET latin1 COLLATE latin1_swedish_ci", 6,
        {"'abcdef'", "'abcdefA'", "'abcdefb'", "'ABCDEF'", "'\xC3\xA4" "bcdef'", "'abc'", "''",
         "NULL"}}},
      {ShapeClass::kTextPrefix,
       {ShapeClass::kVarcharLong,
        "VARCHAR(10000) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci", 6,
        {"'abcdef'", "'abcdefA'", "'abcdefb'", "'ABCDEF'", "'abc'", "''",
         "'\xF0\x9F\x98\x80" "bcdef'", "NULL"}}},
  };
  return variants;
}

const char* const kClassNames[] = {
    "int", "bigint_unsigned", "decimal", "decimal_wide", "float", "double", "date",
    "datetime", "time_fraction", "timestamp", "year", "bit", "enum", "set",
    "varchar_general_ci", "varchar_bin", "varchar_ai", "varchar_nopad", "char_pad_space",
    "latin1", "big5", "binary", "varbinary", "blob_prefix", "text_prefix", "long_key",
    "geometry", "json", "inet6", "uuid", "generated", "int_width", "decimal_mapped",
    "text_latin1", "varchar_long", "key_none", "key_primary",
    "key_unique_nullable", "key_non_unique", "key_composite_desc", "unicode_off",
    "walk_key_forward", "walk_key_backward", "walk_no_key_forward", "walk_no_key_backward",
    "walk_no_key_on_keyed_table", "seek", "seek_collation_equal"};
static_assert(std::size(kClassNames) == static_cast<size_t>(ShapeClass::kClassCount));

// Draws below n from the generator (the same on every library, unlike the
// standard distributions).
size_t Below(std::mt19937_64& rng, size_t n) { return static_cast<size_t>(rng() % n); }

// Types whose values the driver seeks from their text.
bool SeeksByText(ShapeClass c) {
  switch (c) {
    case ShapeClass::kInt:
    case ShapeClass::kIntWidth:
    case ShapeClass::kBigIntUnsigned:
    case ShapeClass::kVarcharGeneralCi:
    case ShapeClass::kVarcharBin:
    case ShapeClass::kVarcharAccentInsensitive:
    case ShapeClass::kVarcharNoPad:
    case ShapeClass::kCharPadSpace:
    case ShapeClass::kLatin1:
      return true;
    default:
      return false;
  }
}

bool Keyable(ShapeClass c) {
  return c != ShapeClass::kGeometry && c != ShapeClass::kJson;
}

}  // namespace

const char* ClassName(ShapeClass c) { return kClassNames[static_cast<size_t>(c)]; }

const std::set<ShapeClass>& KnownFaultClasses() {
  static const std::set<ShapeClass> known = {};
  return known;
}

std::string SqlName(const std::string& name) {
  if (name.find('`') == std::string::npos) return name;
  std::string out = "`";
  for (char ch : name) out += ch == '`' ? "``" : std::string(1, ch);
  return out + "`";
}

std::string Shape::CreateSql() const {
  std::string sql = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += SqlName(columns[i].name) + " " + columns[i].sql_type;
  }
  return sql + keys_sql + ") ENGINE=InnoDB";
}

std::string Shape::InsertSql(const std::vector<size_t>& only) const {
  std::string sql = "INSERT IGNORE INTO " + table + " (";
  size_t written = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].type_class == ShapeClass::kGenerated) continue;
    if (written++ > 0) sql += ", ";
    sql += SqlName(columns[i].name);
  }
  sql += ") VALUES ";
  bool first = true;
  auto add = [&](size_t r) {
    sql += first ? "" : ", ";
    sql += rows[r];
    first = false;
  };
  if (only.empty()) {
    for (size_t r = 0; r < rows.size(); ++r) add(r);
  } else {
    for (size_t r : only) add(r);
  }
  return first ? "" : sql;
}

Shape DrawShape(uint64_t seed, const std::set<ShapeClass>& excluded, const std::string& table) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
  Shape shape;
  shape.seed = seed;
  shape.table = table;

  std::vector<const TypeEntry*> allowed;
  for (const TypeEntry& t : Types()) {
    if (excluded.count(t.cls) == 0) allowed.push_back(&t);
  }
  std::vector<ShapeClass> key_kinds;
  for (ShapeClass k : {ShapeClass::kKeyNone, ShapeClass::kKeyPrimary,
                       ShapeClass::kKeyUniqueNullable, ShapeClass::kKeyNonUnique,
                       ShapeClass::kKeyCompositeDesc}) {
    if (excluded.count(k) == 0) key_kinds.push_back(k);
  }
  if (key_kinds.empty()) key_kinds.push_back(ShapeClass::kKeyNone);
  const ShapeClass key_kind = key_kinds[Below(rng, key_kinds.size())];
  shape.classes.insert(key_kind);

  // The key's columns come first (c1, c2 for a composite key), then one or
  // two more columns of any type.
  const size_t key_parts = key_kind == ShapeClass::kKeyNone            ? 0
                           : key_kind == ShapeClass::kKeyCompositeDesc ? 2
                                                                       : 1;
  const bool generated = key_parts == 1 && excluded.count(ShapeClass::kGenerated) == 0 &&
                         Below(rng, 6) == 0;
  std::vector<const TypeEntry*> picked;
  const size_t payload = 1 + Below(rng, 2);
  // Variants come from a stream of their own, so that `rng` draws what it
  // drew before they existed.
  std::mt19937_64 variant_rng(seed * 0xD6E8FEB86659FD93ull + 3);
  for (size_t i = 0; i < key_parts + payload; ++i) {
    for (int tries = 0; tries < 100; ++tries) {
      const TypeEntry* t = allowed[Below(rng, allowed.size())];
      if (i < key_parts && !Keyable(t->cls)) continue;
      picked.push_back(t);
      break;
    }
    if (picked.size() <= i) picked.push_back(&Types()[0]);
    // One long VARCHAR at most, and never copied by a generated column:
    // two would pass the server's 65535 bytes of a row.
    bool long_text = i == 0 && generated;
    for (const TypeEntry* t : picked) long_text = long_text || t->cls == ShapeClass::kVarcharLong;
    std::vector<const TypeEntry*> instead;
    for (const Variant& v : Variants()) {
      if (v.base == picked[i]->cls && excluded.count(v.entry.cls) == 0 &&
          !(long_text && v.entry.cls == ShapeClass::kVarcharLong)) {
        instead.push_back(&v.entry);
      }
    }
    if (!instead.empty() && Below(variant_rng, 2) == 0) {
      picked[i] = instead[Below(variant_rng, instead.size())];
    }
  }
  shape.columns.push_back({"rid", "INT NOT NULL", ShapeClass::kInt, 0});
  for (size_t i = 0; i < picked.size(); ++i) {
    const TypeEntry* t = picked[i];
    const bool not_null = (i < key_parts && key_kind == ShapeClass::kKeyPrimary);
    std::string type = t->sql_type;
    if (not_null && type.find("NULL") == std::string::npos) type += " NOT NULL";
    if (not_null && t->cls == ShapeClass::kTimestamp) type = "TIMESTAMP(6) NOT NULL";
    shape.columns.push_back({"c" + std::to_string(i + 1), type, t->cls, t->prefix});
    shape.classes.insert(t->cls);
  }
  if (generated) {
    // A stored column computed from c1, the key on it instead of c1.
    shape.columns.push_back({"g", "", ShapeClass::kGenerated, 0});
    shape.classes.insert(ShapeClass::kGenerated);
  }

  auto part = [&](size_t column, bool desc) {
    const Column& c = shape.columns[column];
    std::string p = c.name;
    if (c.prefix > 0) p += "(" + std::to_string(c.prefix) + ")";
    return p + (desc ? " DESC" : "");
  };
  std::string key_column_name = generated ? "g" : "c1";
  if (generated) {
    const Column& c1 = shape.columns[1];
    std::string g_type = c1.sql_type;
    const bool primary = key_kind == ShapeClass::kKeyPrimary;
    // The generated column carries c1's type; a primary key needs it stored.
    size_t null_at = g_type.find(" NOT NULL");
    if (null_at != std::string::npos) g_type.erase(null_at);
    size_t default_at = g_type.find(" NULL DEFAULT NULL");
    if (default_at != std::string::npos) g_type.erase(default_at);
    shape.columns.back().sql_type =
        g_type + " AS (c1) " + (primary ? "STORED" : "VIRTUAL");
    shape.columns.back().prefix = c1.prefix;
    if (primary) {
      // A primary key on a generated column is refused: key it uniquely.
      shape.keys_sql = ", UNIQUE KEY (" + part(shape.columns.size() - 1, false) + ")";
    }
  }
  Walk along;
  switch (key_kind) {
    case ShapeClass::kKeyNone:
      break;
    case ShapeClass::kKeyPrimary:
      if (!generated) shape.keys_sql = ", PRIMARY KEY (" + part(1, false) + ")";
      along = {key_column_name, key_column_name, false, 0, {}};
      break;
    case ShapeClass::kKeyUniqueNullable:
      shape.keys_sql = ", UNIQUE KEY (" + part(generated ? shape.columns.size() - 1 : 1, false) +
                       ")";
      along = {key_column_name, key_column_name, false, 0, {}};
      break;
    case ShapeClass::kKeyNonUnique:
      shape.keys_sql = ", KEY (" + part(generated ? shape.columns.size() - 1 : 1, false) + ")";
      along = {key_column_name, key_column_name, false, 0, {}};
      break;
    case ShapeClass::kKeyCompositeDesc:
      shape.keys_sql = ", KEY kc (" + part(1, false) + ", " + part(2, true) + ")";
      along = {"kc", "c1, c2 DESC", false, 0, {}};
      break;
    default:
      break;
  }

  // Rows: every column drawn from its type's colliding values; some rows
  // repeat an earlier row's values under a new rid.
  const size_t row_count = 5 + Below(rng, 60);
  std::vector<std::string> last_values;
  for (size_t r = 0; r < row_count; ++r) {
    std::vector<std::string> values;
    if (!last_values.empty() && Below(rng, 8) == 0) {
      values = last_values;
    } else {
      for (size_t i = 0; i < picked.size(); ++i) {
        const auto& pool = picked[i]->values;
        std::string v = pool[Below(rng, pool.size())];
        if (v == "NULL" && i < key_parts && key_kind == ShapeClass::kKeyPrimary) v = pool[0];
        values.push_back(v);
      }
    }
    std::string tuple = "(" + std::to_string(r + 1);
    for (const std::string& v : values) tuple += ", " + v;
    shape.rows.push_back(tuple + ")");
    last_values = values;
  }

  // Walks: along the key (if any), then the table's own order, each both
  // ways, at random fetch sizes.
  const int64_t sizes[] = {0, 1, 2, 3, 5, 16, 100};
  const ShapeClass walk_classes[] = {ShapeClass::kWalkKeyForward, ShapeClass::kWalkKeyBackward,
                                     ShapeClass::kWalkNoKeyForward,
                                     ShapeClass::kWalkNoKeyBackward};
  for (int w = 0; w < 4; ++w) {
    Walk walk = w < 2 ? along : Walk{};
    walk.backward = (w % 2) == 1;
    walk.fetch_rows = sizes[Below(rng, std::size(sizes))];
    const ShapeClass seek_class =
        key_parts == 1 && (picked[0]->cls == ShapeClass::kInt ||
                           picked[0]->cls == ShapeClass::kIntWidth ||
                           picked[0]->cls == ShapeClass::kBigIntUnsigned ||
                           picked[0]->cls == ShapeClass::kVarcharBin)
            ? ShapeClass::kSeek
            : ShapeClass::kSeekCollationEqual;
    if (w == 0 && key_parts == 1 && !generated && SeeksByText(picked[0]->cls) &&
        excluded.count(seek_class) == 0) {
      for (size_t k = 0; k < 3; ++k) {
        walk.seek_rids.push_back(static_cast<int>(1 + Below(rng, row_count)));
      }
    }
    if (w < 2 && along.key_name.empty()) continue;
    if (excluded.count(walk_classes[w]) != 0) continue;
    const bool keyed_table = !along.key_name.empty() || !shape.keys_sql.empty();
    if (w >= 2 && keyed_table) {
      if (excluded.count(ShapeClass::kWalkNoKeyOnKeyedTable) != 0) continue;
      shape.classes.insert(ShapeClass::kWalkNoKeyOnKeyedTable);
    }
    shape.walks.push_back(walk);
    shape.classes.insert(walk_classes[w]);
    if (!walk.seek_rids.empty()) shape.classes.insert(seek_class);
  }
  shape.unicode_off = excluded.count(ShapeClass::kUnicodeOff) == 0 && Below(rng, 4) == 0;
  if (shape.unicode_off) shape.classes.insert(ShapeClass::kUnicodeOff);

  shape.description = "seed " + std::to_string(seed) + ":";
  for (ShapeClass c : shape.classes) shape.description += std::string(" ") + ClassName(c);
  return shape;
}

std::string RankedOrder(const Shape& shape, const Walk& walk) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t comma = walk.order_by.find(", ", from);
    std::string item = walk.order_by.substr(from, comma == std::string::npos ? std::string::npos
                                                                            : comma - from);
    const size_t blank = item.find(' ');
    const std::string name = item.substr(0, blank);
    for (const auto& column : shape.columns) {
      const bool long_key = column.type_class == ShapeClass::kLongKey ||
                            (column.name == "g" && shape.columns.size() > 1 &&
                             shape.columns[1].type_class == ShapeClass::kLongKey);
      if (column.name == name && long_key) {
        item = "LEFT(" + name + ", 1024)" + (blank == std::string::npos ? "" : item.substr(blank));
      }
    }
    out += (out.empty() ? "" : ", ") + item;
    if (comma == std::string::npos) return out;
    from = comma + 2;
  }
}

namespace {

// One item of a walk's ORDER BY: its column, its direction, and whether the
// server sorts it on its first 1024 bytes or holds big5.
struct OrderItem {
  std::string name;
  bool descending = false;
  bool long_key = false;
  bool big5 = false;
  // An ENUM or SET: sorted by member number, compared with another value
  // as its text.
  bool by_number = false;
};

std::vector<OrderItem> OrderItems(const Shape& shape, const Walk& walk) {
  std::vector<OrderItem> items;
  const bool generated_from_c1 = shape.columns.size() > 1;
  for (size_t from = 0; from < walk.order_by.size();) {
    size_t comma = walk.order_by.find(", ", from);
    if (comma == std::string::npos) comma = walk.order_by.size();
    const std::string text = walk.order_by.substr(from, comma - from);
    from = comma + 2;
    OrderItem item;
    const size_t blank = text.find(' ');
    item.name = text.substr(0, blank);
    item.descending = blank != std::string::npos && text.find("DESC", blank) != std::string::npos;
    for (const auto& column : shape.columns) {
      if (column.name != item.name) continue;
      // A generated column carries c1's type.
      const ShapeClass c = column.name == "g" && generated_from_c1 ? shape.columns[1].type_class
                                                                   : column.type_class;
      item.long_key = c == ShapeClass::kLongKey;
      item.big5 = c == ShapeClass::kBig5;
      item.by_number = c == ShapeClass::kEnum || c == ShapeClass::kSet;
    }
    items.push_back(item);
  }
  return items;
}

// The item's value in row `alias` as the server compares it.
std::string Compared(const OrderItem& item, const std::string& alias) {
  const std::string column = alias + "." + item.name;
  if (item.by_number) return "(" + column + " + 0)";
  return item.long_key ? "LEFT(" + column + ", 1024)" : column;
}

}  // namespace

bool OrderHoldsBig5(const Shape& shape, const Walk& walk) {
  for (const OrderItem& item : OrderItems(shape, walk)) {
    if (item.big5) return true;
  }
  return false;
}

std::string SortedRankSql(const Shape& shape, const Walk& walk) {
  std::string order;
  for (const OrderItem& item : OrderItems(shape, walk)) {
    // The weights padded as PAD SPACE pads: 'x' and 'x ' weigh the same.
    const std::string sorted = item.big5 ? "WEIGHT_STRING(" + item.name + " AS CHAR(64))"
                                         : Compared(item, shape.table);
    order += (order.empty() ? "" : ", ") + sorted + (item.descending ? " DESC" : "");
  }
  return "SELECT rid, DENSE_RANK() OVER (ORDER BY " + order + ") FROM " + shape.table;
}

std::string ComparedRankSql(const Shape& shape, const Walk& walk) {
  // Row y comes before row x: equal on the items before one that puts y
  // first (NULL first going up, last going down).
  std::string before;
  std::string equal;
  for (const OrderItem& item : OrderItems(shape, walk)) {
    const std::string x = Compared(item, "x");
    const std::string y = Compared(item, "y");
    const std::string first =
        item.descending ? "(" + y + " > " + x + " OR (" + x + " IS NULL AND " + y + " IS NOT NULL))"
                        : "(" + y + " < " + x + " OR (" + y + " IS NULL AND " + x + " IS NOT NULL))";
    before += (before.empty() ? "" : " OR ") + (equal.empty() ? first : "(" + equal + " AND " +
                                                                            first + ")");
    equal += (equal.empty() ? "" : " AND ") + y + " <=> " + x;
  }
  return "SELECT x.rid, 1 + (SELECT COUNT(*) FROM " + shape.table + " y WHERE " + before +
         ") FROM " + shape.table + " x";
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0) {
      cp = c & 0x07u;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0Fu;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1Fu;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace qg::shape
