// A session's copy (the registry's copy operation and the clone of slot
// 58): the members a copy context reaches once are copied once, the
// record caches and positions with their uses, the table access objects
// under the same names.
#include <new>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/core/host_interfaces.h"
#include "driver/session/copy_through.h"
#include "driver/session/dispatcher.h"
#include "driver/session/manager.h"
#include "driver/session/session.h"
#include "driver/sql/file_description.h"
#include "driver/sql/filter.h"
#include "driver/sql/query.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"

void CNASession::CopyFrom(CNASession* source, INACopyContext* context) {
  if (source == nullptr || source == this) return;
  // Members that refer back to their session (the record source) find this
  // copy through the context: a copy made without one uses its own.
  const bool given_context = context != nullptr;
  CNACopyContext own_context;
  if (context == nullptr) context = &own_context;
  if (context->pFindCopy(source) == nullptr) context->bRegisterCopy(source, this);
  CNALock source_lock(&source->m_clLock);
  CNALock lock(&m_clLock);

  NADrop(m_pActiveFilter);
  if (source->m_pActiveFilter != nullptr) {
    NAAdopt(m_pActiveFilter, NACopyThrough(source->m_pActiveFilter, context,
                                           [](CNAFilter* f) { return NAAddRef(f->pclClone()); }));
  }
  m_clCopies.CopyFrom(source->m_clCopies, context);

  // The connection: a copy per context when the manager says so, else
  // shared; made first, so that the table access objects write on it.
  CNAConnection* connection = source->m_pConnection;
  CNAManager* manager = connection != nullptr ? connection->pclGetManager() : nullptr;
  if (connection != nullptr && manager != nullptr && manager->bPerContextConnections() &&
      given_context) {
    CNAConnection* copy = static_cast<CNAConnection*>(context->pFindCopy(connection));
    if (copy == nullptr) copy = connection->pclCreate(context, 0, 0);
    NAHold(m_pConnection, copy != nullptr ? copy : connection);
  } else {
    NAHold(m_pConnection, connection);
  }
  // The descriptions and the record source: copies of the copy's own, made
  // before the table access objects, whose key filters read the copied
  // logical description; the record source belongs to this session.
  NADrop(m_pTableDescription);
  NAAdopt(m_pTableDescription,
          NACopyThrough(source->m_pTableDescription, context, [&](CNATableDescription* t) {
            return t->pclCreateCopy(context, 0, nullptr);
          }));
  NADrop(m_pQuery);
  NAAdopt(m_pQuery,
          NACopyThrough(source->m_pQuery, context, [](CNAQuery* q) { return q->pclClone(); }));
  NADrop(m_pLogical);
  NAAdopt(m_pLogical, NACopyThrough(source->m_pLogical, context, [&](CNARefCounted* l) {
            return static_cast<CNARefCounted*>(
                NAAddRef(static_cast<CNAFileDescription*>(l)->pclClone(context, nullptr)));
          }));
  // The copied query describes the copy's own result.
  if (m_pQuery != nullptr) {
    m_pQuery->SetLogicalDescription(static_cast<CNAFileDescription*>(m_pLogical));
  }
  m_clRecordSource.CopyFrom(source->m_clRecordSource, context);
  // Table access objects under the same names; the current one and the
  // SQL-text object map to their copies.
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (source->m_tabAccess.bNext(&cursor, &key, &object)) {
    const char16_t* name = reinterpret_cast<const char16_t*>(key);
    CNATableAccess* theirs = static_cast<CNATableAccess*>(object);
    CNARefCounted* existing = nullptr;
    if (m_tabAccess.bFind(name, &existing)) {
      ReleaseBoth(existing);
    } else {
      CNATableAccess* copy =
          NACopyThrough(theirs, context, [&](CNATableAccess* t) { return t->pclClone(context); });
      if (copy != nullptr) {
        m_tabAccess.bAdd(name, copy);
        if (source->m_pCurrentAccess == theirs) m_pCurrentAccess = copy;
        if (source->m_pSQLText == theirs) NAHold(m_pSQLText, copy);
        ReleaseBoth(copy);
      }
    }
    ReleaseBoth(object);
  }
  if (source->m_pSQLText != nullptr && m_pSQLText == nullptr) {
    NAAdopt(m_pSQLText, NACopyThrough(source->m_pSQLText, context,
                                      [&](CNATableAccess* t) { return t->pclClone(context); }));
  }

  // The copied record cache 1 counts the uses of every holder in the
  // source. The copy's positions take over those of the source's
  // positions, and its cached current entry that of the source's; the
  // table access objects copied hold no entry, so their uses go.
  m_clCopies.ReleaseUsesOf(source->m_clCopies, source->m_tabAccess);
  // Saved positions under the same serial numbers: copies, standing on
  // this session's table access objects and holding entries of its record
  // cache 1, so that neither session moves or frees what the other uses.
  m_clPositions.CopyFrom(source->m_clPositions, context, this, m_tabAccess);

  if (source->m_piFile != nullptr) source->m_piFile->AddRef();
  if (m_piFile != nullptr) m_piFile->Release();
  m_piFile = source->m_piFile;
  if (source->m_piFileCopy != nullptr) source->m_piFileCopy->AddRef();
  if (m_piFileCopy != nullptr) m_piFileCopy->Release();
  m_piFileCopy = source->m_piFileCopy;

  m_bOpen = source->m_bOpen;
  m_nAccessMode = source->m_nAccessMode;
  m_nFlags = source->m_nFlags;
  m_strQueryTable = source->m_strQueryTable;
  m_bOpenedOnHostQuery = source->m_bOpenedOnHostQuery;
  m_nQueryMode = source->m_nQueryMode;
  m_nKeyRange = source->m_nKeyRange;
  m_nNotifyFlags = source->m_nNotifyFlags;
  m_nIndexSelection = source->m_nIndexSelection;
  m_strQuotedTable = source->m_strQuotedTable;
  m_nReserved = source->m_nReserved;
  m_clCopies.CopyCurrentFrom(source->m_clCopies);
  m_nUnnamedColumn = source->m_nUnnamedColumn;
  m_nFirstRead = source->m_nFirstRead;
  m_strDisplayName = source->m_strDisplayName;
  m_nRecordSize = source->m_nRecordSize;
  m_nQueryObject = source->m_nQueryObject;
  CNADispatcher* owner = source->pclGetOwner();
  lock.Leave();
  source_lock.Leave();
  SetOwner(owner);
  if (owner != nullptr) owner->AddSession(this);
}

CNASession* CNASession::pclClone(INACopyContext* context) {
  CNASession* copy = new (std::nothrow) CNASession();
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
