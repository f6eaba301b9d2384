// A record deleted through the session: read on from along another key,
// that key's walk goes on from the place the deleted row had in its order,
// as a walk along the delete's own key goes on past the row; its delete
// rolled back, the record is its restored row again. Across a rollback a
// walk goes on from the place its record has in the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

class DeletedRecord : public qg::rig::HostTableServerTest {
 protected:
  // Whether the connection of `description` is inside a transaction.
  bool InTransaction(qghost::ConnectionDescription* description) {
    CNAConnection* connection = manager_->pclFindConnection(description);
    const bool open = connection != nullptr && connection->bHasActiveTransaction();
    if (connection != nullptr) manager_->bReleaseConnection(connection);
    return open;
  }
  // Run after each row of steps: a transaction the row left open on the
  // connection of `description` (the fixture's own when null) fails the
  // row and is rolled back, each level from the innermost out. Left open,
  // it would hold its metadata lock on w, and the next row's DROP TABLE
  // would wait on it. Fatal when the transaction cannot be ended.
  void EndTransactionLeftOpen(const std::string& steps,
                              qghost::ConnectionDescription* description = nullptr) {
    if (description == nullptr) description = description_;
    if (!InTransaction(description)) return;
    ADD_FAILURE() << "the steps left a transaction open (rolled back): " << steps;
    for (int level = 0; level < 16 && InTransaction(description); ++level) {
      INAError* slot = nullptr;
      manager_->bRollbackTransaction(description, nullptr, &slot);
      qg::rig::TakeMessage(slot);
    }
    ASSERT_FALSE(InTransaction(description)) << "the transaction left open could not be ended";
  }
  // The rid of the record read along `key`, "end" past the last row, or
  // the driver's error.
  static std::string Read(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key,
                          int how) {
    INAError* slot = nullptr;
    if (!d->bRead(h, reinterpret_cast<intptr_t>(key), how, 0, 1, 0, 0, &slot)) {
      return "failed: " + qg::rig::TakeMessage(slot);
    }
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end), &slot);
    qg::rig::TakeMessage(slot);
    if (at_end != 0) return "end";
    CAny value;
    if (!d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot)) {
      return "failed: " + qg::rig::TakeMessage(slot);
    }
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
  }
  // Runs `steps` (separated by spaces) on one handle of table w and gives
  // what each read gave, separated by spaces. Reads are `<how>:<key>`
  // (first, last, next, previous; the key "-" is none), and "x" reads the
  // record's x; "set:<n>" gives x the value n (5 when none is given),
  // "add:<rid>" adds the record with that rid; "modify",
  // "delete", "begin", "commit", "rollback", "savepoint" and "back" (to
  // the savepoint) are the calls of those names. On `on` when given.
  std::string Walk(const std::string& steps, qghost::ConnectionDescription* on = nullptr) {
    auto [h, d] = Open(u"w", on);
    std::string reads;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      const std::string step = steps.substr(from, to - from);
      from = to + 1;
      const size_t colon = step.find(':');
      const std::string what = step.substr(0, colon);
      const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
      INAError* slot = nullptr;
      bool ok = true;
      const int how = what == "first"      ? kNAReadFirst
                      : what == "last"     ? kNAReadLast
                      : what == "next"     ? kNAReadNext
                      : what == "previous" ? kNAReadPrevious
                                           : -1;
      if (how >= 0) {
        const std::u16string key(arg.begin(), arg.end());
        reads += (reads.empty() ? "" : " ") + Read(d, h, arg == "-" ? u"" : key.c_str(), how);
        continue;
      }
      CAny value;
      if (what == "x") {
        ok = d->bReadItemValue(h, 2, reinterpret_cast<intptr_t>(&value), &slot);
        CXYString<char16_t> text;
        if (ok) value.nGetTexte(&text);
        if (ok) {
          reads += (reads.empty() ? "" : " ") +
                   qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
          continue;
        }
      } else if (what == "set") {
        value.SetI8(arg.empty() ? 5 : std::stoi(arg));
        ok = d->bWriteItemValue(h, 2, reinterpret_cast<intptr_t>(&value), &slot);
      } else if (what == "add") {
        value.SetI8(std::stoi(arg));
        ok = d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot) &&
             d->bAdd(h, 0, 0, &slot);
      } else if (what == "modify") {
        ok = d->bModify(h, 0, 0, 0, 0, &slot);
      } else if (what == "delete") {
        ok = d->bDelete(h, 0, 0, 0, &slot);
      } else if (what == "begin") {
        ok = manager_->bBeginTransaction(description_, u"t", &slot);
      } else if (what == "commit") {
        ok = manager_->bCommitTransaction(description_, u"t", &slot);
      } else if (what == "rollback") {
        ok = manager_->bRollbackTransaction(description_, u"t", &slot);
      } else if (what == "savepoint") {
        ok = manager_->bSavepoint(description_, u"s", &slot);
      } else if (what == "back") {
        ok = manager_->bRollbackToSavepoint(description_, u"s", &slot);
      } else {
        ADD_FAILURE() << "unknown step " << step;
        ok = false;
      }
      if (!ok) {
        reads += (reads.empty() ? "" : " ") + step + " failed: " + qg::rig::TakeMessage(slot);
        break;
      }
    }
    EndTransactionLeftOpen(steps);
    qg::rig::CloseOpenedTables(&opened_);
    return reads;
  }
};

// Rows (rid, k) for rids 1 to 5; along k ascending they come 3, 1, 5, 2, 4
// (ties on k broken by rid where the table's order goes on by it).
TEST_F(DeletedRecord, AReadAlongAnotherKeyGoesOnFromItsPlace) {
  struct Case {
    const char* what;
    const char* table;  // columns after rid and k, and keys
    const char* type;   // of k
    const char* rows;   // (rid, k)
    int deleted;        // the rid deleted, read along no key
    int how;            // the first read along k after it
    const char* then;   // the rids it and one more read the same way give
  } cases[] = {
      {"unique INT, next", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 5, kNAReadNext, "2 4"},
      {"unique INT, previous", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 5, kNAReadPrevious, "1 3"},
      {"the first row, previous", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 3, kNAReadPrevious, "end end"},
      {"the first row, next", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 3, kNAReadNext, "1 5"},
      {"the last row, next", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 4, kNAReadNext, "end end"},
      {"the last row, previous", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 4, kNAReadPrevious, "2 5"},
      {"descending key", "PRIMARY KEY (rid), KEY kk (k DESC)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 5, kNAReadNext, "1 3"},
      {"nullable unique key, no primary", "UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, NULL), (4, 50), (5, 30)", 1, kNAReadPrevious, "3 end"},
      {"non-unique key", "PRIMARY KEY (rid), KEY kk (k)", "INT",
       "(1, 20), (2, 20), (3, 10), (4, 30), (5, 20)", 2, kNAReadNext, "5 4"},
      {"non-unique key, previous", "PRIMARY KEY (rid), KEY kk (k)", "INT",
       "(1, 20), (2, 20), (3, 10), (4, 30), (5, 20)", 2, kNAReadPrevious, "1 3"},
      {"no unique key", "KEY kk (k)", "INT", "(1, 20), (2, 20), (3, 10), (4, 30), (5, 20)", 2,
       kNAReadNext, "5 4"},
      {"no unique key, previous", "KEY kk (k)", "INT",
       "(1, 20), (2, 20), (3, 10), (4, 30), (5, 20)", 2, kNAReadPrevious, "1 3"},
      {"collated text, no unique key", "v INT, KEY kk (k)",
       "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
       "(1, 'b'), (2, 'D'), (3, 'a'), (4, 'e'), (5, 'C')", 5, kNAReadNext, "2 4"},
      {"collated text, no unique key, previous", "v INT, KEY kk (k)",
       "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
       "(1, 'b'), (2, 'D'), (3, 'a'), (4, 'e'), (5, 'C')", 5, kNAReadPrevious, "1 3"},
      {"DATETIME(6)", "PRIMARY KEY (rid), KEY kk (k)", "DATETIME(6)",
       "(1, '2024-01-01 00:00:00.000002'), (2, '2024-01-01 00:00:00.000004'), "
       "(3, '2024-01-01 00:00:00.000001'), (4, '2024-01-01 00:00:00.000005'), "
       "(5, '2024-01-01 00:00:00.000003')",
       5, kNAReadNext, "2 4"},
      {"DECIMAL", "PRIMARY KEY (rid), UNIQUE KEY kk (k)", "DECIMAL(8,3)",
       "(1, -0.002), (2, 0.004), (3, -0.003), (4, 0.005), (5, 0.001)", 5, kNAReadPrevious,
       "1 3"},
      {"VARBINARY", "PRIMARY KEY (rid), KEY kk (k)", "VARBINARY(8)",
       "(1, X'0002'), (2, X'0004'), (3, X'00'), (4, X'05'), (5, X'0003')", 5, kNAReadNext,
       "2 4"},
      {"a GEOMETRY after the key (read whole)", "g GEOMETRY, UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 5, kNAReadNext, "2 4"},
      {"JSON after the key (read whole), previous", "j JSON, UNIQUE KEY kk (k)", "INT",
       "(1, 20), (2, 40), (3, 10), (4, 50), (5, 30)", 5, kNAReadPrevious, "1 3"},
      {"TEXT prefix (read whole)", "PRIMARY KEY (rid), KEY kk (k(4))", "TEXT",
       "(1, 'bb'), (2, 'dd'), (3, 'aa'), (4, 'ee'), (5, 'cc')", 5, kNAReadPrevious, "1 3"},
      {"FLOAT shown alike (read whole)", "PRIMARY KEY (rid), KEY kk (k)", "FLOAT",
       "(1, 0.1000002), (2, 0.1000004), (3, 0.1000001), (4, 0.1000005), (5, 0.1000003)", 5,
       kNAReadNext, "2 4"},
      {"FLOAT shown alike (read whole), previous", "PRIMARY KEY (rid), KEY kk (k)", "FLOAT",
       "(1, 0.1000002), (2, 0.1000004), (3, 0.1000001), (4, 0.1000005), (5, 0.1000003)", 5,
       kNAReadPrevious, "1 3"},
      {"FLOAT unique, NOT NULL", "UNIQUE KEY kk (k)", "FLOAT NOT NULL",
       "(1, -2.5e-30), (2, 7), (3, -1e30), (4, 3e38), (5, 0)", 5, kNAReadNext, "2 4"},
      {"TIMESTAMP, a FLOAT after it (read whole)", "f FLOAT, PRIMARY KEY (rid), KEY kk (k, f)",
       "TIMESTAMP(6) NULL",
       "(1, '2024-01-01 00:00:02'), (2, '2024-01-01 00:00:04'), (3, '2024-01-01 00:00:01'), "
       "(4, '2024-01-01 00:00:05'), (5, '2024-01-01 00:00:03')",
       5, kNAReadNext, "2 4"},
      {"big5 (read whole), no unique key", "KEY kk (k)",
       "VARCHAR(10) CHARACTER SET big5 COLLATE big5_chinese_ci",
       "(1, 'b'), (2, 'd'), (3, 'a'), (4, 'e'), (5, 'c')", 5, kNAReadNext, "2 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, k ") +
                    c.type + ", " + c.table + "); INSERT INTO w (rid, k) VALUES " + c.rows));
    auto [h, d] = Open(u"w");
    std::string rid = Read(d, h, u"", kNAReadFirst);
    for (int n = 0; n < 5 && rid != std::to_string(c.deleted); ++n) {
      rid = Read(d, h, u"", kNAReadNext);
    }
    ASSERT_EQ(std::to_string(c.deleted), rid);
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    const std::string first = Read(d, h, u"k", c.how);
    const std::string second = first == "end" ? "end" : Read(d, h, u"k", c.how);
    EXPECT_EQ(c.then, first + " " + second);
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// Fetches of three rows: the walk from the place goes on across them both
// ways, every row left coming once.
TEST_F(DeletedRecord, AWalkFromItsPlaceGoesOnAcrossFetches) {
  auto* small = new qghost::ConnectionDescription();
  small->AddRef();
  qg::rig::DescribeOnSocket(small, database_.Name(), qg::rig::kPasswordAccount,
                            u"QG Cache Size=3");
  for (const char* keys : {"PRIMARY KEY (rid), KEY (k)", "KEY (k)", "UNIQUE KEY (k)"}) {
    SCOPED_TRACE(keys);
    // Along k: rids 2 4 6 8 10 12 1 3 5 7 9 11.
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, k "
                                "INT, ") +
                    keys + "); INSERT INTO w SELECT seq, seq * 7 % 13 FROM seq_1_to_12"));
    for (int how : {kNAReadNext, kNAReadPrevious}) {
      auto [h, d] = Open(u"w", small);
      ASSERT_NE(nullptr, d);
      INAError* slot = nullptr;
      std::string rid = Read(d, h, u"", kNAReadFirst);
      for (int n = 0; n < 12 && rid != "6"; ++n) rid = Read(d, h, u"", kNAReadNext);
      ASSERT_EQ("6", rid);
      ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
      std::string walk;
      for (int n = 0; n < 14; ++n) {
        rid = Read(d, h, u"k", how);
        walk += (walk.empty() ? "" : " ") + rid;
        if (rid == "end" || rid.rfind("failed", 0) == 0) break;
      }
      EXPECT_EQ(how == kNAReadNext ? "8 10 12 1 3 5 7 9 11 end" : "4 2 end", walk);
      qg::rig::CloseOpenedTables(&opened_);
      ASSERT_TRUE(Sql("INSERT INTO w VALUES (6, 3)"));
    }
  }
  small->Release();
}

// A record modified, then deleted, read along no key: a walk along a key
// whose rows were read before the modify goes past its row (which it still
// holds as read before the modify), whether a key value was modified or
// not.
TEST_F(DeletedRecord, AModifiedRecordDeletedIsNotReadAgainAlongAnotherKey) {
  struct Case {
    const char* keys;
    int item;  // set on rid 1 before the modify
    int value;
  } cases[] = {
      {"KEY (v)", 2, 5},
      {"UNIQUE KEY (v)", 2, 5},
      {"KEY (v)", 1, 15},
      {"PRIMARY KEY (rid), KEY (v)", 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + ", item " + std::to_string(c.item));
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT, ") +
                    c.keys + "); INSERT INTO w VALUES (2, 20, 0), (1, 10, 0), (3, 30, 0)"));
    auto [h, d] = Open(u"w");
    ASSERT_EQ("1", Read(d, h, u"v", kNAReadFirst));
    EXPECT_EQ("2", Read(d, h, u"v", kNAReadNext));
    std::string rid = Read(d, h, u"", kNAReadFirst);
    for (int n = 0; n < 3 && rid != "1"; ++n) rid = Read(d, h, u"", kNAReadNext);
    ASSERT_EQ("1", rid);
    INAError* slot = nullptr;
    CAny value;
    value.SetI8(c.value);
    ASSERT_TRUE(d->bWriteItemValue(h, c.item, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    EXPECT_EQ("end", Read(d, h, u"v", kNAReadPrevious));
    EXPECT_EQ("2", Read(d, h, u"v", kNAReadFirst));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A record modified, read along no key: a walk along a key whose rows were
// read before the modify comes to it as modified.
TEST_F(DeletedRecord, AModifiedRecordIsReadAsModifiedAlongAnotherKey) {
  struct Case {
    const char* keys;
    int item;  // set on rid 1 before the modify
    int value;
    const char* shown;  // rid and x read along v after it
    const char* x = "INT";  // x's type (its rows hold 0, a YEAR 1999)
  } cases[] = {
      {"KEY (v)", 2, 5, "1 5"},
      {"PRIMARY KEY (rid), KEY (v)", 0, 7, "7 0"},
      {"UNIQUE KEY (v)", 0, 7, "7 0"},
      {"KEY (v)", 2, 2000, "1 20000101", "YEAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + ", item " + std::to_string(c.item) + ", x " + c.x);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x ") +
                    c.x + ", " + c.keys +
                    "); INSERT INTO w VALUES (2, 20, 0), (1, 10, 0), (3, 30, 0)" +
                    (std::string(c.x) == "YEAR" ? "; UPDATE w SET x = 1999" : "")));
    auto [h, d] = Open(u"w");
    ASSERT_EQ("1", Read(d, h, u"v", kNAReadFirst));
    EXPECT_EQ("2", Read(d, h, u"v", kNAReadNext));
    std::string rid = Read(d, h, u"", kNAReadFirst);
    for (int n = 0; n < 3 && rid != "1"; ++n) rid = Read(d, h, u"", kNAReadNext);
    ASSERT_EQ("1", rid);
    INAError* slot = nullptr;
    CAny value;
    value.SetI8(c.value);
    ASSERT_TRUE(d->bWriteItemValue(h, c.item, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    rid = Read(d, h, u"v", kNAReadPrevious);
    CAny x;
    ASSERT_TRUE(d->bReadItemValue(h, 2, reinterpret_cast<intptr_t>(&x), &slot));
    CXYString<char16_t> text;
    x.nGetTexte(&text);
    EXPECT_EQ(c.shown, rid + " " + qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u""));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// Whole duplicates without any key: the one left comes after the place of
// the one deleted, along the other key.
TEST_F(DeletedRecord, TheTwinOfAWholeDuplicateComesAfterItsPlace) {
  for (int how : {kNAReadNext, kNAReadPrevious}) {
    SCOPED_TRACE(how == kNAReadNext ? "next" : "previous");
    ASSERT_TRUE(
        Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, k INT, KEY kk (k)); "
            "INSERT INTO w VALUES (1, 10), (2, 20), (2, 20), (3, 30)"));
    auto [h, d] = Open(u"w");
    ASSERT_EQ("1", Read(d, h, u"", kNAReadFirst));
    ASSERT_EQ("2", Read(d, h, u"", kNAReadNext));
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}),
              ServerRows("SELECT rid FROM w ORDER BY rid"));
    EXPECT_EQ(how == kNAReadNext ? "2" : "1", Read(d, h, u"k", how));
    EXPECT_EQ(how == kNAReadNext ? "3" : "end", Read(d, h, u"k", how));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A delete taken back by a rollback leaves the record its row again: a
// modify writes that row, never a second copy beside it. A delete the
// rollback did not take back (committed, or before the savepoint rolled
// back to) leaves the record deleted: a modify writes it again.
TEST_F(DeletedRecord, ADeleteRolledBackLeavesTheRecordItsRow) {
  struct Case {
    const char* what;
    const char* keys;
    const char* twin;   // a row added to (1, 1), (2, 2), (3, 3)
    const char* steps;  // around the delete of rid 2: "begin", "commit",
                        // "rollback", "savepoint", "back" (to the savepoint)
    bool set;           // v set to 7 before the modify
    const char* rows;   // rid, v after the modify
  } cases[] = {
      {"primary key", "PRIMARY KEY (rid)", "", "begin delete rollback", false, "1 1|2 2|3 3"},
      {"primary key, an item set", "PRIMARY KEY (rid)", "", "begin delete rollback", true,
       "1 1|2 7|3 3"},
      {"no unique key", "KEY (v)", "", "begin delete rollback", true, "1 1|2 7|3 3"},
      {"a whole duplicate", "KEY (v)", ", (2, 2)", "begin delete rollback", true,
       "1 1|2 7|2 2|3 3"},
      {"committed, then a rollback", "PRIMARY KEY (rid)", "",
       "begin delete commit begin rollback", false, "1 1|2 2|3 3"},
      {"before the savepoint", "KEY (v)", "", "begin delete savepoint back", false,
       "1 1|2 2|3 3"},
      {"a whole duplicate, before the savepoint", "KEY (v)", ", (2, 2)",
       "begin delete savepoint back", false, "1 1|2 2|2 2|3 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, ") +
                    c.keys + "); INSERT INTO w VALUES (1, 1), (2, 2), (3, 3)" + c.twin));
    auto [h, d] = Open(u"w");
    ASSERT_EQ("1", Read(d, h, u"", kNAReadFirst));
    ASSERT_EQ("2", Read(d, h, u"", kNAReadNext));
    INAError* slot = nullptr;
    const std::string steps = c.steps;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      const std::string step = steps.substr(from, to - from);
      from = to + 1;
      bool ok = true;
      if (step == "begin") ok = manager_->bBeginTransaction(description_, u"t", &slot);
      if (step == "commit") ok = manager_->bCommitTransaction(description_, u"t", &slot);
      if (step == "rollback") ok = manager_->bRollbackTransaction(description_, u"t", &slot);
      if (step == "savepoint") ok = manager_->bSavepoint(description_, u"s", &slot);
      if (step == "back") ok = manager_->bRollbackToSavepoint(description_, u"s", &slot);
      if (step == "delete") ok = d->bDelete(h, 0, 0, 0, &slot);
      ASSERT_TRUE(ok) << step << ": " << qg::rig::TakeMessage(slot);
    }
    if (c.set) {
      CAny seven;
      seven.SetI8(7);
      ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&seven), &slot))
          << qg::rig::TakeMessage(slot);
    }
    EXPECT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    if (steps.find("savepoint") != std::string::npos) {
      ASSERT_TRUE(manager_->bCommitTransaction(description_, u"t", &slot))
          << qg::rig::TakeMessage(slot);
    }
    std::string rows;
    for (const std::string& row : ServerRows("SELECT rid, v FROM w ORDER BY rid, v DESC")) {
      rows += (rows.empty() ? "" : "|") + row;
    }
    std::replace(rows.begin(), rows.end(), '\t', ' ');
    EXPECT_EQ(c.rows, rows);
    ASSERT_NO_FATAL_FAILURE(EndTransactionLeftOpen(steps));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A delete taken back: the record reads again as its row, and a delete
// of it deletes that row.
TEST_F(DeletedRecord, ARecordWhoseDeleteWasTakenBackIsReadAgainAndDeleted) {
  for (const char* keys : {"PRIMARY KEY (rid)", "KEY (v)"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, ") +
                    keys + "); INSERT INTO w VALUES (1, 1), (2, 2), (3, 3)"));
    auto [h, d] = Open(u"w");
    std::string rid = Read(d, h, u"", kNAReadFirst);
    for (int n = 0; n < 3 && rid != "2"; ++n) rid = Read(d, h, u"", kNAReadNext);
    ASSERT_EQ("2", rid);
    INAError* slot = nullptr;
    ASSERT_TRUE(manager_->bBeginTransaction(description_, u"t", &slot));
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    ASSERT_TRUE(manager_->bRollbackTransaction(description_, u"t", &slot));
    EXPECT_TRUE(d->bReread(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    CAny value;
    ASSERT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot));
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    EXPECT_EQ(u"2", std::u16string(text.pszGet() != nullptr ? text.pszGet() : u""));
    EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), ServerRows("SELECT rid FROM w ORDER BY rid"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A delete or modify in a transaction rolled back, whatever names the row
// (a FLOAT key the conversation shows rounded, a table without a unique
// key whose record a modify changed): the record is its row again, and
// the writes after the rollback write that row. Steps: "first", "next",
// "previous" read along no key (each read's rid goes to `reads`), "v"
// reads the record's v; "set" v to 7, "set8" to 8, "set9" to 9; "modify",
// "delete"; "begin", "commit", "rollback"; "savepoint", "back" (to it),
// and "savepoint2", "back2" for a second savepoint; "begin2", "commit2",
// "rollback2" for a nested transaction; "bogus" (back to a savepoint never
// set) and "refused" (the outer transaction's rollback while the nested one
// is open) must fail; "add" adds rid 9 holding v 9 (and a FLOAT's 0.91); "modify?" and "delete?" must be refused as a record no longer
// there ("gone" joins the reads).
TEST_F(DeletedRecord, AWriteRolledBackLeavesTheRecordItsRowWhateverNamesIt) {
  struct Case {
    const char* what;
    const char* table;  // (rid, v, a third column) holding (1, 1), (2, 2),
                        // (3, 3), and a FLOAT's 0.11, 0.21, 0.31 (else NULL)
    const char* steps;
    const char* reads;  // the rids the reads gave
    const char* rows;   // rid, v after the steps
  } cases[] = {
      {"a FLOAT key, a modify", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first next begin delete rollback set modify", "1 2", "1 1|2 7|3 3"},
      {"a FLOAT key, a delete", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first next begin delete rollback delete", "1 2", "1 1|3 3"},
      {"a FLOAT key, before the savepoint", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first next begin delete savepoint back set modify", "1 2", "1 1|2 7|3 3"},
      {"a FLOAT unique key", "f FLOAT NOT NULL, UNIQUE KEY (f)",
       "first next begin delete rollback set modify", "1 2", "1 1|2 7|3 3"},
      {"no unique key, modified first, a delete", "x INT",
       "first next set modify begin delete rollback delete", "1 2", "1 1|3 3"},
      {"no unique key, modified first, a modify", "x INT",
       "first next set modify begin delete rollback modify", "1 2", "1 1|2 7|3 3"},
      {"primary key, modified first, a delete", "x INT, PRIMARY KEY (rid)",
       "first next set modify begin delete rollback delete", "1 2", "1 1|3 3"},
      {"no unique key, a modify rolled back, walked back", "x INT",
       "begin first set modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"a FLOAT column, a modify rolled back, walked back", "f FLOAT",
       "begin first set modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"no unique key, a modify and a delete rolled back", "x INT",
       "first next begin set modify delete rollback delete", "1 2", "1 1|3 3"},
      {"a FLOAT column, its modify taken back, past the end", "f FLOAT",
       "begin first next next savepoint setf modify back next previous", "1 2 3 end 2",
       "1 1|2 2|3 3"},
      {"a FLOAT key, a modify and a delete rolled back", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first next begin set modify delete rollback delete", "1 2", "1 1|3 3"},
      {"no unique key, a modify kept by the savepoint", "x INT",
       "first next begin set modify savepoint delete back delete", "1 2", "1 1|3 3"},
      {"no unique key, deleted before the transaction, walked back", "x INT",
       "first delete begin next rollback previous", "1 2 end", "2 2|3 3"},
      {"no unique key, deleted inside the transaction, walked back", "x INT",
       "first begin delete next rollback previous", "1 2 1", "1 1|2 2|3 3"},
      // Modified before the transaction and again in it: the rollback names
      // the record as the first modify left it.
      {"no unique key, modified before and in a rollback", "x INT",
       "first set modify begin set8 modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"a FLOAT column, modified before and in a rollback", "f FLOAT",
       "first set modify begin set8 modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"primary key, modified before and in a rollback", "x INT, PRIMARY KEY (rid)",
       "first set modify begin set8 modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"a nullable unique key, modified before and in a rollback", "x INT, UNIQUE KEY (x)",
       "first set modify begin set8 modify rollback next previous delete", "1 2 1", "2 2|3 3"},
      // The unique key the modifies changed: the walk goes on from where v
      // 7 stands in the order, after rid 3.
      {"a unique key modified before and in a rollback", "x INT, UNIQUE KEY (v)",
       "first set modify begin set8 modify rollback next previous delete", "1 end 3",
       "1 7|2 2"},
      {"no unique key, modified before and in a rollback, then a modify", "x INT",
       "first set modify begin set8 modify rollback set8 modify", "1", "1 8|2 2|3 3"},
      {"no unique key, modified before, deleted in a rollback", "x INT",
       "first set modify begin delete rollback next previous delete", "1 2 1", "2 2|3 3"},
      {"no unique key, modified before the savepoint and after it", "x INT",
       "first set modify begin savepoint set8 modify back next previous delete", "1 2 1",
       "2 2|3 3"},
      {"no unique key, modified in a commit, then a rollback", "x INT",
       "first set modify begin set8 modify commit begin rollback next previous delete", "1 2 1",
       "2 2|3 3"},
      // Back to a savepoint set between two modifies of the transaction:
      // the record is named, held and walked as the first modify left it.
      {"no unique key, back to a savepoint between two modifies", "x INT",
       "begin first set modify savepoint set8 modify back next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      {"a FLOAT column, back to a savepoint between two modifies", "f FLOAT",
       "begin first set modify savepoint set8 modify back next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      {"primary key, back to a savepoint between two modifies", "x INT, PRIMARY KEY (rid)",
       "begin first set modify savepoint set8 modify back next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      // Nothing written after the savepoint: the modify before it stands.
      {"no unique key, back to a savepoint after a modify", "x INT",
       "begin first set modify savepoint back next previous v delete", "1 2 1 7", "2 2|3 3"},
      {"primary key, back to a savepoint after a modify", "x INT, PRIMARY KEY (rid)",
       "begin first set modify savepoint back next previous v delete", "1 2 1 7", "2 2|3 3"},
      {"no unique key, a nested transaction rolled back after a modify", "x INT",
       "begin first set modify begin2 set8 modify rollback2 next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      {"no unique key, a nested transaction committed, then a rollback", "x INT",
       "begin first set modify begin2 set8 modify commit2 rollback next previous v delete",
       "1 2 1 1", "2 2|3 3"},
      {"no unique key, deleted after the savepoint", "x INT",
       "begin first set modify savepoint delete back next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      // Modified and deleted after the savepoint: the record is its row as
      // the savepoint left it, never written again beside it.
      {"no unique key, modified and deleted after the savepoint, a delete", "x INT",
       "begin first set modify savepoint set8 modify delete back delete", "1", "2 2|3 3"},
      {"no unique key, modified and deleted after the savepoint, a modify", "x INT",
       "begin first set modify savepoint set8 modify delete back set9 modify", "1",
       "1 9|2 2|3 3"},
      {"primary key, modified and deleted after the savepoint, a delete",
       "x INT, PRIMARY KEY (rid)",
       "begin first set modify savepoint set8 modify delete back delete", "1", "2 2|3 3"},
      {"no unique key, modified and deleted after the savepoint, walked back", "x INT",
       "begin first set modify savepoint set8 modify delete back next previous v delete",
       "1 2 1 7", "2 2|3 3"},
      {"no unique key, modified and deleted in a rollback, walked back", "x INT",
       "begin first set modify delete rollback next previous v delete", "1 2 1 1", "2 2|3 3"},
      {"primary key, modified and deleted in a rollback, walked back", "x INT, PRIMARY KEY (rid)",
       "begin first set modify delete rollback next previous v delete", "1 2 1 1", "2 2|3 3"},
      {"no unique key, modified before, modified and deleted in a rollback, walked back", "x INT",
       "first set modify begin set8 modify delete rollback next previous v delete", "1 2 1 7",
       "2 2|3 3"},
      // A savepoint the server does not know: the rollback changes nothing.
      {"no unique key, back to an unknown savepoint", "x INT",
       "begin first set modify bogus next previous v delete", "1 2 1 7", "2 2|3 3"},
      // The transaction's rollback refused (its nested transaction open):
      // nothing is taken back.
      {"no unique key, a rollback refused", "x INT",
       "begin first set modify begin2 refused next previous v delete commit2", "1 2 1 7",
       "2 2|3 3"},
      {"a primary key modified after the savepoint", "x INT, PRIMARY KEY (v)",
       "begin savepoint first set modify back next previous delete", "1 2 1", "2 2|3 3"},
      // The result read again inside the transaction shows what its writes
      // wrote: taken back, the rows held are named as the server holds them.
      {"no unique key, read again after a modify, rolled back", "x INT",
       "begin first set modify first rollback next previous delete", "1 1 2 1", "2 2|3 3"},
      {"no unique key, read again and modified again, rolled back", "x INT",
       "begin first set modify first set modify rollback next previous delete", "1 1 2 1",
       "2 2|3 3"},
      {"a FLOAT column, read again and modified again, rolled back", "f FLOAT",
       "begin first set modify first set8 modify rollback next previous v delete", "1 1 2 1 1",
       "2 2|3 3"},
      {"primary key, read again and modified again, rolled back", "x INT, PRIMARY KEY (rid)",
       "begin first set modify first set8 modify rollback next previous v delete", "1 1 2 1 1",
       "2 2|3 3"},
      {"no unique key, read again after the savepoint's modify, back to it", "x INT",
       "begin first savepoint set modify first set8 modify back next previous v delete",
       "1 1 2 1 1", "2 2|3 3"},
      {"no unique key, read again before the savepoint, back to it", "x INT",
       "begin first set modify first savepoint set8 modify back next previous v delete",
       "1 1 2 1 7", "2 2|3 3"},
      {"no unique key, read again, back to a savepoint, then rolled back", "x INT",
       "begin first set modify savepoint first set8 modify first set9 modify back rollback next "
       "previous v delete",
       "1 1 1 2 1 1", "2 2|3 3"},
      // An add taken back by a rollback: the record it left current is
      // no row of the server's; a write of it is refused and writes
      // nothing (also with nothing set since, and a FLOAT key the add
      // wrote). Committed, the add stands.
      {"a FLOAT key, an add in a nested transaction rolled back, a modify",
       "f FLOAT NOT NULL, PRIMARY KEY (f)", "first begin begin2 add rollback2 modify?", "1 gone",
       "1 1|2 2|3 3"},
      {"a FLOAT key, an add rolled back, a modify", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first begin add rollback set modify?", "1 gone", "1 1|2 2|3 3"},
      {"primary key, an add rolled back, a delete", "x INT, PRIMARY KEY (rid)",
       "first begin add rollback delete?", "1 gone", "1 1|2 2|3 3"},
      {"primary key, an add after the savepoint, a modify", "x INT, PRIMARY KEY (rid)",
       "first begin savepoint add back set modify?", "1 gone", "1 1|2 2|3 3"},
      {"no unique key, an add rolled back, a modify", "x INT",
       "first begin add rollback modify?", "1 gone", "1 1|2 2|3 3"},
      {"no unique key, an add rolled back, a delete", "x INT",
       "first begin add rollback delete?", "1 gone", "1 1|2 2|3 3"},
      {"primary key, an add and its delete rolled back, a modify", "x INT, PRIMARY KEY (rid)",
       "first begin add delete rollback modify?", "1 gone", "1 1|2 2|3 3"},
      {"primary key, an add before a nested transaction rolled back, a modify",
       "x INT, PRIMARY KEY (rid)", "first begin add begin2 rollback2 set modify", "1",
       "1 1|2 2|3 3|9 7"},
      {"primary key, an add before the savepoint, a modify", "x INT, PRIMARY KEY (rid)",
       "first begin add savepoint back set modify", "1", "1 1|2 2|3 3|9 7"},
      {"a FLOAT key, an add committed, a modify", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first begin add commit set modify", "1", "1 1|2 2|3 3|9 7"},
      // A key modify a rollback keeps (a savepoint set after it, set again,
      // in other letter case; a nested transaction after it; the whole
      // transaction after it): the walk goes on from the record's new place
      // in the key's order (f 0.16 stands between rid 1 and rid 2), a
      // FLOAT's too, whose value the server shows rounded.
      {"a FLOAT key modified, back to a savepoint after it", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next setf modify savepoint back previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified, its savepoint set again after it",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next savepoint setf modify savepoint back previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified, its savepoint set again in other letter case",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next savepoint setf modify savepointS back previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified, a nested transaction rolled back after it",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next setf modify begin2 rollback2 previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified before a rollback", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "first next next setf modify begin rollback previous next", "1 2 3 1 3", "1 1|2 2|3 3"},
      {"a FLOAT unique key modified, back to a savepoint after it",
       "f FLOAT NOT NULL, UNIQUE KEY (f)",
       "begin first next next setf modify savepoint back previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key part modified, back to a savepoint after it",
       "f FLOAT NOT NULL, PRIMARY KEY (f, rid)",
       "begin first next next setf modify savepoint back previous next", "1 2 3 1 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified, another column after the savepoint, back to it",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next setf modify savepoint set modify back previous next v", "1 2 3 1 3 3",
       "1 1|2 2|3 3"},
      {"a primary key modified, its savepoint set again after it", "x INT, PRIMARY KEY (v)",
       "begin first next savepoint set4 modify savepoint back previous next", "1 2 3 2",
       "1 1|2 4|3 3"},
      {"a primary key modified, a nested transaction rolled back after it",
       "x INT, PRIMARY KEY (v)", "begin first next set4 modify begin2 rollback2 previous next",
       "1 2 3 2", "1 1|2 4|3 3"},
      // Taken back: the record is where it stood.
      {"a FLOAT key modified after the savepoint, back to it", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next savepoint setf modify back previous next", "1 2 3 2 3",
       "1 1|2 2|3 3"},
      {"a FLOAT key modified in a nested transaction committed, back to the savepoint before it",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next savepoint begin2 setf modify commit2 back previous next",
       "1 2 3 2 3", "1 1|2 2|3 3"},
      // Not the key, or no rollback: the walk goes on over the rows held.
      {"a FLOAT key, another column modified, back to a savepoint after it",
       "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next set modify savepoint back previous next", "1 2 3 2 3",
       "1 1|2 2|3 7"},
      {"a FLOAT key modified, no rollback", "f FLOAT NOT NULL, PRIMARY KEY (f)",
       "begin first next next setf modify savepoint previous next", "1 2 3 2 3",
       "1 1|2 2|3 3"},
      {"no unique key, a FLOAT column modified, back to a savepoint after it", "f FLOAT",
       "begin first next next setf modify savepoint back previous next v", "1 2 3 2 3 3",
       "1 1|2 2|3 3"},
      // A record deleted and written again by a modify after an add was
      // taken back is a row: written and deleted again.
      {"primary key, an add rolled back, a record deleted and written again, deleted",
       "x INT, PRIMARY KEY (rid)", "first begin add rollback first delete modify delete", "1 1",
       "2 2|3 3"},
      {"no unique key, an add rolled back, a record deleted and written again, modified",
       "x INT", "first begin add rollback first delete modify set modify", "1 1",
       "1 7|2 2|3 3"},
      // Two savepoints: back to the later one, then to the earlier one.
      {"no unique key, two savepoints", "x INT",
       "begin first set modify savepoint next set8 modify savepoint2 previous set9 modify back2 "
       "next previous v back next previous v",
       "1 2 1 2 1 7 2 1 7", "1 7|2 2|3 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, ") +
                    c.table + "); INSERT INTO w VALUES " +
                    (std::string(c.table).find("FLOAT") != std::string::npos
                         ? "(1, 1, 0.11), (2, 2, 0.21), (3, 3, 0.31)"
                         : "(1, 1, NULL), (2, 2, NULL), (3, 3, NULL)")));
    auto [h, d] = Open(u"w");
    INAError* slot = nullptr;
    std::string reads;
    bool ended = false;
    const std::string steps = c.steps;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      const std::string step = steps.substr(from, to - from);
      from = to + 1;
      bool ok = true;
      if (step == "first" || step == "next" || step == "previous") {
        const int how = step == "first" ? kNAReadFirst
                        : step == "next" ? kNAReadNext
                                         : kNAReadPrevious;
        reads += (reads.empty() ? "" : " ") + Read(d, h, u"", how);
      }
      if (step == "v") {
        CAny value;
        ok = d->bReadItemValue(h, 1, reinterpret_cast<intptr_t>(&value), &slot);
        CXYString<char16_t> text;
        if (ok) value.nGetTexte(&text);
        if (ok) reads += " " + qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
      }
      // The FLOAT column set to 0.16 (between rid 1 and rid 2 in its order).
      if (step == "setf") {
        CAny value;
        value.SetR8(0.16);
        ok = d->bWriteItemValue(h, 2, reinterpret_cast<intptr_t>(&value), &slot);
      }
      if (step == "set" || step == "set4" || step == "set8" || step == "set9") {
        CAny value;
        value.SetI8(step == "set" ? 7 : step == "set4" ? 4 : step == "set8" ? 8 : 9);
        ok = d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&value), &slot);
      }
      if (step == "modify") ok = d->bModify(h, 0, 0, 0, 0, &slot);
      if (step == "delete") ok = d->bDelete(h, 0, 0, 0, &slot);
      if (step == "add") {
        CAny nine;
        nine.SetI8(9);
        CAny float_nine;
        float_nine.SetR8(0.91);
        const bool floats = std::string(c.table).find("FLOAT") != std::string::npos;
        ok = d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&nine), &slot) &&
             d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&nine), &slot) &&
             (!floats || d->bWriteItemValue(h, 2, reinterpret_cast<intptr_t>(&float_nine),
                                            &slot)) &&
             d->bAdd(h, 0, 0, &slot);
      }
      if (step == "modify?" || step == "delete?") {
        ok = !(step == "modify?" ? d->bModify(h, 0, 0, 0, 0, &slot)
                                 : d->bDelete(h, 0, 0, 0, &slot));
        const std::string message = qg::rig::TakeMessage(slot);
        slot = nullptr;
        reads += (reads.empty() ? "" : " ") +
                 std::string(!ok                                            ? "done"
                             : message.find("not found") != std::string::npos ||
                                     message.find("no longer exists") != std::string::npos
                                 ? "gone"
                                 : message);
        ok = true;
      }
      if (step == "begin") ok = manager_->bBeginTransaction(description_, u"t", &slot);
      if (step == "commit") ok = manager_->bCommitTransaction(description_, u"t", &slot);
      if (step == "rollback") ok = manager_->bRollbackTransaction(description_, u"t", &slot);
      if (step == "savepoint") ok = manager_->bSavepoint(description_, u"s", &slot);
      if (step == "back") ok = manager_->bRollbackToSavepoint(description_, u"s", &slot);
      if (step == "bogus") {
        ok = !manager_->bRollbackToSavepoint(description_, u"never", &slot);
        qg::rig::TakeMessage(slot);
        slot = nullptr;
      }
      if (step == "refused") {
        ok = !manager_->bRollbackTransaction(description_, u"t", &slot);
        qg::rig::TakeMessage(slot);
        slot = nullptr;
      }
      // The same savepoint, named in other letter case.
      if (step == "savepointS") ok = manager_->bSavepoint(description_, u"S", &slot);
      if (step == "savepoint2") ok = manager_->bSavepoint(description_, u"s2", &slot);
      if (step == "back2") ok = manager_->bRollbackToSavepoint(description_, u"s2", &slot);
      if (step == "begin2") ok = manager_->bBeginTransaction(description_, u"n", &slot);
      if (step == "commit2") ok = manager_->bCommitTransaction(description_, u"n", &slot);
      if (step == "rollback2") ok = manager_->bRollbackTransaction(description_, u"n", &slot);
      if (!ok) {
        ADD_FAILURE() << step << ": " << qg::rig::TakeMessage(slot);
        ended = true;
        break;
      }
    }
    if (!ended && InTransaction(description_)) {
      EXPECT_TRUE(manager_->bCommitTransaction(description_, u"t", &slot))
          << qg::rig::TakeMessage(slot);
    }
    EXPECT_EQ(c.reads, reads);
    std::string rows;
    for (const std::string& row : ServerRows("SELECT rid, v FROM w ORDER BY rid, v DESC")) {
      rows += (rows.empty() ? "" : "|") + row;
    }
    std::replace(rows.begin(), rows.end(), '\t', ' ');
    EXPECT_EQ(c.rows, rows);
    if (ended) manager_->bRollbackTransaction(description_, u"t", &slot);
    qg::rig::TakeMessage(slot);
    ASSERT_NO_FATAL_FAILURE(EndTransactionLeftOpen(steps));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A record modified, then a transaction rolled back: a walk that comes
// back to the record shows it as written unless the rollback took the
// modify back. Along a key of NULLs, a FLOAT among the columns, the walk
// cannot read its order again from the record's place and goes on over
// the rows it holds.
TEST_F(DeletedRecord, ARollbackTakesBackOnlyTheModifiesOfItsTransaction) {
  struct Case {
    const char* keys;
    bool inside;        // the modify inside the transaction rolled back
    const char* shown;  // x of rid 1 after the walk back to it
  } cases[] = {
      {"UNIQUE KEY (v)", false, "5"},
      {"UNIQUE KEY (v)", true, "0"},
      {"PRIMARY KEY (rid), KEY (v)", false, "5"},
      {"PRIMARY KEY (rid), KEY (v)", true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.inside ? ", inside" : ", before"));
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT, f FLOAT, ") +
                    c.keys + "); INSERT INTO w VALUES (1, NULL, 0, 0.1), (2, 20, 0, 0.1)"));
    auto [h, d] = Open(u"w");
    ASSERT_EQ("1", Read(d, h, u"v", kNAReadFirst));
    INAError* slot = nullptr;
    if (c.inside) {
      ASSERT_TRUE(manager_->bBeginTransaction(description_, u"t", &slot));
    }
    CAny value;
    value.SetI8(5);
    ASSERT_TRUE(d->bWriteItemValue(h, 2, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    if (!c.inside) {
      ASSERT_TRUE(manager_->bBeginTransaction(description_, u"t", &slot));
    }
    ASSERT_TRUE(manager_->bRollbackTransaction(description_, u"t", &slot));
    ASSERT_EQ("2", Read(d, h, u"v", kNAReadNext));
    ASSERT_EQ("1", Read(d, h, u"v", kNAReadPrevious));
    CAny x;
    ASSERT_TRUE(d->bReadItemValue(h, 2, reinterpret_cast<intptr_t>(&x), &slot));
    CXYString<char16_t> text;
    x.nGetTexte(&text);
    EXPECT_EQ(c.shown, qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u""));
    EXPECT_EQ(std::string("1 ") + c.shown,
              ServerRows("SELECT CONCAT(rid, ' ', x) FROM w WHERE rid = 1").at(0));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// Across a rollback a walk goes on from the record it stands on, once
// over each row: whether the record's key value is NULL or not, a write
// came before the transaction or not, and whatever the rollback took back.
TEST_F(DeletedRecord, AWalkGoesOnFromItsRecordAcrossARollback) {
  struct Case {
    const char* what;
    const char* keys;
    const char* rows;   // (rid, v, y); x is 0
    const char* steps;  // see Walk
    const char* reads;
  } cases[] = {
      {"a NULL key value, modified before", "UNIQUE KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v set modify begin rollback next:v previous:v previous:v", "1 2 1 end"},
      {"no rollback", "UNIQUE KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v set modify next:v previous:v previous:v", "1 2 1 end"},
      {"a key value, modified before", "UNIQUE KEY (v)", "(1, 10, 0), (2, 20, 0)",
       "first:v set modify begin rollback next:v previous:v previous:v", "1 2 1 end"},
      {"a NULL key value, nothing written", "UNIQUE KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v begin rollback next:v previous:v previous:v", "1 2 1 end"},
      {"a NULL key value, modified inside", "UNIQUE KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v begin set modify rollback next:v previous:v previous:v", "1 2 1 end"},
      {"descending key", "UNIQUE KEY (v DESC)", "(1, NULL, 0), (2, 20, 0)",
       "last:v set modify begin rollback previous:v next:v next:v", "1 2 1 end"},
      {"previous after the rollback", "UNIQUE KEY (v)", "(1, NULL, 0), (2, NULL, 0), (3, 20, 0)",
       "first:v next:v set modify begin rollback previous:v next:v next:v next:v",
       "1 2 1 2 3 end"},
      {"two NULLs, next", "UNIQUE KEY (v)", "(1, NULL, 0), (2, NULL, 0), (3, 20, 0)",
       "first:v set modify begin rollback next:v next:v next:v", "1 2 3 end"},
      {"NULL in a composite key", "UNIQUE KEY (v, y)", "(1, NULL, 1), (2, NULL, 2), (3, 20, 0)",
       "first:v set modify begin rollback next:v next:v previous:v", "1 2 3 2"},
      {"a key of its own", "PRIMARY KEY (rid), KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v set modify begin rollback next:v previous:v previous:v", "1 2 1 end"},
      {"a transaction committed, then one rolled back", "UNIQUE KEY (v)",
       "(1, NULL, 0), (2, 20, 0)",
       "first:v begin set modify commit begin rollback next:v previous:v x previous:v",
       "1 2 1 5 end"},
      {"committed, a key of its own", "PRIMARY KEY (rid), KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v begin set modify commit begin rollback next:v previous:v x", "1 2 1 5"},
      {"a savepoint rolled back to", "UNIQUE KEY (v)", "(1, NULL, 0), (2, 20, 0)",
       "first:v set modify begin savepoint back next:v previous:v previous:v commit",
       "1 2 1 end"},
      // Read inside a transaction rolled back with nothing written, then a
      // column outside the key modified: the walk on reads the next row
      // once, not the record again.
      {"nothing written, then a modify outside the key", "UNIQUE KEY (v)",
       "(1, 10, 0), (2, 20, 0)", "begin first:v rollback next:v previous:v set modify next:v",
       "1 2 1 2"},
      {"nothing written, a NULL key value, then a modify", "UNIQUE KEY (v)",
       "(1, NULL, 0), (2, NULL, 0)",
       "begin first:v rollback next:v previous:v set modify next:v", "1 2 1 2"},
      // The server's own order (no key): a row the rollback removed is not
      // read again, one it brought back is.
      {"no key, a row added", "", "(50, 1, 0)",
       "first:- begin add:1001 last:- rollback previous:- next:-", "50 1001 50 end"},
      {"no key, a row added, previous twice", "", "(50, 1, 0), (51, 2, 0)",
       "first:- begin add:1001 last:- rollback previous:- previous:- previous:-",
       "50 1001 51 50 end"},
      // Past the end the record stays current, as when nothing was added:
      // the move back finds nothing before it.
      {"no key, from the row before the one added", "", "(50, 1, 0)",
       "first:- begin add:1001 last:- previous:- rollback next:- previous:-",
       "50 1001 50 end end"},
      {"no key, nothing added", "", "(50, 1, 0)", "first:- next:- previous:-", "50 end end"},
      {"no key, a row deleted", "", "(1, 1, 0), (2, 2, 0), (3, 3, 0)",
       "first:- next:- begin delete next:- rollback previous:- previous:-", "1 2 3 2 1"},
      // Two rows added after a savepoint, the second modified, then read
      // in a walk: back to the savepoint, the record the walk stood on is
      // gone (the modify taken back names it by a row the server no longer
      // holds), and the move back reads the row before its place.
      {"no key, rows added and modified after a savepoint, past the end", "", "(50, 1, 0)",
       "first:- begin savepoint add:1001 add:1002 set modify first:- next:- next:- next:- back "
       "previous:- commit",
       "50 50 1001 1002 end 50"},
      {"no key, rows added and modified after a savepoint", "", "(50, 1, 0)",
       "first:- begin savepoint add:1001 add:1002 set modify first:- next:- next:- back "
       "previous:- commit",
       "50 50 1001 1002 50"},
      {"a key, rows added and modified after a savepoint", "PRIMARY KEY (rid)", "(50, 1, 0)",
       "first:- begin savepoint add:1001 add:1002 set modify first:- next:- next:- next:- back "
       "previous:- commit",
       "50 50 1001 1002 end 50"},
      {"no key, rows added and modified, rolled back", "", "(50, 1, 0)",
       "first:- begin add:1001 add:1002 set modify first:- next:- next:- next:- rollback "
       "previous:-",
       "50 50 1001 1002 end 50"},
      {"a key, a row added", "PRIMARY KEY (rid)", "(50, 1, 0)",
       "first:- begin add:1001 last:- rollback previous:- next:-", "50 1001 50 end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT, y INT") +
                    (c.keys[0] != 0 ? ", " : "") + c.keys +
                    "); INSERT INTO w (rid, v, y) VALUES " + c.rows +
                    "; UPDATE w SET x = 0"));
    EXPECT_EQ(c.reads, Walk(c.steps));
    ASSERT_FALSE(HasFatalFailure());
  }
}

// Fetches of one row: a record modified in a column that only breaks ties
// on the key, at the end of the rows held, is not read again by the fetch
// that goes on from it, whichever way the modify moved it among its ties.
TEST_F(DeletedRecord, ARecordModifiedAtTheEndOfAFetchIsReadOnce) {
  struct Case {
    const char* keys;
    const char* rows;  // (rid, v); x and y are 0
    int how;           // kNAReadFirst walks on by next, kNAReadLast by previous
    int x;             // the value the modify gives x
    const char* reads;
  } cases[] = {
      {"UNIQUE KEY (v)", "(1, 10), (2, 20), (3, 30)", kNAReadFirst, 5, "1 2 3 end"},
      {"UNIQUE KEY (v)", "(1, 10), (2, 20), (3, 30)", kNAReadLast, -1, "3 2 1 end"},
      {"UNIQUE KEY (v)", "(1, NULL), (2, NULL), (3, 30)", kNAReadFirst, 5, "1 2 3 end"},
      {"KEY (v)", "(1, 10), (2, 10), (3, 30)", kNAReadFirst, 5, "1 2 3 end"},
      {"KEY (v)", "(1, 10), (2, 10), (3, 30)", kNAReadLast, -1, "3 2 1 end"},
      {"UNIQUE KEY (v, y)", "(1, 10), (2, 20), (3, 30)", kNAReadFirst, 5, "1 2 3 end"},
      {"UNIQUE KEY (v DESC)", "(1, 10), (2, 20), (3, 30)", kNAReadFirst, 5, "3 2 1 end"},
      {"UNIQUE KEY (v DESC)", "(1, 10), (2, 20), (3, 30)", kNAReadLast, -1, "1 2 3 end"},
      // Moved back among its ties: nothing to pass over.
      {"UNIQUE KEY (v)", "(1, 10), (2, 20), (3, 30)", kNAReadFirst, -1, "1 2 3 end"},
  };
  auto* small = new qghost::ConnectionDescription();
  small->AddRef();
  qg::rig::DescribeOnSocket(small, database_.Name(), qg::rig::kPasswordAccount,
                            u"QG Cache Size=1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.rows + " x=" + std::to_string(c.x));
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT, y INT, ") +
                    c.keys + "); INSERT INTO w (rid, v) VALUES " + c.rows +
                    "; UPDATE w SET x = 0, y = 0"));
    auto [h, d] = Open(u"w", small);
    ASSERT_NE(nullptr, d);
    INAError* slot = nullptr;
    std::string walk = Read(d, h, u"v", c.how);
    CAny value;
    value.SetI8(c.x);
    ASSERT_TRUE(d->bWriteItemValue(h, 2, reinterpret_cast<intptr_t>(&value), &slot));
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    for (int n = 0; n < 3; ++n) {
      walk += " " + Read(d, h, u"v", c.how == kNAReadFirst ? kNAReadNext : kNAReadPrevious);
    }
    EXPECT_EQ(c.reads, walk);
    qg::rig::CloseOpenedTables(&opened_);
  }
  small->Release();
}

// Fetches of one or two rows: a record modified in a column that only
// breaks ties on the key, so that it moves past several rows of its tie
// into rows not yet fetched, is not read again when the walk comes to its
// new place.
TEST_F(DeletedRecord, ARecordModifiedPastItsTiesIsReadOnce) {
  // Along v ascending, x (or rid) breaking ties: 7 1 2 3 4 5 6.
  const char* by_x = "(7, 5, 7), (1, 10, 1), (2, 10, 2), (3, 10, 3), (4, 10, 4), (5, 10, 5), "
                     "(6, 20, 6)";
  const char* by_rid = "(7, 5, 0), (1, 10, 0), (2, 10, 0), (3, 10, 0), (4, 10, 0), (5, 10, 0), "
                       "(6, 20, 0)";
  // Along v ascending, tied on NULL: 1 2 3 4 5 7 6.
  const char* by_null = "(7, 15, 0), (1, NULL, 0), (2, NULL, 0), (3, NULL, 0), (4, NULL, 0), "
                        "(5, NULL, 0), (6, 20, 0)";
  struct Case {
    const char* keys;
    const char* rows;  // (rid, v, x)
    int cache;         // rows a fetch holds
    int how;           // kNAReadFirst walks on by next, kNAReadLast by previous
    int before;        // reads before the modify, the first (or last) one included
    int item;          // set before the modify: 0 (rid) or 2 (x)
    int value;
    const char* reads;
  } cases[] = {
      {"KEY (v), UNIQUE KEY (x)", by_x, 1, kNAReadFirst, 2, 2, 50, "7 1 2 3 4 5 6 end"},
      {"KEY (v), UNIQUE KEY (x)", by_x, 2, kNAReadFirst, 2, 2, 50, "7 1 2 3 4 5 6 end"},
      {"KEY (v), UNIQUE KEY (x)", by_x, 1, kNAReadLast, 3, 2, -50, "6 5 4 3 2 1 7 end"},
      {"KEY (v), UNIQUE KEY (x)", by_x, 2, kNAReadLast, 3, 2, -50, "6 5 4 3 2 1 7 end"},
      {"KEY (v DESC), UNIQUE KEY (x)", by_x, 1, kNAReadFirst, 2, 2, 50, "6 1 2 3 4 5 7 end"},
      {"KEY (v DESC), UNIQUE KEY (x)", by_x, 2, kNAReadLast, 2, 2, -50, "7 5 4 3 2 1 6 end"},
      {"KEY (v)", by_rid, 1, kNAReadFirst, 2, 0, 100, "7 1 2 3 4 5 6 end"},
      {"KEY (v)", by_rid, 2, kNAReadLast, 3, 0, -100, "6 5 4 3 2 1 7 end"},
      {"KEY (v DESC)", by_rid, 1, kNAReadFirst, 2, 0, 100, "6 1 2 3 4 5 7 end"},
      {"UNIQUE KEY (v)", by_null, 2, kNAReadFirst, 1, 0, 100, "1 2 3 4 5 7 6 end"},
      {"UNIQUE KEY (v)", by_null, 1, kNAReadLast, 3, 0, -100, "6 7 5 4 3 2 1 end"},
      {"PRIMARY KEY (rid), KEY (v)", by_rid, 1, kNAReadFirst, 2, 0, 100, "7 1 2 3 4 5 6 end"},
      {"PRIMARY KEY (rid), KEY (v)", by_rid, 2, kNAReadLast, 3, 0, -100, "6 5 4 3 2 1 7 end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + ", " + std::to_string(c.cache) + " a fetch, " +
                 (c.how == kNAReadFirst ? "next" : "previous") + ", item " +
                 std::to_string(c.item) + " = " + std::to_string(c.value));
    auto* small = new qghost::ConnectionDescription();
    small->AddRef();
    const std::string size = "QG Cache Size=" + std::to_string(c.cache);
    qg::rig::DescribeOnSocket(small, database_.Name(), qg::rig::kPasswordAccount,
                              std::u16string(size.begin(), size.end()).c_str());
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT NOT NULL, ") +
                    c.keys + "); INSERT INTO w VALUES " + c.rows));
    auto [h, d] = Open(u"w", small);
    ASSERT_NE(nullptr, d);
    INAError* slot = nullptr;
    const int on = c.how == kNAReadFirst ? kNAReadNext : kNAReadPrevious;
    std::string walk = Read(d, h, u"v", c.how);
    for (int n = 1; n < c.before; ++n) walk += " " + Read(d, h, u"v", on);
    CAny value;
    value.SetI8(c.value);
    ASSERT_TRUE(d->bWriteItemValue(h, c.item, reinterpret_cast<intptr_t>(&value), &slot));
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    for (int n = 0; n < 8; ++n) {
      const std::string rid = Read(d, h, u"v", on);
      walk += " " + rid;
      if (rid == "end" || rid.rfind("failed", 0) == 0) break;
    }
    EXPECT_EQ(c.reads, walk);
    qg::rig::CloseOpenedTables(&opened_);
    small->Release();
  }
}

// Fetches of three rows: a row passed over where a modify moved it, in the
// rows held when the walk starts again from an end, is read there.
TEST_F(DeletedRecord, AWalkFromAnEndReadsARowPassedOver) {
  auto* small = new qghost::ConnectionDescription();
  small->AddRef();
  qg::rig::DescribeOnSocket(small, database_.Name(), qg::rig::kPasswordAccount,
                            u"QG Cache Size=3");
  // Along v, then x: 1 2 3 4; the modify moves 4 before 1, into the short
  // part the walk back fetches last, and the walk stands on 1 there.
  ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v INT, x INT NOT "
                  "NULL, KEY (v), UNIQUE KEY (x)); INSERT INTO w SELECT seq, 10, seq FROM "
                  "seq_1_to_4"));
  EXPECT_EQ("4 3 2 1 4 1 2 3 end",
            Walk("last:v set:-50 modify previous:v previous:v previous:v first:v next:v next:v "
                 "next:v next:v",
                 small));
  small->Release();
}

// A rollback with nothing written leaves a walk as it was, also along an
// order whose values cannot place the record (a spatial value, a big5 text
// the connection shows as '?', a FLOAT): the walk on reads each row once.
TEST_F(DeletedRecord, ARollbackWithNothingWrittenLeavesTheWalkAsItWas) {
  struct Case {
    const char* what;
    const char* columns;  // after rid
    const char* rows;
    const char16_t* key;
    bool unicode;
    const char* steps;  // first, last, next, previous, begin, nest, undo (of it), rollback
    const char* reads;
  } cases[] = {
      {"a GEOMETRY among ties", "c1 INT, c2 GEOMETRY, KEY (c1)",
       "(3, NULL, POINT(1, 1)), (5, NULL, POINT(0, 0)), (1, 0, NULL)", u"c1", true,
       "begin first rollback next next next", "3 5 1 end"},
      {"a GEOMETRY among ties, nested levels", "c1 INT, c2 GEOMETRY, KEY (c1)",
       "(3, NULL, POINT(1, 1)), (5, NULL, POINT(0, 0)), (1, 0, NULL)", u"c1", true,
       "begin nest first nest undo undo next next next rollback", "3 5 1 end"},
      {"big5 shown as '?', the table's order",
       "c1 FLOAT, c2 VARCHAR(20) CHARACTER SET big5, KEY (c1)",
       "(1, NULL, X'A46A'), (8, NULL, X'A46A'), (3, 0, 'z')", u"", false,
       "begin nest first nest undo undo next next next rollback", "1 8 3 end"},
      {"a FLOAT key", "c1 FLOAT, c2 INT, KEY (c1)", "(1, 0.1, 1), (2, 0.1, 2), (3, 0.2, 0)",
       u"c1", true, "begin first next rollback next next previous", "1 2 3 end 2"},
      // Past either end the record stays current: the move back reads the
      // record beside it, not the record itself again.
      {"no unique key, past the end", "c1 INT", "(1, 1), (2, 2), (3, 3)", u"", true,
       "begin first next next nest undo next previous rollback", "1 2 3 end 2"},
      {"no unique key, before the first", "c1 INT", "(1, 1), (2, 2), (3, 3)", u"", true,
       "begin last previous previous nest undo previous next rollback", "3 2 1 end 2"},
      {"a FLOAT key, past the end", "c1 FLOAT, KEY (c1)", "(1, 0.1), (2, 0.1), (3, 0.2)", u"c1",
       true, "begin first next next nest undo next previous rollback", "1 2 3 end 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, ") +
                    c.columns + "); INSERT INTO w VALUES " + c.rows));
    auto* described = new qghost::ConnectionDescription();
    described->AddRef();
    qg::rig::DescribeOnSocket(described, database_.Name(), qg::rig::kPasswordAccount,
                              c.unicode ? u"" : u"QG Unicode Support=0");
    auto [h, d] = Open(u"w", described);
    ASSERT_NE(nullptr, d);
    INAError* slot = nullptr;
    std::string reads;
    int depth = 0;
    const std::string steps = c.steps;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      const std::string step = steps.substr(from, to - from);
      from = to + 1;
      if (step == "first" || step == "last" || step == "next" || step == "previous") {
        const int how = step == "first"  ? kNAReadFirst
                        : step == "last" ? kNAReadLast
                        : step == "next" ? kNAReadNext
                                         : kNAReadPrevious;
        reads += (reads.empty() ? "" : " ") + Read(d, h, c.key, how);
        continue;
      }
      const std::u16string level = u"n" + std::u16string(1, static_cast<char16_t>(u'0' + depth));
      bool ok = false;
      if (step == "begin") ok = manager_->bBeginTransaction(described, u"t", &slot);
      if (step == "rollback") ok = manager_->bRollbackTransaction(described, u"t", &slot);
      if (step == "nest") {
        ++depth;
        const std::u16string name = u"n" + std::u16string(1, static_cast<char16_t>(u'0' + depth));
        ok = manager_->bBeginTransaction(described, name.c_str(), &slot);
      }
      if (step == "undo") {
        ok = manager_->bRollbackTransaction(described, level.c_str(), &slot);
        --depth;
      }
      ASSERT_TRUE(ok) << step << ": " << qg::rig::TakeMessage(slot);
    }
    EXPECT_EQ(c.reads, reads);
    ASSERT_NO_FATAL_FAILURE(EndTransactionLeftOpen(steps, described));
    qg::rig::CloseOpenedTables(&opened_);
    described->Release();
  }
}

}  // namespace
