// A walk over the rows it holds after writes and rollbacks: each record it
// shows holds what the server holds under that rid (inside the walk's own
// transaction), and a walk from an end reads each row once.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

class HeldRows : public qg::rig::HostTableServerTest {
 protected:
  void TearDown() override {
    qg::rig::CloseOpenedTables(&opened_);
    for (auto* d : described_) d->Release();
    described_.clear();
    qg::rig::HostTableServerTest::TearDown();
  }
  qghost::ConnectionDescription* Describe(const std::u16string& options) {
    auto* d = new qghost::ConnectionDescription();
    d->AddRef();
    qg::rig::DescribeOnSocket(d, database_.Name(), qg::rig::kPasswordAccount, options.c_str());
    described_.push_back(d);
    return d;
  }
  // Item `n` of the record shown, as text ("N" for NULL).
  static std::string Item(CNADispatcher* d, qghost::FileDescription* h, int n) {
    CAny value;
    INAError* slot = nullptr;
    if (!d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot)) {
      return "failed: " + qg::rig::TakeMessage(slot);
    }
    return value.bEstNull() ? "N" : qg::rig::ValueText(value);
  }
  // The rid read, "end" past an end, or the driver's error; a record shown
  // at values the walk's connection does not hold under its rid reads as
  // "rid=v,x" with the values shown.
  std::string Read(CNADispatcher* d, qghost::FileDescription* h, const std::string& key, int how,
                   intptr_t flags) {
    const std::u16string wide(key.begin(), key.end());
    INAError* slot = nullptr;
    if (!d->bRead(h, reinterpret_cast<intptr_t>(wide.c_str()), how, flags, 1, 0, 0, &slot)) {
      return "failed: " + qg::rig::TakeMessage(slot);
    }
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(wide.c_str()), reinterpret_cast<intptr_t>(&at_end),
                &slot);
    qg::rig::TakeMessage(slot);
    if (at_end != 0) return "end";
    return Shown(d, h);
  }
  std::string Shown(CNADispatcher* d, qghost::FileDescription* h) {
    const std::string rid = Item(d, h, 0);
    const std::string shown = Item(d, h, 1) + "," + Item(d, h, 2);
    // Read uncommitted: the walk's own transaction's writes show, and its
    // connection's open stream is left alone.
    const std::vector<std::string> rows = ServerRows(
        "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; SELECT CONCAT(IFNULL(v, "
        "'N'), ',', IFNULL(x, 'N')) FROM w WHERE rid = " + rid);
    // Rows equal in every column share a rid: any of them holds the record.
    std::string held = rows.empty() ? "(no row)" : "";
    for (const std::string& row : rows) {
      if (row == shown) return rid;
      held += (held.empty() ? "" : "|") + row;
    }
    return rid + "=" + shown + "/" + held;
  }
  // Runs `steps` (separated by spaces) over table w (rid, v, x, ...) and
  // gives what each read gave. A step prefixed "b:" runs on a second
  // handle of the same connection (another session), "c:" on a handle of
  // another connection. Reads: first, last, next, previous, and firstc,
  // lastc (answered by the rows held when they are the whole order), each
  // ":<key>" (none: the table's order); "cache:<key>" a first read along it
  // in fetches of two rows, the walk on read through the record cache;
  // "seek:<key>=<n>" an exact seek. "rid=<n>", "v=<n>", "x=<n>" set an
  // item; modify, delete, begin, commit, rollback (":<name>" a nested
  // level's), savepoint, back (":<name>" another savepoint than "s"); kill
  // the walk's connection from another. A step prefixed "!" may fail:
  // "!<step> failed: <the message's line>;" is read, and the walk goes on.
  std::string Walk(const std::string& steps, const std::u16string& options = u"") {
    qghost::ConnectionDescription* own = options.empty() ? description_ : Describe(options);
    auto [h, d] = Open(u"w", own);
    qghost::FileDescription* hb = nullptr;
    CNADispatcher* db = nullptr;
    qghost::FileDescription* hc = nullptr;
    CNADispatcher* dc = nullptr;
    std::string reads;
    for (size_t from = 0; from < steps.size();) {
      size_t to = steps.find(' ', from);
      if (to == std::string::npos) to = steps.size();
      std::string step = steps.substr(from, to - from);
      from = to + 1;
      // "!": the step may fail, and the walk goes on after it.
      const bool may_fail = step.rfind("!", 0) == 0;
      if (may_fail) step = step.substr(1);
      CNADispatcher* on = d;
      qghost::FileDescription* at = h;
      std::string who;
      if (step.rfind("b:", 0) == 0) {
        if (db == nullptr) std::tie(hb, db) = Open(u"w", own);
        on = db;
        at = hb;
        who = "b:";
        step = step.substr(2);
      } else if (step.rfind("c:", 0) == 0) {
        if (dc == nullptr) std::tie(hc, dc) = Open(u"w", Describe(u"QG Cache Size=2"));
        on = dc;
        at = hc;
        who = "c:";
        step = step.substr(2);
      }
      const size_t colon = step.find(':');
      const std::string what = step.substr(0, colon);
      const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
      const int how = what == "first" || what == "firstc"  ? kNAReadFirst
                      : what == "last" || what == "lastc"  ? kNAReadLast
                      : what == "next"                     ? kNAReadNext
                      : what == "previous"                 ? kNAReadPrevious
                                                           : -1;
      if (how >= 0) {
        const intptr_t flags = what == "firstc" || what == "lastc" ? 0x6000 : 0;
        reads += (reads.empty() ? "" : " ") + who + Read(on, at, arg, how, flags);
        continue;
      }
      INAError* slot = nullptr;
      bool ok = true;
      CAny value;
      // A transaction level's name: "t" unless given (begin:<name>).
      const std::u16string level = arg.empty() ? u"t" : std::u16string(arg.begin(), arg.end());
      if (what == "cache") {
        // Fetches of 2 rows along `arg`, read through the record cache.
        CNARefPtr<CNASession> session(on->pclFindSession(at));
        ok = static_cast<bool>(session);
        if (ok) {
          session->pclGetConnection()->m_nCacheSize = 2;
          reads += (reads.empty() ? "" : " ") + who + Read(on, at, arg, kNAReadFirst, 0);
          const std::u16string key(arg.begin(), arg.end());
          CNARefPtr<CNATableAccess> access(session->pclFindTableAccess(key.c_str()));
          ok = static_cast<bool>(access);
          if (ok) access->EnableCache(true);
          if (ok) continue;
        }
      } else if (what == "seek") {
        const size_t eq = arg.find('=');
        const std::u16string key(arg.begin(), arg.begin() + static_cast<std::ptrdiff_t>(eq));
        value.SetI8(std::stoi(arg.substr(eq + 1)));
        ok = on->bSeekSameName(at, reinterpret_cast<intptr_t>(key.c_str()),
                               reinterpret_cast<intptr_t>(&value), 0, 0, 0, 0, 0, 0, &slot);
        if (ok) {
          int32_t at_end = 0;
          on->bIsAtEnd(at, reinterpret_cast<intptr_t>(key.c_str()),
                       reinterpret_cast<intptr_t>(&at_end), &slot);
          qg::rig::TakeMessage(slot);
          reads += (reads.empty() ? "" : " ") + who + (at_end != 0 ? "end" : Shown(on, at));
          continue;
        }
      } else if (what.rfind("rid=", 0) == 0) {
        value.SetI8(std::stoi(what.substr(4)));
        ok = on->bWriteItemValue(at, 0, reinterpret_cast<intptr_t>(&value), &slot);
      } else if (what.rfind("v=", 0) == 0 || what.rfind("x=", 0) == 0) {
        value.SetI8(std::stoi(what.substr(2)));
        ok = on->bWriteItemValue(at, what[0] == 'v' ? 1 : 2, reinterpret_cast<intptr_t>(&value),
                                 &slot);
      } else if (what == "modify") {
        ok = on->bModify(at, 0, 0, 0, 0, &slot);
      } else if (what == "delete") {
        ok = on->bDelete(at, 0, 0, 0, &slot);
      } else if (what == "begin") {
        ok = manager_->bBeginTransaction(own, level.c_str(), &slot);
      } else if (what == "commit") {
        ok = manager_->bCommitTransaction(own, level.c_str(), &slot);
      } else if (what == "rollback") {
        ok = manager_->bRollbackTransaction(own, level.c_str(), &slot);
      } else if (what == "savepoint" || what == "back") {
        // A savepoint's name: "s" unless given (savepoint:<name>).
        const std::u16string name = arg.empty() ? u"s" : level;
        ok = what == "savepoint" ? manager_->bSavepoint(own, name.c_str(), &slot)
                                 : manager_->bRollbackToSavepoint(own, name.c_str(), &slot);
      } else if (what == "kill") {
        // The walk's connection, killed from another.
        CNAConnection* c = manager_->pclFindConnection(own);
        auto* maria = dynamic_cast<CNAConnectionMariaDB*>(c);
        const std::string id =
            maria != nullptr ? qg::rig::FirstValue(maria, "SELECT CONNECTION_ID()") : "";
        if (c != nullptr) manager_->bReleaseConnection(c);
        ok = !id.empty() && Sql("KILL " + id);
        if (ok) continue;
        ADD_FAILURE() << "no connection to kill";
      } else {
        ADD_FAILURE() << "unknown step " << step;
        ok = false;
      }
      if (!ok) {
        const std::string message = qg::rig::TakeMessage(slot);
        if (!may_fail) {
          reads += (reads.empty() ? "" : " ") + who + step + " failed: " + message;
          break;
        }
        // The message's own line (after its heading), then ";".
        const size_t from_line = message.find('\n') + 1;
        const size_t to_line = message.find('\r', from_line);
        reads += (reads.empty() ? "" : " ") + who + "!" + step + " failed: " +
                 message.substr(from_line, to_line == std::string::npos ? std::string::npos
                                                                         : to_line - from_line) +
                 ";";
      }
    }
    for (int level = 0; level < 4; ++level) {
      CNAConnection* c = manager_->pclFindConnection(own);
      const bool open = c != nullptr && c->bHasActiveTransaction();
      if (c != nullptr) manager_->bReleaseConnection(c);
      if (!open) break;
      INAError* slot = nullptr;
      manager_->bRollbackTransaction(own, nullptr, &slot);
      qg::rig::TakeMessage(slot);
    }
    qg::rig::CloseOpenedTables(&opened_);
    return reads;
  }
  std::vector<qghost::ConnectionDescription*> described_;
};

// Along v, ties broken by the unique key: 7 1 2 3 4 5 6.
const char* const kTiesByRid =
    "(7, 5, 0), (1, 10, 0), (2, 10, 0), (3, 10, 0), (4, 10, 0), (5, 10, 0), (6, 20, 0)";
const char* const kTiesByX =
    "(7, 5, 7), (1, 10, 1), (2, 10, 2), (3, 10, 3), (4, 10, 4), (5, 10, 5), (6, 20, 6)";

struct Case {
  const char* what;
  const char* keys;
  const char* rows;  // (rid, v, x)
  const char16_t* options;
  const char* steps;  // see Walk
  const char* reads;
};

// A record whose modify moved it past rows of its tie not yet fetched is
// passed over where a later fetch brings it, also when another handle (of
// the same connection or another) wrote a column outside the unique key
// meanwhile: the key still names the row.
TEST_F(HeldRows, ARowMovedAheadIsPassedOverWhateverElseIsWrittenInIt) {
  const Case cases[] = {
      {"primary key, another session", "PRIMARY KEY (rid), KEY (v)", kTiesByRid,
       u"QG Cache Size=1",
       "first:v next:v rid=100 modify b:last:v b:previous:v b:x=9 b:modify next:v next:v next:v "
       "next:v next:v next:v",
       "7 1 b:6 b:100 2 3 4 5 6 end"},
      {"primary key, another connection", "PRIMARY KEY (rid), KEY (v)", kTiesByRid,
       u"QG Cache Size=1",
       "first:v next:v rid=100 modify c:last:v c:previous:v c:x=9 c:modify next:v next:v next:v "
       "next:v next:v next:v",
       "7 1 c:6 c:100 2 3 4 5 6 end"},
      {"unique key, another session", "KEY (v), UNIQUE KEY (x)", kTiesByX, u"QG Cache Size=2",
       "first:v next:v x=50 modify b:last:v b:previous:v b:rid=9 b:modify next:v next:v next:v "
       "next:v next:v next:v",
       "7 1 b:6 b:1 2 3 4 5 6 end"},
      // Moved back behind the walk by the other handle: nothing comes again.
      {"unique key moved back by another session", "KEY (v), UNIQUE KEY (x)", kTiesByX,
       u"QG Cache Size=1",
       "first:v next:v x=50 modify b:last:v b:previous:v b:x=0 b:modify next:v next:v next:v "
       "next:v next:v next:v",
       "7 1 b:6 b:1 2 3 4 5 6 end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT NOT NULL, ") +
                    c.keys + "); INSERT INTO w (rid, v, x) VALUES " + c.rows));
    EXPECT_EQ(c.reads, Walk(c.steps, c.options));
  }
}

// After a rollback (whole, or to a savepoint) that took back a modify the
// rows held show, a walk on, a walk from an end (also one answered by the
// rows held) and a seek show each row once, as the server holds it.
TEST_F(HeldRows, AWalkAfterARollbackShowsTheRowsAsTheServerHoldsThem) {
  const char* three = "(1, 10, 0), (2, 20, 0), (3, 30, 0)";
  const Case cases[] = {
      {"passed over, rolled back, walked again", "KEY (v), UNIQUE KEY (x)", kTiesByX,
       u"QG Cache Size=1",
       "begin first:v next:v x=50 modify next:v next:v next:v next:v next:v next:v rollback "
       "first:v next:v next:v next:v next:v next:v next:v next:v",
       "7 1 2 3 4 5 6 end 7 1 2 3 4 5 6 end"},
      {"passed over, rolled back, walked back", "KEY (v), UNIQUE KEY (x)", kTiesByX,
       u"QG Cache Size=2",
       "begin first:v next:v x=50 modify next:v next:v next:v next:v next:v next:v rollback "
       "previous:v previous:v previous:v previous:v previous:v previous:v previous:v",
       "7 1 2 3 4 5 6 end 5 4 3 2 1 7 end"},
      {"passed over backward, rolled back", "KEY (v), UNIQUE KEY (x)", kTiesByX,
       u"QG Cache Size=1",
       "begin last:v previous:v previous:v x=-50 modify previous:v previous:v previous:v "
       "previous:v previous:v rollback last:v previous:v previous:v previous:v previous:v "
       "previous:v previous:v previous:v",
       "6 5 4 3 2 1 7 end 6 5 4 3 2 1 7 end"},
      {"taken back before the fetch that would pass over it", "KEY (v), UNIQUE KEY (x)",
       kTiesByX, u"QG Cache Size=1",
       "begin savepoint first:v next:v x=50 modify next:v back next:v next:v next:v next:v "
       "next:v",
       "7 1 2 3 4 5 6 end"},
      {"read again after the modify, rolled back, from the rows held", "KEY (v)", three, u"",
       "begin first:v next:v x=5 modify firstc:v rollback firstc:v next:v next:v next:v",
       "1 2 1 1 2 3 end"},
      {"read again after the modify, back to the savepoint, a seek", "UNIQUE KEY (v)", three, u"",
       "begin savepoint first:v next:v x=5 modify first:v back seek:v=20 previous:v next:v",
       "1 2 1 2 1 2"},
      {"a FLOAT key moved and read again, back to the savepoint", "f FLOAT AS (v / 7) "
       "PERSISTENT, KEY (f)", three, u"",
       "begin savepoint first:f next:f v=40 modify first:f next:f back next:f previous:f last:f "
       "previous:f previous:f previous:f",
       "1 2 1 3 end 2 3 2 1 end"},
      {"no key, read again after the modify, rolled back", "", three, u"",
       "begin first next x=5 modify first rollback last previous previous previous",
       "1 2 1 3 2 1 end"},
      // The table's own order: a modify in a tie moves no row.
      {"no key, a modify in a tie", "", "(1, 10, 0), (2, 10, 0), (3, 10, 0), (4, 10, 0)",
       u"QG Cache Size=1",
       "first next x=5 modify next next next last previous previous previous previous",
       "1 2 3 4 end 4 3 2 1 end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT NOT NULL") +
                    (c.keys[0] != 0 ? ", " : "") + c.keys +
                    "); INSERT INTO w (rid, v, x) VALUES " + c.rows));
    EXPECT_EQ(c.reads, Walk(c.steps, c.options));
  }
}

// A walk through the record cache (fetches of two rows kept across the
// walk): a record whose modify a rollback took back is shown as the server
// holds it again when the walk comes back to it; one whose modify moved it
// ahead along the key is passed over where a later fetch brings it.
TEST_F(HeldRows, AWalkThroughTheRecordCacheShowsARowAsTheRollbackLeftIt) {
  // Walked on to the end and back to rid 3, then on and back to the start.
  const char* walk = "next:v next:v next:v next:v previous:v previous:v previous:v";
  const char* again = "next:v next:v next:v next:v previous:v previous:v previous:v "
                      "previous:v previous:v previous:v";
  const struct {
    const char* what;
    const char* write;     // on rid 3, after "begin"
    const char* takeback;  // after `walk`
    const char* reads = "1 2 3 4 5 6 end 5 4 3 4 5 6 end 5 4 3 2 1 end";
  } cases[] = {
      {"a column outside the key", "x=5 modify", "rollback"},
      {"the key walked along, moved ahead", "v=45 modify", "rollback"},
      {"back to a savepoint past a second modify", "x=5 modify savepoint x=7 modify", "back"},
      {"back to a savepoint set after a nested level committed",
       "begin:u x=5 modify commit:u savepoint x=7 modify", "back"},
      // Savepoint a set again after b: b is the earlier of the two now.
      {"back to a savepoint set before one whose name was set again",
       "savepoint:a x=5 modify savepoint:b x=7 modify savepoint:a x=8 modify", "back:b"},
      {"back to a savepoint whose name was set again", "savepoint:a x=5 modify savepoint:a x=7 "
       "modify back:a x=8 modify", "back:a"},
      // Walked back past it while deleted, from rid 2 on again after.
      {"deleted", "delete", "rollback", "1 2 3 4 5 6 end 5 4 2 3 4 5 6 5 4 3 2 1 end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v INT, x INT NOT "
                    "NULL, PRIMARY KEY (rid), KEY (v)); INSERT INTO w SELECT seq, seq * 10, 0 "
                    "FROM seq_1_to_6"));
    EXPECT_EQ(c.reads, Walk(std::string("cache:v next:v next:v begin ") + c.write + " " + walk +
                          " " + c.takeback + " " + again));
  }
}

}  // namespace

// A record written through the record cache outside a transaction stays
// named as written across a later rollback: a write through its cache row
// reaches the row it became, not the row its values as read now name.
TEST_F(HeldRows, AWriteThroughTheCacheAfterARollbackNamesTheRowAsWrittenBefore) {
  const Case cases[] = {
      {"primary key, a column outside it", "PRIMARY KEY (rid), KEY (v)", nullptr, u"",
       "cache:v next:v next:v x=5 modify begin rollback next:v next:v previous:v previous:v x=6 "
       "modify next:v next:v next:v next:v previous:v previous:v previous:v previous:v "
       "previous:v previous:v",
       "1 2 3 4 5 4 3 4 5 6 end 5 4 3 2 1 end"},
      {"unique key walked along, moved ahead", "UNIQUE KEY (v)", nullptr, u"",
       "cache:v next:v next:v v=45 modify begin rollback next:v next:v next:v next:v previous:v "
       "previous:v previous:v x=6 modify next:v next:v next:v next:v",
       "1 2 3 4 5 6 end 5 4 3 4 5 6 end"},
      // Rid 4 took the value that named rid 3 as read.
      {"unique key taken by another row", "UNIQUE KEY (v)", nullptr, u"",
       "cache:v next:v next:v v=45 modify next:v v=30 modify begin rollback previous:v x=6 "
       "modify next:v previous:v previous:v previous:v",
       "1 2 3 4 3 4 3 2 1"},
      {"primary key taken by another row", "PRIMARY KEY (rid), KEY (v)", nullptr, u"",
       "cache:v next:v next:v rid=33 modify next:v rid=3 modify begin rollback previous:v x=6 "
       "modify next:v previous:v previous:v previous:v",
       "1 2 3 4 33 3 33 2 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v "
                                "INT, x INT NOT NULL, ") +
                    c.keys + "); INSERT INTO w SELECT seq, seq * 10, 0 FROM seq_1_to_6"));
    EXPECT_EQ(c.reads, Walk(c.steps, c.options));
  }
}

// A table without a unique key, two rows equal in every column: a walk in
// fetches of two rows shows each row the server holds once, also after its
// own modify or delete of one twin at a fetch's end, and through the record
// cache across a rollback (whole or to a savepoint) of such writes.
TEST_F(HeldRows, TwinRowsWithoutAKeyAreEachShownOnceAcrossWritesAndRollbacks) {
  // Walked on to the end and back to the start.
  const std::string walk = "next:v next:v next:v next:v next:v previous:v previous:v previous:v "
                           "previous:v previous:v previous:v previous:v";
  // After a rollback: on from rid 1, then back.
  const std::string both = "2 3 4 5 4 3 2 2 1 end end";
  const struct {
    const char* what;
    const char16_t* options;
    std::string steps;
    std::string reads;
  } cases[] = {
      {"a twin modified, then fetched on", u"QG Cache Size=2",
       "first:v next:v x=5 modify " + walk, "1 2 2 3 4 5 end 4 3 2 2 1 end end"},
      {"a twin deleted, then fetched on", u"QG Cache Size=2", "first:v next:v delete " + walk,
       "1 2 2 3 4 5 end 4 3 2 1 end end end"},
      {"through the cache, modified outside a transaction, then a rollback", u"",
       "cache:v next:v x=5 modify begin rollback " + walk + " x=6 modify " + walk,
       "1 2 2 3 4 5 end 4 3 2 2 1 end end 2 " + both},
      {"through the cache, modified, rolled back", u"",
       "cache:v next:v begin x=5 modify " + walk + " rollback " + walk,
       "1 2 2 3 4 5 end 4 3 2 2 1 end end 2 " + both},
      {"through the cache, the key moved ahead, rolled back", u"",
       "cache:v next:v begin v=45 modify " + walk + " rollback " + walk,
       "1 2 2 3 4 5 end 4 3 2 2 1 end end 2 " + both},
      {"through the cache, modified, back to the savepoint", u"",
       "cache:v next:v begin savepoint x=5 modify " + walk + " back " + walk,
       "1 2 2 3 4 5 end 4 3 2 2 1 end end 2 " + both},
      {"through the cache, both twins deleted, rolled back", u"",
       "cache:v next:v next:v begin delete previous:v delete " + walk + " rollback " + walk,
       "1 2 2 2 3 4 5 end end 4 3 1 end end end end 2 " + both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS w; CREATE TABLE w (rid INT NOT NULL, v INT, x INT NOT "
                    "NULL, KEY (v)); INSERT INTO w VALUES (1, 10, 0), (2, 20, 0), (2, 20, 0), "
                    "(3, 30, 0), (4, 40, 0), (5, 50, 0)"));
    EXPECT_EQ(c.reads, Walk(c.steps, c.options));
  }
}
