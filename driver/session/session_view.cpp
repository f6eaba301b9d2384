// The session's answers to the SQL layer's view that are not session
// methods of the same name (session_view.h).
#include "driver/core/connection.h"
#include "driver/core/host_interfaces.h"
#include "driver/session/manager.h"
#include "driver/session/session.h"

bool CNASession::bInQueryMode() const { return m_nQueryMode != 0; }

uint32_t CNASession::nGetFlags() const { return m_nFlags; }

bool CNASession::bHasRawSQLFlag() const { return (m_nFlags & kNASessionRawSQL) != 0; }

CNATableAccess* CNASession::pclNewTableAccessOn(CNAConnection* connection) {
  CNAManager* manager = connection != nullptr ? connection->pclGetManager() : nullptr;
  return manager != nullptr ? manager->pclNewTableAccess(this, connection) : nullptr;
}

bool CNASession::bPrepareWholeRead(CNATableAccess* access, CNAError* error) {
  return bPrepareRead(access, u"", 1, error);
}

// The context files the session under its own address (CopyFrom registers
// `this` as a CNASession*), not under the view's.
NASessionView* CNASession::pclCopyIn(INACopyContext* context) {
  if (context == nullptr) return nullptr;
  void* copy = context->pFindCopy(static_cast<const CNASession*>(this));
  return copy != nullptr ? static_cast<CNASession*>(copy) : nullptr;
}

NASessionView* CNASession::pclCloneView(INACopyContext* context) { return pclClone(context); }
