#include "driver/mariadb/stream_reader.h"

#include <chrono>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "driver/core/refcounted.h"

namespace {

// Every reader alive, so that their threads are joined when the module
// unloads, before its code goes (a statement the host never closed keeps
// its reader); none is made after that began.
std::mutex g_muReaders;
std::unordered_set<NAStreamReader*>* g_pReaders = nullptr;  // under g_muReaders
bool g_bUnloading = false;                                  // the same

struct Stopper {
  ~Stopper() {
    std::lock_guard<std::mutex> guard(g_muReaders);
    g_bUnloading = true;
    if (g_pReaders == nullptr) return;
    for (NAStreamReader* reader : *g_pReaders) reader->Stop();
  }
} gStopper;

}  // namespace

NAStreamReader::NAStreamReader(CNACriticalSection* link_lock) : m_pLinkLock(link_lock) {
  std::lock_guard<std::mutex> guard(g_muReaders);
  if (g_bUnloading) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
  if (g_pReaders == nullptr) g_pReaders = new std::unordered_set<NAStreamReader*>();
  // Filed before its thread starts: a failure to file it leaves no thread.
  g_pReaders->insert(this);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    g_pReaders->erase(this);
    throw;
  }
}

NAStreamReader::~NAStreamReader() {
  {
    std::lock_guard<std::mutex> guard(g_muReaders);
    if (g_pReaders != nullptr) g_pReaders->erase(this);
  }
  Stop();
}

void NAStreamReader::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_mu);
    m_bStop = true;
    if (m_eState == State::kPending) m_eState = State::kIdle;
  }
  m_cvJob.notify_all();
  m_cvDone.notify_all();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void NAStreamReader::Start(std::function<void()> fill) {
  {
    std::lock_guard<std::mutex> guard(m_mu);
    // A stopped reader runs nothing: the job is dropped at once.
    if (m_bStop) return;
    m_fnFill = std::move(fill);
    m_eState = State::kPending;
  }
  m_cvJob.notify_all();
}

bool NAStreamReader::bWait() {
  std::unique_lock<std::mutex> lock(m_mu);
  m_cvDone.wait(lock, [&] { return m_eState == State::kDone || m_eState == State::kIdle; });
  return m_eState == State::kDone;
}

void NAStreamReader::LinkLeft() {
  {
    std::lock_guard<std::mutex> guard(m_mu);
    if (m_eState != State::kPending) return;
    m_bLinkLeft = true;
  }
  m_cvJob.notify_all();
}

void NAStreamReader::Taken() {
  std::lock_guard<std::mutex> guard(m_mu);
  m_eState = State::kIdle;
}

void NAStreamReader::Cancel() {
  {
    std::lock_guard<std::mutex> guard(m_mu);
    // Never running here: a job runs only while its thread holds the
    // link's lock, which the caller holds.
    m_eState = State::kIdle;
    m_fnFill = nullptr;
  }
  m_cvJob.notify_all();
  m_cvDone.notify_all();
}

bool NAStreamReader::bIsIdle() {
  std::lock_guard<std::mutex> guard(m_mu);
  return m_eState == State::kIdle;
}

bool NAStreamReader::bIsDone() {
  std::lock_guard<std::mutex> guard(m_mu);
  return m_eState == State::kDone;
}

void NAStreamReader::Run() {
  std::unique_lock<std::mutex> lock(m_mu);
  for (;;) {
    m_cvJob.wait(lock, [&] { return m_bStop || m_eState == State::kPending; });
    if (m_bStop) return;
    // The link's lock, tried until taken or the job dropped (m_mu held:
    // trying never waits, so the order of the two locks cannot matter).
    // The owner starts a job just before it leaves the lock: a few yields
    // first, then waits until the owner says it left the lock, or of 200
    // us (the connection is in use by another).
    bool entered = false;
    for (int attempt = 0; !m_bStop && m_eState == State::kPending; ++attempt) {
      m_bLinkLeft = false;
      if (m_pLinkLock->bTryEnter()) {
        entered = true;
        break;
      }
      if (attempt < 8) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
      } else {
        // Until the owner says it left the lock (LinkLeft), or 200 us.
        m_cvJob.wait_for(lock, std::chrono::microseconds(200), [&] {
          return m_bStop || m_eState != State::kPending || m_bLinkLeft;
        });
      }
    }
    if (!entered) continue;
    if (m_bStop || m_eState != State::kPending) {
      m_pLinkLock->Leave();
      continue;
    }
    m_eState = State::kRunning;
    std::function<void()> fill = std::move(m_fnFill);
    m_fnFill = nullptr;
    lock.unlock();
    fill();
    lock.lock();
    // Done while the link's lock is still held: a Cancel never meets a
    // job running.
    m_eState = State::kDone;
    m_cvDone.notify_all();
    lock.unlock();
    m_pLinkLock->Leave();
    lock.lock();
  }
}
