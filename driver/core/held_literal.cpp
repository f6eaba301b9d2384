#include "driver/core/held_literal.h"

#include <string>

#include "support/any.h"
#include "support/platform/codepage.h"
#include "support/xystring.h"

namespace {

bool IsBinary(int code) { return code == 28 || code == 29 || code == 30; }

// The bytes of a binary value, shared with it.
bool Bytes(const CAny& value, const char** data, size_t* n) {
  CXYString<char> bytes;
  if (value.nGetBIN(&bytes) >= 100) return false;
  *data = bytes.pszGet();
  *n = bytes.pszGet() != nullptr ? static_cast<size_t>(bytes.nTaille()) : 0;
  return true;
}

// The escaped form of one byte inside a quoted literal with backslash
// escapes; 0 when it stands as it is.
char Escape(unsigned char c) {
  switch (c) {
    case 0: return '0';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\\': return '\\';
    case '\'': return '\'';
    case '"': return '"';
    case 0x1A: return 'Z';
    default: return 0;
  }
}

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(const unsigned char* b, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    out->push_back(kHexDigits[b[i] >> 4]);
    out->push_back(kHexDigits[b[i] & 15]);
  }
}

// Appends (or only counts) one byte of a quoted literal.
inline void Put(unsigned char c, bool no_backslash_escapes, size_t* size, std::string* out) {
  if (no_backslash_escapes) {
    if (c == '\'') {
      *size += 1;
      if (out != nullptr) out->push_back('\'');
    }
  } else if (char e = Escape(c)) {
    *size += 1;
    if (out != nullptr) {
      out->push_back('\\');
      c = static_cast<unsigned char>(e);
    }
  }
  *size += 1;
  if (out != nullptr) out->push_back(static_cast<char>(c));
}

}  // namespace

bool NAIsHeldValue(const CAny& value, int32_t page, bool no_backslash_escapes) {
  if (value.bEstNull() || (page != 65001 && page != 1252)) return false;
  const int code = value.nGetCode();
  if (IsBinary(code)) {
    const char* data = nullptr;
    size_t n = 0;
    return Bytes(value, &data, &n) && n >= kNAHeldValueBytes;
  }
  if (code != 16) return false;
  CXYString<char16_t> text;
  if (value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr ||
      static_cast<size_t>(text.nTaille()) * 2 < kNAHeldValueBytes) {
    return false;
  }
  size_t size = 0;
  return NAWriteHeldLiteral(value, page, no_backslash_escapes, &size, nullptr);
}

bool NAWriteHeldLiteral(const CAny& value, int32_t page, bool no_backslash_escapes, size_t* size,
                        std::string* out) {
  *size = 0;
  if (page != 65001 && page != 1252) return false;
  const int code = value.nGetCode();
  if (IsBinary(code)) {
    const char* data = nullptr;
    size_t n = 0;
    if (!Bytes(value, &data, &n)) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    if (no_backslash_escapes) {
      // A zero byte has no quoted form then.
      *size = 2 * n + 3;
      if (out != nullptr) {
        out->append("X'");
        AppendHex(b, n, out);
        out->push_back('\'');
      }
      return true;
    }
    // In UTF-8 no byte of a character is a quote or a backslash, and 1252
    // has one byte a character: each byte is escaped alone, as the lexer
    // reads it.
    *size = 8;
    if (out != nullptr) out->append("_binary'");
    for (size_t i = 0; i < n; ++i) Put(b[i], false, size, out);
    *size += 1;
    if (out != nullptr) out->push_back('\'');
    return true;
  }
  CXYString<char16_t> text;
  if (code != 16 || value.nGetTexte(&text) >= 100) return false;
  const char16_t* units = text.pszGet();
  const size_t n = units != nullptr ? static_cast<size_t>(text.nTaille()) : 0;
  // A zero character has no quoted form when a backslash escapes nothing:
  // the whole text then goes as its bytes in hexadecimal, introduced by
  // the conversation's set.
  const bool hex =
      no_backslash_escapes && units != nullptr && std::char_traits<char16_t>::find(units, n, 0);
  const char* opening = !hex ? "'" : page == 1252 ? "_latin1 X'" : "_utf8mb4 X'";
  *size = std::char_traits<char>::length(opening) + 1;  // and the closing quote
  if (out != nullptr) out->append(opening);
  if (page == 1252) {
    // One byte a character; a character 1252 lacks leaves the text to the
    // statement's own conversion, which reports it.
    for (size_t i = 0; i < n; ++i) {
      const int b = qg::UnicodeToCp1252(units[i]);
      if (b < 0) return false;
      const unsigned char c = static_cast<unsigned char>(b);
      if (hex) {
        *size += 2;
        if (out != nullptr) AppendHex(&c, 1, out);
      } else {
        Put(c, no_backslash_escapes, size, out);
      }
    }
    if (out != nullptr) out->push_back('\'');
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;  // a lone surrogate has no UTF-8 form
    }
    unsigned char bytes[4];
    size_t k = 0;
    if (c < 0x80) {
      if (!hex) {
        Put(static_cast<unsigned char>(c), no_backslash_escapes, size, out);
        continue;
      }
    } else if (c < 0x800) {
      bytes[k++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      bytes[k++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[k++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      bytes[k++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      bytes[k++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[k++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    }
    bytes[k++] = static_cast<unsigned char>(c < 0x80 ? c : 0x80 | (c & 0x3F));
    if (hex) {
      *size += 2 * k;
      if (out != nullptr) AppendHex(bytes, k, out);
      continue;
    }
    *size += k;
    if (out != nullptr) out->append(reinterpret_cast<const char*>(bytes), k);
  }
  if (out != nullptr) out->push_back('\'');
  return true;
}

bool NAIsCharsetName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

std::string NAIntroducedHexLiteral(const std::string& charset, const char* data, size_t n) {
  std::string out;
  out.reserve(charset.size() + 2 * n + 5);
  out.append("_").append(charset).append(" X'");
  AppendHex(reinterpret_cast<const unsigned char*>(data), n, &out);
  out.push_back('\'');
  return out;
}
