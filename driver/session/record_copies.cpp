#include "driver/session/record_copies.h"

#include "driver/core/object_table.h"
#include "driver/core/refcounted.h"
#include "driver/session/copy_through.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/table_access.h"

namespace {

constexpr uint32_t kRecordCacheLimit = 50;

}  // namespace

void NASessionRecordCopies::Make() {
  m_pCache1 = NAAddRef(new CNARecordCache());
  m_pCache1->SetLimits(kRecordCacheLimit, 0);
  m_pCache2 = NAAddRef(new CNARecordCache());
  m_pCache2->SetLimits(kRecordCacheLimit, 0);
}

void NASessionRecordCopies::Drop() {
  if (m_pCache1 != nullptr) m_pCache1->Clear();
  if (m_pCache2 != nullptr) m_pCache2->Clear();
  NADrop(m_pCache1);
  NADrop(m_pCache2);
}

void NASessionRecordCopies::Clear() {
  if (m_pCache1 != nullptr) m_pCache1->Clear();
  if (m_pCache2 != nullptr) m_pCache2->Clear();
  m_nCurrent = -1;
}

int32_t NASessionRecordCopies::nStore(CNARecordImage* image, CNAError* error) {
  if (m_pCache1 == nullptr || image == nullptr || image->pclGetRowBuffer() == nullptr) return -1;
  const int32_t entry = m_pCache1->nStoreRecord(image, error);
  // A record already held comes back with its entry: one more use for the
  // caller all the same.
  if (entry >= 0) m_pCache1->nAddRefEntry(entry);
  return entry;
}

void NASessionRecordCopies::AddRefEntry(int32_t n) {
  if (m_pCache1 != nullptr) m_pCache1->nAddRefEntry(n);
}

void NASessionRecordCopies::ReleaseEntry(int32_t n) {
  if (m_pCache1 != nullptr) m_pCache1->nReleaseEntry(n);
}

bool NASessionRecordCopies::bRead(int32_t n, CNARecordImage* record, CNAError* error) {
  if (m_pCache1 == nullptr || record == nullptr || n < 0 || n >= m_pCache1->nGetCount() ||
      m_pCache1->nGetUses(n) <= 0) {
    return false;
  }
  return m_pCache1->bReadRecord(record, n, error);
}

int32_t NASessionRecordCopies::nNotifyChange(int32_t kind, const CNARecordIdentifier* identifier,
                                             CNARecordImage* image, CNAError* error) {
  if (m_pCache1 == nullptr) return -1;
  return m_pCache1->nNotifyChange(kind, false, identifier, image, error);
}

int32_t NASessionRecordCopies::nInvalidate(const CNARecordIdentifier* identifier) {
  return m_pCache1 != nullptr ? m_pCache1->nInvalidateRecord(identifier) : -1;
}

bool NASessionRecordCopies::bIsEntryFree(int32_t n) {
  // An entry no holder uses any more is free as well as one marked invalid.
  return m_pCache1 != nullptr && n >= 0 && n < m_pCache1->nGetCount() &&
         (m_pCache1->nGetEntryState(n) == kNARecordInvalid || m_pCache1->nGetUses(n) == 0);
}

void NASessionRecordCopies::ReleaseLockedEntry(CNATableAccess* access) {
  if (access == nullptr || access->m_nLockedEntry < 0) return;
  if (m_pCache1 != nullptr) m_pCache1->nReleaseEntry(access->m_nLockedEntry);
  access->m_nLockedEntry = -1;
}

void NASessionRecordCopies::SetCurrent(int32_t n) {
  if (n == m_nCurrent) return;
  // The new use first: the old entry may be the same record.
  if (n >= 0 && m_pCache1 != nullptr && m_pCache1->nAddRefEntry(n) < 0) n = -1;
  if (m_nCurrent >= 0 && m_pCache1 != nullptr) m_pCache1->nReleaseEntry(m_nCurrent);
  m_nCurrent = n;
}

void NASessionRecordCopies::ReleaseCurrent() {
  if (m_nCurrent >= 0 && m_pCache1 != nullptr) {
    m_pCache1->nReleaseEntry(m_nCurrent);
    m_nCurrent = -1;
  }
}

void NASessionRecordCopies::CopyFrom(const NASessionRecordCopies& source,
                                     INACopyContext* context) {
  auto copy_cache = [&](CNARecordCache*& mine, CNARecordCache* theirs) {
    if (theirs == nullptr) return;
    NAAdopt(mine, NACopyThrough(theirs, context, [](CNARecordCache* c) {
              return NAAddRef(static_cast<CNARecordCache*>(c->pclClone(nullptr)));
            }));
  };
  copy_cache(m_pCache1, source.m_pCache1);
  copy_cache(m_pCache2, source.m_pCache2);
}

void NASessionRecordCopies::ReleaseUsesOf(const NASessionRecordCopies& source,
                                          CNAObjectTable& theirs) {
  if (m_pCache1 == nullptr || m_pCache1 == source.m_pCache1) return;
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (theirs.bNext(&cursor, &key, &object)) {
    for (int32_t entry : static_cast<CNATableAccess*>(object)->HeldCacheEntries()) {
      m_pCache1->nReleaseEntry(entry);
    }
    ReleaseBoth(object);
  }
}
