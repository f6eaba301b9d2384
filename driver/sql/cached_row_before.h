// What a walk read through its record cache keeps of a cache row before a
// write in the connection's transaction changes it: a rollback puts the
// row back as the server holds it again (see
// CNATableAccess::KeepCachedRowBefore).
#ifndef QG_DRIVER_SQL_CACHED_ROW_BEFORE_H_
#define QG_DRIVER_SQL_CACHED_ROW_BEFORE_H_

#include <cstddef>
#include <cstdint>

#include "driver/sql/row_values.h"

class CNARecordImage;

struct NACachedRowBefore {
  // Savepoints set when the row was kept: a rollback to savepoint `at`
  // (the at-th, from 0) takes back the writes kept at a level above `at`.
  size_t nLevel = 0;
  // The cache entry as it stood (one reference; null when none could be
  // had: the row then leaves the walk on a rollback).
  CNARecordImage* pImage = nullptr;
  uint32_t nState = 0;
  // What named the record then; none: named as read.
  bool bNamed = false;
  NARowValues stNamed;
};

#endif  // QG_DRIVER_SQL_CACHED_ROW_BEFORE_H_
