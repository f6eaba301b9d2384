// The values the host wrote into a session's current record since it was
// read, by column number: what an INSERT writes and what an UPDATE
// changes. Used under the session's lock.
#ifndef QG_DRIVER_CORE_EDIT_RECORD_H_
#define QG_DRIVER_CORE_EDIT_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/any.h"

struct alignas(64) NAEditRecord {
  // False when the column number is negative or memory runs out.
  bool bSet(int column, const CAny& value);
  // As bSet, for a value an add copies from the record read (the program
  // did not set it): written as the server stores it (astrStoredForm).
  bool bSetCopied(int column, const CAny& value);
  bool bIsCopied(int column) const {
    return bIsSet(column) && static_cast<size_t>(column) < abCopied.size() &&
           abCopied[static_cast<size_t>(column)] != 0;
  }
  // The expression an INSERT wrote for a copied value in place of the
  // value as the conversation showed it; null when none.
  const std::u16string* pstrStoredForm(int column) const {
    return bIsCopied(column) && static_cast<size_t>(column) < astrStoredForm.size() &&
                   !astrStoredForm[static_cast<size_t>(column)].empty()
               ? &astrStoredForm[static_cast<size_t>(column)]
               : nullptr;
  }
  // False when memory runs out.
  bool bSetStoredForm(int column, std::u16string form);
  bool bIsSet(int column) const {
    return column >= 0 && static_cast<size_t>(column) < abSet.size() && abSet[column] != 0;
  }
  // The value written, null when none.
  const CAny* pclGet(int column) const { return bIsSet(column) ? &aclValues[column] : nullptr; }
  bool bEmpty() const;
  // Forgets the values written (those already sent stay readable, below).
  void Clear();
  // The values written become the record's own: they are no longer to be
  // sent, and read as the record's values until Forget.
  void KeepWritten();
  // Keeps a column's value as the record's own (as KeepWritten does) when
  // nothing is written or kept for it; false when memory runs out.
  bool bKeep(int column, const CAny& value);
  // What the record reads for a column: the value written, else one kept
  // by KeepWritten; null when neither.
  // Asked for every item read: inline, and at once when nothing is held.
  const CAny* pclShown(int column) const {
    if (abSet.empty() && abKept.empty()) return nullptr;
    return pclShownHeld(column);
  }
  // The value kept for a column by the last write (KeepWritten, bKeep),
  // whether or not one is set since; null when none.
  const CAny* pclKept(int column) const {
    return column >= 0 && static_cast<size_t>(column) < abKept.size() && abKept[column] != 0
               ? &aclKept[static_cast<size_t>(column)]
               : nullptr;
  }
  // Another record is current: nothing written or kept stays.
  void Forget() {
    if (abSet.empty() && aclValues.empty() && aclDeleted.empty() && astrDeletedForm.empty() &&
        aclKept.empty() &&
        abKept.empty() && abCopied.empty() && astrStoredForm.empty() && astrKeptForm.empty()) {
      return;
    }
    ForgetHeld();
  }
  // Sets every column the host left alone to the record's own value as it
  // was when deleted (kept in aclDeleted), so that an INSERT writes the
  // whole record again.
  bool bFillFromDeleted();

  // The two above once something is held.
  const CAny* pclShownHeld(int column) const;
  void ForgetHeld();

  std::vector<CAny> aclValues;
  std::vector<uint8_t> abSet;
  // Per column set: copied from the record read (bSetCopied), and the
  // stored form an INSERT wrote for it.
  std::vector<uint8_t> abCopied;
  std::vector<std::u16string> astrStoredForm;
  // The stored forms of the values kept (KeepWritten): a record added and
  // not found again is copied by the next add as the first wrote it.
  std::vector<std::u16string> astrKeptForm;
  const std::u16string* pstrKeptForm(int column) const {
    return column >= 0 && static_cast<size_t>(column) < astrKeptForm.size() &&
                   !astrKeptForm[static_cast<size_t>(column)].empty() &&
                   pclShownHeld(column) != nullptr && !bIsSet(column)
               ? &astrKeptForm[static_cast<size_t>(column)]
               : nullptr;
  }
  // The record last deleted through the session, by column; empty when
  // none (a read forgets it).
  std::vector<CAny> aclDeleted;
  // The stored forms of the record deleted, by column (empty: as shown).
  std::vector<std::u16string> astrDeletedForm;
  // Values of the current record sent to the server (KeepWritten).
  std::vector<CAny> aclKept;
  std::vector<uint8_t> abKept;
};

#endif  // QG_DRIVER_CORE_EDIT_RECORD_H_
