#include "driver/session/saved_positions.h"

#include <atomic>
#include <string>

#include "driver/core/refcounted.h"
#include "driver/sql/saved_position.h"
#include "driver/sql/table_access.h"

namespace {

std::atomic<uint32_t> g_nPositionSerial{0};

// The name a position is filed under among its table access object's
// named objects: not a name the host gives a filter or a key.
std::u16string PositionFilingName(uint32_t serial) {
  const std::string text = "$QGPosition" + std::to_string(serial);
  return std::u16string(text.begin(), text.end());
}

CNATableAccess* LinkedAccess(CNASavedPosition* position) {
  return position != nullptr ? dynamic_cast<CNATableAccess*>(position->pclGetLinkedObject())
                             : nullptr;
}

}  // namespace

uint32_t NASessionPositions::nNextSerial() { return ++g_nPositionSerial; }

uint32_t NASessionPositions::nFreeSerial() {
  for (;;) {
    uint32_t serial = nNextSerial();
    if (serial == 0) continue;
    CNARefCounted* held = pclFind(serial);
    if (held == nullptr) return serial;
    ReleaseBoth(held);
  }
}

bool NASessionPositions::bAdd(uint32_t serial, CNARefCounted* position) {
  return m_tabPositions.bAdd(serial, position);
}

CNARefCounted* NASessionPositions::pclFind(uint32_t serial) {
  CNARefCounted* object = nullptr;
  return m_tabPositions.bFind(serial, &object) ? object : nullptr;
}

std::vector<uint32_t> NASessionPositions::Serials() {
  std::vector<uint32_t> serials;
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (m_tabPositions.bNext(&cursor, &key, &object)) {
    serials.push_back(static_cast<uint32_t>(key));
    ReleaseBoth(object);
  }
  return serials;
}

bool NASessionPositions::bFile(uint32_t serial, CNASavedPosition* position) {
  CNATableAccess* access = LinkedAccess(position);
  if (access == nullptr) return true;
  return access->bRegisterObject(PositionFilingName(serial).c_str(), position);
}

void NASessionPositions::Forget(uint32_t serial) {
  CNARefCounted* held = pclFind(serial);
  if (held == nullptr) return;
  // Unfiled from its object first: the object's reference is the one that
  // would keep the position (and, through it, the object) alive.
  CNATableAccess* access = LinkedAccess(dynamic_cast<CNASavedPosition*>(held));
  if (access != nullptr) access->bUnregisterObject(PositionFilingName(serial).c_str());
  m_tabPositions.bRemove(static_cast<uintptr_t>(serial));
  ReleaseBoth(held);
}

void NASessionPositions::CopyFrom(NASessionPositions& source, INACopyContext* context,
                                  CNARefCounted* session, CNAObjectTable& objects) {
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (source.m_tabPositions.bNext(&cursor, &key, &object)) {
    CNARefCounted* existing = nullptr;
    if (m_tabPositions.bFind(key, &existing)) {
      ReleaseBoth(existing);
    } else {
      auto* theirs = dynamic_cast<CNASavedPosition*>(object);
      CNASavedPosition* copy = theirs != nullptr ? theirs->pclClone(context) : nullptr;
      if (copy != nullptr) {
        AddRefBoth(copy);
        copy->SetSession(session);
        // A linked object the context did not copy is looked up by name
        // among the copy's own.
        CNARefCounted* linked = copy->pclGetLinkedObject();
        if (linked != nullptr && linked == theirs->pclGetLinkedObject()) {
          CNARefCounted* mine = nullptr;
          const char16_t* name = copy->pszGetName() != nullptr ? copy->pszGetName() : u"";
          if (objects.bFind(name, &mine)) {
            copy->SetLinkedObject(mine);
            ReleaseBoth(mine);
          } else {
            copy->SetLinkedObject(nullptr);
          }
        }
        m_tabPositions.bAdd(key, copy);
        bFile(static_cast<uint32_t>(key), copy);
        ReleaseBoth(copy);
      }
    }
    ReleaseBoth(object);
  }
}
