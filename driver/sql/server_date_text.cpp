#include "driver/sql/server_date_text.h"

#include <string>

void NADateTimeAsServerText(CAny* value) {
  const char16_t* text = nullptr;
  if (value == nullptr || value->bEstNull() || value->nGetPCXSTR(&text) >= 100 || text == nullptr) {
    return;
  }
  std::u16string t(text);
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
    }
    return true;
  };
  if (t.size() < 17 || !digits(0, 8) || t[8] != u' ' || !digits(9, 2) || t[11] != u':') return;
  t = t.substr(0, 4) + u"-" + t.substr(4, 2) + u"-" + t.substr(6);
  value->SetPSTRW(t.c_str());
}
