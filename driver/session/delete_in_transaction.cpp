#include "driver/session/delete_in_transaction.h"

#include <utility>

#include "driver/sql/row_values.h"
#include "driver/sql/table_access.h"

NADeleteInTransaction::~NADeleteInTransaction() = default;

void NADeleteInTransaction::Reset() {
  m_strRow.clear();
  m_nRowsBefore = -1;
  m_bTakenBack = false;
  m_pNaming.reset();
}

void NADeleteInTransaction::Note(CNATableAccess* reader, CNATableAccess* writer,
                                 const std::vector<int>& columns) {
  m_strAsRead.clear();
  m_nAsReadBefore = -1;
  std::u16string condition;
  int64_t count = -1;
  // The row as the delete names it: as the last modify left it, a FLOAT
  // by the double it is stored as.
  try {
    auto naming = std::make_shared<NARowValues>();
    if (writer != nullptr && writer->bNameCurrentRow(&condition, naming.get())) {
      count = reader->nCountTableRowsWhere(condition);
      if (count >= 1) {
        m_strRow = std::move(condition);
        m_nRowsBefore = count;
        m_pNaming = std::move(naming);
        // A modify inside the transaction may go with the delete: the row
        // then comes back as read, one more row meeting the values read.
        if (reader->bRowValuesCondition(columns, &condition)) {
          m_nAsReadBefore = reader->nCountTableRowsWhere(condition);
          m_strAsRead = std::move(condition);
        }
        return;
      }
    }
  } catch (...) {
    m_pNaming.reset();
    m_strAsRead.clear();
    m_nAsReadBefore = -1;
  }
  // Else by the values as read.
  if (!reader->bRowValuesCondition(columns, &condition)) return;
  count = reader->nCountTableRowsWhere(condition);
  // A condition that misses the row (a text shown otherwise than stored,
  // '?' for a character the conversation lacks) would never show it back:
  // the other columns, then.
  if (count < 1 && reader->bRowValuesCondition(columns, &condition, false)) {
    count = reader->nCountTableRowsWhere(condition);
  }
  if (count < 1) return;
  m_strRow = std::move(condition);
  m_nRowsBefore = count;
}

bool NADeleteInTransaction::bRowBack(CNATableAccess* access) {
  if (!m_bTakenBack || access == nullptr) return false;
  m_bTakenBack = false;
  // As many rows hold the deleted row's values as before the delete: the
  // rollback took the delete back, and the record is its row again.
  if (access->nCountTableRowsWhere(m_strRow) < m_nRowsBefore) {
    // Or the rollback took back a modify with it: the row holds the
    // values read again.
    if (m_nAsReadBefore < 0 || access->nCountTableRowsWhere(m_strAsRead) <= m_nAsReadBefore) {
      return false;
    }
    m_pNaming.reset();
  }
  return true;
}
