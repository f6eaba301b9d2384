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

// What the catalogue says of a table an add writes into: a base table
// (not a view, nor a table the server versions) with no trigger stores the
// row an INSERT sends as sent.
bool CNASessionMariaDB::bAskInsertsStoredAsSent(const char16_t* name) {
  CNAConnection* connection = pclGetConnection();
  if (connection == nullptr || name == nullptr || name[0] == 0) return false;
  // A name with a database in it is not looked for as it stands.
  for (const char16_t* c = name; *c != 0; ++c) {
    if (*c == u'.' || *c == u'`') return false;
  }
  CNAError quiet;
  quiet.SetSilent(true);
  auto literal = [&](const char16_t* text, std::u16string* out) {
    CDualString dual(-2, -2);
    CAny value;
    value.SetDSTRW(text);
    if (!connection->bValueLiteral(&quiet, &dual, value, 0, false)) return false;
    *out = dual.pszGetW();
    return true;
  };
  std::u16string table, schema = u"DATABASE()";
  const char16_t* database = connection->pszGetDescriptionDatabase();
  if (!literal(name, &table) ||
      (database != nullptr && database[0] != 0 && !literal(database, &schema))) {
    return false;
  }
  const std::u16string text =
      u"SELECT t.TABLE_TYPE, (SELECT COUNT(*) FROM INFORMATION_SCHEMA.TRIGGERS g WHERE "
      u"g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND g.EVENT_OBJECT_TABLE = t.TABLE_NAME) "
      u"FROM INFORMATION_SCHEMA.TABLES t WHERE t.TABLE_SCHEMA = " + schema +
      u" AND t.TABLE_NAME = " + table;
  CNAManager* manager = connection->pclGetManager();
  CNASQLService* service = manager != nullptr ? manager->pclGetSQLService() : nullptr;
  CNASQLServiceMariaDB local(nullptr);
  CNAStatement* result = (service != nullptr ? service : &local)
                             ->pclExecuteQuery(connection, text.c_str(), &quiet);
  if (result == nullptr) return false;
  bool stored_as_sent = false;
  auto* row = dynamic_cast<CNAStatementMariaDB*>(result);
  const char* type = nullptr;
  const char* triggers = nullptr;
  size_t type_length = 0, triggers_length = 0;
  // One row: the name matched no other table.
  if (row != nullptr && result->bFetchNext(0, &quiet) && result->bHasRow() &&
      row->bGetRawColumn(0, &type, &type_length) &&
      row->bGetRawColumn(1, &triggers, &triggers_length) && type != nullptr &&
      triggers != nullptr) {
    stored_as_sent = std::string(type, type_length) == "BASE TABLE" &&
                     std::string(triggers, triggers_length) == "0" &&
                     result->bFetchNext(0, &quiet) && !result->bHasRow();
  }
  ReleaseBoth(result);
  return stored_as_sent;
}
