// Pieces the session's write files share (session_writes.cpp,
// session_create.cpp, session_write_failures.cpp); no other caller.
#ifndef QG_DRIVER_SESSION_WRITE_PARTS_H_
#define QG_DRIVER_SESSION_WRITE_PARTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "driver/sql/column.h"
#include "driver/sql/table_description.h"

namespace nawrite {

// Write kinds (slot 68's kind, the notifications' kind).
enum Kind : int32_t {
  kUpdate = 2,
  kInsert = 3,
  kDelete = 4,
  kDeleteAll = 5,
  kCreate = 6,
  kDrop = 9
};

// The session's error site.
constexpr uint32_t kSite = 3;

inline std::u16string Text(const char16_t* text) { return text != nullptr ? text : u""; }

// The columns of a key (its parts, or itself).
inline std::vector<CNAColumn*> KeyColumns(CNAColumn* key) {
  std::vector<CNAColumn*> columns;
  if (key->bIsComposite()) {
    for (int i = 1; i <= key->nGetPartCount(); ++i) {
      if (key->pclGetPart(i) != nullptr) columns.push_back(key->pclGetPart(i));
    }
  } else {
    columns.push_back(key);
  }
  return columns;
}

// The index of `column` in the table description, -1 when not there.
inline int ColumnIndex(CNATableDescription* table, const CNAColumn* column) {
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    if (table->pclColumnAt(i) == column) return i;
  }
  return -1;
}

}  // namespace nawrite

#endif  // QG_DRIVER_SESSION_WRITE_PARTS_H_
