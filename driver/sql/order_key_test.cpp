#include "driver/sql/order_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/host_interfaces.h"
#include "driver/sql/column.h"
#include "driver/sql/table_description.h"
#include "support/string_host_fixture.h"

namespace {

// A host description of items (name, SQL name) only.
class HostFile : public INAFileDescription {
 public:
  explicit HostFile(std::vector<NAHostItem> items) : m_aItems(std::move(items)) {}
  intptr_t vOp0(intptr_t) override { return 0; }
  intptr_t vOp1(intptr_t) override { return 0; }
  intptr_t vOp2(intptr_t) override { return 0; }
  intptr_t vOp3(intptr_t) override { return 0; }
  intptr_t vOp4(intptr_t) override { return 0; }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  const char16_t* pszGetName() override { return u"t"; }
  uint32_t nGetContextNumber() override { return 0; }
  int32_t nGetItemCount() override { return static_cast<int32_t>(m_aItems.size()); }
  bool bGetItem(int32_t index, NAHostItem* out) override {
    if (index < 0 || index >= nGetItemCount()) return false;
    *out = m_aItems[static_cast<size_t>(index)];
    return true;
  }

 private:
  std::vector<NAHostItem> m_aItems;
};

struct ColumnSpec {
  const char16_t* name;
  uint16_t flags;
  bool not_null;
  bool descending;  // 0x400: the column's own direction
};

class OrderKey : public qg::StringHostTest {
 protected:
  void TearDown() override {
    for (CNATableDescription* t : held) ReleaseBoth(t);
    qg::StringHostTest::TearDown();
  }
  CNATableDescription* Table(std::initializer_list<ColumnSpec> specs) {
    auto* table = NAAddRef(new CNATableDescription(nullptr));
    held.push_back(table);
    for (const ColumnSpec& spec : specs) {
      CNAColumn* c = NAAddRef(new CNAColumn());
      const uint16_t flags =
          static_cast<uint16_t>(spec.flags | (spec.descending ? kNAKeyDirection400 : 0));
      c->Init(spec.name, u"t", nullptr, 1, 4, 5, -1, -1, flags, 0, 0);
      c->SetNullable(!spec.not_null);
      table->bAppendColumn(c);
      ReleaseBoth(c);
    }
    table->ComputeOffsets();
    return table;
  }
  // A composite key of `parts` (name, descending in this key).
  CNAColumn* Composite(CNATableDescription* table, const char16_t* name, uint16_t flags,
                       std::initializer_list<std::pair<const char16_t*, bool>> parts) {
    CNAColumn* key = NAAddRef(new CNAColumn());
    key->Init(name, u"t", nullptr, 1, 0, 5, -1, -1,
              static_cast<uint16_t>(flags | kNAKeyComposite), 0, 0);
    for (const auto& part : parts) {
      key->AddPart(table->pclFindColumn(part.first, 0), part.second);
    }
    table->AddKey(key);
    ReleaseBoth(key);
    return key;
  }
  static std::string Parts(const NAOrderKey& key) {
    std::string out;
    for (const NAKeyPart& p : key.astParts) {
      if (!out.empty()) out += ",";
      for (const char16_t* c = p.strName.pszGet(); c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
      }
      if (p.bDescending) out += " DESC";
    }
    return out;
  }
  std::vector<CNATableDescription*> held;
};

// Which columns follow the key to tell rows apart, by the table's keys.
TEST_F(OrderKey, KeysAreMadeTotal) {
  CNATableDescription* keyed = Table({{u"id", kNAKeyPrimary, true, false},
                                      {u"code", kNAKeyUnique, true, false},
                                      {u"opt", kNAKeyUnique, false, false},
                                      {u"a", kNAKeyDuplicates, true, false},
                                      {u"b", 0, true, false}});
  // No primary key: the first unique key whose parts hold no NULL.
  CNATableDescription* unique = Table({{u"opt", kNAKeyUnique, false, false},
                                       {u"code", kNAKeyUnique, true, false},
                                       {u"a", kNAKeyDuplicates, true, false}});
  // Nothing tells rows apart: every column follows.
  CNATableDescription* keyless = Table({{u"a", kNAKeyDuplicates, true, false},
                                        {u"b", 0, false, false},
                                        {u"opt", kNAKeyUnique, false, false}});
  struct Case {
    const char* what;
    CNATableDescription* table;
    const char16_t* name;
    const char* parts;
    bool total;
    bool unique;
  } cases[] = {
      {"primary key alone", keyed, u"id", "id", true, true},
      {"unique NOT NULL key alone", keyed, u"code", "code", true, true},
      {"nullable unique key, then the primary key", keyed, u"opt", "opt,id", true, true},
      {"non-unique key, then the primary key", keyed, u"a", "a,id", true, false},
      {"another letter case", keyed, u"A", "a,id", true, false},
      {"a column that is no key", keyed, u"b", "b,id", true, false},
      {"no primary key", unique, u"a", "a,code", true, false},
      {"keyless table", keyless, u"a", "a,b,opt", false, false},
      {"keyless table, unique nullable key", keyless, u"opt", "opt,a,b", false, true},
      {"no name", keyed, u"", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NAOrderKey key;
    ASSERT_EQ(NAOrderKeyResult::kResolved, NAResolveOrderKey(c.table, c.name, nullptr, &key));
    EXPECT_EQ(c.parts, Parts(key));
    EXPECT_EQ(c.total, key.bTotal);
    EXPECT_EQ(c.unique, key.bIsUnique());
    EXPECT_TRUE(key.strName.bEstEgal(c.name));
  }
}

// A composite key gives its parts in their directions in the key; the
// parts that follow run in the read's direction.
TEST_F(OrderKey, CompositeKeysKeepTheirPartsDirections) {
  CNATableDescription* table = Table({{u"id", kNAKeyPrimary, true, true},
                                      {u"a", 0, true, false},
                                      {u"b", 0, false, true}});
  Composite(table, u"ab", kNAKeyDuplicates, {{u"a", false}, {u"b", true}});
  Composite(table, u"ba", kNAKeyUnique, {{u"b", false}, {u"a", true}});
  Composite(table, u"aid", kNAKeyUnique, {{u"a", true}, {u"id", false}});
  struct Case {
    const char16_t* name;
    const char* parts;
    bool total;
  } cases[] = {
      {u"ab", "a,b DESC,id", true},
      // Unique, but b may be NULL.
      {u"BA", "b,a DESC,id", true},
      {u"aid", "a DESC,id", true},
      // A column's own direction (0x400) where it is the key.
      {u"id", "id DESC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    NAOrderKey key;
    ASSERT_EQ(NAOrderKeyResult::kResolved, NAResolveOrderKey(table, c.name, nullptr, &key));
    EXPECT_EQ(c.parts, Parts(key));
    EXPECT_EQ(c.total, key.bTotal);
  }
}

// A name is a key first, then a column, then the host item whose SQL name
// is one; anything else is an unknown key.
TEST_F(OrderKey, NamesResolveThroughTheHostsItems) {
  CNATableDescription* table = Table({{u"id", kNAKeyPrimary, true, false},
                                      {u"a", kNAKeyDuplicates, true, false}});
  table->pclFindColumn(u"a", 0)->SetServerIndex(u"ix_a");
  NAHostItem by_sql;
  by_sql.pszName = u"Amount";
  by_sql.pszSqlName = u"a";
  NAHostItem plain;
  plain.pszName = u"other";
  HostFile file({plain, by_sql});

  NAOrderKey key;
  ASSERT_EQ(NAOrderKeyResult::kResolved, NAResolveOrderKey(table, u"amount", &file, &key));
  EXPECT_EQ(table->pclFindColumn(u"a", 0), key.pclKey);
  EXPECT_EQ("a,id", Parts(key));
  EXPECT_EQ(u"ix_a", key.strServerIndex);
  EXPECT_TRUE(key.strName.bEstEgal(u"amount"));

  for (const char16_t* unknown : {u"nokey", u"other"}) {
    EXPECT_EQ(NAOrderKeyResult::kUnknownKey, NAResolveOrderKey(table, unknown, &file, &key));
    EXPECT_EQ(nullptr, key.pclKey);
    EXPECT_TRUE(key.astParts.empty());
  }
  // Without a table every name is unknown; no name is no key.
  EXPECT_EQ(NAOrderKeyResult::kUnknownKey, NAResolveOrderKey(nullptr, u"a", &file, &key));
  EXPECT_EQ(NAOrderKeyResult::kResolved, NAResolveOrderKey(nullptr, nullptr, &file, &key));
  EXPECT_TRUE(key.astParts.empty());
}

// The directions a key sorts the other way come with it.
TEST_F(OrderKey, ReversedSortingIsCarried) {
  CNATableDescription* table = Table({{u"id", kNAKeyPrimary, true, false}});
  CNAColumn* id = table->pclFindColumn(u"id", 0);
  for (int bits = 0; bits < 4; ++bits) {
    id->SetReversedSorting((bits & 1) != 0, (bits & 2) != 0);
    NAOrderKey key;
    ASSERT_EQ(NAOrderKeyResult::kResolved, NAResolveOrderKey(table, u"id", nullptr, &key));
    EXPECT_EQ(id->bSortsReversed(false), key.bSortsReversed(false)) << bits;
    EXPECT_EQ(id->bSortsReversed(true), key.bSortsReversed(true)) << bits;
  }
}

}  // namespace
