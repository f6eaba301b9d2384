#include "driver/sql/order_key.h"

#include "driver/core/host_interfaces.h"
#include "driver/sql/column.h"
#include "driver/sql/table_description.h"

namespace {

CNAColumn* FindKeyByName(CNATableDescription* table, const char16_t* name) {
  if (table == nullptr || name == nullptr || name[0] == 0) return nullptr;
  CTString wanted(name);
  for (int i = 0; i < table->nGetKeyCount(); ++i) {
    CNAColumn* key = table->pclKeyAt(i);
    if (key != nullptr && wanted.bEstEgalI(key->pszGetName())) return key;
  }
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    if (column != nullptr && wanted.bEstEgalI(column->pszGetName())) return column;
  }
  return nullptr;
}

// The key's columns: its parts, or itself when it is not composite.
std::vector<CNAColumn*> ColumnsOf(const CNAColumn* key) {
  std::vector<CNAColumn*> out;
  if (key->bIsComposite()) {
    for (int i = 1; i <= key->nGetPartCount(); ++i) {
      if (key->pclGetPart(i) != nullptr) out.push_back(key->pclGetPart(i));
    }
  } else {
    out.push_back(const_cast<CNAColumn*>(key));
  }
  return out;
}

// A unique key none of whose parts may be NULL tells every row apart.
bool Identifies(const CNAColumn* key) {
  if (key == nullptr || !key->bIsUnique()) return false;
  std::vector<CNAColumn*> columns = ColumnsOf(key);
  if (columns.empty()) return false;
  for (const CNAColumn* c : columns) {
    if (c->bIsNullable()) return false;
  }
  return true;
}

// The first unique key of `table` none of whose parts may be NULL, a
// primary one first; keys before columns on each pass.
const CNAColumn* TotalKey(CNATableDescription* table) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < table->nGetKeyCount(); ++i) {
      CNAColumn* other = table->pclKeyAt(i);
      if (Identifies(other) && (pass == 1 || other->bIsPrimary())) return other;
    }
    for (int i = 0; i < table->nGetColumnCount(); ++i) {
      CNAColumn* column = table->pclColumnAt(i);
      if (Identifies(column) && (pass == 1 || column->bIsPrimary())) return column;
    }
  }
  return nullptr;
}

void AddPart(std::vector<NAKeyPart>* parts, const CNAColumn* column, bool descending) {
  for (const NAKeyPart& p : *parts) {
    if (p.bIsSameItem(column->pszGetName(), column->pszGetTable())) return;
  }
  NAKeyPart part;
  part.strName = column->pszGetName();
  part.strTable = column->pszGetTable() != nullptr ? column->pszGetTable() : u"";
  part.bDescending = descending;
  parts->push_back(part);
}

}  // namespace

bool NAOrderKey::bIsUnique() const { return pclKey != nullptr && pclKey->bIsUnique(); }

CNAColumn* NAFindKeyColumn(CNATableDescription* table, const char16_t* name,
                           INAFileDescription* file) {
  CNAColumn* column = FindKeyByName(table, name);
  if (column != nullptr || file == nullptr || name == nullptr || name[0] == 0) return column;
  const int32_t items = file->nGetItemCount();
  CTString wanted(name);
  for (int32_t i = 0; i < items; ++i) {
    NAHostItem host;
    if (file->bGetItem(i, &host) && host.pszSqlName != nullptr && host.pszSqlName[0] != 0 &&
        host.pszName != nullptr && wanted.bEstEgalI(host.pszName)) {
      return FindKeyByName(table, host.pszSqlName);
    }
  }
  return nullptr;
}

NAOrderKeyResult NAResolveOrderKey(CNATableDescription* table, const char16_t* name,
                                   INAFileDescription* file, NAOrderKey* out) {
  *out = NAOrderKey();
  out->strName = name != nullptr ? name : u"";
  const CNAColumn* key = NAFindKeyColumn(table, name, file);
  if (key == nullptr) {
    return name != nullptr && name[0] != 0 ? NAOrderKeyResult::kUnknownKey
                                           : NAOrderKeyResult::kResolved;
  }
  out->pclKey = key;
  out->nReversed = static_cast<uint8_t>((key->bSortsReversed(false) ? kNAReversedAscending : 0) |
                                        (key->bSortsReversed(true) ? kNAReversedDescending : 0));
  out->strServerIndex = key->pszGetServerIndex();
  int n = 0;
  for (const CNAColumn* part : ColumnsOf(key)) {
    AddPart(&out->astParts, part, key->bIsPartDescending(++n));
  }
  if (Identifies(key)) {
    out->bTotal = true;
    return NAOrderKeyResult::kResolved;
  }
  if (table == nullptr) return NAOrderKeyResult::kResolved;
  if (const CNAColumn* total = TotalKey(table)) {
    for (const CNAColumn* part : ColumnsOf(total)) AddPart(&out->astParts, part, false);
    out->bTotal = true;
    return NAOrderKeyResult::kResolved;
  }
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    const CNAColumn* column = table->pclColumnAt(i);
    if (column != nullptr && !column->bIsComposite()) AddPart(&out->astParts, column, false);
  }
  return NAOrderKeyResult::kResolved;
}
