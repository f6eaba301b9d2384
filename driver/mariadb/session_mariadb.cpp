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

// What the catalogue says of a table an add writes into: a base table
// (not a view, nor a table the server versions) with no trigger stores the
// row an INSERT sends as sent.
bool CNASessionMariaDB::bAskInsertsStoredAsSent(const char16_t* name) {
  CNAError quiet;
  quiet.SetSilent(true);
  CNAStatementMariaDB* row = RunCatalogueQuery(
      pclGetConnection(), name, &quiet,
      [](const std::u16string& schema, const std::u16string& table) {
        return u"SELECT t.TABLE_TYPE, (SELECT COUNT(*) FROM INFORMATION_SCHEMA.TRIGGERS g "
               u"WHERE g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND "
               u"g.EVENT_OBJECT_TABLE = t.TABLE_NAME) "
               u"FROM INFORMATION_SCHEMA.TABLES t WHERE t.TABLE_SCHEMA = " +
               schema + u" AND t.TABLE_NAME = " + table;
      });
  if (row == nullptr) return false;
  bool stored_as_sent = false;
  const char* type = nullptr;
  const char* triggers = nullptr;
  size_t type_length = 0, triggers_length = 0;
  // One row: the name matched no other table.
  if (row->bFetchNext(0, &quiet) && row->bHasRow() &&
      row->bGetRawColumn(0, &type, &type_length) &&
      row->bGetRawColumn(1, &triggers, &triggers_length) && type != nullptr &&
      triggers != nullptr) {
    stored_as_sent = std::string(type, type_length) == "BASE TABLE" &&
                     std::string(triggers, triggers_length) == "0" &&
                     row->bFetchNext(0, &quiet) && !row->bHasRow();
  }
  ReleaseBoth(row);
  return stored_as_sent;
}

bool CNASessionMariaDB::bAskBeforeTriggers(const char16_t* name, uint8_t* kinds) {
  CNAError quiet;
  quiet.SetSilent(true);
  CNAStatementMariaDB* row = RunCatalogueQuery(
      pclGetConnection(), name, &quiet,
      [](const std::u16string& schema, const std::u16string& table) {
        return u"SELECT COUNT(EVENT_MANIPULATION = 'INSERT' OR NULL), "
               u"COUNT(EVENT_MANIPULATION = 'UPDATE' OR NULL) "
               u"FROM INFORMATION_SCHEMA.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
               schema + u" AND EVENT_OBJECT_TABLE = " + table +
               u" AND ACTION_TIMING = 'BEFORE'";
      });
  if (row == nullptr) return false;
  const char* inserts = nullptr;
  const char* updates = nullptr;
  size_t inserts_length = 0, updates_length = 0;
  const bool told = row->bFetchNext(0, &quiet) && row->bHasRow() &&
                    row->bGetRawColumn(0, &inserts, &inserts_length) &&
                    row->bGetRawColumn(1, &updates, &updates_length) && inserts != nullptr &&
                    updates != nullptr;
  if (told) {
    *kinds = 0;
    if (std::string(inserts, inserts_length) != "0") *kinds |= CNATableDescription::kBeforeInsert;
    if (std::string(updates, updates_length) != "0") *kinds |= CNATableDescription::kBeforeUpdate;
  }
  ReleaseBoth(row);
  return told;
}
