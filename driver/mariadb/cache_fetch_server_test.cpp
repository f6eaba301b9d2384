// Reads through the record cache of a walk fetched in parts, against the
// binary's private server: the cache goes on across the fetches, so that a
// walk back is served from it; a record read from a fetch whose result is
// gone is written as the row it was read from and no other (keys that are
// integers, binary, dates, NULL, or no key at all), also while another
// connection writes; the session's record set taken from such a cache
// serves client-side keys and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/record_source.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::rig::TakeMessage;

class CachedWalks : public qg::rig::HostTableServerTest {
 protected:
  // A read; false at the end. A failed read fails the test unless
  // `failure` takes its message.
  static bool Read(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key, int how,
                   intptr_t flags = 0, std::string* failure = nullptr) {
    INAError* slot = nullptr;
    bool ok = d->bRead(h, reinterpret_cast<intptr_t>(key), how, flags, 1, 0, 0, &slot);
    if (failure != nullptr) {
      *failure = ok ? "" : TakeMessage(slot);
    } else {
      EXPECT_TRUE(ok) << TakeMessage(slot);
    }
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end), &slot);
    TakeMessage(slot);
    return ok && at_end == 0;
  }
  // The current record's first `columns` items, tab-joined, NULL as NULL,
  // bytes in hex.
  static std::string Row(CNADispatcher* d, qghost::FileDescription* h, int columns) {
    std::string line;
    INAError* slot = nullptr;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      EXPECT_TRUE(d->bReadItemValue(h, i, reinterpret_cast<intptr_t>(&value), &slot))
          << TakeMessage(slot);
      line += i > 0 ? "\t" : "";
      line += qg::rig::ValueText(value);
    }
    return line;
  }
  static void SetText(CNADispatcher* d, qghost::FileDescription* h, int column,
                      const char16_t* v) {
    CAny value;
    value.SetPSTRW(v);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, column, reinterpret_cast<intptr_t>(&value), &slot))
        << TakeMessage(slot);
  }
  // Reads along `key` in fetches of `rows`, through the record cache of
  // the object reading along it.
  CNARefPtr<CNATableAccess> CacheWalk(CNADispatcher* d, qghost::FileDescription* h,
                                      const char16_t* key, int64_t rows) {
    CNASession* session = d->pclFindSession(h);
    EXPECT_NE(nullptr, session);
    if (session == nullptr) return CNARefPtr<CNATableAccess>();
    CNARefPtr<CNASession> hold(session);
    session->pclGetConnection()->m_nCacheSize = rows;
    EXPECT_TRUE(Read(d, h, key, kNAReadFirst));
    CNARefPtr<CNATableAccess> access(session->pclFindTableAccess(key));
    EXPECT_TRUE(access);
    if (access) access->EnableCache(true);
    return access;
  }
  long long Selects() {
    std::vector<std::string> row = ServerRows("SHOW GLOBAL STATUS LIKE 'Com_select'");
    return row.size() == 1 ? std::stoll(row[0].substr(row[0].find('\t') + 1)) : -1;
  }
};

// Forward the walk fetches part after part into the cache; back from its
// end, and forward again, the cache serves every record without a SELECT;
// positions in thousandths count the whole order.
TEST_F(CachedWalks, TheCacheGoesOnAcrossFetches) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k)); "
                  "INSERT INTO t SELECT seq, IF(seq % 5 = 0, NULL, seq % 4), "
                  "CONCAT('v', seq) FROM seq_1_to_17"));
  const std::vector<std::string> order = ServerRows("SELECT id, k, v FROM t ORDER BY k, id");
  auto [h, d] = Open(u"t");
  CNARefPtr<CNATableAccess> access = CacheWalk(d, h, u"k", 4);
  ASSERT_TRUE(access);
  std::vector<std::string> walked;
  for (bool f = Read(d, h, u"k", kNAReadFirst); f; f = Read(d, h, u"k", kNAReadNext)) {
    walked.push_back(Row(d, h, 3));
  }
  EXPECT_EQ(order, walked);
  EXPECT_TRUE(access->bIsCacheFull());
  const long long start = Selects();
  const long long idle = Selects() - start;
  const long long before = Selects();
  walked.clear();
  while (Read(d, h, u"k", kNAReadPrevious)) walked.insert(walked.begin(), Row(d, h, 3));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
  EXPECT_EQ(order[9], Row(d, h, 3));
  EXPECT_EQ(idle, Selects() - before);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.end() - 1), walked);
  int32_t per_mille = 0;
  CNAError error;
  ASSERT_TRUE(access->bGetPositionPerMille(&per_mille, &error));
  EXPECT_EQ(CNATableAccess::nPerMilleOf(10, 17), per_mille);
}

// A record read from a fetch whose result a later fetch replaced is
// modified and deleted as the row it was read from, whatever names it: an
// integer, binary or date key, a unique key holding NULL, or the whole row
// of a table without key. Rows another connection adds or changes
// meanwhile are not touched.
TEST_F(CachedWalks, AWriteThroughACachedRowReachesThatRow) {
  struct Case {
    const char* create;
    const char* key;  // the id column's SQL for row n (n from 1)
  };
  const Case cases[] = {
      {"CREATE TABLE t (id INT PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k))", "seq"},
      {"CREATE TABLE t (id INT, k INT NULL, v VARCHAR(8), KEY (k))", "seq"},
      {"CREATE TABLE t (id VARBINARY(4) PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k))",
       "IF(seq = 3, X'00', CONCAT(CHAR(seq), X'00'))"},
      {"CREATE TABLE t (id DATE PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k))",
       "DATE_ADD('2024-02-27', INTERVAL seq DAY)"},
      {"CREATE TABLE t (id INT NULL, k INT NULL, v VARCHAR(8), UNIQUE KEY (id), KEY (k))",
       "IF(seq IN (2, 6), NULL, seq)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS t; ") + c.create +
                    "; INSERT INTO t SELECT " + c.key +
                    ", IF(seq % 4 = 0, NULL, seq % 3), CONCAT('v', seq) FROM seq_1_to_11"));
    const std::string all = "SELECT HEX(id), k, v FROM t ORDER BY v";
    const std::vector<std::string> order = ServerRows(
        "SELECT v FROM t ORDER BY k, id" +
        std::string(std::string(c.create).find("PRIMARY") == std::string::npos ? ", v" : ""));
    auto [h, d] = Open(u"t");
    CNARefPtr<CNATableAccess> access = CacheWalk(d, h, u"k", 3);
    ASSERT_TRUE(access);
    for (bool f = Read(d, h, u"k", kNAReadFirst); f; f = Read(d, h, u"k", kNAReadNext)) {
    }
    ASSERT_TRUE(access->bIsCacheFull());
    // Another connection adds a row and changes one not read again.
    ASSERT_TRUE(Sql(std::string("INSERT INTO t SELECT ") + c.key +
                    ", NULL, 'other' FROM seq_20_to_20"));
    ASSERT_TRUE(Sql("UPDATE t SET v = 'v11x' WHERE v = 'v11'"));
    std::vector<std::string> expected = ServerRows(all);
    // Back to the second record of the order: its fetch is long gone.
    for (size_t i = 0; i + 2 < order.size(); ++i) ASSERT_TRUE(Read(d, h, u"k", kNAReadPrevious));
    const std::string second = Row(d, h, 3);
    ASSERT_EQ(order[1], second.substr(second.rfind('\t') + 1));
    SetText(d, h, 2, u"w1");
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
    for (std::string& row : expected) {
      const size_t v = row.rfind('\t') + 1;
      if (row.substr(v) == order[1]) row = row.substr(0, v) + "w1";
    }
    std::vector<std::string> now = ServerRows(all);
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return a.substr(a.rfind('\t') + 1) < b.substr(b.rfind('\t') + 1);
    });
    EXPECT_EQ(expected, now);
    // Written again from the record as modified; then one of the fifth
    // record's fetch is deleted.
    SetText(d, h, 2, u"w2");
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
    EXPECT_EQ(1u, ServerRows("SELECT v FROM t WHERE v = 'w2'").size());
    EXPECT_EQ(0u, ServerRows("SELECT v FROM t WHERE v = 'w1'").size());
    // Its key value moved past every other record's: it stays at its place
    // in the walk, as modified, and is written there again.
    SetText(d, h, 1, u"99");
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
    ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    const std::string third = Row(d, h, 3);
    EXPECT_EQ(order[2], third.substr(third.rfind('\t') + 1));
    ASSERT_TRUE(Read(d, h, u"k", kNAReadPrevious));
    const std::string moved = Row(d, h, 3);
    EXPECT_EQ("99\tw2", moved.substr(moved.find('\t') + 1));
    SetText(d, h, 2, u"w3");
    ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
    EXPECT_EQ((std::vector<std::string>{"99\tw3"}), ServerRows("SELECT k, v FROM t WHERE k = 99"));
    ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    const std::string fifth = Row(d, h, 3);
    ASSERT_EQ(order[4], fifth.substr(fifth.rfind('\t') + 1));
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << TakeMessage(slot);
    EXPECT_EQ(0u, ServerRows("SELECT v FROM t WHERE v = '" + order[4] + "'").size());
    EXPECT_EQ(11u, ServerRows("SELECT v FROM t").size());
    // The walk goes on past the deleted record, from the cache.
    ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    const std::string sixth = Row(d, h, 3);
    EXPECT_EQ(order[5], sixth.substr(sixth.rfind('\t') + 1));
    ASSERT_TRUE(Read(d, h, u"k", kNAReadPrevious));
    const std::string fourth = Row(d, h, 3);
    EXPECT_EQ(order[3], fourth.substr(fourth.rfind('\t') + 1));
  }
}

// A record added through the session joins a walk through the cache: at
// the end of a cache holding the whole order, and, asked with 0x4000 and
// 0x40, at the end of one that held part of it (the rest read first); the
// walk stands on it. Otherwise the walk stays where it stood.
TEST_F(CachedWalks, AnAddedRecordJoinsTheCache) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k)); "
                  "INSERT INTO t SELECT seq, seq % 4, CONCAT('v', seq) FROM seq_1_to_10"));
  const std::vector<std::string> order = ServerRows("SELECT id, k, v FROM t ORDER BY k, id");
  auto [h, d] = Open(u"t");
  INAError* slot = nullptr;
  struct Case {
    intptr_t options;
    bool whole;          // the walk read the whole order first
    bool joins;          // the walk stands on the added record
  } cases[] = {{0, false, false}, {0x4040, false, true}, {0, true, true}};
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << (c.whole ? " whole" : " part"));
    CNARefPtr<CNATableAccess> access = CacheWalk(d, h, u"k", 3);
    ASSERT_TRUE(access);
    ASSERT_TRUE(Read(d, h, u"k", kNAReadFirst));
    if (c.whole) {
      while (Read(d, h, u"k", kNAReadNext)) {
      }
      for (int i = 0; i + 2 < static_cast<int>(order.size()); ++i) {
        ASSERT_TRUE(Read(d, h, u"k", kNAReadPrevious));
      }
    } else {
      ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
    }
    ASSERT_EQ(order[1], Row(d, h, 3));
    // Sorts first along k: not where the cache puts it.
    CAny value;
    value.SetI4(++id);
    ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << TakeMessage(slot);
    value.SetI4(0);
    ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&value), &slot))
        << TakeMessage(slot);
    SetText(d, h, 2, u"added");
    ASSERT_TRUE(d->bAdd(h, c.options, 0, &slot)) << TakeMessage(slot);
    EXPECT_EQ(c.joins, access->bIsCacheFull());
    if (c.joins) {
      EXPECT_FALSE(Read(d, h, u"k", kNAReadNext));
      ASSERT_TRUE(Read(d, h, u"k", kNAReadPrevious));
      EXPECT_EQ(order.back(), Row(d, h, 3));
      // Back on it through the cache: a modify reaches its row, named as
      // the add left it.
      ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
      SetText(d, h, 2, u"changed");
      ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
      EXPECT_EQ(std::vector<std::string>{std::to_string(id)},
                ServerRows("SELECT id FROM t WHERE v = 'changed'"));
    } else {
      ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
      EXPECT_EQ(order[2], Row(d, h, 3));
    }
    ASSERT_TRUE(Sql("DELETE FROM t WHERE id > 10"));
  }
}

// A record modified or deleted through another object of the session
// (read along another key) is refreshed, or leaves the walk, in a cache
// that holds it at a row the walk does not stand on; a write from there
// reaches it as it now is.
TEST_F(CachedWalks, WritesElsewhereReachTheRowsOfTheCache) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, k INT NULL, v VARCHAR(8), KEY (k)); "
                  "INSERT INTO t SELECT seq, seq % 3, CONCAT('v', seq) FROM seq_1_to_10"));
  const std::vector<std::string> order = ServerRows("SELECT id, k, v FROM t ORDER BY k, id");
  auto [h, d] = Open(u"t");
  CNARefPtr<CNATableAccess> access = CacheWalk(d, h, u"k", 3);
  ASSERT_TRUE(access);
  while (Read(d, h, u"k", kNAReadNext)) {
  }
  ASSERT_TRUE(access->bIsCacheFull());
  // Along id to the records at rows 2 and 4 of the order along k.
  const std::string modified = order[2].substr(0, order[2].find('\t'));
  const std::string deleted = order[4].substr(0, order[4].find('\t'));
  INAError* slot = nullptr;
  auto along_id_to = [&](const std::string& id) {
    ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
    while (Row(d, h, 1) != id) ASSERT_TRUE(Read(d, h, u"id", kNAReadNext));
  };
  along_id_to(modified);
  SetText(d, h, 2, u"mod");
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
  along_id_to(deleted);
  ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << TakeMessage(slot);
  // Back along k from its last record, from the cache.
  std::vector<std::string> walked;
  while (Read(d, h, u"k", kNAReadPrevious)) walked.insert(walked.begin(), Row(d, h, 3));
  std::vector<std::string> expected(order.begin(), order.end() - 1);
  expected[2] = modified + "\t" + order[2].substr(order[2].find('\t') + 1, 1) + "\tmod";
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(expected, walked);
  // Written from there: the row as the modify left it.
  ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
  ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
  ASSERT_EQ(expected[2], Row(d, h, 3));
  SetText(d, h, 2, u"mod2");
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
  EXPECT_EQ((std::vector<std::string>{modified + "\tmod2"}),
            ServerRows("SELECT id, v FROM t WHERE v LIKE 'mod%'"));
}

// A parsed query read along its unique key in fetches: the record set of
// client-side keys is the cache of every fetch, ordered on the client
// along another column, and a record written from there reaches its row.
TEST_F(CachedWalks, TheRecordSetOfAQueryReadInFetches) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, k INT NULL, s VARCHAR(8) NOT NULL); "
                  "INSERT INTO t SELECT seq, IF(seq % 6 = 0, NULL, seq % 4), "
                  "CONCAT('s', LPAD((seq * 7) % 41, 2, '0')) FROM seq_1_to_20"));
  const std::string query = "SELECT id, k, s FROM t WHERE id > 2";
  auto* h = new qghost::FileDescription(u"PQ", 1);
  std::string parse_error;
  ASSERT_TRUE(h->bSetQuery(qg::rig::Wide(query.c_str()), false, nullptr, &parse_error))
      << parse_error;
  CNADispatcher* d = nullptr;
  INAError* slot = nullptr;
  ASSERT_TRUE(manager_->bOpenTable(description_, h, 0, &d, &slot)) << TakeMessage(slot);
  opened_.push_back({h, d});
  CNASession* session = d->pclFindSession(h);
  ASSERT_NE(nullptr, session);
  CNARefPtr<CNASession> hold(session);
  session->pclGetConnection()->m_nCacheSize = 4;
  std::vector<std::string> walked;
  for (bool f = Read(d, h, u"id", kNAReadFirst, 0x4000); f;
       f = Read(d, h, u"id", kNAReadNext, 0x4000)) {
    walked.push_back(Row(d, h, 3));
  }
  EXPECT_EQ(ServerRows(query + " ORDER BY id"), walked);
  walked.clear();
  for (bool f = Read(d, h, u"s", kNAReadFirst, 0x6000); f;
       f = Read(d, h, u"s", kNAReadNext, 0x6000)) {
    walked.push_back(Row(d, h, 3));
  }
  EXPECT_EQ(ServerRows(query + " ORDER BY s"), walked);
  auto* source = static_cast<CNARecordSource*>(session->pclGetRecordSource());
  ASSERT_NE(nullptr, source);
  EXPECT_TRUE(source->bIsOpen());
  // The first record along s, read in the first fetch along id or not.
  ASSERT_TRUE(Read(d, h, u"s", kNAReadFirst, 0x6000));
  const std::string first = Row(d, h, 3);
  SetText(d, h, 2, u"zz");
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << TakeMessage(slot);
  const std::string id = first.substr(0, first.find('\t'));
  EXPECT_EQ((std::vector<std::string>{id + "\tzz"}),
            ServerRows("SELECT id, s FROM t WHERE s = 'zz'"));
  EXPECT_EQ(20u, ServerRows("SELECT id FROM t").size());
}

}  // namespace
