// The handle dispatcher over MariaDB sessions, against the binary's private
// server: the session operations the driver does not support fail with
// their own sites and leave the table usable, the close slot that reports
// errors closes, and a table open takes the opened handle as the
// dispatcher's host description while query opens and failed opens do not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::rig::Narrow;
using qg::rig::TakeMessage;
using H = qghost::FileDescription*;

// The references a host description holds now.
int32_t Count(INAFileDescription* file) {
  file->AddRef();
  return file->Release();
}

class DispatcherOnServer : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, b VARCHAR(8)); "
                    "INSERT INTO t VALUES (1, 'one'), (2, 'two')"));
  }
  void TearDown() override {
    for (CNADispatcher* d : held_) d->Release();
    held_.clear();
    qg::rig::HostTableServerTest::TearDown();
  }
  // A handle of context 1 named `name`, deleted at the end.
  H Handle(const std::u16string& name) {
    handles_.push_back(std::make_unique<qghost::FileDescription>(name, 1));
    return handles_.back().get();
  }
  // Opens the handle as the host does (manager slot 36); the dispatcher
  // handed out is held until the end. False with the driver's message.
  bool Open(H handle, uint32_t flags, CNADispatcher** out, std::string* message = nullptr) {
    INAError* slot = nullptr;
    CNADispatcher* d = nullptr;
    bool ok = manager_->bOpenTable(description_, handle, flags, &d, &slot);
    std::string text = TakeMessage(slot);
    if (message != nullptr) *message = text;
    if (d != nullptr) held_.push_back(d);
    if (out != nullptr) *out = d;
    return ok;
  }
  // The dispatcher the manager files the handle's table under (made
  // when missing, as the manager's open does), held until the end.
  CNADispatcher* Filed(H handle) {
    CNAConnection* connection = manager_->pclResolveConnection(description_, nullptr);
    if (connection == nullptr) return nullptr;
    CTString key;
    CNAManager::BuildContextDispatcherKey(handle->nGetContextNumber(), handle->pszGetName(),
                                          connection->m_strKey.pszGet(), &key);
    manager_->bReleaseConnection(connection);
    CNADispatcher* d = manager_->pclFindOrCreateDispatcherByKey(key, nullptr, true, nullptr,
                                                                 nullptr);
    if (d == nullptr) return nullptr;
    d->AddRef();
    d->nRemoveUser();
    held_.push_back(d);
    return d;
  }
  // Item 0 of the first record read by `name` (the primary key by
  // default), or -1.
  static int FirstId(CNADispatcher* d, H h, const char16_t* name = u"id") {
    INAError* slot = nullptr;
    if (!d->bRead(h, reinterpret_cast<intptr_t>(name), kNAReadFirst, 0, 1, 0, 0, &slot)) {
      ADD_FAILURE() << TakeMessage(slot);
      return -1;
    }
    CAny value;
    if (!d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&value), &slot)) {
      ADD_FAILURE() << TakeMessage(slot);
      return -1;
    }
    int32_t id = -1;
    value.nConvertType(qg::kAnyI4);
    value.nGetI4(&id);
    return id;
  }
  // Closes and forgets every handle the test opened, before the manager
  // goes.
  void CloseAll(CNADispatcher* d, std::initializer_list<H> handles) {
    for (H h : handles) d->bClose(h, 0, nullptr);
  }

  std::vector<std::unique_ptr<qghost::FileDescription>> handles_;
  std::vector<CNADispatcher*> held_;
};

// The slots that reach a session operation the driver does not support:
// each fails with error 8 at the session's own site, replaces the error
// object the caller held, and leaves the table open and readable.
TEST_F(DispatcherOnServer, UnsupportedSessionOperationsFailAtTheirSitesAndKeepTheTable) {
  H handle = Handle(u"t");
  CNADispatcher* d = nullptr;
  std::string message;
  ASSERT_TRUE(Open(handle, 0, &d, &message)) << message;
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(1, FirstId(d, handle));

  struct Row {
    const char* slot;
    std::function<bool(INAError**)> call;
    const char16_t* site;
  } rows[] = {
      {"19", [&](INAError** e) { return d->bUnsupported19(handle, 1, 2, 3, e); }, u"=3.10\r"},
      {"23", [&](INAError** e) { return d->bUnsupported23(handle, e); }, u"=3.11\r"},
      {"27", [&](INAError** e) { return d->bUnsupported27(handle, 1, 2, e); }, u"=3.5\r"},
      {"29", [&](INAError** e) { return d->bUnsupported29(handle, 1, 2, 3, 4, e); }, u"=3.7\r"},
      {"30", [&](INAError** e) { return d->bUnsupported30(handle, 1, 2, e); }, u"=3.29\r"},
      {"55",
       [&](INAError** e) { return d->bUnsupported55(handle, 1, 2, 3, 4, 5, e); }, u"=3.13\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    auto* previous = new CNAError();
    previous->AddRef();
    previous->AddRef();  // one kept here to watch the slot's release
    INAError* slot = previous;
    EXPECT_FALSE(row.call(&slot));
    ASSERT_NE(nullptr, slot);
    EXPECT_NE(static_cast<INAError*>(previous), slot);
    EXPECT_EQ(1, previous->nGetReferences());
    previous->Release();
    EXPECT_EQ(kNAErrorNotSupported, slot->nGetErrorIdentifier());
    EXPECT_EQ(1, static_cast<CNAError*>(slot)->nGetReferences());
    std::u16string debug = slot->pclGetXError()->pszGetDebugMessage();
    EXPECT_NE(std::u16string::npos, debug.find(row.site)) << Narrow(debug.c_str());
    slot->Release();
    EXPECT_TRUE(d->bIsOpen(handle));
    EXPECT_EQ(1, FirstId(d, handle));
  }
  CloseAll(d, {handle});
}

// Slot 16 closes the handle's session (it is forgotten) and tells the
// caller through its error slot only when the close fails; a handle
// unknown to the dispatcher closes without error. Opened again, the
// handle reads as before.
TEST_F(DispatcherOnServer, CloseSlotClosesAndForgetsTheHandle) {
  H handle = Handle(u"t");
  CNADispatcher* d = nullptr;
  std::string message;
  ASSERT_TRUE(Open(handle, 0, &d, &message)) << message;
  ASSERT_EQ(1, FirstId(d, handle));
  ASSERT_EQ(1u, d->nGetSessionCount());

  INAError* slot = nullptr;
  EXPECT_TRUE(d->bCloseWithError(handle, 0, &slot));
  EXPECT_EQ(nullptr, slot);
  EXPECT_EQ(0u, d->nGetSessionCount());
  EXPECT_FALSE(d->bIsOpen(handle));
  EXPECT_FALSE(d->bRead(handle, reinterpret_cast<intptr_t>(u"id"), kNAReadFirst, 0, 1, 0, 0,
                        &slot));
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(19u, slot->nGetErrorIdentifier());
  EXPECT_EQ(std::u16string(u"t"), slot->pszGetLogicalTableName());
  TakeMessage(slot);

  // Closed again: unknown, true and no error.
  EXPECT_TRUE(d->bCloseWithError(handle, 0, &slot));
  EXPECT_EQ(nullptr, slot);

  CNADispatcher* again = nullptr;
  ASSERT_TRUE(Open(handle, 0, &again, &message)) << message;
  EXPECT_EQ(d, again);
  EXPECT_EQ(1, FirstId(d, handle));
  CloseAll(d, {handle});
}

// A table open makes the opened handle the dispatcher's host description
// (the one before released); an open that fails leaves it, and forgets the
// handle only when the call made its session. A query open never takes
// the query's handle, and a query whose open fails keeps its session.
TEST_F(DispatcherOnServer, TableOpensSwapTheHostDescription) {
  H first = Handle(u"t");
  H second = Handle(u"t");
  CNADispatcher* d = nullptr;
  std::string message;
  ASSERT_TRUE(Open(first, 0, &d, &message)) << message;
  INAFileDescription* held = d->pclGetHostDescription();
  EXPECT_EQ(first, held);
  if (held != nullptr) held->Release();
  int32_t first_count = Count(first);

  // Another handle of the table in the context: the same dispatcher, now
  // describing the table by it.
  CNADispatcher* same = nullptr;
  ASSERT_TRUE(Open(second, 0, &same, &message)) << message;
  ASSERT_EQ(d, same);
  held = d->pclGetHostDescription();
  EXPECT_EQ(second, held);
  if (held != nullptr) held->Release();
  EXPECT_EQ(first_count - 1, Count(first));
  EXPECT_EQ(2u, d->nGetSessionCount());

  // The table is gone on the server: a new handle's open fails, keeping
  // the handle (flag 0x10); the session the call made is forgotten and the
  // description stays.
  ASSERT_TRUE(Sql("DROP TABLE t"));
  H third = Handle(u"t");
  EXPECT_FALSE(Open(third, 0x10, nullptr, &message));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(2u, d->nGetSessionCount());
  EXPECT_FALSE(d->bIsOpen(third));
  INAError* slot = nullptr;
  EXPECT_FALSE(d->bAdd(third, 0, 0, &slot));
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(19u, slot->nGetErrorIdentifier());
  EXPECT_EQ(std::u16string(u"t"), slot->pszGetLogicalTableName());
  TakeMessage(slot);
  held = d->pclGetHostDescription();
  EXPECT_EQ(second, held);
  if (held != nullptr) held->Release();

  // A raw statement over the missing table, opened through its
  // dispatcher as the manager does: the open fails but the query's session
  // stays, and the dispatcher takes no description. Once the table is
  // there, the same session opens and the statement runs.
  H query = Handle(u"q");
  ASSERT_TRUE(query->bSetQuery(u"UPDATE t SET b = 'x' WHERE id = 5", true));
  CNADispatcher* q = Filed(query);
  ASSERT_NE(nullptr, q);
  EXPECT_NE(d, q);
  int32_t opened = -1;
  CNAError error;
  EXPECT_FALSE(q->bOpenTable(&opened, 0, query, description_, 0, 0, 0, 0, &error));
  EXPECT_TRUE(error.bHasError());
  EXPECT_EQ(1u, q->nGetSessionCount());
  EXPECT_EQ(nullptr, q->pclGetHostDescription());
  ASSERT_TRUE(Sql("CREATE TABLE t (id INT PRIMARY KEY, b VARCHAR(8)); "
                  "INSERT INTO t VALUES (5, 'five'), (6, 'six')"));
  error.Reset();
  EXPECT_TRUE(q->bOpenTable(&opened, 0, query, description_, 0, 0, 0, 0, &error))
      << Narrow(error.pszGetMessage());
  EXPECT_EQ(1u, q->nGetSessionCount());
  EXPECT_EQ(nullptr, q->pclGetHostDescription());
  EXPECT_EQ(1, query->GetQuery().nRowCount);
  EXPECT_EQ((std::vector<std::string>{"5\tx", "6\tsix"}), ServerRows("SELECT id, b FROM t"));

  // A SELECT opened as a query: read in its own order, and still no
  // description taken.
  H select = Handle(u"s");
  ASSERT_TRUE(select->bSetQuery(u"SELECT id, b FROM t ORDER BY id DESC", true));
  CNADispatcher* s = nullptr;
  ASSERT_TRUE(Open(select, 0, &s, &message)) << message;
  EXPECT_EQ(nullptr, s->pclGetHostDescription());
  EXPECT_EQ(6, FirstId(s, select, u"s"));

  CloseAll(d, {first, second, third});
  CloseAll(q, {query});
  CloseAll(s, {select});
}

// Slot 78 drops the handle's table on the server, whether the handle was
// open or the call made its session, and forgets the handle either way; a
// table that is not there fails into the caller's error slot.
TEST_F(DispatcherOnServer, DropSlotDropsTheTableAndForgetsTheHandle) {
  ASSERT_TRUE(Sql("CREATE TABLE u (id INT PRIMARY KEY)"));
  H open = Handle(u"t");
  CNADispatcher* d = nullptr;
  std::string message;
  ASSERT_TRUE(Open(open, 0, &d, &message)) << message;
  ASSERT_EQ(1, FirstId(d, open));
  CNAError error;
  CNADispatcher* by_description = manager_->pclFindOrCreateDispatcher(description_, u"u", &error);
  ASSERT_NE(nullptr, by_description);
  held_.push_back(by_description);

  struct Case {
    const char* what;
    CNADispatcher* dispatcher;
    H handle;
    bool ok;
    std::vector<std::string> tables_after;
  } cases[] = {
      {"an open handle", d, open, true, {"u"}},
      {"a handle the call opens", by_description, Handle(u"u"), true, {}},
      {"a table that is not there", d, Handle(u"t"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    INAError* slot = nullptr;
    EXPECT_EQ(c.ok, c.dispatcher->bDrop(c.handle, description_, &slot)) << TakeMessage(slot);
    EXPECT_EQ(c.ok, slot == nullptr);
    if (!c.ok) {
      EXPECT_NE("", TakeMessage(slot));
    }
    EXPECT_EQ(0u, c.dispatcher->nGetSessionCount());
    EXPECT_FALSE(c.dispatcher->bIsOpen(c.handle));
    EXPECT_EQ(c.tables_after, ServerRows("SHOW TABLES"));
  }
}

}  // namespace
