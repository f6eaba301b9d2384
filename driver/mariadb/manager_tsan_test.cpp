// Built with ThreadSanitizer: host threads using one driver manager at
// once. Sessions are found or created in a context's registry while the
// context is closed, and a shared connection is opened explicitly (slot
// 41) and disconnected (slot 9) against the private server; results are
// streamed on a shared connection that another thread also uses. A data race is
// a ThreadSanitizer report; a wrong end state is exit status 1.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/session/registry.h"
#include "driver/session/registry_child.h"
#include "driver/core/connection.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/statement_mariadb.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "host/core/driver_objects.h"
#include "host/core/info_locale.h"
#include "host/core/string_memory.h"
#include "support/frame/module_services.h"

namespace {

class Session : public CNARegistryChild {
 public:
  bool bIsOpen() override { return open.load(); }
  bool bClose(CNAError*) override {
    open = false;
    return true;
  }
  void SetNameSource(CNARegistry* registry) override { source = registry; }
  CNARegistryChild* pclCopy(INACopyContext*, CNAError*) override {
    return NAAddRef(new Session());
  }
  std::atomic<bool> open{true};
  std::atomic<CNARegistry*> source{nullptr};
};

class Manager : public CNAManagerMariaDB {
 public:
  CNARegistryChild* pclNewSession(INAFileDescription*, CNAConnection*, CNAError*) override {
    return new Session();
  }
};

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

int main() {
  qghost::StringMemory memory;
  qghost::InfoLocale locale;
  qg::Services().piStringMemory = &memory;
  qg::Services().piInfoLocale = &locale;
  qg::rig::ClearClientEnvironment();
  qg::rig::MariaDBServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  server.RunSql("CREATE DATABASE qgt_tsan; GRANT ALL ON qgt_tsan.* TO 'qg_pass'@'localhost';");
  auto* manager = new Manager();
  manager->AddRef();

  std::vector<std::unique_ptr<qghost::FileDescription>> handles;
  for (int i = 0; i < 6; ++i) handles.push_back(std::make_unique<qghost::FileDescription>(u"T", 5));
  qghost::ConnectionDescription description;
  description.owned_by_count = false;
  description.user = u"qg_pass";
  description.password = u"pass-Word-1";
  description.database = u"qgt_tsan";
  description.data_source = u"localhost";
  description.extended = u"Unix Socket=" + U(server.Socket());

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 100; ++round) {
        CNAError local;
        if (t == 3 && round % 7 == 0) {
          manager->CloseContext(5);
          continue;
        }
        CNARegistry* registry = manager->pclFindOrCreateRegistry(5, &local);
        if (registry == nullptr) continue;
        bool created = false;
        ReleaseBoth(registry->pclFindOrCreateChild(handles[(t + round) % handles.size()].get(),
                                                   nullptr, &created, &local));
        manager->bDropRegistry(registry);
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        INAError* slot = nullptr;
        if ((t + i) % 2 == 0) {
          manager->bOpenConnection(&description, 0, &slot);
        } else {
          manager->bDisconnect(&description, &slot);
        }
        if (slot != nullptr) slot->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  threads.clear();

  // Streams on one shared connection: one thread reads results in parts
  // (of 1000 rows, read ahead on the stream's reader thread, every other
  // round), pausing so that the idle watch ends some of its streams;
  // another runs statements on the same connection, each ending the open
  // stream first.
  int status = 0;
  if (!server.RunSql("USE qgt_tsan; "
                     "CREATE TABLE s (id INT PRIMARY KEY, pad CHAR(200)) ENGINE=InnoDB; "
                     "INSERT INTO s SELECT seq, REPEAT('p', 200) FROM seq_1_to_20000")) {
    std::fprintf(stderr, "no table to stream\n");
    return 1;
  }
  {
    CNAError local;
    CNAConnection* shared = manager->pclResolveConnection(&description, &local);
    if (shared == nullptr || !shared->bOpen(&local, 0)) {
      std::fprintf(stderr, "no shared connection\n");
      return 1;
    }
    std::atomic<int> wrong{0};
    std::atomic<int64_t> streamed{0};
    threads.emplace_back([&] {
      for (int round = 0; round < 6; ++round) {
        auto* s = NAAddRef(new CNAStatementMariaDB(shared));
        CNAError e;
        s->SetStreamPart(round % 2 == 0 ? 50 : 1000, 0);
        if (s->bExecute("SELECT id, pad FROM s ORDER BY id", 0, 0, nullptr, &e)) {
          int64_t next = 1;
          for (int part = 0; part < 20; ++part) {
            s->bSeekRow(0, &e);
            while (s->bFetchNext(0, &e) && s->bHasRow()) {
              const char* text = nullptr;
              size_t length = 0;
              if (!s->bGetRawColumn(0, &text, &length) || std::stoll(std::string(text, length)) != next) {
                ++wrong;
              }
              ++next;
              ++streamed;
            }
            if (part == 3 + round % 3) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            bool read = false;
            if (!s->bReadNextPart(&read, &e) || !read) break;
          }
        }
        ReleaseBoth(s);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        auto* s = NAAddRef(new CNAStatementMariaDB(shared));
        CNAError e;
        if (!s->bExecute("SELECT COUNT(*) FROM s", 0, 0, nullptr, &e)) ++wrong;
        ReleaseBoth(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    for (auto& thread : threads) thread.join();
    // Each round reads at least the parts before its pause.
    if (streamed.load() < 6 * 4 * 50) {
      std::fprintf(stderr, "only %lld rows streamed\n", static_cast<long long>(streamed.load()));
      status = 1;
    }
    if (wrong.load() != 0) {
      std::fprintf(stderr, "%d rows or statements wrong\n", wrong.load());
      status = 1;
    }
    manager->bReleaseConnection(shared);
  }
  INAError* slot = nullptr;
  manager->bDisconnect(&description, &slot);
  manager->CloseContext(5);
  if (manager->nGetConnectionCount() != 0 || manager->nGetRegistryCount() != 0) {
    std::fprintf(stderr, "left: %u connections, %u registries\n", manager->nGetConnectionCount(),
                 manager->nGetRegistryCount());
    status = 1;
  }
  manager->Release();
  server.Stop();
  return status;
}
