// Values written against the binary's private server: a modify, an add or
// a delete sends no value the program neither read nor set, and the record
// keeps what the server stores, whatever the column's type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/held_literal.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/column.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

class WriteValues : public qg::rig::HostTableServerTest {
 protected:
  // Opens a handle standing for the parsed query `text`, named `name`.
  std::pair<qghost::FileDescription*, CNADispatcher*> OpenQuery(const char16_t* name,
                                                                 const std::string& text) {
    auto* handle = new qghost::FileDescription(name, 1);
    std::string parse_error;
    EXPECT_TRUE(handle->bSetQuery(qg::rig::Wide(text.c_str()), false, nullptr, &parse_error))
        << parse_error;
    CNADispatcher* d = nullptr;
    INAError* slot = nullptr;
    bool ok = manager_->bOpenTable(description_, handle, 0, &d, &slot);
    std::string message = Message(slot);
    EXPECT_TRUE(ok && d != nullptr) << text << ": " << message;
    if (!ok || d == nullptr) {
      delete handle;
      return {nullptr, nullptr};
    }
    opened_.push_back({handle, d});
    return {handle, d};
  }
  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static bool Read(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key, int how) {
    INAError* slot = nullptr;
    bool ok = d->bRead(h, reinterpret_cast<intptr_t>(key), how, 0, 1, 0, 0, &slot);
    EXPECT_TRUE(ok) << Message(slot);
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end), &slot);
    Message(slot);
    return ok && at_end == 0;
  }
  static CAny Item(CNADispatcher* d, qghost::FileDescription* h, int n) {
    CAny value;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
    return value;
  }
  static void SetItem(CNADispatcher* d, qghost::FileDescription* h, int n, const CAny& value) {
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
  }
  static void SetText(CNADispatcher* d, qghost::FileDescription* h, int n, const char16_t* v) {
    CAny value;
    value.SetPSTRW(v);
    SetItem(d, h, n, value);
  }
  // Every item written back as the record holds it.
  static void AssignWhole(CNADispatcher* d, qghost::FileDescription* h, int items) {
    std::vector<CAny> values;
    for (int n = 0; n < items; ++n) values.push_back(Item(d, h, n));
    for (int n = 0; n < items; ++n) SetItem(d, h, n, values[static_cast<size_t>(n)]);
  }
  static bool Modify(CNADispatcher* d, qghost::FileDescription* h, std::string* failure) {
    INAError* slot = nullptr;
    bool ok = d->bModify(h, 0, 0, 0, 0, &slot);
    *failure = slot == nullptr ? "" : Message(slot);
    return ok;
  }
};

// A modify that sets a short column leaves the record's large objects as
// the server holds them: the record reads them after it, and the whole
// record written back stores them again.
TEST_F(WriteValues, LargeObjectsOutliveAModifyOfAnotherColumn) {
  ASSERT_TRUE(Sql("CREATE TABLE lo (id INT PRIMARY KEY, tx TEXT, bl LONGBLOB, s VARCHAR(5)); "
                  "INSERT INTO lo VALUES (1, 'long text', X'00FF8001', 'a')"));
  auto [h, d] = Open(u"lo");
  ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
  std::string failure;
  SetText(d, h, 3, u"b");
  ASSERT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_FALSE(Item(d, h, 1).bEstNull());
  EXPECT_FALSE(Item(d, h, 2).bEstNull());
  AssignWhole(d, h, 4);
  SetText(d, h, 3, u"c");
  ASSERT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_EQ((std::vector<std::string>{"long text\t00FF8001\tc"}),
            ServerRows("SELECT tx, HEX(bl), s FROM lo"));
  // Read again, the same.
  ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
  AssignWhole(d, h, 4);
  SetText(d, h, 3, u"d");
  ASSERT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_EQ((std::vector<std::string>{"long text\t00FF8001\td"}),
            ServerRows("SELECT tx, HEX(bl), s FROM lo"));
}

// A column the server computes is never written: a record written back
// whole is modified, and copied by add, with the server's own values.
TEST_F(WriteValues, GeneratedColumnsAreNeverWritten) {
  ASSERT_TRUE(Sql("SET SESSION sql_mode = 'STRICT_TRANS_TABLES'; "
                  "CREATE TABLE g (id INT PRIMARY KEY, a INT, v INT AS (a * 2) VIRTUAL, "
                  "p INT AS (a + 1) PERSISTENT); INSERT INTO g (id, a) VALUES (1, 1)"));
  auto [h, d] = Open(u"g");
  std::string failure;
  ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
  AssignWhole(d, h, 4);
  CAny five;
  five.SetI4(5);
  SetItem(d, h, 1, five);
  EXPECT_TRUE(Modify(d, h, &failure)) << failure;
  AssignWhole(d, h, 4);
  CAny two;
  two.SetI4(2);
  SetItem(d, h, 0, two);
  INAError* slot = nullptr;
  EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ((std::vector<std::string>{"1\t5\t10\t6", "2\t5\t10\t6"}),
            ServerRows("SELECT id, a, v, p FROM g ORDER BY id"));
}

// A spatial value travels as its bytes: read whole (it starts with zero
// bytes, and holds bytes from 0x80), and written back whole or copied by
// add, it stays the same shape.
TEST_F(WriteValues, SpatialValuesTravelAsTheirBytes) {
  ASSERT_TRUE(Sql("CREATE TABLE sp (id INT PRIMARY KEY, p GEOMETRY NULL, s VARCHAR(5)); "
                  "INSERT INTO sp VALUES (1, ST_GeomFromText('POINT(1 2)'), 'a'), "
                  "(2, ST_GeomFromText('LINESTRING(-0.5 300, 1e300 -7)'), 'a')"));
  const std::vector<std::string> stored = ServerRows("SELECT HEX(p) FROM sp ORDER BY id");
  auto [h, d] = Open(u"sp");
  std::string failure;
  int n = 0;
  for (bool more = Read(d, h, u"id", kNAReadFirst); more && n < 2;
       more = Read(d, h, u"id", kNAReadNext), ++n) {
    CAny value = Item(d, h, 1);
    EXPECT_EQ(qg::kAnyBIN, value.nGetCode());
    CXYString<char> bytes;
    std::string hex;
    if (value.nGetBIN(&bytes) < 100) {
      static const char kDigits[] = "0123456789ABCDEF";
      for (int i = 0; i < bytes.nTaille(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.pszGet()[i]);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
    }
    EXPECT_EQ(stored[static_cast<size_t>(n)], hex);
    AssignWhole(d, h, 3);
    SetText(d, h, 2, u"b");
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    AssignWhole(d, h, 3);
    CAny id;
    id.SetI4(10 + n);
    SetItem(d, h, 0, id);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
  }
  EXPECT_EQ((std::vector<std::string>{"1\tPOINT(1 2)\tb", "2\tLINESTRING(-0.5 300,1e300 -7)\tb",
                                      "10\tPOINT(1 2)\tb",
                                      "11\tLINESTRING(-0.5 300,1e300 -7)\tb"}),
            ServerRows("SELECT id, ST_AsText(p), s FROM sp ORDER BY id"));
}

// Loads one zone of the system's zone files into the server's time zone
// tables (a private server starts without them); false when the zone files
// or the loader are missing.
bool LoadZone(const char* zone) {
  std::string have;
  if (qg::rig::TestServer()->RunSql(
          std::string("SELECT COUNT(*) FROM mysql.time_zone_name WHERE Name = '") + zone + "'",
          &have) &&
      have.rfind("1", 0) == 0) {
    return true;
  }
  const std::string command = std::string("mariadb-tzinfo-to-sql /usr/share/zoneinfo/") + zone +
                              " " + zone + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string sql;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) sql.append(buffer, n);
  if (pclose(pipe) != 0 || sql.empty()) return false;
  return qg::rig::TestServer()->RunSql("USE mysql;\n" + sql);
}

// In the hour the clocks go back, two instants show the same local text:
// each names its own row (modify and delete), and one written back as read
// keeps its instant. Rows at 00:30 and 01:30 UTC (both 02:30 in Berlin),
// 00:45 and 01:45, and one at 03:00.
// The server's time zone set to Europe/Berlin while it lives (the sessions
// opened meanwhile take it), the one it had after.
class BerlinTime {
 public:
  bool bSet() {
    if (!LoadZone("Europe/Berlin") ||
        !qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.time_zone", &zone_)) {
      return false;
    }
    while (!zone_.empty() && (zone_.back() == '\n' || zone_.back() == '\r')) zone_.pop_back();
    set_ = qg::rig::TestServer()->RunSql("SET GLOBAL time_zone = 'Europe/Berlin'");
    return set_;
  }
  ~BerlinTime() {
    if (set_) qg::rig::TestServer()->RunSql("SET GLOBAL time_zone = '" + zone_ + "'");
  }

 private:
  std::string zone_;
  bool set_ = false;
};

TEST_F(WriteValues, ATimestampNamesItsRowByItsInstant) {
  BerlinTime berlin;
  ASSERT_TRUE(berlin.bSet());
  const char* keys[] = {"PRIMARY KEY (t), KEY (v)", "KEY (v)"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS tz; CREATE TABLE tz (t TIMESTAMP NOT NULL "
                                "DEFAULT '2000-01-01', v INT, s VARCHAR(5), ") +
                    key +
                    "); SET time_zone = '+00:00'; INSERT INTO tz VALUES "
                    "('2024-10-27 00:30:00', 1, 'a'), ('2024-10-27 01:30:00', 2, 'a'), "
                    "('2024-10-27 00:45:00', 3, 'a'), ('2024-10-27 01:45:00', 4, 'a'), "
                    "('2024-10-27 03:00:00', 5, 'a')"));
    const char* rows_sql = "SELECT UNIX_TIMESTAMP(t), v, s FROM tz ORDER BY t";
    auto [h, d] = Open(u"tz");
    std::string failure;
    // Each row, written back whole with a new s, keeps its instant and v.
    int n = 0;
    for (bool more = Read(d, h, u"v", kNAReadFirst); more && n < 10;
         more = Read(d, h, u"v", kNAReadNext), ++n) {
      AssignWhole(d, h, 3);
      SetText(d, h, 2, u"b");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    }
    EXPECT_EQ(5, n);
    EXPECT_EQ((std::vector<std::string>{"1729989000\t1\tb", "1729989900\t3\tb",
                                        "1729992600\t2\tb", "1729993500\t4\tb",
                                        "1729998000\t5\tb"}),
              ServerRows(rows_sql));
    // Every row of the hour deleted, one at a time, from the first on:
    // each after its twin.
    INAError* slot = nullptr;
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(Read(d, h, u"v", kNAReadFirst));
      EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    }
    EXPECT_EQ((std::vector<std::string>{"1729998000\t5\tb"}), ServerRows(rows_sql));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// Through a stored query, which reads a TIMESTAMP as its local text only,
// each of the two rows of the hour the clocks go back is still its own:
// named by the other columns the query shows when the text names both,
// and refused when nothing the query shows tells them apart.
TEST_F(WriteValues, AStoredQueryTellsTimestampTwinsApart) {
  BerlinTime berlin;
  ASSERT_TRUE(berlin.bSet());
  struct Type {
    const char* name;
    std::string fraction;  // of every instant
  } types[] = {{"TIMESTAMP", ""}, {"TIMESTAMP(3)", ".125"}};
  for (const Type& type : types) {
    SCOPED_TRACE(type.name);
    const std::string& f = type.fraction;
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS tq; CREATE TABLE tq (t ") + type.name +
                    " NOT NULL DEFAULT '2000-01-01', v INT, s VARCHAR(5), PRIMARY KEY (t)); "
                    "SET time_zone = '+00:00'; INSERT INTO tq VALUES ('2024-10-27 00:30:00" +
                    f + "', 1, 'a'), ('2024-10-27 01:30:00" + f +
                    "', 2, 'a'), ('2024-10-27 03:00:00" + f + "', 3, 'a')"));
    const char* rows_sql = "SELECT UNIX_TIMESTAMP(t), v, s FROM tq ORDER BY t";
    const std::string first = "1729989000" + f;
    const std::string twin = "1729992600" + f;
    const std::string last = "1729998000" + f;
    std::string failure;
    {
      auto [h, d] = OpenQuery(u"TQ", "SELECT t, v, s FROM tq ORDER BY v");
      ASSERT_NE(nullptr, d);
      ASSERT_TRUE(Read(d, h, u"TQ", kNAReadFirst));
      ASSERT_TRUE(Read(d, h, u"TQ", kNAReadNext));
      SetText(d, h, 2, u"b");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      EXPECT_EQ((std::vector<std::string>{first + "\t1\ta", twin + "\t2\tb", last + "\t3\ta"}),
                ServerRows(rows_sql));
      // The same record again, then deleted: its twin stays.
      SetText(d, h, 2, u"c");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
      EXPECT_EQ((std::vector<std::string>{first + "\t1\ta", last + "\t3\ta"}),
                ServerRows(rows_sql));
      qg::rig::CloseOpenedTables(&opened_);
    }
    // Twins alike in all the query shows: refused, nothing written.
    ASSERT_TRUE(Sql("SET time_zone = '+00:00'; INSERT INTO tq VALUES ('2024-10-27 01:30:00" + f +
                    "', 1, 'a')"));
    auto [h, d] = OpenQuery(u"TS", "SELECT t, s FROM tq ORDER BY v");
    ASSERT_NE(nullptr, d);
    ASSERT_TRUE(Read(d, h, u"TS", kNAReadFirst));
    ASSERT_TRUE(Read(d, h, u"TS", kNAReadNext));
    SetText(d, h, 1, u"d");
    EXPECT_FALSE(Modify(d, h, &failure));
    INAError* slot = nullptr;
    EXPECT_FALSE(d->bDelete(h, 0, 0, 0, &slot));
    Message(slot);
    EXPECT_EQ((std::vector<std::string>{first + "\t1\ta", twin + "\t1\ta", last + "\t3\ta"}),
              ServerRows(rows_sql));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A TIMESTAMP the program sets to a text of that hour is stored as the
// earlier instant (the server's reading of the text); the record is named
// by that instant afterwards, not by the text its twin shows too.
TEST_F(WriteValues, ATimestampSetInTheRepeatedHourStaysItsOwnRow) {
  BerlinTime berlin;
  ASSERT_TRUE(berlin.bSet());
  ASSERT_TRUE(Sql("CREATE TABLE tr (t TIMESTAMP NOT NULL DEFAULT '2000-01-01', v INT, "
                  "s VARCHAR(5), KEY (v)); SET time_zone = '+00:00'; "
                  "INSERT INTO tr VALUES ('2024-10-27 01:30:30', 1, 'a'), "
                  "('2024-10-27 03:00:00', 2, 'a')"));
  auto [h, d] = Open(u"tr");
  std::string failure;
  ASSERT_TRUE(Read(d, h, u"v", kNAReadFirst));
  ASSERT_TRUE(Read(d, h, u"v", kNAReadNext));
  // Now alike in all the record shows, the twin's instant apart.
  SetText(d, h, 0, u"2024-10-27 02:30:30");
  CAny one;
  one.SetI4(1);
  SetItem(d, h, 1, one);
  ASSERT_TRUE(Modify(d, h, &failure)) << failure;
  SetText(d, h, 2, u"b");
  EXPECT_TRUE(Modify(d, h, &failure)) << failure;
  INAError* slot = nullptr;
  EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ((std::vector<std::string>{"1729992630\t1\ta"}),
            ServerRows("SELECT UNIX_TIMESTAMP(t), v, s FROM tr ORDER BY t"));
}

// The process's resident bytes now ("VmRSS") or at their highest since the
// last reset ("VmHWM"), from /proc; -1 when unknown.
int64_t ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string head = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(head, 0) == 0) return std::stoll(line.substr(head.size())) * 1024;
  }
  return -1;
}

// Starts a new highest mark of the resident bytes; false when the system
// cannot.
bool ResetResidentPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// A value of 64 MB written by add, by modify and with the whole record
// written back takes at most three times its size in the process: it is
// sent once, not copied into each form of the statement text. Bytes that
// need escaping (zero, quote, backslash, above 0x7F) among them, stored
// as sent. So too in a conversation other than UTF-8 (Unicode off, with
// or without an init_connect stating latin1; a text column in utf8mb4,
// latin1 or big5), there with values of 16 MB.
TEST_F(WriteValues, ALargeValueIsWrittenWithinThreeTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory";
#endif
  std::string packet;
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.max_allowed_packet", &packet));
  while (!packet.empty() && (packet.back() == '\n' || packet.back() == '\r')) packet.pop_back();
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL max_allowed_packet = 1073741824"));
  struct Restore {
    std::string packet;
    ~Restore() {
      qg::rig::TestServer()->RunSql("SET GLOBAL max_allowed_packet = " + packet);
      qg::rig::TestServer()->RunSql("SET GLOBAL init_connect = ''");
    }
  } restore{packet};
  struct Conversation {
    const char* name;
    int size;
    const char16_t* extended;
    const char* init_connect;
    const char* charset;  // of the text column
  };
  const Conversation conversations[] = {
      {"utf-8", 64 << 20, u"", "", "utf8mb4"},
      {"unicode off, utf8mb4", 16 << 20, u"QG Unicode Support=0", "", "utf8mb4"},
      {"unicode off, init_connect latin1, big5", 16 << 20, u"QG Unicode Support=0",
       "SET NAMES latin1", "big5"},
      {"init_connect latin1, latin1", 16 << 20, u"", "SET NAMES latin1", "latin1"},
  };
  for (const Conversation& conversation : conversations) {
    SCOPED_TRACE(conversation.name);
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(std::string("SET GLOBAL init_connect = '") +
                                              conversation.init_connect + "'"));
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              conversation.extended);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS big; CREATE TABLE big (id INT PRIMARY "
                                "KEY, bl LONGBLOB, tx LONGTEXT CHARACTER SET ") +
                    conversation.charset + ", s VARCHAR(5)); INSERT INTO big VALUES (1, NULL, "
                                           "NULL, 'a'), (3, NULL, NULL, 'c')"));
    const int kSize = conversation.size;
    auto [h, d] = Open(u"big");
    std::string failure;
    // The hexadecimal bytes of the first and last 40 of the blob and of the
    // text (ASCII: the same bytes in each set).
    std::string blob_ends;
    std::string text_ends;
    auto hex = [](const std::string& b, size_t from, size_t n) {
      static const char kDigits[] = "0123456789ABCDEF";
      std::string out;
      for (size_t i = from; i < from + n; ++i) {
        out += kDigits[static_cast<unsigned char>(b[i]) >> 4];
        out += kDigits[static_cast<unsigned char>(b[i]) & 15];
      }
      return out;
    };
    [&] {
      std::string bytes(static_cast<size_t>(kSize), '\0');
      for (int i = 0; i < kSize; ++i) {
        // One byte in eight needs escaping, each kind of them in turn.
        static const char kEscaped[] = {'\0', '\'', '\\', '"', '\n', '\r', '\x1a'};
        bytes[static_cast<size_t>(i)] = i % 8 == 3 ? kEscaped[(i / 8) % 7]
                                                   : static_cast<char>((i * 131) % 256 | 0x80);
      }
      blob_ends = hex(bytes, 0, 40) + "|" + hex(bytes, kSize - 40, 40);
      CAny blob;
      blob.SetBIN(bytes.data(), kSize);
      // The text: the same pattern's printable part, written as UTF-16.
      std::u16string text(static_cast<size_t>(kSize), u'x');
      for (int i = 0; i < kSize; ++i) {
        static const char16_t kEscaped[] = {u'\'', u'\\', u'"', u'\n', u'\r', u'\x1a'};
        text[static_cast<size_t>(i)] =
            i % 8 == 3 ? kEscaped[(i / 8) % 6] : static_cast<char16_t>(u'a' + i % 26);
      }
      const std::string narrow_text(text.begin(), text.begin() + 40);
      const std::string narrow_tail(text.end() - 40, text.end());
      text_ends = hex(narrow_text, 0, 40) + "|" + hex(narrow_tail, 0, 40);
      CAny long_text;
      long_text.SetDSTRW(text.c_str(), kSize);
      std::u16string().swap(text);
      std::string().swap(bytes);
      // The process's highest resident bytes over what it held before,
      // while `step` runs; -1 when unknown.
      auto peak_of = [&](const std::function<bool()>& step) -> int64_t {
        if (!ResetResidentPeak()) return -1;
        const int64_t before = ResidentBytes("VmRSS");
        EXPECT_TRUE(step()) << failure;
        const int64_t peak = ResidentBytes("VmHWM");
        return before > 0 && peak > 0 ? peak - before : -1;
      };
      auto within = [&](const char* name, int64_t size, const std::function<bool()>& write) {
        SCOPED_TRACE(name);
        const int64_t peak = peak_of(write);
        ASSERT_GE(peak, 0);
        EXPECT_LE(peak, 3 * size) << peak / (1 << 20) << " MB";
      };
      // Added as a new record. The session then reads the row added back
      // as the server holds it, which takes three times the row for a
      // moment (the part read, its cells kept, the text converted): the
      // add's peak is that read's, a little over three times the values.
      ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
      CAny two;
      two.SetI4(2);
      SetItem(d, h, 0, two);
      SetItem(d, h, 1, blob);
      SetItem(d, h, 2, long_text);
      within("add", 2 * int64_t{kSize} + kSize / 6, [&] {
        INAError* slot = nullptr;
        const bool ok = d->bAdd(h, 0, 0, &slot);
        failure = Message(slot);
        return ok;
      });
      // The blob modified into the first row, the text into the last.
      ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
      SetItem(d, h, 1, blob);
      within("modify", kSize, [&] { return Modify(d, h, &failure); });
      ASSERT_TRUE(Read(d, h, u"id", kNAReadLast));
      SetItem(d, h, 2, long_text);
      within("modify text", kSize, [&] { return Modify(d, h, &failure); });
      // The whole first record written back with another s.
      ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
      AssignWhole(d, h, 4);
      SetText(d, h, 3, u"b");
      within("write back", kSize, [&] { return Modify(d, h, &failure); });
    }();
    const std::string size = std::to_string(kSize);
    EXPECT_EQ((std::vector<std::string>{"1\t" + size + "\t0\tb",
                                        "2\t" + size + "\t" + size + "\ta",
                                        "3\t0\t" + size + "\tc"}),
              ServerRows("SELECT id, IFNULL(LENGTH(bl), 0), IFNULL(LENGTH(tx), 0), s FROM big "
                         "ORDER BY id"));
    // Stored as sent.
    EXPECT_EQ((std::vector<std::string>{blob_ends, blob_ends + "|" + text_ends, text_ends}),
              ServerRows("SELECT CONCAT_WS('|', HEX(LEFT(bl, 40)), HEX(RIGHT(bl, 40)), "
                         "HEX(CAST(LEFT(tx, 40) AS BINARY)), HEX(CAST(RIGHT(tx, 40) AS BINARY))) "
                         "FROM big ORDER BY id"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A write beyond the server's packet limit (64 MB here) fails, saying so,
// without copying the statement for the report; the next write goes on.
TEST_F(WriteValues, AWriteBeyondThePacketLimitFailsWithoutCopies) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory";
#endif
  ASSERT_TRUE(Sql("CREATE TABLE tl (id INT PRIMARY KEY, bl LONGBLOB, s VARCHAR(5)); "
                  "INSERT INTO tl VALUES (1, NULL, 'a')"));
  auto [h, d] = Open(u"tl");
  std::string failure;
  ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
  constexpr int kSize = 70 << 20;
  CAny blob;
  {
    std::string bytes(static_cast<size_t>(kSize), 'x');
    blob.SetBIN(bytes.data(), kSize);
  }
  SetItem(d, h, 1, blob);
  ASSERT_TRUE(ResetResidentPeak());
  const int64_t before = ResidentBytes("VmRSS");
  EXPECT_FALSE(Modify(d, h, &failure));
  const int64_t peak = ResidentBytes("VmHWM") - before;
  EXPECT_NE(std::string::npos, failure.find("maximum packet size")) << failure;
  EXPECT_LE(peak, 2 * int64_t{kSize}) << peak / (1 << 20) << " MB";
  ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
  SetText(d, h, 2, u"b");
  EXPECT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_EQ((std::vector<std::string>{"1\tNULL\tb"}), ServerRows("SELECT id, bl, s FROM tl"));
}

// A value large enough to be written into the statement as its own bytes
// keeps every byte, under either escape rule of the server: all 256 byte
// values in a blob, and in a text quotes, backslashes, control characters
// and characters outside the Basic Multilingual Plane (four bytes in
// UTF-8); by add and by modify. Without Unicode (a latin1 conversation),
// the same into a latin1 column, every character one byte.
TEST_F(WriteValues, LargeValuesKeepEveryByteUnderEitherEscapeRule) {
  std::string mode;
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.sql_mode", &mode));
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
  struct Restore {
    std::string mode;
    ~Restore() { qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = '" + mode + "'"); }
  } restore{mode};
  constexpr int kSize = 100 * 1024;
  std::string bytes(static_cast<size_t>(kSize), '\0');
  for (int i = 0; i < kSize; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 7 % 256);
  // The text, and its bytes in UTF-8 and in latin1 (1252) without the
  // character latin1 lacks.
  std::u16string text;
  std::u16string latin_text;
  std::string utf8;
  std::string latin1;
  for (int i = 0; text.size() < static_cast<size_t>(kSize); ++i) {
    static const char16_t* const kPieces[] = {u"'", u"\\", u"\"", u"\n", u"\r", u"\x1a",
                                              u"\t", u"a", u"\u00e9", u"\u20ac",
                                              u"\U0001F600", u"''", u"\\'"};
    static const char* const kUtf8[] = {"'", "\\", "\"", "\n", "\r", "\x1a", "\t", "a",
                                        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                        "''", "\\'"};
    static const char* const kLatin1[] = {"'", "\\", "\"", "\n", "\r", "\x1a", "\t", "a",
                                          "\xe9", "\x80", "", "''", "\\'"};
    text += kPieces[i % 13];
    utf8 += kUtf8[i % 13];
    if (i % 13 != 10) latin_text += kPieces[i % 13];
    latin1 += kLatin1[i % 13];
  }
  auto hex = [](const std::string& b) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) {
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  CAny blob;
  blob.SetBIN(bytes.data(), kSize);
  for (int run = 0; run < 4; ++run) {
    const bool unicode = run < 2;
    const char* sql_mode =
        run % 2 == 0 ? "STRICT_TRANS_TABLES" : "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES";
    SCOPED_TRACE(std::string(sql_mode) + (unicode ? "" : ", unicode off"));
    // Without Unicode the conversation is latin1: a latin1 column.
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              unicode ? u"" : u"QG Unicode Support=0");
    const std::u16string& written = unicode ? text : latin_text;
    CAny long_text;
    long_text.SetDSTRW(written.c_str(), static_cast<int>(written.size()));
    const std::string expected = hex(bytes) + "|" + hex(unicode ? utf8 : latin1);
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(std::string("SET GLOBAL sql_mode = '") +
                                              sql_mode + "'"));
    // A new program, so that its connection takes the mode.
    manager_->Release();
    manager_ = new CNAManagerMariaDB();
    manager_->AddRef();
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS lv; CREATE TABLE lv (id INT PRIMARY KEY, "
                                "bl LONGBLOB, tx LONGTEXT) CHARACTER SET ") +
                    (unicode ? "utf8mb4" : "latin1") + "; INSERT INTO lv VALUES (1, NULL, NULL)"));
    auto [h, d] = Open(u"lv");
    std::string failure;
    ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
    SetItem(d, h, 1, blob);
    SetItem(d, h, 2, long_text);
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    CAny two;
    two.SetI4(2);
    SetItem(d, h, 0, two);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{expected, expected}),
              ServerRows("SELECT CONCAT(HEX(bl), '|', HEX(CAST(tx AS BINARY))) FROM lv "
                         "ORDER BY id"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A key the server stores otherwise than written (without a strict mode:
// cut to the column's length, a NULL made '', an IPv4 address in an INET6
// column made NULL; rounded, a time cut from a date) names the row by what
// it stores after the modify: the next modify finds it.
TEST_F(WriteValues, AKeyStoredChangedNamesItsRowByWhatTheServerHolds) {
  std::string mode;
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.sql_mode", &mode));
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
  struct Restore {
    std::string mode;
    ~Restore() { qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = '" + mode + "'"); }
  } restore{mode};
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = ''"));
  manager_->Release();
  manager_ = new CNAManagerMariaDB();
  manager_->AddRef();
  struct Case {
    const char* column;
    const char* first;
    const char16_t* written;  // null: NULL
    const char* stored;
  } cases[] = {
      {"VARCHAR(5) CHARACTER SET utf8mb4", "'a'", u"abcdefgh", "abcde"},
      {"VARCHAR(5) CHARACTER SET utf8mb4 NOT NULL", "'a'", nullptr, ""},
      {"INET6", "'::1'", u"1.2.3.4", "NULL"},
      {"DECIMAL(5,2)", "1", u"1.555", "1.56"},
      {"DATE", "'2024-01-01'", u"2024-02-03 10:00:00", "2024-02-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(keyed ? "a unique key" : "no unique key");
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS ck; CREATE TABLE ck (rid INT NOT NULL, "
                                  "k ") +
                      c.column + ", n INT" + (keyed ? ", UNIQUE KEY (k)" : "") +
                      "); INSERT INTO ck VALUES (7, " + c.first + ", 1)" +
                      (keyed ? "" : std::string(", (8, ") + c.first + ", 1)")));
      auto [h, d] = Open(u"ck");
      std::string failure;
      ASSERT_TRUE(Read(d, h, u"rid", kNAReadFirst));
      CAny value;
      if (c.written != nullptr) {
        value.SetPSTRW(c.written);
      } else {
        value.SetNull(true);
      }
      SetItem(d, h, 1, value);
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      CAny n;
      n.SetI4(5);
      SetItem(d, h, 2, n);
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      std::vector<std::string> expected{std::string("7\t") + c.stored + "\t5"};
      if (!keyed) expected.push_back(std::string("8\t") + "-" + "\t1");
      EXPECT_EQ(expected, ServerRows("SELECT rid, IF(rid = 8, '-', CAST(k AS CHAR)), n FROM ck "
                                       "ORDER BY rid"));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// Without backslash escapes a text holding a zero character is written
// (it has no quoted form then) and names its row: a modify sets it, a
// second modify finds the row by it as its key, an add writes another;
// small and large texts, in the columns' own character sets and
// collations.
TEST_F(WriteValues, ATextHoldingAZeroIsWrittenWithoutBackslashEscapes) {
  std::string mode;
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.sql_mode", &mode));
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
  struct Restore {
    std::string mode;
    ~Restore() { qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = '" + mode + "'"); }
  } restore{mode};
  ASSERT_TRUE(qg::rig::TestServer()->RunSql(
      "SET GLOBAL sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'"));
  manager_->Release();
  manager_ = new CNAManagerMariaDB();
  manager_->AddRef();
  const std::u16string large = std::u16string(u"L\0'\u00e9", 4) +
                               std::u16string(kNAHeldValueBytes, u'x');
  // Its length in bytes, its first and its last bytes.
  const std::string large_hex = std::to_string(kNAHeldValueBytes + 5) + ":4C0027C3A9787878:7878";
  struct Case {
    const char* column;
    std::u16string first;
    std::string first_hex;  // the column's own bytes
    std::u16string second;
    std::string second_hex;
  } cases[] = {
      {"VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
       std::u16string(u"a\0B\u00e9'", 5), "6100 42C3A927", std::u16string(u"\0", 1), "00"},
      {"VARCHAR(20) CHARACTER SET latin1", std::u16string(u"\0\u00e9\\", 3), "00E95C",
       std::u16string(u"z\0", 2), "7A00"},
      {"VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", std::u16string(u"A\0", 2), "4100",
       std::u16string(u"a\0", 2), "6100"},
      {"VARBINARY(20)", std::u16string(u"b\0", 2), "6200", std::u16string(u"\0\0", 2), "0000"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.column);
    c.first_hex.erase(std::remove(c.first_hex.begin(), c.first_hex.end(), ' '),
                      c.first_hex.end());
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(keyed ? "the text is the key" : "large text beside the key");
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS nz; CREATE TABLE nz (tx ") + c.column +
                      (keyed ? " PRIMARY KEY, n INT, lt LONGTEXT)"
                             : ", n INT PRIMARY KEY, lt LONGTEXT)") +
                      " CHARACTER SET utf8mb4; INSERT INTO nz VALUES ('q', 1, NULL)"));
      auto [h, d] = Open(u"nz");
      std::string failure;
      ASSERT_TRUE(Read(d, h, keyed ? u"tx" : u"n", kNAReadFirst));
      auto set_text = [&](const std::u16string& text) {
        CAny value;
        value.SetDSTRW(text.c_str(), static_cast<int>(text.size()));  // its zeros too
        SetItem(d, h, 0, value);
      };
      set_text(c.first);
      if (!keyed) {
        CAny value;
        value.SetDSTRW(large.c_str(), static_cast<int>(large.size()));
        SetItem(d, h, 2, value);
      }
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      CAny n;
      n.SetI4(2);
      SetItem(d, h, 1, n);
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      set_text(c.second);
      n.SetI4(3);
      SetItem(d, h, 1, n);
      INAError* slot = nullptr;
      EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
      const std::string lt = keyed ? "-" : large_hex;
      EXPECT_EQ((std::vector<std::string>{c.first_hex + "\t2\t" + lt,
                                          c.second_hex + "\t3\t" + lt}),
                ServerRows("SELECT HEX(tx), n, IFNULL(CONCAT(LENGTH(lt), ':', "
                           "HEX(LEFT(CAST(lt AS BINARY), 8)), ':', HEX(RIGHT(CAST(lt AS BINARY), "
                           "2))), '-') FROM nz ORDER BY n"));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// A column whose name holds the quotes ("`x`") is that column, not x: a
// modify writes it alone, and a row without a key is named by both.
TEST_F(WriteValues, ANameHoldingQuotesIsItsOwnColumn) {
  ASSERT_TRUE(Sql("CREATE TABLE bq (```x``` INT, x INT); "
                  "INSERT INTO bq VALUES (1, 2), (2, 1)"));
  auto [h, d] = Open(u"bq");
  std::string failure;
  ASSERT_TRUE(Read(d, h, u"x", kNAReadFirst));
  CAny value;
  value.SetI4(99);
  SetItem(d, h, 0, value);
  EXPECT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_EQ((std::vector<std::string>{"1\t2", "99\t1"}),
            ServerRows("SELECT ```x```, x FROM bq ORDER BY x DESC"));
}

// A stored query that shows a column twice writes the occurrence the
// program changed; both changed to different values is refused (the
// operation is not supported) and writes nothing.
TEST_F(WriteValues, AColumnShownTwiceWritesTheOccurrenceChanged) {
  ASSERT_TRUE(Sql("CREATE TABLE tw (id INT PRIMARY KEY, a INT); INSERT INTO tw VALUES (1, 1)"));
  auto [h, d] = OpenQuery(u"TW", "SELECT id, a, a AS a2 FROM tw ORDER BY id");
  ASSERT_NE(nullptr, d);
  std::string failure;
  auto set = [&](int item, int v) {
    CAny value;
    value.SetI4(v);
    SetItem(d, h, item, value);
  };
  struct Case {
    int first;   // -1: left alone
    int second;  // -1: left alone
    bool whole;  // the whole record written back first
    bool ok;
    const char* stored;
  } cases[] = {
      {-1, 5, false, true, "5"},  {-1, 6, true, true, "6"}, {7, -1, true, true, "7"},
      {8, 8, false, true, "8"},   {9, 10, false, false, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(Read(d, h, u"TW", kNAReadFirst));
    if (c.whole) AssignWhole(d, h, 3);
    if (c.first >= 0) set(1, c.first);
    if (c.second >= 0) set(2, c.second);
    EXPECT_EQ(c.ok, Modify(d, h, &failure)) << failure;
    EXPECT_EQ((std::vector<std::string>{c.stored}), ServerRows("SELECT a FROM tw"));
  }
}

// A record deleted through the program and then written again is the
// record the program holds: a modify writes it again whole, with the items
// set before and after the delete; an add after the delete copies them; a
// modify after that add reaches the added row, never the deleted one.
TEST_F(WriteValues, ARecordDeletedAndWrittenAgainIsTheRecordTheProgramHolds) {
  struct Case {
    const char* name;
    const char* steps;  // d delete, s set s, m modify, a add as id 9
    const char* rows;   // the table after, "id s n" by id
  } cases[] = {
      {"set, delete, modify", "sdm", "1 x 5|2 b 6"},
      {"delete, set, modify", "dsm", "1 x 5|2 b 6"},
      {"set, delete, add", "sda", "2 b 6|9 x 5"},
      {"delete, add, modify", "dam", "2 b 6|9 a 5"},
      {"delete, add, set, modify", "dasm", "2 b 6|9 x 5"},
      {"set, delete, add, modify", "sdam", "2 b 6|9 x 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS dw; "
                    "CREATE TABLE dw (id INT PRIMARY KEY, s VARCHAR(10), n INT, KEY (s)); "
                    "INSERT INTO dw VALUES (1, 'a', 5), (2, 'b', 6)"));
    auto [h, d] = Open(u"dw");
    ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
    std::string failure;
    INAError* slot = nullptr;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      switch (*step) {
        case 'd':
          ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
          break;
        case 's':
          SetText(d, h, 1, u"x");
          break;
        case 'm':
          ASSERT_TRUE(Modify(d, h, &failure)) << failure;
          break;
        case 'a': {
          CAny id;
          id.SetI4(9);
          SetItem(d, h, 0, id);
          ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
          break;
        }
      }
    }
    std::string rows;
    for (const std::string& row : ServerRows("SELECT id, s, n FROM dw ORDER BY id")) {
      std::string r = row;
      for (char& ch : r) ch = ch == '\t' ? ' ' : ch;
      rows += (rows.empty() ? "" : "|") + r;
    }
    EXPECT_EQ(c.rows, rows);
  }
}

// CREATE TABLE that cannot write a column's type says which column, and
// the type.
TEST_F(WriteValues, ACreateThatCannotWriteATypeNamesTheColumn) {
  CNAError error;
  CNADispatcher* d = manager_->pclFindOrCreateDispatcher(description_, u"mk", &error);
  ASSERT_NE(nullptr, d);
  auto* file = new qghost::FileDescription(u"mk", 1);
  qg::rig::HostItem(file, u"id", kNAColInt4, 4, kNAKeyPrimary);
  qg::rig::HostItem(file, u"odd_one", 8, 8, 0);
  file->keyed = true;
  opened_.push_back({file, d});
  INAError* slot = nullptr;
  EXPECT_FALSE(d->bCreate(file, description_, 0, &slot));
  const std::string message = Message(slot);
  EXPECT_NE(std::string::npos, message.find("odd_one")) << message;
  EXPECT_NE(std::string::npos, message.find("8")) << message;
  EXPECT_EQ(std::string::npos, message.find("Unknown key")) << message;
}

}  // namespace

// A record modified on a table without a unique key is found again, read
// again or along another key, by what the server holds of it since (the
// record's own items are the program's values, not the server's text of
// them): the next and previous reads go on from it, whatever the types of
// the columns set.
TEST_F(WriteValues, AModifiedRecordIsFoundAlongAnotherKey) {
  struct Case {
    const char* type;        // of c2 (in key kc after c1) and c3
    const char* rows;        // (rid, c1, c2, c3) for rids 1 to 3
    int item;                // set on rid 3, read first along no key
    const char16_t* value;
    int how;                 // the read along kc after the modify
    int rid;                 // the record it reads
  } cases[] = {
      {"INT", "(1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)", 3, u"5", kNAReadPrevious, 2},
      {"INT", "(1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3)", 1, u"0", kNAReadNext, 1},
      {"DATETIME", "(1, 1, '2024-01-01', '2024-01-01'), (2, 2, '2024-01-02', '2024-01-02'), "
       "(3, 3, '2024-01-03', '2024-01-03')", 3, u"2024-05-06 07:08:09", kNAReadPrevious, 2},
      {"DECIMAL(6,2)", "(1, 1, 1.5, 1.5), (2, 2, 2.5, 2.5), (3, 3, 3.5, 3.5)", 2, u"3.25",
       kNAReadPrevious, 2},
      {"DOUBLE", "(1, 1, 0.1, 0.1), (2, 2, 0.2, 0.2), (3, 3, 0.3, 0.3)", 3, u"0.7",
       kNAReadPrevious, 2},
      {"VARCHAR(5)", "(1, 1, 'a', 'a'), (2, 2, 'b', 'b'), (3, 3, 'c', 'c')", 3, u"abcdefgh",
       kNAReadPrevious, 2},
  };
  auto shown = [](const CAny& value) {
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", item " + std::to_string(c.item));
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, c1 "
                                "INT, c2 ") +
                    c.type + ", c3 " + c.type + ", KEY kc (c1, c2 DESC)); INSERT INTO w VALUES " +
                    c.rows));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(&error, u"SET SESSION sql_mode = ''"))
        << qg::rig::Narrow(error.pszGetMessage());
    ReleaseBoth(s);
    ASSERT_TRUE(Read(d, h, u"", kNAReadLast));
    ASSERT_EQ("3", shown(Item(d, h, 0)));
    SetText(d, h, c.item, c.value);
    std::string failure;
    ASSERT_TRUE(Modify(d, h, &failure)) << failure;
    // Read again, it is the same record.
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReread(h, 0, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ("3", shown(Item(d, h, 0)));
    EXPECT_TRUE(Read(d, h, u"kc", c.how));
    EXPECT_EQ(std::to_string(c.rid), shown(Item(d, h, 0)));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// DECIMALs at their limits (held by the record as a double, a 64-bit
// integer or a currency) keep every digit through a modify of another
// column and an add that copies them, with or without a strict mode.
TEST_F(WriteValues, AnAddAfterAModifyCopiesDecimalsWhole) {
  const char* const rows =
      "(1, 'a', -99999999999999999999999999999999999.999999999999999999999999999999, "
      "99999999999999999999.9999999999, 9999999999999999999, -999999999.999, "
      "0.000000000000000000000000000001)";
  const std::string stored =
      "b\t-99999999999999999999999999999999999.999999999999999999999999999999\t"
      "99999999999999999999.9999999999\t9999999999999999999\t-999999999.999\t"
      "0.000000000000000000000000000001";
  for (const char* mode : {"", "STRICT_ALL_TABLES"}) {
    SCOPED_TRACE(std::string("sql_mode '") + mode + "'");
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT PRIMARY KEY, s "
                                "VARCHAR(5), d DECIMAL(65,30), e DECIMAL(30,10), f "
                                "DECIMAL(19,0), g DECIMAL(12,3), h DECIMAL(65,30)); INSERT INTO "
                                "w VALUES ") +
                    rows));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(
        &error, (u"SET SESSION sql_mode = '" + qg::rig::Wide(mode) + u"'").c_str()))
        << qg::rig::Narrow(error.pszGetMessage());
    ReleaseBoth(s);
    ASSERT_TRUE(Read(d, h, u"", kNAReadFirst));
    SetText(d, h, 1, u"b");
    std::string failure;
    ASSERT_TRUE(Modify(d, h, &failure)) << failure;
    CAny rid;
    rid.SetI4(2);
    SetItem(d, h, 0, rid);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{"1\t" + stored, "2\t" + stored}),
              ServerRows("SELECT * FROM w ORDER BY rid"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A record deleted through the session is no longer walked over along a key
// whose rows were read before the delete, whether it was read along that
// key or not: the walk goes past it.
TEST_F(WriteValues, ARecordDeletedIsNotReadAgainAlongAnotherKey) {
  for (const char* keys : {"KEY (v)", "UNIQUE KEY (v)", "KEY (v), KEY (b(4))"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS dk; CREATE TABLE dk (rid INT NOT NULL, v "
                                "INT, b BLOB, ") +
                    keys + "); INSERT INTO dk VALUES (2, 20, 'x'), (1, 10, 'y'), (3, 30, 'z')"));
    auto [h, d] = Open(u"dk");
    auto rid = [&]() {
      CXYString<char16_t> text;
      Item(d, h, 0).nGetTexte(&text);
      return qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
    };
    ASSERT_TRUE(Read(d, h, u"v", kNAReadFirst));
    ASSERT_TRUE(Read(d, h, u"v", kNAReadNext));
    ASSERT_EQ("2", rid());
    // rid 1, read along no key, is the record deleted.
    ASSERT_TRUE(Read(d, h, u"", kNAReadFirst));
    ASSERT_EQ("1", rid());
    INAError* slot = nullptr;
    ASSERT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_FALSE(Read(d, h, u"v", kNAReadPrevious)) << rid();
    EXPECT_TRUE(Read(d, h, u"v", kNAReadFirst));
    EXPECT_EQ("2", rid());
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A record modified after a read along no key is found again along another
// key by what the server holds of it since: the next or previous read along
// that key goes on from it, whatever names the row.
TEST_F(WriteValues, AModifiedRecordKeepsItsPlaceAlongAKey) {
  struct Case {
    const char* create;   // table w
    const char* rows;     // INSERT INTO w VALUES ...
    const char* mode;     // the session's sql_mode
    int how_first;        // the read along no key
    int item;             // set, then the record modified
    const char16_t* value;
    const char16_t* key;  // then read along this key
    int how;
    const char* rid;      // the record it reads ("" when none follows)
  } cases[] = {
      {"rid INT NOT NULL, c1 INT NOT NULL, c2 BINARY(4), PRIMARY KEY (c1)",
       "(8, 42, X'00000000')", "STRICT_TRANS_TABLES", kNAReadLast, 0, u"1004", u"c1",
       kNAReadNext, ""},
      {"rid INT NOT NULL, c1 INT NOT NULL, c2 BINARY(4), PRIMARY KEY (c1)",
       "(8, 42, X'00000000'), (9, 41, X'01000000')", "STRICT_TRANS_TABLES", kNAReadLast, 0,
       u"1004", u"c1", kNAReadPrevious, "9"},
  };
  auto shown = [](const CAny& value) {
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return qg::rig::Narrow(text.pszGet() != nullptr ? text.pszGet() : u"");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.create) + " " + c.rows);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (") + c.create +
                    "); INSERT INTO w VALUES " + c.rows));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(
        &error, (u"SET SESSION sql_mode = '" + qg::rig::Wide(c.mode) + u"'").c_str()))
        << qg::rig::Narrow(error.pszGetMessage());
    ReleaseBoth(s);
    ASSERT_TRUE(Read(d, h, u"", c.how_first));
    SetText(d, h, c.item, c.value);
    std::string failure;
    ASSERT_TRUE(Modify(d, h, &failure)) << failure;
    INAError* slot = nullptr;
    const bool ok =
        d->bRead(h, reinterpret_cast<intptr_t>(c.key), c.how, 0, 1, 0, 0, &slot);
    EXPECT_TRUE(ok) << Message(slot);
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(c.key), reinterpret_cast<intptr_t>(&at_end), &slot);
    Message(slot);
    if (*c.rid == '\0') {
      EXPECT_NE(0, at_end);
    } else if (ok && at_end == 0) {
      EXPECT_EQ(c.rid, shown(Item(d, h, 0)));
    } else {
      ADD_FAILURE() << "no record read";
    }
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A second modify that sets the unique key to NULL names the row by all of
// it: the values the first modify wrote (the key left alone) as the server
// stored them, so that the modify and a delete after it find the row.
TEST_F(WriteValues, AKeySetToNullAfterAModifyStillNamesItsRow) {
  struct Case {
    const char* type;  // of c1 (the unique key) and c2
    const char* rows;  // (rid, c1, c2)
    const char16_t* value;  // set in c2 by the first modify
  } cases[] = {
      {"BIGINT UNSIGNED", "(1, 0, 1), (2, 18446744073709551615, 2)", u"3"},
      {"YEAR", "(1, 1999, 1999), (2, 2000, 0)", u"99"},
      {"VARCHAR(3)", "(1, 'a', 'a'), (2, 'b', 'b')", u"abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, c1 ") +
                    c.type + ", c2 " + c.type + ", UNIQUE KEY (c1)); INSERT INTO w VALUES " +
                    c.rows));
    auto [h, d] = Open(u"w");
    CNASession* s = d->pclFindSession(h);
    ASSERT_NE(nullptr, s);
    CNAError error;
    EXPECT_TRUE(s->pclGetConnection()->bExecuteText(&error, u"SET SESSION sql_mode = ''"))
        << qg::rig::Narrow(error.pszGetMessage());
    ReleaseBoth(s);
    ASSERT_TRUE(Read(d, h, u"c1", kNAReadFirst));
    ASSERT_TRUE(Read(d, h, u"c1", kNAReadNext));
    SetText(d, h, 2, c.value);
    std::string failure;
    ASSERT_TRUE(Modify(d, h, &failure)) << failure;
    CAny null;
    null.SetNull(true);
    SetItem(d, h, 1, null);
    ASSERT_TRUE(Modify(d, h, &failure)) << failure;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ(std::vector<std::string>{"1"}, ServerRows("SELECT rid FROM w"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}
