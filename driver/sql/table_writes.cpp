// Table writes: the statements that add, modify and delete the current
// record, and the parts of CREATE TABLE. Values travel as markers of the
// generator (inlined as literals by its rewrite pass), never pasted into
// the text as given: an INSERT's values go in as the literals that pass
// would make (insert_text.cpp); names are quoted by the connection.
//
// What is written: an INSERT the columns the host set (the server's
// defaults fill the others), an UPDATE the columns the host changed; the
// row of an UPDATE or DELETE is named by its unique key's values as they
// were read, not as edited.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/column.h"
#include "driver/sql/identity_query.h"
#include "driver/sql/query.h"
#include "driver/sql/file_description.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/record_source.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_scanner.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/sql_type_map.h"
#include "driver/sql/statement.h"
#include "driver/sql/stored_as_sent.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/temporary_index.h"
#include "driver/sql/timestamp_instant.h"
#include "driver/sql/year_text.h"
#include "support/frame/parsed_query.h"

namespace {

constexpr uint32_t kSite = 4;

bool Quote(CNAConnection* connection, const char16_t* name, std::u16string* out,
           CNAError* error) {
  CTString quoted;
  if (connection == nullptr ||
      !connection->bQuoteName(error, name, &quoted, CNAConnection::NameSource::kCatalogue)) {
    return false;
  }
  *out = quoted.pszGet() != nullptr ? quoted.pszGet() : u"";
  return true;
}

// Whether two values of the record are the same value (NULL equals NULL).
bool SameValue(const CAny& a, const CAny& b) {
  if (a.bEstNull() || b.bEstNull()) return a.bEstNull() && b.bEstNull();
  CXYString<char16_t> x;
  CXYString<char16_t> y;
  if (a.nGetTexte(&x) >= 100 || b.nGetTexte(&y) >= 100) return false;
  return x.nTaille() == y.nTaille() &&
         std::u16string_view(x.pszGet() != nullptr ? x.pszGet() : u"",
                             static_cast<size_t>(x.nTaille())) ==
             std::u16string_view(y.pszGet() != nullptr ? y.pszGet() : u"",
                                 static_cast<size_t>(y.nTaille()));
}

}  // namespace

// A date-time read in its compact text form ("YYYYMMDD hh:mm:ss"), as the
// server writes it (below).
static void DateTimeAsServerText(CAny* value);

namespace {

// An auto-identifier column: written only when the options ask for it.
bool IsAutoIdentifier(const CNAColumn* column) {
  return column->nGetType() == 1 || column->nGetType() == 28;
}

// The unique key that names a row: the primary key, else the first unique
// key; null when the table has none.
CNAColumn* IdentifyingKey(CNATableDescription* table) {
  if (table == nullptr) return nullptr;
  CNAColumn* unique = nullptr;
  auto consider = [&](CNAColumn* c) {
    if (c == nullptr || !c->bIsUnique()) return false;
    if (c->bIsPrimary()) return true;
    if (unique == nullptr) unique = c;
    return false;
  };
  for (int i = 0; i < table->nGetKeyCount(); ++i) {
    if (consider(table->pclKeyAt(i))) return table->pclKeyAt(i);
  }
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    if (consider(table->pclColumnAt(i))) return table->pclColumnAt(i);
  }
  return unique;
}

}  // namespace

CNAColumn* NAIdentifyingKey(CNATableDescription* table) { return IdentifyingKey(table); }

namespace {

int ColumnIndex(CNATableDescription* table, const CNAColumn* column) {
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    if (table->pclColumnAt(i) == column) return i;
  }
  return -1;
}

bool IsValidDate(const CAny& value) {
  CXYString<char16_t> text;
  if (const_cast<CAny&>(value).nGetTexte(&text) >= 100 || text.pszGet() == nullptr) return false;
  std::u16string t = text.pszGet();
  std::u16string digits;
  for (char16_t c : t) {
    if (c >= u'0' && c <= u'9') digits.push_back(c);
  }
  if (digits.size() < 8) return false;
  auto number = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (digits[i] - u'0');
    return v;
  };
  int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

}  // namespace

// ---- what a write changes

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
    int t = target != nullptr ? ColumnIndex(base, target) : -1;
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

// ---- the statement head and the row identity

// The head of an INSERT, UPDATE or DELETE and the table it changes (the
// target resolved for the session). Emptying a stored query that does not
// read its whole table is refused: it would remove rows the query does
// not show.
static bool WriteHead(const NAWriteTarget& target, NASessionView* session, int kind,
                      CNASQLGenerator* g, CNAError* error) {
  const char16_t* head = kind == 2   ? u"UPDATE "
                         : kind == 3 ? u"INSERT INTO "
                         : kind == 4 || kind == 5 ? u"DELETE FROM "
                                                  : nullptr;
  if (head == nullptr) return false;
  if (kind == 5 && target.bStoredQuery && !target.bWholeTable) {
    if (error != nullptr) {
      error->SetErrorMessage(0, kSite, 3, nullptr, 8u, session->pszGetFileName());
    }
    return false;
  }
  g->SetWriteKind(kind);
  return g->bAppend(head) && g->bAppend(target.strQuotedName);
}

// The row of an UPDATE or DELETE, named by the values of the record as it
// was read (the row the record came from) or, after a write through the
// record, as the server stored the values written; each value is written
// as the literal the server compares equal to the stored value. The
// identifying key names the row when every part of the key holds a value;
// a table without a unique key, or a key part that is NULL (which
// identifies nothing), falls back to every plain column that is not a
// large object (ENUM, SET and long VARCHAR values count as short),
// compared NULL-safely and texts by their characters, not by their
// collation (a unique key's collation is fine: no two rows are equal under
// it), and the statement changes one row at most (LIMIT 1: rows equal in
// all those columns are whole duplicates unless a large object tells them
// apart, and then the write is refused when more than one row matches).
struct RowIdentity {
  std::u16string condition;  // without " WHERE "
  bool whole_row = false;
  bool ambiguous = false;    // whole row with a large object or an unshown column left out
  bool lossy = false;        // a value as the conversation showed it
  std::vector<int> columns;  // the columns named, in the table's order
};

static bool BuildRowIdentity(CNATableDescription* table, CNAConnection* connection,
                             const NARowValues& row, RowIdentity* identity,
                             bool by_key = true) {
  auto value_of = [&](CNAColumn* column) -> const NAIdentityValue* {
    int n = column != nullptr ? ColumnIndex(table, column) : -1;
    return n >= 0 && static_cast<size_t>(n) < row.aValues.size()
               ? &row.aValues[static_cast<size_t>(n)]
               : nullptr;
  };
  CNAColumn* key = by_key ? IdentifyingKey(table) : nullptr;
  if (key != nullptr) {
    std::vector<CNAColumn*> parts;
    if (key->bIsComposite()) {
      for (int i = 1; i <= key->nGetPartCount(); ++i) parts.push_back(key->pclGetPart(i));
    } else {
      parts.push_back(key);
    }
    std::u16string condition;
    bool named = true;
    for (CNAColumn* part : parts) {
      const NAIdentityValue* value = value_of(part);
      std::u16string name;
      if (value != nullptr && value->bAbsent) {
        // A key part the row does not show names nothing.
        named = false;
        break;
      }
      if (value == nullptr ||
          (!value->bNull && !value->bHasLiteral && !value->bLossy && !value->bByBytes) ||
          !Quote(connection, part->pszGetName(), &name, nullptr)) {
        return false;
      }
      if (value->bNull) {
        named = false;
        break;
      }
      if (!condition.empty()) condition += u" AND ";
      if (value->bLossy || value->bByBytes) {
        // Only what the conversation shows of it (other rows may show the
        // same: resolved before the write), or its stored bytes.
        if (!value->bHasExact) return false;
        condition += value->strExact;
        identity->lossy = identity->lossy || value->bLossy;
      } else {
        condition += name + u" = " + value->strLiteral;
      }
      identity->columns.push_back(ColumnIndex(table, part));
    }
    if (named) {
      identity->condition = std::move(condition);
      return true;
    }
    identity->columns.clear();
    identity->lossy = false;
  }
  identity->whole_row = true;
  for (int n = 0; n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    if (column->bIsComposite()) continue;
    const NAIdentityValue* value = value_of(column);
    if (value == nullptr) return false;
    if (value->bAbsent || (column->bIsLargeObject() && !value->bShort)) {
      identity->ambiguous = true;
      continue;
    }
    // Exactly as stored: rows that the column's collation finds equal
    // (case, accents, trailing spaces) are different rows.
    if (!value->bHasExact) return false;
    if (!identity->condition.empty()) identity->condition += u" AND ";
    identity->condition += value->strExact;
    identity->lossy = identity->lossy || value->bLossy;
    identity->columns.push_back(n);
  }
  return !identity->condition.empty();
}

// The number of rows a condition matches, through a fresh table access
// object of the session; -1 when it cannot be counted.
static int64_t CountMatchingRows(NASessionView* session, const std::u16string& table,
                                 const std::u16string& condition) {
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  if (probe == nullptr) return -1;
  AddRefBoth(probe);
  CNASQLGenerator* g = session->pclNewSQLGenerator();
  int64_t found = -1;
  if (g != nullptr) {
    AddRefBoth(g);
    g->SetStatementKind(1);
    CNAError quiet;
    quiet.SetSilent(true);
    if (g->bAppend(u"SELECT COUNT(*) FROM ") && g->bAppend(table) && g->bAppend(u" WHERE ") &&
        g->bAppend(condition)) {
      found = probe->nRunCount(g, &quiet);
    }
    ReleaseBoth(g);
  }
  probe->Close();
  ReleaseBoth(probe);
  return found;
}

// The number of different instants the TIMESTAMPs that `identity` names
// by their local text hold in the rows it matches (0 or 1: the text names
// one row's instant; more: rows of the hour the clocks go back that the
// text cannot tell apart); 1 when it names none so, -1 when it cannot be
// counted.
static int64_t CountLocalTextInstants(NASessionView* session, const NAWriteTarget& target,
                                      const NARowValues& row, const RowIdentity& identity) {
  std::u16string instants;
  for (int n : identity.columns) {
    const NAIdentityValue& value = row.aValues[static_cast<size_t>(n)];
    if (!value.bLocalText) continue;
    std::u16string name;
    if (!Quote(session->pclGetConnection(), target.pTable->pclColumnAt(n)->pszGetName(), &name,
               nullptr)) {
      return -1;
    }
    if (!instants.empty()) instants += u",";
    instants += NAInstantExpression(name);
  }
  if (instants.empty()) return 1;
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  if (probe == nullptr) return -1;
  CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
  CNASQLGenerator* g = session->pclNewSQLGenerator();
  if (g == nullptr) return -1;
  CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
  g->SetStatementKind(1);
  CNAError quiet;
  quiet.SetSilent(true);
  int64_t found = -1;
  if (g->bAppend(u"SELECT COUNT(DISTINCT ") && g->bAppend(instants) && g->bAppend(u") FROM ") &&
      g->bAppend(target.strQuotedName) && g->bAppend(u" WHERE ") &&
      g->bAppend(identity.condition)) {
    found = probe->nRunCount(g, &quiet);
  }
  probe->Close();
  return found;
}

int64_t CNATableAccess::nCountTableRowsWhere(const std::u16string& condition) {
  const char16_t* table = m_pSession != nullptr ? m_pSession->pszGetQuotedTableName() : nullptr;
  if (table == nullptr || table[0] == 0 || condition.empty()) return -1;
  return CountMatchingRows(m_pSession, table, condition);
}

// "SELECT" with every column of the target's table in its order, then the
// instants, as a table read has them, up to " WHERE ".
static bool bAppendRereadColumns(CNASQLGenerator* g, CNAConnection* connection,
                                 const NAWriteTarget& target) {
  CNATableDescription* table = target.pTable;
  bool ok = g->bAppend(u"SELECT ");
  for (int n = 0; ok && n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    std::u16string name;
    if (column->bIsComposite()) {
      name = u"NULL";
    } else {
      ok = Quote(connection, column->pszGetName(), &name, nullptr);
    }
    ok = ok && (n == 0 || g->bAppend(u",")) && g->bAppend(name);
  }
  for (int n = 0; ok && n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    if (!NAHoldsInstant(column)) continue;
    std::u16string name;
    ok = Quote(connection, column->pszGetName(), &name, nullptr) && g->bAppend(u",") &&
         g->bAppend(NAInstantExpression(name));
  }
  return ok && g->bAppend(u" FROM ") && g->bAppend(target.strQuotedName) &&
         g->bAppend(u" WHERE ");
}

// The NOT NULL columns of the table among `written` that the UPDATE sets
// to NULL (`edit(n)`: the value written into column n): the server stores
// something else there, or refuses the statement.
template <typename Edit>
static std::vector<int> StoredNullColumns(CNATableDescription* table,
                                          const std::vector<int>& written, const Edit& edit) {
  std::vector<int> nulls;
  for (int n : written) {
    const CNAColumn* column = table->pclColumnAt(n);
    const CAny* value = edit(n);
    if (column != nullptr && !column->bIsComposite() && !column->bIsNullable() &&
        value != nullptr && value->bEstNull()) {
      nulls.push_back(n);
    }
  }
  return nulls;
}

// The SELECT that finds the row an UPDATE left, by the identity it named
// the row with: each column the UPDATE set compared with the value written
// in its stored form, every other one as before. When the row's identity
// does not change (no column of a key identity written) the row is read
// again by that identity, for the values written as stored and for what
// the server set itself in columns the UPDATE left alone (on update, or
// generated); *server_set_only tells that the identity as read still
// names the row.
// With `by_others`, the row is found by every column but those written
// with a value the server may store changed (cut to the column's length,
// rounded, a NULL made '', converted to the column's character set): null
// when no such value names the row.
// With `triggers` (a BEFORE UPDATE trigger may change any column) the row
// is read again for every column, and a row not found names nothing.
static CNASQLGenerator* NewReread(NASessionView* session, const NAWriteTarget& target,
                                  const NARowValues& row, const RowIdentity& identity,
                                  const std::vector<int>& written, NAEditRecord* edits,
                                  bool triggers, bool by_others = false,
                                  bool* server_set_only = nullptr) {
  CNAConnection* connection = session->pclGetConnection();
  CNATableDescription* table = target.pTable;
  // The value an UPDATE wrote into column n of the table.
  auto edit = [&](int n) { return edits->pclGet(target.nSessionColumn(n)); };
  auto is_written = [&](int n) {
    return std::find(written.begin(), written.end(), n) != written.end();
  };
  bool changed = identity.whole_row;
  bool null_key = false;
  for (int n : identity.columns) {
    if (!is_written(n)) continue;
    changed = true;
    const CAny* value = edit(n);
    if (value == nullptr || value->bEstNull()) null_key = true;
  }
  // A column the server sets that the UPDATE leaves alone: the row is read
  // for its new value; a key part of that kind no longer names the row.
  // So too a NOT NULL column written as NULL (outside a strict mode the
  // server stores its type's empty value, or for a TIMESTAMP the time).
  bool server_set = triggers || !StoredNullColumns(table, written, edit).empty();
  bool server_key = false;
  for (size_t n = 0; n < row.aValues.size(); ++n) {
    const NAIdentityValue& was = row.aValues[n];
    if (!was.bSetByServer || was.bAbsent || is_written(static_cast<int>(n))) continue;
    server_set = true;
    server_key = server_key || (!identity.whole_row &&
                                std::find(identity.columns.begin(), identity.columns.end(),
                                          static_cast<int>(n)) != identity.columns.end());
  }
  // The key left alone still names the row, but the other values written
  // are read back as stored: a later write naming the row by all of it (a
  // key part set to NULL) compares them.
  // A table holding a large object is not read again for that alone (the
  // read would carry the object back).
  bool large = false;
  for (int n = 0; n < table->nGetColumnCount(); ++n) {
    large = large || table->pclColumnAt(n)->bIsLargeObject();
  }
  if (server_set_only != nullptr) *server_set_only = !changed && !triggers;
  if (!changed && (by_others || (!server_set && large))) return nullptr;
  if (!changed && !server_key) {
    // The row is where the UPDATE found it.
    CNASQLGenerator* g = session->pclNewSQLGenerator();
    if (g == nullptr) return nullptr;
    AddRefBoth(g);
    g->SetStatementKind(1);
    if (!bAppendRereadColumns(g, connection, target) || !g->bAppend(identity.condition)) {
      ReleaseBoth(g);
      return nullptr;
    }
    g->SetRowLimit(3);
    return g;
  }
  // A written value the server may store otherwise than sent.
  auto maybe_changed = [&](int n) {
    const CAny* value = edit(n);
    NALocalCell cell;
    return value == nullptr || !NAStoredAsSent(*table->pclColumnAt(n), *value, &cell);
  };
  if (by_others) {
    bool names = false;
    for (int n : identity.columns) names = names || (is_written(n) && maybe_changed(n));
    if (!names) return nullptr;
  }
  // A key part set to NULL names nothing: the row is found by all of it.
  RowIdentity whole;
  const RowIdentity* by = &identity;
  if (null_key || by_others || server_key) {
    whole.whole_row = true;
    for (int n = 0; n < table->nGetColumnCount(); ++n) {
      CNAColumn* column = table->pclColumnAt(n);
      const NAIdentityValue& was = row.aValues[static_cast<size_t>(n)];
      if (column->bIsComposite() || was.bAbsent || (column->bIsLargeObject() && !was.bShort)) {
        continue;
      }
      if (by_others && (is_written(n) ? maybe_changed(n) : !was.bHasExact)) continue;
      whole.columns.push_back(n);
    }
    by = &whole;
  }
  CNASQLGenerator* g = session->pclNewSQLGenerator();
  if (g == nullptr) return nullptr;
  AddRefBoth(g);
  g->SetStatementKind(1);
  bool ok = bAppendRereadColumns(g, connection, target);
  bool first = true;
  for (int n : by->columns) {
    if (!ok) break;
    const NAIdentityValue& was = row.aValues[static_cast<size_t>(n)];
    // The server changed it with the update: its old value names nothing.
    if (!is_written(n) && was.bSetByServer && by->whole_row) continue;
    ok = first || g->bAppend(u" AND ");
    first = false;
    if (!is_written(n)) {
      if (by->whole_row || was.bLossy || was.bByBytes) {
        ok = ok && was.bHasExact && g->bAppend(was.strExact);
      } else {
        std::u16string name;
        ok = ok && was.bHasLiteral &&
             Quote(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr) &&
             g->bAppend(name) && g->bAppend(u" = ") && g->bAppend(was.strLiteral);
      }
      continue;
    }
    std::u16string name;
    const CAny* value = edit(n);
    ok = ok && value != nullptr &&
         Quote(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr);
    if (!ok) break;
    if (!value->bEstNull() && NAHoldsInstant(table->pclColumnAt(n))) {
      // The instant the server took the text written for (in the hour the
      // clocks go back the earlier one), not every row showing that text.
      CAny dashed = *value;
      DateTimeAsServerText(&dashed);
      const bool cast = !was.strStoredType.empty();
      ok = g->bAppend(NAInstantExpression(name)) && g->bAppend(u" = UNIX_TIMESTAMP(") &&
           (!cast || g->bAppend(u"CAST(")) &&
           g->bAddMarker(dashed, 0, CNASQLGenerator::kMarkerValue, 0) &&
           (!cast || (g->bAppend(u" AS ") && g->bAppend(was.strStoredType) && g->bAppend(u")"))) &&
           g->bAppend(u")");
      continue;
    }
    ok = g->bAppend(name);
    if (!ok) break;
    // A YEAR compared as the value written.
    CAny year = *value;
    NAYearAsServerText(table->pclColumnAt(n), &year);
    value = &year;
    if (value->bEstNull()) {
      ok = g->bAppend(u" IS NULL");
    } else if (was.strStoredType.empty()) {
      ok = g->bAppend(u" = ") && g->bAddMarker(*value, 0, CNASQLGenerator::kMarkerValue, 0);
    } else {
      ok = g->bAppend(u" = CAST(") &&
           g->bAddMarker(*value, 0, CNASQLGenerator::kMarkerValue, 0) &&
           g->bAppend(u" AS ") && g->bAppend(was.strStoredType) && g->bAppend(u")");
    }
  }
  // Every column named was one the server sets: any row may be the one.
  if (ok && first) ok = g->bAppend(u"1 = 1");
  // Three rows tell one alone from duplicates and from rows that differ.
  g->SetRowLimit(3);
  if (!ok) {
    ReleaseBoth(g);
    return nullptr;
  }
  return g;
}

// The texts of `row` that may have lost characters on their way are
// replaced by conditions on their stored bytes, read from the one row the
// identity finds (or from whole duplicates); false when none is found, or
// several that differ in those bytes. `none_found`, when given, is set when
// the server answered and holds no row the identity finds.
static bool bResolveShownTexts(NASessionView* session, const NAWriteTarget& target,
                               const RowIdentity& identity, NARowValues* row,
                               bool* none_found = nullptr) {
  if (none_found != nullptr) *none_found = false;
  CNAConnection* connection = session->pclGetConnection();
  CNATableDescription* table = target.pTable;
  std::vector<int> lossy;
  std::vector<std::u16string> names;
  for (int n : identity.columns) {
    if (!row->aValues[static_cast<size_t>(n)].bLossy) continue;
    std::u16string name;
    if (!Quote(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr)) return false;
    lossy.push_back(n);
    names.push_back(name);
  }
  if (lossy.empty()) return true;
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  CNASQLGenerator* g = probe != nullptr ? session->pclNewSQLGenerator() : nullptr;
  if (g == nullptr) return false;
  CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
  CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
  g->SetStatementKind(1);
  bool ok = g->bAppend(u"SELECT ");
  // A text's stored bytes in hexadecimal; a rounded number as the text of
  // the double the server compares it as; an ENUM's or SET's number.
  auto rounded = [&](size_t i) {
    return row->aValues[static_cast<size_t>(lossy[i])].bRounded;
  };
  auto numbered = [&](size_t i) {
    return row->aValues[static_cast<size_t>(lossy[i])].bByNumber;
  };
  for (size_t i = 0; ok && i < names.size(); ++i) {
    ok = (i == 0 || g->bAppend(u",")) &&
         (rounded(i)    ? g->bAppend(u"CAST(CAST(") && g->bAppend(names[i]) &&
                           g->bAppend(u" AS DOUBLE) AS CHAR)")
          : numbered(i) ? g->bAppend(u"CAST(") && g->bAppend(names[i]) &&
                              g->bAppend(u" + 0 AS CHAR)")
                        : g->bAppend(u"HEX(CAST(") && g->bAppend(names[i]) &&
                              g->bAppend(u" AS BINARY))"));
  }
  ok = ok && g->bAppend(u" FROM ") && g->bAppend(target.strQuotedName) &&
       g->bAppend(u" WHERE ") && g->bAppend(identity.condition);
  g->SetRowLimit(3);
  CNAError quiet;
  quiet.SetSilent(true);
  ok = ok && probe->bBindGenerator(g, &quiet) && probe->bExecute(0, 0, nullptr, &quiet);
  std::vector<std::u16string> bytes;
  int found = 0;
  CNAStatement* rows = ok ? probe->pclGetResult() : nullptr;
  while (ok && rows->bFetchNext(0, &quiet) && rows->bHasRow()) {
    std::vector<std::u16string> these;
    for (size_t i = 0; ok && i < lossy.size(); ++i) {
      CAny value;
      CXYString<char16_t> text;
      ok = probe->bColumnText(value, static_cast<int>(i), &quiet) && !value.bEstNull() &&
           value.nGetTexte(&text) < 100;
      std::u16string shown(text.pszGet() != nullptr ? text.pszGet() : u"");
      if (rounded(i)) {
        // Back as the same double, written with an exponent so that the
        // server reads a double.
        std::string narrow;
        for (char16_t c : shown) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        double d = 0;
        auto r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), d);
        char buffer[64];
        ok = ok && r.ec == std::errc() && r.ptr == narrow.data() + narrow.size() &&
             std::isfinite(d);
        if (ok) {
          auto done = std::to_chars(buffer, buffer + sizeof(buffer), d,
                                    std::chars_format::scientific);
          shown.assign(buffer, done.ptr);
        }
      } else {
        // Hexadecimal digits, or the decimal digits of a number.
        ok = ok && (!numbered(i) || !shown.empty());
        for (char16_t c : shown) {
          ok = ok && ((c >= u'0' && c <= u'9') || (!numbered(i) && c >= u'A' && c <= u'F'));
        }
      }
      these.push_back(shown);
    }
    if (found++ == 0) {
      bytes = these;
    } else if (these != bytes) {
      ok = false;
    }
  }
  probe->Close();
  if (ok && found == 0 && none_found != nullptr) *none_found = true;
  if (!ok || found == 0) return false;
  for (size_t i = 0; i < lossy.size(); ++i) {
    NAIdentityValue& value = row->aValues[static_cast<size_t>(lossy[i])];
    value.strExact = value.bRounded    ? names[i] + u" = " + bytes[i]
                     : value.bByNumber ? names[i] + u" + 0 = " + bytes[i]
                                       : u"CAST(" + names[i] + u" AS BINARY) = X'" + bytes[i] +
                                             u"'";
    value.bByBytes = true;
    value.bLossy = false;
  }
  return true;
}

// An identity that names a value only by what the conversation shows of
// it (a text that may have lost characters, a rounded number, an ENUM
// text): the row is found by that first (a read may show the value so, a
// write may not compare it so) and then named by its stored value; false
// when no one row, or whole duplicates, can be named so. `none_found`, when
// given, is set when the server answered and holds no row found so.
static bool bNameByStoredValues(NASessionView* session, const NAWriteTarget& target,
                                NARowValues* row, RowIdentity* identity,
                                bool* none_found = nullptr) {
  if (none_found != nullptr) *none_found = false;
  CNAConnection* connection = session->pclGetConnection();
  if (connection == nullptr || connection->m_nDbmsKind != 5) return false;
  bool by_key = !identity->whole_row;
  if (!bResolveShownTexts(session, target, *identity, row, none_found)) {
    // A key shown as '?' that other rows show alike: found by every
    // column instead, then named by its stored bytes.
    if (!by_key) return false;
    by_key = false;
    *identity = RowIdentity();
    if (!BuildRowIdentity(target.pTable, connection, *row, identity, false) ||
        (identity->lossy && !bResolveShownTexts(session, target, *identity, row, none_found))) {
      return false;
    }
  }
  *identity = RowIdentity();
  return BuildRowIdentity(target.pTable, connection, *row, identity, by_key) &&
         !identity->lossy;
}

// " WHERE " and the row identity; on a whole-row identity " LIMIT 1"
// after it (on servers that take it), and a refusal (error 7) when a
// large object left out of the comparison is all that could tell the
// matching rows apart. A record deleted, or whose row was not found again
// after a modify, is no longer found (error 13).
// The object whose current record a modify or delete through `writer`
// names: the session's current one while it stands on a row (of its open
// result, or of the record set along a client-side key), else the writer
// itself.
static CNATableAccess* IdentityReader(CNATableAccess* writer, NASessionView* session) {
  CNATableAccess* reader = session->pclGetCurrentTableAccess();
  if (reader == nullptr || !reader->bIsPositionValid() ||
      (reader->pclGetResult() == nullptr && !reader->bReadsThroughIndex())) {
    reader = writer;
  }
  return reader;
}

bool CNATableAccess::bWriteRowIdentity(CNASQLGenerator* g, const std::vector<int>* written,
                                       CNAError* error) {
  NASessionView* session = m_pSession;
  const NAWriteTarget& target = m_stTarget;
  CNATableDescription* table = target.pTable;
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* reader = IdentityReader(this, session);
  auto refuse = [&] {
    if (error != nullptr && !error->bHasError()) {
      error->SetErrorMessage(0, kSite, 4, nullptr, 7u, session->pszGetFileName());
    }
    return false;
  };
  NARowValues row;
  RowIdentity identity;
  m_bHasNamedAsRead = false;
  if (table == nullptr || !reader->bCurrentRowValues(&row, target)) return refuse();
  m_stNamedAsRead = row;
  m_bHasNamedAsRead = true;
  if (row.nState == NARowValues::kGone) {
    ReportNoRowUpdated(error, 12);
    return false;
  }
  if (row.nState == NARowValues::kAmbiguous || !BuildRowIdentity(table, connection, row, &identity)) {
    return refuse();
  }
  if (identity.lossy && !bNameByStoredValues(session, target, &row, &identity)) return refuse();
  // A TIMESTAMP known by its local text only (a stored query reads no
  // instant) may name both rows of the hour the clocks go back: the row is
  // then named by every column the record shows, and refused when that
  // still matches both.
  int64_t instants = CountLocalTextInstants(session, target, row, identity);
  if (instants > 1 && !identity.whole_row) {
    identity = RowIdentity();
    if (!BuildRowIdentity(table, connection, row, &identity, false)) return refuse();
    instants = CountLocalTextInstants(session, target, row, identity);
  }
  if (instants < 0 || instants > 1) return refuse();
  const bool limited = identity.whole_row && connection->m_nDbmsKind == 5;
  if (identity.whole_row && (identity.ambiguous || !limited) &&
      CountMatchingRows(session, target.strQuotedName, identity.condition) > 1) {
    return refuse();
  }
  ForgetNamedRecord();
  m_pNamedReader = reader;
  if (reader != this) AddRefBoth(reader);
  if (written != nullptr) {
    NAEditRecord* edits = session->pclGetEdits();
    if (edits != nullptr) {
      const bool triggers = session->bTableHas(table, CNATableDescription::kBeforeUpdate);
      m_pReread = NewReread(session, target, row, identity, *written, edits, triggers, false,
                            &m_bRereadForServerSet);
      if (triggers) {
        for (int n = 0; n < table->nGetColumnCount(); ++n) {
          if (!table->pclColumnAt(n)->bIsComposite()) m_anStoredNulls.push_back(n);
        }
      } else {
        m_anStoredNulls = StoredNullColumns(
            table, *written, [&](int n) { return edits->pclGet(target.nSessionColumn(n)); });
      }
      if (m_pReread != nullptr) {
        m_pRereadByOthers =
            NewReread(session, target, row, identity, *written, edits, triggers, true);
      }
    }
  }
  return g->bAppend(u" WHERE ") && g->bAppend(identity.condition) &&
         (!limited || g->bAppend(u" LIMIT 1"));
}

bool CNATableAccess::bNameCurrentRow(std::u16string* condition, NARowValues* values) {
  NASessionView* session = m_pSession;
  const NAWriteTarget& target = m_stTarget;
  CNATableDescription* table = target.pTable;
  if (session == nullptr || table == nullptr) return false;
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* reader = IdentityReader(this, session);
  NARowValues row;
  RowIdentity identity;
  if (!reader->bCurrentRowValues(&row, target) || row.nState != NARowValues::kRow ||
      !BuildRowIdentity(table, connection, row, &identity)) {
    return false;
  }
  if (identity.lossy && !bNameByStoredValues(session, target, &row, &identity)) return false;
  *condition = std::move(identity.condition);
  *values = std::move(row);
  return true;
}

bool CNATableAccess::bKeyCondition(CNATableDescription* table, const NARowValues& row,
                                   std::u16string* condition) const {
  CNAConnection* connection = m_pSession != nullptr ? m_pSession->pclGetConnection() : nullptr;
  RowIdentity identity;
  if (table == nullptr || connection == nullptr || row.nState != NARowValues::kRow ||
      row.aValues.size() != static_cast<size_t>(table->nGetColumnCount()) ||
      !BuildRowIdentity(table, connection, row, &identity) || identity.whole_row ||
      identity.lossy) {
    return false;
  }
  *condition = std::move(identity.condition);
  return true;
}

void CNATableAccess::ForgetNamedRecord() {
  if (m_pNamedReader != nullptr && m_pNamedReader != this) ReleaseBoth(m_pNamedReader);
  m_pNamedReader = nullptr;
  if (m_pReread != nullptr) ReleaseBoth(m_pReread);
  m_pReread = nullptr;
  if (m_pRereadByOthers != nullptr) ReleaseBoth(m_pRereadByOthers);
  m_pRereadByOthers = nullptr;
  m_anStoredNulls.clear();
}

int CNATableAccess::RunReread(CNASQLGenerator* reread, NARowValues* written,
                              std::vector<std::pair<int, CAny>>* server_set,
                              const std::vector<int>& stored_nulls) {
  written->nState = NARowValues::kGone;
  server_set->clear();
  CNATableAccess* probe = m_pSession->pclNewTableAccessOn(m_pConnection);
  if (probe == nullptr) return -1;
  AddRefBoth(probe);
  CNAError quiet;
  quiet.SetSilent(true);
  CNATableDescription* table = m_stTarget.pTable;
  int found = 0;
  if (probe->bBindGenerator(reread, &quiet) && probe->bExecute(0, 0, nullptr, &quiet)) {
    CNAStatement* rows = probe->pclGetResult();
    while (rows->bFetchNext(0, &quiet) && rows->bHasRow()) {
      NARowValues one;
      if (!one.bTake(rows, table, m_pConnection)) {
        found = -1;
        break;
      }
      if (found++ == 0) {
        *written = one;
        // What the server set itself, as a read of the row gives it.
        for (size_t n = 0; n < one.aValues.size(); ++n) {
          const int column = m_stTarget.nSessionColumn(static_cast<int>(n));
          CAny value;
          const bool stored_null = std::find(stored_nulls.begin(), stored_nulls.end(),
                                             static_cast<int>(n)) != stored_nulls.end();
          if ((one.aValues[n].bSetByServer || stored_null) && column >= 0 &&
              probe->bReadColumnItem(static_cast<int>(n), &value, &quiet)) {
            server_set->emplace_back(column, std::move(value));
          }
        }
      } else if (!(one.aValues == written->aValues)) {
        written->nState = NARowValues::kAmbiguous;
      }
    }
    if (found < 0) written->nState = NARowValues::kAmbiguous;
    if (written->nState != NARowValues::kRow) server_set->clear();
  } else {
    // The server refused the SELECT: a text written that the column's
    // character set lacks compares with it in no collation (1267).
    written->nState = NARowValues::kAmbiguous;
    found = kRereadRefused;
  }
  probe->Close();
  ReleaseBoth(probe);
  return found;
}

CNATableAccess* CNATableAccess::pclReadRowAgain(const NARowValues& row, bool* none_held) {
  if (none_held != nullptr) *none_held = false;
  CNAError quiet;
  quiet.SetSilent(true);
  CNAConnection* connection = m_pSession != nullptr ? m_pSession->pclGetConnection() : nullptr;
  if (connection == nullptr || connection->pclGetManager() == nullptr || row.nState != NARowValues::kRow ||
      !bResolveWriteTarget(0, &quiet) || m_stTarget.bStoredQuery ||
      row.aValues.size() != static_cast<size_t>(m_stTarget.pTable->nGetColumnCount())) {
    return nullptr;
  }
  // A value named by what the conversation shows of it (a FLOAT shown
  // rounded) is found by its stored value.
  NARowValues named = row;
  RowIdentity identity;
  bool none_found = false;
  if (!BuildRowIdentity(m_stTarget.pTable, connection, named, &identity) ||
      (identity.lossy &&
       !bNameByStoredValues(m_pSession, m_stTarget, &named, &identity, &none_found))) {
    if (none_found && none_held != nullptr) *none_held = true;
    return nullptr;
  }
  CNASQLGenerator* g = m_pSession->pclNewSQLGenerator();
  if (g == nullptr) return nullptr;
  AddRefBoth(g);
  g->SetStatementKind(1);
  bool ok = bAppendRereadColumns(g, connection, m_stTarget) && g->bAppend(identity.condition);
  g->SetRowLimit(2);
  CNATableAccess* probe = ok ? m_pSession->pclNewTableAccessOn(connection) : nullptr;
  if (probe != nullptr) {
    AddRefBoth(probe);
    // Rows equal in every column named are one record to a reader, unless
    // a large object left out may tell them apart.
    const bool asked = probe->bBindGenerator(g, &quiet) && probe->bExecute(0, 0, nullptr, &quiet);
    const int64_t found = asked ? probe->pclGetResult()->nGetRowCount() : 0;
    if (asked && found == 0 && none_held != nullptr) *none_held = true;
    if (found < 1 || (found > 1 && identity.ambiguous)) {
      probe->Close();
      ReleaseBoth(probe);
      probe = nullptr;
    }
  }
  ReleaseBoth(g);
  return probe;
}

void CNATableAccess::NoteRowWritten(int32_t kind) {
  CNATableAccess* reader = m_pNamedReader;
  if (reader == nullptr || m_pSession == nullptr) {
    ForgetNamedRecord();
    return;
  }
  if (reader != this) AddRefBoth(reader);
  CNASQLGenerator* reread = m_pReread;
  CNASQLGenerator* by_others = m_pRereadByOthers;
  const bool server_set_only = m_bRereadForServerSet;
  const std::vector<int> stored_nulls = std::move(m_anStoredNulls);
  m_pReread = nullptr;
  m_pRereadByOthers = nullptr;
  ForgetNamedRecord();
  m_aServerSet.clear();
  NARowValues written;
  if (kind == 4) {
    written.nState = NARowValues::kGone;
    reader->SetWrittenRow(written);
  } else if (kind == 2 && reread != nullptr) {
    // The row as the server now holds it: one row, or whole duplicates
    // (interchangeable); none, or rows the values cannot tell apart, and
    // the record is named by nothing.
    int found = RunReread(reread, &written, &m_aServerSet, stored_nulls);
    // None, or a value written that the server cannot compare with the
    // column: a value written that names the row was stored changed; the
    // row is found by the others, and then named by what it holds.
    if ((found == 0 || found == kRereadRefused) && by_others != nullptr) {
      RunReread(by_others, &written, &m_aServerSet, stored_nulls);
    }
    // Read only for what the server set: the identity as read still names
    // the row when the read found it otherwise than as one.
    if (!server_set_only || written.nState == NARowValues::kRow) reader->SetWrittenRow(written);
  }
  if (by_others != nullptr) ReleaseBoth(by_others);
  if (reread != nullptr) ReleaseBoth(reread);
  if (reader != this) ReleaseBoth(reader);
}

bool CNATableAccess::bWrittenRowStands() const {
  return m_bHasWrittenRow && m_bPositionValid && m_nCurrentRow == m_nWrittenAt &&
         m_pResult == m_pWrittenResult && m_pTemporaryIndex == m_pWrittenIndex &&
         (m_pResult == nullptr || m_pResult->nGetExecution() == m_nWrittenExecution);
}

void CNATableAccess::SetWrittenRow(const NARowValues& values) {
  m_bHasWrittenRow = m_bPositionValid;
  m_stWrittenRow = values;
  m_pWrittenResult = m_pResult;
  m_nWrittenExecution = m_pResult != nullptr ? m_pResult->nGetExecution() : 0;
  m_nWrittenAt = m_nCurrentRow;
  m_pWrittenIndex = m_pTemporaryIndex;
}

const NARowValues* CNATableAccess::pclWrittenEntryRow() {
  auto* source = m_pSession != nullptr
                     ? static_cast<CNARecordSource*>(m_pSession->pclGetRecordSource())
                     : nullptr;
  if (source == nullptr || !m_bPositionValid || m_nCurrentRow < 0 || m_nCurrentRow > 0x7FFFFFFF ||
      !bCacheReads()) {
    return nullptr;
  }
  const CNARecordCacheBase* set =
      m_pTemporaryIndex != nullptr
          ? static_cast<CNATemporaryIndex*>(m_pTemporaryIndex)->pclGetRecordSet()
          : m_pCache;
  return set != nullptr && set == source->pclGetRecordSet()
             ? source->pclGetWrittenRow(static_cast<int>(m_nCurrentRow))
             : nullptr;
}

bool CNATableAccess::bWrittenSinceRead() { return pclWrittenEntryRow() != nullptr; }

bool CNATableAccess::bCurrentRowValues(NARowValues* out, const NAWriteTarget& target) {
  if (bWrittenRowStands()) {
    *out = m_stWrittenRow;
    return true;
  }
  m_bHasWrittenRow = false;
  if (m_pSession == nullptr || !m_bPositionValid) return false;
  // A row whose record a modify through the session changed since the
  // result was read.
  if (m_pTemporaryIndex == nullptr) {
    auto written_at = m_mapRowsWritten.find(m_nCurrentRow);
    if (written_at != m_mapRowsWritten.end()) {
      *out = written_at->second;
      return true;
    }
  }
  // A record of the session's record set written since it was read: named
  // by its row as the server holds it since.
  const NARowValues* written = pclWrittenEntryRow();
  if (written != nullptr) {
    *out = *written;
    return true;
  }
  // A record read through the cache: the row it was read from, not the
  // row the result was read to.
  const bool cached = bCacheReads();
  CNAStatement* rows = cached ? pclRowOfRecord() : m_pResult;
  if (rows == nullptr && cached && m_pTemporaryIndex == nullptr) {
    // A row of a result a later fetch replaced: named by its values as
    // read, taken for a table of the same columns.
    const std::vector<NARowValues>* names = pclGetCachedRowNames();
    if (names == nullptr || m_nCurrentRow < 0 ||
        static_cast<size_t>(m_nCurrentRow) >= names->size() || target.pTable == nullptr ||
        m_pCachedNamesTable->nGetColumnCount() != target.pTable->nGetColumnCount()) {
      return false;
    }
    *out = (*names)[static_cast<size_t>(m_nCurrentRow)];
    return true;
  }
  return rows != nullptr && rows->bHasRow() && target.pTable != nullptr &&
         out->bTake(rows, target.pTable, m_pConnection,
                    target.bStoredQuery ? &target.anSessionColumn : nullptr);
}

// ---- slots 15, 17, 19: INSERT, UPDATE, DELETE

bool CNATableAccess::bChooseShownTwice(NAEditRecord* edits, CNAError* error) {
  NAWriteTarget& target = m_stTarget;
  if (target.aShown.empty()) return true;
  CNATableAccess* reader = IdentityReader(this, m_pSession);
  CNAError quiet;
  quiet.SetSilent(true);
  std::vector<int> done;
  for (const auto& shown : target.aShown) {
    const int t = shown.first;
    if (std::find(done.begin(), done.end(), t) != done.end()) continue;
    done.push_back(t);
    // The occurrences set to a value other than the one read.
    int chosen = -1;
    int first_set = -1;
    for (const auto& other : target.aShown) {
      if (other.first != t || !edits->bIsSet(other.second)) continue;
      if (first_set < 0) first_set = other.second;
      const CAny* value = edits->pclGet(other.second);
      CAny read;
      const bool known = reader->bReadColumnItem(other.second, &read, &quiet);
      if (known && SameValue(*value, read)) continue;
      if (chosen >= 0 && !SameValue(*edits->pclGet(chosen), *value)) {
        // Two occurrences changed to different values: which one to write
        // is not the driver's to guess.
        if (error != nullptr) {
          error->SetErrorMessage(0, kSite, 4, nullptr, 8u, m_pSession->pszGetFileName());
        }
        return false;
      }
      chosen = other.second;
    }
    if (chosen < 0) chosen = first_set;
    if (chosen >= 0) target.anSessionColumn[static_cast<size_t>(t)] = chosen;
  }
  return true;
}

bool CNATableAccess::bBuildInsert(CNAError* error) {
  if (!bEnsureGenerator() || m_pSession == nullptr) return false;
  CNASQLGenerator* g = m_pGenerator;
  NAEditRecord* edits = m_pSession->pclGetEdits();
  if (edits == nullptr || !bResolveWriteTarget(2, error)) return false;
  if (!bChooseShownTwice(edits, error)) return false;
  const NAWriteTarget& target = m_stTarget;
  CNATableDescription* table = target.pTable;
  // A TIMESTAMP of a record deleted is written by its instant.
  bool utc = false;
  if (!bInstantsWrittenInUtc(edits, &utc, error)) return false;
  if (utc && !g->bAppend(kNAUtcStatementHead)) return false;
  if (!WriteHead(target, m_pSession, 3, g, error)) return false;
  if (!bPrepareAutoId(m_nOptions, error)) return false;
  bool auto_written = (m_nOptions & (0x100 | 0x200 | 0x400)) != 0;
  // Columns of the table and the session's columns that give their values.
  std::vector<int>& columns = m_anInsertColumns;
  std::vector<int>& sources = m_anInsertSources;
  columns.clear();
  sources.clear();
  columns.reserve(static_cast<size_t>(table->nGetColumnCount()));
  sources.reserve(static_cast<size_t>(table->nGetColumnCount()));
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    const int n = target.nSessionColumn(i);
    // The server computes a generated column: it is never written.
    if (column->bIsComposite() || column->bHasGeneration() || n < 0 || !edits->bIsSet(n)) {
      continue;
    }
    if (IsAutoIdentifier(column) && !auto_written) continue;
    columns.push_back(i);
    sources.push_back(n);
  }
  if (columns.empty()) {
    // Nothing set: the first writable column that is not an identifier
    // takes its default, so that the server fills the whole row with its
    // defaults (a bare "VALUES ( DEFAULT )" names one column only).
    for (int i = 0; i < table->nGetColumnCount(); ++i) {
      CNAColumn* column = table->pclColumnAt(i);
      if (column->bIsComposite() || !column->bIsWritable() || IsAutoIdentifier(column)) continue;
      std::u16string name;
      return Quote(m_pConnection, column->pszGetName(), &name, error) && g->bAppend(u" (") &&
             g->bAppend(name) && g->bAppend(u") VALUES ( DEFAULT )") && bAppendReturning(error);
    }
    // The closing quote of a quoted name separates it from VALUES.
    const std::u16string& table_name = target.strQuotedName;
    char16_t last = table_name.empty() ? 0 : table_name.back();
    bool quoted = last == u'`' || last == u'"' || last == u']';
    return g->bAppend(quoted ? u"VALUES ( DEFAULT )" : u" VALUES ( DEFAULT )");
  }
  bool ok = bAppendInsertColumns(table, columns, error);
  // A value copied from the record read goes as the server stores it.
  if (ok) FindCopiedStoredForms(columns, sources, edits);
  bool blank = false;
  for (size_t i = 0; ok && i < sources.size(); ++i) {
    const std::u16string* stored = edits->pstrStoredForm(sources[i]);
    ok = (i == 0 || g->bAppend(blank ? u" , " : u", "));
    blank = false;
    ok = ok && (stored != nullptr ? g->bAppend(*stored)
                                  : bAppendInsertValue(table->pclColumnAt(columns[i]),
                                                       *edits->pclGet(sources[i]), &blank, error));
  }
  return ok && g->bAppend(u" )") && bAppendReturning(error);
}

bool CNATableAccess::bBuildUpdate(CNAError* error) {
  if (!bEnsureGenerator() || m_pSession == nullptr) return false;
  CNASQLGenerator* g = m_pGenerator;
  NAEditRecord* edits = m_pSession->pclGetEdits();
  if (edits == nullptr || !bResolveWriteTarget(2, error)) return false;
  if (!bChooseShownTwice(edits, error)) return false;
  const NAWriteTarget& target = m_stTarget;
  CNATableDescription* table = target.pTable;
  bool auto_written = (m_nOptions & (0x100 | 0x200 | 0x400)) != 0;
  // Columns of the table (the session's column giving each value is
  // target.nSessionColumn).
  std::vector<int> columns;
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    const int n = target.nSessionColumn(i);
    if (column->bIsComposite() || column->bHasGeneration() || n < 0 || !edits->bIsSet(n)) {
      continue;
    }
    if (IsAutoIdentifier(column) && !auto_written) continue;
    columns.push_back(i);
  }
  // A TIMESTAMP set to the text it was read as is not written back: in the
  // hour the clocks go back that text names the earlier of two instants,
  // and the row already holds its own.
  {
    CNATableAccess* reader = IdentityReader(this, m_pSession);
    CNAError quiet;
    quiet.SetSilent(true);
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [&](int n) {
                                   if (!NAHoldsInstant(table->pclColumnAt(n))) return false;
                                   const int from = target.nSessionColumn(n);
                                   CAny read;
                                   return reader->bIsPositionValid() &&
                                          reader->bReadColumnItem(from, &read, &quiet) &&
                                          SameValue(*edits->pclGet(from), read);
                                 }),
                  columns.end());
  }
  // A text read with characters the conversation lacks shown as '?' is not
  // written back as read: that would store the '?'. So too a FLOAT set to
  // the digits it was read as. The record shows a value an earlier write
  // kept since the read, not the row's text as read: set to anything else
  // than that value, the column is written.
  NARowValues row;
  if (!columns.empty() && IdentityReader(this, m_pSession)->bCurrentRowValues(&row, target)) {
    auto text_of = [](const CAny& value, std::u16string* out) {
      CXYString<char16_t> text;
      if (value.bEstNull() || value.nGetTexte(&text) >= 100) return false;
      out->assign(text.pszGet() != nullptr ? text.pszGet() : u"",
                  static_cast<size_t>(text.nTaille()));
      return true;
    };
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [&](int n) {
                                   if (static_cast<size_t>(n) >= row.aValues.size() ||
                                       !row.aValues[static_cast<size_t>(n)].bLossy) {
                                     return false;
                                   }
                                   const int from = target.nSessionColumn(n);
                                   const CAny* value = edits->pclGet(from);
                                   const CAny* kept = edits->pclKept(from);
                                   std::u16string set, shown;
                                   if (value == nullptr || !text_of(*value, &set)) return false;
                                   if (kept != nullptr) {
                                     return text_of(*kept, &shown) && set == shown;
                                   }
                                   return set == row.aValues[static_cast<size_t>(n)].strShown;
                                 }),
                  columns.end());
  }
  if (columns.empty()) {
    // Nothing changed: nothing is sent.
    g->Reset(false);
    return true;
  }
  if (!WriteHead(target, m_pSession, 2, g, error)) return false;
  bool ok = g->bAppend(u" SET ");
  for (size_t i = 0; ok && i < columns.size(); ++i) {
    std::u16string name;
    ok = Quote(m_pConnection, table->pclColumnAt(columns[i])->pszGetName(), &name, error) &&
         (i == 0 || g->bAppend(u", ")) && g->bAppend(name) && g->bAppend(u" = ") &&
         bAppendColumnValue(table->pclColumnAt(columns[i]),
                            *edits->pclGet(target.nSessionColumn(columns[i])), error);
  }
  return ok && bWriteRowIdentity(g, &columns, error);
}

bool CNATableAccess::bBuildDelete(CNAError* error) {
  if (!bEnsureGenerator() || m_pSession == nullptr) return false;
  CNASQLGenerator* g = m_pGenerator;
  const int kind = g->nGetStatementKind() == CNASQLGenerator::kStatementDeleteAll
                       ? CNASQLGenerator::kStatementDeleteAll
                       : CNASQLGenerator::kStatementDelete;
  if (!bResolveWriteTarget(kind == 5 ? 3 : 2, error)) return false;
  if (!WriteHead(m_stTarget, m_pSession, kind, g, error)) return false;
  if (kind == 5) return true;
  return bWriteRowIdentity(g, nullptr, error);
}

bool CNATableAccess::bAppendValue(const CAny& value, CNAError* error) {
  if (m_pGenerator == nullptr) return false;
  if (!m_pGenerator->bAddMarker(value, 0, CNASQLGenerator::kMarkerValue, 0)) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 48);
    return false;
  }
  return true;
}

// A date-time read in its compact text form ("YYYYMMDD hh:mm:ss", with a
// fraction when the column has one), which a MariaDB server refuses as a
// date-time literal, as the server writes it ("YYYY-MM-DD hh:mm:ss...");
// any other value (NULL, not a text, another shape) is left as it is.
static void DateTimeAsServerText(CAny* value) {
  const char16_t* text = nullptr;
  if (value == nullptr || value->bEstNull() || value->nGetPCXSTR(&text) >= 100 || text == nullptr) {
    return;
  }
  std::u16string t(text);
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
    }
    return true;
  };
  if (t.size() < 17 || !digits(0, 8) || t[8] != u' ' || !digits(9, 2) || t[11] != u':') return;
  t = t.substr(0, 4) + u"-" + t.substr(4, 2) + u"-" + t.substr(6);
  value->SetPSTRW(t.c_str());
}

bool CNATableAccess::bAppendColumnValue(const CNAColumn* column, const CAny& value,
                                        CNAError* error) {
  // A date-time in the form a read gave the host goes back as the server
  // writes it.
  if (column != nullptr && column->nGetType() == kNAColTimestamp) {
    CAny dashed = value;
    DateTimeAsServerText(&dashed);
    return bAppendValue(dashed, error);
  }
  if (NAIsYearColumn(column)) {
    CAny year = value;
    NAYearAsServerText(column, &year);
    return bAppendValue(year, error);
  }
  return bAppendValue(value, error);
}

bool CNATableAccess::bAppendReturning(CNAError*) { return true; }

// ---- slots 21, 22: the automatic identifier

// The auto-identifier column of the table, -1 when it has none.
static int AutoIdentifierColumn(CNATableDescription* table) {
  for (int i = 0; table != nullptr && i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    if (!column->bIsComposite() && IsAutoIdentifier(column)) return i;
  }
  return -1;
}

// Runs one read of the session's identity query object on this object's
// result statement: the last identity (next false) or the next value.
bool CNATableAccess::bReadIdentity(bool next, int column, CAny* value, CNAError* error) {
  CNATableDescription* table = m_stTarget.pTable;
  if (table == nullptr) return false;
  CNARefCounted* helper = m_pSession->pclGetSQLHelper(error);
  auto* identity = dynamic_cast<CNAIdentityQuery*>(helper);
  if (identity == nullptr) {
    NARelease(helper);
    if (error != nullptr && !error->bHasError()) error->SetOutOfMemory(kSite, next ? 22 : 21);
    return false;
  }
  if (m_pResult == nullptr) {
    m_pResult = NAAddRef(pclNewResult());
    if (m_pResult == nullptr) {
      NARelease(helper);
      if (error != nullptr) error->SetOutOfMemory(kSite, next ? 22 : 21);
      return false;
    }
  }
  NAIdentityTarget target;
  target.connection = m_pConnection;
  target.table = m_stTarget.strName.c_str();
  target.column = table->pclColumnAt(column)->pszGetName();
  target.nHostType = table->pclColumnAt(column)->nGetType();
  target.bQuoteNames = true;
  bool ok = next ? identity->bReadNextValue(m_pResult, target, value, error)
                 : identity->bReadLastIdentity(m_pResult, target, value, error);
  NARelease(helper);
  return ok;
}

// The identifier the server generated for the INSERT just run, read by the
// session's identity query object into the record (not with options 0x100
// or 0x400, which leave the identifier alone).
bool CNATableAccess::bReadInsertId(CNAError* error) {
  if ((m_nOptions & (0x100 | 0x400)) != 0 || m_pSession == nullptr) return true;
  if (!bResolveWriteTarget(2, error)) return false;
  const int column = AutoIdentifierColumn(m_stTarget.pTable);
  const int n = m_stTarget.nSessionColumn(column);
  NAEditRecord* edits = m_pSession->pclGetEdits();
  if (column < 0 || edits == nullptr) return true;
  CAny value;
  if (!bReadIdentity(false, column, &value, error)) return false;
  // A stored query that does not show the identifier has nowhere to keep it.
  if (n >= 0 && !edits->bSet(n, value)) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 21);
    return false;
  }
  return true;
}

// Before an INSERT: with option 0x200 the session supplies the new
// identifier (the column's next value), which the record takes and the
// INSERT writes. Options 0x100 and 0x400 leave the identifier alone.
bool CNATableAccess::bPrepareAutoId(uint32_t options, CNAError* error) {
  if ((options & (0x100 | 0x400)) != 0 || (options & 0x200) == 0 || m_pSession == nullptr) {
    return true;
  }
  if (!bResolveWriteTarget(2, error)) return false;
  const int column = AutoIdentifierColumn(m_stTarget.pTable);
  const int n = m_stTarget.nSessionColumn(column);
  NAEditRecord* edits = m_pSession->pclGetEdits();
  // Without a session column to carry it, the INSERT could not write it.
  if (column < 0 || n < 0 || edits == nullptr) return true;
  CAny value;
  if (!bReadIdentity(true, column, &value, error)) return false;
  if (!edits->bSet(n, value)) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 22);
    return false;
  }
  return true;
}

// ---- slots 13, 42 to 45: CREATE TABLE

bool CNATableAccess::bCreateTable(CNAError* error) {
  if (!bEnsureGenerator() || m_pSession == nullptr) return false;
  CNASQLGenerator* g = m_pGenerator;
  CNATableDescription* table = m_pSession->pclGetTableDescription();
  if (table == nullptr) return false;
  g->SetStatementKind(6);
  bool ok = g->bAppend(u"CREATE TABLE ") && g->bAppend(m_pSession->pszGetQuotedTableName()) &&
            g->bAppend(u"( ");
  bool first = true;
  for (int i = 0; ok && i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    if (column->bIsComposite()) continue;
    std::u16string name;
    CTString type, def, generated, constraint;
    ok = Quote(m_pConnection, column->pszGetName(), &name, error) &&
         bColumnType(i, &type, error) && bColumnDefault(i, &def, error) &&
         bGeneratedColumn(i, &generated, error) && bColumnConstraint(i, &constraint, error);
    if (!ok) break;
    if (!first) ok = g->bAppend(u", ");
    first = false;
    ok = ok && g->bAppend(name);
    // Kind 2 leaves the type of a generated column out.
    bool typed = !(m_pConnection->m_nDbmsKind == 2 && column->bHasGeneration());
    if (typed) ok = ok && g->bAppend(u" ") && g->bAppend(type.pszGet());
    const char16_t* d = def.pszGet();
    if (d != nullptr && std::char_traits<char16_t>::length(d) > 1) {
      ok = ok && g->bAppend(u" ") && g->bAppend(d);
    }
    if (generated.pszGet() != nullptr) ok = ok && g->bAppend(generated.pszGet());
    if (constraint.pszGet() != nullptr) ok = ok && g->bAppend(constraint.pszGet());
  }
  return ok && g->bAppend(u" )");
}

bool CNATableAccess::bColumnType(int column, CTString* out, CNAError* error) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  static CNASQLTypeMap* names = [] {
    auto* map = new CNASQLTypeMap();
    map->AddRef();
    map->RegisterDefaultTypeNames();
    return map;
  }();
  if (!names->bFormatType(*c, out)) {
    if (error != nullptr) {
      // The column and its type code: no SQL type names it.
      const std::string digits = std::to_string(c->nGetType());
      const std::u16string type(digits.begin(), digits.end());
      error->SetErrorMessage(0, kSite, 42, nullptr, 86u, type.c_str(), c->pszGetName());
    }
    return false;
  }
  return true;
}

bool CNATableAccess::bColumnConstraint(int column, CTString* out, CNAError*) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  std::u16string text;
  if (c->bIsPrimary() || IsAutoIdentifier(c)) {
    text = u" PRIMARY KEY ";
  } else if (c->bIsUnique()) {
    text = u" UNIQUE ";
  }
  if (!c->bIsPrimary() && !c->bIsNullable() && m_pConnection != nullptr &&
      m_pConnection->bCanDeclareNotNull(c)) {
    text += u" NOT NULL ";
  }
  if (!text.empty()) out->Set(text.c_str());
  return true;
}

bool CNATableAccess::bColumnDefault(int column, CTString* out, CNAError* error) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  const char16_t* text = c->pszGetDefaultText();
  if (text != nullptr && text[0] != 0) {
    if (m_pConnection == nullptr ||
        NAIsOneSqlExpression(text, m_pConnection->m_strOpenQuote.pszGet(),
                             m_pConnection->m_strCloseQuote.pszGet())) {
      // An expression the server's description gave (current_timestamp(),
      // 'text', b'1'): written as it is.
      out->Set((std::u16string(u"DEFAULT ") + text).c_str());
      return true;
    }
    // A plain value, or a text that would end the column definition.
    CAny value;
    value.SetDSTRW(text);
    CDualString literal(CDualString::kUtf16, m_pConnection->m_nLanguageCodePage);
    if (!m_pConnection->bValueLiteral(error, &literal, value, 0, false)) return false;
    const char16_t* l = literal.pszGetW();
    out->Set((std::u16string(u"DEFAULT ") + (l != nullptr ? l : u"")).c_str());
    return true;
  }
  if (!c->bHasDefault() || c->clGetDefault().bEstNull()) return true;
  switch (c->nGetType()) {
    case 1: case 15: case 18: case 28: case 30: case 38:
      return true;
    default:
      break;
  }
  int type = c->nGetType();
  bool date = type == 10 || type == 14 || type == 24;
  if (date && !IsValidDate(c->clGetDefault())) return true;
  if (m_pConnection == nullptr) return true;
  if (m_pConnection->m_nDbmsKind == 1 && m_pConnection->m_nServerMajor < 11 &&
      (date || type == 11)) {
    return true;
  }
  CDualString literal(CDualString::kUtf16, m_pConnection->m_nLanguageCodePage);
  if (!m_pConnection->bValueLiteral(error, &literal, c->clGetDefault(), type, false)) return false;
  const char16_t* l = literal.pszGetW();
  out->Set((std::u16string(u"DEFAULT ") + (l != nullptr ? l : u"")).c_str());
  return true;
}

bool CNATableAccess::bGeneratedColumn(int column, CTString* out, CNAError*) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr || !c->bHasGeneration()) return true;
  int kind = m_pConnection != nullptr ? m_pConnection->m_nDbmsKind : 0;
  std::u16string text = kind == 6 ? u" GENERATED ALWAYS AS (" : u" AS (";
  text += c->pszGetGeneration() != nullptr ? c->pszGetGeneration() : u"";
  text += u")";
  if (c->bIsGenerationStored()) text += kind == 2 ? u" PERSISTED" : u" STORED";
  out->Set(text.c_str());
  return true;
}
