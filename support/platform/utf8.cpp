#include "support/platform/utf8.h"

#include "support/platform/codepage.h"

namespace qg {

std::string Utf16ToUtf8(std::u16string_view text) {
  // At most 3 bytes a unit: a pair's two units give 4.
  std::string out(text.size() * 3, '\0');
  char* const begin = out.data();
  char* p = begin;
  for (size_t i = 0; i < text.size(); ++i) p = PutUtf8(ReadUtf16(text.data(), &i, text.size()), p);
  out.resize(static_cast<size_t>(p - begin));
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  CodePageToUtf16(kCodePageUtf8, text.data(), static_cast<ptrdiff_t>(text.size()), &out);
  return out;
}

}  // namespace qg
