// The SQL generator's expression renderer (a parsed query's clauses written
// again in the connection's dialect) and its rewrite pass (markers, escape
// clauses and the dialect text of the statement).
#include <algorithm>
#include <new>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/core/host_interfaces.h"
#include "driver/core/support/datetime_tm.h"
#include "driver/sql/descriptor.h"
#include "driver/sql/dialect.h"
#include "driver/sql/file_description.h"
#include "driver/sql/item.h"
#include "driver/sql/query.h"
#include "driver/sql/select_expression.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_generator_parts.h"
#include "driver/sql/value.h"
#include "driver/sql/value_converter.h"
#include "support/ctstring.h"
#include "support/platform/text16.h"

namespace {

using qg::sqlgen::IsTextType;
using qg::sqlgen::kSite;
using qg::sqlgen::MarkerAny;

// Whether a value is null or an empty text of the kinds a date comparison
// treats as "no date".
bool IsEmptyDateOperand(const CAny* value) {
  if (value == nullptr) return false;
  if (value->bEstNull() || value->bEstVide()) return true;
  const int code = value->nGetCode();
  if (code == qg::kAnyPSTRW) {
    const char16_t* t = nullptr;
    return value->nGetPSTRW(&t) == 0 && (t == nullptr || *t == 0);
  }
  if (code == qg::kAnyPSTRA) {
    const char* t = nullptr;
    return value->nGetPSTRA(&t) == 0 && (t == nullptr || *t == 0);
  }
  if (code == qg::kAnyDSTRW || code == qg::kAnyDATEW || code == qg::kAnyDSTRA ||
      code == qg::kAnyDATEA) {
    CXYString<char16_t> text;
    return value->nGetTexte(&text) < 100 && text.nTaille() == 0;
  }
  return false;
}

bool IsDateColumnType(int32_t type) { return type == 10 || type == 14 || type == 24; }

bool IsWordChar(char16_t c) {
  const char16_t lower = static_cast<char16_t>(c | 0x20);
  return qg::IsDigit16(c) || c == u'_' || (lower >= u'a' && lower <= u'z');
}

}  // namespace

// ----------------------------------------------------- expression renderer ---

bool CNASQLGenerator::bRenderNode(Walk& w, qg::IParsedQuery* q, const qg::ParseNode* node,
                                  const qg::ParseNode* parent, int index) {
  if (node == nullptr) return true;
  // Start step; the operands of a function call may get dialect texts.
  CopyTo(w, node->nStart);
  const bool argument = parent != nullptr && bIsPlainExpressionCode(
      parent->nKind == qg::kNodeFunction ? parent->nFunction : parent->nKind);
  if (argument) bAppend(ArgumentText(w, q, parent, index, false));
  switch (node->nKind) {
    case qg::kNodeColumn:
      if (!bRenderColumnNode(w, q, node)) return false;
      break;
    case qg::kNodeValue: {
      if (!bCanUseMarker(q->nGetKind(), 1) || node->nStart < 0 || node->pValue == nullptr) {
        // Kept as written; a character-set introducer is left out.
        int32_t p = node->nStart;
        if (p < w.len && w.text[p] == u'_') {
          int32_t k = p + 1;
          while (k < w.len && w.text[k] != u'\'' && w.text[k] != u'"') ++k;
          if (k < node->nEnd && k - p >= 5 && qg::StrNICmpAscii16(w.text + p + 1, u"utf8", 4) == 0)
            w.cur = k;
        }
        break;
      }
      const bool like = parent != nullptr &&
                        (parent->nKind == qg::kNodeLike || parent->nKind == qg::kNodeNotLike) &&
                        IsTextType(node->pValue->nGetCode()) && index == 1;
      const bool placed =
          like ? bAddMarker(*node->pValue, parent->cEscape, kMarkerValue | kMarkerPattern,
                            qg::kNodeLike)
               : bAddMarker(*node->pValue, 0, kMarkerValue, parent != nullptr ? parent->nKind : 0);
      if (!placed) {
        // The value would be missing from the text.
        if (w.error != nullptr) w.error->SetOutOfMemory(kSite, 7);
        return false;
      }
      if (!like) {
        // Bound for the comparison with the column it is compared with.
        const qg::ParseNode* column =
            parent != nullptr && parent->nOperandCount > 0 ? parent->ppOperands[0] : nullptr;
        if (column != nullptr && column != node && column->nKind == qg::kNodeColumn &&
            column->nColumnType != 0 &&
            ((parent->nKind >= qg::kNodeEqual && parent->nKind <= qg::kNodeGreaterEqual) ||
             parent->nKind == qg::kNodeBetween || parent->nKind == qg::kNodeNotBetween ||
             parent->nKind == qg::kNodeIn || parent->nKind == qg::kNodeNotIn)) {
          CAny* bound = MarkerAny(*m_markers.back().Get());
          if (bound != nullptr &&
              !BindParameter(parent->nKind, column->nColumnType, 0, *bound, w.error)) {
            return false;
          }
        }
      }
      w.cur = node->nEnd;
      break;
    }
    case qg::kNodeSubquery:
      if (node->nOperandCount > 0 && !bRenderNode(w, q, node->ppOperands[0], node, 0)) return false;
      if (node->piSubquery != nullptr && !bWalk(w, node->piSubquery, true)) return false;
      break;
    case qg::kNodeKeyword:
      for (int32_t i = 0; i < q->nGetEmbeddedCount(); ++i) {
        if (q->pGetEmbedded(i)->nStart == node->nStart) return bEmbedded(w, q, i);
      }
      break;
    case qg::kNodeRefused:
      Internal(w.error, 7, 48, u"MariaDB");
      return false;
    default: {
      const int kind = m_pConnection->m_nDbmsKind;
      if (node->nKind == qg::kNodeFunction) {
        const char16_t* name = MapFunctionName(node);
        // Kind 1 writes a concatenation as "||" between its arguments, in
        // brackets: its CONCAT takes two arguments only.
        const bool drop = kind == 1 && node->nFunction == qg::kFunctionConcat;
        if (name != nullptr || drop) {
          if (name != nullptr) bAppend(name);
          while (w.cur < w.len && (w.text[w.cur] == u'_' || ((w.text[w.cur] | 0x20) >= u'a' &&
                                                             (w.text[w.cur] | 0x20) <= u'z')))
            ++w.cur;
        }
        // Kind 1 takes LOCATE(a, b) as INSTR(b , a) and POSITION(a IN b)
        // as the two in the other order around FROM.
        if (kind == 1 && node->nOperandCount == 2 &&
            (node->nFunction == qg::kFunctionLocate ||
             node->nFunction == qg::kFunctionPosition)) {
          const qg::ParseNode* a = node->ppOperands[0];
          const qg::ParseNode* b = node->ppOperands[1];
          CopyTo(w, a->nStart);
          w.cur = b->nStart;
          if (!bRenderNode(w, q, b, node, 1)) return false;
          bAppend(node->nFunction == qg::kFunctionLocate ? u" , " : u" FROM ");
          w.cur = a->nStart;
          if (!bRenderNode(w, q, a, node, 0)) return false;
          w.cur = std::max(w.cur, b->nEnd);
          break;
        }
      }
      if (node->nOperandCount == 0) break;
      const qg::ParseNode* first = node->ppOperands[0];
      CopyTo(w, first->nStart);
      const size_t beforeColumn = m_strStatement.size();
      if (!bRenderNode(w, q, first, node, 0)) return false;
      if (m_pConnection->vb8() && first->nKind == qg::kNodeColumn && node->nOperandCount == 2 &&
          bRenderNullComparison(w, q, node, beforeColumn)) {
        break;
      }
      for (int32_t i = 1; i < node->nOperandCount; ++i) {
        // An operand the dialect already wrote in its own way is skipped.
        if (w.cur >= node->ppOperands[i]->nEnd && node->ppOperands[i]->nEnd > node->ppOperands[i]->nStart) continue;
        if (!bRenderNode(w, q, node->ppOperands[i], node, i)) return false;
      }
      break;
    }
  }
  // End step.
  CopyTo(w, node->nEnd);
  if (argument) bAppend(ArgumentText(w, q, parent, index, true));
  return true;
}

// An operand written once more inside a dialect form: rendered like the
// operand itself (names quoted for the connection, embedded names replaced),
// its values kept as the query writes them, since a marker stands in one
// place of the text only.
std::u16string CNASQLGenerator::OperandText(Walk& w, qg::IParsedQuery* q,
                                            const qg::ParseNode* node) {
  CNARefPtr<CNASQLGenerator> aux(NAAddRef(new CNASQLGenerator(m_pConnection)));
  aux->m_bParametersAllowed = false;
  aux->SetNoBackslashEscapes(m_bNoBackslashEscapes);  // the same mode as this pass
  if (m_pQuery != nullptr) aux->m_pQuery = NAAddRef(m_pQuery);
  Walk inner;
  inner.text = w.text;
  inner.len = w.len;
  inner.cur = node->nStart;
  inner.scanner = w.scanner;
  inner.error = w.error;
  if (!aux->bRenderNode(inner, q, node, nullptr, 0)) {
    return std::u16string(w.text + node->nStart, w.text + node->nEnd);
  }
  aux->CopyTo(inner, node->nEnd);
  return aux->m_strStatement;
}

std::u16string CNASQLGenerator::ArgumentText(Walk& w, qg::IParsedQuery* q,
                                             const qg::ParseNode* call, int index, bool atEnd) {
  if (m_pConnection->m_nDbmsKind == 1 && atEnd) {
    std::u16string kind1;
    if (bKindOneArgumentText(w, q, call, index, &kind1)) return kind1;
  }
  std::u16string second;
  if (call->nOperandCount > 1) {
    const qg::ParseNode* s = call->ppOperands[1];
    int64_t constant = 0;
    if (call->nFunction == qg::kFunctionRight && s->nKind == qg::kNodeValue && s->pValue != nullptr &&
        !s->pValue->bEstNull() && s->pValue->nGetI8(&constant) == 0) {
      // A constant count is written as its number, whatever its spelling.
      const std::string digits = std::to_string(constant);
      second.assign(digits.begin(), digits.end());
    } else if (call->nFunction == qg::kFunctionRight && index == 0 && atEnd) {
      second = OperandText(w, q, s);
    }
  }
  return nadialect::FunctionArgumentText(call->nFunction, m_pConnection->m_nDbmsKind, index, atEnd,
                                         second);
}

// The argument forms of DBMS kind 1 that move the reading position.
bool CNASQLGenerator::bKindOneArgumentText(Walk& w, qg::IParsedQuery* q,
                                           const qg::ParseNode* call, int index,
                                           std::u16string* out) {
  const int32_t n = call->nOperandCount;
  auto text_of = [&](const qg::ParseNode* node) { return OperandText(w, q, node); };
  auto word_at = [&](int32_t p, const char16_t* word, size_t length) {
    return p + static_cast<int32_t>(length) <= w.len &&
           qg::StrNICmpAscii16(w.text + p, word, length) == 0;
  };
  switch (call->nFunction) {
    case qg::kFunctionConcat: {
      // "||" between the arguments, ")||(" before the third; the query's
      // "," is left out.
      if (index + 1 >= n) return false;
      const int32_t next = call->ppOperands[index + 1]->nStart;
      int32_t p = w.cur;
      while (p < next && w.text[p] != u',') ++p;
      if (p >= next) return false;
      *out = std::u16string(w.text + w.cur, w.text + p) + (index == 1 ? u")||(" : u"||");
      w.cur = p + 1;
      return true;
    }
    case qg::kFunctionSubstringFromFor:
    case qg::kFunctionSubstringFrom: {
      // The next FROM or FOR becomes ",".
      if (index + 1 >= n) return false;
      const int32_t next = call->ppOperands[index + 1]->nStart;
      for (int32_t p = w.cur; p < next; ++p) {
        const size_t length = word_at(p, u"FROM", 4) ? 4 : word_at(p, u"FOR", 3) ? 3 : 0;
        if (length == 0) continue;
        *out = std::u16string(w.text + w.cur, w.text + p) + u",";
        w.cur = p + static_cast<int32_t>(length);
        return true;
      }
      return false;
    }
    case qg::kFunctionRight: {
      // RIGHT(s, n) as SUBSTR(s,-LEAST(LENGTH(s),n), GREATEST(0, n)).
      if (n != 2) return false;
      const qg::ParseNode* count = call->ppOperands[1];
      if (index == 1) {
        *out = u")";
        return true;
      }
      if (index != 0) return false;
      std::u16string prefix = u",-LEAST(LENGTH(" + text_of(call->ppOperands[0]) + u"),";
      int64_t constant = 0;
      if (count->nKind == qg::kNodeValue && count->pValue != nullptr &&
          count->pValue->nGetI8(&constant) == 0) {
        const std::string digits = std::to_string(constant);
        const std::string length = std::to_string(constant < 0 ? 0 : constant);
        *out = prefix + std::u16string(digits.begin(), digits.end()) + u")," +
               std::u16string(length.begin(), length.end());
        int32_t p = count->nEnd;
        while (p < w.len && w.text[p] != u')') ++p;
        w.cur = p;
        return true;
      }
      *out = prefix + text_of(count) + u"), GREATEST(0";
      return true;
    }
    default:
      return false;
  }
}

bool CNASQLGenerator::bRenderNullComparison(Walk& w, qg::IParsedQuery* /*q*/,
                                            const qg::ParseNode* node, size_t outBeforeColumn) {
  const int op = node->nKind;
  if (op < qg::kNodeEqual || op > qg::kNodeGreaterEqual) return false;
  const qg::ParseNode* column = node->ppOperands[0];
  const qg::ParseNode* value = node->ppOperands[1];
  if (!IsDateColumnType(column->nColumnType) || value->nKind != qg::kNodeValue ||
      !IsEmptyDateOperand(value->pValue)) {
    return false;
  }
  const bool nullFirst = m_pConnection->vb12();
  static const char16_t* const kFirst[] = {u" IS NULL ", u" IS NOT NULL ", u" 0=1 ",
                                           u" IS NULL ", u" IS NOT NULL ", u" 1=1 "};
  static const char16_t* const kLast[] = {u" IS NULL ", u" IS NOT NULL ", u" IS NOT NULL ",
                                          u" 1=1 ", u" 0=1 ", u" IS NULL "};
  const char16_t* text = (nullFirst ? kFirst : kLast)[op - qg::kNodeEqual];
  if (text[1] == u'0' || text[1] == u'1') TruncateTo(outBeforeColumn);
  bAppend(text);
  w.cur = value->nEnd;
  return true;
}

// ------------------------------------------------------------ rewrite pass ---

// The ESCAPE clause on a MariaDB connection, its character written through
// the connection's literal path. A backslash is LIKE's default escape, so it
// needs no clause, unless the session runs under NO_BACKSLASH_ESCAPES: LIKE
// then has no default escape, and the connection writes the backslash
// unescaped as a one-character literal, which tells the mode.
std::u16string CNASQLGenerator::EscapeClauseOfConnection(char16_t escape) {
  CDualString literal(CDualString::kUtf16, 65001);
  CNAError scratch;  // a connection that cannot write the character says so here
  bool written = m_pConnection->bTextLiteral(&scratch, &literal, qg::kAnyPSTRW, &escape, 2);
  std::u16string text = written ? std::u16string(literal.pszGetW()) : std::u16string();
  if (escape == u'\\') {
    bool noDefaultEscape = m_bNoBackslashEscapes || text == u"'\\'";
    if (!noDefaultEscape) return {};
    return u" ESCAPE " + (written ? text : std::u16string(u"'\\'"));
  }
  if (!written) return nadialect::EscapeClause(nadialect::kKindMariaDB, m_pConnection->m_nServerMajor,
                                               escape, true, false, m_bNoBackslashEscapes);
  return u" ESCAPE " + text;
}

bool CNASQLGenerator::bMakeDialect(int inlining, CNAError* error) {
  if (m_bDialectMade) return true;
  if (!bRewrite(inlining, error)) return false;
  m_bDialectMade = true;
  m_pDialectDual.reset();
  return true;
}

const char16_t* CNASQLGenerator::pszGetDialectText(CNAError* error) {
  if (!bMakeDialect(-1, error)) return nullptr;
  return m_strDialect.c_str();
}

CDualString* CNASQLGenerator::pclGetDialectText(CNAError* error) {
  if (!bMakeDialect(0, error)) return nullptr;
  if (!m_pDialectDual) {
    int32_t client = m_pConnection != nullptr && m_pConnection->m_nConnectionCodePage > 0
                         ? m_pConnection->m_nConnectionCodePage
                         : 65001;
    m_pDialectDual.reset(new (std::nothrow) CDualString(CDualString::kUtf16, client));
    if (!m_pDialectDual) return nullptr;
    m_pDialectDual->AddW(m_strDialect.data(), static_cast<ptrdiff_t>(m_strDialect.size()));
  } else if (m_pDialectDual->nGetLengthW() != m_strDialect.size()) {
    // Appends in pass-through mode keep the dialect text in step.
    m_pDialectDual->Clear();
    m_pDialectDual->AddW(m_strDialect.data(), static_cast<ptrdiff_t>(m_strDialect.size()));
  }
  return m_pDialectDual.get();
}

const char* CNASQLGenerator::pszGetDialectTextA(CNAError* error) {
  CDualString* dual = pclGetDialectText(error);
  return dual != nullptr ? dual->pszGetA() : nullptr;
}

int32_t CNASQLGenerator::nFindOpenBrace(const char16_t* text, int32_t start) {
  if (text == nullptr || start < 0) return -1;
  const char16_t* p = qg::StrChr16(text + std::min<size_t>(static_cast<size_t>(start), qg::StrLen16(text)), u'{');
  return p != nullptr ? static_cast<int32_t>(p - text) : -1;
}

int32_t CNASQLGenerator::nFindCloseBrace(const char16_t* text, int32_t start) {
  if (text == nullptr || start < 0) return -1;
  const char16_t* p = qg::StrChr16(text + std::min<size_t>(static_cast<size_t>(start), qg::StrLen16(text)), u'}');
  return p != nullptr ? static_cast<int32_t>(p - text) : -1;
}

bool CNASQLGenerator::bAppendMarkerLiteral(const NAMarker& marker, int /*inlining*/, CNAError* error) {
  CDualString literal(CDualString::kUtf16, 65001);
  CAny scratch;
  const CAny& value = ReadMarkerValue(marker, &scratch);
  if (!m_pConnection->bValueLiteral(error, &literal, value, 0, false)) return false;
  m_strDialect += literal.pszGetW();
  return true;
}

bool CNASQLGenerator::bAppendMarkerValue(const NAMarker& marker, size_t* continuation, int inlining,
                                         CNAError* error) {
  // A pattern only from the marker's own value: the pattern writer reads
  // that one.
  const CAny* value = MarkerAny(marker);
  if ((nMarkerFlags(marker) & kMarkerPattern) != 0 && value != nullptr && !value->bEstNull() &&
      IsTextType(value->nGetCode())) {
    return bAppendPatternLiteral(marker, continuation, inlining, error);
  }
  return bAppendMarkerLiteral(marker, inlining, error);
}

bool CNASQLGenerator::bAppendPatternLiteral(const NAMarker& marker, size_t* continuation,
                                            int inlining, CNAError* error) {
  if (m_pConnection->m_nDbmsKind != 3) {
    return bAppendLikeLiteral(marker, MarkerValue(marker), continuation, inlining, error);
  }
  CXYString<char16_t> text;
  if (const_cast<CAny&>(MarkerValue(marker)).nGetTexte(&text) >= 100) {
    return bAppendMarkerLiteral(marker, inlining, error);
  }
  CAny translated;
  if (translated.SetDSTRW(nadialect::TranslatePatternKindThree(
                              text.pszGet() != nullptr ? text.pszGet() : u"", marker.nGetEscape())
                              .c_str()) >= 100) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 14);
    return false;
  }
  return bAppendLikeLiteral(marker, translated, continuation, inlining, error);
}

bool CNASQLGenerator::bAppendLikeLiteral(const NAMarker& marker, const CAny& pattern,
                                         size_t* continuation, int /*inlining*/, CNAError* error) {
  CDualString literal(CDualString::kUtf16, 65001);
  if (!m_pConnection->bValueLiteral(error, &literal, pattern, 0, false)) return false;
  std::u16string text16 = literal.pszGetW();
  nadialect::FixPatternLiteral(m_pConnection->m_nDbmsKind, text16);
  m_strDialect += text16;
  return bAppendEscapeClause(marker, pattern, continuation);
}

bool CNASQLGenerator::bAppendEscapeClause(const NAMarker& marker, const CAny& pattern,
                                          size_t* continuation) {
  const int kind = m_pConnection->m_nDbmsKind;
  size_t after = *continuation;
  while (after < m_strStatement.size() && qg::IsSpace16(m_strStatement[after])) ++after;
  const bool follows = m_strStatement.size() - after >= 6 &&
                       qg::StrNICmpAscii16(m_strStatement.c_str() + after, u"ESCAPE", 6) == 0 &&
                       (m_strStatement.size() - after == 6 || !IsWordChar(m_strStatement[after + 6]));
  if (kind == 3) {
    // The statement's own ESCAPE clause is left out: the translated
    // pattern has no escape character. The clause's literal is skipped as
    // a whole (a doubled quote inside it included).
    if (follows) {
      size_t p = after + 6;
      while (p < m_strStatement.size() && m_strStatement[p] != u'\'') ++p;
      if (p < m_strStatement.size()) {
        ++p;
        while (p < m_strStatement.size()) {
          if (m_strStatement[p] == u'\'') {
            if (p + 1 < m_strStatement.size() && m_strStatement[p + 1] == u'\'') {
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          ++p;
        }
      }
      *continuation = p;
    }
    return true;
  }
  const char16_t escape = marker.nGetEscape() != 0 ? marker.nGetEscape() : u'\\';
  CXYString<char16_t> text;
  const bool has = const_cast<CAny&>(pattern).nGetTexte(&text) < 100 &&
                   qg::StrChr16(text.pszGet() != nullptr ? text.pszGet() : u"", escape) != nullptr;
  if (kind == nadialect::kKindMariaDB && has && !follows) {
    m_strDialect += EscapeClauseOfConnection(escape);
  } else {
    m_strDialect += nadialect::EscapeClause(kind, m_pConnection->m_nServerMajor, marker.nGetEscape(), has,
                                            follows, m_bNoBackslashEscapes);
  }
  return true;
}

void CNASQLGenerator::FollowConnectionMode() {
  if (!m_bModeSet && m_pConnection != nullptr) {
    m_bNoBackslashEscapes = m_pConnection->bNoBackslashEscapes();
  }
}

bool CNASQLGenerator::bRewrite(int inlining, CNAError* error) {
  m_strDialect.clear();
  // The statement's text, its literals and a row limit: one block.
  try {
    m_strDialect.reserve(m_strStatement.size() + kTextBlock);
  } catch (...) {
  }
  m_aHeld.clear();
  FollowConnectionMode();
  const int kind = m_pConnection->m_nDbmsKind;
  // Held values only where the server of the MariaDB family reads them.
  const bool hold = m_bHoldLargeValues && kind == nadialect::kKindMariaDB;
  size_t prev = 0;
  bool ok = true;
  bool after_held = false;
  // A piece of statement text that follows a literal is set apart by a
  // blank unless either side already has one.
  auto piece = [&](size_t end) {
    if (end <= prev) return;
    if (!m_strDialect.empty() && (after_held || !qg::IsSpace16(m_strDialect.back())) &&
        !qg::IsSpace16(m_strStatement[prev])) {
      m_strDialect += u' ';
    }
    after_held = false;
    m_strDialect.append(m_strStatement, prev, end - prev);
    prev = end;
  };
  for (const auto& m : m_markers) {
    const size_t at = std::min(nMarkerPosition(*m.Get()), m_strStatement.size());
    piece(at);
    prev = std::max(prev, at);
    size_t continuation = prev;
    const CAny& value = MarkerValue(*m.Get());
    if (hold && (nMarkerFlags(*m.Get()) & kMarkerPattern) == 0 &&
        NAIsHeldValue(value, m_pConnection->m_nConnectionCodePage, m_bNoBackslashEscapes)) {
      m_aHeld.push_back({m_strDialect.size(), &value});
      after_held = true;
      continue;
    }
    if (!bAppendMarkerValue(*m.Get(), &continuation, inlining, error)) ok = false;
    prev = std::min(std::max(prev, continuation), m_strStatement.size());
  }
  piece(m_strStatement.size());
  if (!m_bPassThrough) {
    const std::u16string before = m_aHeld.empty() ? std::u16string() : m_strDialect;
    nadialect::bRewriteRowLimit(m_strDialect, kind, m_nRowLimit, m_nRowOffset,
                                m_pConnection->m_strOpenQuote.pszGet(),
                                m_pConnection->m_strCloseQuote.pszGet());
    if (!m_aHeld.empty() && before != m_strDialect) {
      // The limit moved text the held values' places count: made again
      // with every value in the text.
      m_bHoldLargeValues = false;
      const bool again = bRewrite(inlining, error);
      m_bHoldLargeValues = true;
      return again;
    }
  }
  return ok;
}
