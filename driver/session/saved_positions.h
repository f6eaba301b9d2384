// NASessionPositions: the positions one session saved for the host, by
// serial number (slots 28 to 32 and 79 read and write them).
//
// Owns: the table of positions, one reference on each. A position standing
// on a table access object is also filed among that object's named objects
// (bFile), whose reference keeps it while the object lives; Forget unfiles
// it before the table lets it go.
//
// Callers: the session only, with the session's lock held; the table has
// no lock of its own. The serial counter is process-wide and atomic.
#ifndef QG_DRIVER_SESSION_SAVED_POSITIONS_H_
#define QG_DRIVER_SESSION_SAVED_POSITIONS_H_

#include <cstdint>
#include <vector>

#include "driver/core/object_table.h"

class CNARefCounted;
class CNASavedPosition;
class INACopyContext;

class NASessionPositions {
 public:
  NASessionPositions() = default;
  NASessionPositions(const NASessionPositions&) = delete;
  NASessionPositions& operator=(const NASessionPositions&) = delete;

  // Files `position` (the table takes a reference); false when the serial
  // is taken or memory runs out.
  bool bAdd(uint32_t serial, CNARefCounted* position);
  // The position of `serial` with one more reference, else null.
  CNARefCounted* pclFind(uint32_t serial);
  uint32_t nGetCount() const { return m_tabPositions.nGetCount(); }
  // Every serial held now (a snapshot: forgetting them one by one is safe).
  std::vector<uint32_t> Serials();
  // Unfiles the position from its object and lets it go; nothing when the
  // serial holds none.
  void Forget(uint32_t serial);
  // Empties the table (after every serial was forgotten).
  void Clear() { m_tabPositions.Clear(); }

  // The next process-wide serial number (first 1).
  static uint32_t nNextSerial();
  // The next serial no position of this table holds; 0 is never handed out
  // (a wrapped counter skips it and every serial still in use).
  uint32_t nFreeSerial();
  // Files the position among its table access object's named objects
  // (true when it stands on none).
  static bool bFile(uint32_t serial, CNASavedPosition* position);

  // Copies of the positions of `source` under the same serials, serials
  // this table holds already excepted: each stands for `session`, and a
  // linked object the context did not copy is looked up by name among
  // `objects` (the copy's table access objects; none found: no object).
  void CopyFrom(NASessionPositions& source, INACopyContext* context, CNARefCounted* session,
                CNAObjectTable& objects);

 private:
  CNAObjectTable m_tabPositions{CNAObjectTable::kNumberForm};
};

#endif  // QG_DRIVER_SESSION_SAVED_POSITIONS_H_
