// The tokens of a query text for the stand-in SQL parser (host/core/
// query_parser.h): words, quoted names, literals with MariaDB's escapes,
// numbers, "?" parameters, the host's embedded {...} items and punctuation;
// comments and white space are skipped. Positions are unit offsets in the
// text.
#ifndef QG_HOST_CORE_QUERY_LEXER_H_
#define QG_HOST_CORE_QUERY_LEXER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qghost::query_lexer {

enum class Tok { kEnd, kWord, kQuoted, kString, kNumber, kParam, kEmbedded, kPunct };

struct Token {
  Tok kind;
  int32_t nStart;
  int32_t nEnd;
  std::u16string upper;  // words and punctuation: upper-cased text
  std::u16string value;  // strings: the decoded value; quoted names: the name
};

// Reads the text into tokens, the last of kind kEnd; false with a reason
// on an unterminated literal, quoted name or comment.
bool Lex(const std::u16string& t, std::vector<Token>& out, std::string& error);

// The text with its ASCII letters upper-cased.
std::u16string Upper(std::u16string_view s);

}  // namespace qghost::query_lexer

#endif  // QG_HOST_CORE_QUERY_LEXER_H_
