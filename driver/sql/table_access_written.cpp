// What a table access object does after a write through its session:
// its record cache, row map and position follow the record written.
#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/file_description.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/record_source.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/temporary_index.h"

bool CNATableAccess::bCurrentRowWritten() const {
  return m_pTemporaryIndex == nullptr && m_bPositionValid &&
         m_mapRowsWritten.count(m_nCurrentRow) != 0;
}

void CNATableAccess::TakeModifiedRecord(const NARowValues* now) {
  TakeModifiedRecordAt(m_nCurrentRow, now);
}

NANamedBefore* CNATableAccess::pclKeepNamedBefore(int64_t row) {
  if (m_bCacheFetch || bCacheReads() || m_pConnection == nullptr ||
      !m_pConnection->bHasActiveTransaction() || m_stTakenBack.setWritten.count(row) != 0 ||
      m_stTakenBack.mapNamedBefore.count(row) != 0) {
    return nullptr;
  }
  auto named = m_mapRowsWritten.find(row);
  if (named == m_mapRowsWritten.end()) return nullptr;
  try {
    NANamedBefore& kept = m_stTakenBack.mapNamedBefore[row];
    kept.stNamed = named->second;
    return &kept;
  } catch (...) {
    // Not kept: a rollback names the record as read, as before.
    m_stTakenBack.mapNamedBefore.erase(row);
    return nullptr;
  }
}

void CNATableAccess::SettleRowsWritten() {
  m_stTakenBack.DropSavepoints(m_pSession, true);
  m_stTakenBack.DropModifies();
  m_stTakenBack.setWritten.clear();
  m_stTakenBack.DropNamedBefore(m_pSession, true);
  DropCachedRowsBefore();
}

void CNATableAccess::TakeModifiedRecordAt(int64_t row, const NARowValues* now) {
  if (row < 0) return;
  KeepRowForSavepoint(row);
  NANamedBefore* before = pclKeepNamedBefore(row);
  NARowValues gone;
  gone.nState = NARowValues::kGone;
  try {
    // Unknown, what names the record is taken as gone: a later write
    // through it is refused rather than sent to the row it was read from.
    m_mapRowsWritten[row] = now != nullptr ? *now : gone;
    if (m_pConnection != nullptr && m_pConnection->bHasActiveTransaction()) {
      m_stTakenBack.setWritten.insert(row);
    } else {
      m_stTakenBack.setWritten.erase(row);
    }
  } catch (...) {
    m_mapRowsWritten.erase(row);
    return;
  }
  if (bCacheReads()) return;  // the cache row holds the record
  const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (row >= count) return;
  CNAError quiet;
  quiet.SetSilent(true);
  // The session's current record is the record as written.
  const int32_t entry = m_pSession->nCacheRecordImage(&quiet);
  if (m_anRowMap.size() < static_cast<size_t>(count)) {
    m_anRowMap.resize(static_cast<size_t>(count), kRowUnknown);
  }
  const int32_t old = m_anRowMap[static_cast<size_t>(row)];
  if (old >= 0 && before != nullptr) {
    before->nEntry = old;
  } else if (old >= 0) {
    m_pSession->ReleaseCacheEntry(old);
  }
  // Without an entry (record cache 1 full) the row shows the record as
  // read; it is still named as written.
  m_anRowMap[static_cast<size_t>(row)] = entry >= 0 ? entry : kRowUnknown;
}

void CNATableAccess::MarkCacheRowDeleted(int64_t n) {
  m_pCache->SetEntryState(static_cast<int>(n), kNARecordInvalid);
  // Its result row, when the open result holds it; what names other cache
  // rows is keyed by cache row and stays.
  const int64_t row = m_nCacheOffset >= 0 ? n - m_nCacheOffset : -1;
  if (row >= 0) {
    auto named = m_mapRowsWritten.find(row);
    if (row != n && named != m_mapRowsWritten.end()) {
      NARowValues kept = named->second;
      MarkRowDeleted(row);
      try {
        m_mapRowsWritten[row] = kept;
      } catch (...) {
        // Named as read it could name another row: it leaves the walk.
        m_pCache->SetEntryState(static_cast<int>(row), kNARecordInvalid);
      }
    } else {
      MarkRowDeleted(row);
    }
  }
  m_mapRowsWritten.erase(n);
}

bool CNATableAccess::bLoadMappedRecord(CNAError* error) {
  if (m_nCurrentRow < 0 || static_cast<size_t>(m_nCurrentRow) >= m_anRowMap.size()) return true;
  const int32_t entry = m_anRowMap[static_cast<size_t>(m_nCurrentRow)];
  if (entry < 0 || m_pSession == nullptr) return true;
  CNAFileDescription* logical = pclGetFileDescription();
  CNARecordImage* image = logical != nullptr ? logical->pclGetCurrentImage() : nullptr;
  return image != nullptr && m_pSession->bReadCachedRecord(entry, image, error) &&
         logical->bRebindItems(error);
}

void CNATableAccess::FindRecordBeforeWrite(const CNARecordIdentifier* identifier) {
  m_nRowBeforeWrite = -1;
  if (m_pTemporaryIndex == nullptr && bCacheReads()) {
    m_nRowBeforeWrite = m_pCache->nFindRecord(identifier);
  }
}

void CNATableAccess::OnRecordWritten(int32_t kind, bool ok, CNAError* error) {
  const int64_t row_before = m_nRowBeforeWrite;
  m_nRowBeforeWrite = -1;
  if (!ok || (kind != 2 && kind != 3 && kind != 4) || m_pSession == nullptr) return;
  if (kind == 2) {
    const NARowValues* before = m_pSession->pclGetWrittenAsRead();
    const NARowValues* after = m_pSession->pclGetWrittenNow();
    const NAWriteTarget* written = m_pSession->pclGetWrittenTarget();
    if (before != nullptr && after != nullptr && written != nullptr &&
        written->pTable != nullptr && !written->bStoredQuery) {
      NoteModifyInTransaction(*before, *after, written->pTable);
    }
  }
  auto* source = static_cast<CNARecordSource*>(m_pSession->pclGetRecordSource());
  const int32_t entry = m_pSession->nGetWrittenEntry();
  CNATableAccess* named_reader = m_pSession->pclGetWrittenReader();
  // The write named this object's current record.
  const bool named = named_reader == this && m_bPositionValid;
  if (m_pTemporaryIndex != nullptr) {
    // The index follows the record in the record set (which still holds
    // it as read for a modify or delete).
    auto* index = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex);
    if (entry >= 0 && source != nullptr && index->pclGetRecordSet() == source->pclGetRecordSet()) {
      index->UpdateForRecordChange(kind, entry, error);
    }
    if (kind == 4 && named && m_nCurrentRow == entry) {
      m_bFound = false;
      m_bInRange = false;
    }
    return;
  }
  // The record source keeps the record set this object reads.
  if (source != nullptr && m_pCache != nullptr && source->bIsOpenedRecordSet(m_pCache) &&
      bIsCacheFull()) {
    return;
  }
  // Another object standing on the row the write named (by what named it
  // as read) stands on the same record.
  bool stands_on = named;
  const NARowValues* as_read = m_pSession->pclGetWrittenAsRead();
  const NAWriteTarget* target = m_pSession->pclGetWrittenTarget();
  if (!stands_on && (kind == 2 || kind == 4) && as_read != nullptr &&
      as_read->nState == NARowValues::kRow && target != nullptr && target->pTable != nullptr &&
      m_bPositionValid && !m_bOutOfRange) {
    NARowValues mine;
    stands_on = bCurrentRowValues(&mine, *target) &&
                mine.nState == NARowValues::kRow && mine.aValues == as_read->aValues;
  }
  CNAFileDescription* logical = pclGetFileDescription();
  CNARecordImage* image = logical != nullptr ? logical->pclGetCurrentImage() : nullptr;
  const uint32_t options = m_pSession->nGetWrittenOptions();
  if (bCacheReads()) {
    // Cache row n is row n of the order as read.
    if (kind == 2 && stands_on && image != nullptr) {
      KeepCachedRowBefore(m_nCurrentRow);
      m_pCache->ReplaceRecord(static_cast<int>(m_nCurrentRow), image);
      TakeModifiedRecord(m_pSession->pclGetWrittenNow());
    }
    // Kept when asked: behind every row of the order, so the rows not yet
    // cached are taken in first (an added row in their midst would shift
    // each later row off the result row it stands for).
    const bool keep = kind == 3 && image != nullptr && !bIsCacheFull() &&
                      (options & (0x4000 | 0x40)) == (0x4000 | 0x40);
    if (keep) {
      CNAError quiet;
      quiet.SetSilent(true);
      pclFillCache(&quiet);
    }
    if (kind == 3 && image != nullptr && bIsCacheFull() && m_pCache != nullptr) {
      // Behind the rows of the order (they are not read again; a row put
      // before them would no longer be the result row it stands for), and
      // the position goes to it, named as the server holds it.
      const int added = m_pCache->nAppendRecord(image, error);
      if (added >= 0) {
        m_nCurrentRow = added;
        m_bPositionValid = true;
        m_bOutOfRange = false;
        m_bFound = true;
        m_bInRange = true;
        m_nLockMode = 0;
        m_nLockedRecord = -1;
        TakeModifiedRecord(m_pSession->pclGetWrittenNow());
      }
    }
    if (kind == 4 && stands_on) {
      KeepCachedRowBefore(m_nCurrentRow);
      MarkCacheRowDeleted(m_nCurrentRow);
      m_bFound = false;
      m_bInRange = false;
    }
    if ((kind == 2 || kind == 4) && !stands_on) {
      // Another row of the cache that holds the record: refreshed, or
      // dropped from the walk.
      const int n = static_cast<int>(row_before);
      if (n >= 0 && n < m_pCache->nGetCount() && !m_pCache->bIsInvalid(n) &&
          (!m_bPositionValid || n != m_nCurrentRow)) {
        if (kind == 2 && image != nullptr) {
          KeepCachedRowBefore(n);
          m_pCache->ReplaceRecord(n, image);
          NARowValues gone;
          gone.nState = NARowValues::kGone;
          const NARowValues* now = m_pSession->pclGetWrittenNow();
          try {
            m_mapRowsWritten[n] = now != nullptr ? *now : gone;
          } catch (...) {
            // Without it the row would be written as read: it is left out.
            m_pCache->SetEntryState(n, kNARecordInvalid);
          }
        } else if (kind == 4) {
          KeepCachedRowBefore(n);
          MarkCacheRowDeleted(n);
        }
      }
    }
    if (kind == 2 && stands_on && (options & 0x40) != 0) {
      // Read again: the record as the cache now holds it.
      CNAError quiet;
      quiet.SetSilent(true);
      bLoadCachedRow(m_nCurrentRow, &quiet);
    }
  } else if (kind == 2 && stands_on) {
    // The record stays at its row, as modified, whatever its key now is:
    // moves onto the row load it from record cache 1.
    TakeModifiedRecord(m_pSession->pclGetWrittenNow());
  } else if (kind == 4 && stands_on) {
    // Moves skip the deleted row from now on; other objects stand on other
    // records or read theirs again.
    MarkRowDeleted(m_nCurrentRow);
    m_bFound = false;
    m_bInRange = false;
  } else if (kind == 4 && as_read != nullptr && as_read->nState == NARowValues::kRow &&
             target != nullptr && target->pTable != nullptr && !target->bStoredQuery) {
    DropDeletedRowHeld(*as_read, *target);
  } else if (kind == 2 && as_read != nullptr && as_read->nState == NARowValues::kRow &&
             target != nullptr && target->pTable != nullptr && !target->bStoredQuery) {
    NameModifiedRowHeld(*as_read, m_pSession->pclGetWrittenNow(), *target);
  }
  // A modify asked to re-read the record renews the lock on it.
  if (named && kind == 2 && (options & 0x40) != 0 && (options & 0x4000) == 0 &&
      m_nLockMode != 0) {
    m_nLockMode = m_pCache != nullptr || m_pResult != nullptr ? 2 : 1;
  }
}

int64_t CNATableAccess::nFindHeldRow(const NARowValues& values, const NAWriteTarget& target) {
  return nFindHeldRowOf(values, target.pTable);
}

int64_t CNATableAccess::nFindHeldRowOf(const NARowValues& values, CNATableDescription* table) {
  // A row of the held result (a buffered one: a stream holds no rows to
  // go back to) that names the row: one row only, whole duplicates being
  // one record each.
  if (m_pResult == nullptr || m_pTemporaryIndex != nullptr || pclGetStoredQuery() != nullptr ||
      m_pConnection == nullptr) {
    return -1;
  }
  const int64_t count = m_pResult->nGetRowCount();
  const int64_t at = m_pResult->nGetCurrentRow();
  // The result is put back on its row after: one it stands on.
  if (count <= 0 || count > 0x7FFFFFFF || at < 0 || at >= count) return -1;
  CNAError quiet;
  quiet.SetSilent(true);
  int64_t found = -1;
  for (int64_t n = 0; n < count && found < 0; ++n) {
    if (static_cast<size_t>(n) < m_anRowMap.size() && m_anRowMap[n] == kRowDeleted) continue;
    auto written = m_mapRowsWritten.find(n);
    if (written != m_mapRowsWritten.end()) {
      if (written->second.nState == NARowValues::kRow &&
          written->second.aValues == values.aValues) {
        found = n;
      }
      continue;
    }
    NARowValues row;
    if (!m_pResult->bSeekRow(static_cast<int32_t>(n), &quiet) ||
        !m_pResult->bFetchNext(0, &quiet) || !m_pResult->bHasRow()) {
      break;
    }
    if (row.bTake(m_pResult, table, m_pConnection) && row.aValues == values.aValues) {
      found = n;
    }
  }
  // Back on the row the result stood on.
  if (m_pResult->bSeekRow(static_cast<int32_t>(at), &quiet)) m_pResult->bFetchNext(0, &quiet);
  return found;
}

void CNATableAccess::DropDeletedRowHeld(const NARowValues& deleted, const NAWriteTarget& target) {
  // Moves skip it from now on.
  const int64_t found = nFindHeldRow(deleted, target);
  if (found >= 0 && !(m_bPositionValid && found == m_nCurrentRow)) MarkRowDeleted(found);
}

void CNATableAccess::NameModifiedRowHeld(const NARowValues& as_read, const NARowValues* now,
                                         const NAWriteTarget& target) {
  // The record as written from now on, named so (or, unknown, as gone): a
  // move onto the row shows it, and a later delete of the record finds it.
  const int64_t found = nFindHeldRow(as_read, target);
  if (found < 0 || (m_bPositionValid && found == m_nCurrentRow)) return;
  TakeModifiedRecordAt(found, now);
}
