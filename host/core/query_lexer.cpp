#include "host/core/query_lexer.h"

#include "support/platform/text16.h"

namespace qghost::query_lexer {

namespace {

bool IsWordStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$' ||
         c == u'@' || c >= 0x80;
}
bool IsWordChar(char16_t c) { return IsWordStart(c) || qg::IsDigit16(c); }

}  // namespace

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = qg::ToUpperAscii16(c);
  return out;
}

bool Lex(const std::u16string& t, std::vector<Token>& out, std::string& error) {
  const int32_t n = static_cast<int32_t>(t.size());
  int32_t i = 0;
  while (i < n) {
    char16_t c = t[i];
    if (qg::IsSpace16(c)) {
      ++i;
      continue;
    }
    if (c == u'#' || (c == u'-' && i + 2 <= n && t[i + 1] == u'-' &&
                      (i + 2 == n || qg::IsSpace16(t[i + 2])))) {
      while (i < n && t[i] != u'\n') ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && t[i + 1] == u'*') {
      int32_t j = i + 2;
      while (j + 1 < n && !(t[j] == u'*' && t[j + 1] == u'/')) ++j;
      if (j + 1 >= n) {
        error = "unterminated comment";
        return false;
      }
      i = j + 2;
      continue;
    }
    Token tok{Tok::kPunct, i, i + 1, {}, {}};
    // Character-set introducer: _name'...'
    int32_t lit = -1;
    if (c == u'_') {
      int32_t j = i + 1;
      while (j < n && IsWordChar(t[j])) ++j;
      if (j < n && j > i + 1 && t[j] == u'\'') lit = j;
    }
    if (c == u'\'' || c == u'"' || lit >= 0) {
      int32_t j = lit >= 0 ? lit : i;
      char16_t q = t[j++];
      std::u16string v;
      bool closed = false;
      while (j < n) {
        char16_t d = t[j];
        if (d == u'\\' && j + 1 < n) {
          char16_t e = t[j + 1];
          switch (e) {
            case u'n': v += u'\n'; break;
            case u't': v += u'\t'; break;
            case u'r': v += u'\r'; break;
            case u'0': v += u'\0'; break;
            case u'Z': v += u'\x1A'; break;
            case u'b': v += u'\b'; break;
            case u'%': v += u"\\%"; break;  // kept as written inside LIKE patterns
            case u'_': v += u"\\_"; break;
            default: v += e;
          }
          j += 2;
          continue;
        }
        if (d == q) {
          if (j + 1 < n && t[j + 1] == q) {
            v += q;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v += d;
        ++j;
      }
      if (!closed) {
        error = "unterminated literal";
        return false;
      }
      tok.kind = Tok::kString;
      tok.nEnd = j;
      tok.value = std::move(v);
    } else if (c == u'`') {
      int32_t j = i + 1;
      std::u16string v;
      bool closed = false;
      while (j < n) {
        if (t[j] == u'`') {
          if (j + 1 < n && t[j + 1] == u'`') {
            v += u'`';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        v += t[j++];
      }
      if (!closed) {
        error = "unterminated quoted name";
        return false;
      }
      tok.kind = Tok::kQuoted;
      tok.nEnd = j;
      tok.value = std::move(v);
    } else if (qg::IsDigit16(c) || (c == u'.' && i + 1 < n && qg::IsDigit16(t[i + 1]))) {
      int32_t j = i;
      while (j < n && (qg::IsDigit16(t[j]) || t[j] == u'.')) ++j;
      if (j < n && (t[j] == u'e' || t[j] == u'E')) {
        int32_t k = j + 1;
        if (k < n && (t[k] == u'+' || t[k] == u'-')) ++k;
        if (k < n && qg::IsDigit16(t[k])) {
          j = k;
          while (j < n && qg::IsDigit16(t[j])) ++j;
        }
      }
      tok.kind = Tok::kNumber;
      tok.nEnd = j;
      tok.upper = t.substr(i, j - i);
    } else if (IsWordStart(c)) {
      int32_t j = i;
      while (j < n && IsWordChar(t[j])) ++j;
      tok.kind = Tok::kWord;
      tok.nEnd = j;
      tok.upper = Upper(std::u16string_view(t).substr(i, j - i));
      tok.value = t.substr(i, j - i);
    } else if (c == u'?') {
      tok.kind = Tok::kParam;
    } else if (c == u'{') {
      int32_t j = i + 1;
      while (j < n && t[j] != u'}') ++j;
      if (j >= n) {
        error = "unterminated embedded name";
        return false;
      }
      tok.kind = Tok::kEmbedded;
      tok.nEnd = j + 1;
      tok.value = t.substr(i + 1, j - i - 1);
    } else {
      static const char16_t* const kTwo[] = {u"<=", u">=", u"<>", u"!=", u"||", u"&&"};
      for (const char16_t* two : kTwo) {
        if (i + 1 < n && t[i] == two[0] && t[i + 1] == two[1]) tok.nEnd = i + 2;
      }
      tok.upper = t.substr(i, tok.nEnd - i);
    }
    out.push_back(std::move(tok));
    i = out.back().nEnd;
  }
  out.push_back(Token{Tok::kEnd, n, n, {}, {}});
  return true;
}

}  // namespace qghost::query_lexer
