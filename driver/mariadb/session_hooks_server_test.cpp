// The host's hooks around the session's reads and writes (42 before a
// write, 44 after a failed move, 49 the values read again, 78 the fallback
// read) and the lock argument of a read, against the binary's private
// server, through a session whose hooks log their calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/session_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

// What the hooks did and how they answer; one per test.
struct HookLog {
  std::vector<std::string> calls;
  bool refuse_failed_move = false;  // hook 44 answers 0
  bool serve_fallback = false;      // hook 78 answers 1
  std::string database;             // hook 44 renames table `m` back first
};
HookLog* gLog = nullptr;

class HookSession : public CNASessionMariaDB {
 public:
  using CNASessionMariaDB::CNASessionMariaDB;
  bool bHook42(intptr_t mode, intptr_t, CNAError*) override {
    gLog->calls.push_back("42:" + std::to_string(mode));
    return true;
  }
  bool bHook44(intptr_t lock, CNAError*) override {
    gLog->calls.push_back("44:" + std::to_string(lock));
    if (!gLog->database.empty()) qg::rig::RunSqlIn(gLog->database, "RENAME TABLE m_away TO m");
    return !gLog->refuse_failed_move;
  }
  bool bRereadValues(bool keep_entry, CNAError* error) override {
    gLog->calls.push_back("49");
    return CNASession::bRereadValues(keep_entry, error);
  }
  bool bFallbackRead(CNAError*) override {
    gLog->calls.push_back("78");
    return gLog->serve_fallback;
  }
};

class HookManager : public CNAManagerMariaDB {
 public:
  CNARegistryChild* pclNewSession(INAFileDescription* description, CNAConnection* connection,
                                  CNAError*) override {
    return new HookSession(description, connection);
  }
};

class SessionHooks : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    manager_->Release();
    manager_ = new HookManager();
    manager_->AddRef();
    gLog = &log_;
  }
  void TearDown() override {
    qg::rig::HostTableServerTest::TearDown();
    gLog = nullptr;
  }
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static int Id(CNADispatcher* d, qghost::FileDescription* h) {
    CAny value;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
    if (value.bEstNull()) return -1;
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return std::stoi(N(text.pszGet()));
  }
  static std::string Text(CNADispatcher* d, qghost::FileDescription* h, int item) {
    CAny value;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReadItemValue(h, item, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
    if (value.bEstNull()) return "NULL";
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return N(text.pszGet());
  }
  static bool Read(CNADispatcher* d, qghost::FileDescription* h, int direction, intptr_t lock,
                   std::string* message, intptr_t flags = 0) {
    INAError* slot = nullptr;
    bool ok = d->bRead(h, reinterpret_cast<intptr_t>(u"id"), direction, flags, 1, lock, 0, &slot);
    *message = Message(slot);
    return ok;
  }
  std::string Calls() {
    std::string out;
    for (const std::string& c : log_.calls) out += (out.empty() ? "" : " ") + c;
    log_.calls.clear();
    return out;
  }

  HookLog log_;
};

// Hook 42 gets the caller's mode (0 and 1 as 2) before an insert's, a
// modify's and a delete's statement; a modify reads the values again after
// its write, and once more with flag 0x40.
TEST_F(SessionHooks, WritesGiveHook42TheCallersModeAndModifiesReadTheValuesAgain) {
  ASSERT_TRUE(Sql("CREATE TABLE w (id INT PRIMARY KEY, v VARCHAR(10)); "
                  "INSERT INTO w VALUES (1, 'a'), (2, 'b')"));
  auto [h, d] = Open(u"w");
  INAError* slot = nullptr;
  std::string message;
  ASSERT_TRUE(Read(d, h, kNAReadFirst, 0, &message)) << message;
  Calls();
  CAny text;
  text.SetPSTRW(u"x");
  ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&text), &slot)) << Message(slot);
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 3, &slot)) << Message(slot);
  EXPECT_EQ("42:3 49", Calls());
  EXPECT_EQ("x", Text(d, h, 1));
  ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&text), &slot)) << Message(slot);
  ASSERT_TRUE(d->bModify(h, 0, 0, 0x40, 1, &slot)) << Message(slot);
  EXPECT_EQ("42:2 49 49", Calls());
  CAny id;
  id.SetI4(3);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&id), &slot)) << Message(slot);
  ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ("42:2", Calls().substr(0, 4));
  ASSERT_TRUE(Read(d, h, kNAReadFirst, 0, &message)) << message;
  ASSERT_TRUE(d->bDelete(h, 0, 0, 5, &slot)) << Message(slot);
  EXPECT_EQ("42:5", Calls());
  EXPECT_EQ((std::vector<std::string>{"2\tb", "3\tx"}), ServerRows("SELECT * FROM w ORDER BY id"));
  // A lock argument the object does not know refuses the insert before
  // any SQL or hook.
  id.SetI4(4);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&id), &slot)) << Message(slot);
  EXPECT_FALSE(d->bAdd(h, 0, 9, &slot));
  EXPECT_NE("", Message(slot));
  EXPECT_EQ("", Calls());
  EXPECT_EQ((std::vector<std::string>{"2"}), ServerRows("SELECT COUNT(*) FROM w"));
}

// A read takes lock arguments 0 to 3 and refuses any other; a move made
// without cache on an object that holds no rows and stands nowhere has no
// record to go on from.
TEST_F(SessionHooks, ReadLockArgumentsAndAMoveWithoutPosition) {
  ASSERT_TRUE(Sql("CREATE TABLE r (id INT PRIMARY KEY); INSERT INTO r VALUES (1), (2)"));
  auto [h, d] = Open(u"r");
  std::string message;
  EXPECT_FALSE(Read(d, h, kNAReadNext, 0, &message, 0x100000));
  EXPECT_NE(std::string::npos, message.find("position")) << message;
  // With the cache, a next read without a position starts at the first.
  ASSERT_TRUE(Read(d, h, kNAReadNext, 0, &message)) << message;
  EXPECT_EQ(1, Id(d, h));
  for (intptr_t lock : {-1, 4, 64}) {
    EXPECT_FALSE(Read(d, h, kNAReadNext, lock, &message)) << lock;
    EXPECT_NE("", message) << lock;
    EXPECT_EQ(1, Id(d, h)) << lock;
  }
  for (intptr_t lock : {1, 2, 3}) {
    ASSERT_TRUE(Read(d, h, kNAReadFirst, lock, &message)) << lock << message;
    EXPECT_EQ(1, Id(d, h));
    ASSERT_TRUE(Read(d, h, kNAReadNext, lock, &message)) << lock << message;
    EXPECT_EQ(2, Id(d, h));
  }
}

// A move with lock argument 2 that fails (here its next fetch finds the
// table gone) asks hook 44; when the hook refuses the failure, the object
// stands again on the record it left and the walk goes on from there. When
// the hook lets the failure stand, the position is lost. The fallback read
// (78) is tried for every failed read, and a failed read it serves
// succeeds.
TEST_F(SessionHooks, AFailedMoveIsUndoneWhenHook44RefusesIt) {
  ASSERT_TRUE(Sql("CREATE TABLE m (id INT PRIMARY KEY) ENGINE=InnoDB; "
                  "INSERT INTO m SELECT seq FROM seq_1_to_400"));
  struct Case {
    bool refuse;
    bool walk_goes_on;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.refuse);
    auto [h, d] = Open(u"m");
    std::string message;
    ASSERT_TRUE(Read(d, h, kNAReadFirst, 0, &message)) << message;
    int id = Id(d, h);
    // To the last row of the first fetch.
    for (int guard = 0; guard < 400; ++guard) {
      CNARefPtr<CNASession> s(d->pclFindSession(h));
      ASSERT_NE(nullptr, s.Get());
      CNARefPtr<CNATableAccess> access(s->pclFindTableAccess(u"id"));
      ASSERT_NE(nullptr, access.Get());
      const bool last_held = access->nGetCurrentRow() + 1 == access->pclGetResult()->nGetRowCount();
      if (last_held) break;
      ASSERT_TRUE(Read(d, h, kNAReadNext, 0, &message)) << message;
      id = Id(d, h);
    }
    ASSERT_LT(id, 400);
    ASSERT_TRUE(Sql("RENAME TABLE m TO m_away"));
    log_.refuse_failed_move = c.refuse;
    log_.database = database_.Name();
    Calls();
    EXPECT_FALSE(Read(d, h, kNAReadNext, 2, &message));
    EXPECT_EQ("44:2 78", Calls());
    log_.database.clear();
    EXPECT_EQ(std::vector<std::string>{"1"}, ServerRows("SELECT COUNT(*) FROM m WHERE id = 1"));
    if (c.walk_goes_on) {
      EXPECT_EQ(id, Id(d, h));
      ASSERT_TRUE(Read(d, h, kNAReadNext, 0, &message)) << message;
      EXPECT_EQ(id + 1, Id(d, h));
    } else {
      EXPECT_FALSE(Read(d, h, kNAReadNext, 0, &message));
    }
    // The fallback read serving: the failure becomes a success.
    ASSERT_TRUE(Sql("RENAME TABLE m TO m_away"));
    Calls();
    log_.serve_fallback = true;
    EXPECT_TRUE(Read(d, h, kNAReadFirst, 0, &message)) << message;
    EXPECT_EQ("78", Calls());
    log_.serve_fallback = false;
    ASSERT_TRUE(Sql("RENAME TABLE m_away TO m"));
  }
}

}  // namespace
namespace {

// A record read, given another key and added, is added whole: each column
// the host left alone keeps the value read (not the server's default), and
// an automatic identifier is the server's own. A failed add leaves the
// record as the host wrote it.
TEST_F(SessionHooks, ARecordReadAndAddedIsAddedWhole) {
  ASSERT_TRUE(Sql("CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(10), n INT DEFAULT 7, "
                  "g INT AS (n * 2) VIRTUAL); "
                  "INSERT INTO a (id, v, n) VALUES (1, 'a', NULL), (2, 'b', 5); "
                  "CREATE TABLE b (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10)); "
                  "INSERT INTO b (v) VALUES ('x'), ('y')"));
  auto [h, d] = Open(u"a");
  INAError* slot = nullptr;
  std::string message;
  ASSERT_TRUE(Read(d, h, kNAReadFirst, 0, &message)) << message;
  // The same key again: a duplicate, and nothing written.
  EXPECT_FALSE(d->bAdd(h, 0, 0, &slot));
  Message(slot);
  CAny id;
  id.SetI4(4);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&id), &slot)) << Message(slot);
  ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  ASSERT_TRUE(Read(d, h, kNAReadLast, 0, &message)) << message;
  id.SetI4(5);
  ASSERT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&id), &slot)) << Message(slot);
  ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ((std::vector<std::string>{"1\ta\tNULL\tNULL", "2\tb\t5\t10",
                                      "4\ta\tNULL\tNULL", "5\ta\tNULL\tNULL"}),
            ServerRows("SELECT * FROM a ORDER BY id"));
  // An automatic identifier is the server's: the record read, added again,
  // is a new record with the values read.
  auto [hb, db] = Open(u"b");
  ASSERT_TRUE(db->bRead(hb, reinterpret_cast<intptr_t>(u"id"), kNAReadLast, 0, 1, 0, 0, &slot))
      << Message(slot);
  ASSERT_TRUE(db->bAdd(hb, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ((std::vector<std::string>{"1\tx", "2\ty", "3\ty"}),
            ServerRows("SELECT * FROM b ORDER BY id"));
  // Every kind of value copies as the server holds it: dates, times with
  // their fraction, bytes with zeros, decimals, NULL; the key a date.
  ASSERT_TRUE(Sql("CREATE TABLE c (k DATE PRIMARY KEY, t DATETIME(3), bin VARBINARY(8), "
                  "d DECIMAL(12,4), tm TIME, nul INT, txt TEXT CHARACTER SET utf8mb4); "
                  "INSERT INTO c VALUES ('2024-01-31', '2024-02-29 23:59:58.125', "
                  "X'00FF0041', -12.5, '10:20:30', NULL, 'Ünïcode ł')"));
  auto [hc, dc] = Open(u"c");
  ASSERT_TRUE(dc->bRead(hc, reinterpret_cast<intptr_t>(u"k"), kNAReadFirst, 0, 1, 0, 0, &slot))
      << Message(slot);
  CAny day;
  day.SetPSTRW(u"20250101");
  ASSERT_TRUE(dc->bWriteItemValue(hc, 0, reinterpret_cast<intptr_t>(&day), &slot))
      << Message(slot);
  ASSERT_TRUE(dc->bAdd(hc, 0, 0, &slot)) << Message(slot);
  std::vector<std::string> rows =
      ServerRows("SELECT t, HEX(bin), d, tm, nul, txt FROM c ORDER BY k");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(rows[0], rows[1]);
}

}  // namespace
