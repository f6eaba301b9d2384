// A walk that fetches on past rows it read and then modified: a modify of
// a column that only breaks ties on the key may move the row past rows of
// its tie not yet fetched, where a later fetch of the walk would bring it
// again. The walk passes over it there, as over a row deleted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/core/error_status.h"
#include "driver/sql/column.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"

namespace {

// Whether `row` names one stored row by every column of `table` (a NULL,
// or the exact value as stored): a row that other rows could match on
// what it leaves unnamed is never passed over.
bool NamesRowExactly(const NARowValues& row, CNATableDescription* table) {
  if (row.nState != NARowValues::kRow || row.aValues.empty() ||
      row.aValues.size() != static_cast<size_t>(table->nGetColumnCount())) {
    return false;
  }
  for (size_t t = 0; t < row.aValues.size(); ++t) {
    const CNAColumn* column = table->pclColumnAt(static_cast<int>(t));
    if (column == nullptr) return false;
    if (column->bIsComposite()) continue;
    const NAIdentityValue& value = row.aValues[t];
    if (value.bAbsent || value.bLossy || value.bRounded || value.bByNumber || value.bLocalText ||
        (!value.bNull && !value.bHasExact)) {
      return false;
    }
  }
  return true;
}

// The columns of `table`'s identifying key (each a column index), empty
// when it has none.
std::vector<size_t> KeyColumns(CNATableDescription* table) {
  std::vector<size_t> columns;
  CNAColumn* key = NAIdentifyingKey(table);
  if (key == nullptr) return columns;
  const int parts = key->bIsComposite() ? key->nGetPartCount() : 1;
  for (int p = 1; p <= parts; ++p) {
    const CNAColumn* part = key->bIsComposite() ? key->pclGetPart(p) : key;
    size_t at = 0;
    while (static_cast<int>(at) < table->nGetColumnCount() &&
           table->pclColumnAt(static_cast<int>(at)) != part) {
      ++at;
    }
    if (part == nullptr || static_cast<int>(at) == table->nGetColumnCount()) return {};
    columns.push_back(at);
  }
  return columns;
}

// Whether `row` is the row `name` names: by the identifying key when the
// name holds a value for each of its parts (other columns may have been
// written since by another handle, without moving the row), else by every
// column.
bool IsRowNamed(const NARowValues& name, const NARowValues& row,
                const std::vector<size_t>& key) {
  bool by_key = !key.empty();
  for (size_t column : key) {
    by_key = by_key && column < name.aValues.size() && column < row.aValues.size() &&
             !name.aValues[column].bNull && name.aValues[column].bHasExact;
  }
  if (!by_key) return name.aValues == row.aValues;
  for (size_t column : key) {
    if (!(name.aValues[column] == row.aValues[column])) return false;
  }
  return true;
}

}  // namespace

void CNATableAccess::KeepRowsToPassOver(bool forward) {
  if (forward != m_stPassOver.bForward) m_stPassOver.aNames.clear();
  m_stPassOver.bForward = forward;
  // Read through the cache, the names are keyed by cache row; a stored
  // query's rows are not its tables' rows.
  if (m_mapRowsWritten.empty() || m_bCacheFetch || bCacheReads() ||
      pclGetStoredQuery() != nullptr || m_pTemporaryIndex != nullptr) {
    return;
  }
  // The names are in the shape of the table written (a table's own:
  // resolved without a statement).
  CNAError quiet;
  quiet.SetSilent(true);
  if (!bResolveWriteTarget(0, &quiet) || m_stTarget.pTable == nullptr || m_stTarget.bStoredQuery) {
    return;
  }
  try {
    for (const auto& [row, now] : m_mapRowsWritten) {
      if (NamesRowExactly(now, m_stTarget.pTable)) m_stPassOver.aNames.push_back(now);
    }
  } catch (...) {
    // None kept: the walk may read such a row again where it now stands.
    m_stPassOver.aNames.clear();
  }
}

int64_t CNATableAccess::nRowsWrittenOffBoundary(bool forward, int64_t equal) {
  const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (equal <= 0 || count <= 0 || count > 0x7FFFFFFF || pclGetStoredQuery() != nullptr ||
      m_pTemporaryIndex != nullptr || m_pConnection == nullptr) {
    return 0;
  }
  // Read through the cache, what names a written row is keyed by cache
  // row: result row r is cache row r + m_nCacheOffset.
  const bool cached = bCacheReads();
  if (cached && m_nCacheOffset < 0) return 0;
  const int64_t offset = cached ? m_nCacheOffset : 0;
  CNAError quiet;
  quiet.SetSilent(true);
  CNATableDescription* table = nullptr;
  const int64_t at = m_pResult->nGetCurrentRow();
  int64_t off = 0;
  for (int64_t i = 0; i < equal && i < count; ++i) {
    const int64_t n = forward ? count - 1 - i : i;
    if (static_cast<size_t>(n) < m_anRowMap.size() && m_anRowMap[n] == kRowDeleted) {
      // Passed over, a row moved ahead stands here on the server.
      bool passed = false;
      for (int64_t p : m_stPassOver.anRows) passed = passed || p == n;
      if (!passed) ++off;
      continue;
    }
    auto written = m_mapRowsWritten.find(n + offset);
    if (written == m_mapRowsWritten.end()) continue;
    // Written with the values it was read with, it stands where it stood.
    NARowValues read;
    bool same = false;
    if (written->second.nState == NARowValues::kRow) {
      if (cached) {
        const int64_t c = n + offset;
        same = m_pCachedNamesTable != nullptr &&
               static_cast<size_t>(c) < m_astCachedRowNames.size() &&
               m_astCachedRowNames[static_cast<size_t>(c)].nState == NARowValues::kRow &&
               m_astCachedRowNames[static_cast<size_t>(c)].aValues == written->second.aValues;
      } else {
        if (table == nullptr && bResolveWriteTarget(0, &quiet) && !m_stTarget.bStoredQuery) {
          table = m_stTarget.pTable;
        }
        same = table != nullptr && m_pResult->bSeekRow(static_cast<int32_t>(n), &quiet) &&
               m_pResult->bFetchNext(0, &quiet) && m_pResult->bHasRow() &&
               read.bTake(m_pResult, table, m_pConnection) &&
               read.aValues == written->second.aValues;
      }
    }
    if (!same) ++off;
  }
  // Back on the row the result stood on.
  if (at >= 0 && at < count && m_pResult->bSeekRow(static_cast<int32_t>(at), &quiet)) {
    m_pResult->bFetchNext(0, &quiet);
  }
  return off;
}

void CNATableAccess::PassOverRowsKept() {
  if (m_stPassOver.aNames.empty() || m_pResult == nullptr || m_stTarget.pTable == nullptr ||
      m_pConnection == nullptr || m_bCacheFetch || bCacheReads() || m_pTemporaryIndex != nullptr) {
    return;
  }
  const int64_t count = m_pResult->nGetRowCount();
  if (count <= 0 || count > 0x7FFFFFFF) return;
  CNAError quiet;
  quiet.SetSilent(true);
  try {
    if (m_anRowMap.size() < static_cast<size_t>(count)) {
      m_anRowMap.resize(static_cast<size_t>(count), kRowUnknown);
    }
  } catch (...) {
    return;
  }
  // Nearest the boundary first: of two rows equal in every column (one
  // record to a reader), the one the walk would come to first goes.
  bool kept = true;
  std::vector<size_t> key;
  try {
    key = KeyColumns(m_stTarget.pTable);
  } catch (...) {
    // Named by every column, as without a key.
    key.clear();
  }
  for (int64_t i = 0; i < count && kept && !m_stPassOver.aNames.empty(); ++i) {
    const int64_t n = m_stPassOver.bForward ? i : count - 1 - i;
    if (m_anRowMap[static_cast<size_t>(n)] == kRowDeleted) continue;
    NARowValues row;
    if (!m_pResult->bSeekRow(static_cast<int32_t>(n), &quiet) ||
        !m_pResult->bFetchNext(0, &quiet) || !m_pResult->bHasRow()) {
      break;
    }
    if (!row.bTake(m_pResult, m_stTarget.pTable, m_pConnection)) continue;
    for (size_t k = 0; k < m_stPassOver.aNames.size(); ++k) {
      if (!IsRowNamed(m_stPassOver.aNames[k], row, key)) continue;
      try {
        m_stPassOver.anRows.push_back(n);
      } catch (...) {
        // Not marked: a read from an end could not show it again.
        kept = false;
        break;
      }
      // Read already where it stood: not marked deleted in a transaction,
      // for a rollback to bring back (the rollback puts the row back where
      // the walk read it).
      m_anRowMap[static_cast<size_t>(n)] = kRowDeleted;
      ++m_nDeletedRows;
      m_stPassOver.aNames.erase(m_stPassOver.aNames.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    }
  }
  // Before the first row again, as the fetch left the result.
  m_pResult->bSeekRow(0, &quiet);
}

void CNATableAccess::ShowRowsPassedOver() {
  m_stPassOver.aNames.clear();
  for (int64_t n : m_stPassOver.anRows) {
    if (n < 0 || static_cast<size_t>(n) >= m_anRowMap.size() ||
        m_anRowMap[static_cast<size_t>(n)] != kRowDeleted) {
      continue;
    }
    m_anRowMap[static_cast<size_t>(n)] = kRowUnknown;
    --m_nDeletedRows;
  }
  m_stPassOver.anRows.clear();
}

// Cache row `row`, just fetched, holds the record of an earlier cache row
// a write moved ahead: the walk passes over it, the record being shown
// where it was read.
bool CNATableAccess::bCachedRowMovedAhead(int64_t row) {
  // Cache rows are named in the shape of m_pCachedNamesTable; a stored
  // query's rows are not its tables' rows.
  CNATableDescription* table = m_pCachedNamesTable;
  if (m_mapRowsWritten.empty() || table == nullptr || pclGetStoredQuery() != nullptr ||
      m_pTemporaryIndex != nullptr || row < 0 ||
      static_cast<size_t>(row) >= m_astCachedRowNames.size()) {
    return false;
  }
  const NARowValues& fetched = m_astCachedRowNames[static_cast<size_t>(row)];
  if (fetched.nState != NARowValues::kRow) return false;
  std::vector<size_t> key;
  try {
    key = KeyColumns(table);
  } catch (...) {
    return false;
  }
  if (key.empty()) {
    // Without one, by every column: rows equal in every column are one
    // record each, so each row written passes over one row fetched that
    // equals it (those passed over already: invalid rows after the first
    // written, read with the same values).
    int64_t written = 0;
    int64_t first = -1;
    for (const auto& [n, now] : m_mapRowsWritten) {
      if (n >= row) break;
      if (m_pCache->bIsInvalid(static_cast<int>(n)) || !NamesRowExactly(now, table) ||
          !(now.aValues == fetched.aValues)) {
        continue;
      }
      if (first < 0) first = n;
      ++written;
    }
    if (written == 0) return false;
    int64_t passed = 0;
    for (int64_t m = first + 1; m < row; ++m) {
      const NARowValues& read = m_astCachedRowNames[static_cast<size_t>(m)];
      if (m_pCache->bIsInvalid(static_cast<int>(m)) && m_mapRowsWritten.count(m) == 0 &&
          read.nState == NARowValues::kRow && read.aValues == fetched.aValues) {
        ++passed;
      }
    }
    return written > passed;
  }
  for (const auto& [n, now] : m_mapRowsWritten) {
    if (n >= row) break;
    if (m_pCache->bIsInvalid(static_cast<int>(n)) || !NamesRowExactly(now, table)) continue;
    if (IsRowNamed(now, fetched, key)) return true;
  }
  return false;
}
