// The session's record cache 1 as the host, the SQL layer and the session's
// own reads reach it (NASessionRecordCopies holds the caches): each call
// takes the session's lock; the records stored are the current or saved
// record of the logical description.
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/sql/file_description.h"
#include "driver/sql/table_access.h"

namespace {

CNAFileDescription* LogicalOf(CNARefCounted* logical) {
  return static_cast<CNAFileDescription*>(logical);
}

}  // namespace

int32_t CNASession::nCacheRecord(CNATableAccess* access, CNAError* error) {
  CNALock lock(&m_clLock);
  CNAFileDescription* logical = LogicalOf(m_pLogical);
  if (logical == nullptr) return -1;
  // The record an object stands on is the current record it read into the
  // logical description; without one, the saved record.
  const bool stands = access != nullptr && access->bIsPositionValid() && !access->bIsOutOfRange() &&
                      access == m_pCurrentAccess;
  return m_clCopies.nStore(stands ? logical->pclGetCurrentImage() : logical->pclGetSavedImage(),
                           error);
}

int32_t CNASession::nCacheRecordImage(CNAError* error) {
  CNALock lock(&m_clLock);
  CNAFileDescription* logical = LogicalOf(m_pLogical);
  return logical != nullptr ? m_clCopies.nStore(logical->pclGetCurrentImage(), error) : -1;
}

void CNASession::AddRefCacheEntry(int32_t n) {
  CNALock lock(&m_clLock);
  m_clCopies.AddRefEntry(n);
}

void CNASession::ReleaseCacheEntry(int32_t n) {
  CNALock lock(&m_clLock);
  m_clCopies.ReleaseEntry(n);
}

bool CNASession::bReadCachedRecord(int32_t n, CNARecordImage* record, CNAError* error) {
  CNALock lock(&m_clLock);
  return m_clCopies.bRead(n, record, error);
}

bool CNASession::bReadCachedRecordCurrent(int32_t n, CNAError* error) {
  CNALock lock(&m_clLock);
  CNAFileDescription* logical = LogicalOf(m_pLogical);
  return logical != nullptr && bReadCachedRecord(n, logical->pclGetSavedImage(), error);
}

bool CNASession::bReadCachedRecordOf(CNATableAccess* access, CNAError* error) {
  CNALock lock(&m_clLock);
  return access != nullptr && bReadCachedRecordCurrent(access->m_nLockedEntry, error);
}

int32_t CNASession::nNotifyCacheChange(int32_t kind, const CNARecordIdentifier* identifier,
                                       CNARecordImage* image, CNAError* error) {
  CNALock lock(&m_clLock);
  return m_clCopies.nNotifyChange(kind, identifier, image, error);
}

int32_t CNASession::nInvalidateCachedRecord(const CNARecordIdentifier* identifier) {
  CNALock lock(&m_clLock);
  return m_clCopies.nInvalidate(identifier);
}

bool CNASession::bIsCacheEntryFree(int32_t n) {
  CNALock lock(&m_clLock);
  return m_clCopies.bIsEntryFree(n);
}

void CNASession::SetCachedCurrent(int32_t n) {
  CNALock lock(&m_clLock);
  m_clCopies.SetCurrent(n);
}

void CNASession::ReleaseLockedEntry(CNATableAccess* access) {
  CNALock lock(&m_clLock);
  m_clCopies.ReleaseLockedEntry(access);
}
