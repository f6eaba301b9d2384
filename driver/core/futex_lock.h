// NAFutexLock: a mutex whose uncontended lock and unlock are one atomic
// operation each, inline, with no call into the C library: the driver's
// critical sections take one per host call, several times a row.
//
// States: 0 free, 1 held, 2 held and a thread may be waiting. A thread
// that finds it held marks it 2 and sleeps on the word (futex); the
// holder that unlocks a 2 wakes one sleeper, which takes it as 2 again
// (it cannot know whether others still wait). Not re-entrant; unlocked
// only by its holder. Acquire on lock and release on unlock order what
// the holders do, as a std::mutex does.
#ifndef QG_DRIVER_CORE_FUTEX_LOCK_H_
#define QG_DRIVER_CORE_FUTEX_LOCK_H_

#include <atomic>
#include <cstdint>

class NAFutexLock {
 public:
  NAFutexLock() = default;
  NAFutexLock(const NAFutexLock&) = delete;
  NAFutexLock& operator=(const NAFutexLock&) = delete;

  void lock() {
    uint32_t seen = 0;
    if (m_nState.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) [[likely]] {
      return;
    }
    LockContended(seen);
  }
  bool try_lock() {
    uint32_t seen = 0;
    return m_nState.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                            std::memory_order_relaxed);
  }
  void unlock() {
    if (m_nState.exchange(0, std::memory_order_release) == 2) [[unlikely]] WakeOne();
  }

 private:
  // `seen` is the state the fast path found (1 or 2).
  void LockContended(uint32_t seen);
  void WakeOne();

  std::atomic<uint32_t> m_nState{0};
};

#endif  // QG_DRIVER_CORE_FUTEX_LOCK_H_
