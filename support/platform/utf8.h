// UTF-16 to UTF-8 and back for whole texts: the one conversion the modules
// use for paths, pipe messages, command lines and messages.
//
// Utf16ToUtf8: a surrogate pair becomes one 4-byte sequence; a lone
// surrogate (a high one not followed by a low one, a low one alone) becomes
// U+FFFD (EF BF BD), as code page 65001 encodes it (support/platform/
// codepage.h). A counted text keeps its NULs.
//
// Utf8ToUtf16: code page 65001's decoder. Invalid UTF-8 (a stray
// continuation byte, a sequence cut short, an overlong form, an encoded
// surrogate, a value above U+10FFFF) becomes one U+FFFD per maximal
// ill-formed subsequence and reading goes on after it. A text of more
// than INT_MAX bytes gives the empty text.
//
// Neither fails nor throws other than std::bad_alloc.
#ifndef QG_SUPPORT_PLATFORM_UTF8_H_
#define QG_SUPPORT_PLATFORM_UTF8_H_

#include <string>
#include <string_view>

namespace qg {

std::string Utf16ToUtf8(std::u16string_view text);
std::string Utf16ToUtf8(const char16_t* text);  // up to the terminator; null gives ""
std::u16string Utf8ToUtf16(std::string_view text);

// One code point as UTF-8 at out, which has room for 4 bytes; returns the
// end of what it wrote. c is a scalar value: not a surrogate, at most
// U+10FFFF. For writers that escape or stream their own output.
inline char* PutUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The code point at text[*i] of a text of n units: a pair is read whole,
// leaving *i on its second unit; a lone surrogate reads as U+FFFD.
inline char32_t ReadUtf16(const char16_t* text, size_t* i, size_t n) {
  char32_t c = text[*i];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && *i + 1 < n && text[*i + 1] >= 0xDC00 && text[*i + 1] <= 0xDFFF) {
    ++*i;
    return 0x10000 + ((c - 0xD800) << 10) + (text[*i] - 0xDC00);
  }
  return 0xFFFD;
}

}  // namespace qg

#endif  // QG_SUPPORT_PLATFORM_UTF8_H_
