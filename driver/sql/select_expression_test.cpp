#include "driver/sql/select_expression.h"

#include <gtest/gtest.h>

#include "driver/core/copy_context.h"
#include "driver/sql/column.h"
#include "driver/sql/item.h"
#include "driver/sql/value_converter.h"
#include "support/any_test_fixture.h"

namespace {

class SelectExpression : public qg::AnyHostTest {};

TEST_F(SelectExpression, CountEntryWithoutObject) {
  CNASelectExpression* count = CNASelectExpression::pclNewCount(nullptr);
  ASSERT_NE(nullptr, count);
  EXPECT_TRUE(count->bIsCount());
  EXPECT_EQ(nullptr, count->pclGetBound());
  EXPECT_EQ(std::u16string(u"COUNT(*) AS QGACCESNATIF_NBENR"), count->pszGetExpression());
  CNASelectExpression* clone = count->pclClone(nullptr);
  AddRefBoth(clone);
  EXPECT_TRUE(clone->bIsCount());
  ReleaseBoth(clone);
  ReleaseBoth(count);
}

// A bound object the context has not copied yet gets a copy of its own,
// made once per context; without a context it is shared.
TEST_F(SelectExpression, ABoundObjectIsCopiedOncePerContext) {
  CNAValueConverter* bound = NAAddRef(new CNAValueConverter(nullptr, 1252));
  ASSERT_TRUE(bound->bSetType(8, 0));
  CAny value;
  value.SetI4(42);
  ASSERT_TRUE(bound->bSetValue(value, nullptr));
  CNASelectExpression* first = CNASelectExpression::pclNewCount(bound);
  CNASelectExpression* second = CNASelectExpression::pclNewCount(bound);
  CNACopyContext context;
  CNASelectExpression* a = NAAddRef(first->pclClone(&context));
  CNASelectExpression* b = NAAddRef(second->pclClone(&context));
  CNASelectExpression* plain = NAAddRef(first->pclClone(nullptr));
  ASSERT_NE(nullptr, a->pclGetBound());
  EXPECT_NE(static_cast<CNAValue*>(bound), a->pclGetBound());
  EXPECT_EQ(a->pclGetBound(), b->pclGetBound());
  EXPECT_EQ(a->pclGetBound(), context.pFindCopy(bound));
  EXPECT_EQ(static_cast<CNAValue*>(bound), plain->pclGetBound());
  auto* copy = dynamic_cast<CNAValueConverter*>(a->pclGetBound());
  ASSERT_NE(nullptr, copy);
  CAny read;
  ASSERT_TRUE(copy->bGetValue(read));
  int32_t n = 0;
  ASSERT_LT(read.nGetI4(&n), 100);
  EXPECT_EQ(42, n);
  // The copy lives as long as the entries that hold it.
  ReleaseBoth(bound);
  for (CNASelectExpression* e : {a, b, plain, first, second}) ReleaseBoth(e);
}

TEST_F(SelectExpression, ClonesInOneContextShareTheItemCopy) {
  CNAColumn* column = NAAddRef(new CNAColumn());
  column->Init(u"n", u"t", nullptr, 1, 4, 5, 0, -1, 0, 0, 0);
  CNAItem* item = NAAddRef(new CNAItem());
  item->Init(nullptr, column, nullptr);
  CNASelectExpression* first = CNASelectExpression::pclNewItem(item);
  CNASelectExpression* second = CNASelectExpression::pclNewItem(item);
  CNACopyContext context;
  CNASelectExpression* a = first->pclClone(&context);
  CNASelectExpression* b = second->pclClone(&context);
  AddRefBoth(a);
  AddRefBoth(b);
  ASSERT_NE(nullptr, a->pclGetItem());
  EXPECT_NE(item, a->pclGetItem());
  EXPECT_EQ(a->pclGetItem(), b->pclGetItem());
  EXPECT_EQ(a->pclGetItem(), context.pFindCopy(item));
  EXPECT_EQ(a, context.pFindCopy(first));
  // Without a context the item is shared.
  CNASelectExpression* plain = first->pclClone(nullptr);
  AddRefBoth(plain);
  EXPECT_EQ(item, plain->pclGetItem());
  for (CNASelectExpression* e : {a, b, plain, first, second}) ReleaseBoth(e);
  ReleaseBoth(item);
  ReleaseBoth(column);
}

}  // namespace
