#include "driver/sql/deferred_row.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/sql/column.h"
#include "driver/sql/row_buffer.h"
#include "driver/sql/statement.h"
#include "driver/sql/value_converter.h"
#include "support/any_test_fixture.h"

namespace {

// Server text as slot 7 converts it; a null text is NULL.
bool Convert(CNAValueConverter* value, const NACellText& cell, CNAError* error) {
  if (cell.pText == nullptr) {
    value->Clear();
    return true;
  }
  return value->bSetFromServerText(cell.pText, cell.nLength, 1252, error);
}

NACellText Cell(const char* text) {
  NACellText cell;
  cell.pText = text;
  cell.nLength = text != nullptr ? std::strlen(text) : 0;
  cell.pfnConvert = &Convert;
  return cell;
}

// A statement that lends the cells of its row until LetGo (the next part
// of a stream) or its end.
class LendingStatement : public CNAStatement {
 public:
  ~LendingStatement() override { CallInLoan(); }
  CNAStatement* pclClone(INACopyContext*, intptr_t, intptr_t) override { return nullptr; }
  bool bLendCells(CNADeferredRow* keeper) override {
    if (m_pBorrower != nullptr && m_pBorrower != keeper) CallInLoan();
    m_pBorrower = keeper;
    return true;
  }
  void LetGo() { CallInLoan(); }
  bool bLent() const { return m_pBorrower != nullptr; }
};

// Three 32-bit integer columns with null bits 0 to 2 and one converter
// over each column's bytes, as a description's items are bound.
class DeferredRow : public qg::AnyHostTest {
 protected:
  void SetUp() override {
    AnyHostTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      CNAColumn* c = NAAddRef(new CNAColumn());
      c->Init(u"c", u"t", nullptr, 1, 4, 8, 0, -1, 0, 0, 0);
      c->SetRecordOffset(4 * i);
      c->SetSlotIndex(i);
      layout_.apColumns.push_back(c);
    }
    layout_.nDataSize = 12;
    layout_.nNullBits = 3;
    row_ = NAAddRef(new CNARowBuffer());
    ASSERT_TRUE(row_->bBind(layout_));
    for (int i = 0; i < 3; ++i) {
      CNAValueConverter* v = NAAddRef(new CNAValueConverter(nullptr, 1252));
      v->SetExternalBuffer(row_->pGetColumnData(i, -1), 4, 8);
      converters_.push_back(v);
    }
  }
  void TearDown() override {
    for (CNAValueConverter* v : converters_) ReleaseBoth(v);
    ReleaseBoth(row_);
    for (CNAColumn* c : layout_.apColumns) ReleaseBoth(c);
    AnyHostTest::TearDown();
  }
  // A row of new cells over the first converters, kept and armed as a
  // table access keeps one.
  // With a holder, the cells are kept as it lends them.
  void Defer(CNADeferredRow* deferred, const std::vector<const char*>& texts,
             CNAStatement* holder = nullptr) {
    deferred->Begin(row_);
    for (size_t i = 0; i < texts.size(); ++i) {
      deferred->AddCell(converters_[i], static_cast<int>(i), static_cast<int>(i));
      deferred->pclGetTexts()[i] = Cell(texts[i]);
    }
    if (holder != nullptr) {
      deferred->Keep(holder);
    } else {
      deferred->KeepCells();
    }
    deferred->Arm();
  }
  // Lists a cell over each converter, as a table access lists its items.
  void List(CNADeferredRow* deferred, const std::vector<CNAValueConverter*>& converters) {
    deferred->Begin(row_);
    for (size_t i = 0; i < converters.size(); ++i) {
      deferred->AddCell(converters[i], static_cast<int>(i), static_cast<int>(i));
    }
  }
  // The next row of the cells listed, filled in place.
  void Renew(CNADeferredRow* deferred, const std::vector<const char*>& texts) {
    ASSERT_TRUE(deferred->bRenew(row_));
    ASSERT_EQ(texts.size(), deferred->nGetCellCount());
    for (size_t i = 0; i < texts.size(); ++i) deferred->pclGetTexts()[i] = Cell(texts[i]);
    deferred->KeepCells();
    deferred->Arm();
  }
  // The value of column i as the host reads it, "null" for none.
  std::string Value(int i) {
    CAny out;
    if (!converters_[static_cast<size_t>(i)]->bGetValue(out)) return "<error>";
    if (out.bEstNull()) return "null";
    int32_t n = 0;
    return out.nGetI4(&n) < 100 ? std::to_string(n) : "<error>";
  }
  CNARowLayout layout_;
  CNARowBuffer* row_ = nullptr;
  std::vector<CNAValueConverter*> converters_;
};

// Cells wait as copies until their first use, then convert all at once
// with their null bits; a cell its type cannot hold leaves its item
// without a value, as converting it at the read does.
TEST_F(DeferredRow, CellsConvertAtTheFirstUseOfAnyValue) {
  CNADeferredRow deferred;
  char first[] = "41";
  Defer(&deferred, {first, nullptr, "99999999999"});
  std::strcpy(first, "77");  // the result moves on: its bytes change
  EXPECT_EQ(0, deferred.nSettledRows());
  EXPECT_EQ("41", Value(0));
  EXPECT_EQ(1, deferred.nSettledRows());
  EXPECT_EQ("null", Value(1));
  EXPECT_EQ("null", Value(2));
  EXPECT_TRUE(row_->bIsPresent(0));
  EXPECT_FALSE(row_->bIsPresent(1));
  EXPECT_FALSE(row_->bIsPresent(2));
  EXPECT_EQ(1, deferred.nSettledRows());
}

// Cells a statement lends are read where they lie until it lets them go:
// then they are copied first (its bytes change afterwards), also when the
// statement goes; a row converted, dropped, renewed or gone ends the loan,
// so the statement calls on no keeper that is gone.
TEST_F(DeferredRow, LentCellsAreCopiedBeforeTheirHolderLetsThemGo) {
  struct Case {
    const char* name;
    // What happens to the deferred row and its holder before the bytes
    // change; true when the value read afterwards is the first row's.
    bool (*step)(CNADeferredRow** deferred, LendingStatement** holder);
  };
  const Case cases[] = {
      {"let go", [](CNADeferredRow**, LendingStatement** holder) {
         (*holder)->LetGo();
         return true;
       }},
      {"holder gone", [](CNADeferredRow**, LendingStatement** holder) {
         ReleaseBoth(*holder);
         *holder = nullptr;
         return true;
       }},
      {"dropped", [](CNADeferredRow** deferred, LendingStatement**) {
         (*deferred)->Drop();
         return false;
       }},
      {"row gone", [](CNADeferredRow** deferred, LendingStatement**) {
         delete *deferred;  // converts the row as it goes
         *deferred = nullptr;
         return true;
       }},
  };
  for (const Case& c : cases) {
    // A value converted before: a row dropped leaves it.
    {
      CNADeferredRow before;
      Defer(&before, {"0", "0", "0"});
    }
    auto* holder = NAAddRef(new LendingStatement());
    auto* deferred = new CNADeferredRow();
    char first[] = "41";
    Defer(deferred, {first, "2", "3"}, holder);
    EXPECT_TRUE(holder->bLent()) << c.name;
    const bool kept = c.step(&deferred, &holder);
    if (holder != nullptr) {
      EXPECT_FALSE(holder->bLent()) << c.name;
      holder->LetGo();
    }
    std::strcpy(first, "77");  // the statement's bytes are reused
    EXPECT_EQ(kept ? "41" : "0", Value(0)) << c.name;
    delete deferred;
    if (holder != nullptr) ReleaseBoth(holder);
  }
  // Converted while lent: read in place, and the loan ends.
  auto* holder = NAAddRef(new LendingStatement());
  {
    CNADeferredRow deferred;
    Defer(&deferred, {"5", "6", "7"}, holder);
    EXPECT_EQ("6", Value(1));
    EXPECT_FALSE(holder->bLent());
  }
  ReleaseBoth(holder);
}

// Each way a value is reached converts the row first: the row's bytes
// (as a record identifier or the record cache reads them), a null test,
// a comparison, the destruction of the deferred row.
TEST_F(DeferredRow, EveryWayToTheValuesConvertsFirst) {
  struct Case {
    const char* name;
    void (*use)(CNARowBuffer* row, CNAValueConverter* value, CNADeferredRow* deferred);
  };
  const Case cases[] = {
      {"row bytes", [](CNARowBuffer* row, CNAValueConverter*, CNADeferredRow*) {
         std::vector<uint8_t> image(row->nGetImageSize());
         row->WriteImage(image.data());
       }},
      {"presence", [](CNARowBuffer* row, CNAValueConverter*, CNADeferredRow*) {
         row->bIsPresent(0);
       }},
      {"null test", [](CNARowBuffer*, CNAValueConverter* value, CNADeferredRow*) {
         value->bIsNull();
       }},
      {"data", [](CNARowBuffer*, CNAValueConverter* value, CNADeferredRow*) {
         value->pGetData();
       }},
      {"write", [](CNARowBuffer*, CNAValueConverter* value, CNADeferredRow*) {
         value->bSetFromServerText("5", 1, 1252, nullptr);
       }},
  };
  for (const Case& c : cases) {
    CNADeferredRow deferred;
    Defer(&deferred, {"1", "2", "3"});
    c.use(row_, converters_[1], &deferred);
    EXPECT_EQ(1, deferred.nSettledRows()) << c.name;
  }
  // Written after the conversion: the write stays.
  EXPECT_EQ("1", Value(0));
  EXPECT_EQ("5", Value(1));
  {
    CNADeferredRow deferred;
    Defer(&deferred, {"7", "8", "9"});
  }
  EXPECT_EQ("8", Value(1));
}

// A row dropped is never converted: the values stay those converted last.
// A second deferred row over the same values converts the first before it
// takes them, and the first's drop leaves the second's values waiting.
TEST_F(DeferredRow, ADroppedRowConvertsNothingAndAnotherRowTakesOver) {
  CNADeferredRow a;
  Defer(&a, {"1", "2", "3"});
  EXPECT_EQ("1", Value(0));
  Defer(&a, {"4", "5", "6"});
  a.Drop();
  EXPECT_EQ("1", Value(0));
  EXPECT_EQ(1, a.nSettledRows());

  Defer(&a, {"10", "20", "30"});
  CNADeferredRow b;
  Defer(&b, {"40", "50", "60"});
  EXPECT_EQ(2, a.nSettledRows());
  a.Drop();
  EXPECT_EQ(0, b.nSettledRows());
  EXPECT_EQ("50", Value(1));
  EXPECT_EQ(1, b.nSettledRows());
}

// Rows renewed over the same cells keep the marks between them: only the
// row armed last converts, at the first use of any value; a use while a
// dropped row still holds the marks converts nothing; another row over the
// same values converts the one holding them before it takes them, either
// way round.
TEST_F(DeferredRow, RenewedRowsConvertOnlyTheRowArmedLast) {
  CNADeferredRow a;
  CNADeferredRow b;
  List(&a, converters_);
  List(&b, converters_);
  Renew(&a, {"1", "2", "3"});
  Renew(&a, {"4", nullptr, "6"});
  EXPECT_EQ(0, a.nSettledRows());
  EXPECT_FALSE(row_->bIsPresent(1));
  EXPECT_EQ(1, a.nSettledRows());
  EXPECT_EQ("4", Value(0));
  EXPECT_EQ("null", Value(1));

  Renew(&a, {"7", "8", "9"});
  a.Drop();
  EXPECT_EQ("4", Value(0));
  EXPECT_EQ(nullptr, converters_[2]->pclGetDeferred());
  Renew(&a, {"10", "11", "12"});
  EXPECT_EQ("11", Value(1));
  EXPECT_EQ(2, a.nSettledRows());

  Renew(&a, {"20", "21", "22"});
  Renew(&b, {"30", "31", "32"});
  EXPECT_EQ(3, a.nSettledRows());
  Renew(&a, {"40", "41", "42"});
  EXPECT_EQ(1, b.nSettledRows());
  Renew(&a, {"50", "51", "52"});
  b.Drop();
  EXPECT_EQ("52", Value(2));
  EXPECT_TRUE(row_->bIsPresent(1));
  EXPECT_EQ(4, a.nSettledRows());
  EXPECT_EQ(1, b.nSettledRows());
}

// A converter destroyed while a dropped row still marks it clears every
// mark of that row, converting nothing; the row is then listed again.
TEST_F(DeferredRow, AConverterGoingClearsTheMarksOfADroppedRow) {
  CNAValueConverter* extra = NAAddRef(new CNAValueConverter(nullptr, 1252));
  extra->SetExternalBuffer(row_->pGetColumnData(2, -1), 4, 8);
  CNADeferredRow deferred;
  List(&deferred, {converters_[0], converters_[1], extra});
  Renew(&deferred, {"1", "2", "3"});
  deferred.Drop();
  ReleaseBoth(extra);
  EXPECT_EQ(nullptr, converters_[0]->pclGetDeferred());
  EXPECT_EQ(nullptr, row_->pclGetDeferred());
  EXPECT_EQ(0, deferred.nSettledRows());
  List(&deferred, converters_);
  Renew(&deferred, {"4", "5", "6"});
  EXPECT_EQ("6", Value(2));
  EXPECT_EQ(1, deferred.nSettledRows());
}

}  // namespace
