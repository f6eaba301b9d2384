// The record a table access object reads: rows of the open result loaded
// into the logical description's current record, kept in the record cache,
// and read back from the cache (or along a temporary index over it) with
// no request to the server.
#include <new>
#include <string_view>

#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/conversion_error.h"
#include "driver/sql/deferred_row.h"
#include "driver/sql/file_description.h"
#include "driver/sql/filter.h"
#include "driver/sql/filter_rules.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/item.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/row_buffer.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/temporary_index.h"
#include "driver/sql/value_converter.h"
#include "support/any.h"
#include "support/platform/text16.h"

namespace {

// Index positioning kinds of the read directions.
int IndexKind(int32_t direction) {
  switch (direction) {
    case kNAReadFirst:
      return kNAIndexFirst;
    case kNAReadLast:
      return kNAIndexLast;
    case kNAReadNext:
      return kNAIndexForward;
    case kNAReadPrevious:
      return kNAIndexBackward;
    default:
      return -1;  // stays
  }
}

// Compares two values: through the host's comparison, else as 64-bit
// numbers when both are, else as texts.
bool bCompareValues(const CAny& a, const CAny& b, int32_t* result) {
  if (a.nCompare(b, result) < 100) return true;
  CAny x(a), y(b);
  int64_t m = 0, n = 0;
  if (x.nConvertType(9) < 100 && y.nConvertType(9) < 100 && x.nGetI8(&m) < 100 &&
      y.nGetI8(&n) < 100) {
    *result = m < n ? -1 : (m > n ? 1 : 0);
    return true;
  }
  CAny s(a), t(b);
  const char16_t* p = nullptr;
  const char16_t* q = nullptr;
  if (s.nConvertType(qg::kAnyPSTRW) >= 100 || t.nConvertType(qg::kAnyPSTRW) >= 100 ||
      s.nGetPCXSTR(&p) >= 100 || t.nGetPCXSTR(&q) >= 100 || p == nullptr || q == nullptr) {
    return false;
  }
  int c = std::u16string_view(p).compare(q);
  *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return true;
}

// A condition over the current record: 1 true, 0 false, -1 not decided
// here (a leaf without an item or values that do not compare).
int Verdict(const CNAFilter* node) {
  if (node == nullptr) return 1;
  const int op = node->nGetOperator();
  switch (op) {
    case kNAFilterEmpty:
    case kNAFilterTrue:
      return 1;
    case kNAFilterFalse:
      return 0;
    case kNAFilterOr:
    case kNAFilterAnd: {
      int left = Verdict(node->pclGetLeft());
      int right = Verdict(node->pclGetRight());
      if (op == kNAFilterAnd) {
        if (left == 0 || right == 0) return 0;
        return left == 1 && right == 1 ? 1 : -1;
      }
      if (left == 1 || right == 1) return 1;
      return left == 0 && right == 0 ? 0 : -1;
    }
    case kNAFilterNot: {
      int inner = Verdict(node->pclGetLeft() != nullptr ? node->pclGetLeft() : node->pclGetRight());
      return inner < 0 ? -1 : 1 - inner;
    }
    default:
      break;
  }
  auto* item = const_cast<CNAItem*>(node->GetColumn().pItem);
  if (item == nullptr) return -1;
  CAny value;
  if (!item->bReadValue(value, 0, nullptr)) return -1;
  if (op == kNAFilterIsNull) return value.bEstNull() ? 1 : 0;
  if (op == kNAFilterIsNotNull) return value.bEstNull() ? 0 : 1;
  const CAny& bound = node->clGetValue();
  // NULL compares to nothing.
  if (value.bEstNull() || bound.bEstNull()) return 0;
  if (op == kNAFilterEqual && (node->nGetFlags() & kNAFilterPrefix) != 0) {
    const char16_t* text = nullptr;
    const char16_t* prefix = nullptr;
    CAny a(value), b(bound);
    if (a.nConvertType(qg::kAnyPSTRW) >= 100 || b.nConvertType(qg::kAnyPSTRW) >= 100 ||
        a.nGetPCXSTR(&text) >= 100 || b.nGetPCXSTR(&prefix) >= 100 || text == nullptr ||
        prefix == nullptr) {
      return -1;
    }
    return std::u16string_view(text).substr(0, std::u16string_view(prefix).size()) == prefix ? 1
                                                                                           : 0;
  }
  int32_t compared = 0;
  if (!bCompareValues(value, bound, &compared)) return -1;
  switch (op) {
    case kNAFilterEqual:
      return compared == 0 ? 1 : 0;
    case kNAFilterNotEqual:
      return compared != 0 ? 1 : 0;
    case kNAFilterGreater:
      return compared > 0 ? 1 : 0;
    case kNAFilterLess:
      return compared < 0 ? 1 : 0;
    case kNAFilterGreaterEqual:
      return compared >= 0 ? 1 : 0;
    case kNAFilterLessEqual:
      return compared <= 0 ? 1 : 0;
    default:
      return -1;
  }
}

}  // namespace

bool CNATableAccess::bKeyFilterAccepts() {
  auto* filter = static_cast<CNAKeyFilter*>(m_pKeyFilter);
  if (filter == nullptr || !filter->bHasCondition() || pclGetFileDescription() == nullptr) {
    return true;
  }
  // Beyond the key value sought, a walk that comes back into its records
  // reads them under the value's equality again.
  if (filter->nGetState() == CNAKeyFilter::kStateDirection && filter->pclGetEquality() != nullptr &&
      Verdict(filter->pclGetEquality()) > 0) {
    filter->bSwitchCondition(filter->nGetDirection());
    return true;
  }
  return Verdict(filter->pclGetActive()) != 0;
}

bool CNATableAccess::bSwitchPastKeyRange(int32_t direction) {
  auto* filter = static_cast<CNAKeyFilter*>(m_pKeyFilter);
  if (filter == nullptr || !filter->bHasCondition() ||
      filter->nGetState() != CNAKeyFilter::kStateEquality || m_bOutOfRange || m_bFound ||
      !m_bPositionValid || pclGetFileDescription() == nullptr) {
    return false;
  }
  // Up the key's order for next (first) on an ascending read; the other
  // way on a read along the key's opposite direction.
  const bool up = (direction == kNAReadNext || direction == kNAReadFirst) != bOrderDescending();
  filter->bSwitchCondition(up ? 0 : 1);
  if (!bKeyFilterAccepts()) {
    filter->bSwitchCondition(up ? 0 : 1);  // back to the key value's records
    return false;
  }
  m_bFound = true;
  if (!m_stSearch.bActive()) m_bInRange = true;
  return true;
}

void CNATableAccess::SetFileDescription(CNAFileDescription* logical) {
  if (logical == m_pLogical) return;
  if (m_pDeferredRow != nullptr) m_pDeferredRow->Settle();
  if (logical != nullptr) AddRefBoth(logical);
  CNAFileDescription* old = m_pLogical;
  m_pLogical = logical;
  m_bItemColumnsFound = false;
  if (old != nullptr) ReleaseBoth(old);
}

CNAFileDescription* CNATableAccess::pclGetFileDescription() {
  if (m_pLogical == nullptr && m_pSession != nullptr) {
    // The session's description is a CNAFileDescription; its reference
    // moves here.
    CNARefCounted* logical = m_pSession->pclGetLogicalDescription();
    m_pLogical = static_cast<CNAFileDescription*>(logical);
    m_bItemColumnsFound = false;
  }
  return m_pLogical;
}

void CNATableAccess::FindItemColumns(CNAFileDescription* logical, int items) {
  m_anItemColumns.assign(static_cast<size_t>(items), -1);
  for (int i = 0; i < items; ++i) {
    CNAItem* item = logical->pclGetItem(i);
    if (item == nullptr || item->bIsCompositeKey()) continue;
    const char16_t* name = item->pszGetSqlName();
    if (name == nullptr || name[0] == 0) name = item->pszGetName();
    for (int c = 0; c < m_pResult->nGetColumnCount(); ++c) {
      // The column's name read where it lies: no copy of it per pair. The
      // same spelling is the same name without asking the locale.
      const CNAResultColumn* column = m_pResult->pclGetResultColumn(c, nullptr);
      if (column != nullptr && (column->m_strName.bEstEgal(name != nullptr ? name : u"") ||
                                column->m_strName.bEstEgalI(name))) {
        m_anItemColumns[static_cast<size_t>(i)] = c;
        break;
      }
    }
  }
}

bool CNATableAccess::bLoadResultRow(CNAError* error) {
  m_bRecordWritten = false;
  CNAFileDescription* logical = pclGetFileDescription();
  if (logical == nullptr || m_pResult == nullptr || !m_pResult->bHasRow()) return true;
  // The row this one replaces is never converted: every value it deferred
  // is written again below.
  if (m_pDeferredRow != nullptr) m_pDeferredRow->Drop();
  if (!logical->bRebindItems(error)) return false;
  const int items = logical->nGetItemCount();
  if (!m_bItemColumnsFound) {
    // The items' names and the result's column names, spelt as they are
    // (each after its kind and length): the same as when the columns were
    // last found gives the same columns.
    std::u16string& names = m_strItemColumnNamesNow;
    names.clear();
    auto add = [&names](char16_t kind, const char16_t* name) {
      const size_t length = name != nullptr ? qg::StrLen16(name) : 0;
      names += kind;
      names += static_cast<char16_t>(length >> 16);
      names += static_cast<char16_t>(length & 0xFFFF);
      names.append(name != nullptr ? name : u"", length);
    };
    for (int i = 0; i < items; ++i) {
      CNAItem* item = logical->pclGetItem(i);
      if (item == nullptr || item->bIsCompositeKey()) {
        add(u'0', nullptr);
        continue;
      }
      const char16_t* name = item->pszGetSqlName();
      if (name == nullptr || name[0] == 0) name = item->pszGetName();
      add(name != nullptr ? u'1' : u'2', name);
    }
    for (int c = 0; c < m_pResult->nGetColumnCount(); ++c) {
      const CNAResultColumn* column = m_pResult->pclGetResultColumn(c, nullptr);
      add(column != nullptr ? u'3' : u'4', column != nullptr ? column->m_strName.pszGet() : nullptr);
    }
    if (names != m_strItemColumnNames ||
        m_anItemColumns.size() != static_cast<size_t>(items)) {
      FindItemColumns(logical, items);
      m_strItemColumnNames.swap(names);
    }
    m_bItemColumnsFound = true;
    m_nDeferredSerial = 0;
  }
  CNARowBuffer* row = logical->pclGetCurrentRow();
  if (bDeferResultRow(logical, row)) return true;
  for (int i = 0; i < items && static_cast<size_t>(i) < m_anItemColumns.size(); ++i) {
    int column = m_anItemColumns[static_cast<size_t>(i)];
    CNAItem* item = logical->pclGetItem(i);
    if (column < 0 || item == nullptr) continue;
    CNAValueConverter* converter = item->pclGetConverter();
    if (converter == nullptr) continue;
    // Converted without an error object first: a value converts the same
    // way twice, so only a failure pays for one, to learn its reason.
    CNAError* no_error = nullptr;
    if (!m_pResult->bGetColumnValue(converter, column, 0, no_error)) {
      CNAError failed;
      if (!m_pResult->bGetColumnValue(converter, column, 0, &failed)) {
        // A value the item's type cannot hold (a TIME past a day or below
        // zero, a DECIMAL past 64 bits held as an integer) leaves that item
        // alone without a value: the walk goes on, and the column still
        // reads as the server's text.
        if (failed.nGetErrorIdentifier() != kNAMsgValueConversion) {
          if (error != nullptr) *error = failed;
          return false;
        }
        converter->SetNullFlag(true);
        if (row != nullptr && item->nGetRowColumn() >= 0) {
          row->SetPresent(item->nGetRowColumn(), false, -1);
        }
        continue;
      }
    }
    if (row != nullptr && item->nGetRowColumn() >= 0) {
      row->SetPresent(item->nGetRowColumn(), !converter->bIsNull(), -1);
    }
  }
  return true;
}

bool CNATableAccess::bDeferResultRow(CNAFileDescription* logical, CNARowBuffer* row) {
  if (m_pDeferredRow == nullptr) {
    m_pDeferredRow.reset(new (std::nothrow) CNADeferredRow());
    if (m_pDeferredRow == nullptr) return false;
  }
  CNADeferredRow& deferred = *m_pDeferredRow;
  // The items, their converters and row columns stay while the bind
  // serial does: the next row only refills the cells.
  if (m_nDeferredSerial != logical->nGetBindSerial() || !deferred.bRenew(row)) {
    ListDeferredCells(logical, row);
  }
  // A statement that cannot give its cells has them converted now.
  const size_t cells = deferred.nGetCellCount();
  NACellText* texts = deferred.pclGetTexts();
  if (!m_pResult->bGetCellTexts(deferred.pnGetSources(), cells, texts)) {
    deferred.Begin(row);
    m_nDeferredSerial = 0;
    return false;
  }
  // Kept where they lie while the statement holds them.
  deferred.Keep(m_pResult);
  deferred.Arm();
  return true;
}

void CNATableAccess::ListDeferredCells(CNAFileDescription* logical, CNARowBuffer* row) {
  CNADeferredRow& deferred = *m_pDeferredRow;
  deferred.Begin(row);
  const int items = logical->nGetItemCount();
  for (int i = 0; i < items && static_cast<size_t>(i) < m_anItemColumns.size(); ++i) {
    int column = m_anItemColumns[static_cast<size_t>(i)];
    CNAItem* item = logical->pclGetItem(i);
    if (column < 0 || item == nullptr) continue;
    CNAValueConverter* converter = item->pclGetConverter();
    if (converter == nullptr) continue;
    deferred.AddCell(converter, item->nGetRowColumn(), column);
  }
  m_nDeferredSerial = logical->nGetBindSerial();
}

bool CNATableAccess::bCacheReads() {
  if (!bIsCacheEnabled() || m_pCache == nullptr || pclGetFileDescription() == nullptr) {
    return false;
  }
  if (m_pTemporaryIndex != nullptr) return true;
  // Cache row n is row n of the order: a cache that begins with the open
  // result needs a result that begins the order; one its own fetches
  // carried on stands for the rows read so far.
  if (m_pResult == nullptr || m_nCacheOffset < 0) return false;
  return m_nCacheOffset > 0 || (m_nResultOffset == 0 && m_bBeginsAtStart);
}

bool CNATableAccess::bCacheRowsAreResultRows() const {
  return m_nCacheOffset == 0 && m_nResultOffset == 0 && m_bBeginsAtStart;
}

const std::vector<NARowValues>* CNATableAccess::pclGetCachedRowNames() const {
  return m_pCachedNamesTable != nullptr ? &m_astCachedRowNames : nullptr;
}

void CNATableAccess::DropCachedRowNames() {
  m_astCachedRowNames.clear();
  m_astCachedRowNames.shrink_to_fit();
  NADrop(m_pCachedNamesTable);
}

void CNATableAccess::MarkCacheFullIfDone() {
  // Done when the open result is the last part of the order and every row
  // of it is cached.
  if (m_pCache == nullptr || m_pResult == nullptr || m_nLimitMarker != -1 ||
      m_nCacheOffset < 0 || (m_nCacheOffset == 0 && !bIsWholeOrder())) {
    return;
  }
  if (m_pCache->nGetCount() >= m_nCacheOffset + m_pResult->nGetRowCount()) {
    m_nCacheState |= 8;
    m_pCache->SetComplete();
  }
}

bool CNATableAccess::bFetchFollowingIntoCache(bool* fetched, CNAError* error) {
  *fetched = false;
  if (m_pResult == nullptr || m_nFetchLimit <= 0 || m_nLimitMarker == -1 || m_nCacheOffset < 0) {
    return true;
  }
  const int64_t rows = m_pResult->nGetRowCount();
  // Every row of the result is cached: the next part's first row follows
  // the cache's last.
  const int64_t next_offset = m_nCacheOffset + rows;
  if (rows <= 0 || m_pCache->nGetCount() != next_offset) return true;
  const int64_t row = m_nCurrentRow;
  const bool valid = m_bPositionValid;
  m_bCacheFetch = true;
  bool done = false;
  bool ok = bFetchBeyond(true, false, &done, error);
  if (ok && !done) ok = bFetchPart(m_nResultOffset + rows, m_nFetchLimit, error);
  m_bCacheFetch = false;
  if (!ok) {
    // The rows after the cached ones cannot be had: the cache no longer
    // stands for a result, and no walk goes on from it.
    m_nCacheOffset = -1;
    m_nCurrentRow = -1;
    m_bPositionValid = false;
    m_bPositionLost = true;
    return false;
  }
  m_nCacheOffset = next_offset;
  m_nCurrentRow = row;
  m_bPositionValid = valid;
  *fetched = true;
  return true;
}

bool CNATableAccess::bCacheNextRow(bool* got, CNAError* error) {
  *got = false;
  const int64_t row = m_pCache->nGetCount();
  if (m_pResult == nullptr) return true;
  int64_t at = row - m_nCacheOffset;
  if (at >= m_pResult->nGetRowCount()) {
    bool fetched = false;
    if (!bFetchFollowingIntoCache(&fetched, error)) return false;
    at = row - m_nCacheOffset;
    if (!fetched || at >= m_pResult->nGetRowCount()) {
      MarkCacheFullIfDone();
      return true;
    }
  }
  if (at < 0) return true;
  if (m_pResult->nGetCurrentRow() + 1 != at &&
      !m_pResult->bSeekRow(static_cast<int32_t>(at), error)) {
    return false;
  }
  if (!m_pResult->bFetchNext(0, error)) return false;
  if (!m_pResult->bHasRow()) return true;
  if (!bLoadResultRow(error)) return false;
  if (m_nFetchLimit > 0 && m_pSession != nullptr) {
    // Rows of a result a later fetch replaces are named by their values as
    // read; one that cannot be named is never written (no name: refused).
    CNAError quiet;
    quiet.SetSilent(true);
    NARowValues names;
    if (bResolveWriteTarget(2, &quiet)) {
      if (m_pCachedNamesTable != m_stTarget.pTable) {
        m_astCachedRowNames.clear();
        NAHold(m_pCachedNamesTable, m_stTarget.pTable);
      }
      if (!names.bTake(m_pResult, m_stTarget.pTable, m_pConnection,
                       m_stTarget.bStoredQuery ? &m_stTarget.anSessionColumn : nullptr)) {
        names.nState = NARowValues::kAmbiguous;
      }
    } else {
      names.nState = NARowValues::kAmbiguous;
    }
    NARowValues unnamed;
    unnamed.nState = NARowValues::kAmbiguous;
    try {
      m_astCachedRowNames.resize(static_cast<size_t>(row), unnamed);
      m_astCachedRowNames.push_back(std::move(names));
    } catch (...) {
      if (error != nullptr) error->SetOutOfMemory(4, 35);
      return false;
    }
  }
  CNARecordImage* image = m_pLogical->pclGetCurrentImage();
  if (image == nullptr || m_pCache->nAppend(image, error) < 0) {
    if (error != nullptr && !error->bHasError()) error->SetOutOfMemory(4, 35);
    return false;
  }
  // A row the session marked deleted stays out of the walk, as does a
  // record a write moved ahead of where it was cached, brought again.
  if ((static_cast<size_t>(at) < m_anRowMap.size() && m_anRowMap[at] == kRowDeleted) ||
      bCachedRowMovedAhead(row)) {
    m_pCache->SetEntryState(static_cast<int>(row), kNARecordInvalid);
  }
  MarkCacheFullIfDone();
  *got = true;
  return true;
}

bool CNATableAccess::bReadThroughCache(int32_t direction, int64_t step, bool* in_range,
                                       CNAError* error) {
  *in_range = false;
  if (step == 0) direction = kNAReadStay;
  // While the session fetches, first and last go on from where the cache
  // stands.
  if (m_bFetching) {
    if (direction == kNAReadFirst) direction = kNAReadNext;
    if (direction == kNAReadLast) direction = kNAReadPrevious;
    m_nCacheReads = m_pCache->nGetCount();
  }
  if (m_pTemporaryIndex != nullptr) {
    auto* index = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex);
    int entry = -1;
    if (direction == kNAReadStay) {
      entry = index->nGetCurrentRecord();
    } else {
      int count = step > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(step);
      if (!index->bPosition(IndexKind(direction), count, &entry, error)) return false;
    }
    if (entry < 0) return true;
    if (!bLoadCachedRow(entry, error)) return false;
    *in_range = true;
    LoadRow(direction);
    return true;
  }
  if (direction == kNAReadStay) {
    *in_range = m_bPositionValid && m_nCurrentRow >= 0;
    return true;
  }
  if (direction == kNAReadLast) {
    for (bool got = true; got && !bIsCacheFull();) {
      if (!bCacheNextRow(&got, error)) return false;
    }
  }
  static constexpr int kCacheKind[] = {0, 1, 2, 3};
  int64_t from = m_bPositionValid ? m_nCurrentRow : -1;
  int64_t target = m_pCache->nMoveBy(from, kCacheKind[direction], step);
  // Rows beyond the cached ones come from the open result, in order.
  while (target >= m_pCache->nGetCount() && !bIsCacheFull()) {
    bool got = false;
    if (!bCacheNextRow(&got, error)) return false;
    if (!got) break;
    if (m_pCache->nGetInvalidCount() > 0) target = m_pCache->nMoveBy(from, kCacheKind[direction], step);
  }
  if (target < 0 || target >= m_pCache->nGetCount() || m_pCache->bIsInvalid(static_cast<int>(target))) {
    // Out of range: the record stays the one of the position.
    if (m_bPositionValid && m_nCurrentRow >= 0 && m_nCurrentRow < m_pCache->nGetCount()) {
      CNAError quiet;
      bLoadCachedRow(m_nCurrentRow, &quiet);
    }
    return true;
  }
  if (!bLoadCachedRow(target, error)) return false;
  *in_range = true;
  LoadRow(direction);
  return true;
}

bool CNATableAccess::bLoadCachedRow(int64_t n, CNAError* error) {
  CNAFileDescription* logical = pclGetFileDescription();
  if (m_pCache == nullptr || logical == nullptr || n < 0 || n >= m_pCache->nGetCount()) {
    return false;
  }
  CNARecordImage* image = logical->pclGetCurrentImage();
  if (image == nullptr || !m_pCache->bReadRecord(image, static_cast<int>(n), error) ||
      !logical->bRebindItems(error)) {
    return false;
  }
  m_nCurrentRow = n;
  m_bPositionValid = true;
  m_bRecordWritten = false;
  return true;
}
