#include "driver/mariadb/stream_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/core/refcounted.h"
#include "driver/mariadb/client_link.h"
#include "driver/mariadb/statement_mariadb.h"

namespace {

struct Entry {
  CNAStatementMariaDB* statement;
  INAMariaDBClientLink* link;
  uint64_t reads;  // part rows read at the last look
  int idle_looks;  // looks in a row that saw no read
};

// Lock order: a link's lock, then the watch's mutex. The watch's thread,
// holding its mutex, only tries a link's lock, never waits for one.
class Watcher {
 public:
  // Ends the thread; later streams end only when another statement needs
  // their connection. The object itself stays (statements closed after the
  // module's unloading began still forget theirs).
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_bStop = true;
    }
    m_cvChanged.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void Add(CNAStatementMariaDB* statement, INAMariaDBClientLink* link) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bStop) return;
    m_aEntries.push_back({statement, link, statement->nGetPartReads(), 0});
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Run(); });
      } catch (...) {
        // No thread: streams then end only when another statement needs
        // their connection.
      }
    }
    m_cvChanged.notify_all();
  }

  void Remove(CNAStatementMariaDB* statement) {
    // The watch's thread, ending a stream, has removed it already and
    // holds the mutex.
    if (tl_bEnding) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    RemoveLocked(statement);
  }

  int nCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return static_cast<int>(m_aEntries.size());
  }

 private:
  void RemoveLocked(CNAStatementMariaDB* statement) {
    for (size_t i = 0; i < m_aEntries.size(); ++i) {
      if (m_aEntries[i].statement == statement) {
        m_aEntries[i] = m_aEntries.back();
        m_aEntries.pop_back();
        return;
      }
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
      if (m_aEntries.empty()) {
        m_cvChanged.wait(lock);
        continue;
      }
      m_cvChanged.wait_for(lock, std::chrono::milliseconds(NAStreamWatch::kLookMillis));
      if (m_bStop) break;
      for (size_t i = 0; i < m_aEntries.size();) {
        Entry& e = m_aEntries[i];
        const uint64_t reads = e.statement->nGetPartReads();
        if (reads != e.reads) {
          e.reads = reads;
          e.idle_looks = 0;
          ++i;
          continue;
        }
        CNACriticalSection* section = e.link->pGetClientLock();
        if (++e.idle_looks < 2 || section == nullptr || !section->bTryEnter()) {
          ++i;
          continue;
        }
        // The statement cannot go meanwhile: its close takes this mutex
        // (through Forget) after the link's lock, which is held here.
        CNAStatementMariaDB* statement = e.statement;
        m_aEntries[i] = m_aEntries.back();
        m_aEntries.pop_back();
        tl_bEnding = true;
        statement->EndStream();
        tl_bEnding = false;
        section->Leave();
      }
    }
  }

  static thread_local bool tl_bEnding;
  std::mutex m_mutex;
  std::condition_variable m_cvChanged;
  std::vector<Entry> m_aEntries;
  std::thread m_thread;
  bool m_bStop = false;
};

thread_local bool Watcher::tl_bEnding = false;

// Made with the first stream; after the module began to unload, none.
std::once_flag g_made;
std::atomic<Watcher*> g_watch{nullptr};
std::atomic<bool> g_stopped{false};

// Joins the watch's thread when the module unloads, before its code goes,
// and frees the watch when no stream is left in it (a statement closed
// later finds none to forget).
struct Stopper {
  ~Stopper() {
    g_stopped = true;
    Watcher* watch = g_watch.load();
    if (watch == nullptr) return;
    watch->Stop();
    if (watch->nCount() == 0) {
      g_watch = nullptr;
      delete watch;
    }
  }
} gStopper;

}  // namespace

void NAStreamWatch::Watch(CNAStatementMariaDB* statement, INAMariaDBClientLink* link) {
  if (g_stopped.load()) return;
  std::call_once(g_made, [] { g_watch = new Watcher; });
  Watcher* watch = g_watch.load();
  if (watch != nullptr) watch->Add(statement, link);
}

void NAStreamWatch::Forget(CNAStatementMariaDB* statement) {
  Watcher* watch = g_watch.load();
  if (watch != nullptr) watch->Remove(statement);
}

int NAStreamWatch::nWatched() {
  Watcher* watch = g_watch.load();
  return watch != nullptr ? watch->nCount() : 0;
}
