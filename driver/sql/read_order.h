// The order a table is read in: the read's directions, and the columns
// of the key the read is ordered on.
#ifndef QG_DRIVER_SQL_READ_ORDER_H_
#define QG_DRIVER_SQL_READ_ORDER_H_

#include <cstdint>

#include "support/ctstring.h"

// Read directions.
enum NAReadDirection : int32_t {
  kNAReadFirst = 0,
  kNAReadLast = 1,
  kNAReadNext = 2,
  kNAReadPrevious = 3,
  kNAReadStay = 4,
};

// One column of the key a read is ordered on.
struct NAKeyPart {
  CTString strName;
  bool bDescending = false;
  // Its place in the select list (from 0), -1 unknown: set only while the
  // ORDER BY is written, for a connection that orders by position.
  int nSelectPlace = -1;
  // The name of the table that owns the column; empty when not known.
  CTString strTable{};
  // The order holds an item once: one of the same name (letter case
  // ignored) and the same owning table is the same item; an owning table
  // not known on either side matches any.
  bool bIsSameItem(const char16_t* name, const char16_t* table) const {
    if (!strName.bEstEgalI(name != nullptr ? name : u"")) return false;
    return strTable.bEstVide() || table == nullptr || table[0] == 0 || strTable.bEstEgalI(table);
  }
};

#endif  // QG_DRIVER_SQL_READ_ORDER_H_
