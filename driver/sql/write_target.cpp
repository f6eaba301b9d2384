// What a write changes: the session's table, or the one base table of a
// stored query, and which of the session's columns stands for each of its
// columns.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/column.h"
#include "driver/sql/query.h"
#include "driver/sql/row_identity.h"
#include "driver/sql/session_view.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "support/frame/parsed_query.h"

namespace {

constexpr uint32_t kSite = 4;

}  // namespace

void NAWriteTarget::Clear() {
  if (pTable != nullptr) ReleaseBoth(pTable);
  if (pQuery != nullptr) ReleaseBoth(pQuery);
  if (pSessionTable != nullptr) ReleaseBoth(pSessionTable);
  pTable = nullptr;
  pQuery = nullptr;
  pSessionTable = nullptr;
  strName.clear();
  strQuotedName.clear();
  anSessionColumn.clear();
  aShown.clear();
  bStoredQuery = false;
  bWholeTable = false;
}

int NAWriteTarget::nTargetColumn(int n) const {
  for (size_t t = 0; t < anSessionColumn.size(); ++t) {
    if (anSessionColumn[t] == n && n >= 0) return static_cast<int>(t);
  }
  return -1;
}

namespace {

bool SameNameNoCase(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char16_t x = *a >= u'A' && *a <= u'Z' ? static_cast<char16_t>(*a - u'A' + u'a') : *a;
    char16_t y = *b >= u'A' && *b <= u'Z' ? static_cast<char16_t>(*b - u'A' + u'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The last part of a qualified name (the table of "db.table").
const char16_t* LastPart(const char16_t* name) {
  const char16_t* last = name;
  for (const char16_t* p = name; p != nullptr && *p != 0; ++p) {
    if (*p == u'.') last = p + 1;
  }
  return last;
}

bool ClausePresent(qg::IParsedQuery* parsed, int32_t clause) {
  qg::ParseRange range = parsed->GetClause(clause);
  return range.nStart >= 0 && range.nEnd > range.nStart;
}

// DISTINCT (or DISTINCTROW) between SELECT and the select list.
bool IsDistinct(qg::IParsedQuery* parsed) {
  const char16_t* text = parsed->pszGetText();
  qg::ParseRange list = parsed->GetClause(qg::kClauseSelectList);
  if (text == nullptr || list.nStart <= 0) return false;
  std::u16string head(text, static_cast<size_t>(list.nStart));
  for (char16_t& c : head) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return head.find(u"DISTINCT") != std::u16string::npos;
}

}  // namespace

bool CNATableAccess::bResolveWriteTarget(uint32_t minor, CNAError* error) {
  NASessionView* session = m_pSession;
  if (session == nullptr) return false;
  CNAQuery* query = session->pclGetQuery();
  CNATableDescription* own = session->pclGetTableDescription();
  if (own == nullptr) return false;
  if (m_stTarget.pTable != nullptr && m_stTarget.pQuery == query &&
      m_stTarget.pSessionTable == own) {
    return true;
  }
  m_stTarget.Clear();
  m_stTarget.pSessionTable = NAAddRef(own);
  if (query == nullptr) {
    m_stTarget.pTable = NAAddRef(own);
    const char16_t* quoted = session->pszGetQuotedTableName();
    m_stTarget.strQuotedName = quoted != nullptr ? quoted : u"";
    const char16_t* name = session->pszGetFileName();
    m_stTarget.strName = name != nullptr ? name : u"";
    for (int i = 0; i < own->nGetColumnCount(); ++i) m_stTarget.anSessionColumn.push_back(i);
    m_stTarget.bWholeTable = true;
    return true;
  }
  m_stTarget.pQuery = NAAddRef(query);
  auto refuse = [&] {
    m_stTarget.Clear();
    if (error != nullptr && !error->bHasError()) {
      error->SetErrorMessage(0, kSite, minor, nullptr, 8u, session->pszGetFileName());
    }
    return false;
  };
  // Rows of one table, each the row of that table it was read from.
  qg::IParsedQuery* parsed = query->piGetParsed();
  if (parsed == nullptr || session->bHasRawSQLFlag() ||
      (query->nGetKind() != CNAQuery::kKindSelect && query->nGetKind() != CNAQuery::kKindNone) ||
      parsed->nGetSourceCount() != 1 ||
      query->bHasAggregate() || parsed->nGetGroupCount() > 0 ||
      ClausePresent(parsed, qg::kClauseHaving) || IsDistinct(parsed)) {
    return refuse();
  }
  const qg::ParseSource* source = parsed->pGetSource(0);
  if (source == nullptr || source->piSubquery != nullptr || source->pszName == nullptr ||
      source->pszName[0] == 0) {
    return refuse();
  }
  CNAError quiet;
  quiet.SetSilent(true);
  CNATableDescription* base = session->pclDescribeTable(source->pszName, &quiet);
  if (base == nullptr) return refuse();
  m_stTarget.pTable = base;  // the reference the description came with
  CTString quoted;
  if (m_pConnection == nullptr ||
      !m_pConnection->bQuoteQualifiedName(&quiet, source->pszName, &quoted)) {
    return refuse();
  }
  m_stTarget.strQuotedName = quoted.pszGet() != nullptr ? quoted.pszGet() : u"";
  m_stTarget.strName = source->pszName;
  m_stTarget.anSessionColumn.assign(static_cast<size_t>(base->nGetColumnCount()), -1);
  // Each column of the result that the server says is a column of the
  // source table stands for it (by the column's name there, whatever the
  // query calls it); the query's own columns stand for none.
  const char16_t* table_name = LastPart(source->pszName);
  int mapped = 0;
  for (int i = 0; i < own->nGetColumnCount(); ++i) {
    CNAColumn* column = own->pclColumnAt(i);
    if (column == nullptr || column->bIsComposite() ||
        (column->nGetColumnFlags() & kNAColFlagQueryOwn) != 0) {
      continue;
    }
    if (!SameNameNoCase(column->pszGetTable(), table_name)) return refuse();
    CNAColumn* target = base->pclFindColumn(column->pszGetBaseName(), 1);
    int t = target != nullptr ? NAColumnIndex(base, target) : -1;
    if (t < 0) return refuse();
    // A column shown twice is read from the first; a write takes the
    // occurrence the program changed (bChooseShownTwice).
    if (m_stTarget.anSessionColumn[static_cast<size_t>(t)] < 0) {
      m_stTarget.anSessionColumn[static_cast<size_t>(t)] = i;
      ++mapped;
    }
    m_stTarget.aShown.push_back({t, i});
  }
  // Only the columns shown more than once are kept.
  std::vector<std::pair<int, int>> twice;
  for (const auto& shown : m_stTarget.aShown) {
    const int t = shown.first;
    if (std::count_if(m_stTarget.aShown.begin(), m_stTarget.aShown.end(),
                      [t](const std::pair<int, int>& other) { return other.first == t; }) > 1) {
      twice.push_back(shown);
    }
  }
  m_stTarget.aShown.swap(twice);
  if (mapped == 0) return refuse();
  m_stTarget.bStoredQuery = true;
  m_stTarget.bWholeTable = !ClausePresent(parsed, qg::kClauseWhere) &&
                           !ClausePresent(parsed, qg::kClauseLimit);
  return true;
}
