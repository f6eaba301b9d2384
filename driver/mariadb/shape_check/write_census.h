// The census of the write check: the driver's walk along a key read
// whole both ways, held against the server's order of the rows.
#ifndef QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CENSUS_H_
#define QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CENSUS_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/mariadb/shape_check/sql_client.h"
#include "driver/mariadb/shape_check/write_case.h"
#include "driver/session/dispatcher.h"

namespace qg::shape {

// The server's ranks of the rows of w along `key` (rid to rank), one map
// for each order a walk may soundly follow; none for the table's own order.
std::vector<std::map<int, int>> WalkRanks(SqlClient* judge, const WriteCase& c,
                                          const std::string& key);

// The census of the walk along `key` from the record `from` (-1 none),
// through the judge's connection; "" or what went wrong, its kind in *kind.
// See write_census.cpp.
std::string Census(SqlClient* judge, const WriteCase& c, CNADispatcher* dispatcher,
                   INAFileDescription* handle, const std::string& key, int from,
                   bool deleted, bool stale, bool in_transaction, const std::set<int>& written,
                   const std::set<int>& added, std::string* kind);

}  // namespace qg::shape

#endif  // QG_DRIVER_MARIADB_SHAPE_CHECK_WRITE_CENSUS_H_
