#include "host/core/query_tree.h"

#include "support/platform/text16.h"

namespace qghost::query_tree {

namespace {

std::atomic<int32_t> g_nLive{0};

}  // namespace

QueryTree::QueryTree(std::shared_ptr<const std::u16string> text) : m_text(std::move(text)) {
  for (auto& r : m_aClauses) r = {-1, -1};
  for (auto& p : m_anTail) p = -1;
  g_nLive.fetch_add(1);
}

QueryTree::~QueryTree() {
  for (QueryTree* child : m_children) child->Release();
  g_nLive.fetch_sub(1);
}

int32_t QueryTree::nResolveName(const char16_t* name, char16_t* out, int32_t capacity) {
  if (name == nullptr || out == nullptr || capacity <= 0) return 0;
  for (auto& s : m_sources) {
    if (s->src.piSubquery != nullptr) continue;
    if ((s->bHasAlias && qg::StrICmpAscii16(s->alias.c_str(), name) == 0) ||
        qg::StrICmpAscii16(s->name.c_str(), name) == 0) {
      size_t copied = qg::StrCopy16(out, static_cast<size_t>(capacity), s->name.c_str());
      return copied == s->name.size() ? static_cast<int32_t>(copied) : 0;
    }
  }
  return 0;
}

void QueryTree::Finish() {
  for (auto& s : m_nodes) {
    s->ptrs.clear();
    for (NodeStore* o : s->operands) s->ptrs.push_back(&o->node);
    s->node.nOperandCount = static_cast<int32_t>(s->ptrs.size());
    s->node.ppOperands = s->ptrs.empty() ? nullptr : s->ptrs.data();
    s->node.pszName = s->name.empty() ? nullptr : s->name.c_str();
    s->node.pszQualifier = s->bHasQualifier ? s->qualifier.c_str() : nullptr;
    s->node.pValue = s->value.get();
  }
  for (auto& s : m_sources) {
    s->src.pszName = s->name.c_str();
    s->src.pszAlias = s->bHasAlias ? s->alias.c_str() : nullptr;
    s->src.pJoinCondition = s->join != nullptr ? &s->join->node : nullptr;
  }
  for (auto* list : {&m_columns, &m_written}) {
    for (auto& c : *list) {
      c->col.pszName = c->name.c_str();
      c->col.pszAlias = c->bHasAlias ? c->alias.c_str() : nullptr;
      c->col.pExpression = c->expr != nullptr ? &c->expr->node : nullptr;
    }
  }
  for (auto* list : {&m_order, &m_group}) {
    for (auto& o : *list) o->item.pExpression = o->expr != nullptr ? &o->expr->node : nullptr;
  }
  for (auto& e : m_embedded) {
    e->emb.pszName = e->name.c_str();
    e->emb.pszQualifier = e->bHasQualifier ? e->qualifier.c_str() : nullptr;
    e->emb.pValue = e->value.get();
  }
}

int32_t nLiveQueryTrees() { return g_nLive.load(); }

}  // namespace qghost::query_tree
