#include "driver/sql/descriptor.h"

#include <new>

#include "driver/core/connection.h"
#include "driver/sql/object_factory.h"
#include "driver/sql/item.h"
#include "driver/sql/value.h"

CNADescriptor::~CNADescriptor() {
  NADrop(m_pValue);
  NADrop(m_pItem);
  NADrop(m_pConnection);
}

CNADescriptor* CNADescriptor::pclCreate(CNAConnection* connection, int32_t first,
                                        int32_t second, const char16_t* name, CNAItem* item,
                                        CNAValue* value, char16_t escape) {
  NAObjectFactory* factory = NAGetObjectFactory();
  CNADescriptor* made = factory != nullptr ? factory->pclNewDescriptorObject() : nullptr;
  if (made == nullptr) made = new (std::nothrow) CNADescriptor;
  if (made == nullptr) return nullptr;
  AddRefBoth(made);
  made->Init(connection, first, second, name);
  made->SetItem(item);
  made->SetValue(value);
  made->SetEscape(escape);
  return made;
}

void CNADescriptor::Init(CNAConnection* connection, int32_t first, int32_t second,
                         const char16_t* name) {
  NAHold(m_pConnection, connection);
  m_nFirst = first;
  m_nSecond = second;
  m_strName.Set(name);
}

void CNADescriptor::SetItem(CNAItem* item) { NAHold(m_pItem, item); }
void CNADescriptor::SetValue(CNAValue* value) { NAHold(m_pValue, value); }

bool CNADescriptor::bEquals(const CNADescriptor& other) const {
  if (m_nFirst != other.m_nFirst || m_nSecond != other.m_nSecond) return false;
  if (m_pItem == nullptr || other.m_pItem == nullptr) return m_pItem == other.m_pItem;
  const char16_t* a = m_pItem->pszGetName();
  const char16_t* b = other.m_pItem->pszGetName();
  return CTString(a != nullptr ? a : u"").bEstEgalI(b != nullptr ? b : u"");
}
