// Moves in the open result, and the fetches that continue a result cut by
// its row limit from the last row's key values.
#include "driver/sql/table_access.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <string_view>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/derived_dates.h"
#include "driver/sql/file_description.h"
#include "driver/sql/column.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/member_number.h"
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
#include "driver/sql/timestamp_instant.h"

namespace {

// What a read relies on of one result column: its name, its type, its
// character set, its size and scale, and the flags that change its values'
// order (not null, unsigned, binary). A text or byte column has no scale,
// and only a text or byte column a binary flag: the server gives an
// expression's "any scale" and a number's binary flag directly, and 0 for
// both when the same column comes through a derived table.
// Into *out, whose block it keeps when long enough.
void ResultShapeInto(const CNAResultColumn& column, std::u16string* out) {
  std::u16string& shape = *out;
  shape.assign(column.m_strName.pszGet() != nullptr ? column.m_strName.pszGet() : u"");
  const int64_t type = column.m_nServerType;
  const bool texts = type == 15 || (type >= 247 && type <= 254);
  const uint32_t flags = column.m_nFlags & (texts ? 1u | 32u | 128u : 1u | 32u);
  const int64_t parts[] = {type, column.m_nCharset, column.m_nLength, texts ? 0 : column.m_nScale,
                           static_cast<int64_t>(flags)};
  // Each part's decimal digits (as std::to_string writes them) after its
  // separator, made on the stack and appended at once.
  constexpr size_t kPartUnits = 21;  // separator, sign and 19 digits
  char16_t tail[sizeof(parts) / sizeof(parts[0]) * kPartUnits];
  size_t used = 0;
  for (int64_t part : parts) {
    char digits[24];
    const std::to_chars_result done = std::to_chars(digits, digits + sizeof(digits), part);
    tail[used++] = u'\x1f';
    for (const char* d = digits; d < done.ptr; ++d) tail[used++] = static_cast<char16_t>(*d);
  }
  shape.append(tail, used);
}

// A number in decimal digits.
std::u16string NADecimalText(uint64_t number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// ---- slot 49: moving in the open result

int64_t CNATableAccess::nStepRow(int64_t from, int64_t step, bool forward) const {
  int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : -1;
  int64_t row = from;
  while (step > 0) {
    row += forward ? 1 : -1;
    if (row < 0 || row >= count) return -1;
    if (static_cast<size_t>(row) < m_anRowMap.size() && m_anRowMap[row] == kRowDeleted) continue;
    --step;
  }
  return row;
}

bool CNATableAccess::bMoveInResult(int32_t direction, int64_t step, bool* in_range,
                                   CNAError* error) {
  *in_range = false;
  if (step == 0) direction = kNAReadStay;
  if (m_pResult == nullptr) return true;
  int64_t count = m_pResult->nGetRowCount();
  if (count <= 0) return true;
  int64_t target = -1;
  switch (direction) {
    case kNAReadFirst:
      target = nStepRow(-1, step, true);
      break;
    case kNAReadLast:
      target = nStepRow(count, step, false);
      break;
    case kNAReadNext:
      target = nStepRow(m_nCurrentRow, step, true);
      break;
    case kNAReadPrevious:
      target = nStepRow(m_nCurrentRow, step, false);
      break;
    default:
      *in_range = m_nCurrentRow != -1;
      return true;
  }
  if (target < 0 || target >= count) return true;
  // A buffered result seeks by row offset: no walk from the start on a
  // backward move.
  if (target != m_pResult->nGetCurrentRow() + 1 || !m_pResult->bHasRow()) {
    if (target != m_pResult->nGetCurrentRow() + 1 &&
        !m_pResult->bSeekRow(static_cast<int32_t>(target), error)) {
      return false;
    }
  }
  if (!m_pResult->bFetchNext(0, error)) return false;
  if (!m_pResult->bHasRow()) return true;
  m_nCurrentRow = m_pResult->nGetCurrentRow();
  m_bPositionValid = true;
  *in_range = true;
  if (!bLoadResultRow(error)) return false;
  // A row whose record was modified through the session since: the record
  // as modified, from record cache 1.
  if (!bLoadMappedRecord(error)) return false;
  LoadRow(direction);
  return true;
}

void CNATableAccess::LoadRow(int32_t direction) {
  if (m_nLockMode == 2) {
    m_nLockMode = 0;
    m_nLockedRecord = -1;
  }
  if (direction == kNAReadNext || direction == kNAReadPrevious) {
    ++m_nCacheReads;
  } else if (direction != kNAReadStay) {
    m_nCacheReads = 0;
  }
}

void CNATableAccess::MarkRowDeleted(int64_t row) {
  int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (row < 0 || row >= count) return;
  KeepRowForSavepoint(row);
  if (m_anRowMap.size() < static_cast<size_t>(count)) {
    m_anRowMap.resize(static_cast<size_t>(count), kRowUnknown);
  }
  if (m_anRowMap[row] != kRowDeleted) {
    NANamedBefore* before = pclKeepNamedBefore(row);
    if (m_anRowMap[row] >= 0 && before != nullptr) {
      before->nEntry = m_anRowMap[row];
    } else if (m_anRowMap[row] >= 0 && m_pSession != nullptr) {
      m_pSession->ReleaseCacheEntry(m_anRowMap[row]);
    }
    m_anRowMap[row] = kRowDeleted;
    ++m_nDeletedRows;
    if (m_pConnection != nullptr && m_pConnection->bHasActiveTransaction()) {
      try {
        m_stTakenBack.setDeleted.insert(row);
      } catch (...) {
        // Not known as deleted in the transaction: a rollback leaves it
        // deleted, as a row a walk skips.
      }
    }
  }
  // The record standing on the row holds what a write made of it, not the
  // row as read: slot 27 goes on reading the record.
  if (m_mapRowsWritten.erase(row) != 0 && m_bPositionValid && row == m_nCurrentRow) {
    m_bRecordWritten = true;
  }
}

// ---- results cut by their row limit

int64_t CNATableAccess::nRowsBeyond(bool forward) const {
  int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (m_nDeletedRows == 0) {
    // No row marked deleted: the rows beyond are counted, not walked (a
    // walk asks this on every move).
    if (forward) return m_nCurrentRow + 1 < count ? count - (m_nCurrentRow + 1) : 0;
    const int64_t from = m_nCurrentRow < 0 ? 0 : m_nCurrentRow;
    return from;
  }
  int64_t n = 0;
  if (forward) {
    for (int64_t row = m_nCurrentRow + 1; row < count; ++row) {
      if (static_cast<size_t>(row) >= m_anRowMap.size() || m_anRowMap[row] != kRowDeleted) ++n;
    }
  } else {
    for (int64_t row = (m_nCurrentRow < 0 ? 0 : m_nCurrentRow) - 1; row >= 0; --row) {
      if (static_cast<size_t>(row) >= m_anRowMap.size() || m_anRowMap[row] != kRowDeleted) ++n;
    }
  }
  return n;
}

bool CNATableAccess::bFetchPart(int64_t offset, int64_t limit, CNAError* error) {
  // The same SELECT over another part of the order.
  m_bFetching = true;
  NADrop(m_pGenerator);
  bool ok = bBuildSelect(error);
  if (ok) {
    m_pGenerator->SetRowLimit(limit);
    m_pGenerator->SetRowOffset(offset);
    ok = bExecute(0, 0, nullptr, error);
  }
  m_bFetching = false;
  m_nCurrentRow = -1;
  m_bPositionValid = false;
  return ok;
}

bool CNATableAccess::bColumnLiteral(CNAStatement* result, int n, std::u16string* out, bool* null,
                                    CNAError* error) {
  // The value as the server stores it (bytes in hex, dates and times with
  // their separators and fraction, numbers with every digit), so that the
  // server compares the boundary row equal to itself: a literal it did not
  // would make the count of equal rows pass over a row never read.
  if (!result->bIdentityLiteral(n, out, null, error)) return false;
  if (*null) *out = u"NULL";
  return true;
}

bool CNATableAccess::bBoundaryCondition(int64_t row, bool forward, std::u16string* out,
                                        std::u16string* strict, std::u16string* same,
                                        int64_t* equal, std::vector<std::u16string>* kept,
                                        CNAError* error) {
  return bBoundaryConditionIn(m_pResult, row, forward, out, strict, same, equal, kept, error);
}

bool CNATableAccess::bBoundaryConditionIn(CNAStatement* result, int64_t row, bool forward,
                                          std::u16string* out, std::u16string* strict,
                                          std::u16string* same, int64_t* equal,
                                          std::vector<std::u16string>* kept, CNAError* error,
                                          const std::vector<std::u16string>* stored) {
  out->clear();
  strict->clear();
  same->clear();
  *equal = 0;
  if (result == nullptr) return false;
  // The order's items as columns of the result, their names as written
  // and whether each goes up in this read.
  std::vector<int> columns;
  std::vector<std::u16string> names;
  std::vector<bool> ascending;
  // Items compared by the instant their TIMESTAMP holds (the row read also
  // holds it), not by the text the session's time zone shows.
  std::vector<bool> instants;
  // Items compared by member number (an ENUM or a SET), with their members.
  std::vector<std::vector<std::u16string>> members;
  std::vector<bool> sets;
  if (pclGetStoredQuery() != nullptr) {
    if (!bQueryOrderColumns(&columns, &names, &ascending)) return false;
  } else {
    CNATableDescription* table =
        m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr;
    if (!bResolveOrderKey(error)) return false;
    const bool descending = bOrderDescending();
    const std::vector<NAKeyPart> items = OrderItems(descending);
    if (items.empty()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      const NAKeyPart& part = items[i];
      int found = -1;
      for (int c = 0; c < result->nGetColumnCount() && found < 0; ++c) {
        CAny name;
        const char16_t* text = nullptr;
        if (result->bGetColumnName(name, c, nullptr) && name.nGetPCXSTR(&text) < 100 &&
            text != nullptr && part.strName.bEstEgalI(text)) {
          found = c;
        }
      }
      if (found < 0) return false;
      bool instant = false;
      std::vector<std::u16string> declared;
      bool is_set = false;
      for (int t = 0; table != nullptr && t < table->nGetColumnCount(); ++t) {
        const CNAColumn* column = table->pclColumnAt(t);
        if (column == nullptr || !part.strName.bEstEgalI(column->pszGetName())) continue;
        if (NAParseMembers(column->strGetServerType(), &declared, &is_set)) break;
        if (!NAHoldsInstant(column)) continue;
        found = NAInstantResultColumn(table, t, result->nGetColumnCount());
        if (found < 0) return false;
        instant = true;
        break;
      }
      columns.push_back(found);
      instants.push_back(instant);
      members.resize(i);
      sets.resize(i);
      members.push_back(std::move(declared));
      sets.push_back(is_set);
      CTString quoted;
      OrderItemText(part, static_cast<int>(i), &quoted);
      names.emplace_back(quoted.pszGet());
      ascending.push_back(part.bDescending == descending);
    }
  }
  const size_t count_items = columns.size();
  instants.resize(count_items, false);
  members.resize(count_items);
  sets.resize(count_items, false);
  // Items the server says hold no NULL are not tested for one: in a WHERE
  // the server also finds a NOT NULL date column's zero date by `IS NULL`,
  // and a boundary before that date would find it again at each fetch.
  std::vector<bool> nullable(count_items, true);
  for (size_t i = 0; i < count_items; ++i) {
    const CNAResultColumn* column = result->pclGetResultColumn(columns[i], nullptr);
    nullable[i] = !instants[i] && column != nullptr ? (column->m_nFlags & 1u) == 0
                                                    : nullable[i];
  }
  // Item i against its value in the boundary row.
  auto compare = [&](size_t i, const std::vector<std::u16string>& v, const char16_t* op) {
    if (instants[i]) return NAInstantCondition(names[i], op, v[i]);
    return names[i] + u" " + op + u" " + v[i];
  };
  // The literals of a row, one per order item.
  auto literals = [&](int64_t r, std::vector<std::u16string>* values, std::vector<bool>* nulls,
                      bool boundary) {
    values->assign(count_items, std::u16string());
    nulls->assign(count_items, false);
    if (!result->bSeekRow(static_cast<int32_t>(r), error) || !result->bFetchNext(0, error) ||
        !result->bHasRow()) {
      return false;
    }
    for (size_t i = 0; i < count_items; ++i) {
      bool null = false;
      if (!members[i].empty()) {
        // The member number, from the text read.
        CAny cell;
        if (!result->bGetColumnText(cell, columns[i], error)) return false;
        null = cell.bEstNull();
        uint64_t number = 0;
        if (!null) {
          CXYString<char16_t> text;
          if (cell.nGetTexte(&text) >= 100) return false;
          const char16_t* units = text.pszGet();
          if (!NAMemberNumber(members[i], sets[i],
                              std::u16string_view(units != nullptr ? units : u"",
                                                  static_cast<size_t>(text.nTaille())),
                              &number)) {
            return false;
          }
        }
        (*values)[i] = null ? u"NULL" : NADecimalText(number);
      } else if (boundary && stored != nullptr && !instants[i] &&
                 static_cast<size_t>(columns[i]) < stored->size() &&
                 !(*stored)[static_cast<size_t>(columns[i])].empty()) {
        (*values)[i] = (*stored)[static_cast<size_t>(columns[i])];
      } else if (!bColumnLiteral(result, columns[i], &(*values)[i], &null, error)) {
        return false;
      }
      (*nulls)[i] = null;
    }
    return true;
  };
  std::vector<std::u16string> values;
  std::vector<bool> nulls;
  if (!literals(row, &values, &nulls, true)) return false;
  for (size_t i = 0; i < count_items; ++i) {
    if (instants[i] && !nulls[i] && compare(i, values, u"=").empty()) return false;
  }
  *kept = values;
  // Rows equal to the boundary on every item, counted from it inwards: the
  // next fetch starts at the boundary and passes over as many.
  const int64_t count = stored == nullptr ? result->nGetRowCount() : 0;
  *equal = stored == nullptr ? 1 : 0;
  for (int64_t r = forward ? row - 1 : row + 1; r >= 0 && r < count; r += forward ? -1 : 1) {
    std::vector<std::u16string> other;
    std::vector<bool> other_nulls;
    if (!literals(r, &other, &other_nulls, false)) return false;
    if (other != values || other_nulls != nulls) break;
    ++*equal;
  }
  // (k0 beyond v0) OR (k0 = v0 AND k1 beyond v1) ... OR (every k = v),
  // where "beyond" follows each item's direction in the read, NULLs coming
  // first in an ascending order.
  std::u16string equals;
  for (size_t i = 0; i < count_items; ++i) {
    const std::u16string& name = names[i];
    const bool later = ascending[i] == forward;
    std::u16string beyond;
    if (nulls[i]) {
      beyond = later ? name + u" IS NOT NULL" : u"";
    } else {
      beyond = compare(i, values, later ? u">" : u"<");
      if (!later && nullable[i]) beyond = u"(" + beyond + u" OR " + name + u" IS NULL)";
    }
    if (!beyond.empty()) {
      if (!out->empty()) *out += u" OR ";
      *out += equals.empty() ? beyond : u"(" + equals + u" AND " + beyond + u")";
    }
    if (!equals.empty()) equals += u" AND ";
    equals += nulls[i] ? name + u" IS NULL" : compare(i, values, u"=");
  }
  *strict = *out;
  *same = equals;
  if (!out->empty()) *out += u" OR ";
  *out += u"(" + equals + u")";
  // The first item's range stated on its own as well: the server reads
  // the key's index from the boundary on instead of weighing every row
  // against the OR of the items (a backward fetch would sort the whole
  // rest of the order for each part).
  if (count_items > 1) {
    const std::u16string& name = names[0];
    const bool later = ascending[0] == forward;
    std::u16string lead;
    if (nulls[0]) {
      if (!later) lead = name + u" IS NULL";
    } else if (later) {
      lead = compare(0, values, u">=");
    } else if (!nullable[0]) {
      lead = compare(0, values, u"<=");
    } else {
      lead = u"(" + compare(0, values, u"<=") + u" OR " + name + u" IS NULL)";
    }
    if (!lead.empty()) {
      *out = lead + u" AND (" + *out + u")";
      if (!strict->empty()) *strict = lead + u" AND (" + *strict + u")";
    }
  }
  return true;
}

bool CNATableAccess::bBoundaryCondition(int64_t row, bool forward, std::u16string* out,
                                        int64_t* equal, std::vector<std::u16string>* values,
                                        CNAError* error, bool strict) {
  std::u16string beyond, same;
  if (!bBoundaryCondition(row, forward, out, &beyond, &same, equal, values, error)) return false;
  // Strictly beyond: nothing is when every item is at its end already.
  if (strict) *out = beyond.empty() ? u"1=0" : beyond;
  return true;
}

bool CNATableAccess::bFetchBeyond(bool forward, bool edge, bool* done, CNAError* error) {
  *done = false;
  std::u16string boundary;
  int64_t equal = 0;
  std::vector<std::u16string> values;
  const int64_t rows = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  bool identified = false;  // the order tells every row apart
  if (!edge) {
    if (rows <= 0) return true;
    CNAError quiet;
    std::u16string strict, same;
    if (!bBoundaryCondition(forward ? rows - 1 : 0, forward, &boundary, &strict, &same, &equal,
                            &values, &quiet)) {
      return true;
    }
    // Rows at the boundary this object deleted or moved off it are not
    // there to pass over: counted, a row equal to them in every column,
    // never read, would be passed over in their place.
    const int64_t read_equal = equal;
    const int64_t written_off = nRowsWrittenOffBoundary(forward, equal);
    // Rows equal to the boundary passed over by the fetch that gave this
    // result are passed over again.
    if (equal == rows && forward == m_bBoundaryForward && values == m_astrBoundaryValues) {
      equal += m_nBoundarySkip;
    }
    // An order that tells every row apart goes on strictly beyond the
    // boundary row: were it deleted meanwhile by another connection, a count
    // of rows to pass over would pass over a row never read. Rows equal in
    // every column are told apart only by that count, and so are the rows
    // of a query (a key of its tables need not tell a join's rows apart).
    if (pclGetStoredQuery() == nullptr && bItemsIdentifyRows(OrderItems(bOrderDescending()))) {
      boundary = strict.empty() ? u"1=0" : strict;
      equal = 0;
      identified = true;
    } else {
      // A boundary row modified since it was read is not where its values
      // as read put it.
      if (!bBoundaryFromRowWritten(forward ? rows - 1 : 0, forward, &boundary, strict, &same,
                                   &equal, &values)) {
        equal -= std::min(written_off, read_equal);
      }
      // Equal rows passed over are at most those the server still holds.
      m_strBoundary = same;
      const int64_t still = nCountAside(&quiet);
      m_strBoundary.clear();
      if (still >= 0 && still < equal) equal = still;
    }
  } else if (pclGetStoredQuery() != nullptr) {
    std::vector<int> columns;
    std::vector<std::u16string> names;
    std::vector<bool> ascending;
    if (!bQueryOrderColumns(&columns, &names, &ascending)) return true;
  } else if (bResolveOrderKey(nullptr) && OrderItems(bOrderDescending()).empty()) {
    // No ORDER BY: the server's own order has no opposite to read, and the
    // SELECT below would give the first rows. The last part is taken by its
    // offset from the count of rows (a failed count: *done stays false and
    // the caller reads on from the start).
    CNAError quiet;
    const int64_t all = nCountAside(&quiet);
    if (all < 0) return true;
    *done = true;
    const int64_t limit = m_nFetchLimit;
    if (!bFetchPart(all > limit ? all - limit : 0, limit, error)) return false;
    // The part reaches the last row counted: no fetch of nothing after it.
    if (m_nResultOffset + m_pResult->nGetRowCount() >= all) m_nLimitMarker = -1;
    return true;
  }
  *done = true;
  // A read from an end starts the walk anew; a fetch on keeps the rows it
  // read and modified, should this fetch or a later one bring them again.
  if (edge) {
    m_stPassOver.aNames.clear();
  } else {
    KeepRowsToPassOver(forward);
  }
  const int64_t old_offset = m_nResultOffset;
  const int64_t limit = m_nFetchLimit;
  // A read from the end along an order that tells every row apart takes a
  // short part first, as a walk from the start does (nFirstFetchRows): the
  // walk that goes on streams the rest from its boundary.
  int64_t part_rows = limit;
  if (edge && pclGetStoredQuery() == nullptr && m_nLockMode == 0 && m_nRecordSize > 0 &&
      m_pResult != nullptr && m_pResult->bCanReverseParts() &&
      bItemsIdentifyRows(OrderItems(bOrderDescending()))) {
    part_rows = std::min(std::max<int64_t>(kPartBytes / m_nRecordSize, 20), kFirstFetchMostRows);
    if (part_rows > limit) part_rows = limit;
  }
  // A walk along an order that tells every row apart reads the rest of the
  // order as one stream, in parts of `limit` rows: the server runs one
  // statement (a scan and a sort, or one pass over an index) instead of a
  // lookup for each row in every fetch. Backward, the stream reads the
  // opposite order and each part is handed out last row first. It streams
  // only while nothing else uses the connection between its fetches;
  // another statement, or the host leaving the stream unread, ends the
  // stream and the walk goes on here by key.
  const bool streams = identified && limit > 0 && m_nLockMode == 0 && m_pResult != nullptr &&
                       m_pResult->nGetReferences() == 1 &&
                       (forward || m_pResult->bCanReverseParts());
  // A stream may start here: nothing else used the connection between this
  // walk's fetches. Its SELECT names no index to read along: the server
  // sorts the whole rest once, at a fraction of a lookup a row
  // (bBuildSelect reads m_nStreamPart while the text is made).
  const bool may_start_stream = streams && m_pConnection != nullptr &&
                                m_pConnection->nGetStatementsSent() == m_nStatementsAtFetch;
  m_bFetching = true;
  NADrop(m_pGenerator);
  bool ok = true;
  bool continued = false;
  // Backward, the part's statement is made once its rows are known (below).
  const bool continues =
      streams && m_bStreamBackward == !forward && m_pResult->bStreamOpen();
  if (pclGetStoredQuery() != nullptr) {
    // The query's own WHERE, GROUP BY and DISTINCT stay inside; the
    // boundary is on its result's columns.
    ok = bBuildQueryPart(forward, boundary, limit, equal, error);
  } else if (forward) {
    // Also when the stream goes on: the statement that gives its part
    // again, should the walk come back to it.
    m_strBoundary = boundary;
    m_nStreamPart = may_start_stream ? limit : 0;
    ok = bBuildSelect(error);
    m_nStreamPart = 0;
    m_strBoundary.clear();
    if (ok) {
      m_pGenerator->SetRowLimit(limit);
      m_pGenerator->SetRowOffset(equal);
    }
  }
  if (ok && continues) ok = bContinueStream(limit, &continued, error);
  const bool starts_stream = ok && !continued && streams && m_pConnection != nullptr &&
                             m_pConnection->nGetStatementsSent() == m_nStatementsAtFetch;
  if (ok && !continued && !forward && pclGetStoredQuery() == nullptr) {
    if (starts_stream) {
      // The opposite order from the boundary to its end, in one statement.
      // Without an index hint, as a stream forward (bBuildSelect).
      m_strBoundary = boundary;
      m_bOppositeOrder = true;
      m_nStreamPart = limit;
      ok = bBuildSelect(error);
      m_nStreamPart = 0;
      m_bOppositeOrder = false;
      m_strBoundary.clear();
      if (ok) {
        m_pGenerator->SetRowLimit(limit);
        m_pGenerator->SetRowOffset(0);
      }
    } else {
      ok = bBuildPartBefore(boundary, part_rows, equal, error);
    }
  }
  bool streamed = continued;  // this fetch's rows are a part of a stream
  if (ok && !continued) {
    if (starts_stream) {
      m_nStreamPart = limit;
      m_bStreamReversed = !forward;
      m_bStreamBackward = !forward;
    }
    m_stPassOver.bWalkFetch = !edge;
    ok = bExecute(0, 0, nullptr, error);
    m_stPassOver.bWalkFetch = false;
    m_nStreamPart = 0;
    m_bStreamReversed = false;
    streamed = starts_stream;
  }
  m_astrBoundaryValues = values;
  m_bBoundaryForward = forward;
  m_nBoundarySkip = equal;
  const int64_t got = ok ? m_pResult->nGetRowCount() : 0;
  if (ok && streamed && !forward) {
    // The statement that gives this part again, should the walk come back
    // to it (bMoveAcrossFetches runs the open result's text again): the
    // part's rows before the same boundary, in a statement of their own.
    NADrop(m_pGenerator);
    ok = bBuildPartBefore(boundary, got, 0, error);
  }
  m_bFetching = false;
  m_nCurrentRow = -1;
  m_bPositionValid = false;
  if (!ok) return false;
  // Strictly beyond a boundary of values no two rows share, the row nearest
  // it cannot hold its values: one that does is the row read last, found
  // again by a comparison that does not follow the order, and each fetch
  // from it would find it again. The read fails instead of going round.
  if (identified && !streams && got > 0) {
    CNAError quiet;
    std::u16string again, strict, same;
    int64_t equal_again = 0;
    std::vector<std::u16string> nearest;
    if (bBoundaryCondition(forward ? 0 : got - 1, forward, &again, &strict, &same, &equal_again,
                           &nearest, &quiet) &&
        nearest == values) {
      if (error != nullptr) {
        error->SetErrorMessage(0, kAccessSite, 13, m_pConnection, 88u, m_strTable.pszGet());
      }
      ResetResult();
      return false;
    }
    m_nCurrentRow = -1;
    m_bPositionValid = false;
  }
  if (!edge) PassOverRowsKept();
  if (forward) {
    m_nResultOffset = old_offset + rows;
    m_nLimitMarker = bMoreFollow(limit) ? limit : -1;
  } else {
    // More follow unless this is the last part; more precede while a whole
    // part came, or while the stream is open.
    m_nLimitMarker = edge ? -1 : limit;
    if (streamed ? !m_pResult->bStreamOpen() : got < part_rows) {
      m_nResultOffset = 0;
    } else if (edge) {
      CNAError quiet;
      int64_t all = nCountAside(&quiet);
      // Rows precede unless the count says this part holds them all (an
      // unknown count: they may).
      m_nResultOffset = all < 0 ? 1 : (all > got ? all - got : 0);
      // The count is this walk's own statement: the fetch after this one
      // may still stream.
      if (m_pConnection != nullptr) m_nStatementsAtFetch = m_pConnection->nGetStatementsSent();
    } else {
      m_nResultOffset = old_offset > got ? old_offset - got : 1;
    }
  }
  m_bBeginsAtStart = m_nResultOffset == 0;
  return true;
}

bool CNATableAccess::bBuildPartBefore(const std::u16string& boundary, int64_t limit,
                                      int64_t equal, CNAError* error) {
  m_strBoundary = boundary;
  m_bOppositeOrder = true;
  bool ok = bBuildSelect(error);
  m_bOppositeOrder = false;
  m_strBoundary.clear();
  if (!ok) return false;
  // Wrapped in place: the values of the filter's conditions stay with
  // their places in the text.
  const std::u16string tail = NALimitText(limit, equal) + u") QG_PAGE";
  const std::u16string keep = NAKeepDatesPrefix(
      m_pConnection, m_pResult, m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr);
  ok = m_pGenerator->bPrepend(keep + u"SELECT * FROM (") && m_pGenerator->bAppend(tail) &&
       bAppendOrderBy(bOrderDescending(), error);
  m_pGenerator->SetRowLimit(-1);
  m_pGenerator->SetRowOffset(-1);
  return ok;
}

bool CNATableAccess::bCheckResultShape(CNAError* error) {
  const int columns = m_pResult != nullptr ? m_pResult->nGetColumnCount() : 0;
  // Columns of a stamp the shape kept was made from describe the same shape.
  const uint64_t stamp = m_pResult != nullptr ? m_pResult->nGetColumnsStamp() : 0;
  if (!m_bFetching && stamp != 0 && stamp == m_nResultShapeStamp &&
      m_astrResultShape.size() == static_cast<size_t>(columns > 0 ? columns : 0)) {
    return true;
  }
  // A first fetch keeps its shape (made where the last one lay); a later
  // one is held against it.
  std::vector<std::u16string> fetched;
  std::vector<std::u16string>& shape = m_bFetching ? fetched : m_astrResultShape;
  if (!m_bFetching) m_nResultShapeStamp = 0;
  shape.resize(static_cast<size_t>(columns > 0 ? columns : 0));
  for (int c = 0; c < columns; ++c) {
    CNAResultColumn* column = m_pResult->pclGetResultColumn(c, nullptr);
    if (column != nullptr) {
      ResultShapeInto(*column, &shape[static_cast<size_t>(c)]);
    } else {
      shape[static_cast<size_t>(c)].clear();
    }
  }
  if (!m_bFetching) {
    m_nResultShapeStamp = stamp;
    return true;
  }
  if (shape == m_astrResultShape) return true;
  // Another connection changed the table (a column's type, its character
  // set, a column gone or added) between two fetches of one read: the rows
  // to come would not continue the ones read. The read fails; a fresh
  // first or last read starts over on the table as it now is.
  std::u16string name;
  for (size_t c = 0; c < shape.size() || c < m_astrResultShape.size(); ++c) {
    const std::u16string& now = c < shape.size() ? shape[c] : m_astrResultShape[c];
    const std::u16string& before = c < m_astrResultShape.size() ? m_astrResultShape[c] : now;
    if (c >= shape.size() || c >= m_astrResultShape.size() || now != before) {
      name = now.substr(0, now.find(u'\x1f'));
      break;
    }
  }
  if (error != nullptr) {
    error->SetErrorMessage(0, kAccessSite, 13, m_pConnection, 87u, m_strTable.pszGet(),
                           name.c_str());
  }
  ResetResult();
  m_bPositionValid = false;
  m_nCurrentRow = -1;
  return false;
}

bool CNATableAccess::bRunAgain(const std::u16string& text, CNAError* error) {
  CNASQLGenerator* generator = new (std::nothrow) CNASQLGenerator(m_pConnection);
  if (generator == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 49);
    return false;
  }
  CNARefPtr<CNASQLGenerator> hold(NAAddRef(generator));
  generator->SetStatementKind(CNASQLGenerator::kStatementSelect);
  if (!generator->bSetRawText(text.c_str())) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 49);
    return false;
  }
  m_bFetching = true;
  SetGenerator(generator);
  const bool ok = bExecute(0, 0, nullptr, error);
  m_bFetching = false;
  m_nCurrentRow = -1;
  m_bPositionValid = false;
  return ok;
}

bool CNATableAccess::bMoveAcrossFetches(int32_t direction, int64_t step, bool* in_range,
                                        CNAError* error) {
  *in_range = false;
  if (direction == kNAReadFirst || direction == kNAReadLast) ShowRowsPassedOver();
  if (m_pResult == nullptr || m_nFetchLimit <= 0 || step == 0 || direction == kNAReadStay) {
    return bMoveInResult(direction, step, in_range, error);
  }
  // A move within the rows held (most moves of a walk) needs no fetch and
  // nothing to come back to.
  if ((direction == kNAReadNext || direction == kNAReadPrevious) &&
      step <= nRowsBeyond(direction == kNAReadNext)) {
    return bMoveInResult(direction, step, in_range, error);
  }
  // Where the position was, to come back to when the move leaves the rows.
  const int64_t start_offset = m_nResultOffset;
  const int64_t start_rows = m_pResult->nGetRowCount();
  const int64_t start_row = m_nCurrentRow;
  const int64_t start_marker = m_nLimitMarker;
  const bool start_begins = m_bBeginsAtStart;
  const std::vector<std::u16string> start_boundary = m_astrBoundaryValues;
  const bool start_boundary_forward = m_bBoundaryForward;
  const int64_t start_skip = m_nBoundarySkip;
  // The statement of the rows held, which gives them again. A walk crosses
  // part after part without coming back, so its text is made only when it
  // is run again, from the generator kept meanwhile: one that nothing else
  // holds and whose text takes no value from outside it (no markers) makes
  // the same text later. The generator stays current when the move fetches
  // nothing; its text is then made before the move ends, as it was here.
  std::u16string start_text;
  CNARefPtr<CNASQLGenerator> start_generator;
  if (m_pGenerator != nullptr && pclGetStoredQuery() == nullptr) {
    if (m_pGenerator->nGetMarkerCount() == 0 && m_pGenerator->nGetReferences() == 1) {
      start_generator = CNARefPtr<CNASQLGenerator>(NAAddRef(m_pGenerator));
    } else {
      const char16_t* text = m_pGenerator->pszGetDialectText(nullptr);
      if (text != nullptr) start_text = text;
    }
  }
  struct MakeIfCurrent {
    ~MakeIfCurrent() {
      if (kept.Get() == nullptr || kept.Get() != *current) return;
      try {
        kept.Get()->pszGetDialectText(nullptr);
      } catch (...) {
        // Left to be made at its next use.
      }
    }
    CNARefPtr<CNASQLGenerator>& kept;
    CNASQLGenerator* const* current;
  } make_if_current{start_generator, &m_pGenerator};
  bool fetched = false;
  bool forward = direction == kNAReadFirst || direction == kNAReadNext;
  if (direction == kNAReadFirst) {
    if (m_nResultOffset > 0) {
      if (!bFetchPart(0, m_nFetchLimit, error)) return false;
      fetched = true;
    }
    m_nCurrentRow = -1;
  } else if (direction == kNAReadLast) {
    if (m_nLimitMarker != -1 || m_nResultOffset > 0) {
      bool done = false;
      if (!bFetchBeyond(false, true, &done, error)) return false;
      if (done) fetched = true;
    }
    while (m_nLimitMarker != -1) {
      if (!bFetchPart(m_nResultOffset + m_pResult->nGetRowCount(), m_nFetchLimit, error)) {
        return false;
      }
      fetched = true;
    }
    m_nCurrentRow = m_pResult->nGetRowCount();
  }
  for (;;) {
    int64_t available = nRowsBeyond(forward);
    if (step <= available) {
      return bMoveInResult(forward ? kNAReadNext : kNAReadPrevious, step, in_range, error);
    }
    const int64_t rows = m_pResult->nGetRowCount();
    bool more = forward ? m_nLimitMarker != -1 : m_nResultOffset > 0;
    if (!more || (forward && rows == 0)) break;
    step -= available;
    bool done = false;
    if (!bFetchBeyond(forward, false, &done, error)) return false;
    if (forward) {
      if (!done && !bFetchPart(m_nResultOffset + rows, m_nFetchLimit, error)) return false;
      m_nCurrentRow = -1;
    } else {
      int64_t from = m_nResultOffset > m_nFetchLimit ? m_nResultOffset - m_nFetchLimit : 0;
      if (!done && !bFetchPart(from, m_nResultOffset - from, error)) return false;
      m_nCurrentRow = m_pResult->nGetRowCount();
    }
    fetched = true;
  }
  // Out of range: the position stays where it was, in the rows the same
  // statement gives again.
  if (fetched) {
    if (start_generator.Get() != nullptr) {
      const char16_t* text = start_generator.Get()->pszGetDialectText(nullptr);
      if (text != nullptr) start_text = text;
    }
    if (!start_text.empty()) {
      if (!bRunAgain(start_text, error)) return false;
      m_nResultOffset = start_offset;
      m_nLimitMarker = start_marker;
      m_bBeginsAtStart = start_begins;
      m_astrBoundaryValues = start_boundary;
      m_bBoundaryForward = start_boundary_forward;
      m_nBoundarySkip = start_skip;
    } else if (!bFetchPart(start_offset, start_rows > 0 ? start_rows : m_nFetchLimit, error)) {
      return false;
    }
    if (start_row >= 0 && start_row < m_pResult->nGetRowCount()) {
      bool back = false;
      if (!bMoveInResult(kNAReadFirst, start_row + 1, &back, error)) return false;
    }
  }
  *in_range = false;
  return true;
}
