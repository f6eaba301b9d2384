#include "driver/mariadb/stream_reader.h"

#include <chrono>
#include <utility>

#include "driver/core/refcounted.h"

NAStreamReader::NAStreamReader(CNACriticalSection* link_lock)
    : m_pLinkLock(link_lock), m_thread([this] { Run(); }) {}

NAStreamReader::~NAStreamReader() {
  {
    std::lock_guard<std::mutex> guard(m_mu);
    m_bStop = true;
    if (m_eState == State::kPending) m_eState = State::kIdle;
  }
  m_cvJob.notify_all();
  m_cvDone.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void NAStreamReader::Start(std::function<void()> fill) {
  {
    std::lock_guard<std::mutex> guard(m_mu);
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
    bool entered = false;
    while (!m_bStop && m_eState == State::kPending) {
      if (m_pLinkLock->bTryEnter()) {
        entered = true;
        break;
      }
      m_cvJob.wait_for(lock, std::chrono::microseconds(200));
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
