// A write the server refused, named for the host: the unique key whose
// value is taken, or the column that may not be null and has none. Under
// the session's lock, after the failed statement.
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/session/manager.h"
#include "driver/session/session.h"
#include "driver/session/write_parts.h"
#include "driver/sql/column.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "support/any.h"

using namespace nawrite;

// The first unique key holding the duplicate value: a count along each
// unique key with the record's values; the table and the key are named in
// the error.
void CNASession::NameDuplicateKey(int32_t kind, CNAError* error) {
  CNATableDescription* table = m_pTableDescription;
  NAEditRecord* edits = pclGetEdits();
  if (table == nullptr || edits == nullptr) return;
  std::vector<CNAColumn*> keys;
  for (int i = 0; i < table->nGetKeyCount(); ++i) keys.push_back(table->pclKeyAt(i));
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    CNAColumn* c = table->pclColumnAt(i);
    if (c->bIsUnique() && !c->bIsComposite()) {
      bool listed = false;
      for (CNAColumn* k : keys) listed = listed || k == c;
      if (!listed) keys.push_back(c);
    }
  }
  CNAManager* manager = m_pConnection->pclGetManager();
  CNATableAccess* probe =
      manager != nullptr ? manager->pclNewTableAccess(this, m_pConnection) : nullptr;
  if (probe == nullptr) return;
  AddRefBoth(probe);
  for (CNAColumn* key : keys) {
    if (key == nullptr || !key->bIsUnique()) continue;
    std::vector<CNAColumn*> columns = KeyColumns(key);
    // The server makes automatic identifiers: they do not collide.
    if (columns.size() == 1 && (columns[0]->nGetType() == 1 || columns[0]->nGetType() == 28)) {
      continue;
    }
    // An UPDATE can only collide on a key whose value it changed.
    bool changed = kind != kUpdate;
    bool usable = true;
    std::vector<std::u16string> names;
    std::vector<CAny> values;
    for (CNAColumn* c : columns) {
      int n = ColumnIndex(table, c);
      const CAny* v = edits->pclGet(n);
      CTString quoted;
      if (v == nullptr || !m_pConnection->bQuoteName(nullptr, c->pszGetName(), &quoted,
                                                     CNAConnection::NameSource::kCatalogue)) {
        usable = false;
        break;
      }
      changed = true;
      values.push_back(*v);
      names.push_back(Text(quoted.pszGet()));
    }
    if (!usable || !changed) continue;
    CNASQLGenerator* g = pclNewSQLGenerator();
    if (g == nullptr) break;
    AddRefBoth(g);
    g->SetStatementKind(1);
    // Each value goes in as a marker of its own: the quoted names are
    // never taken apart again.
    bool ok = g->bAppend(u"SELECT COUNT(*) FROM ") && g->bAppend(pszGetQuotedTableName()) &&
              g->bAppend(u" WHERE ");
    for (size_t i = 0; ok && i < names.size(); ++i) {
      ok = (i == 0 || g->bAppend(u" AND ")) && g->bAppend(names[i]) && g->bAppend(u" = ") &&
           g->bAddMarker(values[i], 0, CNASQLGenerator::kMarkerValue, 0);
    }
    CNAError quiet;
    quiet.SetSilent(true);
    const int64_t found = ok ? probe->nRunCount(g, &quiet) : -1;
    ReleaseBoth(g);
    if (found > 0) {
      error->AddTableAndItem(pszGetFileName(), key->pszGetName());
      break;
    }
  }
  probe->Close();
  ReleaseBoth(probe);
}

// The first column that may not be null and has no value is named.
void CNASession::NameMissingValue(CNAError* error) {
  CNATableDescription* table = m_pTableDescription;
  NAEditRecord* edits = pclGetEdits();
  if (table == nullptr || edits == nullptr) return;
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    CNAColumn* c = table->pclColumnAt(i);
    if (c->bIsComposite() || c->bIsNullable()) continue;
    const CAny* v = edits->pclGet(i);
    if (v == nullptr || v->bEstNull()) {
      error->AddTableAndItem(pszGetFileName(), c->pszGetName());
      return;
    }
  }
}
