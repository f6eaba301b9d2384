// An add copies each item the program did not set as the value the server
// stores, not as the conversation showed it: a FLOAT beyond its six shown
// digits, a TIMESTAMP of the hour the clocks go back (shown as the same
// local text as the hour before), a text whose characters the
// conversation's character set lacks (shown as '?').
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

// Loads a zone into the server's time zone tables (a private server starts
// without them); false when the zone files or the loader are missing.
bool LoadZone(const std::string& zone) {
  std::string have;
  if (qg::rig::TestServer()->RunSql(
          "SELECT COUNT(*) FROM mysql.time_zone_name WHERE Name = '" + zone + "'", &have) &&
      have.rfind("1", 0) == 0) {
    return true;
  }
  FILE* pipe = popen(("mariadb-tzinfo-to-sql /usr/share/zoneinfo/" + zone + " " + zone +
                      " 2>/dev/null").c_str(),
                     "r");
  if (pipe == nullptr) return false;
  std::string sql;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) sql.append(buffer, n);
  if (pclose(pipe) != 0 || sql.empty()) return false;
  return qg::rig::TestServer()->RunSql("USE mysql;\n" + sql);
}

bool LoadBerlin() { return LoadZone("Europe/Berlin"); }

class CopiedValues : public qg::rig::HostTableServerTest {
 protected:
  void TearDown() override {
    qg::rig::HostTableServerTest::TearDown();
    qg::rig::TestServer()->RunSql("SET GLOBAL time_zone = SYSTEM; SET GLOBAL init_connect = ''; "
                                      "SET GLOBAL sql_mode = DEFAULT");
  }
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
};

// An item's value as a number; -1 when it is none.
int32_t Number(const CAny& value) {
  CXYString<char16_t> text;
  if (value.bEstNull() || value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr) return -1;
  return static_cast<int32_t>(std::stol(qg::rig::Narrow(text.pszGet())));
}

CAny Int(int32_t v) {
  CAny a;
  a.SetI4(v);
  return a;
}

// Each table's rows are read in turn; each record, its rid set, is added
// (twice, the second add copying the first's record), and every copy
// holds exactly what its row holds (compared in an exact form).
TEST_F(CopiedValues, AnAddCopiesWhatTheServerStores) {
  struct Case {
    const char* name;
    const char* table;   // w, its first column rid
    const char* rows;    // inserted in the session's time zone +00:00
    const char* exact;   // the columns after rid, in an exact form
    bool berlin = false;       // the sessions' time zone Europe/Berlin
    bool unicode_off = false;  // "QG Unicode Support=0"
    const char* init_connect = "";
  };
  const Case cases[] = {
      {"float", "(rid INT, f FLOAT, g FLOAT(7,3), h FLOAT UNSIGNED, k FLOAT, KEY (rid))",
       "(1, 0.10000001, 1234.567, 3.4028234e38, -3.4028234e38), "
       "(2, 1.17549435e-38, -0.001, 1.4e-45, 16777217), (3, NULL, 9999.999, 0, 0.3)",
       "CAST(f AS DOUBLE), CAST(g AS DOUBLE), CAST(h AS DOUBLE), CAST(k AS DOUBLE)"},
      {"float key", "(rid INT, f FLOAT NOT NULL, PRIMARY KEY (f, rid), KEY (rid))",
       "(1, 0.10000001), (2, 0.1)", "CAST(f AS DOUBLE)"},
      {"timestamps of the repeated hour",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, t3 TIMESTAMP(3) NULL DEFAULT NULL, "
       "t6 TIMESTAMP(6) NULL DEFAULT NULL, d DATETIME, KEY (rid))",
       "(1, '2024-10-27 01:30:00', '2024-10-27 01:59:59.999', '2024-10-27 01:00:00.000001', "
       "'2024-10-27 02:30:00'), "
       "(2, '2024-10-27 00:30:00', '2024-10-27 00:00:00.5', '2024-10-27 01:00:00', NULL), "
       "(3, NULL, '2024-03-31 01:00:00.25', '2024-03-31 00:59:59.999999', NULL)",
       "UNIX_TIMESTAMP(t), UNIX_TIMESTAMP(t3), UNIX_TIMESTAMP(t6), d", true},
      {"timestamp key of the repeated hour",
       "(rid INT, t TIMESTAMP(3) NOT NULL DEFAULT '2000-01-01', PRIMARY KEY (t, rid), KEY (rid))",
       "(1, '2024-10-27 01:30:00.125'), (2, '2024-10-27 00:30:00.125')", "UNIX_TIMESTAMP(t)",
       true},
      {"texts the conversation lacks",
       "(rid INT, u VARCHAR(10) CHARACTER SET utf8mb4, b VARCHAR(10) CHARACTER SET big5, "
       "e ENUM('\xe2\x82\xacuro', 'x') CHARACTER SET utf8mb4, t TEXT CHARACTER SET utf8mb4, "
       "q VARCHAR(10) CHARACTER SET latin1, KEY (rid))",
       "(1, _utf8mb4 X'E5A4A73F', _utf8mb4 X'E5A4A7', _utf8mb4 X'E282AC75726F', "
       "_utf8mb4 X'F09F9880', '?'), (2, '?', NULL, 'x', _utf8mb4 X'61E280943F62', 'a?')",
       "HEX(u), HEX(b), HEX(e), HEX(t), HEX(q)", false, true},
      {"texts the conversation lacks, names set by the server",
       "(rid INT, u VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, "
       "b VARCHAR(10) CHARACTER SET big5, PRIMARY KEY (u, rid), KEY (rid))",
       "(1, _utf8mb4 X'E5A4A7', _utf8mb4 X'E5A4A7'), (2, _utf8mb4 X'E4BABA', '?')",
       "HEX(u), HEX(b)",
       false, true, "SET NAMES latin1"},
  };
  const bool berlin = LoadBerlin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.berlin && !berlin) {
      ADD_FAILURE() << "the Europe/Berlin zone could not be loaded";
      continue;
    }
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(
        std::string("SET GLOBAL time_zone = ") + (c.berlin ? "'Europe/Berlin'" : "SYSTEM") +
        "; SET GLOBAL init_connect = '" + c.init_connect + "'"));
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              c.unicode_off ? u"QG Unicode Support=0" : u"");
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table +
                    " DEFAULT CHARSET=utf8mb4; SET time_zone = '+00:00'; INSERT INTO w VALUES " +
                    c.rows));
    const std::string exact = std::string("SELECT ") + c.exact + " FROM w WHERE rid = ";
    std::vector<std::vector<std::string>> expected;
    for (int rid = 1; rid <= 3; ++rid) expected.push_back(ServerRows(exact + std::to_string(rid)));
    auto [h, d] = Open(u"w");
    INAError* slot = nullptr;
    int rid = 0;
    for (bool more = d->bRead(h, reinterpret_cast<intptr_t>(u"rid"), kNAReadFirst, 0, 1, 0, 0,
                              &slot);
         more && rid < 3; ++rid) {
      CAny read;
      ASSERT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&read), &slot));
      const int32_t from = Number(read);
      if (from < 1 || from > 3) break;
      for (int copy : {100, 200}) {
        const CAny value = Int(copy + from);
        ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
        EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
        EXPECT_EQ(expected[static_cast<size_t>(from - 1)],
                  ServerRows(exact + std::to_string(copy + from)))
            << "copy " << copy + from;
      }
      // Back to the row read, then on along rid.
      more = d->bRead(h, reinterpret_cast<intptr_t>(u"rid"), kNAReadFirst, 0, 1, 0, 0, &slot);
      for (int i = 1; more && i <= from; ++i) {
        more = d->bRead(h, reinterpret_cast<intptr_t>(u"rid"), kNAReadNext, 0, 1, 0, 0, &slot);
      }
      CAny next;
      more = more && d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&next), &slot) &&
             Number(next) < 100;
    }
    Message(slot);
    EXPECT_LE(2, rid);
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A record deleted and then written again (a modify writes it whole, an
// add copies it) is the row deleted, not what the conversation showed of
// it: read as stored before the delete.
TEST_F(CopiedValues, ARecordDeletedAndWrittenAgainIsTheRowDeleted) {
  struct Case {
    const char* name;
    const char* table;  // w, its first column rid
    const char* row;    // rid 1
    const char* exact;  // the columns after rid, in an exact form
    bool unicode_off;
  };
  const Case cases[] = {
      {"float", "(rid INT, f FLOAT, g FLOAT(7,3), PRIMARY KEY (rid))",
       "(1, 0.10000001, 1234.567)", "CAST(f AS DOUBLE), CAST(g AS DOUBLE)", false},
      {"texts the conversation lacks",
       "(rid INT, u VARCHAR(10) CHARACTER SET utf8mb4, b VARCHAR(10) CHARACTER SET big5, "
       "PRIMARY KEY (rid))",
       "(1, _utf8mb4 X'E5A4A73F', _utf8mb4 X'E5A4A7')", "HEX(u), HEX(b)", true},
  };
  for (const Case& c : cases) {
    for (bool add : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (add ? ", added" : ", modified"));
      qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                                c.unicode_off ? u"QG Unicode Support=0" : u"");
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table +
                      " DEFAULT CHARSET=utf8mb4; INSERT INTO w VALUES " + c.row));
      const std::string exact = std::string("SELECT ") + c.exact + " FROM w WHERE rid = ";
      const std::vector<std::string> expected = ServerRows(exact + "1");
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u"rid"), kNAReadFirst, 0, 1, 0, 0,
                           &slot))
          << Message(slot);
      ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
      if (add) {
        const CAny value = Int(2);
        ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
        EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
      } else {
        EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
      }
      EXPECT_EQ(expected, ServerRows(exact + (add ? "2" : "1")));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// A record deleted and written again copies each TIMESTAMP as the instant
// its row held, also one of the hour the clocks go back (its local text
// names the hour before). Where the statement cannot write that instant
// without moving another value (a trigger, a generated column, a TIMESTAMP
// the program set since), the write is refused and writes nothing.
TEST_F(CopiedValues, ARecordDeletedAndWrittenAgainKeepsItsInstants) {
  struct Case {
    const char* name;
    const char* zone;
    const char* table;  // w, its first column rid
    const char* more;   // run after the table is made
    const char* row;    // rid 1, inserted in the time zone +00:00
    const char* exact;  // the columns after rid, in an exact form
    bool refused = false;
    bool set_t = false;  // t set to the text of 2024-07-01 10:00:00 UTC first
  };
  const Case cases[] = {
      {"repeated hour, fractions, NULL, summer, DATETIME defaults", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, t3 TIMESTAMP(3) NULL DEFAULT NULL, "
       "t6 TIMESTAMP(6) NULL DEFAULT NULL, e TIMESTAMP(6) NULL DEFAULT NULL, "
       "n TIMESTAMP NULL DEFAULT NULL, s TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP, "
       "d DATETIME DEFAULT NOW(), PRIMARY KEY (rid))",
       "",
       "(1, '2024-10-27 01:30:00', '2024-10-27 01:59:59.999', '2024-10-27 01:00:00.000001', "
       "'2024-10-27 00:30:00.5', NULL, '2024-07-01 10:00:00', '2024-10-27 02:30:00')",
       "UNIX_TIMESTAMP(t), UNIX_TIMESTAMP(t3), UNIX_TIMESTAMP(t6), UNIX_TIMESTAMP(e), n, "
       "UNIX_TIMESTAMP(s), d"},
      {"zero timestamp beside the repeated hour", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, z TIMESTAMP NULL DEFAULT NULL, KEY (rid))", "",
       "(1, '2024-10-27 01:00:00', '0000-00-00 00:00:00')", "UNIX_TIMESTAMP(t), z"},
      {"key of the repeated hour", "America/New_York",
       "(rid INT, t TIMESTAMP(3) NOT NULL DEFAULT '2000-01-01', PRIMARY KEY (t, rid))", "",
       "(1, '2024-11-03 06:30:00.125')", "UNIX_TIMESTAMP(t)"},
      {"no repeated hour: set since", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, u TIMESTAMP NULL DEFAULT NULL, PRIMARY KEY (rid))",
       "", "(1, '2024-10-27 00:30:00', '2024-03-31 01:00:00')",
       "UNIX_TIMESTAMP(t), UNIX_TIMESTAMP(u)", false, true},
      {"trigger", "Europe/Berlin", "(rid INT, t TIMESTAMP NULL DEFAULT NULL, PRIMARY KEY (rid))",
       "; CREATE TRIGGER wt BEFORE INSERT ON w FOR EACH ROW SET @seen = NEW.t",
       "(1, '2024-10-27 01:30:00')", "UNIX_TIMESTAMP(t)", true},
      {"trigger, no repeated hour", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, PRIMARY KEY (rid))",
       "; CREATE TRIGGER wt BEFORE INSERT ON w FOR EACH ROW SET @seen = NEW.t",
       "(1, '2024-10-27 00:30:00')", "UNIX_TIMESTAMP(t)"},
      {"generated column", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, g VARCHAR(40) AS (CAST(t AS CHAR)) STORED, "
       "PRIMARY KEY (rid))",
       "", "(1, '2024-10-27 01:30:00', DEFAULT)", "UNIX_TIMESTAMP(t), g", true},
      {"set since", "Europe/Berlin",
       "(rid INT, t TIMESTAMP NULL DEFAULT NULL, u TIMESTAMP NULL DEFAULT NULL, PRIMARY KEY (rid))",
       "", "(1, '2024-10-27 00:30:00', '2024-10-27 01:30:00')",
       "UNIX_TIMESTAMP(t), UNIX_TIMESTAMP(u)", true, true},
  };
  for (const Case& c : cases) {
    if (!LoadZone(c.zone)) {
      ADD_FAILURE() << c.zone << " could not be loaded";
      continue;
    }
    for (bool add : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (add ? ", added" : ", modified"));
      ASSERT_TRUE(qg::rig::TestServer()->RunSql(std::string("SET GLOBAL time_zone = '") +
                                                c.zone + "'"));
      qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount, u"");
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table + c.more +
                      "; SET time_zone = '+00:00'; INSERT INTO w VALUES " + c.row));
      const std::string exact = std::string("SELECT ") + c.exact + " FROM w WHERE rid = ";
      std::vector<std::string> expected = ServerRows(exact + "1");
      if (c.set_t) {
        expected = ServerRows("SELECT UNIX_TIMESTAMP(u) FROM w WHERE rid = 1");
        expected[0] = "1719828000\t" + expected[0];
      }
      if (c.refused) expected.clear();
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
          << Message(slot);
      ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
      if (c.set_t) {
        CAny summer;
        summer.SetDSTRW(u"2024-07-01 12:00:00");
        ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&summer), &slot));
      }
      bool written = false;
      if (add) {
        const CAny value = Int(2);
        ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
        written = d->bAdd(h, 0, 0, &slot);
      } else {
        written = d->bModify(h, 0, 0, 0, 0, &slot);
      }
      const std::string message = Message(slot);
      EXPECT_EQ(!c.refused, written) << message;
      if (c.refused) {
        EXPECT_NE(std::string::npos, message.find("clocks go back")) << message;
      }
      EXPECT_EQ(expected, ServerRows(exact + (add ? "2" : "1")));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// Outside a strict mode the server stores a NULL set in a NOT NULL column
// as the type's empty value: after the modify the record holds what the
// row holds, and an add copies that, not the NULL the program set; so too
// once the record is deleted (its row gone, the add copies the record).
TEST_F(CopiedValues, AnAddAfterAModifyCopiesWhatTheModifyStored) {
  struct Case {
    const char* table;
    const char* read;    // s as the insert writes it
    const char* stored;  // s as the server stores a NULL
    bool keyed = false;  // s is unique: only a record deleted is added again
  };
  const Case cases[] = {
      {"(rid INT, s VARCHAR(10) NOT NULL, n INT, PRIMARY KEY (rid))", "'a'", ""},
      {"(rid INT, s BLOB NOT NULL, n INT, PRIMARY KEY (rid), KEY (s(8)))", "'a'", ""},
      {"(rid INT, s VARCHAR(10) NOT NULL, n INT)", "'a'", ""},
      {"(rid INT, s INT NOT NULL, n INT, PRIMARY KEY (rid))", "5", "0"},
      {"(rid INT, s DATE NOT NULL, n INT, UNIQUE KEY (rid))", "'2024-01-02'", "0000-00-00"},
      {"(rid INT, s ENUM('x', 'y') NOT NULL, n INT, PRIMARY KEY (rid))", "'y'", "x"},
      {"(rid INT, s INET6 NOT NULL, n INT, PRIMARY KEY (rid))", "'::1'", "::"},
      {"(rid INT, s BINARY(2) NOT NULL, n INT, PRIMARY KEY (rid))", "'ab'", "\\0\\0"},
      // The key itself set to NULL: the modify's row is named otherwise.
      {"(rid INT, s DATETIME(6) NOT NULL, n INT, PRIMARY KEY (s))", "'1000-01-01'",
       "0000-00-00 00:00:00.000000", true},
      {"(rid INT, s TIME(3) NOT NULL, n DECIMAL(65,30), UNIQUE KEY (s))", "'-838:59:59'",
       "00:00:00.000", true},
      {"(rid INT, s VARCHAR(10) CHARACTER SET big5 NOT NULL, n INT, PRIMARY KEY (s))",
       "_utf8mb4 X'E4B880'", "", true},
      {"(rid INT, s YEAR NOT NULL, n INT, PRIMARY KEY (rid))", "2024", "0000"},
      {"(rid INT, s BIT(3) NOT NULL, n INT, PRIMARY KEY (rid))", "b'101'", "\\0"},
  };
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = ''"));
  for (const Case& c : cases) {
    for (bool deleted : {false, true}) {
      if (c.keyed && !deleted) continue;
      SCOPED_TRACE(std::string(c.table) + (deleted ? ", deleted before the add" : ""));
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table +
                      "; INSERT INTO w VALUES (1, " + c.read + ", 7)"));
      auto [h, d] = Open(u"w");
      INAError* slot = nullptr;
      ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
          << Message(slot);
      CAny null_value;
      null_value.SetNull(true);
      ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&null_value), &slot));
      EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
      if (deleted) {
        EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
      }
      const CAny value = Int(2);
      ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
      EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
      const std::string stored = std::string("\t") + c.stored + "\t7";
      std::vector<std::string> expected{"1" + stored, "2" + stored};
      if (deleted) expected.erase(expected.begin());
      EXPECT_EQ(expected, ServerRows("SELECT rid, s, CAST(n AS SIGNED) FROM w ORDER BY rid"));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// Another connection changes the row after the program read it: the add
// copies what the program read (as the conversation showed it), never the
// value the row holds since.
TEST_F(CopiedValues, ARowChangedSinceReadIsNotCopied) {
  ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT, f FLOAT, PRIMARY KEY (rid)); "
                  "INSERT INTO w VALUES (1, 0.10000001)"));
  auto [h, d] = Open(u"w");
  INAError* slot = nullptr;
  ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u"rid"), kNAReadFirst, 0, 1, 0, 0, &slot))
      << Message(slot);
  ASSERT_TRUE(Sql("UPDATE w SET f = 0.20000001 WHERE rid = 1"));
  const CAny value = Int(2);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
  EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ(ServerRows("SELECT CAST(CAST(0.1 AS FLOAT) AS DOUBLE)"),
            ServerRows("SELECT CAST(f AS DOUBLE) FROM w WHERE rid = 2"));
}

// As above, but another connection changes the column between the modify
// and the add: the add never copies that change (it copies the value the
// modify stored, or is refused).
TEST_F(CopiedValues, AStoredNullChangedSinceIsNotCopied) {
  struct Case {
    const char* table;
    const char* read;   // s as the insert writes it
    const char* other;  // s as the other connection sets it
  };
  const Case cases[] = {
      {"(rid INT, s VARCHAR(10) NOT NULL, n INT, PRIMARY KEY (rid))", "'a'", "'zzz'"},
      {"(rid INT, s INT NOT NULL, n INT, PRIMARY KEY (rid))", "5", "9"},
      {"(rid INT, s DATE NOT NULL, n INT, UNIQUE KEY (rid))", "'2024-01-02'", "'2030-01-01'"},
      {"(rid INT, s ENUM('x', 'y') NOT NULL, n INT, PRIMARY KEY (rid))", "'y'", "'y'"},
      {"(rid INT, s BINARY(4) NOT NULL, n INT, PRIMARY KEY (rid))", "X'61'", "X'62'"},
      {"(rid INT, s INET6 NOT NULL, n INT, PRIMARY KEY (rid))", "'::1'", "'::2'"},
      {"(rid INT, s TIME(3) NOT NULL, n INT, PRIMARY KEY (rid))", "'01:00:00'", "'02:00:00'"},
  };
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = ''"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w ") + c.table +
                    "; INSERT INTO w VALUES (1, " + c.read + ", 7)"));
    auto [h, d] = Open(u"w");
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u""), kNAReadFirst, 0, 1, 0, 0, &slot))
        << Message(slot);
    CAny null_value;
    null_value.SetNull(true);
    ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&null_value), &slot));
    EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << Message(slot);
    const std::vector<std::string> stored = ServerRows("SELECT s FROM w WHERE rid = 1");
    ASSERT_TRUE(Sql(std::string("UPDATE w SET s = ") + c.other + " WHERE rid = 1"));
    const std::vector<std::string> changed = ServerRows("SELECT s FROM w WHERE rid = 1");
    const CAny value = Int(2);
    ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
    const bool added = d->bAdd(h, 0, 0, &slot);
    const std::string message = Message(slot);
    const std::vector<std::string> copied = ServerRows("SELECT s FROM w WHERE rid = 2");
    EXPECT_NE(changed, copied) << message;
    if (added) {
      EXPECT_EQ(stored, copied);
    }
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// With Unicode off two keys of a big5 column both read '?': the add copies
// the key of the row read, which the server refuses as a duplicate, and
// writes no row holding '?'.
TEST_F(CopiedValues, AKeyShownAsAnotherRowsIsCopiedAsItsOwn) {
  qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                            u"QG Unicode Support=0");
  ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT, b VARCHAR(10) CHARACTER SET "
                  "big5, UNIQUE KEY (b)); INSERT INTO w VALUES (1, _utf8mb4 X'E4B881'), "
                  "(2, _utf8mb4 X'E5A4A7')"));
  auto [h, d] = Open(u"w");
  INAError* slot = nullptr;
  ASSERT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u"b"), kNAReadLast, 0, 1, 0, 0, &slot))
      << Message(slot);
  const CAny value = Int(3);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
  EXPECT_FALSE(d->bAdd(h, 0, 0, &slot));
  EXPECT_NE(std::string::npos, Message(slot).find("1062"));
  EXPECT_EQ((std::vector<std::string>{"1\tE4B881", "2\tE5A4A7"}),
            ServerRows("SELECT rid, HEX(CONVERT(b USING utf8mb4)) FROM w ORDER BY rid"));
}

}  // namespace
