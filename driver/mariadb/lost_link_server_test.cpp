// A transaction whose link another client killed, against the binary's
// private server: the commit or rollback that is the first statement to
// meet the lost link reports the loss and ends the transaction, so that
// the program's next read and write run on a link opened again, outside
// any transaction.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

class LostLink : public qg::rig::HostTableServerTest {
 protected:
  // Kills every connection of the driver's account to the test database.
  void KillDriverLinks() {
    for (const std::string& id :
         ServerRows("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                    "ID <> CONNECTION_ID() AND COMMAND <> 'Daemon' AND USER = '" +
                    std::string(qg::rig::kPasswordAccount.pszUser) + "'")) {
      Sql("KILL " + id);
    }
  }
};

// Each case writes inside a transaction (steps: "add:<id>", "first",
// "set:<v>" then "modify", "savepoint"), the link is killed, and the end
// ("commit" or "rollback") is the first statement to meet it.
TEST_F(LostLink, AnEndThatMeetsTheLostLinkEndsTheTransaction) {
  struct Case {
    const char* steps;
    const char* end;
  };
  const Case cases[] = {
      {"add:10", "commit"},
      {"add:10", "rollback"},
      {"add:10 savepoint add:11", "commit"},
      {"add:10 savepoint add:11", "rollback"},
      {"first set:7 modify", "commit"},
      {"first set:7 modify", "rollback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.steps) + " then " + c.end);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS k; CREATE TABLE k (id INT PRIMARY KEY, v INT) "
                    "ENGINE=InnoDB; INSERT INTO k VALUES (1, 0), (2, 0)"));
    auto [h, d] = Open(u"k");
    INAError* slot = nullptr;
    auto set = [&](int column, int v) {
      CAny value;
      value.SetI4(v);
      EXPECT_TRUE(d->bWriteItemValue(h, column, reinterpret_cast<intptr_t>(&value), &slot))
          << qg::rig::TakeMessage(slot);
    };
    ASSERT_TRUE(manager_->bBeginTransaction(description_, u"t", &slot))
        << qg::rig::TakeMessage(slot);
    const std::string steps = c.steps;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      const std::string step = steps.substr(from, to - from);
      from = to + 1;
      bool ok = true;
      if (step.rfind("add:", 0) == 0) {
        set(0, std::stoi(step.substr(4)));
        ok = d->bAdd(h, 0, 0, &slot);
      } else if (step == "first") {
        ok = d->bRead(h, reinterpret_cast<intptr_t>(u"id"), kNAReadFirst, 0, 1, 0, 0, &slot);
      } else if (step.rfind("set:", 0) == 0) {
        set(1, std::stoi(step.substr(4)));
      } else if (step == "modify") {
        ok = d->bModify(h, 0, 0, 0, 0, &slot);
      } else if (step == "savepoint") {
        ok = manager_->bSavepoint(description_, u"s", &slot);
      }
      ASSERT_TRUE(ok) << step << ": " << qg::rig::TakeMessage(slot);
    }
    KillDriverLinks();
    const bool ended = std::string(c.end) == "commit"
                           ? manager_->bCommitTransaction(description_, u"t", &slot)
                           : manager_->bRollbackTransaction(description_, u"t", &slot);
    EXPECT_FALSE(ended);
    EXPECT_NE("", qg::rig::TakeMessage(slot));
    EXPECT_EQ((std::vector<std::string>{"1\t0", "2\t0"}),
              ServerRows("SELECT id, v FROM k ORDER BY id"));
    // Ended: the next read and write go through, outside any transaction.
    EXPECT_TRUE(d->bRead(h, reinterpret_cast<intptr_t>(u"id"), kNAReadFirst, 0, 1, 0, 0, &slot))
        << qg::rig::TakeMessage(slot);
    set(0, 20);
    EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
    EXPECT_EQ((std::vector<std::string>{"1"}), ServerRows("SELECT COUNT(*) FROM k WHERE id = 20"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A commit that met the lost link fails (the server rolled the
// transaction back): the rows held keep nothing of the transaction's
// modify, walked back to or walked onto from another.
TEST_F(LostLink, ACommitThatMetTheLostLinkLeavesNoWriteInTheRowsHeld) {
  ASSERT_TRUE(Sql("CREATE TABLE h (id INT PRIMARY KEY, v INT) ENGINE=InnoDB; "
                  "INSERT INTO h VALUES (1, 0), (2, 0), (3, 0)"));
  auto [h, d] = Open(u"h");
  INAError* slot = nullptr;
  const auto key = reinterpret_cast<intptr_t>(u"id");
  auto value = [&] {
    CAny v;
    EXPECT_TRUE(d->bReadItemValue(h, 1, reinterpret_cast<intptr_t>(&v), &slot))
        << qg::rig::TakeMessage(slot);
    return qg::rig::ValueText(v);
  };
  ASSERT_TRUE(manager_->bBeginTransaction(description_, u"t", &slot)) << qg::rig::TakeMessage(slot);
  ASSERT_TRUE(d->bRead(h, key, kNAReadFirst, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
  CAny one;
  one.SetI4(1);
  ASSERT_TRUE(d->bWriteItemValue(h, 1, reinterpret_cast<intptr_t>(&one), &slot));
  ASSERT_TRUE(d->bModify(h, 0, 0, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
  ASSERT_TRUE(d->bRead(h, key, kNAReadNext, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
  KillDriverLinks();
  EXPECT_FALSE(manager_->bCommitTransaction(description_, u"t", &slot));
  qg::rig::TakeMessage(slot);
  ASSERT_EQ((std::vector<std::string>{"0", "0", "0"}), ServerRows("SELECT v FROM h ORDER BY id"));
  ASSERT_TRUE(d->bRead(h, key, kNAReadPrevious, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
  EXPECT_EQ("0", value());
  ASSERT_TRUE(d->bRead(h, key, kNAReadNext, 0, 1, 0, 0, &slot)) << qg::rig::TakeMessage(slot);
  EXPECT_EQ("0", value());
}

}  // namespace
