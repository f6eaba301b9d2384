// Table writes: the statements that add, modify and delete the current
// record (CREATE TABLE is table_create.cpp, the target write_target.cpp,
// the row's identity row_identity.cpp, the re-reads after a write
// write_statements.cpp). Values travel as markers of the
// generator (inlined as literals by its rewrite pass), never pasted into
// the text as given: an INSERT's values go in as the literals that pass
// would make (insert_text.cpp); names are quoted by the connection.
//
// What is written: an INSERT the columns the host set (the server's
// defaults fill the others), an UPDATE the columns the host changed; the
// row of an UPDATE or DELETE is named by its unique key's values as they
// were read, not as edited.
#include <algorithm>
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
#include "driver/sql/row_identity.h"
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
#include "driver/sql/write_statements.h"
#include "driver/sql/year_text.h"
#include "support/frame/parsed_query.h"

namespace {

constexpr uint32_t kSite = 4;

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

int64_t CNATableAccess::nCountTableRowsWhere(const std::u16string& condition) {
  const char16_t* table = m_pSession != nullptr ? m_pSession->pszGetQuotedTableName() : nullptr;
  if (table == nullptr || table[0] == 0 || condition.empty()) return -1;
  return NACountMatchingRows(m_pSession, table, condition);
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
  NARowIdentity identity;
  m_bHasNamedAsRead = false;
  if (table == nullptr || !reader->bCurrentRowValues(&row, target)) return refuse();
  m_stNamedAsRead = row;
  m_bHasNamedAsRead = true;
  if (row.nState == NARowValues::kGone) {
    ReportNoRowUpdated(error, 12);
    return false;
  }
  if (row.nState == NARowValues::kAmbiguous ||
      !NABuildRowIdentity(table, connection, row, &identity)) {
    return refuse();
  }
  if (identity.lossy && !NANameByStoredValues(session, target, &row, &identity)) return refuse();
  // A TIMESTAMP known by its local text only (a stored query reads no
  // instant) may name both rows of the hour the clocks go back: the row is
  // then named by every column the record shows, and refused when that
  // still matches both.
  int64_t instants = NACountLocalTextInstants(session, target, row, identity);
  if (instants > 1 && !identity.whole_row) {
    identity = NARowIdentity();
    if (!NABuildRowIdentity(table, connection, row, &identity, false)) return refuse();
    instants = NACountLocalTextInstants(session, target, row, identity);
  }
  if (instants < 0 || instants > 1) return refuse();
  const bool limited = identity.whole_row && connection->m_nDbmsKind == 5;
  if (identity.whole_row && (identity.ambiguous || !limited) &&
      NACountMatchingRows(session, target.strQuotedName, identity.condition) > 1) {
    return refuse();
  }
  m_stWrites.NameReader(reader, reader != this);
  if (written != nullptr) {
    NAEditRecord* edits = session->pclGetEdits();
    if (edits != nullptr) m_stWrites.MakeRereads(session, target, row, identity, *written, edits);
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
  NARowIdentity identity;
  if (!reader->bCurrentRowValues(&row, target) || row.nState != NARowValues::kRow ||
      !NABuildRowIdentity(table, connection, row, &identity)) {
    return false;
  }
  if (identity.lossy && !NANameByStoredValues(session, target, &row, &identity)) return false;
  *condition = std::move(identity.condition);
  *values = std::move(row);
  return true;
}

bool CNATableAccess::bKeyCondition(CNATableDescription* table, const NARowValues& row,
                                   std::u16string* condition) const {
  CNAConnection* connection = m_pSession != nullptr ? m_pSession->pclGetConnection() : nullptr;
  NARowIdentity identity;
  if (table == nullptr || connection == nullptr || row.nState != NARowValues::kRow ||
      row.aValues.size() != static_cast<size_t>(table->nGetColumnCount()) ||
      !NABuildRowIdentity(table, connection, row, &identity) || identity.whole_row ||
      identity.lossy) {
    return false;
  }
  *condition = std::move(identity.condition);
  return true;
}

void CNATableAccess::ForgetNamedRecord() { m_stWrites.Forget(); }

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
  NARowIdentity identity;
  bool none_found = false;
  if (!NABuildRowIdentity(m_stTarget.pTable, connection, named, &identity) ||
      (identity.lossy &&
       !NANameByStoredValues(m_pSession, m_stTarget, &named, &identity, &none_found))) {
    if (none_found && none_held != nullptr) *none_held = true;
    return nullptr;
  }
  CNASQLGenerator* g = m_pSession->pclNewSQLGenerator();
  if (g == nullptr) return nullptr;
  AddRefBoth(g);
  g->SetStatementKind(1);
  bool ok = NAWriteStatements::bAppendRereadColumns(g, connection, m_stTarget) &&
            g->bAppend(identity.condition);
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
  m_stWrites.AfterWrite(kind, m_pSession, m_pConnection, m_stTarget);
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
    if (NAIsAutoIdentifier(column) && !auto_written) continue;
    columns.push_back(i);
    sources.push_back(n);
  }
  if (columns.empty()) {
    // Nothing set: the first writable column that is not an identifier
    // takes its default, so that the server fills the whole row with its
    // defaults (a bare "VALUES ( DEFAULT )" names one column only).
    for (int i = 0; i < table->nGetColumnCount(); ++i) {
      CNAColumn* column = table->pclColumnAt(i);
      if (column->bIsComposite() || !column->bIsWritable() || NAIsAutoIdentifier(column)) continue;
      std::u16string name;
      return NAQuoteName(m_pConnection, column->pszGetName(), &name, error) && g->bAppend(u" (") &&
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
    if (NAIsAutoIdentifier(column) && !auto_written) continue;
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
    ok = NAQuoteName(m_pConnection, table->pclColumnAt(columns[i])->pszGetName(), &name, error) &&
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

bool CNATableAccess::bAppendColumnValue(const CNAColumn* column, const CAny& value,
                                        CNAError* error) {
  // A date-time in the form a read gave the host goes back as the server
  // writes it.
  if (column != nullptr && column->nGetType() == kNAColTimestamp) {
    CAny dashed = value;
    NADateTimeAsServerText(&dashed);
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
    if (!column->bIsComposite() && NAIsAutoIdentifier(column)) return i;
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
