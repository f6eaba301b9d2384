// What a walk keeps of the rows it read and then modified, to pass over
// them once when its later fetches bring them again (see
// CNATableAccess::KeepRowsToPassOver).
#ifndef QG_DRIVER_SQL_PASS_OVER_H_
#define QG_DRIVER_SQL_PASS_OVER_H_

#include <cstdint>
#include <vector>

#include "driver/sql/row_values.h"

struct NAPassOver {
  // Names not yet met, kept across the walk's fetches in one direction
  // while each statement the table access runs is one of those fetches
  // (bWalkFetch): any other, or a fetch the other way, empties them.
  std::vector<NARowValues> aNames;
  bool bForward = true;
  bool bWalkFetch = false;
  // Rows of the open result passed over (marked deleted in the row map):
  // a read from an end of the rows held starts anew and shows them.
  // Emptied with the row map.
  std::vector<int64_t> anRows;
};

#endif  // QG_DRIVER_SQL_PASS_OVER_H_
