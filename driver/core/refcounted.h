// Reference counting and critical sections of the driver's shared objects.
//
// Every shared driver object derives from CNARefCounted. Two counters move
// together: the references decide deletion; the holders let a table that
// stores an object learn whether anyone but itself still holds it. Both
// live in one 64-bit word (references in the low half, holders in the
// high half; a holder always holds a reference too, so the low half never
// borrows from the high one) and change together in one atomic operation
// with full ordering, from any thread, without a lock.
#ifndef QG_DRIVER_CORE_REFCOUNTED_H_
#define QG_DRIVER_CORE_REFCOUNTED_H_

#include <atomic>
#include <cstdint>

#include "driver/core/futex_lock.h"

// What a release reports: the references left and whether it deleted.
struct NAReleaseResult {
  int32_t nReferences = 0;
  bool bDeleted = false;
};

class CNARefCounted {
 public:
  CNARefCounted() = default;
  CNARefCounted(const CNARefCounted&) = delete;
  CNARefCounted& operator=(const CNARefCounted&) = delete;

  // Slot 0: the deleting destructor, run by ReleaseBoth only.
  virtual ~CNARefCounted();
  // Slot 1: answers 0.
  virtual int32_t vnReserved();

  int32_t nGetReferences() const { return static_cast<int32_t>(m_nCounts.load()); }
  int32_t nGetHolders() const { return static_cast<int32_t>(m_nCounts.load() >> 32); }

 private:
  friend void AddRefBoth(CNARefCounted* object);
  friend NAReleaseResult ReleaseBoth(CNARefCounted* object);
  friend void AddUse(CNARefCounted* object);
  friend void ReleaseUse(CNARefCounted* object);

  static constexpr uint64_t kReference = 1;
  static constexpr uint64_t kHolder = uint64_t{1} << 32;
  std::atomic<uint64_t> m_nCounts{0};
};

// Adds one holder and one reference. Null-safe.
void AddRefBoth(CNARefCounted* object);
// Drops one holder and one reference (after that a concurrent release may
// delete the object, so it is the last touch of it); deletes the object when the
// references went from 1 to 0. Deletion runs inside this call, under no lock
// but the ones the caller holds. Null-safe (answers {0, false}).
NAReleaseResult ReleaseBoth(CNARefCounted* object);

// A passing use by a caller that keeps no pointer once it is done: one
// reference, no holder (tables that ask for holders do not see it). The
// object must be held by someone else when the use starts.
inline void AddUse(CNARefCounted* object) {
  object->m_nCounts.fetch_add(CNARefCounted::kReference, std::memory_order_relaxed);
}
// Ends a use; deletes the object when it was the last reference.
inline void ReleaseUse(CNARefCounted* object) {
  const uint64_t before =
      object->m_nCounts.fetch_sub(CNARefCounted::kReference, std::memory_order_acq_rel);
  if (static_cast<int32_t>(before) == 1) delete object;
}

// AddRefBoth returning its argument.
template <class T>
T* NAAddRef(T* object) {
  AddRefBoth(object);
  return object;
}
// A field that holds one reference: NAHold stores `object` (adding its
// reference first, so storing the object already held is safe) and releases
// the one stored before; NADrop empties the field. The old object is released
// after the field changed, so a destructor it runs sees the new value.
template <class T>
void NAHold(T*& field, T* object) {
  if (field == object) return;
  if (object != nullptr) AddRefBoth(object);
  T* old = field;
  field = object;
  if (old != nullptr) ReleaseBoth(old);
}
template <class T>
void NADrop(T*& field) {
  T* old = field;
  field = nullptr;
  if (old != nullptr) ReleaseBoth(old);
}
inline NAReleaseResult NARelease(CNARefCounted* object) { return ReleaseBoth(object); }
// The references left after the release; 0 for null or when it deleted.
inline int32_t nNARelease(CNARefCounted* object) { return ReleaseBoth(object).nReferences; }

// Holder of one reference taken elsewhere (it adopts, it does not add one).
// The reference is dropped on every exit and unwind path.
template <class T = CNARefCounted>
class CNARefPtr {
 public:
  CNARefPtr() = default;
  explicit CNARefPtr(T* adopted) : m_pObject(adopted) {}
  CNARefPtr(const CNARefPtr&) = delete;
  CNARefPtr& operator=(const CNARefPtr&) = delete;
  CNARefPtr(CNARefPtr&& other) noexcept : m_pObject(other.Detach()) {}
  CNARefPtr& operator=(CNARefPtr&& other) noexcept {
    if (this != &other) {
      ReleaseHeld();
      m_pObject = other.Detach();
    }
    return *this;
  }
  ~CNARefPtr() { ReleaseHeld(); }

  // Releases the held object, if any, and holds nothing.
  NAReleaseResult ReleaseHeld() {
    T* object = m_pObject;
    m_pObject = nullptr;
    return object != nullptr ? ReleaseBoth(object) : NAReleaseResult{};
  }
  // Replaces the held object with one whose reference is adopted.
  void Attach(T* adopted) {
    ReleaseHeld();
    m_pObject = adopted;
  }
  // Gives up the reference without releasing it.
  T* Detach() {
    T* object = m_pObject;
    m_pObject = nullptr;
    return object;
  }
  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }

 private:
  T* m_pObject = nullptr;
};

class CNALockPtr;

// A critical section: re-entrant for the owning thread. The owner is named
// by its thread pointer, which only the owner stores (and clears before it
// unlocks): a thread that reads its own pointer there is inside already and
// enters again without touching the mutex, as calls nested within one
// driver call do many times a row.
//
// Bias (only for a section that allowed it, where the process-wide barrier
// is available): a section entered through its mutex by one thread eight
// times in a row is biased to that thread, which then enters and leaves
// with plain stores and no atomic read-modify-write: it marks itself in
// (m_bBiasIn), passes a compiler barrier and checks that the bias is still
// its own. Another thread that wants the section takes the mutex and
// revokes the bias for good: it stores the revoked mark, issues the
// process-wide barrier (after which the biased thread either is seen in,
// or sees the mark) and waits until the biased thread is out. From then on
// everyone takes the mutex. Only the biased thread ever stores m_bBiasIn.
class CNACriticalSection {
 public:
  // Lets the section be biased, where the process-wide barrier is
  // available. Before the section's first use.
  void AllowBias();

  void Enter() {
    void* self = __builtin_thread_pointer();
    if (m_pOwner.load(std::memory_order_relaxed) == self) {
      ++m_nDepth;
      return;
    }
    if (m_pBias.load(std::memory_order_relaxed) == self && bEnterBiased(self)) return;
    EnterLocking(self);
  }
  // Only by the thread inside.
  void Leave() {
    if (--m_nDepth != 0) return;
    m_pOwner.store(nullptr, std::memory_order_relaxed);
    if (m_bInByBias) {
      m_bInByBias = false;
      m_bBiasIn.store(false, std::memory_order_release);
      return;
    }
    m_mutex.unlock();
  }
  bool bTryEnter();

  // The calling thread is inside.
  bool bIsHeldByCaller() const {
    return m_pOwner.load(std::memory_order_relaxed) == __builtin_thread_pointer();
  }
  // The section is biased to the calling thread (for tests).
  bool bIsBiasedToCaller() const {
    return m_pBias.load(std::memory_order_relaxed) == __builtin_thread_pointer();
  }

  // Enters the section when it is not null; the guard leaves it.
  [[nodiscard]] static CNALockPtr clLock(CNACriticalSection* section);

 private:
  bool bEnterBiased(void* self) {
    m_bBiasIn.store(true, std::memory_order_relaxed);
    // The store above is ordered before the load below for a revoker by
    // its process-wide barrier.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (m_pBias.load(std::memory_order_relaxed) != self) [[unlikely]] {
      m_bBiasIn.store(false, std::memory_order_release);
      return false;
    }
    m_pOwner.store(self, std::memory_order_relaxed);
    m_nDepth = 1;
    m_bInByBias = true;
    return true;
  }
  void EnterLocking(void* self);
  // With the mutex held: revokes another thread's bias; false when `wait`
  // is false and that thread is still in.
  bool bRevokeBias(bool wait);
  // The mutex just taken: the caller is the owner; the entries through the
  // mutex are counted and the section biased to a thread that made eight
  // in a row.
  void EnteredLocking(void* self);

  NAFutexLock m_mutex;
  std::atomic<void*> m_pOwner{nullptr};
  int m_nDepth = 0;  // entries of the owner; changed by the owner only
  // The thread the section is biased to, or the revoked mark; changed
  // under the mutex only.
  std::atomic<void*> m_pBias{nullptr};
  // The biased thread is in without the mutex (stored by it only).
  std::atomic<bool> m_bBiasIn{false};
  bool m_bInByBias = false;  // the owner's entry took no mutex; the owner's
  bool m_bBiasAllowed = false;
  // Under the mutex: the last thread that entered through it, and how many
  // times in a row.
  void* m_pLastLocker = nullptr;
  int m_nLockedInRow = 0;
};

// Guard that holds only the section pointer; null means not entered.
class CNALockPtr {
 public:
  CNALockPtr() = default;
  CNALockPtr(const CNALockPtr&) = delete;
  CNALockPtr& operator=(const CNALockPtr&) = delete;
  CNALockPtr(CNALockPtr&& other) noexcept : m_pSection(other.m_pSection) {
    other.m_pSection = nullptr;
  }
  ~CNALockPtr() { Leave(); }

  // Leaves when the pointer is set, once.
  void Leave() {
    if (m_pSection != nullptr) {
      CNACriticalSection* section = m_pSection;
      m_pSection = nullptr;
      section->Leave();
    }
  }
  bool bEntered() const { return m_pSection != nullptr; }

 private:
  friend class CNACriticalSection;
  explicit CNALockPtr(CNACriticalSection* entered) : m_pSection(entered) {}
  CNACriticalSection* m_pSection = nullptr;
};

// Scoped guard: enters on construction when asked to and the section is not
// null, leaves on destruction when it entered.
class CNALock {
 public:
  explicit CNALock(CNACriticalSection* section, bool bEnter = true)
      : m_pSection(section), m_bEntered(bEnter && section != nullptr) {
    if (m_bEntered) m_pSection->Enter();
  }
  CNALock(const CNALock&) = delete;
  CNALock& operator=(const CNALock&) = delete;
  ~CNALock() { Leave(); }

  void Leave() {
    if (m_bEntered) {
      m_bEntered = false;
      m_pSection->Leave();
    }
  }
  bool bEntered() const { return m_bEntered; }

 private:
  CNACriticalSection* m_pSection;
  bool m_bEntered;
};

// The connection's guard: enters the connection's section only when the
// caller asks for the lock and the connection does not opt out of locking
// (its no-locking operation answers true).
class CNAConnectionLock {
 public:
  CNAConnectionLock(CNACriticalSection* section, bool bLock, bool bNoLocking)
      : m_clLock(section, bLock && !bNoLocking) {}
  void Leave() { m_clLock.Leave(); }
  bool bEntered() const { return m_clLock.bEntered(); }

 private:
  CNALock m_clLock;
};

#endif  // QG_DRIVER_CORE_REFCOUNTED_H_
