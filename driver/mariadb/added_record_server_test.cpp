// After an add the session stands on the record added as the server holds
// it, whether the server changed what was sent (defaults, generated and
// ON UPDATE columns, triggers, automatic identifiers, rounding, cutting,
// character set conversion) or stored it as sent, in which case the add
// sends its INSERT alone; and a walk goes on from the record added.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/stream_watch.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

class AddedRecord : public qg::rig::HostTableServerTest {
 protected:
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static void Write(CNADispatcher* d, qghost::FileDescription* h, int item, const CAny& value) {
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, item, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
  }
  static bool Add(CNADispatcher* d, qghost::FileDescription* h) {
    INAError* slot = nullptr;
    const bool ok = d->bAdd(h, 0, 0, &slot);
    EXPECT_TRUE(ok) << Message(slot);
    return ok;
  }
  static std::string Text(const CAny& value) {
    if (value.bEstNull()) return "NULL";
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return N(text.pszGet());
  }
  // The row the session stands on, column by column, as its object reads
  // it ("(none)" when it stands on none).
  static std::string StoodOn(CNADispatcher* d, qghost::FileDescription* h, int columns) {
    CNASession* s = d->pclFindSession(h);
    if (s == nullptr) return "(no session)";
    CNATableAccess* access = s->pclGetCurrentTableAccess();
    std::string line = access == nullptr || !access->bIsPositionValid() ? "(none)" : "";
    for (int i = 0; line.empty() || (line != "(none)" && i < columns); ++i) {
      CAny value;
      CNAError error;
      if (!access->bReadColumnItem(i, &value, &error)) {
        line = "(unreadable)";
        break;
      }
      line += (i > 0 ? "\t" : "") + Text(value);
      if (i + 1 == columns) break;
    }
    ReleaseBoth(s);
    return line;
  }
  // The last record along `key` as another handle reads it from the
  // server.
  std::string ReadLast(const std::u16string& table, const char16_t* key, int columns) {
    auto [h, d] = Open(table);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), kNAReadLast, 0, 1, 0, 0, &slot))
        << Message(slot);
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      EXPECT_TRUE(d->bReadItemValue(h, i, reinterpret_cast<intptr_t>(&value), &slot));
      line += (i > 0 ? "\t" : "") + Text(value);
    }
    return line;
  }
  // The server's count of a status variable.
  long long Status(const char* name) {
    std::vector<std::string> row =
        ServerRows(std::string("SHOW GLOBAL STATUS LIKE '") + name + "'");
    return row.size() == 1 ? std::stoll(row[0].substr(row[0].find('\t') + 1)) : -1;
  }
};

CAny Int(int32_t v) {
  CAny a;
  a.SetI4(v);
  return a;
}
CAny Real(double v) {
  CAny a;
  a.SetR8(v);
  return a;
}
CAny Str(const char16_t* v) {
  CAny a;
  a.SetPSTRW(v);
  return a;
}

// Each table holds what the server may store otherwise than sent; two adds
// each (the second is where an add could go without reading back), and
// the record stood on is the row the server holds, as another handle
// reads it.
TEST_F(AddedRecord, StandsOnWhatTheServerStored) {
  struct Case {
    const char* name;
    const char* create;  // table t, its first column `id` an automatic key
    int columns;
    std::vector<std::pair<int, CAny>> writes;  // item, value
    const char16_t* mode = nullptr;            // the session's sql_mode
  };
  const char16_t* lax = u"''";
  const Case cases[] = {
      {"default", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, d VARCHAR(8) DEFAULT 'dflt')", 3,
       {{1, Int(1)}}},
      {"generated", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, g INT AS (a * 2) VIRTUAL)", 3,
       {{1, Int(21)}}},
      {"on update", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, u DATETIME NOT NULL "
       "DEFAULT '2001-02-03 04:05:06' ON UPDATE CURRENT_TIMESTAMP)", 3, {{1, Int(5)}}},
      {"trigger", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10))", 3,
       {{1, Int(1)}, {2, Str(u"x")}}},
      {"automatic identifier", "(id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY, a INT) "
       "AUTO_INCREMENT = 4000000000", 2, {{1, Int(7)}}},
      {"rounded decimal", "(id INT AUTO_INCREMENT PRIMARY KEY, m DECIMAL(5,1))", 2,
       {{1, Real(1.25)}}},
      {"decimal beyond scale as text", "(id INT AUTO_INCREMENT PRIMARY KEY, m DECIMAL(5,2))", 2,
       {{1, Str(u"2.345")}}, lax},
      {"cut text", "(id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(4))", 2,
       {{1, Str(u"abcdefgh")}}, lax},
      {"converted text", "(id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(4)) CHARACTER SET latin1",
       2, {{1, Str(u"\u03a9\u00e9")}}, lax},
      {"padded char", "(id INT AUTO_INCREMENT PRIMARY KEY, s CHAR(4))", 2, {{1, Str(u"ab  ")}}},
      {"float", "(id INT AUTO_INCREMENT PRIMARY KEY, f FLOAT)", 2, {{1, Real(0.1)}}},
      {"datetime fraction", "(id INT AUTO_INCREMENT PRIMARY KEY, t DATETIME(1))", 2,
       {{1, Str(u"2024-01-02 03:04:05.56")}}},
      {"integer clipped", "(id INT AUTO_INCREMENT PRIMARY KEY, n TINYINT)", 2,
       {{1, Int(1000)}}, lax},
      {"quotes and backslashes", "(id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(20))", 2,
       {{1, Str(u"a'b\\c\"%_\\")}}},
      {"quotes and backslashes, no backslash escapes",
       "(id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(20))", 2,
       {{1, Str(u"a'b\\c\"%_\\")}}, u"'NO_BACKSLASH_ESCAPES'"},
      {"zero into the automatic identifier", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT)", 2,
       {{0, Int(0)}, {1, Int(3)}}},
      {"stored as sent", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10), c DOUBLE)", 4,
       {{1, Int(-3)}, {2, Str(u"as sent")}, {3, Real(0.1 + 0.2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t ") + c.create));
    if (std::string(c.name) == "trigger") {
      ASSERT_TRUE(Sql("CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW "
                      "SET NEW.a = NEW.a + 100, NEW.b = CONCAT(NEW.b, '!')"));
    }
    auto [h, d] = Open(u"t");
    if (c.mode != nullptr) {
      CNASession* s = d->pclFindSession(h);
      ASSERT_NE(nullptr, s);
      CNAError error;
      const std::u16string set = std::u16string(u"SET SESSION sql_mode = ") + c.mode;
      EXPECT_TRUE(s->pclGetConnection()->bExecuteText(&error, set.c_str()))
          << N(error.pszGetMessage());
      ReleaseBoth(s);
    }
    for (int round = 0; round < 2; ++round) {
      for (const auto& [item, value] : c.writes) Write(d, h, item, value);
      ASSERT_TRUE(Add(d, h));
      const std::string server = ReadLast(u"t", u"id", c.columns);
      EXPECT_EQ(server, StoodOn(d, h, c.columns)) << "add " << round + 1;
    }
    EXPECT_EQ(0, NAStreamWatch::nWatched());
  }
}

// The double a plain DOUBLE column stores is the double written, shortest
// and extreme forms alike, so a row made without reading it back holds it.
TEST_F(AddedRecord, DoublesAreStoredAsSent) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, c DOUBLE)"));
  auto [h, d] = Open(u"t");
  const double values[] = {0.1 + 0.2, 1e300,  -1.5e-300, 5e-324, 1.7976931348623157e308,
                           123456.789, 1e15, 1e16 + 2, 1e22, 0.0, 1.0 / 3, -2.5};
  for (double v : values) {
    SCOPED_TRACE(v);
    Write(d, h, 1, Real(v));
    ASSERT_TRUE(Add(d, h));
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CAny stood;
    CNAError error;
    ASSERT_TRUE(s->pclGetCurrentTableAccess()->bReadColumnItem(1, &stood, &error));
    ReleaseBoth(s);
    double held = 0;
    ASSERT_EQ(0, stood.nConvertType(qg::kAnyR8) >= 100 ? 1 : stood.nGetR8(&held));
    EXPECT_EQ(v, held);
    std::vector<std::string> server = ServerRows("SELECT c FROM t ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(1u, server.size());
    double stored = 0;
    auto r = std::from_chars(server[0].data(), server[0].data() + server[0].size(), stored);
    ASSERT_EQ(std::errc(), r.ec) << server[0];
    EXPECT_EQ(v, stored) << server[0];
  }
}

// Where every column was written with a value the server stores as sent,
// an add after the first sends its INSERT alone: no SELECT nor any other
// statement reaches the server, and no stream is watched.
TEST_F(AddedRecord, AnAddStoredAsSentSendsOneStatement) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(40), "
                  "c DOUBLE, n INT NULL)"));
  auto [h, d] = Open(u"t");
  auto add = [&, h = h, d = d](int i) {
    Write(d, h, 1, Int(i));
    std::u16string text = u"text " + std::u16string(1, static_cast<char16_t>(u'a' + i));
    Write(d, h, 2, Str(text.c_str()));
    Write(d, h, 3, Real(i + 0.5));
    CAny null_value;
    null_value.SetNull(true);
    Write(d, h, 4, null_value);
    return Add(d, h);
  };
  ASSERT_TRUE(add(0));
  // What reading the counters adds by itself.
  const long long selects = Status("Com_select");
  const long long questions = Status("Questions");
  const long long idle_selects = Status("Com_select") - selects;
  const long long idle_questions = Status("Questions") - questions;
  const long long selects_before = Status("Com_select");
  const long long questions_before = Status("Questions");
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(add(i));
  EXPECT_EQ(idle_selects, Status("Com_select") - selects_before);
  // The INSERTs alone: one statement an add.
  EXPECT_EQ(idle_questions + 10, Status("Questions") - questions_before);
  EXPECT_EQ(0, NAStreamWatch::nWatched());
  EXPECT_EQ((std::vector<std::string>{"11\t10\ttext k\t10.5\tNULL"}),
            ServerRows("SELECT * FROM t WHERE id = 11"));
  EXPECT_EQ("11\t10\ttext k\t10.5\tNULL", StoodOn(d, h, 5));
}

// The table made again between two adds of one handle (closed and opened
// again), its columns renamed, moved or added: the second add's INSERT
// names the columns the table has now, each value in its own column.
TEST_F(AddedRecord, AnAddAfterTheTableIsMadeAgainNamesItsColumnsNow) {
  struct Case {
    const char* name;
    const char* again;                         // table t made again
    std::vector<std::pair<int, CAny>> writes;  // item, value, into it
    std::string row;                           // what it then holds
  };
  const Case cases[] = {
      {"renamed", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, bb VARCHAR(10))",
       {{1, Int(2)}, {2, Str(u"y")}}, "1\t2\ty"},
      {"moved", "(id INT AUTO_INCREMENT PRIMARY KEY, b VARCHAR(10), a INT)",
       {{1, Str(u"y")}, {2, Int(2)}}, "1\ty\t2"},
      {"added", "(id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10), c DOUBLE)",
       {{1, Int(2)}, {2, Str(u"y")}, {3, Real(0.5)}}, "1\t2\ty\t0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS t; "
                    "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10))"));
    auto [h, d] = Open(u"t");
    for (int round = 0; round < 2; ++round) {
      Write(d, h, 1, Int(1));
      Write(d, h, 2, Str(u"x"));
      ASSERT_TRUE(Add(d, h));
    }
    CNAError closing;
    ASSERT_TRUE(d->bClose(h, 0, &closing)) << N(closing.pszGetMessage());
    INAError* slot = nullptr;
    ASSERT_TRUE(Sql(std::string("DROP TABLE t; CREATE TABLE t ") + c.again));
    ASSERT_TRUE(d->bOpen(h, description_, 0, 0, &slot)) << Message(slot);
    for (const auto& [item, value] : c.writes) Write(d, h, item, value);
    ASSERT_TRUE(Add(d, h));
    EXPECT_EQ((std::vector<std::string>{c.row}), ServerRows("SELECT * FROM t"));
  }
}

// Adds of one handle that write the identifier the program gives (option
// 0x100) between adds that leave it to the server: each INSERT names the
// columns it writes, never the list of the add before it.
TEST_F(AddedRecord, AddsWritingTheIdentifierOrNotNameTheirOwnColumns) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10))"));
  auto [h, d] = Open(u"t");
  const std::pair<int, intptr_t> adds[] = {{0, 0}, {50, 0x100}, {0, 0}, {0, 0}, {70, 0x100}};
  for (const auto& [id, flags] : adds) {
    Write(d, h, 0, Int(id));
    Write(d, h, 1, Int(id + 1));
    Write(d, h, 2, Str(u"v"));
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bAdd(h, flags, 0, &slot)) << Message(slot);
  }
  EXPECT_EQ((std::vector<std::string>{"1\t1\tv", "50\t51\tv", "51\t1\tv", "52\t1\tv",
                                      "70\t71\tv"}),
            ServerRows("SELECT * FROM t ORDER BY id"));
}

// A walk goes on after an add as it did when every add was read back:
// the reads of a walk begun before the add go on from the walk's own
// record, a walk begun after it from the record added; a modify then
// writes the row added. The first add of each handle is read back, the
// others are made here.
TEST_F(AddedRecord, TheWalkGoesOnAsBefore) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10), "
                  "KEY ka (a)); INSERT INTO t (a, b) VALUES (10, 'x'), (20, 'y'), (30, 'z')"));
  auto [h, d] = Open(u"t");
  INAError* slot = nullptr;
  auto read = [&, h = h, d = d](const char16_t* key, int direction) {
    EXPECT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), direction, 0, 1, 0, 0, &slot))
        << Message(slot);
    CAny value;
    EXPECT_TRUE(d->bReadItemValue(h, 1, reinterpret_cast<intptr_t>(&value), &slot));
    return Text(value);
  };
  auto add = [&, h = h, d = d](int a) {
    Write(d, h, 1, Int(a));
    Write(d, h, 2, Str(u"new"));
    return Add(d, h);
  };
  std::vector<std::string> seen;
  for (int a : {15, 25}) {
    seen.push_back(read(u"a", kNAReadFirst));
    ASSERT_TRUE(add(a));
    seen.push_back(read(u"a", kNAReadNext));
    seen.push_back(read(u"a", kNAReadPrevious));
    seen.push_back(read(u"a", kNAReadPrevious));
  }
  EXPECT_EQ((std::vector<std::string>{"10", "20", "10", "10", "10", "15", "10", "10"}), seen);
  // Added, then walked along a key not read before, then modified.
  ASSERT_TRUE(add(17));
  seen.clear();
  seen.push_back(read(u"id", kNAReadNext));
  seen.push_back(read(u"id", kNAReadPrevious));
  EXPECT_EQ((std::vector<std::string>{"17", "25"}), seen);
  ASSERT_TRUE(add(40));
  Write(d, h, 2, Str(u"modified"));
  EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ((std::vector<std::string>{"40\tmodified"}),
            ServerRows("SELECT a, b FROM t WHERE a = 40"));
  EXPECT_EQ("40", read(u"a", kNAReadLast));
}

// Adds copying the record read, on tables without a unique key whose row
// the add cannot find again by the values written (a FLOAT compared with
// the double sent, a YEAR the server made 0000): each add writes the record
// the program sees, the second as the first, never NULL in its place.
TEST_F(AddedRecord, EachAddCopiesTheRecordSeen) {
  struct Case {
    const char* name;
    const char* table;  // w, one row
    std::vector<std::pair<int, CAny>> writes;  // item, value, before the adds
    std::vector<std::string> rows;  // the table after two adds, ordered
  };
  const Case cases[] = {
      {"time and float", "(rid INT NOT NULL, c1 TIME(3), c2 FLOAT); "
       "INSERT INTO w VALUES (51, '12:34:56.78', 0.1)", {},
       {"51\t12:34:56.780\t0.1", "51\t12:34:56.780\t0.1", "51\t12:34:56.780\t0.1"}},
      {"year made 0000", "(rid INT NOT NULL, c1 YEAR); INSERT INTO w VALUES (38, 2155)",
       {{1, Int(1900)}}, {"38\t0000", "38\t0000", "38\t2155"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(&error, u"SET SESSION sql_mode = ''"))
        << N(error.pszGetMessage());
    ReleaseBoth(s);
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
        << Message(slot);
    for (const auto& [item, value] : c.writes) Write(d, h, item, value);
    ASSERT_TRUE(Add(d, h));
    ASSERT_TRUE(Add(d, h));
    const std::string columns = c.rows[0].find('\t', c.rows[0].find('\t') + 1) == std::string::npos
                                    ? "rid, c1"
                                    : "rid, c1, c2";
    EXPECT_EQ(c.rows, ServerRows("SELECT " + columns + " FROM w ORDER BY " + columns));
  }
}

}  // namespace

// An add to a table without a unique key stands on the row it wrote, found
// by what the server stored, so that a modify and then a delete reach that
// row alone: values the server compares otherwise than written (a BIT, a
// FLOAT given a double, a YEAR made 0000), whole duplicates of other rows
// (any of them is the record), NULL in every column, a text another row
// holds in other letter case.
TEST_F(AddedRecord, AnAddToATableWithoutAUniqueKeyNamesItsRow) {
  struct Case {
    const char* name;
    const char* table;  // w, its column n an INT the modify sets to 9
    int n;
    std::vector<std::pair<int, CAny>> writes;  // item, value, before the add
    const char* order;                         // the columns shown, ordered
    std::vector<std::string> added;            // the table after the add and the modify
    std::vector<std::string> deleted;          // and after the delete
  };
  CAny null_value;
  null_value.SetNull(true);
  const Case cases[] = {
      {"bit", "(rid INT, n INT, b BIT(8)); INSERT INTO w VALUES (1, 0, b'11111111')", 1,
       {{0, Int(2)}}, "rid, n, b + 0", {"1\t0\t255", "2\t9\t255"}, {"1\t0\t255"}},
      {"float given a double", "(rid INT, n INT, f FLOAT); INSERT INTO w VALUES (1, 0, 0.5)", 1,
       {{0, Int(2)}, {2, Real(0.1)}}, "rid, n, f", {"1\t0\t0.5", "2\t9\t0.1"}, {"1\t0\t0.5"}},
      {"float given a double, the rest copied", "(rid INT, n INT, f FLOAT); INSERT INTO w "
       "VALUES (1, 0, 0.5)", 1, {{2, Real(0.1)}}, "rid, n, f", {"1\t0\t0.5", "1\t9\t0.1"},
       {"1\t0\t0.5"}},
      {"decimal rounded, the rest copied", "(rid INT, n INT, m DECIMAL(5,1)); INSERT INTO w "
       "VALUES (1, 0, 0.5)", 1, {{2, Real(1.25)}}, "rid, n, m", {"1\t0\t0.5", "1\t9\t1.3"},
       {"1\t0\t0.5"}},
      {"year made 0000", "(rid INT, n INT, y YEAR); INSERT INTO w VALUES (1, 0, 2000)", 1,
       {{0, Int(2)}, {2, Int(1900)}}, "rid, n, y", {"1\t0\t2000", "2\t9\t0000"}, {"1\t0\t2000"}},
      {"whole duplicate", "(n INT, s VARCHAR(5)); INSERT INTO w VALUES (0, 'x')", 0, {}, "n, s",
       {"0\tx", "9\tx"}, {"0\tx"}},
      {"NULL in every column", "(n INT NULL, s VARCHAR(5) NULL); INSERT INTO w VALUES "
       "(NULL, NULL)", 0, {}, "n, s", {"NULL\tNULL", "9\tNULL"}, {"NULL\tNULL"}},
      {"whole duplicates beside rows that differ", "(n INT, s VARCHAR(5), d DOUBLE); INSERT INTO "
       "w VALUES (0, 'p', NULL), (0, 'q', 0.5), (0, 'q', 0.5)", 0, {{1, Str(u"q")}, {2, Real(0.5)}},
       "n, s, d", {"0\tp\tNULL", "0\tq\t0.5", "0\tq\t0.5", "9\tq\t0.5"},
       {"0\tp\tNULL", "0\tq\t0.5", "0\tq\t0.5"}},
      {"told apart by letter case", "(n INT, s VARCHAR(5)); INSERT INTO w VALUES (0, 'Q')", 0,
       {{1, Str(u"q")}}, "n, BINARY s", {"0\tQ", "9\tq"}, {"0\tQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(&error, u"SET SESSION sql_mode = ''"))
        << N(error.pszGetMessage());
    ReleaseBoth(s);
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
        << Message(slot);
    for (const auto& [item, value] : c.writes) Write(d, h, item, value);
    ASSERT_TRUE(Add(d, h));
    Write(d, h, c.n, Int(9));
    EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
    const std::string select = std::string("SELECT ") + c.order + " FROM w ORDER BY " + c.order;
    EXPECT_EQ(c.added, ServerRows(select));
    EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ(c.deleted, ServerRows(select));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

namespace {

// After a modify the record holds each time value as the server re-read
// it, and an add copies it whole: a negative TIME under one second keeps
// its sign, fractions keep every digit, in a UTF-8 conversation and in one
// that init_connect made latin1, with Unicode on and off.
TEST_F(AddedRecord, AnAddAfterAModifyCopiesTimesWithTheirFractions) {
  struct Case {
    const char* type;
    const char* value;
  };
  const Case cases[] = {
      {"TIME(3)", "-00:00:00.001"},
      {"TIME(6)", "-838:59:59.000000"},
      {"TIME(1)", "00:00:00.5"},
      {"TIME(6)", "-00:00:00.000001"},
      {"TIME(6)", "-12:34:56.789012"},
      {"DATETIME(6)", "2024-10-27 02:30:00.500001"},
      {"TIMESTAMP(6)", "2024-02-29 23:59:59.999999"},
  };
  struct Setting {
    const char* init_connect;
    bool unicode;
  };
  const Setting settings[] = {{"", true}, {"", false}, {"SET NAMES latin1", true},
                              {"SET NAMES latin1", false}};
  for (const Setting& setting : settings) {
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(std::string("SET GLOBAL init_connect = '") +
                                              setting.init_connect + "'"));
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              setting.unicode ? u"" : u"QG Unicode Support=0");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " " + c.value + " / " + setting.init_connect +
                   (setting.unicode ? " unicode" : " unicode off"));
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, "
                                  "s VARCHAR(5), v ") + c.type + "); INSERT INTO w VALUES (1, 'a', '" +
                      c.value + "')"));
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
          << Message(slot);
      Write(d, h, 1, Str(u"b"));
      EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
      Write(d, h, 0, Int(2));
      ASSERT_TRUE(Add(d, h));
      const std::string stored = std::string("b\t") + c.value;
      EXPECT_EQ((std::vector<std::string>{"1\t" + stored, "2\t" + stored}),
                ServerRows("SELECT rid, s, v FROM w ORDER BY rid"));
    }
  }
  EXPECT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL init_connect = ''"));
}

// A TIME the record's item cannot hold (past a day, below zero) still
// reads as the server's text once the record was modified, walked away
// from and back to (the record then comes from the record cache, which
// holds no value for it): an add copies the value, not NULL. With and
// without a key naming the row, whose other rows hold the same time.
TEST_F(AddedRecord, AnAddAfterAModifyAndAWalkBackCopiesATimePastADay) {
  struct Case {
    const char* key;
    const char* type;
    const char* value;
  };
  const Case cases[] = {
      {"", "TIME(3)", "25:00:00.000"},
      {", PRIMARY KEY (rid)", "TIME(3)", "25:00:00.000"},
      {", KEY (s)", "TIME(6)", "-838:59:59.000000"},
      {"", "TIME", "100:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value + c.key);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, "
                                "s VARCHAR(5), v ") + c.type + c.key +
                    "); INSERT INTO w VALUES (1, 'a', '" + c.value + "'), (2, 'b', '" + c.value +
                    "'), (3, 'c', NULL)"));
    auto [h, d] = Open(u"w");
    INAError* slot = nullptr;
    for (int32_t how : {int32_t{kNAReadFirst}, int32_t{-1}, int32_t{kNAReadNext},
                        int32_t{kNAReadPrevious}}) {
      if (how == -1) {
        Write(d, h, 1, Str(u"x"));
        EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
        continue;
      }
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), how, 0, 1, 0, 0, &slot))
          << Message(slot);
    }
    Write(d, h, 0, Int(9));
    ASSERT_TRUE(Add(d, h));
    EXPECT_EQ((std::vector<std::string>{std::string("1\tx\t") + c.value,
                                        std::string("2\tb\t") + c.value, "3\tc\tNULL",
                                        std::string("9\tx\t") + c.value}),
              ServerRows("SELECT rid, s, v FROM w ORDER BY rid"));
  }
}

// After an add the walk goes on from the row it read before the add, over
// the rows it holds (the record added is the current record for writes,
// not the walk's): a second write of the record added (a modify, with or
// without an item set, a delete, another add) leaves the walk where it
// was, in the table's own order as along a key. Without a unique key the
// order is read whole; with a primary key in batches.
TEST_F(AddedRecord, AWriteAfterAnAddLeavesTheWalkOnItsRow) {
  struct Case {
    const char* steps;  // after "read first": add, set, modify, delete
    const char* walk;   // the rids read on to the end
    const char* added;  // the rows past the first three, "rid c1" each
  };
  const Case cases[] = {
      {"add", "2 3", "10 1"},
      {"add modify", "2 3", "10 1"},
      {"add set modify", "2 3", "10 0"},
      {"add delete", "2 3", ""},
      {"add add", "2 3", "10 1|11 1"},
      {"add add modify", "2 3", "10 1|11 1"},
      {"add add set modify", "2 3", "10 1|11 0"},
  };
  for (const char* table : {"(rid INT NOT NULL, c1 INT)", "(rid INT PRIMARY KEY, c1 INT)",
                            "(rid INT NOT NULL, c1 INT, KEY (c1))"}) {
    const bool keyed = std::string(table).find("KEY (c1)") != std::string::npos;
    const char16_t* key = keyed ? u"c1" : u"";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(table) + ": " + c.steps);
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + table +
                      "; INSERT INTO w VALUES (1, 1), (2, 2), (3, 3)"));
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), kNAReadFirst, 0, 1, 0, 0, &slot))
          << Message(slot);
      int rid = 10;
      std::string steps = c.steps;
      for (size_t at = 0; at < steps.size();) {
        size_t end = steps.find(' ', at);
        if (end == std::string::npos) end = steps.size();
        const std::string step = steps.substr(at, end - at);
        at = end + 1;
        if (step == "add") {
          Write(d, h, 0, Int(rid++));
          ASSERT_TRUE(Add(d, h));
        } else if (step == "set") {
          Write(d, h, 1, Int(0));
        } else if (step == "modify") {
          EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
        } else if (step == "delete") {
          EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
        }
      }
      std::string walk;
      for (int n = 0; n < 8; ++n) {
        ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), kNAReadNext, 0, 1, 0, 0, &slot))
            << Message(slot);
        int32_t at_end = 0;
        d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end),
                    &slot);
        if (at_end != 0) break;
        CAny value;
        EXPECT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
        walk += (walk.empty() ? "" : " ") + Text(value);
      }
      EXPECT_EQ(c.walk, walk);
      std::string added;
      for (const std::string& row : ServerRows("SELECT rid, c1 FROM w WHERE rid > 3 ORDER BY rid")) {
        added += (added.empty() ? "" : "|") + row.substr(0, row.find('\t')) + " " +
                 row.substr(row.find('\t') + 1);
      }
      EXPECT_EQ(c.added, added);
    }
  }
}

// A column the server sets on update holds, after a modify, the time the
// server gave it, to its last fraction digit: the record reads it so, and
// an add copies it so, not the time read before the modify. With and
// without a key naming the row, Unicode on and off.
TEST_F(AddedRecord, AModifyReadsWhatTheServerSetOnUpdate) {
  const char* kinds[] = {
      "DATETIME(6) ON UPDATE CURRENT_TIMESTAMP(6)",
      "TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6)",
      "TIMESTAMP(3) NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP(3)",
      "DATETIME(2) NOT NULL DEFAULT '2001-01-01' ON UPDATE CURRENT_TIMESTAMP(2)",
      "DATETIME ON UPDATE CURRENT_TIMESTAMP",
      "TIMESTAMP NULL ON UPDATE CURRENT_TIMESTAMP",
  };
  // The row named by a key, by every column, by a key the server sets.
  const char* keys[] = {"rid INT NOT NULL", "rid INT PRIMARY KEY",
                        "rid INT NOT NULL, UNIQUE KEY (v, rid)"};
  auto digits = [](const std::string& text) {
    std::string only;
    for (char c : text) {
      if (c >= '0' && c <= '9') only.push_back(c);
    }
    return only;
  };
  for (bool unicode : {true, false}) {
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              unicode ? u"" : u"QG Unicode Support=0");
    for (const char* key : keys) {
      for (const char* kind : kinds) {
        SCOPED_TRACE(std::string(kind) + " / " + key + (unicode ? "" : " / unicode off"));
        ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (s VARCHAR(5), v ") +
                        kind + ", g VARCHAR(6) AS (CONCAT(s, '!')), " + key +
                        "); INSERT INTO w (rid, s, v) VALUES "
                        "(1, 'a', '2001-02-03 04:05:06.123456')"));
        auto [h, d] = Open(u"w");
        INAError* slot = nullptr;
        ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
            << Message(slot);
        std::string set;
        for (const char16_t* s : {u"b", u"c"}) {
          Write(d, h, 0, Str(s));
          EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
          const std::vector<std::string> stored = ServerRows("SELECT v, g FROM w");
          ASSERT_EQ(1u, stored.size());
          set = stored[0].substr(0, stored[0].find('\t'));
          EXPECT_EQ(std::string::npos, set.find("2001-02-03")) << "not updated";
          CAny shown;
          EXPECT_TRUE(d->bReadItemValue(h, 1, reinterpret_cast<intptr_t>(&shown), &slot));
          EXPECT_EQ(digits(set), digits(Text(shown)).substr(0, digits(set).size()));
          EXPECT_TRUE(d->bReadItemValue(h, 2, reinterpret_cast<intptr_t>(&shown), &slot));
          EXPECT_EQ(N(s) + "!", Text(shown));
          EXPECT_EQ(N(s) + "!", stored[0].substr(stored[0].find('\t') + 1));
        }
        Write(d, h, 3, Int(2));
        ASSERT_TRUE(Add(d, h));
        EXPECT_EQ((std::vector<std::string>{"1\tc\t" + set + "\tc!", "2\tc\t" + set + "\tc!"}),
                  ServerRows("SELECT rid, s, v, g FROM w ORDER BY rid"));
      }
    }
  }
}

}  // namespace

// Adds made here one after another, each followed by what reads the
// object standing on the row added: a reread, a lock of its row, and a
// walk on from it both ways along the key; between rounds the table
// changes the shape of a column (same count of columns) and the handle is
// opened again. Each read shows the row the server holds, never that of an
// add before it or a column as the table was before. The first add of a
// handle reads its row back, the others make it here.
TEST_F(AddedRecord, ReadsAfterAddsMadeHereSeeTheRowsAsStored) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b VARCHAR(10), "
                  "c DOUBLE, KEY (a), KEY (c)); INSERT INTO t (a, b, c) VALUES (1, 'one', 1.5)"));
  struct Round {
    const char* alter;  // before the round, none for the first
    int64_t a;          // first value of a written
    const char16_t* b;  // value of b written
  };
  const Round rounds[] = {
      {nullptr, 10, u"ten"},
      {"ALTER TABLE t MODIFY a BIGINT", 5000000000LL, u"big"},
      {"ALTER TABLE t MODIFY b VARCHAR(30)", 20, u"a text longer than ten"},
  };
  INAError* slot = nullptr;
  int id = 1;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.alter != nullptr ? round.alter : "first");
    if (round.alter != nullptr) {
      ASSERT_TRUE(Sql(round.alter));
    }
    auto [h, d] = Open(u"t");
    auto item = [&, h = h, d = d](int n) {
      CAny value;
      EXPECT_TRUE(d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
          << Message(slot);
      return Text(value);
    };
    auto record = [&](int columns) {
      std::string line;
      for (int n = 0; n < columns; ++n) line += (n > 0 ? "\t" : "") + item(n);
      return line;
    };
    for (int add = 0; add < 3; ++add) {
      SCOPED_TRACE(add);
      CAny a;
      a.SetI8(round.a + add);
      Write(d, h, 1, a);
      Write(d, h, 2, Str(round.b));
      Write(d, h, 3, Real(add + 0.25));
      ASSERT_TRUE(Add(d, h));
      ++id;
      const std::string stored = ServerRows("SELECT * FROM t WHERE id = " + std::to_string(id))[0];
      EXPECT_EQ(stored, StoodOn(d, h, 4));
      EXPECT_EQ(stored, record(4));
      ASSERT_TRUE(d->bReread(h, 0, 0, 0, 0, &slot)) << Message(slot);
      EXPECT_EQ(stored, record(4));
      ASSERT_TRUE(d->bLockRecordOf(h, reinterpret_cast<intptr_t>(CNASession::kAddedAccess), 0,
                                   &slot))
          << Message(slot);
      EXPECT_EQ(stored, record(4));
      // A walk begun after the add, along a key not read before on the
      // handle, goes on from the row added.
      if (add == 0) continue;
      const char16_t* key = add == 1 ? u"a" : u"c";
      const std::string column = add == 1 ? "a" : "c";
      // Rows the key holds equal go in the order of the primary key.
      const std::string before =
          ServerRows("SELECT id FROM t WHERE (" + column + ", id) < (SELECT " + column +
                     ", id FROM t WHERE id = " + std::to_string(id) + ") ORDER BY " + column +
                     " DESC, id DESC LIMIT 1")[0];
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), kNAReadPrevious, 0, 1, 0, 0,
                           &slot))
          << Message(slot);
      EXPECT_EQ(before, item(0));
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(key), kNAReadNext, 0, 1, 0, 0, &slot))
          << Message(slot);
      EXPECT_EQ(stored, record(4));
    }
    CNAError closing;
    ASSERT_TRUE(d->bClose(h, 0, &closing)) << N(closing.pszGetMessage());
  }
  EXPECT_EQ("10\t5000000002\t10", ServerRows("SELECT COUNT(*), MAX(a), MAX(id) FROM t")[0]);
}
