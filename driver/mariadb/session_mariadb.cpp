#include "driver/mariadb/session_mariadb.h"

#include <new>
#include <string>

#include "driver/core/connection.h"
#include "driver/core/dual_string.h"
#include "driver/core/error_status.h"
#include "driver/core/host_interfaces.h"
#include "driver/session/manager.h"
#include "driver/mariadb/sql_service.h"
#include "driver/mariadb/statement_mariadb.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_description.h"
#include "support/any.h"

CNASessionMariaDB::~CNASessionMariaDB() = default;

bool CNASessionMariaDB::bHoldsOpenResult() {
  CNALock lock(&m_clLock);
  CNATableAccess* current = pclGetCurrentTableAccess();
  CNAStatement* result = current != nullptr ? current->pclGetResult() : nullptr;
  return result != nullptr && result->nGetColumnCount() > 0;
}

bool CNASessionMariaDB::bIsQueryResult(intptr_t out, intptr_t a, CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_nQueryMode != 0) return CNASession::bIsQueryResult(out, a, error);
  if (out != 0) *reinterpret_cast<int32_t*>(out) = 0;
  return true;
}

CNASession* CNASessionMariaDB::pclClone(INACopyContext* context) {
  CNASessionMariaDB* copy = new (std::nothrow) CNASessionMariaDB();
  if (copy == nullptr) return nullptr;
  AddRefBoth(copy);
  try {
    copy->CopyFrom(this, context);
  } catch (...) {
    ReleaseBoth(copy);
    if (context != nullptr) context->ForgetCopy(this);
    throw;
  }
  return copy;
}

CNATableAccess* CNATableAccessMariaDB::pclClone(INACopyContext* context) {
  CNATableAccessMariaDB* copy = new (std::nothrow) CNATableAccessMariaDB(nullptr, nullptr);
  if (copy == nullptr) return nullptr;
  AddRefBoth(copy);
  try {
    copy->nCopyFrom(this, context);
  } catch (...) {
    ReleaseBoth(copy);
    if (context != nullptr) context->ForgetCopy(this);
    throw;
  }
  return copy;
}

CNAStatement* CNATableAccessMariaDB::pclNewResult() {
  return new (std::nothrow) CNAStatementMariaDB(pclGetConnection());
}

namespace {

// Runs `query(schema, table)` on the session's connection, the table named
// by `name` (a table description's server name) and the schema by the
// connection's database, each as an SQL literal; the statement with its
// result, one reference for the caller, or null (also for a name holding
// a database or a quote, which is not looked for as it stands).
template <typename Query>
CNAStatementMariaDB* RunCatalogueQuery(CNAConnection* connection, const char16_t* name,
                                       CNAError* quiet, const Query& query) {
  if (connection == nullptr || name == nullptr || name[0] == 0) return nullptr;
  for (const char16_t* c = name; *c != 0; ++c) {
    if (*c == u'.' || *c == u'`') return nullptr;
  }
  auto literal = [&](const char16_t* text, std::u16string* out) {
    CDualString dual(-2, -2);
    CAny value;
    value.SetDSTRW(text);
    if (!connection->bValueLiteral(quiet, &dual, value, 0, false)) return false;
    *out = dual.pszGetW();
    return true;
  };
  std::u16string table, schema = u"DATABASE()";
  const char16_t* database = connection->pszGetDescriptionDatabase();
  if (!literal(name, &table) ||
      (database != nullptr && database[0] != 0 && !literal(database, &schema))) {
    return nullptr;
  }
  const std::u16string text = query(schema, table);
  CNAManager* manager = connection->pclGetManager();
  CNASQLService* service = manager != nullptr ? manager->pclGetSQLService() : nullptr;
  CNASQLServiceMariaDB local(nullptr);
  CNAStatement* result =
      (service != nullptr ? service : &local)->pclExecuteQuery(connection, text.c_str(), quiet);
  if (result == nullptr) return nullptr;
  auto* rows = dynamic_cast<CNAStatementMariaDB*>(result);
  if (rows == nullptr) ReleaseBoth(result);
  return rows;
}

}  // namespace

// What the catalogue says of a table the session writes into, in one
// query: its BEFORE INSERT and BEFORE UPDATE triggers, and whether an
// INSERT stores the row as sent (a base table, not a view nor a table the
// server versions, with no trigger at all). The trigger counts come from
// one aggregate row, so a table the catalogue does not list as a table
// (a temporary one) still has its triggers told, and is never taken as
// storing its rows as sent.
bool CNASessionMariaDB::bAskTableFacts(const char16_t* name, uint8_t* facts) {
  CNAError quiet;
  quiet.SetSilent(true);
  CNAStatementMariaDB* row = RunCatalogueQuery(
      pclGetConnection(), name, &quiet,
      [](const std::u16string& schema, const std::u16string& table) {
        return u"SELECT g.n, g.bi, g.bu, t.TABLE_TYPE FROM (SELECT COUNT(*) n, "
               u"COUNT(ACTION_TIMING = 'BEFORE' AND EVENT_MANIPULATION = 'INSERT' OR NULL) bi, "
               u"COUNT(ACTION_TIMING = 'BEFORE' AND EVENT_MANIPULATION = 'UPDATE' OR NULL) bu "
               u"FROM INFORMATION_SCHEMA.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
               schema + u" AND EVENT_OBJECT_TABLE = " + table +
               u") g LEFT JOIN INFORMATION_SCHEMA.TABLES t ON t.TABLE_SCHEMA = " + schema +
               u" AND t.TABLE_NAME = " + table;
      });
  if (row == nullptr) return false;
  const char* cells[4] = {nullptr, nullptr, nullptr, nullptr};
  size_t lengths[4] = {0, 0, 0, 0};
  bool told = row->bFetchNext(0, &quiet) && row->bHasRow();
  for (int i = 0; told && i < 4; ++i) {
    // The table's type is NULL where the catalogue lists no such table.
    told = row->bGetRawColumn(i, &cells[i], &lengths[i]) && (cells[i] != nullptr || i == 3);
  }
  if (told) {
    auto text = [&](int i) { return std::string(cells[i], lengths[i]); };
    *facts = 0;
    if (text(1) != "0") *facts |= CNATableDescription::kBeforeInsert;
    if (text(2) != "0") *facts |= CNATableDescription::kBeforeUpdate;
    // One row: the name matched no other table.
    if (text(0) == "0" && cells[3] != nullptr && text(3) == "BASE TABLE" &&
        row->bFetchNext(0, &quiet) && !row->bHasRow()) {
      *facts |= CNATableDescription::kInsertsStoredAsSent;
    }
  }
  ReleaseBoth(row);
  return told;
}
