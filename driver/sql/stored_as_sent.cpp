#include "driver/sql/stored_as_sent.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "driver/core/value_text.h"
#include "driver/sql/column.h"
#include "support/xystring.h"

namespace {

using std::literals::string_view_literals::operator""sv;

// "name", "name(digits)", then `rest`; *length the digits' value (-1
// when none). False for any other form.
bool SplitType(std::u16string_view type, std::u16string_view* name, int64_t* length,
               std::u16string_view* rest) {
  size_t i = 0;
  while (i < type.size() && type[i] >= u'a' && type[i] <= u'z') ++i;
  if (i == 0) return false;
  *name = type.substr(0, i);
  *length = -1;
  if (i < type.size() && type[i] == u'(') {
    int64_t n = 0;
    size_t j = i + 1;
    while (j < type.size() && type[j] >= u'0' && type[j] <= u'9' && n < (int64_t{1} << 40)) {
      n = n * 10 + (type[j] - u'0');
      ++j;
    }
    if (j == i + 1 || j >= type.size() || type[j] != u')') return false;
    *length = n;
    i = j + 1;
  }
  *rest = type.substr(i);
  return true;
}

bool IsInteger(int code) {
  switch (code) {
    case qg::kAnyUI1: case qg::kAnyUI2: case qg::kAnyUI4: case qg::kAnyUI8:
    case qg::kAnyI1: case qg::kAnyI2: case qg::kAnyI4: case qg::kAnyI8:
      return true;
    default:
      return false;
  }
}

// An integer value by its own kind; false when it cannot be read.
bool ReadInteger(const CAny& value, int64_t* signed_value, uint64_t* unsigned_value,
                 bool* is_unsigned) {
  *is_unsigned = false;
  int status = 100;
  switch (value.nGetCode()) {
    case qg::kAnyUI1: { uint8_t v = 0; status = value.nGetUI1(&v); *signed_value = v; break; }
    case qg::kAnyUI2: { uint16_t v = 0; status = value.nGetUI2(&v); *signed_value = v; break; }
    case qg::kAnyUI4: { uint32_t v = 0; status = value.nGetUI4(&v); *signed_value = v; break; }
    case qg::kAnyI1: { int8_t v = 0; status = value.nGetI1(&v); *signed_value = v; break; }
    case qg::kAnyI2: { int16_t v = 0; status = value.nGetI2(&v); *signed_value = v; break; }
    case qg::kAnyI4: { int32_t v = 0; status = value.nGetI4(&v); *signed_value = v; break; }
    case qg::kAnyI8: { int64_t v = 0; status = value.nGetI8(&v); *signed_value = v; break; }
    case qg::kAnyUI8:
      *is_unsigned = true;
      status = value.nGetUI8(unsigned_value);
      break;
    default:
      return false;
  }
  return status < 100;
}

bool IsText(int code) {
  return code == qg::kAnyDSTRW || code == qg::kAnyPSTRA || code == qg::kAnyDSTRA ||
         code == qg::kAnyPSTRW;
}

// An integer column's range by its type name; false for another name.
bool IntegerRange(std::u16string_view name, bool is_unsigned, int64_t* low, uint64_t* high) {
  int bits = 0;
  if (name == u"tinyint"sv) bits = 8;
  else if (name == u"smallint"sv) bits = 16;
  else if (name == u"mediumint"sv) bits = 24;
  else if (name == u"int"sv || name == u"integer"sv) bits = 32;
  else if (name == u"bigint"sv) bits = 64;
  else return false;
  if (is_unsigned) {
    *low = 0;
    *high = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  } else {
    *low = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1));
    *high = bits == 64 ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       : (uint64_t{1} << (bits - 1)) - 1;
  }
  return true;
}

// Character sets whose collations hold ASCII characters as themselves.
bool HoldsAscii(const std::u16string& collation) {
  const std::u16string_view name(collation);
  for (std::u16string_view set :
       {u"latin1_"sv, u"ascii_"sv, u"utf8mb4_"sv, u"utf8mb3_"sv, u"utf8_"sv}) {
    if (name.substr(0, set.size()) == set) return true;
  }
  return false;
}

}  // namespace

bool NAStoredAsSent(const CNAColumn& column, const CAny& value, NALocalCell* cell) {
  const bool automatic = (column.nGetColumnFlags() & kNAColFlagAutoIncrement) != 0;
  if (column.bIsComposite() || column.bHasGeneration() || (automatic && value.bEstNull())) {
    return false;
  }
  const std::u16string& type = column.strGetServerType();
  cell->bNull = false;
  cell->strBytes.clear();
  if (value.bEstNull()) {
    // The server fills a TIMESTAMP given NULL (when its settings say so).
    if (!column.bIsNullable() || type.empty() || type.rfind(u"timestamp", 0) == 0) return false;
    cell->bNull = true;
    return true;
  }
  std::u16string_view name, rest;
  int64_t length = -1;
  if (!SplitType(type, &name, &length, &rest)) return false;
  const int code = value.nGetCode();
  char buffer[64];
  int64_t low = 0;
  uint64_t high = 0;
  if (IntegerRange(name, rest == u" unsigned"sv, &low, &high)) {
    if ((!rest.empty() && rest != u" unsigned"sv) || !IsInteger(code)) return false;
    int64_t s = 0;
    uint64_t u = 0;
    bool is_unsigned = false;
    if (!ReadInteger(value, &s, &u, &is_unsigned)) return false;
    std::to_chars_result done{};
    // Zero in an automatic column makes the server number the row.
    if ((is_unsigned ? u == 0 : s == 0) && (automatic || column.nGetType() == 1 ||
                                             column.nGetType() == 28)) {
      return false;
    }
    if (is_unsigned) {
      if (u > high) return false;
      done = std::to_chars(buffer, buffer + sizeof(buffer), u);
    } else {
      if (s < low || (s >= 0 && static_cast<uint64_t>(s) > high)) return false;
      done = std::to_chars(buffer, buffer + sizeof(buffer), s);
    }
    cell->strBytes.assign(buffer, done.ptr);
    return true;
  }
  if (name == u"double"sv && length < 0 && rest.empty()) {
    double v = 0;
    if (code != qg::kAnyR8 || value.nGetR8(&v) >= 100 || !std::isfinite(v) ||
        (v == 0 && std::signbit(v))) {
      return false;
    }
    // Read back by its digits: any text of the same double reads alike.
    auto done = std::to_chars(buffer, buffer + sizeof(buffer), v);
    cell->strBytes.assign(buffer, done.ptr);
    return true;
  }
  if (name == u"varchar"sv && length >= 0 && rest.empty() && HoldsAscii(column.strGetCollation())) {
    if (!IsText(code)) return false;
    CXYString<char16_t> copy;
    const char16_t* chars = nullptr;
    int64_t count = 0;
    if (NAValueText(value, &copy, &chars, &count) >= 100) return false;
    if (count > length || (count > 0 && chars == nullptr)) return false;
    cell->strBytes.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      if (chars[i] < 0x20 || chars[i] > 0x7E) return false;
      cell->strBytes.push_back(static_cast<char>(chars[i]));
    }
    return true;
  }
  return false;
}
