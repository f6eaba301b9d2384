#include "driver/sql/year_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

bool NAYearDateOfNumber(const CNAColumn* column, const CAny& value, CAny* date) {
  if (!NAIsYearColumn(column) || value.bEstNull() || date == nullptr) return false;
  const int code = value.nGetCode();
  int64_t year = -1;
  switch (code) {
    case qg::kAnyUI1: case qg::kAnyUI2: case qg::kAnyUI4: case qg::kAnyUI8:
    case qg::kAnyI1: case qg::kAnyI2: case qg::kAnyI4: case qg::kAnyI8:
    case qg::kAnyI4Alias:
      if (value.nGetI8(&year) >= 100) return false;
      // The number 0 is the year 0000; 1 to 99 gain a century.
      if (year >= 1 && year <= 99) year += year < 70 ? 2000 : 1900;
      break;
    case qg::kAnyR4: case qg::kAnyR8: {
      // Rounded half away from zero, then as a number.
      double d = 0;
      if (value.nGetR8(&d) >= 100 || !std::isfinite(d)) return false;
      d = std::round(d);
      year = d < 0 || d > 9999 ? -1 : static_cast<int64_t>(d);
      if (year >= 1 && year <= 99) year += year < 70 ? 2000 : 1900;
      break;
    }
    case qg::kAnyDSTRW: case qg::kAnyPSTRW: case qg::kAnyDSTRA: case qg::kAnyPSTRA: {
      CXYString<char16_t> shown;
      if (value.nGetTexte(&shown) >= 100 || shown.pszGet() == nullptr) return false;
      const std::u16string t(shown.pszGet(), static_cast<size_t>(shown.nTaille()));
      if (t.empty() || t.size() > 4) return false;
      year = 0;
      for (char16_t c : t) {
        if (c < u'0' || c > u'9') return false;
        year = year * 10 + (c - u'0');
      }
      // A text's value 0 is the year 2000 unless written as '0000'; 1 to
      // 99 gain a century, whatever zeros lead.
      if (year == 0 && t.size() < 4) year = 2000;
      if (year >= 1 && year <= 99) year += year < 70 ? 2000 : 1900;
      break;
    }
    default:
      return false;
  }
  // Outside 1901 to 2155 the server stores 0000 (outside a strict mode;
  // a strict one refuses the write).
  if (year != 0 && (year < 1901 || year > 2155)) year = 0;
  char16_t text[9] = {};
  int64_t y = year;
  for (int i = 3; i >= 0; --i, y /= 10) text[i] = static_cast<char16_t>(u'0' + y % 10);
  for (int i = 4; i < 8; ++i) text[i] = u"0101"[i - 4];
  date->SetPSTRW(text);
  return true;
}
