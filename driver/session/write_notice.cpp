#include "driver/session/write_notice.h"

#include "driver/sql/table_access.h"

const NARowValues* NAWriteNotice::pclGetNow(CNATableAccess* current) const {
  NARowValues* row = m_stFields.pRowToTake;
  if (row != nullptr) {
    m_stFields.pRowToTake = nullptr;
    m_stFields.pNow = current != nullptr && m_stFields.pTarget != nullptr &&
                              current->bCurrentRowValues(row, *m_stFields.pTarget)
                          ? row
                          : nullptr;
  }
  return m_stFields.pNow;
}
