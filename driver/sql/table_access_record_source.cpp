// A table access object and the session's record source: the record cache
// filled with the rest of the open result when the source takes it over as
// its record set, and the reads along a temporary index over that set ended
// when the source goes.
#include <new>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/column.h"
#include "driver/sql/conversion_error.h"
#include "driver/sql/file_description.h"
#include "driver/sql/item.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/record_source.h"
#include "driver/sql/record_text.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/temporary_index.h"
#include "support/platform/codepage.h"

CNARecordCacheBase* CNATableAccess::pclFillCache(CNAError* error) {
  if (bIsCacheFull()) return m_pCache;
  // Cache row n must be row n of the whole order: only a cache that stands
  // for a result holding the whole order from its first row is filled.
  if (m_pTemporaryIndex != nullptr || !bCacheReads()) return nullptr;
  CNAFileDescription* logical = pclGetFileDescription();
  CNARecordImage* current = logical != nullptr ? logical->pclGetCurrentImage() : nullptr;
  if (current == nullptr) return nullptr;
  // Each row taken in passes through the current record: the record the
  // host stands on is set aside and put back.
  CNARecordCacheBase* made = new (std::nothrow) CNARecordCacheBase();
  CNARefPtr<CNARecordCacheBase> aside(NAAddRef(made));
  if (made == nullptr || aside->nAppend(current, error) < 0) {
    if (error != nullptr && !error->bHasError()) error->SetOutOfMemory(4, 35);
    return nullptr;
  }
  bool ok = true;
  for (bool got = true; ok && got && !bIsCacheFull();) ok = bCacheNextRow(&got, error);
  CNAError quiet;
  quiet.SetSilent(true);
  if (aside->bReadRecord(current, 0, &quiet)) logical->bRebindItems(&quiet, true);
  return ok && bIsCacheFull() ? m_pCache : nullptr;
}

void CNATableAccess::OnRecordSourceGone(const CNARecordCacheBase* record_set) {
  if (record_set == nullptr || m_pTemporaryIndex == nullptr) return;
  auto* index = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex);
  if (index->pclGetRecordSet() != record_set) return;
  // A walk along the index stood on a record the new rows may no longer
  // hold where it was: it cannot go on, and must start from an end again.
  const bool walking = m_bPositionValid;
  CNARefCounted* old_index = m_pTemporaryIndex;
  m_pTemporaryIndex = nullptr;
  ReleaseBoth(old_index);
  if (m_pCache == record_set) {
    CNARecordCacheBase* old_cache = m_pCache;
    m_pCache = nullptr;
    ReleaseBoth(old_cache);
  }
  m_nCacheState = 0;
  m_bFetching = false;
  DropCachedRowNames();
  CloseCursor();
  if (walking) m_bPositionLost = true;
}

bool CNATableAccess::bFindColumnItem(int n, uint32_t minor, CNAItem** item, CNAError* error) {
  *item = nullptr;
  CNAFileDescription* logical = pclGetFileDescription();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* column = table != nullptr && n >= 0 && n < table->nGetColumnCount()
                          ? table->pclColumnAt(n)
                          : nullptr;
  if (column == nullptr) {
    // No such column, as for a result: message 51 below 0, else 50.
    if (error != nullptr) {
      const int32_t count = table != nullptr ? table->nGetColumnCount() : 0;
      if (n < 0) {
        error->SetErrorMessage(0, kAccessSite, minor, nullptr, 51u, n);
      } else {
        error->SetErrorMessage(0, kAccessSite, minor, nullptr, 50u, n, count);
      }
    }
    return false;
  }
  if (logical != nullptr) *item = logical->pclFindItemByName(column->pszGetName());
  return true;
}

bool CNATableAccess::bReadRecordItem(int n, CAny* value, CNAError* error) {
  *value = CAny();
  value->SetNull(true);
  CNAItem* item = nullptr;
  if (!bFindColumnItem(n, 27, &item, error)) return false;
  if (item == nullptr || item->bIsCompositeKey()) return true;
  if (!item->bReadValue(*value, 0, error)) return false;
  const int32_t page = m_pConnection != nullptr ? m_pConnection->m_nConnectionCodePage : 1252;
  return NAValueFromRecordText(value, page, error);
}

CNAStatement* CNATableAccess::pclRowOfRecord() {
  if (!m_bPositionValid || m_nCurrentRow < 0) return nullptr;
  CNAStatement* rows = m_pResult;
  if (m_pTemporaryIndex != nullptr) {
    auto* source = m_pSession != nullptr
                       ? static_cast<CNARecordSource*>(m_pSession->pclGetRecordSource())
                       : nullptr;
    auto* index = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex);
    rows = source != nullptr && source->pclGetRecordSet() == index->pclGetRecordSet()
               ? source->pclGetRowResult()
               : nullptr;
  }
  // Cache row n is row n - offset of the open result; rows of results
  // fetched before have none.
  int64_t at = m_nCurrentRow;
  if (m_pTemporaryIndex == nullptr) {
    if (m_nCacheOffset < 0 || (m_nCacheOffset == 0 && !bCacheRowsAreResultRows())) return nullptr;
    at -= m_nCacheOffset;
  }
  if (rows == nullptr || at < 0 || at >= rows->nGetRowCount() || at > 0x7FFFFFFF) {
    return nullptr;
  }
  if (rows->nGetCurrentRow() == at && rows->bHasRow()) return rows;
  // Rows fetched before are found again without walking the result.
  CNAError quiet;
  quiet.SetSilent(true);
  if (!rows->bSeekRow(static_cast<int32_t>(at), &quiet) ||
      !rows->bFetchNext(0, &quiet) || !rows->bHasRow()) {
    return nullptr;
  }
  return rows;
}
