// NASessionRecordCopies: the session's two record caches and its cached
// current entry.
//
// Record cache 1 keeps records by counted entries for those that hold
// them: the saved positions, the cached current entry (the record the
// session made current by a restore or a hand-over) and the records the
// table access objects lock. Every holder has one use of its entry; the
// entry is freed with its last use. Record cache 2 is kept beside it and
// copied with it.
//
// Owns: one reference on each cache (none on a session made for the clone
// operation until a copy gives it some), and the cached current entry's use.
//
// Callers: the session only (and, through the session's forwarders, the
// SQL layer's view), with the session's lock held; no lock of its own.
#ifndef QG_DRIVER_SESSION_RECORD_COPIES_H_
#define QG_DRIVER_SESSION_RECORD_COPIES_H_

#include <cstdint>

class CNAError;
class CNAObjectTable;
class CNARecordCache;
class CNARecordIdentifier;
class CNARecordImage;
class CNATableAccess;
class INACopyContext;

class NASessionRecordCopies {
 public:
  NASessionRecordCopies() = default;
  NASessionRecordCopies(const NASessionRecordCopies&) = delete;
  NASessionRecordCopies& operator=(const NASessionRecordCopies&) = delete;
  ~NASessionRecordCopies() { Drop(); }

  // Makes both caches, each limited to 50 records.
  void Make();
  // Empties both caches and lets them go.
  void Drop();
  // Empties both caches; the cached current entry (its use gone with them)
  // is forgotten.
  void Clear();

  CNARecordCache* pclGetCache(int n) const { return n == 1 ? m_pCache1 : m_pCache2; }

  // Stores an image in cache 1 and gives its entry with one use for the
  // caller; -1 without cache or without row buffer.
  int32_t nStore(CNARecordImage* image, CNAError* error);
  void AddRefEntry(int32_t n);
  void ReleaseEntry(int32_t n);
  // Entry n (held by someone) into `record`.
  bool bRead(int32_t n, CNARecordImage* record, CNAError* error);
  // After a write: kind 2 changed, 3 added, 4 deleted; the entry or -1.
  int32_t nNotifyChange(int32_t kind, const CNARecordIdentifier* identifier,
                        CNARecordImage* image, CNAError* error);
  int32_t nInvalidate(const CNARecordIdentifier* identifier);
  // Entry n is invalid or no holder uses it.
  bool bIsEntryFree(int32_t n);
  // Gives back the use of the entry `access` holds as its locked record.
  void ReleaseLockedEntry(CNATableAccess* access);

  // The cached current entry becomes n (one use taken; -1: none), the use
  // of the one before given back.
  void SetCurrent(int32_t n);
  int32_t nGetCurrent() const { return m_nCurrent; }
  // Gives back the cached current entry's use; none is current after.
  // Without cache 1 the entry stays as it is.
  void ReleaseCurrent();
  // The same, and without cache 1 the entry is forgotten all the same.
  void ForgetCurrent() {
    ReleaseCurrent();
    m_nCurrent = -1;
  }

  // A session's copy: the caches are the context's copies of the source's
  // (a source without one leaves this one's).
  void CopyFrom(const NASessionRecordCopies& source, INACopyContext* context);
  // The cached current entry becomes the source's, its use counted in the
  // copied cache 1 (the last step of a session's copy).
  void CopyCurrentFrom(const NASessionRecordCopies& source) { m_nCurrent = source.m_nCurrent; }
  // After the table access objects were copied (they hold no entry): the
  // uses the source's objects `theirs` hold in the copied cache 1 go.
  void ReleaseUsesOf(const NASessionRecordCopies& source, CNAObjectTable& theirs);

 private:
  CNARecordCache* m_pCache1 = nullptr;
  CNARecordCache* m_pCache2 = nullptr;
  int32_t m_nCurrent = -1;
};

#endif  // QG_DRIVER_SESSION_RECORD_COPIES_H_
