// Reads along the order, seeks and per-mille positions.
#include "driver/sql/table_access.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/file_description.h"
#include "driver/sql/column.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/saved_position.h"
#include "driver/sql/query.h"
#include "driver/sql/record_source.h"
#include "driver/sql/result_column.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_scanner.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_description.h"
#include "driver/sql/temporary_index.h"

namespace {

// A value that reads as a text: UTF-16, or 8-bit, which is in code page
// 1252 (the host's comparison would widen each of its bytes alone, so that
// 0x80 would not be U+20AC).
bool ReadsAsText(const CAny& value) {
  const char16_t* text = nullptr;
  const int code = value.nGetCode();
  return (value.nGetPCXSTR(&text) < 100 && text != nullptr) || code == qg::kAnyDSTRA ||
         code == qg::kAnyPSTRA;
}

// Whether a column value equals a searched value: as texts when both read
// as texts, else through the host's comparison.
bool SameValue(const CAny& cell, const CAny& value) {
  if (cell.bEstNull() || value.bEstNull()) return cell.bEstNull() && value.bEstNull();
  if (ReadsAsText(cell) && ReadsAsText(value)) {
    // Whole texts, a zero character and what follows it included: 'a\0b'
    // is not 'a'.
    CXYString<char16_t> have;
    CXYString<char16_t> want;
    if (cell.nGetTexte(&have) >= 100 || value.nGetTexte(&want) >= 100) return false;
    const char16_t* h = have.pszGet() != nullptr ? have.pszGet() : u"";
    const char16_t* w = want.pszGet() != nullptr ? want.pszGet() : u"";
    return std::u16string_view(h, static_cast<size_t>(have.nTaille())) ==
           std::u16string_view(w, static_cast<size_t>(want.nTaille()));
  }
  int32_t compared = 1;
  return cell.nCompare(value, &compared) < 100 && compared == 0;
}

// A column of text: a string type outside the binary character set.
bool IsTextColumn(const CNAResultColumn* column) {
  if (column == nullptr) return false;
  const int32_t t = column->m_nServerType;
  const bool stringy = t == 15 || t == 16 || (t >= 249 && t <= 254);
  return stringy && column->m_nCharset != 63;
}

bool IsIntegerColumn(const CNAResultColumn* column) {
  if (column == nullptr) return false;
  switch (column->m_nServerType) {
    case 1: case 2: case 3: case 8: case 9: case 13:
      return true;
    default:
      return false;
  }
}

bool IsRealColumn(const CNAResultColumn* column) {
  if (column == nullptr) return false;
  const int32_t t = column->m_nServerType;
  return t == 0 || t == 4 || t == 5 || t == 246;
}

// A cell of the result (read as text) against a seek's value: exact,
// equal; not exact, a text column's value begins with the sought text
// (letter case ignored), any other column's value is at or after it
// (numbers as numbers, the rest as texts). NULL is sought only by NULL,
// and a sought NULL is met by every value when not exact.
bool MeetsSearch(const CNAResultColumn* column, const CAny& cell, const CAny& value,
                 bool exact) {
  const bool numeric = IsIntegerColumn(column) || IsRealColumn(column);
  // A number sought along a column of numbers (read as text) is compared
  // as a number, whatever its type.
  auto compare_numbers = [&](int32_t* compared) {
    CAny a(cell);
    CAny b(value);
    const int type = IsIntegerColumn(column) ? qg::kAnyI8 : qg::kAnyR8;
    return a.nConvertType(type) < 100 && b.nConvertType(type) < 100 &&
           a.nCompare(b, compared) < 100;
  };
  if (exact) {
    const char16_t* text = nullptr;
    if (numeric && !cell.bEstNull() && !value.bEstNull() && value.nGetPCXSTR(&text) >= 100) {
      int32_t compared = -1;
      return compare_numbers(&compared) && compared == 0;
    }
    return SameValue(cell, value);
  }
  if (value.bEstNull()) return true;
  if (cell.bEstNull()) return false;
  CXYString<char16_t> have;
  CXYString<char16_t> want;
  if (numeric) {
    int32_t compared = -1;
    return compare_numbers(&compared) && compared >= 0;
  }
  if (cell.nGetTexte(&have) >= 100 || value.nGetTexte(&want) >= 100) return false;
  const std::u16string_view h(have.pszGet() != nullptr ? have.pszGet() : u"");
  const std::u16string_view w(want.pszGet() != nullptr ? want.pszGet() : u"");
  if (IsTextColumn(column)) {
    if (h.size() < w.size()) return false;
    const CTString head(h.data(), w.size());
    return head.bEstEgalI(std::u16string(w).c_str());
  }
  return h >= w;
}

}  // namespace

// ---- reads along the order

bool CNATableAccess::bFindLockedRecord(int32_t direction, int64_t* step, CNAError* error) {
  if (m_strNextKey.bEstVide() || (m_nLockMode == 0 && m_bPositionValid)) return true;
  auto* source = m_pSession != nullptr
                     ? static_cast<CNARecordSource*>(m_pSession->pclGetRecordSource())
                     : nullptr;
  const bool bound = source != nullptr && source->bIsBoundTo(this);
  if (direction == kNAReadFirst || direction == kNAReadLast) {
    m_nLockMode = 0;
    m_nLockedRecord = -1;
    if (!m_bPositionValid && source != nullptr && !bound) return bUseTemporaryIndex(error);
    return true;
  }
  if (m_nLockedRecord < 0) return true;
  if (source != nullptr && !bound) {
    // The locked row of the open result, or of the cache when reads go
    // through it (moves from a row marked deleted skip it), else one row
    // less to go forward and one more backward.
    const bool cache_rows =
        m_pTemporaryIndex == nullptr && bCacheReads() && !bCacheRowsAreResultRows();
    const int64_t rows = cache_rows ? m_pCache->nGetCount()
                         : m_pResult != nullptr ? m_pResult->nGetRowCount()
                                                : 0;
    const int64_t row = m_nLockedRecord;
    if (row < rows) {
      m_nCurrentRow = row;
      m_bPositionValid = true;
    } else if (direction == kNAReadNext) {
      *step -= 1;
    } else if (direction == kNAReadPrevious) {
      *step += 1;
    }
  } else if (bound && m_pCache != nullptr) {
    const int64_t row = m_nLockedRecord;
    if (row < m_pCache->nGetCount() && !m_pCache->bIsInvalid(static_cast<int>(row))) {
      m_nCurrentRow = row;
      m_bPositionValid = true;
    } else if (bIsCacheFull()) {
      // The whole result is held and the locked record is not among it.
      ReportNoRowUpdated(error, 8);
      return false;
    }
  }
  return true;
}

bool CNATableAccess::bReadPosition(int32_t direction, bool lock, int64_t step, bool* found,
                                   CNAError* error) {
  if (found != nullptr) *found = false;
  if (!bFindLockedRecord(direction, &step, error)) return false;
  m_bFound = false;
  m_bInRange = false;
  m_nDirection = direction;
  bool in_range = false;
  if (bCacheReads()) {
    if (!bReadThroughCache(direction, step, &in_range, error)) return false;
  } else if (!bMoveAcrossFetches(direction, step, &in_range, error)) {
    return false;
  }
  m_bOutOfRange = !in_range;
  m_bLastMoveInRange = in_range;
  m_bFound = in_range;
  // Under a key condition, the record read must also satisfy it.
  if (in_range && m_pKeyFilter != nullptr &&
      static_cast<CNAKeyFilter*>(m_pKeyFilter)->bHasCondition()) {
    m_bFound = bKeyFilterAccepts();
  }
  if (in_range && lock && m_pSession != nullptr) m_pSession->LockRecord(this, error);
  // The search condition judges the row: by its result column, or, along a
  // temporary index, by the record's item.
  if (m_stSearch.bActive() && in_range && m_pResult != nullptr) {
    CAny value;
    int column = -1;
    for (int i = 0; i < m_pResult->nGetColumnCount(); ++i) {
      CAny name;
      const char16_t* text = nullptr;
      if (m_pResult->bGetColumnName(name, i, nullptr) && name.nGetPCXSTR(&text) < 100 &&
          CTString(text).bEstEgalI(m_stSearch.strItem.pszGet())) {
        column = i;
        break;
      }
    }
    m_bInRange = column >= 0 && m_pResult->bGetColumnAsText(value, column, nullptr) &&
                 MeetsSearch(m_pResult->pclGetResultColumn(column, nullptr), value,
                             m_stSearch.clValue, (m_stSearch.nFlags & 2) == 0);
  } else if (m_stSearch.bActive() && in_range && m_pTemporaryIndex != nullptr) {
    m_bInRange = bRecordMeetsSearch();
  } else {
    m_bInRange = m_bFound;
  }
  if (found != nullptr) *found = m_bFound;
  return true;
}

bool CNATableAccess::bSeek(const char16_t* item, const CAny& value, bool exact, bool* found,
                           CNAError* error) {
  if (found != nullptr) *found = false;
  if (m_pTemporaryIndex != nullptr) return bSeekAlongIndex(item, value, exact, found, error);
  if (m_pResult == nullptr || m_pResult->nGetRowCount() < 0) {
    return bNotAvailable(error, 10);
  }
  int column = -1;
  for (int i = 0; i < m_pResult->nGetColumnCount(); ++i) {
    CAny name;
    const char16_t* text = nullptr;
    if (m_pResult->bGetColumnName(name, i, error) && name.nGetPCXSTR(&text) < 100 &&
        CTString(text).bEstEgalI(item)) {
      column = i;
      break;
    }
  }
  if (column < 0) {
    if (error != nullptr) error->SetErrorMessage(0, kAccessSite, 9, nullptr, 6, item);
    return false;
  }
  m_stSearch.strItem = item;
  m_stSearch.clValue = value;
  m_stSearch.nFlags = exact ? 1 : 3;
  const CNAResultColumn* described = m_pResult->pclGetResultColumn(column, error);
  if (described == nullptr) return false;
  // Along a text the server holds other texts equal to the value ('A' for
  // 'a' under a case-insensitive collation, 'a ' under PAD SPACE), which
  // its order may put first: an exact seek stands on the first row holding
  // any of them, each as the server tells them.
  std::vector<CAny> equal_texts;
  if (exact && IsTextColumn(described) && !value.bEstNull() && pclGetStoredQuery() == nullptr) {
    CNAError quiet;
    quiet.SetSilent(true);
    CollectEqualTexts(item, value, &equal_texts, &quiet);
  }
  auto meets = [&](const CAny& cell) {
    if (equal_texts.empty()) {
      return MeetsSearch(m_pResult->pclGetResultColumn(column, nullptr), cell, value, exact);
    }
    for (const CAny& text : equal_texts) {
      if (SameValue(cell, text)) return true;
    }
    return false;
  };
  // Along the order, the first row whose value meets the condition.
  bool in_range = false;
  if (m_nResultOffset > 0 && m_nFetchLimit > 0 && !bFetchPart(0, m_nFetchLimit, error)) {
    return false;
  }
  m_nCurrentRow = -1;
  for (;;) {
    if (!bMoveAcrossFetches(kNAReadNext, 1, &in_range, error)) return false;
    if (!in_range) break;
    CAny cell;
    if (m_pResult->bGetColumnAsText(cell, column, error) && meets(cell)) break;
  }
  m_bOutOfRange = !in_range;
  m_bFound = in_range;
  m_bInRange = in_range;
  if (in_range) {
    m_nLockMode = 0;
    m_nLockedRecord = -1;
  }
  if (found != nullptr) *found = in_range;
  return true;
}

void CNATableAccess::CollectEqualTexts(const char16_t* item, const CAny& value,
                                       std::vector<CAny>* out, CNAError* error) {
  out->clear();
  CDualString literal(CDualString::kUtf16, 65001);
  CTString table;
  if (m_pConnection == nullptr ||
      !m_pConnection->bValueLiteral(error, &literal, value, 0, false) ||
      literal.pszGetW() == nullptr ||
      !m_pConnection->bQuoteQualifiedName(error, m_strTable.pszGet(), &table)) {
    return;
  }
  NAKeyPart part;
  part.strName = item;
  CTString quoted;
  OrderItemText(part, 0, &quoted);
  const std::u16string name = quoted.pszGet() != nullptr ? quoted.pszGet() : u"";
  // One row per stored byte form (its hex) of the values equal to it.
  const std::u16string text = u"SELECT MIN(" + name + u") FROM " + table.pszGet() + u" WHERE " +
                              name + u" = " + literal.pszGetW() + u" GROUP BY HEX(" + name + u")";
  CNAStatement* statement = NAAddRef(pclNewResult());
  if (statement == nullptr) return;
  if (statement->bExecuteWide(text.c_str(), error)) {
    for (;;) {
      CAny cell;
      if (!statement->bFetchNext(0, error) || !statement->bHasRow() ||
          !statement->bGetColumnAsText(cell, 0, error)) {
        break;
      }
      out->push_back(cell);
    }
  }
  ReleaseBoth(statement);
}

bool CNATableAccess::bSeekIsCurrentRow(const char16_t* item, const CAny& value, bool exact,
                                       bool server_equal) {
  // Read through a cache that went on across fetches: the position is a
  // cache row, not a row of the open result.
  if (bCacheReads() && !bCacheRowsAreResultRows()) return false;
  if (m_pResult == nullptr || !m_bPositionValid || m_nCurrentRow < 0 || m_bOutOfRange ||
      !m_pResult->bHasRow() || m_pResult->nGetCurrentRow() != m_nCurrentRow) {
    return false;
  }
  int column = -1;
  for (int i = 0; i < m_pResult->nGetColumnCount() && column < 0; ++i) {
    CAny name;
    const char16_t* text = nullptr;
    if (m_pResult->bGetColumnName(name, i, nullptr) && name.nGetPCXSTR(&text) < 100 &&
        CTString(text).bEstEgalI(item)) {
      column = i;
    }
  }
  CAny cell;
  if (column < 0 || !m_pResult->bGetColumnAsText(cell, column, nullptr) ||
      (!server_equal && !SameValue(cell, value))) {
    return false;
  }
  m_stSearch.strItem = item;
  m_stSearch.clValue = value;
  m_stSearch.nFlags = exact ? 1 : 3;
  m_bOutOfRange = false;
  m_bFound = true;
  m_bInRange = true;
  m_nLockMode = 0;
  m_nLockedRecord = -1;
  return true;
}

bool CNATableAccess::bRecordCondition(const std::vector<int>& columns, std::u16string* out) {
  out->clear();
  if (m_pResult == nullptr || !m_bPositionValid || m_nCurrentRow < 0 || bCacheReads() ||
      m_pTemporaryIndex != nullptr || pclGetStoredQuery() != nullptr || !m_pResult->bHasRow() ||
      m_pResult->nGetCurrentRow() != m_nCurrentRow || columns.empty()) {
    return false;
  }
  CNAError quiet;
  for (int n : columns) {
    CAny name;
    const char16_t* text = nullptr;
    if (!m_pResult->bGetColumnName(name, n, nullptr) || name.nGetPCXSTR(&text) >= 100 ||
        text == nullptr) {
      return false;
    }
    NAKeyPart part;
    part.strName = text;
    CTString quoted;
    OrderItemText(part, 0, &quoted);
    std::u16string literal;
    bool null = false;
    if (!m_pResult->bIdentityLiteral(n, &literal, &null, &quiet) || null) return false;
    if (!out->empty()) *out += u" AND ";
    *out += std::u16string(quoted.pszGet()) + u" = " + literal;
  }
  return true;
}

bool CNATableAccess::bRowValuesCondition(const std::vector<int>& columns, std::u16string* out,
                                         bool texts) {
  out->clear();
  if (m_pResult == nullptr || !m_bPositionValid || m_nCurrentRow < 0 || bCacheReads() ||
      m_pTemporaryIndex != nullptr || pclGetStoredQuery() != nullptr || !m_pResult->bHasRow() ||
      m_pResult->nGetCurrentRow() != m_nCurrentRow) {
    return false;
  }
  CNAError quiet;
  quiet.SetSilent(true);
  for (int n : columns) {
    CAny name;
    const char16_t* text = nullptr;
    std::u16string literal;
    bool null = false;
    if (!m_pResult->bGetColumnName(name, n, nullptr) || name.nGetPCXSTR(&text) >= 100 ||
        text == nullptr || !m_pResult->bIdentityLiteral(n, &literal, &null, &quiet)) {
      continue;
    }
    // A text of characters (not bytes; 63 is the binary set).
    const CNAResultColumn* described = m_pResult->pclGetResultColumn(n, nullptr);
    const int64_t type = described != nullptr ? described->m_nServerType : 0;
    if (!texts && described != nullptr && described->m_nCharset != 63 &&
        (type == 15 || (type >= 247 && type <= 254))) {
      continue;
    }
    NAKeyPart part;
    part.strName = text;
    CTString quoted;
    OrderItemText(part, 0, &quoted);
    if (!out->empty()) *out += u" AND ";
    *out += std::u16string(quoted.pszGet()) + (null ? u" IS NULL" : u" = " + literal);
  }
  return !out->empty();
}

bool CNATableAccess::bOrderTellsRowsApart() {
  if (pclGetStoredQuery() != nullptr || !bResolveOrderKey(nullptr)) return false;
  const std::vector<NAKeyPart> items = OrderItems(bOrderDescending());
  return bItemsIdentifyRows(items) && bItemsContinueByValue(items);
}

bool CNATableAccess::bReadAtCondition(const std::u16string& condition, int64_t fetch,
                                      bool* handled, bool* in_range, CNAError* error) {
  *handled = false;
  *in_range = false;
  if (condition.empty() || fetch <= 0 || bIsCacheEnabled() || m_pTemporaryIndex != nullptr ||
      !bOrderTellsRowsApart()) {
    return true;
  }
  *handled = true;
  // A read of its own: the columns it gives are those the fetches after it
  // must give.
  if (!bSelectAgain(&condition, fetch, -1, false, error)) return false;
  // A part of the order that rows may follow and precede: the next fetch
  // goes on beyond its last row, the previous one before its first.
  m_nFetchSize = fetch;
  m_nFetchLimit = fetch;
  m_nLimitMarker = fetch;
  m_nResultOffset = 1;
  m_bBeginsAtStart = false;
  return bReadPosition(kNAReadNext, false, 1, in_range, error);
}

bool CNATableAccess::bCurrentRowDeleted() const {
  return m_bPositionValid && m_pTemporaryIndex == nullptr && m_nCurrentRow >= 0 &&
         static_cast<size_t>(m_nCurrentRow) < m_anRowMap.size() &&
         m_anRowMap[static_cast<size_t>(m_nCurrentRow)] == kRowDeleted;
}

bool CNATableAccess::bPlaceOfRow(CNATableAccess* source, std::u16string* at_or_after,
                                 std::u16string* after, std::u16string* before) {
  CNAStatement* rows = source != nullptr ? source->m_pResult : nullptr;
  if (rows == nullptr || source == this || m_pTemporaryIndex != nullptr ||
      source->m_pTemporaryIndex != nullptr || source->pclGetStoredQuery() != nullptr ||
      source->bCacheReads() || source->m_nCurrentRow < 0 ||
      source->m_nCurrentRow >= rows->nGetRowCount() || pclGetStoredQuery() != nullptr ||
      !bResolveOrderKey(nullptr)) {
    return false;
  }
  // Conditions on this order's items taken from the source's row (the
  // source's result names every column of the table, as this object's
  // does, session column n being its column n). A row the session deleted
  // names the values its text does not by the stored forms the delete
  // read while the row was there. Its result is put back on the row it
  // stood on.
  CNAError quiet;
  quiet.SetSilent(true);
  const NAEditRecord* edits = m_pSession != nullptr ? m_pSession->pclGetEdits() : nullptr;
  const std::vector<std::u16string>* stored =
      source->bCurrentRowDeleted() && edits != nullptr && !edits->astrDeletedForm.empty()
          ? &edits->astrDeletedForm
          : nullptr;
  const int64_t at = rows->nGetCurrentRow();
  std::u16string same, unused;
  int64_t equal = 0;
  std::vector<std::u16string> values;
  const bool written =
      bBoundaryConditionIn(rows, source->m_nCurrentRow, true, at_or_after, after, &same, &equal,
                           &values, &quiet, stored) &&
      bBoundaryConditionIn(rows, source->m_nCurrentRow, false, &unused, before, &same, &equal,
                           &values, &quiet, stored);
  if (at >= 0 && at < rows->nGetRowCount() && rows->bSeekRow(static_cast<int32_t>(at), &quiet)) {
    rows->bFetchNext(0, &quiet);
  }
  // Nothing can be beyond: no row is.
  if (after->empty()) *after = u"1=0";
  if (before->empty()) *before = u"1=0";
  return written;
}

bool CNATableAccess::bStandPastRow(CNATableAccess* source, int64_t fetch, bool* handled,
                                   CNAError* error) {
  *handled = false;
  if (fetch <= 0 || bIsCacheEnabled()) return true;
  std::u16string at_or_after, after, before;
  if (!bPlaceOfRow(source, &at_or_after, &after, &before)) return true;
  const std::vector<NAKeyPart> items = OrderItems(bOrderDescending());
  if (!bItemsContinueByValue(items)) return true;
  *handled = true;
  // The rows after the place, the position before the first of them (as
  // though a fetch had ended on the row gone); with none after, the rows
  // before it, the position after the last of them. Rows the order leaves
  // tied with the row (whole duplicates of it) come after its place.
  if (!bSelectAgain(bItemsIdentifyRows(items) ? &after : &at_or_after, fetch, -1, false, error)) {
    return false;
  }
  m_nFetchSize = fetch;
  m_nFetchLimit = fetch;
  const int64_t got = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (got > 0) {
    m_nLimitMarker = got < fetch ? -1 : fetch;
    m_nResultOffset = 1;
  } else {
    NADrop(m_pGenerator);
    const bool ok = bBuildPartBefore(before, fetch, 0, error) && bExecute(0, 0, nullptr, error);
    m_nCurrentRow = -1;
    m_bPositionValid = false;
    if (!ok) return false;
    const int64_t part = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
    m_nLimitMarker = -1;
    m_nResultOffset = part < fetch ? 0 : 1;
    m_nCurrentRow = part;
  }
  m_bBeginsAtStart = m_nResultOffset == 0;
  m_bPositionValid = true;
  m_bOutOfRange = false;
  m_bFound = false;
  m_bInRange = false;
  return true;
}

bool CNATableAccess::bStandPastRowInWhole(CNATableAccess* source, bool forward, bool* handled) {
  *handled = false;
  if (m_pResult == nullptr || bCacheReads() || !bIsWholeOrder()) return true;
  std::u16string at_or_after, after, before;
  if (!bPlaceOfRow(source, &at_or_after, &after, &before)) return true;
  // The rows before the place, counted by the server under the filter in
  // force: the whole order holds them first.
  CNAError quiet;
  quiet.SetSilent(true);
  m_strBoundary = before;
  const int64_t count = nCountAside(&quiet);
  m_strBoundary.clear();
  const int64_t rows = m_pResult->nGetRowCount();
  if (count < 0 || count > rows) return true;
  *handled = true;
  m_nCurrentRow = forward ? count - 1 : count;
  m_bPositionValid = true;
  m_bOutOfRange = false;
  m_bFound = false;
  m_bInRange = false;
  return true;
}

void CNATableAccess::EndSeek() {
  m_stSearch.nFlags = 0;
  if (!m_bKeepSearch) ResetKeyFilter();
  m_bKeepSearch = false;
}

// ---- per-mille

int32_t CNATableAccess::nPerMilleOf(int64_t position, int64_t count) {
  if (count <= 0 || position <= 0) return 0;
  int64_t product = position * 1000;
  int64_t value = product / count + (product % count != 0 ? 1 : 0);
  return static_cast<int32_t>(value > 1000 ? 1000 : value);
}

int64_t CNATableAccess::nPerMilleTarget(int64_t count, int32_t value) {
  if (count <= 0) return 0;
  int64_t target = count * static_cast<int64_t>(value) / 1000;
  return target < 1 ? 1 : (target > count ? count : target);
}

int64_t CNATableAccess::nRunCount(CNASQLGenerator* g, CNAError* error) {
  CAny count;
  int64_t n = 0;
  if (bBindGenerator(g, error) && bExecute(0, 0, nullptr, error) &&
      pclGetResult()->bFetchNext(0, error) && pclGetResult()->bHasRow() &&
      bColumnText(count, 0, error) && count.nConvertType(9) < 100 && count.nGetI8(&n) < 100) {
    return n;
  }
  return -1;
}

int64_t CNATableAccess::nCountAside(CNAError* error) {
  // Its own generator and statement: the open result and the position stay.
  CNASQLGenerator* kept = m_pGenerator;
  const bool own_limit = m_bOwnLimit;
  m_pGenerator = nullptr;
  int64_t count = -1;
  if (bBuildCountSelect(error)) {
    CNAStatement* statement = NAAddRef(pclNewResult());
    const char16_t* text =
        statement != nullptr ? m_pGenerator->pszGetDialectText(error) : nullptr;
    CAny value;
    if (text != nullptr && statement->bExecuteWide(text, error) &&
        statement->bFetchNext(0, error) && statement->bHasRow() &&
        statement->bGetColumnAsText(value, 0, error)) {
      int64_t n = 0;
      if (value.nConvertType(9) < 100 && value.nGetI8(&n) < 100) count = n;
    }
    if (statement != nullptr) ReleaseBoth(statement);
  }
  NADrop(m_pGenerator);
  m_pGenerator = kept;
  m_bOwnLimit = own_limit;
  return count;
}

bool CNATableAccess::bIsWholeOrder() const {
  return m_nLimitMarker == -1 && m_bBeginsAtStart;
}

bool CNATableAccess::bGetPositionPerMille(int32_t* out, CNAError* error) {
  *out = 0;
  if (m_pTemporaryIndex != nullptr) {
    // Along a client-side key the place is the current entry's in the
    // index, over the records it holds.
    auto* index = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex);
    const int position = index->nGetPosition();
    const int count = index->nGetCount();
    if (position < 0 || position >= count) {
      if (error != nullptr) {
        error->SetErrorMessage(0, kAccessSite, 53, nullptr, 11, m_strTable.pszGet());
      }
      return false;
    }
    *out = nPerMilleOf(static_cast<int64_t>(position) + 1, count);
    return true;
  }
  if (m_pResult == nullptr || !m_bPositionValid) return true;
  if (bCacheReads() && !bCacheRowsAreResultRows()) {
    // Through a cache that went on across fetches: the place among the
    // rows of the order read so far, over the order's count.
    int64_t place = 0;
    for (int64_t row = 0; row <= m_nCurrentRow && row < m_pCache->nGetCount(); ++row) {
      if (!m_pCache->bIsInvalid(static_cast<int>(row))) ++place;
    }
    const int64_t all = bIsCacheFull() ? m_pCache->nGetCount() - m_pCache->nGetInvalidCount()
                                       : nCountAside(error);
    if (all < 0) return false;
    *out = nPerMilleOf(place, all);
    return true;
  }
  int64_t position = 0;
  for (int64_t row = 0; row <= m_nCurrentRow; ++row) {
    if (static_cast<size_t>(row) < m_anRowMap.size() && m_anRowMap[row] == kRowDeleted) continue;
    ++position;
  }
  int64_t count = 0;
  if (bIsWholeOrder()) {
    count = m_pResult->nGetRowCount() - m_nDeletedRows;
  } else {
    // Part of the order: the place in the whole order over its count.
    position += m_nResultOffset;
    count = nCountAside(error);
    if (count < 0) return false;
  }
  *out = nPerMilleOf(position, count);
  return true;
}

bool CNATableAccess::bGoToPerMille(int32_t value, CNAError* error) {
  int64_t count = 0;
  if (m_pTemporaryIndex != nullptr) {
    // Along a client-side key: the place among the records the index
    // holds, reached through the index.
    count = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex)->nGetCount();
  } else if (m_pResult == nullptr) {
    return bNotAvailable(error, 52);
  } else {
    count = bIsWholeOrder() ? m_pResult->nGetRowCount() - m_nDeletedRows : nCountAside(error);
  }
  if (count < 0) return false;
  if (count == 0) {
    m_bOutOfRange = true;
    m_bFound = false;
    return true;
  }
  bool found = false;
  return bReadPosition(kNAReadFirst, false, nPerMilleTarget(count, value), &found, error);
}

bool CNATableAccess::bGoToRecord(int64_t n, CNAError* error) {
  if (m_pTemporaryIndex != nullptr) return bGoToIndexedRecord(n, error);
  if (bCacheReads()) return bGoToCachedRecord(n, error);
  if (m_pResult == nullptr) return bNotAvailable(error, 52);
  // Row n itself: rows marked deleted before it do not move it.
  const int64_t count = m_pResult->nGetRowCount();
  const bool deleted = n >= 0 && static_cast<size_t>(n) < m_anRowMap.size() &&
                       m_anRowMap[static_cast<size_t>(n)] == kRowDeleted;
  bool in_range = false;
  if (n >= 0 && n < count && !deleted) {
    if (m_pResult->nGetCurrentRow() == n && m_pResult->bHasRow()) {
      m_nCurrentRow = n;
      m_bPositionValid = true;
      if (!bLoadResultRow(error) || !bLoadMappedRecord(error)) return false;
      LoadRow(kNAReadFirst);
      in_range = true;
    } else {
      const int64_t was = m_nCurrentRow;
      m_nCurrentRow = n - 1;
      if (!bMoveInResult(kNAReadNext, 1, &in_range, error)) {
        m_nCurrentRow = was;
        return false;
      }
      if (!in_range) m_nCurrentRow = was;
    }
  }
  m_bOutOfRange = !in_range;
  m_bLastMoveInRange = in_range;
  m_bFound = in_range;
  m_bInRange = in_range;
  return true;
}

bool CNATableAccess::bGoToCachedRecord(int64_t n, CNAError* error) {
  // Rows the cache does not hold yet come from the open result, in order.
  while (n >= m_pCache->nGetCount() && !bIsCacheFull()) {
    bool got = false;
    if (!bCacheNextRow(&got, error)) return false;
    if (!got) break;
  }
  CNAError quiet;
  quiet.SetSilent(true);
  if (n < 0 || n >= m_pCache->nGetCount() || m_pCache->bIsInvalid(static_cast<int>(n)) ||
      !bLoadCachedRow(n, &quiet)) {
    // The record stays the one of the position.
    if (m_bPositionValid && m_nCurrentRow >= 0 && m_nCurrentRow < m_pCache->nGetCount()) {
      bLoadCachedRow(m_nCurrentRow, &quiet);
    }
    if (error != nullptr) {
      error->SetErrorMessage(0, kAccessSite, 11, nullptr, 11, m_strTable.pszGet());
    }
    return false;
  }
  m_nLockedRecord = n;
  m_bOutOfRange = false;
  m_bLastMoveInRange = true;
  m_bFound = true;
  m_bInRange = m_stSearch.bActive() ? bRecordMeetsSearch() : true;
  return true;
}
