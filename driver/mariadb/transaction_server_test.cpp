// Transactions the server ends or never sees, against a private server of
// this suite's own (started with innodb_rollback_on_timeout, so that a lock
// wait time-out rolls the whole transaction back; killed and restarted by
// one test): a server whose sessions start without autocommit still stores
// the writes made outside a transaction, and a transaction the server ended
// (a deadlock, a lock wait time-out, a lost link) fails every later
// statement of it until the program ends it, so that nothing after it is
// committed by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/other_connection.h"
#include "driver/mariadb/testing/private_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

constexpr auto& N = qg::rig::Narrow;
constexpr auto& W = qg::rig::Wide;

// How a failed call was reported to the host.
struct Outcome {
  bool ok = false;
  uint32_t identifier = 0;
  int32_t base_code = 0;
  std::string message;
};

class TransactionsServerTest : public qg::AnyHostTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new qg::rig::MariaDBServer();
    server_->AddServerOption("--innodb-rollback-on-timeout=ON");
    server_->AddServerOption("--innodb-lock-wait-timeout=1");
    std::string error;
    if (!server_->Start(&error)) {
      ADD_FAILURE() << "the suite's server did not start: " << error;
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    qg::AnyHostTest::SetUp();
    ASSERT_NE(nullptr, server_);
    static int counter = 0;
    database_ = "qgt_transactions_" + std::to_string(++counter);
    ASSERT_TRUE(server_->RunSql("CREATE DATABASE `" + database_ + "`"));
    description_ = new qghost::ConnectionDescription();
    description_->AddRef();
    description_->user = W(qg::rig::kPasswordAccount.pszUser);
    description_->password = W(qg::rig::kPasswordAccount.pszPassword);
    description_->database = W(database_);
    description_->data_source = u"localhost";
    description_->extended = u"Unix Socket=" + W(server_->Socket());
    NewManager();
  }
  void TearDown() override {
    EndManager();
    if (description_ != nullptr) description_->Release();
    description_ = nullptr;
    if (server_ != nullptr) server_->RunSql("DROP DATABASE IF EXISTS `" + database_ + "`");
    qg::AnyHostTest::TearDown();
  }

  // A program starting: a new manager, so that the next table opened
  // opens a new connection.
  void NewManager() {
    EndManager();
    manager_ = new CNAManagerMariaDB();
    manager_->AddRef();
  }
  // The program ending: its tables closed and its connection let go.
  void EndManager() {
    qg::rig::CloseOpenedTables(&opened_);
    if (manager_ != nullptr) manager_->Release();
    manager_ = nullptr;
  }

  bool Sql(const std::string& sql) {
    std::string out;
    bool ok = server_->RunSql("USE `" + database_ + "`; " + sql, &out);
    EXPECT_TRUE(ok) << sql << ": " << out;
    return ok;
  }
  std::string Value(const std::string& sql) {
    std::string out;
    server_->RunSql("USE `" + database_ + "`; " + sql, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::pair<qghost::FileDescription*, CNADispatcher*> Open(const std::u16string& table) {
    CNAError error;
    CNADispatcher* d = manager_->pclFindOrCreateDispatcher(description_, table.c_str(), &error);
    EXPECT_NE(nullptr, d) << N(error.pszGetMessage());
    auto* handle = new qghost::FileDescription(table, 1);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bOpen(handle, description_, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    opened_.push_back({handle, d});
    return {handle, d};
  }

  static Outcome Take(bool ok, INAError*& slot) {
    Outcome outcome;
    outcome.ok = ok;
    if (slot != nullptr) {
      outcome.identifier = slot->nGetErrorIdentifier();
      outcome.base_code = static_cast<CNAError*>(slot)->nGetBaseCode();
      outcome.message = qg::rig::TakeMessage(slot);
    }
    return outcome;
  }
  static Outcome Add(CNADispatcher* d, qghost::FileDescription* h, int id) {
    CAny value;
    value.SetI4(id);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    bool ok = d->bAdd(h, 0, 0, &slot);
    return Take(ok, slot);
  }
  Outcome Begin() {
    INAError* slot = nullptr;
    bool ok = manager_->bBeginTransaction(description_, u"t", &slot);
    return Take(ok, slot);
  }
  Outcome End(bool commit) {
    INAError* slot = nullptr;
    bool ok = commit ? manager_->bCommitTransaction(description_, u"t", &slot)
                     : manager_->bRollbackTransaction(description_, u"t", &slot);
    return Take(ok, slot);
  }

  static qg::rig::MariaDBServer* server_;
  std::string database_;
  CNAManagerMariaDB* manager_ = nullptr;
  qghost::ConnectionDescription* description_ = nullptr;
  qg::rig::OpenedTables opened_;
};

qg::rig::MariaDBServer* TransactionsServerTest::server_ = nullptr;

// Sessions that start without autocommit (by the server's default or by its
// init_connect): a row added outside a transaction is stored at once, and
// stays when the program ends.
TEST_F(TransactionsServerTest, WritesOutsideATransactionAreStoredWhateverTheServersAutocommit) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"));
  struct Case {
    const char* set;
    const char* restore;
  };
  const Case cases[] = {
      {"SET GLOBAL autocommit=0", "SET GLOBAL autocommit=1"},
      {"SET GLOBAL init_connect='SET autocommit=0'", "SET GLOBAL init_connect=''"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_TRUE(Sql(c.set));
    NewManager();
    auto [h, d] = Open(u"t");
    Outcome added = Add(d, h, ++id);
    EXPECT_TRUE(added.ok) << added.message;
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t WHERE id = " + std::to_string(id)));
    EndManager();
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t WHERE id = " + std::to_string(id)));
    Sql(c.restore);
  }
}

// A driver write that the server answers by rolling the whole transaction
// back (the victim of a deadlock; a lock wait time-out under
// innodb_rollback_on_timeout): every later write of the transaction fails
// with the server's reason instead of being committed by itself, the end of
// the transaction (commit or rollback) reports it and ends it, and writing
// goes on afterwards outside any transaction.
TEST_F(TransactionsServerTest, ATransactionTheServerRolledBackFailsUntilItEnds) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;"
                  "CREATE TABLE heavy (id INT) ENGINE=InnoDB;"
                  "INSERT INTO t VALUES (1000)"));
  auto [h, d] = Open(u"t");
  qg::rig::OtherConnection other(database_, server_->Socket());
  ASSERT_TRUE(other.Ok());
  // The other session's own waits must outlast the poll below on a loaded
  // machine (the suite's 1 s limit is for the driver's session).
  other.Run("SET SESSION innodb_lock_wait_timeout = 60");
  auto waiting = [&] {
    return Value("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                 "WHERE trx_state = 'LOCK WAIT'");
  };
  int base = 0;
  for (bool deadlock : {true, false}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(std::string(deadlock ? "deadlock" : "lock wait time-out") + ", then " +
                   (commit ? "commit" : "rollback"));
      base += 10;
      const int32_t reason = deadlock ? 1213 : 1205;
      Outcome begun = Begin();
      ASSERT_TRUE(begun.ok) << begun.message;
      EXPECT_TRUE(Add(d, h, base + 1).ok);
      // The other transaction weighs more (the deadlock's victim is the
      // lighter one) and holds row 1000.
      other.Run("BEGIN");
      other.Run("INSERT INTO heavy SELECT seq FROM seq_1_to_300");
      other.Run("UPDATE t SET id = id WHERE id = 1000");
      std::thread blocked;
      if (deadlock) {
        // The other transaction waits for the row the driver added.
        blocked = std::thread([&other, base] {
          other.Run("INSERT INTO t VALUES (" + std::to_string(base + 1) + ")");
        });
        for (int i = 0; i < 500 && waiting() != "1"; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waiting() != "1") {
          // Not waiting yet: end the driver's transaction so that the other
          // insert ends, and fail without leaving the thread running.
          End(false);
          blocked.join();
          other.Run("ROLLBACK");
          FAIL() << "the other session never waited for the row the driver added";
        }
      }
      Outcome failed = Add(d, h, 1000);
      EXPECT_FALSE(failed.ok);
      EXPECT_EQ(reason, failed.base_code) << failed.message;
      if (blocked.joinable()) blocked.join();
      other.Run("ROLLBACK");

      Outcome later = Add(d, h, base + 2);
      EXPECT_FALSE(later.ok);
      EXPECT_EQ(reason, later.base_code) << later.message;
      Outcome ended = End(commit);
      EXPECT_FALSE(ended.ok);
      EXPECT_EQ(reason, ended.base_code) << ended.message;
      EXPECT_EQ("0", Value("SELECT COUNT(*) FROM t WHERE id BETWEEN " + std::to_string(base + 1) +
                           " AND " + std::to_string(base + 9)));
      // Ended: the next write is the program's own, outside a transaction.
      Outcome after = Add(d, h, base + 3);
      EXPECT_TRUE(after.ok) << after.message;
      EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t WHERE id = " + std::to_string(base + 3)));
      Outcome none = End(false);
      EXPECT_FALSE(none.ok);
    }
  }
}

// A write the server refuses while the transaction goes on (a duplicate
// key) fails alone: the transaction's other writes stay and are committed.
TEST_F(TransactionsServerTest, AWriteRefusedInsideATransactionLeavesItRunning) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"));
  auto [h, d] = Open(u"t");
  Outcome begun = Begin();
  ASSERT_TRUE(begun.ok) << begun.message;
  EXPECT_TRUE(Add(d, h, 1).ok);
  Outcome duplicate = Add(d, h, 1);
  EXPECT_FALSE(duplicate.ok);
  EXPECT_EQ(1062, duplicate.base_code) << duplicate.message;
  Outcome next = Add(d, h, 2);
  EXPECT_TRUE(next.ok) << next.message;
  EXPECT_EQ("0", Value("SELECT COUNT(*) FROM t"));
  Outcome committed = End(true);
  EXPECT_TRUE(committed.ok) << committed.message;
  EXPECT_EQ("2", Value("SELECT COUNT(*) FROM t"));
}

// The server killed and restarted inside a transaction: the next write
// reports the lost link (not an empty error), so do the later ones and the
// end of the transaction; nothing of it is stored, and after the end the
// link is opened again for the program's next write.
TEST_F(TransactionsServerTest, AServerRestartedInsideATransactionReportsTheLostLink) {
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"));
  auto [h, d] = Open(u"t");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const int base = commit ? 10 : 0;
    Outcome begun = Begin();
    ASSERT_TRUE(begun.ok) << begun.message;
    EXPECT_TRUE(Add(d, h, base + 1).ok);
    server_->Kill();
    std::string error;
    ASSERT_TRUE(server_->Relaunch(&error)) << error;
    for (int id : {base + 2, base + 3}) {
      Outcome lost = Add(d, h, id);
      EXPECT_FALSE(lost.ok);
      EXPECT_NE(0u, lost.identifier);
      EXPECT_TRUE(lost.base_code == 2006 || lost.base_code == 2013)
          << lost.base_code << " " << lost.message;
    }
    Outcome ended = End(commit);
    EXPECT_FALSE(ended.ok);
    EXPECT_TRUE(ended.base_code == 2006 || ended.base_code == 2013)
        << ended.base_code << " " << ended.message;
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM t WHERE id BETWEEN " + std::to_string(base + 1) +
                         " AND " + std::to_string(base + 3)));
    Outcome after = Add(d, h, base + 4);
    EXPECT_TRUE(after.ok) << after.message;
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM t WHERE id = " + std::to_string(base + 4)));
  }
}

}  // namespace
