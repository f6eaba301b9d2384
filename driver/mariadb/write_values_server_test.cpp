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
