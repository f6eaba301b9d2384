#include "driver/core/futex_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

void NAFutexLock::LockContended(uint32_t seen) {
  // Marked 2 before sleeping, so that the holder's unlock wakes a
  // sleeper; a 0 swapped out means the lock was free and is now ours
  // (as 2: others may still sleep).
  if (seen != 2) seen = m_nState.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    // Sleeps only while the word is still 2 (EAGAIN otherwise); a signal
    // (EINTR) or a spurious wake just tries again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_nState), FUTEX_WAIT_PRIVATE, 2, nullptr,
            nullptr, 0);
    seen = m_nState.exchange(2, std::memory_order_acquire);
  }
}

void NAFutexLock::WakeOne() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_nState), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}
