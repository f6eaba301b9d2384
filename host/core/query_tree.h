// The stand-in SQL parser's result (host/core/query_parser.h): a query as
// the parsed-query interface of support/frame/parsed_query.h shows it. The
// parser fills the stores; Finish() then points the interface's records at
// them. A tree holds one reference on each of its sub-queries.
#ifndef QG_HOST_CORE_QUERY_TREE_H_
#define QG_HOST_CORE_QUERY_TREE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/any.h"
#include "support/frame/parsed_query.h"

namespace qghost::query_tree {

struct NodeStore {
  qg::ParseNode node{};
  std::vector<NodeStore*> operands;
  std::vector<const qg::ParseNode*> ptrs;
  std::u16string name;
  std::u16string qualifier;
  bool bHasQualifier = false;
  std::unique_ptr<CAny> value;
};

struct SourceStore {
  qg::ParseSource src{};
  std::u16string name;
  std::u16string alias;
  bool bHasAlias = false;
  NodeStore* join = nullptr;
};

struct ColumnStore {
  qg::ParseColumn col{};
  std::u16string name;
  std::u16string alias;
  bool bHasAlias = false;
  NodeStore* expr = nullptr;
};

struct OrderStore {
  qg::ParseOrderItem item{};
  NodeStore* expr = nullptr;
};

struct EmbeddedStore {
  qg::ParseEmbedded emb{};
  std::u16string name;
  std::u16string qualifier;
  bool bHasQualifier = false;
  std::unique_ptr<CAny> value;
};

class QueryTree final : public qg::IParsedQuery {
 public:
  explicit QueryTree(std::shared_ptr<const std::u16string> text);
  ~QueryTree();

  int32_t AddRef() override { return m_nRef.fetch_add(1) + 1; }
  int32_t Release() override {
    int32_t left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  int32_t nGetKind() override { return m_nKind; }
  const char16_t* pszGetText() override { return m_text->c_str(); }
  int32_t nGetTextLength() override { return static_cast<int32_t>(m_text->size()); }
  qg::ParseRange GetClause(int32_t clause) override {
    if (clause < 0 || clause >= qg::kClauseCount) return {-1, -1};
    return m_aClauses[clause];
  }
  const qg::ParseNode* pGetCondition(int32_t clause) override {
    if (clause == qg::kClauseWhere && m_pWhere != nullptr) return &m_pWhere->node;
    if (clause == qg::kClauseHaving && m_pHaving != nullptr) return &m_pHaving->node;
    return nullptr;
  }
  int32_t nGetSourceCount() override { return static_cast<int32_t>(m_sources.size()); }
  const qg::ParseSource* pGetSource(int32_t i) override {
    return i >= 0 && i < nGetSourceCount() ? &m_sources[i]->src : nullptr;
  }
  int32_t nGetColumnCount() override { return static_cast<int32_t>(m_columns.size()); }
  const qg::ParseColumn* pGetColumn(int32_t i) override {
    return i >= 0 && i < nGetColumnCount() ? &m_columns[i]->col : nullptr;
  }
  int32_t nGetWrittenCount() override { return static_cast<int32_t>(m_written.size()); }
  const qg::ParseColumn* pGetWritten(int32_t i) override {
    return i >= 0 && i < nGetWrittenCount() ? &m_written[i]->col : nullptr;
  }
  int32_t nGetAssignmentCount() override { return static_cast<int32_t>(m_assignments.size()); }
  const qg::ParseAssignment* pGetAssignment(int32_t i) override {
    return i >= 0 && i < nGetAssignmentCount() ? &m_assignments[i] : nullptr;
  }
  int32_t nGetOrderCount() override { return static_cast<int32_t>(m_order.size()); }
  const qg::ParseOrderItem* pGetOrderItem(int32_t i) override {
    return i >= 0 && i < nGetOrderCount() ? &m_order[i]->item : nullptr;
  }
  int32_t nGetGroupCount() override { return static_cast<int32_t>(m_group.size()); }
  const qg::ParseOrderItem* pGetGroupItem(int32_t i) override {
    return i >= 0 && i < nGetGroupCount() ? &m_group[i]->item : nullptr;
  }
  int32_t nGetEmbeddedCount() override { return static_cast<int32_t>(m_embedded.size()); }
  const qg::ParseEmbedded* pGetEmbedded(int32_t i) override {
    return i >= 0 && i < nGetEmbeddedCount() ? &m_embedded[i]->emb : nullptr;
  }
  int32_t nGetParameterCount() override { return m_nParameters; }
  int32_t nResolveName(const char16_t* name, char16_t* out, int32_t capacity) override;
  int32_t nGetTailPosition(int32_t which) override {
    return which >= 0 && which < 4 ? m_anTail[which] : -1;
  }
  qg::IParsedQuery* piGetInsertSelect() override { return m_pInsertSelect; }

  // Sets the record pointers once every store is complete.
  void Finish();

  std::shared_ptr<const std::u16string> m_text;
  std::atomic<int32_t> m_nRef{0};
  int32_t m_nKind = qg::kQueryUnknown;
  qg::ParseRange m_aClauses[qg::kClauseCount];
  int32_t m_anTail[4];
  NodeStore* m_pWhere = nullptr;
  NodeStore* m_pHaving = nullptr;
  std::vector<std::unique_ptr<NodeStore>> m_nodes;
  std::vector<std::unique_ptr<SourceStore>> m_sources;
  std::vector<std::unique_ptr<ColumnStore>> m_columns;
  std::vector<std::unique_ptr<ColumnStore>> m_written;
  std::vector<qg::ParseAssignment> m_assignments;
  std::vector<std::unique_ptr<OrderStore>> m_order;
  std::vector<std::unique_ptr<OrderStore>> m_group;
  std::vector<std::unique_ptr<EmbeddedStore>> m_embedded;
  std::vector<QueryTree*> m_children;  // one reference each
  int32_t m_nParameters = 0;
  QueryTree* m_pInsertSelect = nullptr;  // one of m_children
};

// Number of trees alive (sub-queries included), for leak checks.
int32_t nLiveQueryTrees();

}  // namespace qghost::query_tree

#endif  // QG_HOST_CORE_QUERY_TREE_H_
