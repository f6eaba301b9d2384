// A table access object's current record on the private server: a column's
// item written and read back, items bound through the session, records
// reached by number (in the open result and through the record cache), and
// what closing the cursor and opening a statement leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/record_source_fixture.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/column.h"
#include "driver/sql/file_description.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_description.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

// A value as text, "NULL" for none.
std::string Text(const CAny& value) {
  if (value.bEstNull()) return "NULL";
  CXYString<char16_t> text;
  value.nGetTexte(&text);
  return N(text.pszGet());
}

// The current record's plain items, tab-joined (NULL as empty).
std::string Record(CNAFileDescription* fd) {
  std::string text;
  for (int i = 0; i < fd->nGetItemCount(); ++i) {
    CNAItem* item = fd->pclGetItem(i);
    if (item->bIsCompositeKey()) continue;
    std::u16string value;
    item->bDumpValue(&value, false, nullptr);
    if (i > 0) text += '\t';
    text += N(value.c_str());
  }
  return text;
}

class TableAccessRecord : public qg::rig::RecordSourceServerTest {
 protected:
  void SetUp() override {
    qg::rig::RecordSourceServerTest::SetUp();
    if (HasFatalFailure()) return;
    qg::rig::RunOnConnection(
        c, "CREATE TABLE t (id INT PRIMARY KEY, a INT NULL, b VARCHAR(8) CHARACTER SET latin1)");
    qg::rig::RunOnConnection(c, "INSERT INTO t SELECT seq, seq * 10, CONCAT('k', seq) "
                                "FROM seq_1_to_9");
    expected = qg::rig::ServerRows(db.Name(), "SELECT id, a, b FROM t ORDER BY id");
  }
  // A session of the connection (its table description set unless `bare`)
  // and an object of it ordered on id over table t, its SELECT run.
  void Open(bool cache, bool bare = false) {
    CNAError error;
    session.Attach(NAAddRef(static_cast<CNASession*>(manager->pclNewSession(&file, c, nullptr))));
    if (!bare) {
      CNARefPtr<CNATableDescription> table(manager->pclGetTableDescriptionByName(c, u"t", &error));
      ASSERT_TRUE(table) << N(error.pszGetMessage());
      session->SetTableDescription(table.Get());
      fd = Logical();
      ASSERT_NE(nullptr, fd);
    }
    if (access != nullptr) ReleaseBoth(access);
    access = NAAddRef(manager->pclNewTableAccess(session.Get(), c));
    access->SetTableName(u"t");
    access->SetOrderKey(u"id", {{u"id", false}});
    if (fd != nullptr) access->SetFileDescription(fd);
    access->EnableCache(cache);
    ASSERT_TRUE(access->bRunByStatementKind(1, nullptr, &error)) << N(error.pszGetMessage());
    ASSERT_TRUE(access->bOpen(&error)) << N(error.pszGetMessage());
  }
  bool Read(int32_t direction, int64_t step = 1) {
    bool found = false;
    CNAError error;
    EXPECT_TRUE(access->bReadPosition(direction, false, step, &found, &error))
        << N(error.pszGetMessage());
    return found;
  }
  std::string Column(int n) {
    CAny value;
    CNAError error;
    EXPECT_TRUE(access->bReadColumnItem(n, &value, &error)) << N(error.pszGetMessage());
    return Text(value);
  }
  // The internal-error site of an error, as "=4.n" in its debug message.
  static bool AtSite(CNAError& error, const char16_t* site) {
    return error.pclGetXError() != nullptr &&
           std::u16string(error.pclGetXError()->pszGetDebugMessage()).find(site) !=
               std::u16string::npos;
  }

  std::vector<std::string> expected;
  CNAFileDescription* fd = nullptr;
};

// Slot 28 writes into the current record's item of the column: slot 27 reads
// it back until a row is read, with or without the record cache; a column
// the table lacks is refused (message 51 below 0, else 50).
TEST_F(TableAccessRecord, AColumnItemWrittenReadsBackUntilTheNextRead) {
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "through the cache" : "from the result");
    ASSERT_NO_FATAL_FAILURE(Open(cache));
    ASSERT_TRUE(Read(kNAReadFirst, 2));
    ASSERT_EQ("20", Column(1));
    CAny value;
    value.SetDSTRW(u"77");
    CNAError error;
    ASSERT_TRUE(access->bWriteColumnItem(1, &value, &error)) << N(error.pszGetMessage());
    EXPECT_EQ("77", Column(1));
    EXPECT_EQ("2", Column(0));  // the other columns as read
    EXPECT_EQ("k2", Column(2));
    EXPECT_EQ("2\t77\tk2", Record(fd));
    // An 8-bit column's text reads back as written, in any conversation.
    value.SetDSTRW(u"\u00e9\u00fc");
    ASSERT_TRUE(access->bWriteColumnItem(2, &value, &error)) << N(error.pszGetMessage());
    CAny text;
    ASSERT_TRUE(access->bReadColumnItem(2, &text, &error)) << N(error.pszGetMessage());
    CXYString<char16_t> wide;
    text.nGetTexte(&wide);
    EXPECT_EQ(std::u16string(u"\u00e9\u00fc"), std::u16string(wide.pszGet()));
    // No value: NULL.
    ASSERT_TRUE(access->bWriteColumnItem(2, nullptr, &error)) << N(error.pszGetMessage());
    EXPECT_EQ("NULL", Column(2));
    // A read brings the rows' values back.
    ASSERT_TRUE(Read(kNAReadNext));
    EXPECT_EQ("30", Column(1));
    ASSERT_TRUE(Read(kNAReadPrevious));
    EXPECT_EQ("20", Column(1));
    EXPECT_EQ("k2", Column(2));

    struct Refused {
      int column;
      const char16_t* value;
      uint32_t message;
    } refused[] = {{-1, u"1", 51}, {3, u"1", 50}};
    for (const Refused& r : refused) {
      SCOPED_TRACE(r.column);
      CNAError failed;
      value.SetDSTRW(r.value);
      EXPECT_FALSE(access->bWriteColumnItem(r.column, &value, &failed));
      EXPECT_TRUE(failed.bHasError());
      EXPECT_EQ(r.message, failed.nGetErrorIdentifier());
      EXPECT_EQ("20", Column(1));
    }
  }
}

// Slot 38 with its flag set binds nothing; without it the session binds the
// item, making its logical description first; an item the description does
// not have is refused with message 26.
TEST_F(TableAccessRecord, AnItemIsBoundThroughTheSession) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  session->SetLogicalDescription(nullptr);
  CNAError error;
  EXPECT_TRUE(access->bBindCheck(true, 99, &error));
  EXPECT_EQ(nullptr, session->pclGetLogical());
  ASSERT_TRUE(access->bBindCheck(false, 2, &error)) << N(error.pszGetMessage());
  auto* logical = static_cast<CNAFileDescription*>(session->pclGetLogical());
  ASSERT_NE(nullptr, logical);
  CNAItem* b = logical->pclFindItemByName(u"b");
  ASSERT_NE(nullptr, b);
  EXPECT_NE(nullptr, b->pclGetColumn());
  EXPECT_NE(nullptr, b->pclGetConverter());
  // Bound already: left as it is.
  CNAValueConverter* converter = b->pclGetConverter();
  ASSERT_TRUE(access->bBindCheck(false, 2, &error)) << N(error.pszGetMessage());
  EXPECT_EQ(converter, b->pclGetConverter());
  for (int item : {3, -1}) {
    CNAError failed;
    EXPECT_FALSE(access->bBindCheck(false, item, &failed)) << item;
    EXPECT_EQ(26u, failed.nGetErrorIdentifier()) << item;
  }
}

// By number, without the cache: row n of the open result, rows marked
// deleted before it not counted; a row marked deleted or past the result
// is out of range and the record stays.
TEST_F(TableAccessRecord, ARecordByNumberIsThatRowOfTheResult) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_TRUE(Read(kNAReadFirst, 3));
  access->MarkRowDeleted(1);
  CNAError error;
  struct Case {
    int64_t n;
    int row;  // -1: out of range
  } cases[] = {{5, 5}, {5, 5}, {0, 0}, {1, -1}, {9, -1}, {-1, -1}, {8, 8}};
  int at = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    ASSERT_TRUE(access->bGoToRecord(k.n, &error)) << N(error.pszGetMessage());
    EXPECT_EQ(k.row < 0, access->bIsOutOfRange());
    if (k.row >= 0) at = k.row;
    EXPECT_EQ(at, access->nGetCurrentRow());
    EXPECT_EQ(expected[static_cast<size_t>(at)], Record(fd));
  }
  // Reads go on from the record reached.
  ASSERT_TRUE(access->bGoToRecord(3, &error));
  ASSERT_TRUE(Read(kNAReadNext));
  EXPECT_EQ(expected[4], Record(fd));
}

// By number through the cache: the cache reads the open result as far as
// row n and the record is locked; a row the cache cannot hold, or holds as
// deleted, is driver error 11 naming the table (site 4.11) and the record
// stays.
TEST_F(TableAccessRecord, ARecordByNumberThroughTheCache) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_TRUE(Read(kNAReadFirst));
  CNAError error;
  ASSERT_TRUE(access->bGoToRecord(5, &error)) << N(error.pszGetMessage());
  EXPECT_FALSE(access->bIsOutOfRange());
  EXPECT_EQ(expected[5], Record(fd));
  EXPECT_EQ(5, access->nGetCurrentRow());
  EXPECT_EQ(5, access->nGetLockedRecord());
  ASSERT_TRUE(access->bGoToRecord(1, &error)) << N(error.pszGetMessage());
  EXPECT_EQ(expected[1], Record(fd));
  ASSERT_TRUE(Read(kNAReadNext));
  EXPECT_EQ(expected[2], Record(fd));

  ASSERT_TRUE(Read(kNAReadLast));
  ASSERT_NE(nullptr, access->pclGetFullCache());
  access->pclGetFullCache()->SetEntryState(4, kNARecordInvalid);
  ASSERT_TRUE(access->bGoToRecord(6, &error));
  for (int64_t n : {4, 9, -1}) {
    SCOPED_TRACE(n);
    CNAError failed;
    EXPECT_FALSE(access->bGoToRecord(n, &failed));
    EXPECT_EQ(11u, failed.nGetErrorIdentifier());
    EXPECT_TRUE(AtSite(failed, u"=4.11"));
    EXPECT_NE(std::string::npos, N(failed.pszGetMessage()).find("t")) << N(failed.pszGetMessage());
    EXPECT_EQ(expected[6], Record(fd));
  }
}

// Closing the cursor gives back the record cache 1 entry the lock kept,
// closes the cursors filed under names (a statement's result, another
// object's position) and leaves the filters filed there as they were; the
// key filter's condition stays, to be read again from the record.
TEST_F(TableAccessRecord, ClosingTheCursorLetsGoOfWhatItHeld) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_TRUE(Read(kNAReadFirst, 2));
  CNAError error;
  ASSERT_TRUE(access->bLockCurrentRecord(&error));
  access->nSetLockState(2);
  session->SetLogicalDescription(fd);
  const int32_t entry = session->nCacheRecord(access, &error);
  ASSERT_LE(0, entry) << N(error.pszGetMessage());
  access->m_nLockedEntry = entry;
  EXPECT_FALSE(session->bIsCacheEntryFree(entry));

  CNARefPtr<CNAStatement> statement(NAAddRef(access->pclNewResult()));
  ASSERT_TRUE(statement->bExecuteWide(u"SELECT id FROM t", &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(statement->bFetchNext(0, &error));
  ASSERT_TRUE(statement->bHasRow());
  CNARefPtr<CNATableAccess> other(NAAddRef(manager->pclNewTableAccess(session.Get(), c)));
  other->SetTableName(u"t");
  other->SetFileDescription(fd);
  ASSERT_TRUE(other->bRunByStatementKind(1, nullptr, &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(other->bOpen(&error)) << N(error.pszGetMessage());
  bool found = false;
  ASSERT_TRUE(other->bReadPosition(kNAReadFirst, false, 1, &found, &error));
  ASSERT_TRUE(other->bIsPositionValid());
  CNARefPtr<CNAFilter> filter;
  filter.Attach(CNAFilter::pclNewConstant(false));
  ASSERT_TRUE(access->bRegisterObject(u"s", statement.Get()));
  ASSERT_TRUE(access->bRegisterObject(u"o", other.Get()));
  ASSERT_TRUE(access->bRegisterObject(u"f", filter.Get()));
  // Filed under each other: each is closed once.
  ASSERT_TRUE(other->bRegisterObject(u"back", access));
  ASSERT_TRUE(access->bSetKeyOfRecord(fd->pclGetTableDescription()->pclColumnAt(0), true, &error))
      << N(error.pszGetMessage());
  CNAKeyFilter* key_filter = access->pclKeyFilter();
  ASSERT_TRUE(key_filter->bHasCondition());

  access->CloseCursor();
  EXPECT_FALSE(access->bIsPositionValid());
  EXPECT_EQ(0, access->nGetLockMode());
  EXPECT_EQ(-1, access->m_nLockedEntry);
  EXPECT_TRUE(session->bIsCacheEntryFree(entry));
  EXPECT_FALSE(statement->bHasRow());
  EXPECT_FALSE(other->bIsPositionValid());
  EXPECT_TRUE(key_filter->bHasCondition());
  EXPECT_TRUE(key_filter->bIsChanged());
  ASSERT_TRUE(access->bSetFilterByName(u"f", &error)) << N(error.pszGetMessage());
  EXPECT_EQ(filter.Get(), access->pclGetFilter());
  other->bUnregisterObject(u"back");
}

// An open that runs a SELECT gives a session without a table description
// the columns of its result; a description it has stays, and an empty
// statement runs nothing.
TEST_F(TableAccessRecord, AnOpenDescribesTheTableToASessionThatHasNone) {
  ASSERT_NO_FATAL_FAILURE(Open(false, true));
  CNATableDescription* table = session->pclGetTableDescription();
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(3, table->nGetColumnCount());
  EXPECT_EQ(std::u16string(u"b"), table->pclColumnAt(2)->pszGetName());
  CNAError error;
  ASSERT_TRUE(access->bRunByStatementKind(1, nullptr, &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(access->bOpen(&error)) << N(error.pszGetMessage());
  EXPECT_EQ(table, session->pclGetTableDescription());

  session->SetTableDescription(nullptr);
  access->pclGetGenerator()->Reset(false);
  ASSERT_TRUE(access->pclGetGenerator()->bIsEmpty());
  ASSERT_TRUE(access->bOpen(&error)) << N(error.pszGetMessage());
  EXPECT_EQ(nullptr, session->pclGetTableDescription());
}

}  // namespace
