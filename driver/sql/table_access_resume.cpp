// A table access object going on from its current record after its filter
// changed: the record stays where it is in the key's order, and the next
// (or previous) read gives the first record beyond it that the filter now
// in force lets through, not the first record of the new set.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "driver/core/error_status.h"
#include "driver/core/session_moves.h"
#include "driver/sql/file_description.h"
#include "driver/sql/item.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"

bool CNATableAccess::bReadOnUnderNewFilter(int32_t direction, int64_t step, bool* handled,
                                           bool* in_range, CNAError* error) {
  *handled = false;
  *in_range = false;
  const bool forward = direction == kNAReadNext;
  if ((!forward && direction != kNAReadPrevious) || step <= 0 || m_pResult == nullptr ||
      !m_bPositionValid || m_nCurrentRow < 0 || m_pTemporaryIndex != nullptr || bCacheReads() ||
      pclGetStoredQuery() != nullptr) {
    return true;
  }
  // An order whose items do not go on from a row's values (a spatial value,
  // a FLOAT, a big5 text, a text the connection cannot carry): a boundary
  // written from them would count the record's place wrong. Across a
  // rollback the rows held place it instead.
  if (m_bRowsTakenBack && bIsWholeOrder() &&
      (m_bReadWhole ||
       (bResolveOrderKey(nullptr) && !bItemsContinueByValue(OrderItems(bOrderDescending()))))) {
    return bReadOnInWholeOrder(direction, step, handled, in_range, error);
  }
  // The current record's place in the order, written over the order's
  // items from the values it holds: forward, every record up to it (itself
  // included, whether the new filter lets it through or not); backward,
  // every record before it.
  // A record modified through the session since the result was read
  // (and not taken back) is no longer where its result row says: its
  // place is written from its row as the server now holds it.
  CNAStatement* rows = m_pResult;
  int64_t at = m_nCurrentRow;
  CNATableAccess* again = nullptr;
  auto written = m_mapRowsWritten.find(m_nCurrentRow);
  if (written != m_mapRowsWritten.end()) {
    bool none_held = false;
    again = pclReadRowAgain(written->second, &none_held);
    // Gone from the server (its add taken back): it keeps the place its
    // row held in the order as read, between the rows that are still there.
    if (again == nullptr && !none_held) return true;
    if (again != nullptr) {
      rows = again->pclGetResult();
      at = 0;
    }
  }
  std::u16string boundary, strict, same;
  int64_t equal = 0;
  std::vector<std::u16string> values;
  CNAError quiet;
  const bool placed = bBoundaryConditionIn(rows, at, false, &boundary, &strict, &same, &equal,
                                           &values, &quiet);
  if (again != nullptr) {
    again->Close();
    ReleaseBoth(again);
  }
  if (!placed) {
    return m_bRowsTakenBack && bIsWholeOrder()
               ? bReadOnInWholeOrder(direction, step, handled, in_range, error)
               : true;
  }
  // Backward, strictly before it: nothing is when every item is at its
  // end already.
  if (!forward) boundary = strict.empty() ? u"1=0" : strict;
  *handled = true;
  // Nothing that far: out of range, the record and the rows held kept.
  auto out_of_range = [this] {
    m_bOutOfRange = true;
    m_bLastMoveInRange = false;
    m_bFound = false;
    m_bInRange = false;
    return true;
  };
  m_strBoundary = boundary;
  const int64_t before = nCountAside(error);
  m_strBoundary.clear();
  if (before < 0) return false;
  const int64_t total = nCountAside(error);
  if (total < 0) return false;
  // The move by a count from the record's place (counted from 1): forward
  // it stands after the records up to it, backward after those before it.
  // Within the set it becomes a move to a record number; past an end it
  // stays a move by the overshoot, which finds nothing.
  // A record gone (a rollback removed it) is counted in neither: backward
  // it still stands after the records before it.
  const NAMove move =
      NAResolveMove(forward ? kNAMoveForward : kNAMoveBackward, step,
                    forward ? before : before + 1, forward || total > before ? total : before + 1);
  if (move.nMode != kNAMoveAbsolute || move.nCount < 1) return out_of_range();
  const int64_t target = move.nCount - 1;  // row of the new order, from 0
  // The new order from that row on, one fetch at a time as before.
  const int64_t limit = m_nFetchLimit;
  if (!bSelectAgain(nullptr, limit > 0 ? limit : 0, limit > 0 ? target : -1, true, error)) {
    return false;
  }
  if (!bMoveInResult(kNAReadFirst, limit > 0 ? 1 : target + 1, in_range, error)) return false;
  m_nDirection = direction;
  m_bOutOfRange = !*in_range;
  m_bLastMoveInRange = *in_range;
  m_bFound = *in_range;
  m_bInRange = *in_range;
  return true;
}

namespace {

// The current row of `rows` as the bytes of each column, told apart from
// NULL; false when the statement cannot give them.
bool RowBytes(const CNAStatement* rows, std::string* out) {
  out->clear();
  for (int n = 0; n < rows->nGetColumnCount(); ++n) {
    NACellText cell;
    if (!rows->bGetCellText(n, &cell)) return false;
    if (cell.pText == nullptr) {
      out->push_back('N');
      continue;
    }
    *out += 'V' + std::to_string(cell.nLength) + ':';
    out->append(cell.pText, cell.nLength);
  }
  return true;
}

}  // namespace

bool CNATableAccess::bReadOnInWholeOrder(int32_t direction, int64_t step, bool* handled,
                                         bool* in_range, CNAError* error) {
  *handled = false;
  *in_range = false;
  const bool forward = direction == kNAReadNext;
  const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (count <= 0 || m_nCurrentRow >= count || count > 0x7FFFFFFF) return true;
  CNAError quiet;
  quiet.SetSilent(true);
  // Each row held, and which of the rows held alike it is. A row modified
  // since (the rollback left the write) is not as its result row says: the
  // current one is read again, another is no landmark.
  std::vector<std::string> held(static_cast<size_t>(count));
  std::vector<bool> known(static_cast<size_t>(count), true);
  std::vector<int64_t> twin(static_cast<size_t>(count), 0);
  std::map<std::string, int64_t> seen;
  for (int64_t r = 0; r < count; ++r) {
    auto written = m_mapRowsWritten.find(r);
    if (written != m_mapRowsWritten.end()) {
      known[r] = false;
      if (r != m_nCurrentRow) continue;
      bool none_held = false;
      CNATableAccess* again = pclReadRowAgain(written->second, &none_held);
      // Gone from the server: the rows beside it place it.
      if (again == nullptr && none_held) continue;
      if (again == nullptr) return true;
      CNAStatement* row = again->pclGetResult();
      const bool read = row->nGetColumnCount() == m_pResult->nGetColumnCount() &&
                        row->bSeekRow(0, &quiet) && row->bFetchNext(0, &quiet) &&
                        row->bHasRow() && RowBytes(row, &held[r]);
      again->Close();
      ReleaseBoth(again);
      if (!read) return true;
      known[r] = true;
    } else if (!m_pResult->bSeekRow(static_cast<int32_t>(r), &quiet) ||
               !m_pResult->bFetchNext(0, &quiet) || !m_pResult->bHasRow() ||
               !RowBytes(m_pResult, &held[r])) {
      return true;
    }
    twin[r] = seen[held[r]]++;
  }
  *handled = true;
  const int64_t current = m_nCurrentRow;
  // The order again, whole.
  if (!bSelectAgain(nullptr, -1, -1, true, error)) return false;
  const int64_t now = m_pResult->nGetRowCount();
  std::map<std::string, std::vector<int64_t>> rows_now;
  for (int64_t r = 0; r < now; ++r) {
    std::string bytes;
    if (!m_pResult->bSeekRow(static_cast<int32_t>(r), error) || !m_pResult->bFetchNext(0, error) ||
        !m_pResult->bHasRow() || !RowBytes(m_pResult, &bytes)) {
      return false;
    }
    rows_now[bytes].push_back(r);
  }
  // Where row r held stands in the order read again, -1 gone.
  auto place = [&](int64_t r) -> int64_t {
    if (!known[r]) return -1;
    auto found = rows_now.find(held[r]);
    if (found == rows_now.end() || static_cast<size_t>(twin[r]) >= found->second.size()) {
      return -1;
    }
    return found->second[static_cast<size_t>(twin[r])];
  };
  int64_t target = -1;
  const int64_t at = place(current);
  if (at >= 0) {
    target = forward ? at + step : at - step;
  } else if (forward) {
    target = step - 1;
    for (int64_t r = current - 1; r >= 0; --r) {
      const int64_t p = place(r);
      if (p < 0) continue;
      target = p + step;
      break;
    }
  } else {
    target = now - step;
    for (int64_t r = current + 1; r < count; ++r) {
      const int64_t p = place(r);
      if (p < 0) continue;
      target = p - step;
      break;
    }
  }
  if (target >= 0 && target < now) {
    if (!bMoveInResult(kNAReadFirst, target + 1, in_range, error)) return false;
  } else if (at >= 0) {
    // Past an end the record stays current, on its own row, as any move
    // that finds nothing leaves it: the move back reads the record beside it.
    bool stands = false;
    if (!bMoveInResult(kNAReadFirst, at + 1, &stands, error)) return false;
  }
  m_nDirection = direction;
  m_bOutOfRange = !*in_range;
  m_bLastMoveInRange = *in_range;
  m_bFound = *in_range;
  m_bInRange = *in_range;
  return true;
}

bool CNATableAccess::bSelectAgain(const std::u16string* boundary, int64_t limit, int64_t offset,
                                  bool fetching, CNAError* error) {
  if (fetching) m_bFetching = true;
  NADrop(m_pGenerator);
  if (boundary != nullptr) m_strBoundary = *boundary;
  bool ok = bBuildSelect(error);
  if (ok) {
    if (limit != 0) m_pGenerator->SetRowLimit(limit);
    if (offset >= 0) m_pGenerator->SetRowOffset(offset);
    ok = bExecute(0, 0, nullptr, error);
  }
  if (boundary != nullptr) m_strBoundary.clear();
  if (fetching) m_bFetching = false;
  m_nCurrentRow = -1;
  m_bPositionValid = false;
  m_astrBoundaryValues.clear();
  m_nBoundarySkip = 0;
  return ok;
}

int64_t CNATableAccess::nCountFromCurrent(bool before, CNAError* error) {
  // A position in a cache that went on across fetches is no row of the
  // open result.
  if (m_pResult == nullptr || !m_bPositionValid || m_nCurrentRow < 0 ||
      m_pTemporaryIndex != nullptr || pclGetStoredQuery() != nullptr ||
      (bCacheReads() && !bCacheRowsAreResultRows())) {
    return -1;
  }
  // A record modified through the session since the result was read is
  // no longer where its result row says: its place is written from its row
  // as the server now holds it (as read, when that row cannot be read).
  CNAStatement* rows = m_pResult;
  int64_t at = m_nCurrentRow;
  CNATableAccess* again = nullptr;
  auto written = m_mapRowsWritten.find(m_nCurrentRow);
  if (written != m_mapRowsWritten.end()) {
    again = pclReadRowAgain(written->second);
    if (again != nullptr) {
      rows = again->pclGetResult();
      at = 0;
    }
  }
  std::u16string boundary, strict, same;
  int64_t equal = 0;
  std::vector<std::u16string> values;
  CNAError quiet;
  const bool placed = bBoundaryConditionIn(rows, at, !before, &boundary, &strict, &same, &equal,
                                           &values, &quiet);
  if (again != nullptr) {
    again->Close();
    ReleaseBoth(again);
  }
  if (!placed) return -1;
  // Before it: strictly so, nothing when every item is at its end already.
  if (before) boundary = strict.empty() ? u"1=0" : strict;
  // Writing the boundary read other rows of the result: the current one
  // becomes the result's row again.
  if (!m_pResult->bSeekRow(static_cast<int32_t>(m_nCurrentRow), error) ||
      !m_pResult->bFetchNext(0, error)) {
    return -1;
  }
  m_strBoundary = boundary;
  const int64_t count = nCountAside(error);
  m_strBoundary.clear();
  return count;
}

int64_t CNATableAccess::nCountUnderFilter(CNAError* error) { return nCountAside(error); }

bool CNATableAccess::bBoundaryFromRowWritten(int64_t row, bool forward, std::u16string* boundary,
                                             const std::u16string& strict, std::u16string* same,
                                             int64_t* equal, std::vector<std::u16string>* values) {
  // Along a named key only: its own items (the first of the order's)
  // decide where a row stands, and a modify of them keeps the walk on the
  // order as held.
  if (m_strNextKey.bEstVide() || pclGetStoredQuery() != nullptr) return false;
  CNAFileDescription* logical = pclGetFileDescription();
  CNAItem* key = logical != nullptr ? logical->pclFindItemByName(m_strNextKey.pszGet()) : nullptr;
  if (key == nullptr) return false;
  const size_t key_items =
      key->bIsCompositeKey() ? static_cast<size_t>(std::max(key->nGetPartCount(), 0)) : 1;
  if (key_items == 0) return false;
  // Read through the cache, what names it is keyed by cache row.
  const bool cached = bCacheReads();
  if (cached && m_nCacheOffset < 0) return false;
  auto written = m_mapRowsWritten.find(cached ? row + m_nCacheOffset : row);
  if (written == m_mapRowsWritten.end()) return false;
  CNATableAccess* again = pclReadRowAgain(written->second);
  if (again == nullptr) return false;
  // The row as the server holds it: its boundary in the walk's direction,
  // and what lies strictly before it in that direction.
  std::u16string now, now_strict, now_same, back, before, back_same;
  int64_t now_equal = 0;
  int64_t back_equal = 0;
  std::vector<std::u16string> now_values, back_values;
  CNAError quiet;
  quiet.SetSilent(true);
  const bool placed =
      bBoundaryConditionIn(again->pclGetResult(), 0, forward, &now, &now_strict, &now_same,
                           &now_equal, &now_values, &quiet) &&
      bBoundaryConditionIn(again->pclGetResult(), 0, !forward, &back, &before, &back_same,
                           &back_equal, &back_values, &quiet);
  again->Close();
  ReleaseBoth(again);
  if (!placed || now_values.size() != values->size() || now_values.size() < key_items ||
      now_values == *values) {
    return false;
  }
  for (size_t i = 0; i < key_items; ++i) {
    if (now_values[i] != (*values)[i]) return false;
  }
  // Whether the row now stands beyond its place as read, and whether rows
  // lie between the two places.
  const std::u16string beyond_old = strict.empty() ? u"1=0" : strict;
  m_strBoundary = u"(" + beyond_old + u") AND (" + now_same + u")";
  const int64_t moved_on = nCountAside(&quiet);
  m_strBoundary = u"(" + beyond_old + u") AND (" + (before.empty() ? u"1=0" : before) + u")";
  const int64_t between = moved_on > 0 ? nCountAside(&quiet) : 0;
  m_strBoundary.clear();
  if (moved_on < 0 || between < 0) return false;
  if (moved_on == 0) {
    // Still equal to its values as read under the server's comparison (a
    // collation): nothing changed where it stands.
    m_strBoundary = u"(" + *same + u") AND (" + now_same + u")";
    const int64_t still_there = nCountAside(&quiet);
    m_strBoundary.clear();
    if (still_there != 0) return false;
    // Before its place as read: that place holds one row fewer.
    if (*equal > 0) --*equal;
    return true;
  }
  // Rows between were never read: the walk goes on as read (the row comes
  // again at its new place). So too where rows equal to it as read, in
  // every item, stand at its old place unread.
  if (between > 0) return false;
  m_strBoundary = *same;
  const int64_t at_old_place = nCountAside(&quiet);
  m_strBoundary.clear();
  if (at_old_place < 0 || at_old_place > *equal - 1) return false;
  *boundary = now;
  *same = now_same;
  *values = now_values;
  *equal = 1;
  return true;
}
