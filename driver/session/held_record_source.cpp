#include "driver/session/held_record_source.h"

#include "driver/core/object_table.h"
#include "driver/core/refcounted.h"
#include "driver/session/copy_through.h"
#include "driver/sql/record_source.h"
#include "driver/sql/table_access.h"

NASessionRecordSource::~NASessionRecordSource() { NADrop(m_pSource); }

CNARecordSource* NASessionRecordSource::pclGet() const {
  return static_cast<CNARecordSource*>(m_pSource);
}

void NASessionRecordSource::Set(CNARefCounted* source) { NAHold(m_pSource, source); }

void NASessionRecordSource::Drop(CNAObjectTable& objects) {
  CNARecordSource* source = pclGet();
  if (source == nullptr) return;
  // This reference keeps the source while the objects hear of it.
  const CNARecordCacheBase* set = source->pclGetRecordSet();
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (objects.bNext(&cursor, &key, &object)) {
    static_cast<CNATableAccess*>(object)->OnRecordSourceGone(set);
    ReleaseBoth(object);
  }
  m_pSource = nullptr;
  ReleaseBoth(source);
}

bool NASessionRecordSource::bBuiltFor(CNATableAccess* access) const {
  CNARecordSource* source = pclGet();
  if (source == nullptr || access == nullptr) return false;
  return source->bIsBoundTo(access) ||
         (source->bIsOpen() && !access->bReadsThroughIndex() &&
          source->bIsOpenedRecordSet(access->pclGetFullCache()));
}

int32_t NASessionRecordSource::nEntryOfCurrent(CNATableAccess* reader, CNATableAccess* writer,
                                               CNARecordImage* current) const {
  CNARecordSource* source = pclGet();
  if (source == nullptr || !source->bIsOpen()) return -1;
  if (reader != nullptr && reader != writer && reader->bIsPositionValid() &&
      reader->pclGetFullCache() == source->pclGetRecordSet()) {
    // Its row is an entry of the record set.
    const int64_t row = reader->nGetCurrentRow();
    return row >= 0 && row <= 0x7FFFFFFF ? static_cast<int32_t>(row) : -1;
  }
  return current != nullptr ? source->nFindEntry(*current) : -1;
}

void NASessionRecordSource::CopyFrom(const NASessionRecordSource& source,
                                     INACopyContext* context) {
  NADrop(m_pSource);
  NAAdopt(m_pSource, NACopyThrough(source.m_pSource, context, [&](CNARefCounted* r) {
            return static_cast<CNARefCounted*>(
                NAAddRef(static_cast<CNARecordSource*>(r)->pclClone(context)));
          }));
}
