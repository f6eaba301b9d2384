// Values written against the binary's private server: a modify, an add or
// a delete sends no value the program neither read nor set, and the record
// keeps what the server stores, whatever the column's type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/core/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/core/session.h"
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
  std::pair<qghost::FileDescription*, CNADispatcher*> Open(const std::u16string& table) {
    CNAError error;
    CNADispatcher* d = manager_->pclFindOrCreateDispatcher(description_, table.c_str(), &error);
    EXPECT_NE(nullptr, d) << qg::rig::Narrow(error.pszGetMessage());
    auto* handle = new qghost::FileDescription(table, 1);
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bOpen(handle, description_, 0, 0, &slot)) << Message(slot);
    opened_.push_back({handle, d});
    return {handle, d};
  }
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
TEST_F(WriteValues, ATimestampNamesItsRowByItsInstant) {
  ASSERT_TRUE(LoadZone("Europe/Berlin"));
  std::string zone;
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.time_zone", &zone));
  while (!zone.empty() && (zone.back() == '\n' || zone.back() == '\r')) zone.pop_back();
  ASSERT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL time_zone = 'Europe/Berlin'"));
  struct Restore {
    std::string zone;
    ~Restore() { qg::rig::TestServer()->RunSql("SET GLOBAL time_zone = '" + zone + "'"); }
  } restore{zone};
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

}  // namespace
