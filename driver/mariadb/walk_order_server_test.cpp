// Walks along keys of every kind the server sorts, against the binary's
// private server: at fetches of 1, 2 and 7 rows and at the default, first to
// last and last to first, a walk gives every row once, in the server's own
// ORDER BY (rows the server holds equal in any order among themselves),
// also while another connection writes behind the position between reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/other_connection.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

// One shape of key: its table, the key's name, the server's ORDER BY for it
// (a window's rank compares whole values: a value the server sorts on its
// first max_sort_length bytes is ranked on those) and the select list
// that prints the record's first `columns` items as the driver reads them.
struct Shape {
  const char* name;
  const char* setup;
  const char16_t* table;
  const char16_t* key;
  const char* order;
  const char* shown;
  int columns;
  bool unicode_off = false;
  // Run by another connection after each record a forward walk reads ('#'
  // becomes the read's number, '@' the record's first item), and what puts
  // the table back after the walk.
  const char* writer = "";
  const char* restore = "";
  // The order is total and is compared row for row as the server gives it
  // (no window ranks it: a window sorts as a filesort does, which for big5
  // is not the order of the key's index that the server may read).
  bool total = false;
  // The time zone of the walk's session ("" the server's).
  const char16_t* zone = u"";
  // The sql_mode of the walk's session ("" the server's).
  const char16_t* mode = u"";
};

// The groups of rows the server holds equal, in its order.
using Groups = std::vector<std::vector<std::string>>;

class WalkOrder : public qg::rig::HostTableServerTest {
 protected:
  static std::string Record(CNADispatcher* d, qghost::FileDescription* h, int columns) {
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bReadItemValue(h, i, reinterpret_cast<intptr_t>(&value), &slot));
      qg::rig::TakeMessage(slot);
      if (i > 0) line += '\t';
      if (value.bEstNull()) {
        line += "NULL";
        continue;
      }
      CXYString<char16_t> text;
      value.nGetTexte(&text);
      line += N(text.pszGet());
    }
    return line;
  }
  Groups Expected(const Shape& s) {
    Groups groups;
    if (s.total) {
      for (const std::string& row : ServerRows(std::string("SELECT ") + s.shown + " FROM " +
                                               N(s.table) + " ORDER BY " + s.order)) {
        groups.push_back({row});
      }
      return groups;
    }
    std::string last;
    for (const std::string& row :
         ServerRows(std::string("SELECT ") + s.shown + ", DENSE_RANK() OVER (ORDER BY " +
                    s.order + ") FROM " + N(s.table) + " ORDER BY " + s.order)) {
      const size_t tab = row.rfind('\t');
      const std::string rank = row.substr(tab + 1);
      if (groups.empty() || rank != last) groups.emplace_back();
      groups.back().push_back(row.substr(0, tab));
      last = rank;
    }
    return groups;
  }
  // Every record from `first` on with `next`, at most `most` of them.
  std::vector<std::string> Walk(CNADispatcher* d, qghost::FileDescription* h, const Shape& s,
                                int first, int next, size_t most,
                                qg::rig::OtherConnection* writer) {
    std::vector<std::string> rows;
    INAError* slot = nullptr;
    const intptr_t key = reinterpret_cast<intptr_t>(s.key);
    for (int direction = first; rows.size() < most; direction = next) {
      if (!d->bRead(h, key, direction, 0, 1, 0, 0, &slot)) {
        ADD_FAILURE() << s.name << ": " << qg::rig::TakeMessage(slot);
        break;
      }
      int32_t at_end = 0;
      EXPECT_TRUE(d->bIsAtEnd(h, key, reinterpret_cast<intptr_t>(&at_end), &slot));
      if (at_end != 0) break;
      rows.push_back(Record(d, h, s.columns));
      if (writer != nullptr) {
        std::string sql = s.writer;
        const std::string number = std::to_string(rows.size());
        const std::string first_item = rows.back().substr(0, rows.back().find('\t'));
        for (size_t at; (at = sql.find_first_of("#@")) != std::string::npos;) {
          sql.replace(at, 1, sql[at] == '#' ? number : first_item);
        }
        writer->Run(sql);
      }
    }
    return rows;
  }
  // Where `rows` first leave `groups` (in their order, each group in any
  // order within), or "" when they follow them exactly.
  static std::string Departure(const Groups& groups, const std::vector<std::string>& rows) {
    size_t at = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      std::vector<std::string> want = groups[g];
      if (at + want.size() > rows.size()) {
        return "ends after " + std::to_string(rows.size()) + " rows, in group " +
               std::to_string(g);
      }
      std::vector<std::string> got(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                   rows.begin() + static_cast<std::ptrdiff_t>(at + want.size()));
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      if (want != got) {
        std::string text = "group " + std::to_string(g) + " at row " + std::to_string(at) + ":";
        for (const std::string& r : got) text += " [" + r + "]";
        text += " for";
        for (const std::string& r : want) text += " [" + r + "]";
        return text;
      }
      at += want.size();
    }
    if (at != rows.size()) return std::to_string(rows.size() - at) + " rows beyond the last";
    return "";
  }
};

TEST_F(WalkOrder, EveryRowOnceInTheServersOrderAtEveryFetchBothWays) {
  const Shape shapes[] = {
      {"collation-equal texts without a unique key",
       "CREATE TABLE ci (k VARCHAR(8) COLLATE utf8mb4_general_ci, KEY kk (k)) "
       "CHARACTER SET utf8mb4; "
       "INSERT INTO ci VALUES ('a'), ('A'), ('a  '), ('a'), ('A '), ('b'), ('A')",
       u"ci", u"k", "k", "k", 1},
      {"trailing spaces under PAD SPACE utf8mb4_bin",
       "CREATE TABLE pb (k VARCHAR(8) COLLATE utf8mb4_bin, KEY kk (k)) CHARACTER SET utf8mb4; "
       "INSERT INTO pb VALUES ('x'), ('x '), ('x'), ('x  '), ('y'), ('x ')",
       u"pb", u"k", "k", "k", 1},
      {"trailing spaces under NO PAD",
       "CREATE TABLE np (k VARCHAR(8) COLLATE utf8mb4_nopad_bin, KEY kk (k)) "
       "CHARACTER SET utf8mb4; "
       "INSERT INTO np VALUES ('x'), ('x '), ('x'), ('x  '), ('y'), ('x ')",
       u"np", u"k", "k", "k", 1},
      {"a nullable unique key with NULLs over collation-equal texts",
       "CREATE TABLE nu (k VARCHAR(8) COLLATE utf8mb4_general_ci, u INT NULL, "
       "UNIQUE KEY uu (u), KEY kk (k)) CHARACTER SET utf8mb4; "
       "INSERT INTO nu VALUES ('a', NULL), ('A', NULL), ('a', NULL), ('A', NULL), ('a', 1), "
       "('B', NULL)",
       u"nu", u"k", "k", "k", 1},
      {"ENUM sorted by member number",
       "CREATE TABLE en (id INT PRIMARY KEY, k ENUM('b', 'a', 'c') NOT NULL, KEY kk (k)); "
       "INSERT INTO en VALUES (1, 'b'), (2, 'a'), (3, 'c'), (4, 'b'), (5, 'a'), (6, 'c')",
       u"en", u"k", "k", "id", 1},
      {"SET sorted by its bits",
       "CREATE TABLE st (id INT PRIMARY KEY, k SET('x', 'y', 'z'), KEY kk (k)); "
       "INSERT INTO st VALUES (1, 'y'), (2, 'x,z'), (3, 'x'), (4, 'z'), (5, 'x,y'), (6, ''), "
       "(7, 'y,z')",
       u"st", u"k", "k", "id", 1},
      {"ENUM with NULLs and the error value ''",
       "CREATE TABLE ee (id INT PRIMARY KEY, k ENUM('b', 'a', 'c') NULL, KEY kk (k)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO ee VALUES (1, 'b'), (2, NULL), (3, 'zz'), (4, 'c'), (5, 'a'), (6, NULL), "
       "(7, ''), (8, 'b')",
       u"ee", u"k", "k", "id", 1},
      {"ENUM with the row read deleted",
       "CREATE TABLE ed (id INT PRIMARY KEY, k ENUM('b', 'a', 'c') NULL, KEY kk (k)); "
       "INSERT INTO ed VALUES (1, 'b'), (2, 'a'), (3, 'c'), (4, 'b'), (5, NULL), (6, 'c'), "
       "(7, 'a'); CREATE TABLE ed0 SELECT * FROM ed",
       u"ed", u"k", "k", "id", 1, false, "DELETE FROM ed WHERE id = @",
       "DELETE FROM ed; INSERT INTO ed SELECT * FROM ed0"},
      {"a unique ENUM key with NULLs",
       "CREATE TABLE eu (id INT PRIMARY KEY, k ENUM('m', 'z', 'a', 'q', 'b') NULL, "
       "UNIQUE KEY kk (k)); "
       "INSERT INTO eu VALUES (1, 'a'), (2, 'q'), (3, NULL), (4, 'm'), (5, 'z'), (6, NULL)",
       u"eu", u"k", "k", "id", 1},
      {"a SET key holding every combination",
       "CREATE TABLE sa (id INT PRIMARY KEY, k SET('c', 'b', 'a', 'd') NOT NULL, KEY kk (k)); "
       "INSERT INTO sa SELECT seq, (seq * 7) % 16 FROM seq_1_to_20",
       u"sa", u"k", "k", "id", 1},
      {"ENUM and SET in a composite key, descending part, members differing in case",
       "CREATE TABLE ec (id INT PRIMARY KEY, e ENUM('b', 'A', 'a', 'c''d', 'e\\f') "
       "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, s SET('z', 'y', 'x') NULL, "
       "KEY kes (e, s DESC)); "
       "INSERT INTO ec SELECT seq, 1 + seq % 5, IF(seq % 7 = 0, NULL, seq % 8) "
       "FROM seq_1_to_30",
       u"ec", u"kes", "e, s DESC", "id", 1},
      {"ENUM of CJK members over a latin1 conversation",
       "CREATE TABLE ej (id INT PRIMARY KEY, k ENUM('\xE6\x97\xA5', '\xE4\xB8\xAD', 'a') "
       "CHARACTER SET utf8mb4, KEY kk (k)); "
       "INSERT INTO ej VALUES (1, 'a'), (2, '\xE4\xB8\xAD'), (3, '\xE6\x97\xA5'), "
       "(4, 'a'), (5, '\xE4\xB8\xAD')",
       u"ej", u"k", "k", "id", 1, true},
      {"a BIT key on a virtual column of a table holding GEOMETRY",
       "CREATE TABLE bg (rid INT NOT NULL, c1 BIT(8), c2 GEOMETRY, g BIT(8) AS (c1) VIRTUAL, "
       "KEY (g)); "
       "INSERT INTO bg (rid, c1, c2) VALUES (18, b'0', ST_GeomFromText('POINT(1 1)')), "
       "(19, b'0', NULL), (20, b'11111111', ST_GeomFromText('POINT(1 1)')), "
       "(21, b'10000000', ST_GeomFromText('POINT(0 0)')), (22, b'1', ST_GeomFromText('POINT(0 0)')), "
       "(23, NULL, NULL), (24, NULL, ST_GeomFromText('LINESTRING(0 0,1 1)')), (25, NULL, NULL), "
       "(26, NULL, NULL), (27, b'0', ST_GeomFromText('LINESTRING(0 0,1 1)')), "
       "(28, NULL, ST_GeomFromText('LINESTRING(0 0,1 1)')), (29, b'0', ST_GeomFromText('POINT(0 0)')), "
       "(30, b'1', ST_GeomFromText('LINESTRING(0 0,1 1)')), "
       "(31, b'1', ST_GeomFromText('LINESTRING(0 0,1 1)')), (32, b'10000000', NULL), "
       "(33, b'10000000', NULL)",
       u"bg", u"g", "g", "rid", 1},
      {"a key longer than max_sort_length",
       "CREATE TABLE lg (id INT PRIMARY KEY, k VARCHAR(1100) CHARACTER SET latin1, "
       "KEY kk (k)); "
       "INSERT INTO lg VALUES (1, CONCAT(REPEAT('m', 1024), 'c')), "
       "(2, CONCAT(REPEAT('m', 1024), 'a')), (3, 'a'), (4, CONCAT(REPEAT('m', 1024), 'b')), "
       "(5, 'z'), (6, CONCAT(REPEAT('m', 1024), 'a'))",
       u"lg", u"k", "LEFT(k, 1024)", "id", 1},
      {"a TEXT with a prefix index, walked by its name",
       "CREATE TABLE tx (id INT PRIMARY KEY, k TEXT, KEY kk (k(16))); "
       "INSERT INTO tx VALUES (1, CONCAT(REPEAT('m', 1024), 'c')), "
       "(2, CONCAT(REPEAT('m', 1024), 'a')), (3, 'a'), (4, CONCAT(REPEAT('m', 1024), 'b')), "
       "(5, 'z'), (6, CONCAT(REPEAT('m', 1030), 'a'))",
       u"tx", u"k", "LEFT(k, 1024)", "id", 1},
      {"CJK texts over a latin1 conversation",
       "CREATE TABLE cj (id INT PRIMARY KEY, k VARCHAR(8) CHARACTER SET utf8mb4, KEY kk (k)); "
       "INSERT INTO cj VALUES (1, _utf8mb4 0xE4B8AD), (2, _utf8mb4 0xE697A5), "
       "(3, _utf8mb4 0xE69CAC), (4, _utf8mb4 0xE8AA9E), (5, _utf8mb4 0xE5AD97), "
       "(6, _utf8mb4 0xE69687), (7, _utf8mb4 0xE4BABA)",
       u"cj", u"k", "k", "id", 1, true},
      {"big5 texts the server sorts otherwise than it compares them",
       "CREATE TABLE b5 (id INT PRIMARY KEY, k VARCHAR(4) CHARACTER SET big5, KEY kk (k)); "
       "INSERT INTO b5 VALUES (1, _big5 0xC8DC), (2, _big5 0xA440), (3, _big5 0xC944), "
       "(4, _big5 0xA454), (5, _big5 0xC94C), (6, _big5 0xA4A1), (7, _big5 0xA140), "
       "(8, _big5 0xC962), (9, _big5 0xA540)",
       u"b5", u"k", "k, id", "id", 1, false, "", "", true},
      {"a unique TIMESTAMP in the hour the clocks go back",
       "CREATE TABLE tu (id INT PRIMARY KEY, k TIMESTAMP NULL, UNIQUE KEY kk (k)); "
       "SET time_zone = '+00:00'; "
       "INSERT INTO tu VALUES (1, '2023-10-29 01:30:00'), (2, '2023-10-29 00:15:00'), "
       "(3, '2023-10-29 01:15:00'), (4, '2023-10-29 00:45:00'), (5, '2023-10-29 02:30:00'), "
       "(6, '2023-10-29 00:30:00'), (7, '2023-10-28 23:00:00'), (8, '2023-10-29 01:45:00')",
       u"tu", u"k", "k", "id", 1, false, "", "", false, u"QG/Fall"},
      {"a TIMESTAMP primary key in the hour the clocks go back",
       "CREATE TABLE tp (id INT, k TIMESTAMP NOT NULL PRIMARY KEY); "
       "SET time_zone = '+00:00'; "
       "INSERT INTO tp VALUES (1, '2023-10-29 01:30:00'), (2, '2023-10-29 00:15:00'), "
       "(3, '2023-10-29 01:15:00'), (4, '2023-10-29 00:45:00'), (5, '2023-10-29 02:30:00')",
       u"tp", u"k", "k", "id", 1, false, "", "", false, u"QG/Fall"},
      {"FLOAT with rows added behind the position",
       "CREATE TABLE fl (id INT PRIMARY KEY, k FLOAT, KEY kk (k)); "
       "INSERT INTO fl VALUES (1, 0.5), (2, 0.25), (3, 1.5), (4, 0.125), (5, 2.5), (6, 0.1), "
       "(7, 0.3)",
       u"fl", u"k", "k", "id", 1, false, "INSERT INTO fl VALUES (1000 + #, -1000 - #)",
       "DELETE FROM fl WHERE id >= 1000"},
      {"FLOAT with the row read deleted",
       "CREATE TABLE fd (id INT PRIMARY KEY, k FLOAT, KEY kk (k)); "
       "INSERT INTO fd VALUES (1, 0.5), (2, 0.25), (3, 1.5), (4, 0.125), (5, 2.5), (6, 0.1), "
       "(7, 0.3); CREATE TABLE fd0 SELECT * FROM fd",
       u"fd", u"k", "k", "id", 1, false, "DELETE FROM fd WHERE id = @",
       "DELETE FROM fd; INSERT INTO fd SELECT * FROM fd0"},
      {"-0 and 0 without a unique key",
       "CREATE TABLE dz (v INT, k DOUBLE, KEY kk (k)); "
       "INSERT INTO dz VALUES (1, -0e0), (1, 0e0), (1, 0e0), (1, -0e0), (1, 1), (1, -1)",
       u"dz", u"k", "k", "v", 1},
      {"a composite key, descending part, NULLs",
       "CREATE TABLE sc (id INT PRIMARY KEY, a INT NULL, b VARCHAR(4) NULL, "
       "u BIGINT UNSIGNED, d DECIMAL(65,30), bt BIT(64), y YEAR, t TIME, i6 INET6, uu UUID, "
       "dt DATETIME, KEY kab (a, b DESC), KEY ku (u), KEY kd (d), KEY kbt (bt), KEY ky (y), "
       "KEY kt (t), KEY ki6 (i6), KEY kuu (uu), KEY kdt (dt)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO sc SELECT seq, IF(seq % 5 = 0, NULL, seq % 3), "
       "IF(seq % 7 = 0, NULL, CONCAT('v', seq % 4)), 18446744073709551615 - seq % 6, "
       "CONCAT('0.', REPEAT('9', seq % 5), '1'), 18446744073709551615 - seq % 4, "
       "1901 + seq % 5, SEC_TO_TIME((CAST(seq AS SIGNED) % 6 - 3) * 4000), CONCAT('::', seq % 5), "
       "CONCAT('00000000-0000-0000-', LPAD(seq % 4, 4, '0'), '-00000000000', seq % 3), "
       "IF(seq % 4 = 0, '0000-00-00 00:00:00', CONCAT('2020-01-0', seq % 3 + 1)) "
       "FROM seq_1_to_30",
       u"sc", u"kab", "a, b DESC", "id", 1},
      {"BIGINT UNSIGNED", "", u"sc", u"u", "u", "id", 1},
      {"DECIMAL(65,30)", "", u"sc", u"d", "d", "id", 1},
      {"BIT(64)", "", u"sc", u"bt", "bt", "id", 1},
      {"YEAR", "", u"sc", u"y", "y", "id", 1},
      {"TIME", "", u"sc", u"t", "t", "id", 1},
      {"INET6", "", u"sc", u"i6", "i6", "id", 1},
      {"UUID", "", u"sc", u"uu", "uu", "id", 1},
      {"zero dates", "", u"sc", u"dt", "dt", "id", 1},
      // A NOT NULL date column's zero date also passes `IS NULL` in a
      // WHERE: a boundary must not find it again by that test.
      {"the zero date in a DATE primary key",
       "CREATE TABLE zd (rid INT NOT NULL, c1 DATE NOT NULL, c2 UUID, PRIMARY KEY (c1)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO zd VALUES (23, '1000-01-01', '00000000-0000-0000-0000-000000000001'), "
       "(24, '0000-00-00', 'ffffffff-ffff-ffff-ffff-ffffffffffff'), (25, '2020-00-05', NULL), "
       "(26, '2020-01-00', NULL), (27, '0000-01-01', NULL)",
       u"zd", u"c1", "c1", "rid", 1},
      {"the same walked under NO_ZERO_DATE and NO_ZERO_IN_DATE", "", u"zd", u"c1", "c1", "rid", 1,
       false, "", "", false, u"", u"TRADITIONAL"},
      {"zero dates in a DATETIME key without a unique key",
       "CREATE TABLE zt (rid INT NOT NULL, c1 DATETIME NOT NULL, KEY kc (c1)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO zt VALUES (1, '0000-00-00 00:00:00'), (2, '0000-00-00 00:00:00'), "
       "(3, '2020-00-05 10:00:00'), (4, '1000-01-01 00:00:00'), (5, '0000-00-00 00:00:01'), "
       "(6, '2020-00-05 10:00:00'), (7, '0000-00-00 00:00:00')",
       u"zt", u"c1", "c1", "rid", 1},
      {"zero dates in a unique composite key with a descending part",
       "CREATE TABLE zc (rid INT NOT NULL, a DATE NOT NULL, b DATETIME NOT NULL, "
       "UNIQUE KEY kab (a, b DESC)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO zc VALUES (1, '0000-00-00', '0000-00-00 00:00:00'), "
       "(2, '0000-00-00', '2020-01-01 00:00:00'), (3, '2020-00-05', '0000-00-00 00:00:00'), "
       "(4, '1000-01-01', '0000-00-00 00:00:00'), (5, '1000-01-01', '1000-01-01 00:00:00'), "
       "(6, '0000-00-00', '1000-01-01 00:00:00')",
       u"zc", u"kab", "a, b DESC", "rid", 1},
      {"zero and NULL dates in a nullable composite key",
       "CREATE TABLE zn (rid INT NOT NULL, a DATE NULL, b DATE NOT NULL, KEY kab (a, b)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO zn VALUES (1, NULL, '0000-00-00'), (2, '0000-00-00', '0000-00-00'), "
       "(3, NULL, '2020-00-05'), (4, '0000-00-00', '1000-01-01'), (5, '2020-00-05', '0000-00-00'), "
       "(6, NULL, '0000-00-00'), (7, '0000-00-00', '0000-00-00')",
       u"zn", u"kab", "a, b", "rid", 1},
      {"the zero TIMESTAMP in a primary key",
       "CREATE TABLE zs (rid INT NOT NULL, c1 TIMESTAMP NOT NULL, PRIMARY KEY (c1)); "
       "SET SESSION sql_mode = ''; "
       "INSERT INTO zs VALUES (1, 0), (2, '2001-01-01 00:00:00'), (3, '1999-01-01 00:00:00')",
       u"zs", u"c1", "c1", "rid", 1},
  };
  // A time zone two hours ahead of UTC that goes back to one hour ahead at
  // 2023-10-29 01:00 UTC: local 02:00 to 03:00 comes twice.
  ASSERT_TRUE(qg::rig::TestServer()->RunSql(
      "INSERT IGNORE INTO mysql.time_zone VALUES (9001, 'N'); "
      "INSERT IGNORE INTO mysql.time_zone_name VALUES ('QG/Fall', 9001); "
      "INSERT IGNORE INTO mysql.time_zone_transition_type VALUES (9001, 0, 7200, 1, 'S'), "
      "(9001, 1, 3600, 0, 'W'); "
      "INSERT IGNORE INTO mysql.time_zone_transition VALUES (9001, 1680000000, 0), "
      "(9001, 1698541200, 1)"));
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    if (s.setup[0] != 0) {
      ASSERT_TRUE(Sql(s.setup));
    }
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              s.unicode_off ? u"QG Unicode Support=0" : u"");
    auto [handle, dispatcher] = Open(s.table);
    ASSERT_NE(nullptr, dispatcher);
    {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      CNAError error;
      const std::u16string zone = s.zone[0] != 0 ? s.zone : u"SYSTEM";
      const std::u16string mode = s.mode[0] != 0 ? u"'" + std::u16string(s.mode) + u"'"
                                                 : std::u16string(u"DEFAULT");
      EXPECT_TRUE(session->pclGetConnection()->bExecuteText(
          &error, (u"SET time_zone = '" + zone + u"', sql_mode = " + mode).c_str()))
          << N(error.pszGetMessage());
      ReleaseBoth(session);
    }
    const Groups groups = Expected(s);
    size_t total = 0;
    for (const auto& g : groups) total += g.size();
    ASSERT_GT(total, 1u);
    Groups reversed(groups.rbegin(), groups.rend());
    qg::rig::OtherConnection other(database_.Name());
    ASSERT_TRUE(other.Ok());
    for (int64_t fetch : {1, 2, 7, -2}) {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      session->pclGetConnection()->m_nCacheSize = fetch;
      ReleaseBoth(session);
      const bool writes = s.writer[0] != 0;
      const std::vector<std::string> forward =
          Walk(dispatcher, handle, s, kNAReadFirst, kNAReadNext, total * 2 + 4,
               writes ? &other : nullptr);
      if (writes) {
        ASSERT_TRUE(Sql(s.restore));
      }
      EXPECT_EQ("", Departure(groups, forward)) << "forward, fetch " << fetch;
      const std::vector<std::string> backward =
          Walk(dispatcher, handle, s, kNAReadLast, kNAReadPrevious, total * 2 + 4, nullptr);
      EXPECT_EQ("", Departure(reversed, backward)) << "backward, fetch " << fetch;
    }
  }
}

}  // namespace

// With no key name the table is read in the server's own order: a walk
// from the last record back gives every row once, the forward walk's rows
// reversed, whether or not the table has keys and however few rows each
// fetch takes (a fetch's edge row is not read again).
TEST_F(WalkOrder, NoKeyNameWalksBackwardAsForwardReversed) {
  const Shape shapes[] = {
      {"one row, no key", "CREATE TABLE n1 (id INT NOT NULL, v VARCHAR(4)); "
                          "INSERT INTO n1 VALUES (28, NULL)",
       u"n1", u"", "", "", 2},
      {"no key", "CREATE TABLE n9 (id INT NOT NULL, v VARCHAR(4)); "
                 "INSERT INTO n9 VALUES (5, 'e'), (1, 'a'), (9, 'i'), (3, 'c'), (7, 'g'), "
                 "(2, 'b'), (8, 'h'), (4, 'd'), (6, 'f')",
       u"n9", u"", "", "", 2},
      {"a primary key and a key with equal values",
       "CREATE TABLE k9 (id INT PRIMARY KEY, v VARCHAR(4), KEY kv (v)); "
       "INSERT INTO k9 VALUES (5, 'x'), (1, 'y'), (9, 'x'), (3, NULL), (7, 'y'), "
       "(2, 'x'), (8, NULL), (4, 'x'), (6, 'y')",
       u"k9", u"", "", "", 2},
      // Keys that leave rows tied: the server may give the tied rows in
      // another order from one fetch to the next.
      {"a nullable unique key holding several NULLs",
       "CREATE TABLE u9 (id INT NOT NULL, c1 INT NULL, v VARCHAR(4), UNIQUE KEY (c1)); "
       "INSERT INTO u9 VALUES (5, NULL, 'e'), (1, 3, 'a'), (9, NULL, 'i'), (3, NULL, 'c'), "
       "(7, 1, 'g'), (2, NULL, 'b'), (8, 2, 'h'), (4, NULL, 'd'), (6, NULL, 'f')",
       u"u9", u"", "", "", 2},
      {"a key with equal values and no unique key",
       "CREATE TABLE t9 (id INT NOT NULL, v VARCHAR(4), w INT, KEY kv (v)); "
       "INSERT INTO t9 VALUES (5, 'x', 1), (1, 'y', 2), (9, 'x', 3), (3, NULL, 4), (7, 'y', 5), "
       "(2, 'x', 6), (8, NULL, 7), (4, 'x', 8), (6, 'y', 9), (10, 'x', 10), (11, NULL, 11)",
       u"t9", u"", "", "", 2},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(Sql(s.setup));
    auto [handle, dispatcher] = Open(s.table);
    ASSERT_NE(nullptr, dispatcher);
    const size_t total = ServerRows("SELECT id FROM " + N(s.table)).size();
    for (int64_t fetch : {1, 2, 3, 7, -2}) {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      session->pclGetConnection()->m_nCacheSize = fetch;
      ReleaseBoth(session);
      const std::vector<std::string> forward =
          Walk(dispatcher, handle, s, kNAReadFirst, kNAReadNext, total * 2 + 4, nullptr);
      std::vector<std::string> ids;
      for (const std::string& row : forward) ids.push_back(row.substr(0, row.find('\t')));
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(total, forward.size()) << "forward, fetch " << fetch;
      EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end())) << "forward, fetch " << fetch;
      std::vector<std::string> backward =
          Walk(dispatcher, handle, s, kNAReadLast, kNAReadPrevious, total * 2 + 4, nullptr);
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(forward, backward) << "backward, fetch " << fetch;
    }
  }
}

// With no key name, another connection deleting rows and adding others
// between every two records read (so between fetches, at every fetch size)
// leaves the rows it never touched read exactly once each, in the table's
// order: a fetch goes on from the row read by the values of an order that
// tells rows apart, never by a count of rows before it, which the writes
// shift. Each table holds its untouched rows (odd ids) in its own order by
// id; the other connection deletes the even ids, ahead of the position and
// behind it, and adds rows among them.
TEST_F(WalkOrder, NoKeyNameWalksGoOnFromTheRowReadWhileAnotherConnectionWrites) {
  const struct {
    const char* name;
    const char* create;
    const char* fill;    // from seq_1_to_40 (its `seq` is the id)
    const char* insert;  // '#' becomes the read's number
  } shapes[] = {
      {"a primary key", "CREATE TABLE nw (id INT NOT NULL, k INT NOT NULL, PRIMARY KEY (k))",
       "SELECT seq, seq * 10 FROM seq_1_to_40",
       "INSERT INTO nw VALUES (1000 + #, (# * 17 % 40) * 10 + 5 + # DIV 40)"},
      {"a composite primary key with a descending part",
       "CREATE TABLE nw (id INT NOT NULL, a INT NOT NULL, b VARCHAR(8) NOT NULL, "
       "PRIMARY KEY (a, b DESC))",
       "SELECT seq, seq DIV 4, LPAD(100 - seq, 4, '0') FROM seq_1_to_40",
       "INSERT INTO nw VALUES (1000 + #, # * 7 % 10, CONCAT('x', #))"},
      {"a NOT NULL unique key and a nullable one",
       "CREATE TABLE nw (id INT NOT NULL, u INT NULL, k INT NOT NULL, UNIQUE KEY uu (u), "
       "UNIQUE KEY uk (k))",
       "SELECT seq, NULL, seq * 10 FROM seq_1_to_40",
       "INSERT INTO nw VALUES (1000 + #, NULL, (# * 17 % 40) * 10 + 5 + # DIV 40)"},
      {"no key", "CREATE TABLE nw (id INT NOT NULL, v VARCHAR(8))",
       "SELECT seq, 'v' FROM seq_1_to_40", "INSERT INTO nw VALUES (1000 + #, 'n')"},
      {"a composite key with equal values and no unique key",
       "CREATE TABLE nw (id INT NOT NULL, a INT, b INT, KEY kab (a, b DESC))",
       "SELECT seq, seq % 3, 1 FROM seq_1_to_40", "INSERT INTO nw VALUES (1000 + #, 1, 1)"},
      {"a FLOAT primary key",
       "CREATE TABLE nw (id INT NOT NULL, k FLOAT NOT NULL, PRIMARY KEY (k))",
       "SELECT seq, seq + 0.1 FROM seq_1_to_40",
       "INSERT INTO nw VALUES (1000 + #, (# * 37 % 400) + 0.55)"},
  };
  int made = 0;
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    for (int64_t fetch : {1, 2, 7, -2}) {
      for (bool backward : {false, true}) {
        SCOPED_TRACE(std::string(backward ? "backward" : "forward") + ", fetch " +
                     std::to_string(fetch));
        // A table of its own for each walk, its name in place of "nw".
        const std::string table = "nw" + std::to_string(++made);
        auto named = [&table](std::string sql) {
          for (size_t at; (at = sql.find("nw ")) != std::string::npos;) sql.replace(at, 2, table);
          return sql;
        };
        ASSERT_TRUE(Sql(named(std::string(s.create) + "; INSERT INTO nw " + s.fill)));
        auto [handle, dispatcher] = Open(qg::rig::Wide(table));
        ASSERT_NE(nullptr, dispatcher);
        CNASession* session = dispatcher->pclFindSession(handle);
        ASSERT_NE(nullptr, session);
        session->pclGetConnection()->m_nCacheSize = fetch;
        ReleaseBoth(session);
        qg::rig::OtherConnection other(database_.Name());
        ASSERT_TRUE(other.Ok());
        std::vector<int> ids;
        // The position on the first untouched record from the third read on.
        uint32_t saved = 0;
        int saved_id = -1;
        INAError* slot = nullptr;
        for (int how = backward ? kNAReadLast : kNAReadFirst; ids.size() < 200;
             how = backward ? kNAReadPrevious : kNAReadNext) {
          ASSERT_TRUE(dispatcher->bRead(handle, reinterpret_cast<intptr_t>(u""), how, 0, 1, 0, 0,
                                        &slot))
              << qg::rig::TakeMessage(slot);
          int32_t at_end = 0;
          EXPECT_TRUE(dispatcher->bIsAtEnd(handle, reinterpret_cast<intptr_t>(u""),
                                           reinterpret_cast<intptr_t>(&at_end), &slot));
          if (at_end != 0) break;
          ids.push_back(std::stoi(Record(dispatcher, handle, 1)));
          if (ids.size() >= 3 && saved_id < 0 && ids.back() % 2 == 1 && ids.back() < 1000) {
            saved_id = ids.back();
            CNARefPtr<CNASession> saving(dispatcher->pclFindSession(handle));
            CNAError error;
            ASSERT_TRUE(saving->bSavePosition(reinterpret_cast<intptr_t>(&saved), u"", 0, &error))
                << N(error.pszGetMessage());
          }
          // Read n adds a row among the others and deletes an even id, from
          // both ends inwards: one read already and one still to come.
          const int n = static_cast<int>(ids.size());
          std::string insert = s.insert;
          for (size_t at; (at = insert.find('#')) != std::string::npos;) {
            insert.replace(at, 1, std::to_string(n));
          }
          other.Run(named(insert));
          const int even = n % 2 == 1 ? 2 * ((n + 1) / 2) : 42 - 2 * (n / 2);
          other.Run(named("DELETE FROM nw WHERE id = " + std::to_string(even)));
        }
        // Back on that record, then on.
        if (saved_id > 0) {
          CNARefPtr<CNASession> restoring(dispatcher->pclFindSession(handle));
          CNAError error;
          char16_t name[256];
          ASSERT_TRUE(restoring->bRestorePosition(saved, reinterpret_cast<intptr_t>(name), 1, 0,
                                                  &error))
              << N(error.pszGetMessage());
          EXPECT_EQ(std::to_string(saved_id), Record(dispatcher, handle, 1)) << "restored";
          ASSERT_TRUE(dispatcher->bRead(handle, reinterpret_cast<intptr_t>(u""),
                                        backward ? kNAReadPrevious : kNAReadNext, 0, 1, 0, 0,
                                        &slot))
              << qg::rig::TakeMessage(slot);
          const int after = std::stoi(Record(dispatcher, handle, 1));
          const int next_untouched = backward ? saved_id - 2 : saved_id + 2;
          EXPECT_TRUE(after == next_untouched || after % 2 == 0 || after > 1000)
              << "after the restored record: " << after;
        }
        std::vector<int> untouched;
        for (int id : ids) {
          if (id < 1000 && id % 2 == 1) untouched.push_back(id);
        }
        if (backward) std::reverse(untouched.begin(), untouched.end());
        std::vector<int> want;
        for (int id = 1; id < 40; id += 2) want.push_back(id);
        EXPECT_EQ(want, untouched);
        // Rows added or deleted meanwhile: read once at most.
        std::sort(ids.begin(), ids.end());
        std::vector<int> again;
        for (size_t i = 1; i < ids.size(); ++i) {
          if (ids[i] == ids[i - 1]) again.push_back(ids[i]);
        }
        EXPECT_EQ(std::vector<int>(), again);
      }
    }
  }
}

// An ENUM or SET order goes on from the row read by its member number, as
// the server sorts it, not from rows read whole at the start: a row another
// connection adds ahead of the position is read in its place.
TEST_F(WalkOrder, EnumAndSetOrdersGoOnFromTheRowRead) {
  const Shape shapes[] = {
      {"ENUM", "CREATE TABLE eg (id INT PRIMARY KEY, k ENUM('b', 'a', 'c') NOT NULL, KEY kk (k)); "
               "INSERT INTO eg VALUES (1, 'b'), (2, 'a'), (3, 'c'), (4, 'b'), (5, 'a')",
       u"eg", u"k", "k", "id", 1, false, "INSERT IGNORE INTO eg VALUES (100, 'c')",
       "DELETE FROM eg WHERE id = 100"},
      {"SET", "CREATE TABLE sg (id INT PRIMARY KEY, k SET('y', 'x') NOT NULL, KEY kk (k)); "
              "INSERT INTO sg VALUES (1, 'x'), (2, 'y'), (3, 'x,y'), (4, ''), (5, 'y')",
       u"sg", u"k", "k", "id", 1, false, "INSERT IGNORE INTO sg VALUES (100, 'x,y')",
       "DELETE FROM sg WHERE id = 100"},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(Sql(s.setup));
    auto [handle, dispatcher] = Open(s.table);
    ASSERT_NE(nullptr, dispatcher);
    qg::rig::OtherConnection other(database_.Name());
    ASSERT_TRUE(other.Ok());
    for (int64_t fetch : {1, 2}) {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      session->pclGetConnection()->m_nCacheSize = fetch;
      ReleaseBoth(session);
      // The row added sorts last: after every row the walk reads first.
      const std::vector<std::string> rows =
          Walk(dispatcher, handle, s, kNAReadFirst, kNAReadNext, 20, &other);
      ASSERT_TRUE(Sql(s.restore));
      ASSERT_EQ(6u, rows.size()) << "fetch " << fetch;
      EXPECT_EQ("100", rows.back()) << "fetch " << fetch;
    }
  }
}

// An exact seek along a text key whose order is read whole (no unique key
// tells its rows apart) stands on the first row the server's order holds
// equal to the value, though it holds another text ('A' for 'a'), and the
// walk goes on from there.
TEST_F(WalkOrder, ASeekAlongAWholeReadOrderStandsOnTheServersFirstEqualRow) {
  const Shape shapes[] = {
      {"general_ci", "CREATE TABLE sq (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 "
                     "COLLATE utf8mb4_general_ci, KEY (c1)); "
                     "INSERT INTO sq VALUES (46, 'A'), (48, 'a'), (50, 'b'), (52, 'a ')",
       u"sq", u"c1", "c1", "rid", 1},
      {"nopad_ci", "CREATE TABLE sn (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 "
                   "COLLATE utf8mb4_general_nopad_ci, KEY (c1)); "
                   "INSERT INTO sn VALUES (1, 'A'), (10, 'a'), (11, 'a '), (12, 'B')",
       u"sn", u"c1", "c1", "rid", 1},
      // 'a\0b' sorts before 'a' (the zero character before the pad space).
      {"a zero character after the value",
       "CREATE TABLE sz (rid INT NOT NULL, c1 VARCHAR(20) CHARACTER SET utf8mb4 "
       "COLLATE utf8mb4_general_ci, KEY (c1)); "
       "INSERT INTO sz VALUES (1, 'a\\0b'), (2, 'a'), (3, 'b'), (4, 'A\\0')",
       u"sz", u"c1", "c1", "rid", 1},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(Sql(s.setup));
    auto [handle, dispatcher] = Open(s.table);
    ASSERT_NE(nullptr, dispatcher);
    // The rows from the first one equal to 'a' on, in the server's order.
    const std::string table = N(s.table);
    const std::vector<std::string> want =
        ServerRows("SELECT rid FROM " + table + " WHERE c1 >= 'a' ORDER BY c1");
    for (int64_t fetch : {1, 2, -2}) {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      session->pclGetConnection()->m_nCacheSize = fetch;
      ReleaseBoth(session);
      CAny sought;
      sought.SetDSTRW(u"a", 1);
      INAError* slot = nullptr;
      ASSERT_TRUE(dispatcher->bSeekSameName(handle, reinterpret_cast<intptr_t>(s.key),
                                            reinterpret_cast<intptr_t>(&sought), 0, 0, 0, 0, 0,
                                            0, &slot))
          << qg::rig::TakeMessage(slot);
      std::vector<std::string> rows = {Record(dispatcher, handle, 1)};
      const std::vector<std::string> on =
          Walk(dispatcher, handle, s, kNAReadNext, kNAReadNext, want.size() + 4, nullptr);
      rows.insert(rows.end(), on.begin(), on.end());
      std::vector<std::string> sorted_want = want;
      std::sort(rows.begin(), rows.end());
      std::sort(sorted_want.begin(), sorted_want.end());
      EXPECT_EQ(sorted_want, rows) << "fetch " << fetch;
    }
  }
}

// A stored query walked in fetches: every row once, in the server's order
// of the query, where that order cannot go on from a row's values (texts
// under a collation, ENUM, values sorted on a prefix, FLOAT) as where it
// can.
TEST_F(WalkOrder, AStoredQueryGivesEveryRowOnceInItsOrder) {
  const struct {
    Shape shape;
    const char16_t* query;
  } cases[] = {
      {{"collation-equal texts",
        "CREATE TABLE qci (id INT PRIMARY KEY, k VARCHAR(8) COLLATE utf8mb4_general_ci) "
        "CHARACTER SET utf8mb4; "
        "INSERT INTO qci VALUES (1, 'a'), (2, 'A'), (3, 'a  '), (4, 'a'), (5, 'A '), (6, 'b'), "
        "(7, 'A')",
        u"qci", u"", "k", "id", 1},
       u"SELECT id, k FROM qci ORDER BY k"},
      {{"collation-equal texts and nothing else",
        "CREATE TABLE qcj (id INT PRIMARY KEY, k VARCHAR(8) COLLATE utf8mb4_general_ci) "
        "CHARACTER SET utf8mb4; "
        "INSERT INTO qcj VALUES (1, 'a'), (2, 'A'), (3, 'a ')",
        u"qcj", u"", "k", "k", 1},
       u"SELECT k FROM qcj ORDER BY k"},
      {{"ENUM", "CREATE TABLE qen (id INT PRIMARY KEY, k ENUM('b', 'a', 'c') NOT NULL); "
                "INSERT INTO qen VALUES (1, 'b'), (2, 'a'), (3, 'c'), (4, 'b'), (5, 'a'), (6, 'c')",
        u"qen", u"", "k", "id", 1},
       u"SELECT id, k FROM qen ORDER BY k"},
      {{"a text longer than max_sort_length",
        "CREATE TABLE qlg (id INT PRIMARY KEY, k VARCHAR(1100) CHARACTER SET latin1); "
        "INSERT INTO qlg VALUES (1, CONCAT(REPEAT('m', 1024), 'c')), "
        "(2, CONCAT(REPEAT('m', 1024), 'a')), (3, 'a'), (4, CONCAT(REPEAT('m', 1024), 'b')), "
        "(5, 'z'), (6, CONCAT(REPEAT('m', 1024), 'a'))",
        u"qlg", u"", "LEFT(k, 1024)", "id", 1},
       u"SELECT id, k FROM qlg ORDER BY k"},
      {{"FLOAT", "CREATE TABLE qfl (id INT PRIMARY KEY, k FLOAT); "
                 "INSERT INTO qfl VALUES (1, 0.5), (2, 0.25), (3, 1.5), (4, 0.125), (5, 2.5), "
                 "(6, 0.1), (7, 0.3)",
        u"qfl", u"", "k", "id", 1},
       u"SELECT id, k FROM qfl ORDER BY k"},
      {{"INT with a unique tie-breaker", "CREATE TABLE qin (id INT PRIMARY KEY, k INT); "
                                         "INSERT INTO qin SELECT seq, seq % 3 FROM seq_1_to_9",
        u"qin", u"", "k, id", "id", 1},
       u"SELECT id, k FROM qin ORDER BY k, id"},
  };
  for (const auto& c : cases) {
    const Shape& s = c.shape;
    SCOPED_TRACE(s.name);
    if (s.setup[0] != 0) {
      ASSERT_TRUE(Sql(s.setup));
    }
    const Groups groups = Expected(s);
    const Groups reversed(groups.rbegin(), groups.rend());
    size_t total = 0;
    for (const auto& g : groups) total += g.size();
    auto* handle = new qghost::FileDescription(u"Q", 1);
    std::string parse_error;
    ASSERT_TRUE(handle->bSetQuery(c.query, false, nullptr, &parse_error)) << parse_error;
    CNADispatcher* dispatcher = nullptr;
    INAError* slot = nullptr;
    if (!manager_->bOpenTable(description_, handle, 0, &dispatcher, &slot) ||
        dispatcher == nullptr) {
      delete handle;
      FAIL() << qg::rig::TakeMessage(slot);
    }
    opened_.push_back({handle, dispatcher});
    Shape along = s;
    along.key = u"Q";
    for (int64_t fetch : {1, 2, 7}) {
      CNASession* session = dispatcher->pclFindSession(handle);
      ASSERT_NE(nullptr, session);
      session->pclGetConnection()->m_nCacheSize = fetch;
      ReleaseBoth(session);
      EXPECT_EQ("", Departure(groups, Walk(dispatcher, handle, along, kNAReadFirst, kNAReadNext,
                                           total * 2 + 4, nullptr)))
          << "forward, fetch " << fetch;
      EXPECT_EQ("", Departure(reversed, Walk(dispatcher, handle, along, kNAReadLast,
                                             kNAReadPrevious, total * 2 + 4, nullptr)))
          << "backward, fetch " << fetch;
    }
  }
}
