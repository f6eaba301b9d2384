// Reads of a table access object on a connection that answers its
// properties otherwise than MariaDB does (it orders by position, cannot
// nest a query, takes few order items) or along a key that sorts reversed,
// run on the private server: the SQL takes the other form and the rows
// still come as the server's own ORDER BY gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/client_entry_points.h"
#include "driver/mariadb/connection_mariadb.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/column.h"
#include "driver/sql/query.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "host/core/driver_objects.h"
#include "host/core/query_parser.h"
#include "support/any.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

class OtherConnection : public CNAConnectionMariaDB {
 public:
  using CNAConnectionMariaDB::CNAConnectionMariaDB;
  bool bOrdersByPosition() override { return positional; }
  bool bIsGroupKind() override { return group; }
  int32_t nGetMaxOrderItems() override { return max_items; }
  bool positional = false;
  bool group = false;
  int32_t max_items = 0x7FFFFFFF;
};

class OtherConnectionReads : public qg::rig::ManagerServerTest {
 protected:
  void SetUp() override {
    qg::rig::ManagerServerTest::SetUp();
    if (HasFatalFailure()) return;
    d_.owned_by_count = false;
    // Fetches of 7 rows: walks go on across fetches, each continued from
    // the last row's values.
    qg::rig::DescribeOnSocket(&d_, db_.Name(), qg::rig::kPasswordAccount, u"QG Cache Size=7");
    c_ = NAAddRef(new OtherConnection(u"other", &d_, manager));
    CNAError error;
    ASSERT_TRUE(c_->bOpen(&error, 0)) << N(error.pszGetMessage());
    Run("CREATE TABLE t (id INT PRIMARY KEY, a INT NULL, b VARCHAR(8) NULL, v INT, KEY ab (a, b))");
    Run("INSERT INTO t SELECT seq, IF(seq % 7 = 0, NULL, seq % 3), "
        "IF(seq % 5 = 0, NULL, CONCAT('k', seq % 4)), seq * 10 FROM seq_1_to_40");
  }
  void TearDown() override {
    if (access_ != nullptr) ReleaseBoth(access_);
    session_.ReleaseHeld();
    if (c_ != nullptr) ReleaseBoth(c_);
    qg::rig::ManagerServerTest::TearDown();
  }
  void Run(const std::string& sql) { qg::rig::RunOnConnection(c_, sql); }
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    CNALock lock(c_->pGetLock());
    MYSQL* h = c_->pGetHandle();
    EXPECT_EQ(0, gMariaDB.mysql_real_query(h, sql.data(), sql.size())) << gMariaDB.mysql_error(h);
    MYSQL_RES* result = gMariaDB.mysql_store_result(h);
    if (result == nullptr) return rows;
    unsigned fields = gMariaDB.mysql_num_fields(result);
    while (MYSQL_ROW row = gMariaDB.mysql_fetch_row(result)) {
      unsigned long* lengths = gMariaDB.mysql_fetch_lengths(result);
      std::string text;
      for (unsigned i = 0; i < fields; ++i) {
        if (i > 0) text += '\t';
        if (row[i] != nullptr) text.append(row[i], lengths[i]);
      }
      rows.push_back(text);
    }
    gMariaDB.mysql_free_result(result);
    return rows;
  }

  // A session of table t and its table access object.
  void OpenTable() {
    session_.Attach(
        NAAddRef(static_cast<CNASession*>(manager->pclNewSession(&file_, c_, nullptr))));
    if (access_ != nullptr) ReleaseBoth(access_);
    access_ = NAAddRef(manager->pclNewTableAccess(session_.Get(), c_));
  }
  // A session of a stored query over t and its table access object, run.
  void OpenQuery(const char16_t* text) {
    qghost::ParseSchema schema;
    schema.AddTable(u"t", {{u"id", qg::kKeyPrimary, 8}, {u"a", 0, 8}, {u"b", 0, 8}, {u"v", 0, 8}});
    std::string parse_error;
    qg::IParsedQuery* parsed = qghost::ParseQuery(text, &schema, &parse_error);
    ASSERT_NE(nullptr, parsed) << parse_error;
    CNARefPtr<CNAQuery> query(NAAddRef(new CNAQuery(parsed, true)));
    parsed->Release();
    session_.Attach(
        NAAddRef(static_cast<CNASession*>(manager->pclNewSession(&query_file_, c_, nullptr))));
    if (access_ != nullptr) ReleaseBoth(access_);
    access_ = NAAddRef(manager->pclNewTableAccess(session_.Get(), c_));
    session_->m_nQueryMode = 1;
    session_->SetQuery(query.Get());
    access_->SetTableName(u"t");
    CNAError error;
    ASSERT_TRUE(access_->bRunByStatementKind(1, nullptr, &error)) << N(error.pszGetMessage());
    ASSERT_TRUE(access_->bOpen(&error)) << N(error.pszGetMessage());
  }
  // The read along `key` as the session prepares it (its first fetch run).
  void PrepareRead(const char16_t* key) {
    CNAError error;
    ASSERT_TRUE(session_->bPrepareRead(access_, key, 0, &error)) << N(error.pszGetMessage());
  }
  std::string Text() { return N(access_->pclGetGenerator()->pszGetStatementText()); }
  std::string Current() {
    CAny text;
    CNAError error;
    EXPECT_TRUE(access_->pclGetResult()->bGetRowText(text, 0, &error)) << N(error.pszGetMessage());
    const char16_t* p = nullptr;
    text.nGetPCXSTR(&p);
    return N(p);
  }
  bool Read(int32_t direction) {
    bool found = false;
    CNAError error;
    EXPECT_TRUE(access_->bReadPosition(direction, false, 1, &found, &error))
        << N(error.pszGetMessage());
    return found;
  }
  // Every row first to last, and last to first put back in order.
  void ExpectWalks(const std::vector<std::string>& expected) {
    std::vector<std::string> walked;
    for (bool f = Read(kNAReadFirst); f; f = Read(kNAReadNext)) walked.push_back(Current());
    EXPECT_EQ(expected, walked);
    walked.clear();
    for (bool f = Read(kNAReadLast); f; f = Read(kNAReadPrevious)) {
      walked.insert(walked.begin(), Current());
    }
    EXPECT_EQ(expected, walked);
  }

  qg::rig::TestDatabase db_;
  qghost::ConnectionDescription d_;
  OtherConnection* c_ = nullptr;
  qghost::FileDescription file_{u"t", 1};
  qghost::FileDescription query_file_{u"Q", 1};
  CNARefPtr<CNASession> session_;
  CNATableAccess* access_ = nullptr;
};

std::vector<std::string> Reversed(std::vector<std::string> rows) {
  return std::vector<std::string>(rows.rbegin(), rows.rend());
}

// The ORDER BY names each item by its place in the select list (id, a, b,
// v) when the connection orders by position; the fetches that follow go
// on from the last row's values by name, so the walk is the server's order.
TEST_F(OtherConnectionReads, OrderByPositionNamesTheSelectListPlace) {
  const std::vector<std::string> expected = Rows("SELECT id, a, b, v FROM t ORDER BY a, b, id");
  ASSERT_EQ(40u, expected.size());
  struct Case {
    bool positional;
    bool descending;
    const char* order;
  } cases[] = {
      {true, false, "ORDER BY  2 , 3 , 1 "},
      {true, true, "ORDER BY  2  DESC, 3  DESC, 1  DESC"},
      {false, false, "ORDER BY `a`,`b`,`id`"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.order);
    c_->positional = k.positional;
    OpenTable();
    access_->SetDescending(k.descending);
    PrepareRead(u"ab");
    EXPECT_NE(std::string::npos, Text().find(k.order)) << Text();
    ExpectWalks(k.descending ? Reversed(expected) : expected);
    ReleaseBoth(access_);
    access_ = nullptr;
  }
}

// The connection's limit on order items holds the whole ORDER BY: the key's
// parts and tie-breakers, and over a stored query read in its own order,
// that order's items with the result's columns after them.
TEST_F(OtherConnectionReads, OrderItemsStopAtTheConnectionsLimit) {
  c_->max_items = 3;
  OpenQuery(u"SELECT id, a, b, v FROM t WHERE v > 50 ORDER BY a, b");
  // Written again now that the result's columns are known.
  CNAError error;
  ASSERT_TRUE(access_->bRunByStatementKind(1, nullptr, &error)) << N(error.pszGetMessage());
  // a, b, then one column of the result (id), not v as well.
  EXPECT_NE(std::string::npos, Text().find("ORDER BY `a`, `b`, 1")) << Text();
  EXPECT_EQ(std::string::npos, Text().find(", 4")) << Text();
  c_->max_items = 2;
  OpenTable();
  PrepareRead(u"ab");
  EXPECT_NE(std::string::npos, Text().find("ORDER BY `a`,`b`")) << Text();
  EXPECT_EQ(std::string::npos, Text().find("`b`,`id`")) << Text();
  // Fetches do not go on from a row's values over an order cut short.
  EXPECT_FALSE(access_->bOrderTellsRowsApart());
  // The order cut short leaves rows tied: fetches that go on from a row's
  // values would pass over or repeat them. Every row comes once, along a
  // and b.
  std::vector<std::string> walked;
  for (bool f = Read(kNAReadFirst); f; f = Read(kNAReadNext)) walked.push_back(Current());
  std::vector<std::string> sorted = walked;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> all = Rows("SELECT id, a, b, v FROM t ORDER BY id");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, sorted);
  std::vector<std::string> keys;
  for (const std::string& row : walked) keys.push_back(row.substr(row.find('\t') + 1));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& x, const std::string& y) {
    // a then b, NULL (empty) first: compare the two fields.
    auto field = [](const std::string& r, int n) {
      size_t at = 0;
      for (int i = 0; i < n; ++i) at = r.find('\t', at) + 1;
      return r.substr(at, r.find('\t', at) - at);
    };
    return std::make_pair(field(x, 0), field(x, 1)) < std::make_pair(field(y, 0), field(y, 1));
  }));
}

// A manager whose connections cannot nest queries.
class NoNestingManager : public CNAManagerMariaDB {
 public:
  CNAConnection* pclNewConnection(const char16_t* key,
                                  INAConnectionDescription* description) override {
    auto* connection = new (std::nothrow) OtherConnection(key, description, this);
    if (connection != nullptr) connection->group = true;
    return connection;
  }
};

class CountByReading : public qg::AnyHostTest {
 protected:
  void SetUp() override {
    qg::AnyHostTest::SetUp();
    ASSERT_NE(nullptr, qg::rig::TestServer());
    manager_ = new NoNestingManager();
    manager_->AddRef();
    description_.owned_by_count = false;
    description_.cache_size = 4;
    qg::rig::DescribeOnSocket(&description_, database_.Name());
    ASSERT_TRUE(qg::rig::RunSqlIn(database_.Name(),
                                  "CREATE TABLE t (id INT PRIMARY KEY, a INT NULL); "
                                  "INSERT INTO t SELECT seq, seq % 4 FROM seq_1_to_30"));
  }
  void TearDown() override {
    qg::rig::CloseOpenedTables(&opened_);
    manager_->Release();
    qg::AnyHostTest::TearDown();
  }
  CNADispatcher* Open(const std::u16string& text, qghost::FileDescription** out) {
    auto* handle = new qghost::FileDescription(u"Q", 1);
    std::string parse_error;
    EXPECT_TRUE(handle->bSetQuery(text, false, nullptr, &parse_error)) << parse_error;
    CNADispatcher* dispatcher = nullptr;
    INAError* slot = nullptr;
    bool ok = manager_->bOpenTable(&description_, handle, 0, &dispatcher, &slot);
    if (!ok || dispatcher == nullptr) {
      ADD_FAILURE() << qg::rig::TakeMessage(slot);
      delete handle;
      return nullptr;
    }
    opened_.push_back({handle, dispatcher});
    *out = handle;
    return dispatcher;
  }
  static std::string Item0(CNADispatcher* d, qghost::FileDescription* h) {
    INAError* slot = nullptr;
    CAny value;
    EXPECT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    CXYString<char16_t> text;
    if (!value.bEstNull()) value.nGetTexte(&text);
    return value.bEstNull() ? "NULL" : N(text.pszGet());
  }

  qg::rig::TestDatabase database_;
  NoNestingManager* manager_ = nullptr;
  qghost::ConnectionDescription description_;
  qg::rig::OpenedTables opened_;
};

// A connection that cannot nest queries counts a stored query's records by
// reading them: no COUNT over the query as a derived table, so a query
// whose columns repeat a name counts too, and one with its own LIMIT counts
// the rows that LIMIT leaves. The walk and its current record go on.
TEST_F(CountByReading, StoredQueryRecordsAreReadAndCounted) {
  struct Case {
    const char16_t* text;
    int64_t count;
  } cases[] = {
      {u"SELECT id, a FROM t WHERE a = 1 ORDER BY id", 8},
      {u"SELECT id, a FROM t WHERE a > 0 ORDER BY id LIMIT 9", 9},
      {u"SELECT id, id AS a FROM t WHERE a = 2 ORDER BY id", 8},
      {u"SELECT id, a FROM t WHERE id > 100 ORDER BY id", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(N(k.text));
    qghost::FileDescription* h = nullptr;
    CNADispatcher* d = Open(k.text, &h);
    ASSERT_NE(nullptr, d);
    CNARefPtr<CNASession> session;
    session.Attach(d->pclFindSession(h));  // one reference for the caller
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->pclGetConnection()->bIsGroupKind());
    INAError* slot = nullptr;
    const intptr_t key = reinterpret_cast<intptr_t>(u"Q");
    std::string before;
    if (k.count > 1) {
      ASSERT_TRUE(d->bRead(h, key, kNAReadFirst, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
      ASSERT_TRUE(d->bRead(h, key, kNAReadNext, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
      before = Item0(d, h);
    }
    int64_t count = -2;
    ASSERT_TRUE(d->bCountCurrent(h, 0, reinterpret_cast<intptr_t>(&count), 0, &slot))
        << qg::rig::TakeMessage(slot);
    EXPECT_EQ(k.count, count);
    if (k.count > 1) {
      EXPECT_EQ(before, Item0(d, h));
      ASSERT_TRUE(d->bRead(h, key, kNAReadNext, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
      int32_t at_end = 1;
      ASSERT_TRUE(d->bIsAtEnd(h, key, reinterpret_cast<intptr_t>(&at_end), &slot));
      EXPECT_EQ(k.count < 3, at_end != 0);
    }
  }
}

// A key that sorts reversed for the direction asked for is read the other
// way, across fetches both ways; the other direction is left alone.
TEST_F(OtherConnectionReads, ReversedKeyInvertsTheDirection) {
  const std::vector<std::string> expected = Rows("SELECT id, a, b, v FROM t ORDER BY a, b, id");
  struct Case {
    bool reversed_ascending;
    bool reversed_descending;
    bool descending;
    bool reversed_rows;  // the key reverses the direction asked for
  } cases[] = {
      {true, false, false, true},
      {true, false, true, false},
      {false, true, true, true},
      {false, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.reversed_ascending << k.reversed_descending
                                    << k.descending);
    OpenTable();
    access_->SetDescending(k.descending);
    PrepareRead(u"ab");
    CNATableDescription* table = session_->pclGetTableDescription();
    ASSERT_NE(nullptr, table);
    CNAColumn* key = nullptr;
    for (int i = 0; i < table->nGetKeyCount(); ++i) {
      if (CTString(u"ab").bEstEgalI(table->pclKeyAt(i)->pszGetName())) key = table->pclKeyAt(i);
    }
    ASSERT_NE(nullptr, key);
    key->SetReversedSorting(k.reversed_ascending, k.reversed_descending);
    PrepareRead(u"ab");
    const bool down = k.descending != k.reversed_rows;
    EXPECT_EQ(down, Text().find("DESC") != std::string::npos) << Text();
    ExpectWalks(down ? Reversed(expected) : expected);
    key->SetReversedSorting(false, false);
    ReleaseBoth(access_);
    access_ = nullptr;
  }
}

}  // namespace
