// The key a read is ordered on, resolved once from the name the host asks
// for: the column (or composite key) of the table description it names,
// the parts of the order in turn and whether they tell every row apart.
#ifndef QG_DRIVER_SQL_ORDER_KEY_H_
#define QG_DRIVER_SQL_ORDER_KEY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "driver/sql/read_order.h"
#include "support/ctstring.h"

class CNAColumn;
class CNATableDescription;
class INAFileDescription;

// Which directions of a read a key sorts the other way (CNAColumn's
// bSortsReversed): a read in such a direction runs the key's whole order
// the other way, its parts' own directions kept.
enum NAReversedSorting : uint8_t {
  kNAReversedNone = 0,
  kNAReversedAscending = 1,
  kNAReversedDescending = 2,
};

struct NAOrderKey {
  // The name as asked for ("" for a read along no key name).
  CTString strName;
  // The column or composite key of the description the name stands for;
  // borrowed from that description (valid while it is), null for no name.
  const CNAColumn* pclKey = nullptr;
  // The order's parts: the key's own (each in its direction in the key),
  // then those that make it total (see NAResolveOrderKey).
  std::vector<NAKeyPart> astParts;
  uint8_t nReversed = kNAReversedNone;  // NAReversedSorting bits
  // A unique key none of whose parts may be NULL is among the parts: no
  // two rows are equal on them.
  bool bTotal = false;
  // The server's index holding the key in its order ("" none).
  std::u16string strServerIndex;

  bool bIsUnique() const;
  // Whether a read in direction `descending` runs the other way.
  bool bSortsReversed(bool descending) const {
    return (nReversed & (descending ? kNAReversedDescending : kNAReversedAscending)) != 0;
  }
};

enum class NAOrderKeyResult {
  kResolved,    // a name the description knows, or no name at all
  kUnknownKey,  // a name that is neither a key, a column nor a host item's
};

// The key column of `table` that `name` names, without regard to case: a
// key (composite ones included) first, then a column; else the column of
// the SQL name of the host item of that name in `file` (the host reads by
// its item's name). Null for an empty name or one nothing answers to.
CNAColumn* NAFindKeyColumn(CNATableDescription* table, const char16_t* name,
                           INAFileDescription* file);

// Resolves `name` over `table` into `out`. The parts are the key's own,
// then, when the key is not unique or a part may be NULL, those of a
// unique key none of whose parts may be NULL (the primary key first),
// else every column of the table (rows equal in every column are the same
// row to a reader). No name gives no parts: the read's order is then the
// table access object's to make.
NAOrderKeyResult NAResolveOrderKey(CNATableDescription* table, const char16_t* name,
                                   INAFileDescription* file, NAOrderKey* out);

#endif  // QG_DRIVER_SQL_ORDER_KEY_H_
