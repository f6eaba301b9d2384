// Seeks on the private server. Moves by a count after a seek on a composite
// key: a move that goes past the records of the value sought goes on under
// the condition beyond that value, in the move's direction, and finds the
// record it reaches; a count's own reads (0x40000) and moves of one record
// keep the condition on the value sought. Start-of-key seeks on one column.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

constexpr auto& N = qg::rig::Narrow;

class SeekOnServer : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    // kab = (3, 1) holds ids 3 and 23; in the key's order (a, b, id) the
    // records around them are 15 and 35 (3, 0) and 11 and 31 (3, 2).
    ASSERT_TRUE(Sql("CREATE TABLE s (id INT PRIMARY KEY, a INT NOT NULL, b INT NOT NULL, "
                    "KEY kab (a, b)) ENGINE=InnoDB; "
                    "INSERT INTO s SELECT seq, seq % 4, (seq * 7) % 5 FROM seq_1_to_40"));
    CNAError error;
    dispatcher_ = manager_->pclFindOrCreateDispatcher(description_, u"s", &error);
    ASSERT_NE(nullptr, dispatcher_) << N(error.pszGetMessage());
    handle_ = new qghost::FileDescription(u"s", 1);
    INAError* slot = nullptr;
    opened_.push_back({handle_, dispatcher_});
    ASSERT_TRUE(dispatcher_->bOpen(handle_, description_, 0, 0, &slot)) << Message(slot);
  }
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  // Seeks kab = (a, b) exactly; the record found.
  void Seek(int32_t a, int32_t b) {
    std::string bytes(reinterpret_cast<const char*>(&a), 4);
    bytes.append(reinterpret_cast<const char*>(&b), 4);
    CAny value;
    value.SetBUFFER(bytes.data(), static_cast<intptr_t>(bytes.size()));
    INAError* slot = nullptr;
    ASSERT_TRUE(dispatcher_->bSeekSameName(handle_, reinterpret_cast<intptr_t>(u"kab"),
                                           reinterpret_cast<intptr_t>(&value), 0, 0, 0, 0, 0, 0,
                                           &slot))
        << Message(slot);
    EXPECT_EQ(std::make_pair(3, true), Where());
  }
  // Moves by `count` along kab; the id reached and the found indicator.
  std::pair<int, bool> Move(int direction, int count, intptr_t flags = 0) {
    INAError* slot = nullptr;
    EXPECT_TRUE(dispatcher_->bRead(handle_, reinterpret_cast<intptr_t>(u"kab"), direction, flags,
                                   count, 0, 0, &slot))
        << Message(slot);
    return Where();
  }
  std::pair<int, bool> Where() {
    INAError* slot = nullptr;
    CAny value;
    EXPECT_TRUE(dispatcher_->bReadItemValue(handle_, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    const int id = value.bEstNull() ? -1 : std::stoi(N(text.pszGet()));
    int32_t found = 0, in_range = 0;
    EXPECT_TRUE(dispatcher_->bIsFoundAndInRange(handle_, reinterpret_cast<intptr_t>(u"kab"),
                                                reinterpret_cast<intptr_t>(&found),
                                                reinterpret_cast<intptr_t>(&in_range), &slot))
        << Message(slot);
    return {id, found != 0};
  }

  CNADispatcher* dispatcher_ = nullptr;
  qghost::FileDescription* handle_ = nullptr;
};

TEST_F(SeekOnServer, AMovePastTheValueSoughtGoesOnBeyondIt) {
  ASSERT_EQ((std::vector<std::string>{"15", "35", "3", "23", "11", "31"}),
            ServerRows("SELECT id FROM s WHERE a = 3 AND b <= 2 ORDER BY a, b, id"));
  struct Case {
    int ahead;  // records read on (next, one at a time) after the seek
    int direction;
    int count;
    intptr_t flags;
    int id;
    bool found;
  } cases[] = {
      {0, kNAReadNext, 1, 0, 23, true},         // still among the value's records
      {0, kNAReadNext, 2, 0, 11, true},         // past them: beyond the value
      {0, kNAReadNext, 2, 0x40000, 11, false},  // a count's read keeps the value
      {0, kNAReadPrevious, 1, 0, 35, false},    // one record: no move by a count
      {1, kNAReadPrevious, 2, 0, 35, true},     // past them backwards
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Seek(3, 1);
    if (c.ahead > 0) {
      ASSERT_EQ(std::make_pair(23, true), Move(kNAReadNext, c.ahead)) << i;
    }
    EXPECT_EQ(std::make_pair(c.id, c.found), Move(c.direction, c.count, c.flags)) << i;
  }
  // Once beyond the value, the reads go on beyond it.
  Seek(3, 1);
  ASSERT_EQ(std::make_pair(11, true), Move(kNAReadNext, 2));
  EXPECT_TRUE(Move(kNAReadNext, 1).second);
  // Come back among the value's records, the reads are of the value again.
  ASSERT_EQ(std::make_pair(11, true), Move(kNAReadPrevious, 1));
  EXPECT_EQ(std::make_pair(23, true), Move(kNAReadPrevious, 1));
  EXPECT_EQ(std::make_pair(3, true), Move(kNAReadPrevious, 1));
  EXPECT_EQ(std::make_pair(35, false), Move(kNAReadPrevious, 1));
}


// A start-of-key seek through the session (no exact match asked): along a
// text key, the first record whose value begins with the text given,
// letter case ignored, in range while the records read begin with it; along
// an integer key, the first record at or after the value. A value no record
// begins with (or comes at or after) is not found.
class PrefixSeekOnServer : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    ASSERT_TRUE(Sql("CREATE TABLE w (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, "
                    "n INT NOT NULL, KEY (name), KEY (n)) ENGINE=InnoDB; "
                    "INSERT INTO w VALUES (1, 'banana', 40), (2, 'Apricot', 10), "
                    "(3, 'apple', 30), (4, 'ap', 20), (5, 'apex', 50), (6, 'cherry', 60)"));
    CNAError error;
    dispatcher_ = manager_->pclFindOrCreateDispatcher(description_, u"w", &error);
    ASSERT_NE(nullptr, dispatcher_) << N(error.pszGetMessage());
    handle_ = new qghost::FileDescription(u"w", 1);
    INAError* slot = nullptr;
    opened_.push_back({handle_, dispatcher_});
    ASSERT_TRUE(dispatcher_->bOpen(handle_, description_, 0, 0, &slot))
        << qg::rig::TakeMessage(slot);
  }
  // Seeks along `key`; true when a record was found.
  bool Seek(const char16_t* key, const char16_t* value, bool start_of_key) {
    CAny any;
    any.SetDSTRW(value);
    INAError* slot = nullptr;
    EXPECT_TRUE(dispatcher_->bSeekSameName(handle_, reinterpret_cast<intptr_t>(key),
                                           reinterpret_cast<intptr_t>(&any), 0,
                                           start_of_key ? 1 : 0, 0, 0, 0, 0, &slot))
        << qg::rig::TakeMessage(slot);
    return State(key).first;
  }
  bool Next(const char16_t* key) {
    INAError* slot = nullptr;
    EXPECT_TRUE(dispatcher_->bRead(handle_, reinterpret_cast<intptr_t>(key), kNAReadNext, 0, 1,
                                   0, 0, &slot))
        << qg::rig::TakeMessage(slot);
    return State(key).first;
  }
  // Found and in range.
  std::pair<bool, bool> State(const char16_t* key) {
    INAError* slot = nullptr;
    int32_t found = 0, in_range = 0;
    EXPECT_TRUE(dispatcher_->bIsFoundAndInRange(handle_, reinterpret_cast<intptr_t>(key),
                                                reinterpret_cast<intptr_t>(&found),
                                                reinterpret_cast<intptr_t>(&in_range), &slot))
        << qg::rig::TakeMessage(slot);
    return {found != 0, in_range != 0};
  }
  int Id() {
    INAError* slot = nullptr;
    CAny value;
    EXPECT_TRUE(dispatcher_->bReadItemValue(handle_, 0, reinterpret_cast<intptr_t>(&value), &slot))
        << qg::rig::TakeMessage(slot);
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return value.bEstNull() ? -1 : std::stoi(N(text.pszGet()));
  }

  CNADispatcher* dispatcher_ = nullptr;
  qghost::FileDescription* handle_ = nullptr;
};

TEST_F(PrefixSeekOnServer, FindsTheFirstRecordThatBeginsWithTheValue) {
  // The server's order of the names: ap, apex, apple, Apricot, banana, cherry.
  ASSERT_EQ((std::vector<std::string>{"4", "5", "3", "2", "1", "6"}),
            ServerRows("SELECT id FROM w ORDER BY name, id"));
  struct Case {
    const char16_t* key;
    const char16_t* value;
    bool start_of_key;
    int id;       // -1: not found
    bool next_in_range;  // the record after it still meets the seek
  } cases[] = {
      {u"name", u"apr", true, 2, false},   // Apricot, then banana
      {u"name", u"APP", true, 3, false},   // apple, letter case ignored
      {u"name", u"ap", true, 4, true},     // ap, then apex
      {u"name", u"b", true, 1, false},
      {u"name", u"ap", false, 4, false},   // exact: ap alone
      {u"name", u"apz", true, -1, false},
      {u"name", u"apr", false, -1, false},
      {u"n", u"25", true, 3, true},        // 30, then 40
      {u"n", u"25", false, -1, false},
      {u"n", u"61", true, -1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(N(k.value) + (k.start_of_key ? " start of key" : " exact"));
    const bool found = Seek(k.key, k.value, k.start_of_key);
    EXPECT_EQ(k.id >= 0, found);
    if (k.id < 0) continue;
    EXPECT_EQ(k.id, Id());
    EXPECT_TRUE(State(k.key).second);
    ASSERT_TRUE(Next(k.key));
    EXPECT_EQ(k.next_in_range, State(k.key).second);
  }
}

}  // namespace
