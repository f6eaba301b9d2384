// The statements a write leaves for after it runs (see write_statements.h).
#include "driver/sql/write_statements.h"

#include <algorithm>
#include <string>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/sql/column.h"
#include "driver/sql/row_identity.h"
#include "driver/sql/row_values.h"
#include "driver/sql/session_view.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/stored_as_sent.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/timestamp_instant.h"
#include "driver/sql/year_text.h"

bool NAWriteStatements::bAppendRereadColumns(CNASQLGenerator* g, CNAConnection* connection,
                                             const NAWriteTarget& target) {
  CNATableDescription* table = target.pTable;
  bool ok = g->bAppend(u"SELECT ");
  for (int n = 0; ok && n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    std::u16string name;
    if (column->bIsComposite()) {
      name = u"NULL";
    } else {
      ok = NAQuoteName(connection, column->pszGetName(), &name, nullptr);
    }
    ok = ok && (n == 0 || g->bAppend(u",")) && g->bAppend(name);
  }
  for (int n = 0; ok && n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    if (!NAHoldsInstant(column)) continue;
    std::u16string name;
    ok = NAQuoteName(connection, column->pszGetName(), &name, nullptr) && g->bAppend(u",") &&
         g->bAppend(NAInstantExpression(name));
  }
  return ok && g->bAppend(u" FROM ") && g->bAppend(target.strQuotedName) &&
         g->bAppend(u" WHERE ");
}

namespace {

// The NOT NULL columns of the table among `written` that the UPDATE sets
// to NULL (`edit(n)`: the value written into column n): the server stores
// something else there, or refuses the statement.
template <typename Edit>
std::vector<int> StoredNullColumns(CNATableDescription* table, const std::vector<int>& written,
                                   const Edit& edit) {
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
CNASQLGenerator* NewReread(NASessionView* session, const NAWriteTarget& target,
                           const NARowValues& row, const NARowIdentity& identity,
                           const std::vector<int>& written, NAEditRecord* edits, bool triggers,
                           bool by_others = false, bool* server_set_only = nullptr) {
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
    if (!NAWriteStatements::bAppendRereadColumns(g, connection, target) ||
        !g->bAppend(identity.condition)) {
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
  NARowIdentity whole;
  const NARowIdentity* by = &identity;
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
  bool ok = NAWriteStatements::bAppendRereadColumns(g, connection, target);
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
             NAQuoteName(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr) &&
             g->bAppend(name) && g->bAppend(u" = ") && g->bAppend(was.strLiteral);
      }
      continue;
    }
    std::u16string name;
    const CAny* value = edit(n);
    ok = ok && value != nullptr &&
         NAQuoteName(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr);
    if (!ok) break;
    if (!value->bEstNull() && NAHoldsInstant(table->pclColumnAt(n))) {
      // The instant the server took the text written for (in the hour the
      // clocks go back the earlier one), not every row showing that text.
      CAny dashed = *value;
      NADateTimeAsServerText(&dashed);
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

}  // namespace

void NAWriteStatements::NameReader(CNATableAccess* reader, bool hold) {
  Forget();
  m_pNamedReader = reader;
  m_bHoldsReader = hold && reader != nullptr;
  if (m_bHoldsReader) AddRefBoth(reader);
}

void NAWriteStatements::MakeRereads(NASessionView* session, const NAWriteTarget& target,
                                    const NARowValues& row, const NARowIdentity& identity,
                                    const std::vector<int>& written, NAEditRecord* edits) {
  CNATableDescription* table = target.pTable;
  const bool triggers = session->bTableHas(table, CNATableDescription::kBeforeUpdate);
  m_pReread = NewReread(session, target, row, identity, written, edits, triggers, false,
                        &m_bRereadForServerSet);
  if (triggers) {
    for (int n = 0; n < table->nGetColumnCount(); ++n) {
      if (!table->pclColumnAt(n)->bIsComposite()) m_anStoredNulls.push_back(n);
    }
  } else {
    m_anStoredNulls = StoredNullColumns(
        table, written, [&](int n) { return edits->pclGet(target.nSessionColumn(n)); });
  }
  if (m_pReread != nullptr) {
    m_pRereadByOthers = NewReread(session, target, row, identity, written, edits, triggers, true);
  }
}

void NAWriteStatements::Forget() {
  if (m_bHoldsReader) ReleaseBoth(m_pNamedReader);
  m_pNamedReader = nullptr;
  m_bHoldsReader = false;
  if (m_pReread != nullptr) ReleaseBoth(m_pReread);
  m_pReread = nullptr;
  if (m_pRereadByOthers != nullptr) ReleaseBoth(m_pRereadByOthers);
  m_pRereadByOthers = nullptr;
  m_anStoredNulls.clear();
}

int NAWriteStatements::RunReread(NASessionView* session, CNAConnection* connection,
                                 const NAWriteTarget& target, CNASQLGenerator* reread,
                                 NARowValues* written,
                                 std::vector<std::pair<int, CAny>>* server_set,
                                 const std::vector<int>& stored_nulls) {
  written->nState = NARowValues::kGone;
  server_set->clear();
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  if (probe == nullptr) return -1;
  AddRefBoth(probe);
  CNAError quiet;
  quiet.SetSilent(true);
  CNATableDescription* table = target.pTable;
  int found = 0;
  if (probe->bBindGenerator(reread, &quiet) && probe->bExecute(0, 0, nullptr, &quiet)) {
    CNAStatement* rows = probe->pclGetResult();
    while (rows->bFetchNext(0, &quiet) && rows->bHasRow()) {
      NARowValues one;
      if (!one.bTake(rows, table, connection)) {
        found = -1;
        break;
      }
      if (found++ == 0) {
        *written = one;
        // What the server set itself, as a read of the row gives it.
        for (size_t n = 0; n < one.aValues.size(); ++n) {
          const int column = target.nSessionColumn(static_cast<int>(n));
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

void NAWriteStatements::AfterWrite(int32_t kind, NASessionView* session,
                                   CNAConnection* connection, const NAWriteTarget& target) {
  CNATableAccess* reader = m_pNamedReader;
  if (reader == nullptr || session == nullptr) {
    Forget();
    return;
  }
  // The reference held (if any) passes to this call: the reader stays
  // while the re-reads run.
  const bool held = m_bHoldsReader;
  m_pNamedReader = nullptr;
  m_bHoldsReader = false;
  CNASQLGenerator* reread = m_pReread;
  CNASQLGenerator* by_others = m_pRereadByOthers;
  const bool server_set_only = m_bRereadForServerSet;
  const std::vector<int> stored_nulls = std::move(m_anStoredNulls);
  m_pReread = nullptr;
  m_pRereadByOthers = nullptr;
  Forget();
  m_aServerSet.clear();
  NARowValues written;
  if (kind == 4) {
    written.nState = NARowValues::kGone;
    reader->SetWrittenRow(written);
  } else if (kind == 2 && reread != nullptr) {
    // The row as the server now holds it: one row, or whole duplicates
    // (interchangeable); none, or rows the values cannot tell apart, and
    // the record is named by nothing.
    int found = RunReread(session, connection, target, reread, &written, &m_aServerSet,
                          stored_nulls);
    // None, or a value written that the server cannot compare with the
    // column: a value written that names the row was stored changed; the
    // row is found by the others, and then named by what it holds.
    if ((found == 0 || found == kRereadRefused) && by_others != nullptr) {
      RunReread(session, connection, target, by_others, &written, &m_aServerSet, stored_nulls);
    }
    // Read only for what the server set: the identity as read still names
    // the row when the read found it otherwise than as one.
    if (!server_set_only || written.nState == NARowValues::kRow) reader->SetWrittenRow(written);
  }
  if (by_others != nullptr) ReleaseBoth(by_others);
  if (reread != nullptr) ReleaseBoth(reread);
  if (held) ReleaseBoth(reader);
}
