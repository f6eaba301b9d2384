// Lets a private server that was just loaded settle before it is timed:
// the pages the load dirtied are written out (a server that took the
// rows long ago holds none), so that background writing does not land on
// whichever side runs first.
#ifndef QG_BENCH_SERVER_SETTLE_H_
#define QG_BENCH_SERVER_SETTLE_H_

#include <chrono>
#include <string>
#include <thread>

#include "driver/mariadb/testing/private_server.h"

namespace qg {

// Waits (at most `limit`) until the buffer pool holds no dirty page; the
// flushing target is put back afterwards. False when the wait ran out.
inline bool SettleServer(const rig::MariaDBServer& server,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::string before;
  server.RunSql("SELECT @@innodb_max_dirty_pages_pct", &before);
  server.RunSql("SET GLOBAL innodb_max_dirty_pages_pct = 0");
  const auto end = std::chrono::steady_clock::now() + limit;
  bool clean = false;
  while (!clean && std::chrono::steady_clock::now() < end) {
    std::string dirty;
    server.RunSql("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                  "WHERE VARIABLE_NAME = 'INNODB_BUFFER_POOL_PAGES_DIRTY'",
                  &dirty);
    clean = dirty == "0\n";
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  while (!before.empty() && (before.back() == '\n' || before.back() == '\r')) before.pop_back();
  if (!before.empty()) server.RunSql("SET GLOBAL innodb_max_dirty_pages_pct = " + before);
  return clean;
}

}  // namespace qg

#endif  // QG_BENCH_SERVER_SETTLE_H_
