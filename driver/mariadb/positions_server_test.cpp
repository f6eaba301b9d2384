// Saved positions against the binary's private server: reading a saved
// record touches neither the walk nor what the host wrote; a copy of a
// session restores its own positions on its own objects; a read drops the
// cached current record; a restore that fails changes nothing; an ended
// transaction locks the record of every positioned object of a session
// that locks records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/copy_context.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/file_description.h"
#include "driver/sql/item.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

class Positions : public qg::rig::HostTableServerTest {
 protected:
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static std::string Text(const CAny& value) {
    if (value.bEstNull()) return "NULL";
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return N(text.pszGet());
  }
  // The current record of a session, its columns joined by tabs.
  static std::string Record(CNASession* s, int columns) {
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      CNAError error;
      EXPECT_TRUE(s->bReadItemValue(i, &value, &error));
      line += (i > 0 ? "\t" : "") + Text(value);
    }
    return line;
  }
  // The saved record of a session, as its items read it.
  static std::string Saved(CNASession* s, int columns) {
    CNARefPtr<CNAFileDescription> logical(
        static_cast<CNAFileDescription*>(s->pclGetLogicalDescription()));
    std::string line;
    for (int i = 0; i < columns; ++i) {
      CAny value;
      CNAError error;
      CNAItem* item = logical.Get() != nullptr ? logical->pclGetItem(i) : nullptr;
      EXPECT_TRUE(item != nullptr && item->bReadSavedValue(value, 0, &error));
      line += (i > 0 ? "\t" : "") + Text(value);
    }
    return line;
  }
  static bool Read(CNASession* s, const char16_t* key, int direction) {
    CNAError error;
    const bool ok = s->bRead(key, direction, 0, 1, 0, 0, &error);
    EXPECT_TRUE(ok) << N(error.pszGetMessage());
    return ok;
  }
  static uint32_t Save(CNASession* s, const char16_t* key) {
    uint32_t serial = 0;
    CNAError error;
    EXPECT_TRUE(s->bSavePosition(reinterpret_cast<intptr_t>(&serial), key, 0, &error))
        << N(error.pszGetMessage());
    return serial;
  }
  static bool Restore(CNASession* s, uint32_t serial, CNAError* error) {
    char16_t name[256];
    return s->bRestorePosition(serial, reinterpret_cast<intptr_t>(name), 1, 0, error);
  }
  // Entries of record cache 1 still in use.
  static int UsedEntries(CNASession* s) {
    CNARecordCache* cache = s->pclGetRecordCache(1);
    int used = 0;
    for (int n = 0; cache != nullptr && n < cache->nGetCount(); ++n) {
      if (cache->nGetUses(n) > 0) ++used;
    }
    return used;
  }
};

// The record of a position read back goes into the saved record only: the
// value the host wrote into the current record is written by the modify,
// on that record, and the walk goes on from where it stood.
TEST_F(Positions, ReadingASavedRecordKeepsTheWalkAndTheHostsWrites) {
  ASSERT_TRUE(Sql("CREATE TABLE rs (id INT PRIMARY KEY, v VARCHAR(8)); "
                  "INSERT INTO rs SELECT seq, CONCAT('v', seq) FROM seq_1_to_10"));
  auto [h, d] = Open(u"rs");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  ASSERT_NE(nullptr, s.Get());
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  const uint32_t on_two = Save(s.Get(), u"id");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_EQ("5\tv5", Record(s.Get(), 2));
  CAny x;
  x.SetPSTRW(u"X");
  CNAError error;
  ASSERT_TRUE(s->bSetColumnValue(1, &x, &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(s->bReadSavedRecord(on_two, 1, &error)) << N(error.pszGetMessage());
  EXPECT_EQ("2\tv2", Saved(s.Get(), 2));
  ASSERT_TRUE(s->bModify(0, 0, 0, 0, &error)) << N(error.pszGetMessage());
  EXPECT_EQ((std::vector<std::string>{"2\tv2", "5\tX"}),
            ServerRows("SELECT id, v FROM rs WHERE id IN (2, 5) ORDER BY id"));
  // Kept: read again, then the walk on.
  ASSERT_TRUE(s->bReadSavedRecord(on_two, 0, &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  EXPECT_EQ("6\tv6", Record(s.Get(), 2));
  // Not kept: the serial names nothing now.
  EXPECT_FALSE(s->bReadSavedRecord(on_two, 0, &error));
  EXPECT_NE(std::string::npos, N(error.pszGetMessage()).find("IEQGMARIA=3.30"));
  error.Reset();
  // A read by name tells whether it read a record.
  int32_t read = -1;
  const auto out = reinterpret_cast<intptr_t>(&read);
  ASSERT_TRUE(s->bReadByName(u"id", kNAReadLast, 0, 1, 0, out, 0, 0, &error))
      << N(error.pszGetMessage());
  EXPECT_EQ(1, read);
  EXPECT_EQ("10\tv10", Record(s.Get(), 2));
  ASSERT_TRUE(s->bReadByName(u"id", kNAReadNext, 0, 1, 0, out, 0, 0, &error))
      << N(error.pszGetMessage());
  EXPECT_EQ(0, read);
}

// A copy restores its positions on its own table access objects: the
// source's walk does not move, and closing the source leaves the copy's
// positions whole; every record-cache use of the copy goes with it.
TEST_F(Positions, ACopyRestoresItsOwnPositions) {
  ASSERT_TRUE(Sql("CREATE TABLE cs (id INT PRIMARY KEY, v INT); "
                  "INSERT INTO cs SELECT seq, seq * 10 FROM seq_1_to_10"));
  auto [h, d] = Open(u"cs");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  ASSERT_NE(nullptr, s.Get());
  // A record written (its object then names it in record cache 1) and one
  // position on record 3.
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  CAny v;
  v.SetI4(11);
  CNAError error;
  ASSERT_TRUE(s->bSetColumnValue(1, &v, &error));
  ASSERT_TRUE(s->bModify(0, 0, 0, 0, &error)) << N(error.pszGetMessage());
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  const uint32_t on_three = Save(s.Get(), u"id");
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_EQ("5\t50", Record(s.Get(), 2));

  CNACopyContext context;
  CNARefPtr<CNASession> copy(s->pclClone(&context));
  ASSERT_NE(nullptr, copy.Get());
  ASSERT_TRUE(Restore(copy.Get(), on_three, &error)) << N(error.pszGetMessage());
  EXPECT_EQ("3\t30", Record(copy.Get(), 2));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  EXPECT_EQ("6\t60", Record(s.Get(), 2));
  ASSERT_TRUE(Read(copy.Get(), u"id", kNAReadNext));
  EXPECT_EQ("4\t40", Record(copy.Get(), 2));

  // The source closed: the copy's position still restores.
  INAError* slot = nullptr;
  ASSERT_TRUE(d->bCloseWithError(h, 0, &slot)) << Message(slot);
  ASSERT_TRUE(Restore(copy.Get(), on_three, &error)) << N(error.pszGetMessage());
  EXPECT_EQ("3\t30", Record(copy.Get(), 2));
  ASSERT_TRUE(Read(copy.Get(), u"id", kNAReadNext));
  EXPECT_EQ("4\t40", Record(copy.Get(), 2));

  // Closed, with no current record held: no entry of the copy's cache is
  // in use.
  copy->CloseAll();
  copy->SetCachedCurrent(-1);
  EXPECT_EQ(0, UsedEntries(copy.Get()));
}

// A read that makes another record current drops the cached current entry:
// a position saved after it is the record read, not the one restored.
TEST_F(Positions, AReadDropsTheCachedCurrentRecord) {
  ASSERT_TRUE(Sql("CREATE TABLE cc (id INT PRIMARY KEY, k INT, KEY kk (k)); "
                  "INSERT INTO cc SELECT seq, 10 - seq FROM seq_1_to_9"));
  auto [h, d] = Open(u"cc");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  ASSERT_NE(nullptr, s.Get());
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  const uint32_t a = Save(s.Get(), u"id");
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  CNAError error;
  ASSERT_TRUE(Restore(s.Get(), a, &error)) << N(error.pszGetMessage());
  ASSERT_EQ("1\t9", Record(s.Get(), 2));
  ASSERT_TRUE(Read(s.Get(), u"k", kNAReadFirst));
  ASSERT_EQ("9\t1", Record(s.Get(), 2));
  EXPECT_EQ(-1, s->nGetCachedCurrent());
  const uint32_t b = Save(s.Get(), u"k");
  int32_t same = -1;
  ASSERT_TRUE(s->bComparePositions(a, b, reinterpret_cast<intptr_t>(&same), &error));
  EXPECT_EQ(0, same);
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  ASSERT_TRUE(Restore(s.Get(), b, &error)) << N(error.pszGetMessage());
  EXPECT_EQ("9\t1", Record(s.Get(), 2));
  EXPECT_EQ("9\t1", Saved(s.Get(), 2));
  ASSERT_TRUE(s->bReadSavedRecord(b, 1, &error));
  EXPECT_EQ("9\t1", Saved(s.Get(), 2));
}

// A restore that fails leaves the session as it was: the current object
// (and so the current record) is the one read before. Positions are filed
// with their object while they live.
TEST_F(Positions, AFailedRestoreChangesNothing) {
  ASSERT_TRUE(Sql("CREATE TABLE fr (id INT PRIMARY KEY, k INT, KEY kk (k)); "
                  "INSERT INTO fr SELECT seq, 10 - seq FROM seq_1_to_9"));
  auto [h, d] = Open(u"fr");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  ASSERT_NE(nullptr, s.Get());
  ASSERT_TRUE(Read(s.Get(), u"k", kNAReadFirst));
  ASSERT_TRUE(Read(s.Get(), u"k", kNAReadNext));
  ASSERT_EQ("8\t2", Record(s.Get(), 2));
  const uint32_t on_eight = Save(s.Get(), u"k");
  CNAError error;
  CNARefPtr<CNATableAccess> by_k(s->pclFindTableAccess(u"k"));
  ASSERT_NE(nullptr, by_k.Get());
  const std::string filed = "$QGPosition" + std::to_string(on_eight);
  const std::u16string filed_name(filed.begin(), filed.end());
  CNARefCounted* found = by_k->pclFindObject(filed_name.c_str());
  EXPECT_NE(nullptr, found);
  if (found != nullptr) ReleaseBoth(found);

  // The record gone, and the rows along k read again without it.
  ASSERT_TRUE(Sql("DELETE FROM fr WHERE id = 8"));
  ASSERT_TRUE(Read(s.Get(), u"k", kNAReadFirst));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  ASSERT_EQ("3\t7", Record(s.Get(), 2));
  EXPECT_FALSE(Restore(s.Get(), on_eight, &error));
  EXPECT_EQ("3\t7", Record(s.Get(), 2));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  EXPECT_EQ("4\t6", Record(s.Get(), 2));

  s->ForgetPosition(on_eight);
  EXPECT_EQ(nullptr, by_k->pclFindObject(filed_name.c_str()));
}

// A large object written by the host is written by the modify, also when
// the saved record read back holds the same value.
TEST_F(Positions, ALargeObjectWrittenIsKeptAfterReadingASavedRecord) {
  ASSERT_TRUE(Sql("CREATE TABLE lo (id INT PRIMARY KEY, t LONGTEXT); "
                  "INSERT INTO lo SELECT seq, CONCAT('L', seq) FROM seq_1_to_6"));
  auto [h, d] = Open(u"lo");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
  ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  const uint32_t on_two = Save(s.Get(), u"id");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
  CAny x;
  x.SetPSTRW(u"L2");
  CNAError error;
  ASSERT_TRUE(s->bSetColumnValue(1, &x, &error));
  ASSERT_TRUE(s->bReadSavedRecord(on_two, 1, &error));
  ASSERT_TRUE(s->bModify(0, 0, 0, 0, &error)) << N(error.pszGetMessage());
  EXPECT_EQ((std::vector<std::string>{"2\tL2", "5\tL2"}),
            ServerRows("SELECT id, t FROM lo WHERE id IN (2, 5) ORDER BY id"));
}

// A transaction ended in a session that locks records: every object
// standing on a record locks it (one already locked keeps its lock), and
// the walks go on from where they stood; a session that locked nothing
// keeps its objects as they were.
TEST_F(Positions, AnEndedTransactionLocksTheRecordOfEveryPositionedObject) {
  ASSERT_TRUE(Sql("CREATE TABLE lk (id INT PRIMARY KEY, v INT, KEY (v)) ENGINE=InnoDB; "
                  "INSERT INTO lk SELECT seq, 100 - seq FROM seq_1_to_20"));
  auto [h, d] = Open(u"lk");
  auto [h2, d2] = Open(u"lk");
  CNARefPtr<CNASession> s(d->pclFindSession(h));
  CNARefPtr<CNASession> other(d2->pclFindSession(h2));
  ASSERT_NE(nullptr, s.Get());
  ASSERT_NE(nullptr, other.Get());
  ASSERT_NE(s.Get(), other.Get());
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    INAError* slot = nullptr;
    ASSERT_TRUE(manager_->bBeginTransaction(description_, u"", &slot)) << Message(slot);
    // Along v, no lock: v 80, 81, 82 (ids 20, 19, 18).
    ASSERT_TRUE(Read(s.Get(), u"v", kNAReadFirst));
    ASSERT_TRUE(Read(s.Get(), u"v", kNAReadNext));
    ASSERT_TRUE(Read(s.Get(), u"v", kNAReadNext));
    // Along id, the second record locked by its read.
    ASSERT_TRUE(Read(s.Get(), u"id", kNAReadFirst));
    CNAError error;
    ASSERT_TRUE(s->bRead(u"id", kNAReadNext, 0, 1, /*lock*/ 1, 0, &error))
        << N(error.pszGetMessage());
    // The other session walks along id and locks nothing.
    ASSERT_TRUE(Read(other.Get(), u"id", kNAReadFirst));
    ASSERT_TRUE(Read(other.Get(), u"id", kNAReadNext));
    CNARefPtr<CNATableAccess> along_v(s->pclFindTableAccess(u"v"));
    CNARefPtr<CNATableAccess> along_id(s->pclFindTableAccess(u"id"));
    CNARefPtr<CNATableAccess> others(other->pclFindTableAccess(u"id"));
    ASSERT_TRUE(along_v.Get() != nullptr && along_id.Get() != nullptr && others.Get() != nullptr);
    EXPECT_EQ(0, along_v->nGetLockMode());
    EXPECT_EQ(1, along_id->nGetLockMode());
    const int64_t locked = along_id->nGetLockedRecord();
    const bool ended = commit ? manager_->bCommitTransaction(description_, u"", &slot)
                              : manager_->bRollbackTransaction(description_, u"", &slot);
    ASSERT_TRUE(ended) << Message(slot);
    EXPECT_EQ(1, along_v->nGetLockMode());
    EXPECT_EQ(along_v->nGetCurrentRow(), along_v->nGetLockedRecord());
    EXPECT_EQ(1, along_id->nGetLockMode());
    EXPECT_EQ(locked, along_id->nGetLockedRecord());
    EXPECT_EQ(0, others->nGetLockMode());
    EXPECT_EQ(-1, others->nGetLockedRecord());
    ASSERT_TRUE(Read(s.Get(), u"v", kNAReadNext));
    EXPECT_EQ("17\t83", Record(s.Get(), 2));
    ASSERT_TRUE(Read(s.Get(), u"id", kNAReadNext));
    EXPECT_EQ("3\t97", Record(s.Get(), 2));
    ASSERT_TRUE(Read(other.Get(), u"id", kNAReadNext));
    EXPECT_EQ("3\t97", Record(other.Get(), 2));
  }
}

}  // namespace
