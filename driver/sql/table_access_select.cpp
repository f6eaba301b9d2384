// The SELECT a table access object reads with, its ORDER BY along the key
// asked for, and the counts it runs.
#include "driver/sql/table_access.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/file_description.h"
#include "driver/sql/column.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/order_key.h"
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
#include "support/platform/text16.h"
#include "support/text_functions.h"

namespace {

// As CTString(name).bEstEgalI(other.pszGet()), without copying `name`.
bool SameNameAs(const char16_t* name, const CTString& other) {
  if (name == nullptr || name[0] == 0) return other.bEstVide();
  const char16_t* text = other.pszGet();
  if (text != nullptr && qg::StrCmp16(name, text) == 0) return true;
  return nCompareChaineLocale(name, text != nullptr ? text : u"",
                              qg::kCompareIgnoreCase | qg::kCompareIgnoreNonSpace) == 0;
}

// A filter in force that holds a condition; an empty one writes no WHERE.
bool WritesCondition(const CNAFilter* filter, bool active) {
  return active && filter != nullptr && !filter->bWritesNothing();
}

// What leads the ORDER BY of a read. Without a key, a stored query is read
// in its own ORDER BY (each item reversed for a descending read), as the
// query writes it: an order on items outside the select list, or on
// expressions, that no key of the result can stand for; the key items
// follow as tie-breakers. A read in a query's own order (0x20000) writes
// that order when the session gave it as the key; without a key, only the
// query's own, and a query without one is read in the order of its columns.
struct OrderShape {
  bool own_order = false;  // the stored query's own ORDER BY leads
  bool no_order = false;   // no key items: the query's columns alone
};

OrderShape ShapeOrder(CNAQuery* stored, const CTString& key, uint32_t read_options) {
  OrderShape shape;
  shape.own_order =
      stored != nullptr && key.bEstVide() && stored->pclNextOrderItem(true) != nullptr;
  shape.no_order = (read_options & 0x20000) != 0 && key.bEstVide() && !shape.own_order;
  return shape;
}

// A LIMIT `g` already holds (found as a keyword, never inside a literal or
// a quoted name), cut off to be written again after the ORDER BY; "" none.
std::u16string TakeTrailingLimit(CNASQLGenerator* g, const CNAConnection* connection) {
  const char16_t* text = g->pszGetStatementText();
  if (text == nullptr) return std::u16string();
  CNASQLScanner scanner(connection != nullptr && !connection->m_strOpenQuote.bEstVide()
                            ? connection->m_strOpenQuote.pszGet()
                            : u"`",
                        connection != nullptr && !connection->m_strCloseQuote.bEstVide()
                            ? connection->m_strCloseQuote.pszGet()
                            : u"`",
                        !g->bNoBackslashEscapes());
  scanner.Scan(text);
  const ptrdiff_t at = scanner.nFindKeyword(u"LIMIT");
  if (at < 0) return std::u16string();
  std::u16string kept(text + at);
  g->TruncateTo(static_cast<size_t>(at));
  return kept;
}

}  // namespace

// ---- slot 12: the SELECT

bool CNATableAccess::bEnsureGenerator() {
  if (m_pGenerator != nullptr) return true;
  CNASQLGenerator* generator =
      m_pSession != nullptr ? m_pSession->pclNewSQLGenerator() : nullptr;
  if (generator == nullptr && m_pConnection != nullptr) {
    generator = new (std::nothrow) CNASQLGenerator(m_pConnection);
  }
  if (generator == nullptr) return false;
  SetGenerator(generator);
  return true;
}

bool CNATableAccess::bWriteFilterInto(CNASQLGenerator* out, CNAError* error) {
  bool folded = false;
  return m_pFilter->bWrite(*out, 0, NAFilterWriteOptions{}, &folded, error);
}

CNAQuery* CNATableAccess::pclGetStoredQuery() const {
  if (m_pSession == nullptr || !m_pSession->bInQueryMode()) return nullptr;
  return m_pSession->pclGetQuery();
}

bool CNATableAccess::bAppendWrappedTail(CNAError* error) {
  CNASQLGenerator* g = m_pGenerator;
  bool ok = g->bAppend(u")");
  // A derived table needs an alias on MariaDB as on the kinds that always
  // had one.
  int kind = m_pConnection != nullptr ? m_pConnection->m_nDbmsKind : 0;
  if (ok && (kind == 2 || kind == 4 || kind == 5 || kind == 7)) ok = g->bAppend(u" QG_SUBQUERY");
  const bool filtered = WritesCondition(m_pFilter, m_bFilterActive);
  if (ok && filtered) {
    CNASQLGenerator* condition = new (std::nothrow) CNASQLGenerator(m_pConnection);
    if (condition == nullptr) return false;
    CNARefPtr<CNASQLGenerator> hold(NAAddRef(condition));
    ok = bWriteFilterInto(condition, error) &&
         g->bAppend(m_strBoundary.empty() ? u" WHERE " : u" WHERE (") &&
         g->bAppendGenerator(*condition, 0);
  }
  // The rows on one side of a row of the result only (a boundary over its
  // columns, set by the caller).
  if (ok && !m_strBoundary.empty()) {
    ok = g->bAppend(filtered ? u") AND (" : u" WHERE (") && g->bAppend(m_strBoundary) &&
         g->bAppend(u")");
  }
  return ok;
}

bool CNATableAccess::bAppendQueryForm(CNAQuery* query, bool order_wanted, bool wrap,
                                      CNAError* error) {
  CNASQLGenerator* g = m_pGenerator;
  if (g->nGetStatementKind() == 0) g->SetStatementKind(CNASQLGenerator::kStatementSelect);
  const uint32_t session_flags = m_pSession != nullptr ? m_pSession->nGetFlags() : 0;
  const bool raw = m_pSession != nullptr && m_pSession->bHasRawSQLFlag();
  const int options = static_cast<int>(session_flags);
  const bool filtered = WritesCondition(m_pFilter, m_bFilterActive);
  bool ok = true;
  if (wrap) {
    ok = g->bAppend(u" (") && g->bGenerate(query, nullptr, query->bIsSelect(), options, error) &&
         bAppendWrappedTail(error);
  } else if (!raw) {
    CNARefPtr<CNASQLGenerator> condition;
    if (filtered) {
      condition.Attach(NAAddRef(new (std::nothrow) CNASQLGenerator(m_pConnection)));
      ok = condition && bWriteFilterInto(condition.Get(), error);
    }
    ok = ok && g->bGenerate(query, condition.Get(), false, options, error);
    if (ok && order_wanted) ok = bAppendOrderBy(bOrderDescending(), error);
    ok = ok && g->bAppendQueryTail();
  } else if (filtered) {
    if (g->nGetStatementKind() != CNASQLGenerator::kStatementSelect) {
      if (error != nullptr) {
        error->SetErrorMessage(0, kAccessSite, 6, nullptr, 41, m_strTable.pszGet());
      }
      return false;
    }
    ok = g->bAppend(bWantsDistinct() ? u"SELECT DISTINCT * FROM (" : u"SELECT * FROM (") &&
         g->bGenerate(query, nullptr, query->bIsSelect(), options, error) &&
         bAppendWrappedTail(error);
  } else {
    ok = g->bGenerate(query, nullptr, order_wanted, options, error) && g->bAppendQueryTail();
  }
  if (ok) DropSecondLimit();
  return ok;
}

void CNATableAccess::DropSecondLimit() {
  // A query that ends in a LIMIT of its own keeps it alone: no per-fetch
  // LIMIT is added at execution, and its result is complete as it comes.
  CNASQLGenerator* g = m_pGenerator;
  const char16_t* text = g->pszGetStatementText();
  if (text == nullptr) return;
  const char16_t* open = u"`";
  const char16_t* close = u"`";
  if (m_pConnection != nullptr && !m_pConnection->m_strOpenQuote.bEstVide()) {
    open = m_pConnection->m_strOpenQuote.pszGet();
    close = m_pConnection->m_strCloseQuote.pszGet();
  }
  // Literals end as the connection's sql_mode has them end.
  CNASQLScanner scanner(open, close, !g->bNoBackslashEscapes());
  scanner.Scan(text);
  if (scanner.nFindKeyword(u"LIMIT") >= 0) m_bOwnLimit = true;
}

bool CNATableAccess::bBuildSelect(CNAError* error) {
  if (!bEnsureGenerator()) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 12);
    return false;
  }
  CNASQLGenerator* g = m_pGenerator;
  g->SetStatementKind(CNASQLGenerator::kStatementSelect);
  m_bOwnLimit = false;
  m_bBoundStatement = false;
  CNAQuery* query = pclGetStoredQuery();
  if (query != nullptr) {
    // Known again when the order is written.
    m_astQueryOrder.clear();
    m_bQueryOrderInResult = false;
    m_bOrderedOnResultKey = false;
    bool ok = bAppendQueryForm(query, true, false, error);
    if (ok) {
      KeepResultKey();
      UpdateFilterRef();
    }
    return ok;
  }
  bool ok = g->bAppend(u"SELECT ");
  if (ok && bWantsDistinct()) ok = g->bAppend(u"DISTINCT ");
  if (m_astrColumns.empty()) {
    // The table's columns by name, in the order the session knows them:
    // a column another connection adds, first or anywhere, moves none of
    // them. Without a name for each, every column as the table has them.
    CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                       : nullptr;
    bool named = table != nullptr && table->nGetColumnCount() > 0;
    for (int i = 0; named && i < table->nGetColumnCount(); ++i) {
      CNAColumn* column = table->pclColumnAt(i);
      named = column != nullptr && !column->bIsComposite() && column->pszGetName() != nullptr &&
              column->pszGetName()[0] != 0;
    }
    if (named) {
      // Each column with the entry of the record's item that takes it.
      CNAFileDescription* logical = pclGetFileDescription();
      for (int i = 0; ok && i < table->nGetColumnCount(); ++i) {
        CNAColumn* column = table->pclColumnAt(i);
        CNAItem* item = logical != nullptr ? logical->pclFindItemForColumn(column) : nullptr;
        ok = g->bAppendSelectColumn(column->pszGetName(), item);
      }
      // Then the instant of each TIMESTAMP column, which names its row
      // whatever the session's time zone shows.
      for (int i = 0; ok && i < table->nGetColumnCount(); ++i) {
        CNAColumn* column = table->pclColumnAt(i);
        if (!NAHoldsInstant(column)) continue;
        CTString quoted;
        ok = m_pConnection != nullptr &&
             m_pConnection->bQuoteName(nullptr, column->pszGetName(), &quoted,
                                       CNAConnection::NameSource::kCatalogue) &&
             g->bAppend(u",") &&
             g->bAppend(NAInstantExpression(quoted.pszGet() != nullptr ? quoted.pszGet() : u""));
      }
      if (!ok && error != nullptr) error->SetOutOfMemory(kAccessSite, 12);
    } else {
      ok = ok && g->bAppend(u"*");
    }
  } else {
    for (const CTString& column : m_astrColumns) {
      ok = ok && g->bAppendColumnName(column.pszGet(), error);
    }
  }
  CTString quoted;
  ok = ok && m_pConnection != nullptr &&
       m_pConnection->bQuoteQualifiedName(error, m_strTable.pszGet(), &quoted);
  ok = ok && g->bAppend(u" FROM ") && g->bAppend(quoted.pszGet()) && bAppendTableHint();
  const bool filtered = WritesCondition(m_pFilter, m_bFilterActive);
  // Along the key's index also from a boundary on: a part before it is
  // read backward along the index and stops at its limit, instead of
  // sorting the whole rest of the order for each part. A stream of the
  // whole rest (m_nStreamPart set while its text is made) is left to the
  // server's plan, which sorts it at a fraction of a lookup a row.
  if (ok && !filtered && m_nStreamPart == 0) ok = bAppendOrderIndex();
  if (ok && filtered) {
    ok = g->bAppend(m_strBoundary.empty() ? u" WHERE " : u" WHERE (") && bWriteFilterInto(g, error);
  }
  if (ok && !m_strBoundary.empty()) {
    ok = g->bAppend(filtered ? u") AND (" : u" WHERE (") && g->bAppend(m_strBoundary) &&
         g->bAppend(u")");
  }
  ok = ok && bAppendOrderBy(bOrderDescending(), error);
  if (ok) {
    KeepResultKey();
    // The rows now read are those under the filter in force.
    UpdateFilterRef();
  }
  return ok;
}

bool CNATableAccess::bWantsDistinct() {
  if ((m_nReadOptions & 0x800) == 0) return false;
  // Only when the identifying column does not tell rows apart by itself.
  CNAFileDescription* logical = pclGetFileDescription();
  CNAItem* identifying = logical != nullptr ? logical->pclGetKeyItem() : nullptr;
  CNAColumn* column = identifying != nullptr ? identifying->pclGetColumn() : nullptr;
  return column != nullptr && !column->bIdentifiesRow();
}

bool CNATableAccess::bAppendTableHint() {
  if (m_pConnection == nullptr) return true;
  if (m_pConnection->m_nDbmsKind == 8 && m_pConnection->m_nServerMajor >= 10) return true;
  const char16_t* hint = m_pConnection->pszGetRecordLockText();
  if (hint == nullptr || hint[0] == 0) return true;
  return m_pGenerator->bAppend(u" ") && m_pGenerator->bAppend(hint);
}

std::u16string CNATableAccess::OrderIndexHint() const {
  if (m_strOrderIndex.empty() || m_pConnection == nullptr || m_pConnection->m_nDbmsKind != 5) {
    return std::u16string();
  }
  std::u16string hint = u" FORCE INDEX FOR ORDER BY (`";
  for (char16_t c : m_strOrderIndex) {
    hint.push_back(c);
    if (c == u'`') hint.push_back(c);
  }
  hint += u"`)";
  return hint;
}

bool CNATableAccess::bAppendOrderIndex() {
  const std::u16string hint = OrderIndexHint();
  // An order read whole is sorted by the server, not looked up row by row
  // along the index (whose order a big5 sort does not follow).
  if (hint.empty() || !bItemsContinueByValue(OrderItems(bOrderDescending()))) return true;
  return m_pGenerator->bAppend(hint.c_str());
}

bool CNATableAccess::bResolveOrderKey(CNAError* error) {
  if (!m_astKeyParts.empty() || m_strNextKey.bEstVide()) return true;
  // Named but not resolved by the session: the key item of the logical
  // description (a composite key gives its parts).
  CNAFileDescription* logical = pclGetFileDescription();
  CNAItem* key = logical != nullptr ? logical->pclFindItemByName(m_strNextKey.pszGet()) : nullptr;
  if (key == nullptr) {
    if (error != nullptr) error->SetErrorMessage(0, kAccessSite, 9, nullptr, 6, m_strNextKey.pszGet());
    return false;
  }
  // Each part runs in its direction in this key, not in the column's own.
  const CNAColumn* key_column = key->pclGetColumn();
  auto add = [this, key_column](CNAItem* item, int n) {
    NAKeyPart part;
    part.strName = item->pszGetSqlName() != nullptr && item->pszGetSqlName()[0] != 0
                       ? item->pszGetSqlName()
                       : item->pszGetName();
    if (item->pclGetColumn() != nullptr) part.strTable = item->pclGetColumn()->pszGetTable();
    part.bDescending = key_column != nullptr && key_column->bIsPartDescending(n);
    m_astKeyParts.push_back(part);
  };
  if (key->bIsCompositeKey()) {
    for (int i = 1; i <= key->nGetPartCount(); ++i) {
      if (key->pclGetPart(i) != nullptr) add(key->pclGetPart(i), i);
    }
  } else {
    add(key, 1);
  }
  return true;
}

std::vector<NAKeyPart> CNATableAccess::OrderItems(bool descending) {
  std::vector<NAKeyPart> items = OrderItemsUncut(descending);
  // The ORDER BY written holds at most the connection's number of items:
  // the order followed is no longer than that (cut short, it may leave
  // rows tied, which then do not tell rows apart).
  const int limit = m_pConnection != nullptr ? m_pConnection->nGetMaxOrderItems() : 0x7FFFFFFF;
  if (limit >= 0 && items.size() > static_cast<size_t>(limit)) {
    items.resize(static_cast<size_t>(limit));
  }
  return items;
}

std::vector<NAKeyPart> CNATableAccess::OrderItemsUncut(bool descending) {
  std::vector<NAKeyPart> items = m_astKeyParts;
  // The session made the key's order total: past it no two rows are equal.
  if (m_bOrderTotal) return items;
  auto known = [&items](const char16_t* name, const char16_t* table) {
    for (const NAKeyPart& p : items) {
      if (p.bIsSameItem(name, table)) return true;
    }
    return false;
  };
  // The record's other keys follow, so that rows equal on the key come in
  // one order every time, up to the first unique key none of whose parts
  // may be NULL: past it no two rows are equal.
  const uint32_t allowed = descending ? 2u : 1u;
  CNAFileDescription* logical = pclGetFileDescription();
  if (logical == nullptr || (m_nReadOptions & 0x100000) != 0 || (m_nFlags & allowed) == 0) {
    return items;
  }
  for (int i = 0; i < logical->nGetItemCount() && !bItemsIdentifyRows(items); ++i) {
    CNAItem* item = logical->pclGetItem(i);
    if (item == nullptr || !item->bIsKey() || item->bIsCompositeKey()) continue;
    const char16_t* name = item->pszGetSqlName() != nullptr && item->pszGetSqlName()[0] != 0
                               ? item->pszGetSqlName()
                               : item->pszGetName();
    const char16_t* table =
        item->pclGetColumn() != nullptr ? item->pclGetColumn()->pszGetTable() : nullptr;
    if (name == nullptr || name[0] == 0 || known(name, table) ||
        SameNameAs(item->pszGetName(), m_strNextKey)) {
      continue;
    }
    NAKeyPart part;
    part.strName = name;
    part.strTable = table != nullptr ? table : u"";
    items.push_back(part);
  }
  // With no key name and no key of one column, the parts of the table's
  // first unique key that holds no NULL, its primary key first: the order
  // InnoDB keeps the rows in, stated, so that a fetch goes on from the row
  // read by its values (without an ORDER BY it could only go on by
  // position, which another connection's inserts and deletes shift). Each
  // part in its direction in the key.
  if (m_strNextKey.bEstVide() && items.empty()) {
    for (int pass = 0; pass < 2 && items.empty(); ++pass) {
      for (int i = 0; i < logical->nGetItemCount() && items.empty(); ++i) {
        CNAItem* key = logical->pclGetItem(i);
        const CNAColumn* column = key != nullptr ? key->pclGetColumn() : nullptr;
        if (column == nullptr || !key->bIsKey() || !key->bIsCompositeKey() ||
            !column->bIsUnique() || (pass == 0 && !column->bIsPrimary())) {
          continue;
        }
        std::vector<NAKeyPart> parts;
        for (int n = 1; n <= key->nGetPartCount(); ++n) {
          CNAItem* item = key->pclGetPart(n);
          const CNAColumn* part_column = item != nullptr ? item->pclGetColumn() : nullptr;
          if (part_column == nullptr || part_column->bIsNullable()) {
            parts.clear();
            break;
          }
          NAKeyPart part;
          part.strName = item->pszGetSqlName() != nullptr && item->pszGetSqlName()[0] != 0
                             ? item->pszGetSqlName()
                             : item->pszGetName();
          part.strTable = part_column->pszGetTable() != nullptr ? part_column->pszGetTable() : u"";
          part.bDescending = column->bIsPartDescending(n);
          parts.push_back(part);
        }
        items = std::move(parts);
      }
    }
  }
  // With no key name, keys that leave rows tied (a nullable unique key, a
  // key with equal values) are followed by every column of the table: the
  // server may give tied rows in another order from one fetch to the next,
  // and a fetch going on from the last row would then repeat or lose some.
  // Rows equal in every column are the same row to a reader.
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr;
  if (m_strNextKey.bEstVide() && !items.empty() && table != nullptr &&
      !bItemsIdentifyRows(items)) {
    for (int i = 0; i < table->nGetColumnCount(); ++i) {
      const CNAColumn* column = table->pclColumnAt(i);
      if (column == nullptr || column->bIsComposite() || column->pszGetName() == nullptr ||
          column->pszGetName()[0] == 0 || known(column->pszGetName(), column->pszGetTable())) {
        continue;
      }
      NAKeyPart part;
      part.strName = column->pszGetName();
      part.strTable = column->pszGetTable() != nullptr ? column->pszGetTable() : u"";
      items.push_back(part);
    }
  }
  return items;
}

bool CNATableAccess::bItemsIdentifyRows(const std::vector<NAKeyPart>& items) {
  CNAFileDescription* logical = pclGetFileDescription();
  if (logical == nullptr) return false;
  auto known = [&items](const CNAItem* item) {
    const char16_t* name = item->pszGetSqlName() != nullptr && item->pszGetSqlName()[0] != 0
                               ? item->pszGetSqlName()
                               : item->pszGetName();
    // Any part will do: one spelt alike is looked for before the locale
    // is asked about the others.
    for (const NAKeyPart& p : items) {
      if (p.strName.bEstEgal(name)) return true;
    }
    for (const NAKeyPart& p : items) {
      if (p.strName.bEstEgalI(name)) return true;
    }
    return false;
  };
  for (int i = 0; i < logical->nGetItemCount(); ++i) {
    CNAItem* key = logical->pclGetItem(i);
    const CNAColumn* column = key != nullptr ? key->pclGetColumn() : nullptr;
    if (column == nullptr || !key->bIsKey() || !column->bIsUnique()) continue;
    // The key's parts (or the key itself), each not null and ordered by.
    const bool composite = key->bIsCompositeKey();
    const int parts = composite ? key->nGetPartCount() : 1;
    bool covered = parts > 0;
    for (int n = 1; covered && n <= parts; ++n) {
      CNAItem* part = composite ? key->pclGetPart(n) : key;
      if (part == nullptr || part->pclGetColumn() == nullptr ||
          part->pclGetColumn()->bIsNullable() || !known(part)) {
        covered = false;
      }
    }
    if (covered) return true;
  }
  return false;
}

bool CNATableAccess::bOrderDescending() {
  // A key that sorts reversed for the direction asked for runs the other
  // way.
  const uint8_t reversed = m_bDescending ? kNAReversedDescending : kNAReversedAscending;
  const bool descending = m_bDescending != ((m_nOrderReversed & reversed) != 0);
  return descending != m_bOppositeOrder;
}

int CNATableAccess::nSelectPlace(const CTString& name) {
  int place = -1;
  auto match = [&place, &name](int n, const char16_t* column) {
    if (column == nullptr || !name.bEstEgalI(column)) return true;
    // A name two columns answer to stands for neither.
    place = place < 0 ? n : -2;
    return place != -2;
  };
  if (pclGetStoredQuery() == nullptr && !m_astrColumns.empty()) {
    for (size_t i = 0; i < m_astrColumns.size(); ++i) {
      if (!match(static_cast<int>(i), m_astrColumns[i].pszGet())) break;
    }
    return place >= 0 ? place : -1;
  }
  // The table's columns as bBuildSelect names them (a stored query: the
  // columns of its result, known once it ran); a list it does not name
  // column by column gives no place.
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr;
  if (table == nullptr) return -1;
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    const CNAColumn* column = table->pclColumnAt(i);
    if (column == nullptr || column->bIsComposite() || column->pszGetName() == nullptr ||
        column->pszGetName()[0] == 0) {
      return -1;
    }
    if (!match(i, column->pszGetName())) break;
  }
  return place >= 0 ? place : -1;
}

void CNATableAccess::OrderItemText(const NAKeyPart& part, int, CTString* out) {
  if (part.nSelectPlace >= 0 && m_pConnection != nullptr && m_pConnection->bOrdersByPosition()) {
    const std::string digits = " " + std::to_string(part.nSelectPlace + 1) + " ";
    *out = std::u16string(digits.begin(), digits.end()).c_str();
    return;
  }
  CTString quoted;
  if (m_pConnection != nullptr &&
      m_pConnection->bQuoteName(nullptr, part.strName.pszGet(), &quoted,
                                CNAConnection::NameSource::kCatalogue)) {
    *out = quoted;
  } else {
    *out = part.strName;
  }
}

void CNATableAccess::KeepResultKey() {
  if (m_bOrderedOnResultKey) return;
  m_strResultKey = m_strNextKey;
  m_astResultKeyParts = m_astKeyParts;
  NAHold(m_pResultKeyQuery, pclGetStoredQuery());
}

bool CNATableAccess::bAppendOrderBy(bool descending, CNAError* error) {
  // Over a stored query, a read along no key name is ordered on the key its
  // open result is ordered on (not a read in the query's own order,
  // 0x20000): the key read along last over that same query. The name asked
  // for stays empty.
  CNAQuery* stored = pclGetStoredQuery();
  m_bOrderedOnResultKey = stored != nullptr && m_strNextKey.bEstVide() &&
                          (m_nReadOptions & 0x20000) == 0 && !m_strResultKey.bEstVide() &&
                          m_pResultKeyQuery == stored;
  if (!m_bOrderedOnResultKey) return bAppendOrderByKey(descending, error);
  std::vector<NAKeyPart> asked;
  asked.swap(m_astKeyParts);
  m_strNextKey = m_strResultKey;
  m_astKeyParts = m_astResultKeyParts;
  const bool ok = bAppendOrderByKey(descending, error);
  m_strNextKey = u"";
  m_astKeyParts.swap(asked);
  return ok;
}

bool CNATableAccess::bAppendOrderByKey(bool descending, CNAError* error) {
  CNAQuery* stored = pclGetStoredQuery();
  const OrderShape shape = ShapeOrder(stored, m_strNextKey, m_nReadOptions);
  CNATableDescription* result =
      stored != nullptr && m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr;
  const int columns = result != nullptr ? result->nGetColumnCount() : 0;
  if (stored != nullptr) {
    m_astQueryOrder.clear();
    m_bQueryOrderInResult = false;
  }
  if (shape.no_order && columns == 0) return true;
  if (!bResolveOrderKey(error)) return false;
  const std::vector<NAKeyPart> items =
      shape.no_order ? std::vector<NAKeyPart>() : OrderItems(descending);
  if (items.empty() && !shape.own_order && columns == 0) return true;
  const std::u16string kept =
      stored != nullptr ? TakeTrailingLimit(m_pGenerator, m_pConnection) : std::u16string();
  bool ok = bWriteOrderItems(shape.own_order, items, descending, error);
  if (ok && kept.size() > 1) ok = m_pGenerator->bAppend(u" ") && m_pGenerator->bAppend(kept);
  return ok;
}

bool CNATableAccess::bWriteOrderItems(bool own_order, const std::vector<NAKeyPart>& items,
                                      bool descending, CNAError* error) {
  CNAQuery* stored = pclGetStoredQuery();
  // The columns of a stored query's result (known once it ran): its order
  // ends with every one of them, so that no two rows tie, and is kept as
  // result columns for fetches continued from a row's values.
  CNATableDescription* result =
      stored != nullptr && m_pSession != nullptr ? m_pSession->pclGetTableDescription() : nullptr;
  const int columns = result != nullptr ? result->nGetColumnCount() : 0;
  std::vector<bool> covered(static_cast<size_t>(columns > 0 ? columns : 0), false);
  bool in_result = columns > 0;
  auto record = [&](int column, bool descending_item) {
    if (column < 0 || column >= columns) {
      in_result = false;
      return;
    }
    m_astQueryOrder.push_back(NAQueryOrderColumn{column, descending_item});
    covered[static_cast<size_t>(column)] = true;
  };
  const int limit = m_pConnection != nullptr ? m_pConnection->nGetMaxOrderItems() : 0x7FFFFFFF;
  // The generator writes the query's own clause, keyword included.
  bool ok = own_order || m_pGenerator->bAppend(u"\r\nORDER BY ");
  int index = 0;
  bool total = false;
  bool told_apart = false;  // the query's own order ends at a primary column
  // Every column of the result not yet in the order, by its place in the
  // select list (rows equal in every column are the same row to a reader).
  auto append_columns = [&] {
    for (int n = 1; ok && n <= columns && index < limit; ++n) {
      if (covered[static_cast<size_t>(n - 1)]) continue;
      const std::string digits = std::to_string(n);
      const std::u16string place(digits.begin(), digits.end());
      ok = (index == 0 || m_pGenerator->bAppend(u", ")) && m_pGenerator->bAppend(place.c_str()) &&
           (!descending || m_pGenerator->bAppend(u" DESC"));
      record(n - 1, false);
      ++index;
    }
  };
  if (own_order) {
    int stopped = -1;
    auto length = [this] {
      const char16_t* t = m_pGenerator->pszGetStatementText();
      return t != nullptr ? std::char_traits<char16_t>::length(t) : size_t{0};
    };
    const size_t before = length();
    ok = ok && m_pGenerator->bAppendOrderBy(!descending, &stopped, error);
    // Past a primary column of the query's own order no row ties; else
    // every column of the result follows.
    total = stopped >= 0;
    told_apart = total;
    qg::IParsedQuery* parsed = stored->piGetParsed();
    const int32_t own = parsed != nullptr ? parsed->nGetOrderCount() : 0;
    // The query's own items count against the connection's limit.
    if (ok && length() > before) index = std::max(1, std::min(own, limit));
    for (int32_t i = 0; i < own && i < limit; ++i) {
      const qg::ParseOrderItem* item = parsed->pGetOrderItem(i);
      if (item == nullptr) {
        in_result = false;
        break;
      }
      record(item->nColumn, item->nDirection == 2);
      if (total && item->nForm == 1 && item->nColumn == stopped) break;
    }
    if (ok && !total && index > 0) append_columns();
    if (columns > 0) total = true;
  }
  for (const NAKeyPart& part : items) {
    if (index >= limit || total) break;
    if (index > 0) ok = ok && m_pGenerator->bAppend(u",");
    CTString text;
    NAKeyPart placed = part;
    if (m_pConnection != nullptr && m_pConnection->bOrdersByPosition()) {
      placed.nSelectPlace = nSelectPlace(part.strName);
    }
    OrderItemText(placed, index, &text);
    ok = ok && m_pGenerator->bAppend(text.pszGet());
    // A descending key part takes the opposite of the read's direction.
    if (part.bDescending != descending) ok = ok && m_pGenerator->bAppend(u" DESC");
    ++index;
    if (stored != nullptr) {
      int found = -1;
      for (int c = 0; c < columns; ++c) {
        const CNAColumn* column = result->pclColumnAt(c);
        if (column != nullptr && column->pszGetName() != nullptr &&
            part.strName.bEstEgalI(column->pszGetName())) {
          // A name two columns answer to stands for neither.
          found = found < 0 ? c : columns;
        }
      }
      record(found, part.bDescending);
    }
  }
  if (stored != nullptr && !total) append_columns();
  if (stored != nullptr && in_result) {
    bool every = told_apart;
    for (size_t c = 0; !every && c < covered.size(); ++c) {
      if (!covered[c]) break;
      if (c + 1 == covered.size()) every = true;
    }
    m_bQueryOrderInResult = every;
  }
  return ok;
}

// ---- slots 13 to 22 and 42 to 48: writes (table_writes.cpp)


// ---- slots 25, 26, 50: counts

bool CNATableAccess::bBuildCountSelect(CNAError* error) {
  if (!bEnsureGenerator()) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 50);
    return false;
  }
  CNASQLGenerator* g = m_pGenerator;
  g->SetStatementKind(CNASQLGenerator::kStatementSelect);
  m_bOwnLimit = false;
  CNAQuery* query = pclGetStoredQuery();
  if (query != nullptr) {
    return g->bAppend(u"SELECT ") && g->bAppendCount() && g->bAppend(u" FROM") &&
           bAppendQueryForm(query, false, true, error);
  }
  CTString quoted;
  bool ok = g->bAppend(u"SELECT ") && g->bAppendCount() && m_pConnection != nullptr &&
            m_pConnection->bQuoteQualifiedName(error, m_strTable.pszGet(), &quoted) &&
            g->bAppend(u" FROM ") && g->bAppend(quoted.pszGet()) && bAppendTableHint();
  bool folded = false;
  const bool filtered = WritesCondition(m_pFilter, m_bFilterActive);
  if (ok && filtered) {
    ok = g->bAppend(m_strBoundary.empty() ? u" WHERE " : u" WHERE (") &&
         m_pFilter->bWrite(*g, 0, NAFilterWriteOptions{}, &folded, error);
  }
  // The rows on one side of a record only (a boundary set by the caller).
  if (ok && !m_strBoundary.empty()) {
    ok = g->bAppend(filtered ? u") AND (" : u" WHERE (") && g->bAppend(m_strBoundary) &&
         g->bAppend(u")");
  }
  return ok;
}

bool CNATableAccess::bCountByReading(int64_t* count, CNAError* error) {
  *count = -1;
  CloseCursor();
  EnableCache(false);
  NADrop(m_pGenerator);
  if (m_pSession == nullptr) return bNotAvailable(error, 25);
  // The session writes the read's SELECT, in no order of a key and with no
  // row limit: the result holds every record. Its rows are counted off the
  // result, not loaded: the count leaves the current record as it is. The
  // order key of the next read stays.
  NAOrderKey order;
  order.strName = m_strNextKey;
  order.astParts = m_astKeyParts;
  order.strServerIndex = m_strOrderIndex;
  order.nReversed = m_nOrderReversed;
  order.bTotal = m_bOrderTotal;
  bool ok = m_pSession->bPrepareWholeRead(this, error) && m_pResult != nullptr;
  int64_t rows = 0;
  while (ok) {
    ok = m_pResult->bFetchNext(0, error);
    if (!ok || !m_pResult->bHasRow()) break;
    ++rows;
  }
  CloseCursor();
  NADrop(m_pGenerator);
  SetOrderKey(order);
  if (ok) *count = rows;
  return ok;
}

bool CNATableAccess::bCountRecords(int64_t* count, CNAError* error) {
  if (pclGetStoredQuery() != nullptr && m_pConnection != nullptr &&
      m_pConnection->bIsGroupKind()) {
    return bCountByReading(count, error);
  }
  *count = -1;
  CloseCursor();
  EnableCache(false);
  NADrop(m_pGenerator);
  if (!bBuildCountSelect(error) || !bBindGenerator(nullptr, error) ||
      !bExecute(0, 0, nullptr, error)) {
    return false;
  }
  CAny value;
  bool ok = m_pResult->bFetchNext(0, error) && m_pResult->bHasRow() &&
            m_pResult->bGetColumnAsText(value, 0, error);
  if (ok) {
    int64_t n = 0;
    ok = value.nConvertType(9) < 100 && value.nGetI8(&n) < 100;
    if (ok) *count = n;
  }
  CloseCursor();
  NADrop(m_pGenerator);
  return ok;
}

bool CNATableAccess::bGetResultCount(uint32_t options, int64_t* count, CNAError*) {
  *count = 0;
  const bool filtered = WritesCondition(m_pFilter, m_bFilterActive);
  const bool keyed = m_pKeyFilter != nullptr && static_cast<CNAKeyFilter*>(m_pKeyFilter)->bHasCondition();
  if (bIsCacheFull() && m_pCache != nullptr && !keyed && !filtered && (options & 0x4000) != 0 &&
      (m_nReadOptions & 0x4000) != 0) {
    *count = m_pCache->nGetCount() - m_pCache->nGetInvalidCount();
  } else if (m_bPositionValid && m_nLimitMarker == -1 && m_bBeginsAtStart && !filtered && !keyed) {
    if (m_pTemporaryIndex != nullptr) {
      *count = static_cast<CNATemporaryIndex*>(m_pTemporaryIndex)->nGetCount();
    } else if (m_pResult != nullptr && m_pResult->nGetRowCount() >= 0) {
      *count = m_pResult->nGetRowCount() - m_nDeletedRows;
    }
  }
  return true;
}
