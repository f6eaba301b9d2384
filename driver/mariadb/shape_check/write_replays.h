// The write check's table of replayed cases: each runs as the check runs
// a drawn case, and must pass.
#ifndef QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_REPLAYS_H_
#define QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_REPLAYS_H_

#include <span>

#include "driver/mariadb/shape_check/write_case.h"

namespace qg::shape {

// Cases replayed as the check prints them (found ones, or written by
// hand). A case naming a known fault runs only with QG_SHAPE_MATRIX=all;
// once its fault is mended, drop the name.
struct Replay {
  const char* create_sql;
  const char* insert_sql;
  WriteSettings settings;
  bool unicode_off;
  const char* steps;
  const char* known_fault = nullptr;
  const char* query = nullptr;  // a SELECT opened as the file, else the table
};

// Every replayed case, in the order of the table.
std::span<const Replay> Replays();

}  // namespace qg::shape

#endif  // QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_REPLAYS_H_
