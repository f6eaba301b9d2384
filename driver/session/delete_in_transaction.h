// NADeleteInTransaction: what shows whether a rollback took back the
// delete of the session's current record, when the delete ran inside a
// transaction: a condition the deleted row's values meet and how many rows
// met it before the delete; when the condition is the write's own naming
// of the row (a modify since the read, a FLOAT key), that naming, and a
// condition on the values as read with its count.
//
// Owns its texts and the naming (shared with nobody once taken).
//
// Callers: the session only (its delete, its rollbacks and the write that
// follows a rollback), with the session's lock held; no lock of its own.
// The session's record flag 0x80 (the current record deleted) says when
// any of this is asked.
#ifndef QG_DRIVER_SESSION_DELETE_IN_TRANSACTION_H_
#define QG_DRIVER_SESSION_DELETE_IN_TRANSACTION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNATableAccess;
struct NARowValues;

class NADeleteInTransaction {
 public:
  NADeleteInTransaction() = default;
  NADeleteInTransaction(const NADeleteInTransaction&) = delete;
  NADeleteInTransaction& operator=(const NADeleteInTransaction&) = delete;
  ~NADeleteInTransaction();

  // A delete begins: nothing is kept from the one before.
  void Reset();
  // Keeps what shows the row of `reader` (positioned, inside a
  // transaction) back after a rollback: first as `writer`, the object
  // about to send the delete, names it, else by the values of `columns`
  // (the record's identity) as read; nothing when no such condition meets
  // the row.
  void Note(CNATableAccess* reader, CNATableAccess* writer, const std::vector<int>& columns);
  // A rollback came while the record stays deleted: when a condition is
  // kept, the delete may be taken back.
  void NoteRollback() {
    if (m_nRowsBefore >= 0) m_bTakenBack = true;
  }
  // The delete is known taken back (or not to be asked about again).
  void Settle() {
    m_bTakenBack = false;
    m_pNaming.reset();
  }
  // After a rollback that may have taken the delete back: whether the row
  // is back, counted through `access` (as many rows meet the condition as
  // before, or, with a modify taken back with it, more meet the values as
  // read; then the naming is dropped). Asked once per rollback: false
  // after until NoteRollback.
  bool bRowBack(CNATableAccess* access);
  // What named the deleted row when the write named it (null: as read).
  const NARowValues* pclGetNaming() const { return m_pNaming.get(); }
  void ForgetNaming() { m_pNaming.reset(); }

 private:
  std::u16string m_strRow;
  int64_t m_nRowsBefore = -1;
  bool m_bTakenBack = false;
  std::shared_ptr<NARowValues> m_pNaming;
  // With the naming: the condition on the values as read and how many
  // rows met it before the delete (-1: not kept).
  std::u16string m_strAsRead;
  int64_t m_nAsReadBefore = -1;
};

#endif  // QG_DRIVER_SESSION_DELETE_IN_TRANSACTION_H_
