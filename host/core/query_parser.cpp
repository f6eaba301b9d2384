// The stand-in parser's grammar: one recursive-descent Parser whose
// statement, clause and expression rules call one another and share one
// token cursor and one error. It stays one file past 1,000 lines because a
// split would put every rule and that shared state in a header for the
// other half; the tokens (query_lexer) and the result (query_tree) are
// apart.
#include "host/core/query_parser.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "host/core/query_lexer.h"
#include "host/core/query_tree.h"
#include "support/any.h"
#include "support/platform/text16.h"

namespace qghost {
namespace {

using query_lexer::Lex;
using query_lexer::Tok;
using query_lexer::Token;
using query_lexer::Upper;
using query_tree::ColumnStore;
using query_tree::EmbeddedStore;
using query_tree::NodeStore;
using query_tree::OrderStore;
using query_tree::QueryTree;
using query_tree::SourceStore;

struct FunctionName {
  const char16_t* name;
  int32_t code;
};
constexpr FunctionName kFunctions[] = {
    {u"IFNULL", qg::kFunctionIfNull},   {u"NVL", qg::kFunctionNvl},
    {u"COUNT", qg::kFunctionCount},     {u"SUM", qg::kFunctionSum},
    {u"AVG", qg::kFunctionAvg},         {u"MIN", qg::kFunctionMin},
    {u"MAX", qg::kFunctionMax},         {u"LEFT", qg::kFunctionLeft},
    {u"RIGHT", qg::kFunctionRight},     {u"SUBSTRING", qg::kFunctionSubstring},
    {u"UPPER", qg::kFunctionUpper},     {u"UCASE", qg::kFunctionUpper},
    {u"LOWER", qg::kFunctionLower},     {u"LCASE", qg::kFunctionLower},
    {u"MID", qg::kFunctionMid},         {u"SUBSTR", qg::kFunctionSubstr},
    {u"LTRIM", qg::kFunctionLTrim},     {u"RTRIM", qg::kFunctionRTrim},
    {u"CHAR_LENGTH", qg::kFunctionCharLength},
    {u"LENGTH", qg::kFunctionLength},   {u"CEILING", qg::kFunctionCeiling},
    {u"CONCAT", qg::kFunctionConcat},   {u"LOCATE", qg::kFunctionLocate},
    {u"HEX", qg::kFunctionHex},
};

bool IsFunctionName(const std::u16string& w) {
  for (const FunctionName& f : kFunctions) {
    if (w == f.name) return true;
  }
  return false;
}

// Words that end a select item, a source or an expression.
bool IsClauseWord(const std::u16string& w) {
  static const char16_t* const kWords[] = {
      u"FROM",  u"WHERE", u"GROUP",  u"HAVING", u"ORDER", u"LIMIT", u"FOR",   u"LOCK",
      u"UNION", u"ON",    u"JOIN",   u"INNER",  u"LEFT",  u"RIGHT", u"CROSS", u"OUTER",
      u"SET",   u"VALUES", u"SELECT", u"AS",    u"ASC",   u"DESC",  u"AND",   u"OR",
      u"NOT",   u"IS",    u"LIKE",   u"IN",     u"BETWEEN", u"THEN", u"WHEN", u"ELSE",
      u"END",   u"ESCAPE", u"OFFSET", u"USING", u"NATURAL", u"STRAIGHT_JOIN"};
  for (const char16_t* k : kWords) {
    if (w == k) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(std::shared_ptr<const std::u16string> text, std::vector<Token> tokens,
         const ParseSchema* schema)
      : m_text(std::move(text)), m_t(std::move(tokens)), m_schema(schema) {}

  QueryTree* ParseTop(std::string& error) {
    QueryTree* q = NewQuery();
    q->AddRef();
    bool ok = ParseStatement(*q);
    if (ok && Peek().kind == Tok::kPunct && Peek().upper == u";") ++m_i;
    if (ok && Peek().kind != Tok::kEnd) Fail("unexpected text after the statement");
    if (!m_error.empty()) {
      error = m_error;
      q->Release();
      return nullptr;
    }
    FinishAll(q);
    return q;
  }

 private:
  QueryTree* NewQuery() { return new (std::nothrow) QueryTree(m_text); }
  static void FinishAll(QueryTree* q) {
    q->Finish();
    for (QueryTree* c : q->m_children) FinishAll(c);
  }

  const Token& Peek(int ahead = 0) const {
    size_t k = m_i + static_cast<size_t>(ahead);
    return k < m_t.size() ? m_t[k] : m_t.back();
  }
  bool IsWord(const char16_t* w, int ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kWord && t.upper == w;
  }
  bool IsPunct(const char16_t* p, int ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kPunct && t.upper == p;
  }
  bool Accept(const char16_t* w) {
    if (IsWord(w)) {
      ++m_i;
      return true;
    }
    return false;
  }
  bool AcceptPunct(const char16_t* p) {
    if (IsPunct(p)) {
      ++m_i;
      return true;
    }
    return false;
  }
  bool Fail(const char* why) {
    if (m_error.empty()) {
      m_error = why;
      m_error += " at ";
      m_error += std::to_string(Peek().nStart);
    }
    return false;
  }
  bool Expect(const char16_t* w) { return Accept(w) || Fail("keyword expected"); }
  bool ExpectPunct(const char16_t* p) { return AcceptPunct(p) || Fail("punctuation expected"); }
  int32_t PrevEnd() const { return m_i > 0 ? m_t[m_i - 1].nEnd : 0; }

  NodeStore* NewNode(QueryTree& q, int32_t kind, int32_t start, int32_t end) {
    auto s = std::make_unique<NodeStore>();
    s->node.nKind = kind;
    s->node.nFunction = qg::kFunctionNone;
    s->node.nStart = start;
    s->node.nEnd = end;
    s->node.nSource = -1;
    q.m_nodes.push_back(std::move(s));
    return q.m_nodes.back().get();
  }
  NodeStore* Binary(QueryTree& q, int32_t kind, NodeStore* a, NodeStore* b) {
    NodeStore* n = NewNode(q, kind, a->node.nStart, b->node.nEnd);
    n->operands = {a, b};
    return n;
  }

  // A name: word or quoted name, not a clause word.
  bool IsName(int ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kQuoted || (t.kind == Tok::kWord && !IsClauseWord(t.upper));
  }
  std::u16string TakeName() {
    const Token& t = m_t[m_i++];
    return t.value;
  }

  bool ParseStatement(QueryTree& q) {
    if (IsWord(u"SELECT")) return ParseSelect(q);
    if (IsWord(u"INSERT")) return ParseInsert(q);
    if (IsWord(u"UPDATE")) return ParseUpdate(q);
    if (IsWord(u"DELETE")) return ParseDelete(q);
    if (IsWord(u"SET")) {
      // An assignment the host passes through: no clause of its own.
      while (Peek().kind != Tok::kEnd && !IsPunct(u";")) ++m_i;
      return true;
    }
    return Fail("SELECT, INSERT, UPDATE or DELETE expected");
  }

  bool ParseSelect(QueryTree& q) {
    q.m_nKind = qg::kQuerySelect;
    if (!Expect(u"SELECT")) return false;
    while (Accept(u"DISTINCT") || Accept(u"ALL") || Accept(u"DISTINCTROW")) {
    }
    if (IsWord(u"TOP") && Peek(1).kind == Tok::kNumber) m_i += 2;
    int32_t listStart = Peek().nStart;
    bool star = false;
    do {
      if (IsPunct(u"*")) {
        ++m_i;
        star = true;
        continue;
      }
      if (!ParseSelectItem(q)) return false;
    } while (AcceptPunct(u","));
    q.m_aClauses[qg::kClauseSelectList] = {listStart, PrevEnd()};
    if (Accept(u"FROM")) {
      int32_t fromStart = Peek().nStart;
      if (!ParseFrom(q)) return false;
      q.m_aClauses[qg::kClauseFrom] = {fromStart, PrevEnd()};
    }
    ResolveNodes(q);
    ResolveColumns(q);
    if (star) ExpandStar(q);
    if (!ParseWhere(q)) return false;
    if (IsWord(u"GROUP") && IsWord(u"BY", 1)) {
      m_i += 2;
      int32_t start = Peek().nStart;
      if (!ParseItems(q, q.m_group, false)) return false;
      q.m_aClauses[qg::kClauseGroupBy] = {start, PrevEnd()};
      q.m_anTail[2] = PrevEnd();
    }
    if (Accept(u"HAVING")) {
      int32_t start = Peek().nStart;
      q.m_pHaving = ParseExpr(q);
      if (q.m_pHaving == nullptr) return false;
      q.m_aClauses[qg::kClauseHaving] = {start, PrevEnd()};
      q.m_anTail[1] = PrevEnd();
    }
    if (!ParseOrderLimit(q)) return false;
    if (IsWord(u"FOR") && IsWord(u"UPDATE", 1)) m_i += 2;
    if (IsWord(u"LOCK") && IsWord(u"IN", 1)) {
      m_i += 2;
      if (!Expect(u"SHARE") || !Expect(u"MODE")) return false;
    }
    ResolveNodes(q);
    return true;
  }

  bool ParseWhere(QueryTree& q) {
    if (!IsWord(u"WHERE")) return true;
    q.m_aClauses[qg::kClauseWhereKeyword] = {Peek().nStart, Peek().nEnd};
    ++m_i;
    int32_t start = Peek().nStart;
    q.m_pWhere = ParseExpr(q);
    if (q.m_pWhere == nullptr) return false;
    q.m_aClauses[qg::kClauseWhere] = {start, PrevEnd()};
    q.m_anTail[3] = PrevEnd();
    return true;
  }

  bool ParseOrderLimit(QueryTree& q) {
    if (IsWord(u"ORDER") && IsWord(u"BY", 1)) {
      int32_t start = Peek().nStart;
      m_i += 2;
      if (!ParseItems(q, q.m_order, true)) return false;
      q.m_aClauses[qg::kClauseOrderBy] = {start, PrevEnd()};
    }
    if (IsWord(u"LIMIT")) {
      int32_t start = Peek().nStart;
      ++m_i;
      if (Peek().kind != Tok::kNumber && Peek().kind != Tok::kParam) return Fail("row count expected");
      ++m_i;
      if (AcceptPunct(u",") || Accept(u"OFFSET")) {
        if (Peek().kind != Tok::kNumber && Peek().kind != Tok::kParam) return Fail("row count expected");
        ++m_i;
      }
      q.m_aClauses[qg::kClauseLimit] = {start, PrevEnd()};
      q.m_anTail[0] = PrevEnd();
    }
    return true;
  }

  bool ParseSelectItem(QueryTree& q) {
    // t.* selects every column of one source.
    if (IsName() && IsPunct(u".", 1) && IsPunct(u"*", 2)) {
      m_i += 3;
      return true;
    }
    int32_t start = Peek().nStart;
    NodeStore* e = ParseExpr(q);
    if (e == nullptr) return false;
    auto c = std::make_unique<ColumnStore>();
    c->col.nStart = start;
    c->col.nEnd = PrevEnd();
    c->col.nSource = -1;
    c->expr = e;
    if (Accept(u"AS")) {
      if (!IsName() && Peek().kind != Tok::kString) return Fail("alias expected");
      c->alias = Peek().kind == Tok::kString ? m_t[m_i++].value : TakeName();
      c->bHasAlias = true;
    } else if (IsName()) {
      c->alias = TakeName();
      c->bHasAlias = true;
    }
    q.m_columns.push_back(std::move(c));
    return true;
  }

  // Settles plain and computed columns once the sources are known.
  void ResolveColumns(QueryTree& q) {
    for (auto& c : q.m_columns) {
      if (c->expr == nullptr) continue;  // expanded from "*"
      NodeStore* e = c->expr;
      if (e->node.nKind == qg::kNodeColumn) {
        c->col.bComputed = false;
        c->name = e->name;
        c->col.nSource = e->node.nSource;
        c->col.nKeyFlags = KeyFlags(q, e->node.nSource, e->name);
        c->col.nColumnType = ColumnType(q, e->node.nSource, e->name);
      } else {
        c->col.bComputed = true;
        c->col.bNotUpdatable = true;
        c->name = c->bHasAlias ? c->alias
                               : m_text->substr(c->col.nStart, c->col.nEnd - c->col.nStart);
        if (e->node.nKind == qg::kNodeFunction &&
            (e->node.nFunction == qg::kFunctionCount || e->node.nFunction == qg::kFunctionSum ||
             e->node.nFunction == qg::kFunctionAvg || e->node.nFunction == qg::kFunctionMin ||
             e->node.nFunction == qg::kFunctionMax)) {
          c->col.nExpressionType = 27 + (e->node.nFunction == qg::kFunctionCount ? 0 : 1);
        }
      }
    }
  }

  const ParseSchema::Column* SchemaColumn(QueryTree& q, int32_t source,
                                          const std::u16string& column) const {
    if (m_schema == nullptr || source < 0 || source >= static_cast<int32_t>(q.m_sources.size()))
      return nullptr;
    const auto* cols = m_schema->pFind(q.m_sources[source]->name);
    if (cols == nullptr) return nullptr;
    for (const auto& c : *cols) {
      if (qg::StrICmpAscii16(c.name.c_str(), column.c_str()) == 0) return &c;
    }
    return nullptr;
  }
  uint32_t KeyFlags(QueryTree& q, int32_t source, const std::u16string& column) const {
    const ParseSchema::Column* c = SchemaColumn(q, source, column);
    return c != nullptr ? c->nKeyFlags : 0;
  }
  int32_t ColumnType(QueryTree& q, int32_t source, const std::u16string& column) const {
    const ParseSchema::Column* c = SchemaColumn(q, source, column);
    return c != nullptr ? c->nColumnType : 0;
  }

  void ExpandStar(QueryTree& q) {
    if (m_schema == nullptr) return;
    for (size_t s = 0; s < q.m_sources.size(); ++s) {
      const auto* cols = m_schema->pFind(q.m_sources[s]->name);
      if (cols == nullptr) continue;
      for (const auto& sc : *cols) {
        auto c = std::make_unique<ColumnStore>();
        c->col.nStart = -1;
        c->col.nEnd = -1;
        c->col.nSource = static_cast<int32_t>(s);
        c->col.nKeyFlags = sc.nKeyFlags;
        c->col.nColumnType = sc.nColumnType;
        c->name = sc.name;
        q.m_columns.push_back(std::move(c));
      }
    }
  }

  bool ParseFrom(QueryTree& q) {
    if (!ParseSource(q)) return false;
    for (;;) {
      if (AcceptPunct(u",")) {
        if (!ParseSource(q)) return false;
        continue;
      }
      bool join = false;
      if (Accept(u"NATURAL")) join = true;
      if (Accept(u"INNER") || Accept(u"CROSS")) join = true;
      if (Accept(u"LEFT") || Accept(u"RIGHT")) {
        Accept(u"OUTER");
        join = true;
      }
      if (Accept(u"STRAIGHT_JOIN")) {
        if (!ParseSource(q)) return false;
      } else if (join || IsWord(u"JOIN")) {
        if (!Expect(u"JOIN") || !ParseSource(q)) return false;
      } else {
        break;
      }
      if (Accept(u"ON")) {
        NodeStore* on = ParseExpr(q);
        if (on == nullptr) return false;
        q.m_sources.back()->join = on;
      } else if (Accept(u"USING")) {
        if (!ExpectPunct(u"(")) return false;
        while (!IsPunct(u")") && Peek().kind != Tok::kEnd) ++m_i;
        if (!ExpectPunct(u")")) return false;
      }
    }
    return true;
  }

  bool ParseSource(QueryTree& q) {
    auto s = std::make_unique<SourceStore>();
    s->src.nStart = Peek().nStart;
    s->src.nAliasStart = s->src.nAliasEnd = -1;
    if (IsPunct(u"(") && IsWord(u"SELECT", 1)) {
      ++m_i;
      QueryTree* sub = ParseSubquery(q);
      if (sub == nullptr || !ExpectPunct(u")")) return false;
      s->src.piSubquery = sub;
      s->src.nNameStart = s->src.nNameEnd = -1;
    } else {
      if (!IsName()) return Fail("table name expected");
      s->src.nNameStart = Peek().nStart;
      s->name = TakeName();
      while (IsPunct(u".") && IsName(1)) {
        ++m_i;
        s->name += u'.';
        s->name += TakeName();
      }
      s->src.nNameEnd = PrevEnd();
    }
    Accept(u"AS");
    if (IsName()) {
      s->src.nAliasStart = Peek().nStart;
      s->alias = TakeName();
      s->bHasAlias = true;
      s->src.nAliasEnd = PrevEnd();
    }
    s->src.nEnd = PrevEnd();
    q.m_sources.push_back(std::move(s));
    return true;
  }

  QueryTree* ParseSubquery(QueryTree& parent) {
    QueryTree* sub = NewQuery();
    if (sub == nullptr) {
      Fail("out of memory");
      return nullptr;
    }
    sub->AddRef();
    parent.m_children.push_back(sub);
    if (!ParseSelect(*sub)) return nullptr;
    return sub;
  }

  // Gives every column node its source index, once the sources are known.
  void ResolveNodes(QueryTree& q) {
    for (auto& n : q.m_nodes) {
      if (n->node.nKind != qg::kNodeColumn || n->node.nColumnType != 0) continue;
      n->node.nSource = SourceOf(q, n->bHasQualifier ? &n->qualifier : nullptr);
      n->node.nColumnType = ColumnType(q, n->node.nSource, n->name);
    }
  }
  int32_t SourceOf(QueryTree& q, const std::u16string* qualifier) const {
    if (qualifier == nullptr) return q.m_sources.size() == 1 ? 0 : -1;
    for (size_t i = 0; i < q.m_sources.size(); ++i) {
      const auto& s = q.m_sources[i];
      const std::u16string& key = s->bHasAlias ? s->alias : s->name;
      if (qg::StrICmpAscii16(key.c_str(), qualifier->c_str()) == 0) return static_cast<int32_t>(i);
    }
    return -1;
  }

  bool ParseItems(QueryTree& q, std::vector<std::unique_ptr<OrderStore>>& out, bool order) {
    do {
      auto o = std::make_unique<OrderStore>();
      o->item.nStart = Peek().nStart;
      o->item.nColumn = -1;
      if (Peek().kind == Tok::kNumber && (IsPunct(u",", 1) || IsClauseWord(Peek(1).upper) ||
                                          Peek(1).kind == Tok::kEnd || IsPunct(u")", 1))) {
        int32_t pos = std::atoi(std::string(Peek().upper.begin(), Peek().upper.end()).c_str());
        o->item.nForm = 2;
        o->item.nColumn = pos >= 1 && pos <= static_cast<int32_t>(q.m_columns.size()) ? pos - 1 : -1;
      }
      o->expr = ParseExpr(q);
      if (o->expr == nullptr) return false;
      o->item.nEnd = PrevEnd();
      if (o->item.nForm != 2) MatchSelectColumn(q, *o);
      if (order) {
        if (Accept(u"ASC")) o->item.nDirection = 1;
        else if (Accept(u"DESC")) o->item.nDirection = 2;
      }
      out.push_back(std::move(o));
    } while (AcceptPunct(u","));
    return true;
  }

  void MatchSelectColumn(QueryTree& q, OrderStore& o) {
    NodeStore* e = o.expr;
    if (e->node.nKind != qg::kNodeColumn) return;
    if (e->node.nSource < 0) e->node.nSource = SourceOf(q, e->bHasQualifier ? &e->qualifier : nullptr);
    for (size_t i = 0; i < q.m_columns.size(); ++i) {
      const ColumnStore& c = *q.m_columns[i];
      if (c.col.bComputed) {
        if (!e->bHasQualifier && c.bHasAlias &&
            qg::StrICmpAscii16(c.alias.c_str(), e->name.c_str()) == 0) {
          o.item.nColumn = static_cast<int32_t>(i);
          o.item.nForm = 3;
          return;
        }
        continue;
      }
      if (qg::StrICmpAscii16(c.name.c_str(), e->name.c_str()) == 0 &&
          (c.col.nSource == e->node.nSource || c.col.nSource < 0 || e->node.nSource < 0)) {
        o.item.nColumn = static_cast<int32_t>(i);
        o.item.nForm = 1;
        return;
      }
    }
    o.item.nForm = 1;  // a column that is not selected
  }

  bool ParseInsert(QueryTree& q) {
    q.m_nKind = qg::kQueryInsert;
    ++m_i;
    Accept(u"IGNORE");
    if (!Expect(u"INTO") || !ParseSource(q)) return false;
    if (IsPunct(u"(")) {
      ++m_i;
      int32_t start = Peek().nStart;
      do {
        if (!IsName()) return Fail("column name expected");
        auto c = std::make_unique<ColumnStore>();
        c->col.nStart = Peek().nStart;
        c->name = TakeName();
        c->col.nEnd = PrevEnd();
        c->col.nSource = 0;
        c->col.nKeyFlags = KeyFlags(q, 0, c->name);
        c->col.nColumnType = ColumnType(q, 0, c->name);
        q.m_written.push_back(std::move(c));
      } while (AcceptPunct(u","));
      q.m_aClauses[qg::kClauseSelectList] = {start, PrevEnd()};
      if (!ExpectPunct(u")")) return false;
    }
    if (Accept(u"VALUES") || Accept(u"VALUE")) {
      int32_t start = Peek().nStart;
      do {
        if (!ExpectPunct(u"(")) return false;
        int32_t index = 0;
        do {
          NodeStore* v = ParseExpr(q);
          if (v == nullptr) return false;
          q.m_assignments.push_back({index++, &v->node});
        } while (AcceptPunct(u","));
        if (!ExpectPunct(u")")) return false;
      } while (AcceptPunct(u","));
      q.m_aClauses[qg::kClauseAssignments] = {start, PrevEnd()};
    } else if (IsWord(u"SELECT") || (IsPunct(u"(") && IsWord(u"SELECT", 1))) {
      int32_t start = Peek().nStart;
      bool paren = AcceptPunct(u"(");
      QueryTree* sub = ParseSubquery(q);
      if (sub == nullptr || (paren && !ExpectPunct(u")"))) return false;
      q.m_aClauses[qg::kClauseInsertSelect] = {start, PrevEnd()};
      q.m_pInsertSelect = sub;
    } else {
      return Fail("VALUES or SELECT expected");
    }
    return true;
  }

  bool ParseUpdate(QueryTree& q) {
    q.m_nKind = qg::kQueryUpdate;
    ++m_i;
    if (!ParseSource(q) || !Expect(u"SET")) return false;
    int32_t start = Peek().nStart;
    int32_t index = 0;
    do {
      if (!IsName()) return Fail("column name expected");
      auto c = std::make_unique<ColumnStore>();
      c->col.nStart = Peek().nStart;
      c->name = TakeName();
      if (IsPunct(u".") && IsName(1)) {
        ++m_i;
        c->name = TakeName();
      }
      c->col.nEnd = PrevEnd();
      c->col.nSource = 0;
      c->col.nKeyFlags = KeyFlags(q, 0, c->name);
      q.m_written.push_back(std::move(c));
      if (!ExpectPunct(u"=")) return false;
      NodeStore* v = ParseExpr(q);
      if (v == nullptr) return false;
      q.m_assignments.push_back({index++, &v->node});
    } while (AcceptPunct(u","));
    q.m_aClauses[qg::kClauseAssignments] = {start, PrevEnd()};
    ResolveNodes(q);
    if (!ParseWhere(q)) return false;
    ResolveNodes(q);
    return ParseOrderLimit(q);
  }

  bool ParseDelete(QueryTree& q) {
    q.m_nKind = qg::kQueryDelete;
    ++m_i;
    if (!Expect(u"FROM")) return false;
    int32_t fromStart = Peek().nStart;
    if (!ParseSource(q)) return false;
    q.m_aClauses[qg::kClauseFrom] = {fromStart, PrevEnd()};
    if (!ParseWhere(q)) return false;
    ResolveNodes(q);
    return ParseOrderLimit(q);
  }

  // ---- expressions, lowest precedence first ----
  NodeStore* ParseExpr(QueryTree& q) {
    if (++m_nDepth > 200) {
      Fail("expression nested too deeply");
      --m_nDepth;
      return nullptr;
    }
    NodeStore* r = ParseOr(q);
    --m_nDepth;
    return r;
  }
  NodeStore* ParseOr(QueryTree& q) {
    NodeStore* a = ParseAnd(q);
    while (a != nullptr && (IsWord(u"OR") || IsPunct(u"||"))) {
      ++m_i;
      NodeStore* b = ParseAnd(q);
      if (b == nullptr) return nullptr;
      a = Binary(q, qg::kNodeOr, a, b);
    }
    return a;
  }
  NodeStore* ParseAnd(QueryTree& q) {
    NodeStore* a = ParseNot(q);
    while (a != nullptr && (IsWord(u"AND") || IsPunct(u"&&"))) {
      ++m_i;
      NodeStore* b = ParseNot(q);
      if (b == nullptr) return nullptr;
      a = Binary(q, qg::kNodeAnd, a, b);
    }
    return a;
  }
  NodeStore* ParseNot(QueryTree& q) {
    if (IsWord(u"NOT") && !IsWord(u"EXISTS", 1)) {
      int32_t start = Peek().nStart;
      ++m_i;
      if (++m_nDepth > 200) {
        Fail("expression nested too deeply");
        return nullptr;
      }
      NodeStore* a = ParseNot(q);
      --m_nDepth;
      if (a == nullptr) return nullptr;
      NodeStore* n = NewNode(q, qg::kNodeNot, start, a->node.nEnd);
      n->operands = {a};
      return n;
    }
    return ParseComparison(q);
  }
  NodeStore* ParseComparison(QueryTree& q) {
    NodeStore* a = ParseAdditive(q);
    if (a == nullptr) return nullptr;
    struct Op {
      const char16_t* text;
      int32_t kind;
    };
    static const Op kOps[] = {{u"=", qg::kNodeEqual},       {u"<>", qg::kNodeNotEqual},
                              {u"!=", qg::kNodeNotEqual},   {u"<=", qg::kNodeLessEqual},
                              {u">=", qg::kNodeGreaterEqual}, {u"<", qg::kNodeLess},
                              {u">", qg::kNodeGreater}};
    for (const Op& op : kOps) {
      if (IsPunct(op.text)) {
        ++m_i;
        NodeStore* b = ParseAdditive(q);
        return b != nullptr ? Binary(q, op.kind, a, b) : nullptr;
      }
    }
    if (IsWord(u"IS")) {
      ++m_i;
      bool negate = Accept(u"NOT");
      if (!IsWord(u"NULL")) {
        Fail("NULL expected");
        return nullptr;
      }
      ++m_i;
      NodeStore* n = NewNode(q, negate ? qg::kNodeIsNotNull : qg::kNodeIsNull, a->node.nStart,
                             PrevEnd());
      n->operands = {a};
      return n;
    }
    bool negate = false;
    if (IsWord(u"NOT") && (IsWord(u"LIKE", 1) || IsWord(u"IN", 1) || IsWord(u"BETWEEN", 1))) {
      ++m_i;
      negate = true;
    }
    if (Accept(u"LIKE")) {
      NodeStore* b = ParseAdditive(q);
      if (b == nullptr) return nullptr;
      NodeStore* n = Binary(q, negate ? qg::kNodeNotLike : qg::kNodeLike, a, b);
      if (Accept(u"ESCAPE")) {
        if (Peek().kind != Tok::kString || Peek().value.size() != 1) {
          Fail("one escape character expected");
          return nullptr;
        }
        n->node.cEscape = Peek().value[0];
        ++m_i;
        n->node.nEnd = PrevEnd();
      }
      return n;
    }
    if (Accept(u"IN")) {
      if (!ExpectPunct(u"(")) return nullptr;
      NodeStore* n = NewNode(q, negate ? qg::kNodeNotIn : qg::kNodeIn, a->node.nStart, -1);
      n->operands = {a};
      if (IsWord(u"SELECT")) {
        NodeStore* s = ParseSubqueryNode(q, m_t[m_i - 1].nStart);
        if (s == nullptr) return nullptr;
        n->operands.push_back(s);
      } else {
        do {
          NodeStore* v = ParseExpr(q);
          if (v == nullptr) return nullptr;
          n->operands.push_back(v);
        } while (AcceptPunct(u","));
        if (!ExpectPunct(u")")) return nullptr;
      }
      n->node.nEnd = PrevEnd();
      return n;
    }
    if (Accept(u"BETWEEN")) {
      NodeStore* lo = ParseAdditive(q);
      if (lo == nullptr || !Expect(u"AND")) return nullptr;
      NodeStore* hi = ParseAdditive(q);
      if (hi == nullptr) return nullptr;
      NodeStore* n =
          NewNode(q, negate ? qg::kNodeNotBetween : qg::kNodeBetween, a->node.nStart, hi->node.nEnd);
      n->operands = {a, lo, hi};
      return n;
    }
    if (negate) {
      Fail("LIKE, IN or BETWEEN expected");
      return nullptr;
    }
    return a;
  }
  NodeStore* ParseAdditive(QueryTree& q) {
    NodeStore* a = ParseMultiplicative(q);
    while (a != nullptr && (IsPunct(u"+") || IsPunct(u"-"))) {
      int32_t kind = IsPunct(u"+") ? qg::kNodeAdd : qg::kNodeSubtract;
      ++m_i;
      NodeStore* b = ParseMultiplicative(q);
      if (b == nullptr) return nullptr;
      a = Binary(q, kind, a, b);
    }
    return a;
  }
  NodeStore* ParseMultiplicative(QueryTree& q) {
    NodeStore* a = ParseUnary(q);
    while (a != nullptr && (IsPunct(u"*") || IsPunct(u"/") || IsPunct(u"%"))) {
      int32_t kind = IsPunct(u"*") ? qg::kNodeMultiply
                     : IsPunct(u"/") ? qg::kNodeDivide
                                     : qg::kNodeModulo;
      ++m_i;
      NodeStore* b = ParseUnary(q);
      if (b == nullptr) return nullptr;
      a = Binary(q, kind, a, b);
    }
    return a;
  }
  NodeStore* ParseUnary(QueryTree& q) {
    if (IsPunct(u"-") || IsPunct(u"+")) {
      int32_t start = Peek().nStart;
      bool minus = IsPunct(u"-");
      ++m_i;
      if (++m_nDepth > 200) {
        Fail("expression nested too deeply");
        return nullptr;
      }
      NodeStore* a = ParseUnary(q);
      --m_nDepth;
      if (a == nullptr || !minus) return a;
      NodeStore* n = NewNode(q, qg::kNodeNegate, start, a->node.nEnd);
      n->operands = {a};
      return n;
    }
    return ParsePrimary(q);
  }

  NodeStore* ParseSubqueryNode(QueryTree& q, int32_t openParen) {
    QueryTree* sub = ParseSubquery(q);
    if (sub == nullptr || !ExpectPunct(u")")) return nullptr;
    NodeStore* n = NewNode(q, qg::kNodeSubquery, openParen, PrevEnd());
    n->node.piSubquery = sub;
    return n;
  }

  NodeStore* ParsePrimary(QueryTree& q) {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::kNumber: {
        NodeStore* n = NewNode(q, qg::kNodeValue, t.nStart, t.nEnd);
        n->value = std::make_unique<CAny>();
        std::string digits(t.upper.begin(), t.upper.end());
        bool integer = digits.find_first_of(".eE") == std::string::npos;
        if (integer && digits.size() <= 18) {
          n->value->SetI8(std::strtoll(digits.c_str(), nullptr, 10));
        } else {
          n->value->SetR8(std::strtod(digits.c_str(), nullptr));
        }
        ++m_i;
        return n;
      }
      case Tok::kString: {
        NodeStore* n = NewNode(q, qg::kNodeValue, t.nStart, t.nEnd);
        n->value = std::make_unique<CAny>();
        n->value->SetPSTRW(t.value.c_str());
        ++m_i;
        return n;
      }
      case Tok::kParam: {
        ++q.m_nParameters;
        NodeStore* n = NewNode(q, qg::kNodeKeyword, t.nStart, t.nEnd);
        ++m_i;
        return n;
      }
      case Tok::kEmbedded:
        return ParseEmbedded(q);
      case Tok::kPunct:
        if (t.upper == u"(") {
          int32_t open = t.nStart;
          ++m_i;
          if (IsWord(u"SELECT")) return ParseSubqueryNode(q, open);
          NodeStore* e = ParseExpr(q);
          if (e == nullptr || !ExpectPunct(u")")) return nullptr;
          return e;  // the parentheses stay in the text between nodes
        }
        if (t.upper == u"*") {
          NodeStore* n = NewNode(q, qg::kNodeKeyword, t.nStart, t.nEnd);
          ++m_i;
          return n;
        }
        Fail("expression expected");
        return nullptr;
      case Tok::kWord:
      case Tok::kQuoted:
        break;
      case Tok::kEnd:
        Fail("expression expected");
        return nullptr;
    }
    if (t.kind == Tok::kWord) {
      if (t.upper == u"NULL") {
        NodeStore* n = NewNode(q, qg::kNodeValue, t.nStart, t.nEnd);
        n->value = std::make_unique<CAny>();
        n->value->SetNull(true);
        ++m_i;
        return n;
      }
      if (t.upper == u"TRUE" || t.upper == u"FALSE") {
        NodeStore* n = NewNode(q, qg::kNodeValue, t.nStart, t.nEnd);
        n->value = std::make_unique<CAny>();
        n->value->SetBOOL(t.upper == u"TRUE" ? 1 : 0);
        ++m_i;
        return n;
      }
      if (t.upper == u"DEFAULT" || t.upper == u"CURRENT_TIMESTAMP" || t.upper == u"CURRENT_DATE") {
        NodeStore* n = NewNode(q, qg::kNodeKeyword, t.nStart, t.nEnd);
        ++m_i;
        return n;
      }
      if (t.upper == u"EXISTS" || (t.upper == u"NOT" && IsWord(u"EXISTS", 1))) {
        int32_t start = t.nStart;
        bool negate = t.upper == u"NOT";
        m_i += negate ? 2 : 1;
        if (!IsPunct(u"(") || !IsWord(u"SELECT", 1)) {
          Fail("sub-query expected");
          return nullptr;
        }
        int32_t open = Peek().nStart;
        ++m_i;
        NodeStore* s = ParseSubqueryNode(q, open);
        if (s == nullptr) return nullptr;
        NodeStore* n = NewNode(q, qg::kNodeExists, start, s->node.nEnd);
        n->operands = {s};
        if (!negate) return n;
        NodeStore* x = NewNode(q, qg::kNodeNot, start, s->node.nEnd);
        x->operands = {n};
        return x;
      }
      if (t.upper == u"CASE") return ParseCase(q);
      if (IsClauseWord(t.upper) && !(IsPunct(u"(", 1) && IsFunctionName(t.upper))) {
        Fail("expression expected");
        return nullptr;
      }
    }
    // Function call.
    if (t.kind == Tok::kWord && IsPunct(u"(", 1)) {
      NodeStore* n = NewNode(q, qg::kNodeFunction, t.nStart, -1);
      n->node.nFunction = qg::kFunctionOther;
      for (const FunctionName& f : kFunctions) {
        if (t.upper == f.name) n->node.nFunction = f.code;
      }
      n->name = t.value;
      m_i += 2;
      Accept(u"DISTINCT");
      if (t.upper == u"POSITION" && !IsPunct(u")")) {
        // POSITION(a IN b).
        n->node.nFunction = qg::kFunctionPosition;
        NodeStore* a = ParseAdditive(q);
        if (a == nullptr || !Expect(u"IN")) return nullptr;
        NodeStore* b = ParseExpr(q);
        if (b == nullptr) return nullptr;
        n->operands = {a, b};
      } else if (!IsPunct(u")")) {
        // SUBSTRING(x FROM n [FOR m]) separates its arguments by words.
        const bool substring = n->node.nFunction == qg::kFunctionSubstring;
        bool from = false;
        bool for_length = false;
        auto separator = [&]() {
          if (AcceptPunct(u",")) return true;
          if (!substring) return false;
          if (Accept(u"FROM")) return from = true;
          if (from && Accept(u"FOR")) return for_length = true;
          return false;
        };
        do {
          NodeStore* a = ParseExpr(q);
          if (a == nullptr) return nullptr;
          n->operands.push_back(a);
        } while (separator());
        if (from) {
          n->node.nFunction =
              for_length ? qg::kFunctionSubstringFromFor : qg::kFunctionSubstringFrom;
        }
      }
      if (!ExpectPunct(u")")) return nullptr;
      n->node.nEnd = PrevEnd();
      return n;
    }
    // Column reference: name or qualifier.name (or schema.table.name).
    NodeStore* n = NewNode(q, qg::kNodeColumn, t.nStart, t.nEnd);
    n->name = TakeName();
    while (IsPunct(u".") && (Peek(1).kind == Tok::kWord || Peek(1).kind == Tok::kQuoted)) {
      ++m_i;
      if (n->bHasQualifier) n->qualifier += u'.';
      n->qualifier += n->name;
      n->bHasQualifier = true;
      n->name = TakeName();
    }
    n->node.nEnd = PrevEnd();
    if (IsPunct(u"(") && IsPunct(u"+", 1) && IsPunct(u")", 2)) {
      m_i += 3;
      n->node.bOuterJoin = true;
      n->node.nEnd = PrevEnd();
    }
    return n;
  }

  NodeStore* ParseCase(QueryTree& q) {
    NodeStore* n = NewNode(q, qg::kNodeCase, Peek().nStart, -1);
    ++m_i;
    if (!IsWord(u"WHEN")) {
      NodeStore* subject = ParseExpr(q);
      if (subject == nullptr) return nullptr;
      n->operands.push_back(subject);
    }
    while (Accept(u"WHEN")) {
      NodeStore* w = ParseExpr(q);
      if (w == nullptr || !Expect(u"THEN")) return nullptr;
      NodeStore* r = ParseExpr(q);
      if (r == nullptr) return nullptr;
      n->operands.push_back(w);
      n->operands.push_back(r);
    }
    if (Accept(u"ELSE")) {
      NodeStore* e = ParseExpr(q);
      if (e == nullptr) return nullptr;
      n->operands.push_back(e);
    }
    if (!Expect(u"END")) return nullptr;
    n->node.nEnd = PrevEnd();
    return n;
  }

  NodeStore* ParseEmbedded(QueryTree& q) {
    const Token& t = m_t[m_i++];
    auto e = std::make_unique<EmbeddedStore>();
    e->emb.nStart = t.nStart;
    e->emb.nEnd = t.nEnd;
    std::u16string inner = t.value;
    std::vector<Token> toks;
    std::string why;
    if (!Lex(inner, toks, why) || toks.size() < 2) {
      Fail("bad embedded name");
      return nullptr;
    }
    const Token& first = toks[0];
    if (first.kind == Tok::kString || first.kind == Tok::kNumber) {
      e->emb.bValue = true;
      e->value = std::make_unique<CAny>();
      if (first.kind == Tok::kString) {
        e->value->SetPSTRW(first.value.c_str());
      } else {
        std::string digits(first.upper.begin(), first.upper.end());
        e->value->SetI8(std::strtoll(digits.c_str(), nullptr, 10));
      }
    } else if (first.kind == Tok::kWord || first.kind == Tok::kQuoted) {
      e->name = first.value;
      if (toks.size() >= 4 && toks[1].upper == u"." &&
          (toks[2].kind == Tok::kWord || toks[2].kind == Tok::kQuoted)) {
        e->qualifier = e->name;
        e->bHasQualifier = true;
        e->name = toks[2].value;
      }
    } else {
      Fail("bad embedded name");
      return nullptr;
    }
    bool value = e->emb.bValue;
    q.m_embedded.push_back(std::move(e));
    // The embedded text also stands in the expression as a leaf kept as
    // written; the writer replaces it through the embedded list.
    return NewNode(q, value ? qg::kNodeKeyword : qg::kNodeKeyword, t.nStart, t.nEnd);
  }

  std::shared_ptr<const std::u16string> m_text;
  std::vector<Token> m_t;
  const ParseSchema* m_schema;
  size_t m_i = 0;
  int m_nDepth = 0;
  std::string m_error;
};

}  // namespace

void ParseSchema::AddTable(const std::u16string& name, std::vector<Column> columns) {
  tables[Upper(name)] = std::move(columns);
}

const std::vector<ParseSchema::Column>* ParseSchema::pFind(const std::u16string& name) const {
  auto it = tables.find(Upper(name));
  return it != tables.end() ? &it->second : nullptr;
}

qg::IParsedQuery* ParseQuery(const std::u16string& text, const ParseSchema* schema,
                             std::string* error) {
  std::string why;
  std::vector<Token> tokens;
  auto shared = std::make_shared<const std::u16string>(text);
  qg::IParsedQuery* q = nullptr;
  if (Lex(*shared, tokens, why)) {
    Parser parser(shared, std::move(tokens), schema);
    q = parser.ParseTop(why);
  }
  if (q == nullptr && error != nullptr) *error = why;
  return q;
}

int32_t nLiveParsedQueries() { return query_tree::nLiveQueryTrees(); }

}  // namespace qghost
