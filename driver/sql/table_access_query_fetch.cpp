// A stored query read in fetches: each fetch goes on from the last (or
// first) row of the one before by that row's values in the order, as a
// table's fetches do, so that rows another connection adds or deletes
// elsewhere in the order shift nothing.
//
// The query stays whole inside a derived table (its WHERE, joins, GROUP BY,
// HAVING and DISTINCT keep their meaning) and the boundary is written
// outside it over the result's columns, which the order is made of. Where
// the values are not in the result (an order on an expression outside the
// select list, raw SQL whose order is not known, a result two of whose
// columns share a name or whose name a derived table cannot carry, a real
// number the server shows rounded) or do not compare as they sort (see
// GoesOnByValue), the
// fetches fall back to row offsets. A query with its own LIMIT is read
// whole and never gets here.
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/derived_dates.h"
#include "driver/sql/result_column.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"

namespace {

// The longest column name a derived table takes.
constexpr size_t kDerivedNameLimit = 64;

// The server's type codes and flags a result column is told by.
constexpr int32_t kTypeTimestamp = 7;
constexpr int32_t kTypeGeometry = 255;
constexpr uint32_t kFlagEnum = 256;
constexpr uint32_t kFlagSet = 2048;
constexpr int32_t kCharsetBinary = 63;
// The bytes of a value the server sorts on (its default max_sort_length).
constexpr int64_t kSortedBytes = 1024;

// Whether the server compares a literal of the column's value as it sorts
// the column, so that a fetch may go on from a row's values. Not for a
// text under a collation (rows equal to the boundary that are other texts
// are passed over by a count of rows of the same text), an ENUM or SET
// (sorted by member number, compared as text), a value longer than the
// bytes the server sorts on, a TIMESTAMP (its text names two instants in
// the hour a clock goes back) or a spatial value; those go on by row
// offset.
bool GoesOnByValue(const CNAResultColumn& column) {
  const int32_t type = column.m_nServerType;
  if ((column.m_nFlags & (kFlagEnum | kFlagSet)) != 0) return false;
  if (type == kTypeTimestamp || type == kTypeGeometry) return false;
  const bool texts = type == 15 || (type >= 249 && type <= 254);
  if (!texts) return true;
  return column.m_nCharset == kCharsetBinary && column.m_nLength <= kSortedBytes;
}

// Whether two values of the column that differ may sort equal: a text
// under a collation ('a', 'A' and 'a ' under a case-insensitive PAD SPACE
// one), or one longer than the bytes the server sorts on. An ENUM or SET
// sorts by member number, one number a member.
bool MayTie(const CNAResultColumn& column) {
  const int32_t type = column.m_nServerType;
  if ((column.m_nFlags & (kFlagEnum | kFlagSet)) != 0) return false;
  const bool texts = type == 15 || (type >= 249 && type <= 254);
  if (!texts) return false;
  return column.m_nCharset != kCharsetBinary || column.m_nLength > kSortedBytes;
}

}  // namespace

void CNATableAccess::KeepQueryColumnTies() {
  if (m_pResult == nullptr) return;
  const int count = m_pResult->nGetColumnCount();
  if (count <= 0) return;
  m_abQueryColumnTies.assign(static_cast<size_t>(count), false);
  for (int c = 0; c < count; ++c) {
    const CNAResultColumn* column = m_pResult->pclGetResultColumn(c, nullptr);
    m_abQueryColumnTies[static_cast<size_t>(c)] = column == nullptr || MayTie(*column);
  }
}

bool CNATableAccess::bQueryOrderMayTie() const {
  if (m_astQueryOrder.empty() || m_abQueryColumnTies.empty()) return false;
  for (const NAQueryOrderColumn& item : m_astQueryOrder) {
    if (item.nColumn < 0 || static_cast<size_t>(item.nColumn) >= m_abQueryColumnTies.size()) {
      continue;
    }
    if (m_abQueryColumnTies[static_cast<size_t>(item.nColumn)]) return true;
  }
  return false;
}

bool CNATableAccess::bQueryOrderColumns(std::vector<int>* columns,
                                        std::vector<std::u16string>* names,
                                        std::vector<bool>* ascending) {
  columns->clear();
  names->clear();
  ascending->clear();
  const bool raw = m_pSession != nullptr && m_pSession->bHasRawSQLFlag();
  if (raw || m_pResult == nullptr || m_pConnection == nullptr ||
      !m_bQueryOrderInResult || m_astQueryOrder.empty()) {
    return false;
  }
  const int count = m_pResult->nGetColumnCount();
  std::vector<std::u16string> result_names;
  for (int c = 0; c < count; ++c) {
    CAny name;
    const char16_t* text = nullptr;
    if (!m_pResult->bGetColumnName(name, c, nullptr) || name.nGetPCXSTR(&text) >= 100 ||
        text == nullptr || text[0] == 0) {
      return false;
    }
    const std::u16string own(text);
    if (own.size() > kDerivedNameLimit) return false;
    for (const std::u16string& other : result_names) {
      if (CTString(other.c_str()).bEstEgalI(own.c_str())) return false;
    }
    result_names.push_back(own);
  }
  for (const NAQueryOrderColumn& item : m_astQueryOrder) {
    if (item.nColumn < 0 || item.nColumn >= count) return false;
    // A real number comes as the server shows it, rounded to the digits
    // the expression has: its literal would not compare equal to itself.
    const CNAResultColumn* column = m_pResult->pclGetResultColumn(item.nColumn, nullptr);
    if (column == nullptr || m_pResult->bHoldsApproximateNumbers(item.nColumn) ||
        !GoesOnByValue(*column)) {
      return false;
    }
    CTString quoted;
    if (!m_pConnection->bQuoteName(nullptr, result_names[static_cast<size_t>(item.nColumn)].c_str(),
                                   &quoted, CNAConnection::NameSource::kCatalogue) ||
        quoted.pszGet() == nullptr) {
      return false;
    }
    columns->push_back(item.nColumn);
    names->emplace_back(quoted.pszGet());
    ascending->push_back(item.bDescending == bOrderDescending());
  }
  return true;
}

bool CNATableAccess::bBuildQueryPart(bool forward, const std::u16string& boundary, int64_t limit,
                                     int64_t skip, CNAError* error) {
  // Taken from the open result before the SELECT is written again.
  std::vector<int> columns;
  std::vector<std::u16string> names;
  std::vector<bool> ascending;
  if (!bQueryOrderColumns(&columns, &names, &ascending)) return false;
  auto order = [&](bool reversed) {
    std::u16string text = u" ORDER BY ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += u", ";
      text += names[i];
      if (ascending[i] == reversed) text += u" DESC";
    }
    return text;
  };
  // The query as the read writes it; the order inside a derived table
  // without a LIMIT only costs the server nothing, the outer one counts.
  const std::u16string keep = NAKeepDatesPrefix(m_pConnection, m_pResult, nullptr);
  if (!bBuildSelect(error)) return false;
  const std::u16string where = boundary.empty() ? u"" : u" WHERE (" + boundary + u")";
  // Wrapped in place: the values of the query's and the filter's
  // conditions stay with their places in the text.
  if (forward) {
    if (!m_pGenerator->bPrepend(keep + u"SELECT * FROM (") ||
        !m_pGenerator->bAppend(u") QG_PAGE" + where + order(false))) {
      return false;
    }
    m_pGenerator->SetRowLimit(limit);
    m_pGenerator->SetRowOffset(skip);
    return true;
  }
  // The preceding rows: the nearest ones in the opposite order, put back in
  // the read's order.
  const std::u16string tail =
      u") QG_PAGE" + where + order(true) + NALimitText(limit, skip) + u") QG_PART" + order(false);
  if (!m_pGenerator->bPrepend(keep + u"SELECT * FROM (SELECT * FROM (") || !m_pGenerator->bAppend(tail)) {
    return false;
  }
  m_pGenerator->SetRowLimit(-1);
  m_pGenerator->SetRowOffset(-1);
  return true;
}
