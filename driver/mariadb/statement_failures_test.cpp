// Statements whose client calls fail, against the binary's private server:
// a client function that raises (the stand-in library libqgfake_throwing
// throws from every call) or that the library lacks (its trap), one entry
// point at a time over a live connection; errors the server or the client
// state report after a result began; a statement too large for the server's
// packet limit.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/core/error_status.h"
#include "driver/mariadb/client_entry_points.h"
#include "driver/mariadb/client_version.h"
#include "driver/mariadb/mariadb_client.h"
#include "driver/mariadb/statement_mariadb.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/rig_connection.h"
#include "errors/module_errors.h"
#include "support/any_test_fixture.h"
#include "support/platform/module.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::rig::RigConnection;

std::string BinaryFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/') + 1);
}

// The stand-in library whose every call throws, loaded beside the real
// client (its names stay local to it); never unloaded.
qg::ModuleHandle ThrowingLibrary() {
  static qg::ModuleHandle module =
      qg::LoadModule((BinaryFolder() + "libqgfake_throwing.so").c_str());
  return module;
}

const qg::ClientSlot* FindSlot(const char* name) {
  for (size_t i = 0; i < qg::kMariaDBSlotCount; ++i) {
    if (std::strcmp(qg::GetClientSlot(i).pszName, name) == 0) return &qg::GetClientSlot(i);
  }
  return nullptr;
}

// One entry point of the bound client replaced while it lives: by the
// throwing library's function of that name, or (null) by its trap.
class EntryPointSwap {
 public:
  EntryPointSwap(const char* name, bool missing) : m_pSlot(FindSlot(name)) {
    if (m_pSlot == nullptr) return;
    m_pSaved = m_pSlot->pfnRead();
    void* stand_in = missing ? nullptr : qg::FindSymbol(ThrowingLibrary(), name);
    m_pSlot->pfnStore(stand_in);
  }
  ~EntryPointSwap() {
    if (m_pSlot != nullptr) m_pSlot->pfnStore(const_cast<void*>(m_pSaved));
  }
  EntryPointSwap(const EntryPointSwap&) = delete;
  EntryPointSwap& operator=(const EntryPointSwap&) = delete;
  bool bReady() const { return m_pSlot != nullptr; }

 private:
  const qg::ClientSlot* m_pSlot;
  const void* m_pSaved = nullptr;
};

std::string N(const char16_t* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

bool HasSite(CNAError& error, const std::string& site) {
  return N(error.pszGetMessage()).find("IEQGMARIA=" + site + "\r\n") != std::string::npos;
}

decltype(&::mysql_use_result) gRealUse = nullptr;

// No result with the client's error number set: a command sent out of turn
// (2014) while the result was taken, which is then read off and freed, so
// that the connection stays in step.
MYSQL_RES* UseOutOfTurn(MYSQL* handle) {
  MYSQL_RES* taken = gRealUse(handle);
  gMariaDB.mysql_real_query(handle, "DO 1", 4);
  gMariaDB.mysql_free_result(taken);
  return nullptr;
}

decltype(&::mysql_store_result) gRealStore = nullptr;
decltype(&::mysql_free_result) gRealFree = nullptr;
int gStoreCalls = 0;

// The client failing inside the calls that drop the results after the one
// kept: the second store raises without taking its result; a free frees
// and then raises.
MYSQL_RES* StoreSecondRaises(MYSQL* handle) {
  if (++gStoreCalls >= 2) throw std::runtime_error("client fault");
  return gRealStore(handle);
}
void FreeThenRaise(MYSQL_RES* result) {
  gRealFree(result);
  throw std::runtime_error("client fault");
}

class StatementFailures : public qg::AnyHostTest {
 protected:
  void SetUp() override {
    AnyHostTest::SetUp();
    ASSERT_NE(nullptr, qg::rig::TestServer());
    _CXErrorModule76 error;
    ASSERT_TRUE(CNAMariaDBClient::bLoad(&error, nullptr));
    ASSERT_NE(nullptr, ThrowingLibrary());
  }
  void TearDown() override {
    DropAll();
    AnyHostTest::TearDown();
  }

 public:
  void DropAll() {
    statements_.clear();
    for (RigConnection* c : connections_) ReleaseBoth(c);
    connections_.clear();
  }

 protected:
  RigConnection* Connection() {
    auto* c = NAAddRef(new RigConnection());
    connections_.push_back(c);
    EXPECT_TRUE(c->Connect(qg::rig::TestServer()->Socket(), database_.Name(), false));
    return c;
  }
  CNAStatementMariaDB* Statement(RigConnection* on) {
    auto* s = NAAddRef(new CNAStatementMariaDB(on));
    statements_.emplace_back(s);
    return s;
  }
  bool Run(RigConnection* on, const char* sql, CNAError* error = nullptr) {
    CNAError own;
    CNAStatementMariaDB* s = Statement(on);
    bool ok = s->bExecute(sql, 0, 0, nullptr, error != nullptr ? error : &own);
    s->bCloseResult(nullptr);
    return ok;
  }

  qg::rig::TestDatabase database_;
  std::vector<RigConnection*> connections_;
  std::vector<CNARefPtr<CNAStatementMariaDB>> statements_;
};

// Every guarded call of the statement and its rows, raising and missing:
// the operation fails with message 23 (and the client version in the debug
// message) or 37 naming the function, at the call's own site; without an
// error status it fails the same, leaving no trace.
TEST_F(StatementFailures, GuardedClientCallsThatRaiseOrAreMissing) {
  enum Step { kExecute, kClose, kFetch, kSeek };
  struct Case {
    const char* function;
    int store_mode;
    const char* sql;
    Step step;
    const char* site;
  };
  const Case cases[] = {
      {"mysql_real_query", 1, "SELECT 1", kExecute, "100.3"},
      {"mysql_affected_rows", 1, "DO 1", kExecute, "100.28"},
      {"mysql_store_result", 1, "SELECT 1", kExecute, "100.5"},
      {"mysql_errno", 1, "DO 1", kExecute, "100.15"},
      {"mysql_next_result", 1, "DO 1", kExecute, "100.21"},
      {"mysql_next_result", 1, "SELECT 1", kExecute, "100.19"},
      {"mysql_num_rows", 1, "SELECT 1", kExecute, "100.13"},
      {"mysql_num_fields", 1, "SELECT 1", kExecute, "100.9"},
      {"mysql_fetch_fields", 1, "SELECT 1", kExecute, "100.8"},
      {"mysql_use_result", 0, "SELECT 1", kExecute, "100.6"},
      {"mysql_num_fields", 0, "SELECT 1", kExecute, "100.10"},
      {"mysql_errno", 0, "DO 1", kExecute, "100.16"},
      {"mysql_free_result", 1, "SELECT 1", kClose, "100.7"},
      {"mysql_fetch_row", 1, "SELECT 1", kFetch, "100.12"},
      {"mysql_fetch_row", 0, "SELECT 1", kFetch, "100.12"},
      {"mysql_fetch_lengths", 1, "SELECT 1", kFetch, "100.27"},
      {"mysql_data_seek", 1, "SELECT 1 UNION SELECT 2", kSeek, "100.11"},
  };
  const std::string version = N(gstrClientVersion.pszGet());
  for (const Case& c : cases) {
    for (bool missing : {false, true}) {
      for (bool with_status : {true, false}) {
        SCOPED_TRACE(std::string(c.function) + " at " + c.site + (missing ? " missing" : " raising") +
                     (with_status ? "" : " without status"));
        // One connection a case (a failed call may leave it out of step),
        // closed with its statement at the end of the case.
        struct Drop {
          StatementFailures* test;
          ~Drop() { test->DropAll(); }
        } drop{this};
        RigConnection* on = Connection();
        CNAStatementMariaDB* s = Statement(on);
        s->SetStoreMode(c.store_mode);
        CNAError error;
        CNAError* status = with_status ? &error : nullptr;
        int64_t affected = -1;
        bool ok = true;
        MYSQL_RES* left = nullptr;
        {
          if (c.step != kExecute) {
            ASSERT_TRUE(s->bExecute(c.sql, 0, 0, nullptr, status));
          }
          EntryPointSwap swap(c.function, missing);
          ASSERT_TRUE(swap.bReady());
          switch (c.step) {
            case kExecute: ok = s->bExecute(c.sql, 0, 0, &affected, status); break;
            case kClose:
              left = s->pGetResult();
              ok = s->bCloseResult(status);
              break;
            case kFetch: ok = s->bFetchNext(0, status); break;
            case kSeek: ok = s->bSeekRow(1, status); break;
          }
        }
        if (missing && std::strcmp(c.function, "mysql_next_result") == 0) {
          // An optional function: without it only the first result is taken.
          EXPECT_TRUE(ok);
          EXPECT_FALSE(error.bHasError());
          continue;
        }
        EXPECT_FALSE(ok);
        if (c.step == kClose) {
          // The fields are reset whatever became of the result.
          EXPECT_EQ(nullptr, s->pGetResult());
          EXPECT_EQ(0, s->nGetRowCount());
          EXPECT_EQ(0, s->nGetColumnCount());
          EXPECT_EQ(-1, s->nGetCurrentRow());
          gMariaDB.mysql_free_result(left);
        }
        if (c.step == kFetch && std::strcmp(c.function, "mysql_fetch_row") == 0) {
          EXPECT_TRUE(s->bEndOfRows());
        }
        if (c.step == kFetch && std::strcmp(c.function, "mysql_fetch_lengths") == 0) {
          EXPECT_FALSE(s->bEndOfRows());
        }
        if (!with_status) {
          EXPECT_FALSE(error.bHasError());
          continue;
        }
        ASSERT_TRUE(error.bHasError());
        EXPECT_EQ(missing ? 37u : 23u, error.nGetErrorIdentifier());
        std::string dump = N(error.pszGetMessage());
        EXPECT_TRUE(HasSite(error, c.site)) << dump;
        if (missing) {
          EXPECT_NE(std::string::npos, dump.find(c.function)) << dump;
        } else {
          EXPECT_NE(std::string::npos, dump.find("MariaDB")) << dump;
          EXPECT_NE(std::string::npos, dump.find("Client library version: " + version)) << dump;
        }
      }
    }
  }
}

// Errors that come after the result began: the server fails a row while
// the result is stored (100.22) or read unbuffered (100.25); the client
// refuses to take a result out of turn (100.24).
TEST_F(StatementFailures, ResultErrorsAfterTheQuerySucceeded) {
  RigConnection* on = Connection();
  ASSERT_TRUE(Run(on, "CREATE TABLE t (x INT)"));
  ASSERT_TRUE(Run(on, "INSERT INTO t VALUES (1), (2)"));
  // The sub-query answers two rows when the first row is sent.
  const char* failing = "SELECT (SELECT x FROM t) FROM t";

  CNAStatementMariaDB* stored = Statement(on);
  CNAError store_error;
  EXPECT_FALSE(stored->bExecute(failing, 0, 0, nullptr, &store_error));
  EXPECT_EQ(1242, store_error.nGetBaseCode());
  EXPECT_TRUE(HasSite(store_error, "100.22")) << N(store_error.pszGetMessage());
  EXPECT_TRUE(Run(on, "SELECT 1"));

  CNAStatementMariaDB* unbuffered = Statement(on);
  unbuffered->SetStoreMode(0);
  CNAError fetch_error;
  ASSERT_TRUE(unbuffered->bExecute(failing, 0, 0, nullptr, &fetch_error));
  EXPECT_EQ(1, on->nGetOpenUnbufferedResults());
  EXPECT_FALSE(unbuffered->bFetchNext(0, &fetch_error));
  EXPECT_EQ(1242, fetch_error.nGetBaseCode());
  EXPECT_TRUE(HasSite(fetch_error, "100.25")) << N(fetch_error.pszGetMessage());
  EXPECT_TRUE(unbuffered->bEndOfRows());
  EXPECT_EQ(0, on->nGetOpenUnbufferedResults());
  EXPECT_TRUE(unbuffered->bCloseResult(nullptr));
  EXPECT_TRUE(Run(on, "SELECT 1"));

  gRealUse = gMariaDB.mysql_use_result;
  CNAStatementMariaDB* late = Statement(on);
  late->SetStoreMode(0);
  CNAError use_error;
  {
    const qg::ClientSlot* slot = FindSlot("mysql_use_result");
    ASSERT_NE(nullptr, slot);
    slot->pfnStore(reinterpret_cast<void*>(&UseOutOfTurn));
    EXPECT_FALSE(late->bExecute("SELECT x FROM t", 0, 0, nullptr, &use_error));
    slot->pfnStore(reinterpret_cast<void*>(gRealUse));
  }
  EXPECT_EQ(2014, use_error.nGetBaseCode());
  EXPECT_TRUE(HasSite(use_error, "100.24")) << N(use_error.pszGetMessage());
  EXPECT_EQ(0, late->nGetColumnCount());
  EXPECT_EQ(0, on->nGetOpenUnbufferedResults());
  EXPECT_TRUE(Run(on, "SELECT 1"));
}

// A fault of the client while the results after the kept one are dropped
// (a procedure's second result set): the store (100.18) and the free
// (100.20) fail the statement with message 23 at their own sites; the
// result kept is still the first one, and nothing is freed twice.
TEST_F(StatementFailures, FaultsWhileLaterResultsAreDropped) {
  gRealStore = gMariaDB.mysql_store_result;
  gRealFree = gMariaDB.mysql_free_result;
  struct Case {
    const char* function;
    void* stand_in;
    const char* site;
  };
  const Case cases[] = {
      {"mysql_store_result", reinterpret_cast<void*>(&StoreSecondRaises), "100.18"},
      {"mysql_free_result", reinterpret_cast<void*>(&FreeThenRaise), "100.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    RigConnection* on = Connection();
    ASSERT_TRUE(Run(on, "CREATE OR REPLACE PROCEDURE two() BEGIN SELECT 1, 2; SELECT 3; END"));
    CNAStatementMariaDB* s = Statement(on);
    CNAError error;
    const qg::ClientSlot* slot = FindSlot(c.function);
    ASSERT_NE(nullptr, slot);
    gStoreCalls = 0;
    slot->pfnStore(c.stand_in);
    const bool ok = s->bExecute("CALL two()", 0, 0, nullptr, &error);
    slot->pfnStore(std::strcmp(c.function, "mysql_store_result") == 0
                       ? reinterpret_cast<void*>(gRealStore)
                       : reinterpret_cast<void*>(gRealFree));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error.bHasError());
    // After the store's fault the drop goes on: the result it did not take
    // puts the connection out of step, reported with the fault kept.
    const std::string dump = N(error.pszGetMessage());
    EXPECT_TRUE(HasSite(error, c.site)) << dump;
    EXPECT_NE(std::string::npos, dump.find("Error identifier: 23")) << dump;
    EXPECT_EQ(2, s->nGetColumnCount());
    EXPECT_EQ(1, s->nGetRowCount());
    EXPECT_TRUE(s->bCloseResult(nullptr));
    DropAll();
  }
}

// A statement larger than the server's packet limit: the server drops the
// connection (2006); the limit is read on a connection opened again, and
// message 760101 tells it with the statement's size and beginning.
TEST_F(StatementFailures, StatementBeyondThePacketLimit) {
  const qg::rig::MariaDBServer* server = qg::rig::TestServer();
  std::string before;
  ASSERT_TRUE(server->RunSql("SELECT @@GLOBAL.max_allowed_packet", &before));
  while (!before.empty() && (before.back() == '\n' || before.back() == '\r')) before.pop_back();
  if (before.rfind('\n') != std::string::npos) before = before.substr(before.rfind('\n') + 1);
  ASSERT_TRUE(server->RunSql("SET GLOBAL max_allowed_packet = 1048576"));
  struct Restore {
    const qg::rig::MariaDBServer* server;
    std::string value;
    ~Restore() { server->RunSql("SET GLOBAL max_allowed_packet = " + value); }
  } restore{server, before};

  const std::string sql = "SELECT '" + std::string(2 * 1024 * 1024, 'x') + "'";
  RigConnection* on = Connection();
  CNAStatementMariaDB* s = Statement(on);
  CNAError error;
  EXPECT_FALSE(s->bExecute(sql.c_str(), 0, 0, nullptr, &error));
  EXPECT_EQ(2006, error.nGetBaseCode());
  EXPECT_EQ(760101u, error.nGetErrorIdentifier());
  std::string dump = N(error.pszGetMessage());
  const std::string head = dump.substr(0, 400);
  EXPECT_TRUE(HasSite(error, "100.26")) << head;
  EXPECT_TRUE(HasSite(error, "100.23")) << head;  // the server's error stays with it
  EXPECT_NE(std::string::npos, dump.find("(1048576 bytes, query of " + std::to_string(sql.size())))
      << head;
  // The first 20 characters of the statement.
  EXPECT_NE(std::string::npos, dump.find(": <SELECT 'xxxxxxxxxxxx...>")) << dump.substr(0, 400);
  // The connection was opened again to read the limit: it works.
  EXPECT_TRUE(Run(on, "SELECT 1"));

  // A silent status makes no packet query, so nothing reopens the link.
  RigConnection* quiet = Connection();
  CNAError silent;
  silent.SetSilent(true);
  EXPECT_FALSE(Statement(quiet)->bExecute(sql.c_str(), 0, 0, nullptr, &silent));
  EXPECT_EQ(2006, silent.nGetBaseCode());
  EXPECT_NE(760101u, silent.nGetErrorIdentifier());
  CNAError after;
  EXPECT_FALSE(Run(quiet, "SELECT 1", &after));
  EXPECT_EQ(2006, after.nGetBaseCode());
}

}  // namespace
