// What the SQL generator's source files share; no other caller uses it.
#ifndef QG_DRIVER_SQL_SQL_GENERATOR_PARTS_H_
#define QG_DRIVER_SQL_SQL_GENERATOR_PARTS_H_

#include <cstdint>

#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_scanner.h"
#include "support/any.h"

class CNADescriptor;
class CNAError;

// The place a rewrite has reached in the text of a parsed query.
struct CNASQLGenerator::Walk {
  const char16_t* text = nullptr;
  int32_t len = 0;
  int32_t cur = 0;
  CNASQLScanner scanner;
  CNAError* error = nullptr;
  const CNASQLGenerator* extra = nullptr;
  bool keepOrderBy = false;
  int stoppedAt = -1;
};

namespace qg::sqlgen {

// Internal-error site of the generator.
constexpr uint32_t kSite = 10;

// Whether a Velisc type code is one of the text types.
bool IsTextType(int code);

// The value a marker made by the generator carries; null for any other.
CAny* MarkerAny(const CNADescriptor& marker);

}  // namespace qg::sqlgen

#endif  // QG_DRIVER_SQL_SQL_GENERATOR_PARTS_H_
