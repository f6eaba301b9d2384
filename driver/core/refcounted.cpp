#include "driver/core/refcounted.h"

#include <sched.h>
#include <time.h>

#include <cstdint>

#include "driver/core/process_barrier.h"

CNARefCounted::~CNARefCounted() = default;

int32_t CNARefCounted::vnReserved() { return 0; }

void AddRefBoth(CNARefCounted* object) {
  if (object == nullptr) return;
  object->m_nCounts.fetch_add(CNARefCounted::kHolder | CNARefCounted::kReference);
}

NAReleaseResult ReleaseBoth(CNARefCounted* object) {
  NAReleaseResult result;
  if (object == nullptr) return result;
  // Both at once: once a release has lowered the references, another
  // thread may delete the object, so that is the last touch of it.
  const uint64_t before =
      object->m_nCounts.fetch_sub(CNARefCounted::kHolder | CNARefCounted::kReference);
  result.nReferences = static_cast<int32_t>(before) - 1;
  if (result.nReferences == 0) {
    delete object;
    result.bDeleted = true;
  }
  return result;
}

CNALockPtr CNACriticalSection::clLock(CNACriticalSection* section) {
  if (section == nullptr) return CNALockPtr();
  section->Enter();
  return CNALockPtr(section);
}

namespace {

// The bias of a section revoked for good: no thread pointer equals it.
void* const kRevokedBias = reinterpret_cast<void*>(uintptr_t{1});

}  // namespace

void CNACriticalSection::AllowBias() { m_bBiasAllowed = bNAProcessBarrierReady(); }

void CNACriticalSection::EnterLocking(void* self) {
  m_mutex.lock();
  bRevokeBias(true);
  EnteredLocking(self);
}

bool CNACriticalSection::bTryEnter() {
  void* self = __builtin_thread_pointer();
  if (m_pOwner.load(std::memory_order_relaxed) == self) {
    ++m_nDepth;
    return true;
  }
  if (m_pBias.load(std::memory_order_relaxed) == self && bEnterBiased(self)) return true;
  if (!m_mutex.try_lock()) return false;
  if (!bRevokeBias(false)) {
    m_mutex.unlock();
    return false;
  }
  EnteredLocking(self);
  return true;
}

bool CNACriticalSection::bRevokeBias(bool wait) {
  void* bias = m_pBias.load(std::memory_order_relaxed);
  if (bias == nullptr || bias == __builtin_thread_pointer()) return true;
  if (bias != kRevokedBias) {
    m_pBias.store(kRevokedBias, std::memory_order_relaxed);
    NAProcessBarrier();
  }
  // The biased thread may still be in (the revoker that saw it in did not
  // wait); it enters no more without the mutex.
  for (int round = 0; m_bBiasIn.load(std::memory_order_acquire); ++round) {
    if (!wait) return false;
    if (round < 64) {
      sched_yield();
    } else {
      timespec pause{0, 100 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  return true;
}

void CNACriticalSection::EnteredLocking(void* self) {
  m_pOwner.store(self, std::memory_order_relaxed);
  m_nDepth = 1;
  if (!m_bBiasAllowed || m_pBias.load(std::memory_order_relaxed) != nullptr) return;
  if (m_pLastLocker != self) {
    m_pLastLocker = self;
    m_nLockedInRow = 0;
  }
  if (++m_nLockedInRow >= 8) m_pBias.store(self, std::memory_order_relaxed);
}
