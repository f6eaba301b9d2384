// A walk that streams its order: what ends the stream, and that the walk
// then goes on by key without losing or repeating a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/stream_watch.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "host/core/driver_objects.h"

namespace {

using qg::rig::Narrow;

class StreamedWalks : public qg::rig::HostTableServerTest {
 protected:
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static std::string Record(CNADispatcher* d, qghost::FileDescription* h, int columns) {
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bReadItemValue(h, i, reinterpret_cast<intptr_t>(&value), &slot))
          << Message(slot);
      if (i > 0) line += '\t';
      line += qg::rig::ValueText(value);
    }
    return line;
  }
  // Every record along `key` from the first, `columns` items each; `each`
  // runs after each record read, with the count read so far.
  std::vector<std::string> Walk(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key,
                                int columns, const std::function<void(size_t)>& each = nullptr) {
    const auto name = reinterpret_cast<intptr_t>(key);
    std::vector<std::string> walked;
    INAError* slot = nullptr;
    for (int direction = kNAReadFirst;; direction = kNAReadNext) {
      int32_t end = 0;
      if (!d->bRead(h, name, direction, 0, 1, 0, 0, &slot) ||
          !d->bIsAtEnd(h, name, reinterpret_cast<intptr_t>(&end), &slot)) {
        ADD_FAILURE() << Message(slot);
        break;
      }
      if (end != 0) break;
      walked.push_back(Record(d, h, columns));
      if (each) each(walked.size());
    }
    return walked;
  }
  // Runs after each record walked: every `every` records (0: never) the
  // first record of a detail table whose first row is (1, 3), read through
  // its own handle: another statement on the walk's connection.
  static std::function<void(size_t)> DetailReadEvery(CNADispatcher* d, qghost::FileDescription* h,
                                                     size_t every) {
    return [d, h, every](size_t read) {
      if (every == 0 || read % every != 0) return;
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u"id"), kNAReadFirst, 0, 1, 0, 0, &slot))
          << Message(slot);
      EXPECT_EQ("1\t3", Record(d, h, 2));
    };
  }
  CNAConnection* ConnectionOf(CNADispatcher* d, qghost::FileDescription* h) {
    CNASession* s = d->pclFindSession(h);
    EXPECT_NE(nullptr, s);
    CNAConnection* c = s->pclGetConnection();
    ReleaseBoth(s);
    return c;
  }
};

// A master walk and a detail read on the same connection: each detail read
// is another statement on the master's connection, which ends the
// master's stream; the master goes on by key from the part it holds, and
// reads every row once, in order, at every fetch size.
TEST_F(StreamedWalks, AnotherStatementOnTheConnectionEndsTheStreamAndTheWalkGoesOn) {
  ASSERT_TRUE(Sql("CREATE TABLE m (id INT PRIMARY KEY, v VARCHAR(20), b VARBINARY(8)) "
                  "ENGINE=InnoDB; "
                  "INSERT INTO m SELECT seq, IF(seq % 7 = 0, NULL, CONCAT('v', seq)), "
                  "IF(seq % 5 = 0, X'00FF00', UNHEX(HEX(seq))) FROM seq_1_to_400; "
                  "CREATE TABLE dt (id INT PRIMARY KEY, w INT) ENGINE=InnoDB; "
                  "INSERT INTO dt SELECT seq, seq * 3 FROM seq_1_to_5"));
  auto [hm, dm] = Open(u"m");
  auto [hd, dd] = Open(u"dt");
  CNAConnection* connection = ConnectionOf(dm, hm);
  ASSERT_EQ(connection, ConnectionOf(dd, hd));
  const std::vector<std::string> expected =
      ServerRows("SELECT id, IFNULL(v, 'NULL'), HEX(b) FROM m ORDER BY id");
  for (int64_t fetch : {int64_t{7}, int64_t{50}}) {
    connection->m_nCacheSize = fetch;
    // Detail reads every `every` rows (0: none, the whole walk streams).
    for (size_t every : {0, 1, 30}) {
      const std::vector<std::string> walked =
          Walk(dm, hm, u"id", 3, DetailReadEvery(dd, hd, every));
      EXPECT_EQ(expected, walked) << "fetch " << fetch << ", detail every " << every;
    }
  }
}

// The parts of a stream are sized from the first row each reads (and
// start small, growing part by part): rows far longer or far shorter than
// the first, NULLs among them, still come each once, in order, whether the
// whole walk streams or another statement ends the stream mid-part.
TEST_F(StreamedWalks, RowsLongerOrShorterThanAPartsFirstComeEachOnce) {
  ASSERT_TRUE(Sql("CREATE TABLE dt (id INT PRIMARY KEY, w INT) ENGINE=InnoDB; "
                  "INSERT INTO dt VALUES (1, 3)"));
  struct Case {
    const char* table;
    const char* values;  // v of row seq
  } cases[] = {
      // Short rows first, then rows of hundreds of bytes.
      {"sl", "IF(seq <= 10, 'a', REPEAT(CHAR(65 + seq % 26), 500 + seq % 300))"},
      // Rows of kilobytes first, then rows of a byte or NULL.
      {"ls", "IF(seq <= 10, REPEAT('y', 3000 + seq), IF(seq % 3 = 0, NULL, 'b'))"},
      // Lengths swinging from row to row.
      {"sw", "IF(seq % 2 = 0, REPEAT('z', seq % 2000), IF(seq % 5 = 0, NULL, ''))"},
  };
  auto [hd, dd] = Open(u"dt");
  for (const Case& c : cases) {
    const std::string table = c.table;
    ASSERT_TRUE(Sql("CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(4000)) "
                    "ENGINE=InnoDB; INSERT INTO " + table + " SELECT seq, " + c.values +
                    " FROM seq_1_to_3000"));
    auto [h, d] = Open(std::u16string(table.begin(), table.end()));
    ASSERT_EQ(ConnectionOf(d, h), ConnectionOf(dd, hd));
    const std::vector<std::string> expected =
        ServerRows("SELECT id, IFNULL(v, 'NULL') FROM " + table + " ORDER BY id");
    for (size_t every : {0, 700}) {
      EXPECT_EQ(expected, Walk(d, h, u"id", 2, DetailReadEvery(dd, hd, every)))
          << table << ", detail every " << every;
    }
  }
}

// A host that stops in the middle of a streamed walk does not hold back
// another connection's ALTER TABLE: the unread stream is ended, and the
// walk goes on afterwards from where it stood.
TEST_F(StreamedWalks, AStreamLeftUnreadEndsAndOtherConnectionsAlterTheTable) {
  // Rows enough that the server cannot hand the rest of the stream to the
  // socket at once (its statement then stays open while unread).
  ASSERT_TRUE(Sql("CREATE TABLE big (id INT PRIMARY KEY, a INT, pad CHAR(200)) ENGINE=InnoDB; "
                  "INSERT INTO big SELECT seq, seq % 13, REPEAT('p', 200) FROM seq_1_to_60000"));
  auto [h, d] = Open(u"big");
  ConnectionOf(d, h)->m_nCacheSize = 100;
  const auto key = reinterpret_cast<intptr_t>(u"id");
  INAError* slot = nullptr;
  std::vector<std::string> walked;
  int direction = kNAReadFirst;
  for (int i = 0; i < 250; ++i) {
    ASSERT_TRUE(d->bRead(h, key, direction, 0, 1, 0, 0, &slot)) << Message(slot);
    walked.push_back(Record(d, h, 2));
    direction = kNAReadNext;
  }
  EXPECT_EQ(1, NAStreamWatch::nWatched());
  // Without the stream ended, the ALTER would wait out its lock timeout.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Sql("SET SESSION lock_wait_timeout = 20; ALTER TABLE big ADD INDEX ia (a)"));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(waited, 15.0);
  EXPECT_EQ(0, NAStreamWatch::nWatched());
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(d->bRead(h, key, kNAReadNext, 0, 1, 0, 0, &slot)) << Message(slot);
    walked.push_back(Record(d, h, 2));
  }
  EXPECT_EQ(ServerRows("SELECT id, a FROM big ORDER BY id LIMIT 550"), walked);
}


// A walk backward streams the opposite order from the boundary of its first
// fetch on, one statement however many fetches it reads, and reads every row
// once in reverse order, also when another statement on the connection ends
// the stream now and then. Turning forward in the middle, or running off
// the first record (after a last part that came whole, and one that did
// not), goes on from the record it stands on.
TEST_F(StreamedWalks, AWalkBackwardStreamsTheOppositeOrderInOneStatement) {
  ASSERT_TRUE(Sql("CREATE TABLE bw (id INT PRIMARY KEY, g INT, v VARCHAR(20), "
                  "KEY k (g, v DESC, id)) ENGINE=InnoDB; "
                  "INSERT INTO bw SELECT seq, seq % 7, IF(seq % 11 = 0, NULL, "
                  "CONCAT('v', seq % 13)) FROM seq_1_to_400; "
                  "CREATE TABLE dt (id INT PRIMARY KEY, w INT) ENGINE=InnoDB; "
                  "INSERT INTO dt VALUES (1, 3)"));
  auto [h, d] = Open(u"bw");
  auto [hd, dd] = Open(u"dt");
  CNAConnection* connection = ConnectionOf(d, h);
  ASSERT_EQ(connection, ConnectionOf(dd, hd));
  const std::vector<std::string> order = ServerRows(
      "SELECT id, g, IFNULL(v, 'NULL') FROM bw ORDER BY g, v DESC, id");
  ASSERT_EQ(400u, order.size());
  const auto key = reinterpret_cast<intptr_t>(u"k");
  INAError* slot = nullptr;
  // One read; the record read, or "" at the end.
  auto read = [&](int direction) -> std::string {
    int32_t end = 0;
    EXPECT_TRUE(d->bRead(h, key, direction, 0, 1, 0, 0, &slot)) << Message(slot);
    EXPECT_TRUE(d->bIsAtEnd(h, key, reinterpret_cast<intptr_t>(&end), &slot)) << Message(slot);
    return end != 0 ? std::string() : Record(d, h, 3);
  };
  ASSERT_TRUE(Sql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1"));
  // 400 rows: parts of 50 and 8 end on a whole part, those of 7 and 1 not.
  for (int64_t fetch : {int64_t{1}, int64_t{7}, int64_t{8}, int64_t{50}, int64_t{-2}}) {
    connection->m_nCacheSize = fetch;
    for (size_t every : {0, 1, 30}) {
      const std::string label = "fetch " + std::to_string(fetch) + ", detail every " +
                                std::to_string(every);
      ASSERT_TRUE(Sql("TRUNCATE TABLE mysql.general_log"));
      std::vector<std::string> walked;
      for (std::string r = read(kNAReadLast); !r.empty(); r = read(kNAReadPrevious)) {
        walked.push_back(r);
        DetailReadEvery(dd, hd, every)(walked.size());
      }
      EXPECT_TRUE(std::equal(order.rbegin(), order.rend(), walked.begin(), walked.end()))
          << label;
      if (every == 0) {
        // The reads of the table: the first, the last part, one stream and,
        // when its last part came whole, the part read again.
        const std::vector<std::string> selects = ServerRows(
            "SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE 'SELECT%FROM `bw`%' "
            "AND argument NOT LIKE '%COUNT(*)%'");
        ASSERT_EQ(1u, selects.size());
        EXPECT_GE(4, std::stoi(selects[0])) << label;
      }
      // Off the first record: the next is the second.
      EXPECT_EQ(order[1], read(kNAReadNext)) << label;
      // Backward to the middle, then forward: the records after it.
      std::vector<std::string> turned;
      std::string r = read(kNAReadLast);
      for (int i = 0; i < 222; ++i) r = read(kNAReadPrevious);
      ASSERT_EQ(order[399 - 222], r) << label;
      for (int i = 0; i < 60; ++i) turned.push_back(read(kNAReadNext));
      EXPECT_TRUE(std::equal(order.begin() + 178, order.begin() + 238, turned.begin(),
                             turned.end()))
          << label;
      // And back again.
      EXPECT_EQ(order[236], read(kNAReadPrevious)) << label;
    }
  }
  ASSERT_TRUE(Sql("SET GLOBAL general_log = 0; TRUNCATE TABLE mysql.general_log; "
                  "SET GLOBAL log_output = 'FILE'"));
}

}  // namespace

namespace {

// The first part of a walk along a key is read along the server's index of
// the key; when another connection dropped that index after the table was
// described, the walk reads the same rows without it.
TEST_F(StreamedWalks, AKeyWhoseIndexWentAwayIsStillWalked) {
  ASSERT_TRUE(Sql("CREATE TABLE x (id INT PRIMARY KEY, g INT, KEY `k``1` (g, id)) ENGINE=InnoDB; "
                  "INSERT INTO x SELECT seq, seq % 9 FROM seq_1_to_300"));
  auto [h, d] = Open(u"x");
  ConnectionOf(d, h)->m_nCacheSize = 40;
  const std::vector<std::string> expected = ServerRows("SELECT id, g FROM x ORDER BY g, id");
  for (bool dropped : {false, true}) {
    if (dropped) {
      ASSERT_TRUE(Sql("ALTER TABLE x DROP INDEX `k``1`"));
    }
    EXPECT_EQ(expected, Walk(d, h, u"k`1", 2)) << "index dropped " << dropped;
  }
}

// With no fetch size set, a walk from the start reads a short first fetch
// along the server's index (each row a lookup by the key entry: one part
// of records, at most 256), then the rest of the order in whole fetches:
// streamed while nothing else uses the connection (sorted by the server's
// own plan), else by key along the index. Either way every row comes once,
// in order.
TEST_F(StreamedWalks, AWalkFromTheStartReadsAShortFetchAlongTheIndexFirst) {
  ASSERT_TRUE(Sql("CREATE TABLE fp (id INT PRIMARY KEY, g INT, v VARCHAR(200), KEY k (g, id)) "
                  "ENGINE=InnoDB; "
                  "INSERT INTO fp SELECT seq, seq % 13, IF(seq % 11 = 0, NULL, "
                  "REPEAT(CHAR(65 + seq % 26), seq % 60)) FROM seq_1_to_9000; "
                  "CREATE TABLE dt (id INT PRIMARY KEY, w INT) ENGINE=InnoDB; "
                  "INSERT INTO dt VALUES (1, 3)"));
  auto [h, d] = Open(u"fp");
  auto [hd, dd] = Open(u"dt");
  CNAConnection* connection = ConnectionOf(d, h);
  ASSERT_EQ(connection, ConnectionOf(dd, hd));
  connection->m_nCacheSize = -2;
  const std::vector<std::string> expected =
      ServerRows("SELECT id, g, IFNULL(v, 'NULL') FROM fp ORDER BY g, id");
  ASSERT_TRUE(Sql("SET GLOBAL log_output = 'TABLE'; TRUNCATE TABLE mysql.general_log; "
                  "SET GLOBAL general_log = 1"));
  // Detail reads every `every` rows (0: none).
  for (size_t every : {0, 1000}) {
    const std::vector<std::string> walked = Walk(d, h, u"k", 3, DetailReadEvery(dd, hd, every));
    EXPECT_EQ(expected, walked) << "detail every " << every;
  }
  ASSERT_TRUE(Sql("SET GLOBAL general_log = 0"));
  CNASession* session = d->pclFindSession(h);
  ASSERT_NE(nullptr, session);
  const int64_t record = session->pclGetTableDescription()->nGetTotalSize();
  ReleaseBoth(session);
  ASSERT_GT(record, 0);
  const std::vector<std::string> first = ServerRows(
      "SELECT SUBSTRING_INDEX(argument, 'LIMIT ', -1) FROM mysql.general_log "
      "WHERE argument LIKE 'SELECT%FROM `fp` FORCE INDEX%' AND argument NOT LIKE '%WHERE%'");
  ASSERT_EQ(2u, first.size());
  for (const std::string& limit : first) {
    EXPECT_EQ(std::to_string(std::min<int64_t>(128 * 1024 / record, 256)), limit);
  }
  // A stream of the rest of the order (no LIMIT) leaves the plan to the
  // server, which sorts the rest once; a fetch by key, which stops at its
  // LIMIT, reads along the index.
  for (bool streamed : {true, false}) {
    const std::vector<std::string> hinted = ServerRows(
        std::string("SELECT INSTR(argument, 'FORCE INDEX') > 0 FROM mysql.general_log "
                    "WHERE argument LIKE 'SELECT%FROM `fp`%WHERE%' AND argument ") +
        (streamed ? "NOT " : "") + "LIKE '%LIMIT%'");
    ASSERT_FALSE(hinted.empty()) << "streamed " << streamed;
    for (const std::string& h : hinted) EXPECT_EQ(streamed ? "0" : "1", h) << "streamed " << streamed;
  }
  ASSERT_TRUE(Sql("TRUNCATE TABLE mysql.general_log; SET GLOBAL log_output = 'FILE'"));
}

}  // namespace
