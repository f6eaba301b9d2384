#include "driver/sql/year_text.h"

#include <algorithm>
#include <string>

#include "driver/sql/column.h"
#include "support/xystring.h"

bool NAIsYearColumn(const CNAColumn* column) {
  return column != nullptr && column->strGetServerType().rfind(u"year", 0) == 0;
}

void NAYearAsServerText(const CNAColumn* column, CAny* value) {
  if (!NAIsYearColumn(column) || value == nullptr || value->bEstNull()) return;
  const int code = value->nGetCode();
  const bool text = code == qg::kAnyDATEA || code == qg::kAnyDATEW || code == qg::kAnyDSTRW ||
                    code == qg::kAnyPSTRW || code == qg::kAnyDSTRA || code == qg::kAnyPSTRA;
  CXYString<char16_t> shown;
  if (!text || value->nGetTexte(&shown) >= 100) return;
  std::u16string t(shown.pszGet() != nullptr ? shown.pszGet() : u"");
  t.erase(std::remove(t.begin(), t.end(), u'-'), t.end());
  if (t.size() != 8 || t.compare(4, 4, u"0101") != 0) return;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return;
  }
  t.resize(4);
  value->SetPSTRW(t.c_str());
}
