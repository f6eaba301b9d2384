// NAWriteNotice: what a session tells its table access objects about the
// write it is announcing (CNASession::AnnounceWrite): the object whose
// record the write named, the record's entry in the record source's record
// set, the write's options and what names the record written.
//
// Owns nothing: every pointer is borrowed from the announcement, and is
// valid only while an NAWriteNoticeScope holds the notice; outside one the
// notice is empty (null, -1, 0).
//
// Callers: the session sets it; the table access objects read it through
// the session's view (pclGetWritten*) while the session tells them of the
// write. All with the session's lock held; no lock of its own.
#ifndef QG_DRIVER_SESSION_WRITE_NOTICE_H_
#define QG_DRIVER_SESSION_WRITE_NOTICE_H_

#include <cstdint>

class CNATableAccess;
struct NARowValues;
struct NAWriteTarget;

class NAWriteNotice {
 public:
  // What an announcement tells.
  struct Fields {
    // The object whose record it named (null for an add).
    CNATableAccess* pReader = nullptr;
    // The record's entry in the record source's record set (-1: none).
    int32_t nEntry = -1;
    uint32_t nOptions = 0;
    // What named the record modified or deleted as it was read.
    const NARowValues* pAsRead = nullptr;
    // What names it since (null when not known).
    const NARowValues* pNow = nullptr;
    // An add whose row nobody asked for yet: where it is taken into, from
    // the current object's row, on first ask (else null).
    NARowValues* pRowToTake = nullptr;
    // The table the write changed, as the writer resolved it.
    const NAWriteTarget* pTarget = nullptr;
  };

  NAWriteNotice() = default;
  NAWriteNotice(const NAWriteNotice&) = delete;
  NAWriteNotice& operator=(const NAWriteNotice&) = delete;

  CNATableAccess* pclGetReader() const { return m_stFields.pReader; }
  int32_t nGetEntry() const { return m_stFields.nEntry; }
  uint32_t nGetOptions() const { return m_stFields.nOptions; }
  const NARowValues* pclGetAsRead() const { return m_stFields.pAsRead; }
  const NAWriteTarget* pclGetTarget() const { return m_stFields.pTarget; }
  // What names the record written now; an add's row is taken on first ask
  // from `current` (the session's current object), null when it has none.
  const NARowValues* pclGetNow(CNATableAccess* current) const;

 private:
  friend class NAWriteNoticeScope;
  // Mutable: the view asks through const calls, and the add's row is
  // taken on its first ask.
  mutable Fields m_stFields;
};

// Holds `notice` filled with `fields` for its lifetime, and empties it when
// it goes (also when the announcement is left by an exception, so that no
// pointer outlives the values it points into).
class NAWriteNoticeScope {
 public:
  NAWriteNoticeScope(NAWriteNotice* notice, const NAWriteNotice::Fields& fields)
      : m_pNotice(notice) {
    m_pNotice->m_stFields = fields;
  }
  NAWriteNoticeScope(const NAWriteNoticeScope&) = delete;
  NAWriteNoticeScope& operator=(const NAWriteNoticeScope&) = delete;
  ~NAWriteNoticeScope() { m_pNotice->m_stFields = NAWriteNotice::Fields{}; }

 private:
  NAWriteNotice* m_pNotice;
};

#endif  // QG_DRIVER_SESSION_WRITE_NOTICE_H_
