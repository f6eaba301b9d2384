// Generated sequences of reads and writes through one handle inside
// transactions with nested savepoints, held against the server: each read
// shows the row the server holds under that id, a walk reads each row once
// in the key's order, and each write reaches the row the record showed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/connection_mariadb.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

struct Shape {
  const char* what;
  const char* columns;  // after "id INT NOT NULL, "
  const char* walk;     // the key read along ("" none)
  const char* order;    // the walk's order on the server
  bool floats;          // k is a FLOAT
  bool nulls;           // k may be NULL
};

const Shape kShapes[] = {
    {"no key", "k INT, k2 INT, v INT", "", "", false, true},
    {"FLOAT key", "k FLOAT NOT NULL, k2 INT NOT NULL, v INT, PRIMARY KEY (k)", "",
     " ORDER BY k", true, false},
    {"nullable unique key", "k INT NULL, k2 INT NOT NULL, v INT, UNIQUE KEY (k)", "k",
     " ORDER BY k, id, k2, v", false, true},
    {"primary key", "k INT NOT NULL, k2 INT NOT NULL, v INT, PRIMARY KEY (k)", "",
     " ORDER BY k", false, false},
    {"composite key descending on its second column",
     "k INT NOT NULL, k2 INT NOT NULL, v INT, PRIMARY KEY (k, k2 DESC)", "",
     " ORDER BY k, k2 DESC", false, false},
};

// One row as the probe compares it: id, k, k2, v ("N" for NULL).
struct Row {
  std::string id, k, k2, v;
};

class SavepointWalks : public qg::rig::HostTableServerTest {
 protected:
  void TearDown() override {
    if (connection_ != nullptr) manager_->bReleaseConnection(connection_);
    connection_ = nullptr;
    qg::rig::HostTableServerTest::TearDown();
  }

  // The rows as the driver's own connection sees them (inside its
  // transaction), in the walk's order.
  std::vector<Row> Held(const Shape& shape) {
    const std::string all = qg::rig::FirstValue(
        connection_,
        std::string("SELECT GROUP_CONCAT(CONCAT_WS(':', id, IFNULL(k, 'N'), IFNULL(k2, 'N'), "
                    "IFNULL(v, 'N'))") +
            shape.order + " SEPARATOR '|') FROM w");
    std::vector<Row> rows;
    if (all == "(null)") return rows;
    std::stringstream in(all);
    std::string item;
    while (std::getline(in, item, '|')) {
      std::stringstream parts(item);
      Row row;
      std::getline(parts, row.id, ':');
      std::getline(parts, row.k, ':');
      std::getline(parts, row.k2, ':');
      std::getline(parts, row.v, ':');
      rows.push_back(row);
    }
    return rows;
  }

  static bool SameValue(const std::string& a, const std::string& b, bool floats) {
    if (a == b) return true;
    if (!floats || a == "N" || b == "N") return false;
    return static_cast<float>(std::strtod(a.c_str(), nullptr)) ==
           static_cast<float>(std::strtod(b.c_str(), nullptr));
  }
  static bool SameRow(const Row& a, const Row& b, bool floats) {
    return a.id == b.id && SameValue(a.k, b.k, floats) && a.k2 == b.k2 && a.v == b.v;
  }
  static std::string Text(const Row& r) { return r.id + ":" + r.k + ":" + r.k2 + ":" + r.v; }
  static std::string Text(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) out += (out.empty() ? "" : "|") + Text(r);
    return out;
  }

  // The record the handle shows.
  Row Shown() {
    Row row;
    std::string* fields[] = {&row.id, &row.k, &row.k2, &row.v};
    for (int i = 0; i < 4; ++i) {
      CAny value;
      INAError* slot = nullptr;
      if (!d_->bReadItemValue(h_, i, reinterpret_cast<intptr_t>(&value), &slot)) {
        *fields[i] = "failed: " + qg::rig::TakeMessage(slot);
        continue;
      }
      *fields[i] = value.bEstNull() ? "N" : qg::rig::ValueText(value);
    }
    return row;
  }

  // Runs one sequence; the first fault found, or "".
  std::string Run(const Shape& shape, uint32_t seed, std::string* trace);

  CNAConnectionMariaDB* connection_ = nullptr;
  CNADispatcher* d_ = nullptr;
  qghost::FileDescription* h_ = nullptr;
};

std::string SavepointWalks::Run(const Shape& shape, uint32_t seed, std::string* trace) {
  std::mt19937 random(seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::string insert;
  for (int id = 1; id <= 5; ++id) {
    const std::string k = shape.nulls && (id == 2 || id == 4)
                              ? "NULL"
                              : (shape.floats ? "0." + std::to_string(id) + "1"
                                              : std::to_string(id * 10));
    insert += (insert.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", " + k +
              ", " + std::to_string(id % 2) + ", " + std::to_string(id) + ")";
  }
  if (!Sql(std::string("SET SESSION lock_wait_timeout = 5; DROP TABLE IF EXISTS w; CREATE TABLE w (id INT NOT NULL, ") +
           shape.columns + "); INSERT INTO w VALUES " + insert)) {
    return "table not made";
  }
  d_ = manager_->pclFindOrCreateDispatcher(description_, u"w", nullptr);
  if (d_ == nullptr) return "no dispatcher";
  h_ = new qghost::FileDescription(u"w", 1);
  INAError* slot = nullptr;
  if (!d_->bOpen(h_, description_, 0, 0, &slot)) return "open: " + qg::rig::TakeMessage(slot);
  opened_.push_back({h_, d_});
  if (connection_ == nullptr) {
    connection_ =
        static_cast<CNAConnectionMariaDB*>(manager_->pclResolveConnection(description_, nullptr));
  }
  if (connection_ == nullptr) return "no connection";
  const std::u16string walk(shape.walk, shape.walk + std::char_traits<char>::length(shape.walk));
  const intptr_t key = reinterpret_cast<intptr_t>(walk.c_str());

  int depth = -1;                        // -1 no transaction, 0 the transaction, 1 nested
  std::vector<std::string> savepoints;   // as the server keeps them
  int next_id = 100;
  bool positioned = false;               // the last read stood on a record
  // An add or a modify of the key since the order was last read: without a
  // rollback the walk goes on over the rows held, in the order as read.
  bool held_order = false;
  // An add since: the walk goes on from the record read before it.
  bool added = false;
  Row current;
  std::string fault;
  auto note = [&](const std::string& step) { *trace += (trace->empty() ? "" : " ") + step; };
  auto read = [&](int how, const char* name) -> std::string {
    note(name);
    INAError* s = nullptr;
    if (!d_->bRead(h_, key, how, 0, 1, 0, 0, &s)) {
      positioned = false;
      return std::string(name) + " failed: " + qg::rig::TakeMessage(s);
    }
    int32_t at_end = 0;
    d_->bIsAtEnd(h_, key, reinterpret_cast<intptr_t>(&at_end), &s);
    qg::rig::TakeMessage(s);
    if (at_end != 0) {
      positioned = false;
      *trace += "=end";
      return "";
    }
    const Row shown = Shown();
    *trace += "=" + shown.id;
    const std::vector<Row> held = Held(shape);
    for (const Row& r : held) {
      if (r.id != shown.id) continue;
      if (!SameRow(r, shown, shape.floats)) {
        return std::string(name) + " shows " + Text(shown) + ", the server holds " + Text(r);
      }
      positioned = true;
      current = shown;
      return "";
    }
    return std::string(name) + " shows " + Text(shown) + ", which the server does not hold";
  };
  // The neighbour of `id` in the server's order, "end" past an end.
  auto neighbour = [&](const std::string& id, bool forward) -> std::string {
    const std::vector<Row> held = Held(shape);
    for (size_t n = 0; n < held.size(); ++n) {
      if (held[n].id != id) continue;
      if (forward) return n + 1 < held.size() ? held[n + 1].id : "end";
      return n > 0 ? held[n - 1].id : "end";
    }
    return "?";
  };
  auto unused_k = [&]() -> std::string {
    const std::vector<Row> held = Held(shape);
    for (int tries = 0; tries < 50; ++tries) {
      std::string k = shape.floats ? "0." + std::to_string(10 + pick(80))
                                   : std::to_string(5 + pick(60));
      if (shape.nulls && pick(4) == 0) return "N";
      bool used = false;
      for (const Row& r : held) used = used || SameValue(r.k, k, shape.floats);
      if (!used) return k;
    }
    return shape.nulls ? "N" : "";
  };
  auto set_item = [&](int item, const std::string& text) {
    CAny value;
    if (text == "N") {
      value.SetI8(0);
      value.SetNull(true);
    } else if (shape.floats && item == 1) {
      value.SetR8(std::strtod(text.c_str(), nullptr));
    } else {
      value.SetI8(std::stoll(text));
    }
    INAError* s = nullptr;
    const bool ok = d_->bWriteItemValue(h_, item, reinterpret_cast<intptr_t>(&value), &s);
    qg::rig::TakeMessage(s);
    return ok;
  };

  read(kNAReadFirst, "first");
  for (int step = 0; step < 40 && fault.empty(); ++step) {
    const int what = pick(20);
    INAError* s = nullptr;
    if (what < 5) {
      // Reads: a move from the record, and back.
      const bool forward = pick(2) == 0;
      const bool was = positioned;
      const Row from = current;
      const std::string expected = was ? neighbour(from.id, forward) : "?";
      fault = read(forward ? kNAReadNext : kNAReadPrevious, forward ? "next" : "previous");
      if (!fault.empty()) break;
      const std::string got = positioned ? current.id : "end";
      if (was && !held_order && !added && expected != "?" && got != expected) {
        fault = std::string(forward ? "next" : "previous") + " from " + from.id + " read " + got +
                ", the order has " + expected;
        break;
      }
      if (was && positioned && !held_order && !added && expected != "?" && pick(2) == 0) {
        fault = read(forward ? kNAReadPrevious : kNAReadNext, forward ? "previous" : "next");
        if (fault.empty() && (!positioned || current.id != from.id)) {
          fault = "back from " + got + " read " + (positioned ? current.id : "end") +
                  ", not " + from.id;
        }
      }
    } else if (what == 5) {
      fault = read(pick(2) == 0 ? kNAReadFirst : kNAReadLast, "end-read");
      held_order = false;
      added = false;
    } else if (what == 6) {
      // A whole walk.
      note("walk");
      std::vector<Row> held = Held(shape);
      std::string got, want;
      for (const Row& r : held) want += (want.empty() ? "" : " ") + r.id;
      int how = kNAReadFirst;
      for (int n = 0; n < 20; ++n) {
        std::string f = read(how, n == 0 ? "first" : "next");
        if (!f.empty()) {
          fault = f;
          break;
        }
        if (!positioned) break;
        got += (got.empty() ? "" : " ") + current.id;
        how = kNAReadNext;
      }
      if (fault.empty() && got != want) fault = "walk read " + got + ", the order has " + want;
      held_order = false;
      added = false;
    } else if (what <= 10 && positioned) {
      // A modify of the record shown: a key column or not.
      const std::vector<Row> before = Held(shape);
      const Row shown = Shown();
      Row server_row;
      bool on_server = false;
      for (const Row& r : before) {
        if (r.id == shown.id) {
          on_server = true;
          server_row = r;
        }
      }
      const int item = pick(3) == 0 ? 3 : (pick(2) == 0 ? 1 : 2);
      std::string value = item == 1 ? unused_k() : std::to_string(pick(2) == 0 ? 7 : 8);
      if (value.empty()) continue;
      if (item == 2 && !shape.nulls) {
        // k2 is part of the composite key: kept apart from the rows of k.
        value = std::to_string(2 + pick(50));
      }
      note("set" + std::to_string(item) + "=" + value + " modify");
      if (item == 1 || (item == 2 && !shape.nulls)) held_order = true;
      if (!set_item(item, value)) {
        fault = "set refused";
        break;
      }
      const bool ok = d_->bModify(h_, 0, 0, 0, 0, &s);
      const std::string message = qg::rig::TakeMessage(s);
      const std::vector<Row> after = Held(shape);
      std::map<std::string, Row> was, now;
      for (const Row& r : before) was[r.id] = r;
      for (const Row& r : after) now[r.id] = r;
      if (!ok) {
        *trace += "(refused: " + message + ")";
        if (Text(before) != Text(after)) fault = "a refused modify changed rows";
        if (on_server && SameRow(server_row, shown, shape.floats) &&
            message.find("1062") == std::string::npos &&
            message.find("uplicate") == std::string::npos) {
          fault = "modify refused on a record the server holds as shown: " + message;
        }
        // The record keeps the value set: read it again from the server.
        read(kNAReadFirst, "first");
        continue;
      }
      Row expected = was.count(shown.id) != 0 ? was[shown.id] : shown;
      std::string* fields[] = {&expected.id, &expected.k, &expected.k2, &expected.v};
      *fields[item] = value;
      if (!on_server) {
        fault = "modify of " + shown.id + " answered ok, the server holds no such row" +
                (Text(before) == Text(after) ? "" : " (rows now " + Text(after) + ")");
      } else if (was.size() != now.size()) {
        fault = "modify changed the row count";
      } else {
        for (const auto& [id, r] : now) {
          const Row& want = id == shown.id ? expected : was[id];
          if (!SameRow(r, want, shape.floats)) {
            fault = "modify of " + shown.id + " left " + Text(r) + ", not " + Text(want);
          }
        }
      }
      current = Shown();
    } else if (what <= 12 && positioned) {
      const std::vector<Row> before = Held(shape);
      const Row shown = Shown();
      note("delete");
      const bool ok = d_->bDelete(h_, 0, 0, 0, &s);
      const std::string message = qg::rig::TakeMessage(s);
      const std::vector<Row> after = Held(shape);
      std::string want;
      bool on_server = false;
      bool as_shown = false;
      for (const Row& r : before) {
        if (r.id == shown.id) {
          on_server = true;
          as_shown = SameRow(r, shown, shape.floats);
          continue;
        }
        want += (want.empty() ? "" : "|") + Text(r);
      }
      if (!ok) {
        *trace += "(refused: " + message + ")";
        if (Text(before) != Text(after)) fault = "a refused delete changed rows";
        if (as_shown) fault = "delete refused on a record the server holds as shown: " + message;
      } else if (!on_server) {
        fault = "delete of " + shown.id + " answered ok, the server holds no such row" +
                (Text(before) == Text(after) ? "" : " (rows now " + Text(after) + ")");
      } else if (Text(after) != want) {
        fault = "delete of " + shown.id + " left " + Text(after) + ", not " + want;
      }
      positioned = false;
    } else if (what == 13) {
      // An add of a new id.
      const std::string k = unused_k();
      if (k.empty()) continue;
      const std::string id = std::to_string(next_id++);
      note("add" + id + ":" + k);
      added = true;
      const std::vector<Row> before = Held(shape);
      if (!set_item(0, id) || !set_item(1, k) || !set_item(2, std::to_string(3 + pick(40))) ||
          !set_item(3, "9")) {
        fault = "set refused";
        break;
      }
      const bool ok = d_->bAdd(h_, 0, 0, &s);
      const std::string message = qg::rig::TakeMessage(s);
      const std::vector<Row> after = Held(shape);
      if (!ok) {
        *trace += "(refused: " + message + ")";
        if (Text(before) != Text(after)) fault = "a refused add changed rows";
      } else if (after.size() != before.size() + 1) {
        fault = "add left " + Text(after);
      }
      current = Shown();
      positioned = ok;
    } else if (what == 14) {
      if (depth < 0) {
        note("begin");
        if (!manager_->bBeginTransaction(description_, u"t", &s)) fault = "begin refused";
        depth = 0;
      } else if (depth == 0) {
        note("begin-nested");
        if (!manager_->bBeginTransaction(description_, u"n", &s)) fault = "nested begin refused";
        savepoints.push_back("n");
        depth = 1;
      }
    } else if (what == 15 && depth >= 0) {
      // Commit or roll back the innermost level.
      const bool commit = pick(2) == 0;
      note(commit ? (depth == 1 ? "commit-nested" : "commit")
                  : (depth == 1 ? "rollback-nested" : "rollback"));
      const bool ok = commit ? manager_->bCommitTransaction(description_, nullptr, &s)
                             : manager_->bRollbackTransaction(description_, nullptr, &s);
      if (!commit) held_order = false;
      if (!ok) fault = "transaction end refused: " + qg::rig::TakeMessage(s);
      if (depth == 1) {
        for (size_t n = 0; n < savepoints.size(); ++n) {
          if (savepoints[n] == "n") {
            savepoints.resize(n);
            break;
          }
        }
      } else {
        savepoints.clear();
      }
      --depth;
    } else if (what <= 17 && depth >= 0) {
      const std::string name = pick(2) == 0 ? "s1" : "s2";
      note("savepoint-" + name);
      const std::u16string wide(name.begin(), name.end());
      if (!manager_->bSavepoint(description_, wide.c_str(), &s)) {
        fault = "savepoint refused: " + qg::rig::TakeMessage(s);
      }
      for (size_t n = 0; n < savepoints.size(); ++n) {
        if (savepoints[n] == name) {
          savepoints.erase(savepoints.begin() + static_cast<std::ptrdiff_t>(n));
          break;
        }
      }
      savepoints.push_back(name);
    } else if (what <= 19 && depth >= 0 && !savepoints.empty()) {
      // Back to a savepoint the server keeps (not the nested level's own:
      // the level stays open).
      const std::string name = savepoints[static_cast<size_t>(pick(
          static_cast<int>(savepoints.size())))];
      // Not the nested level's own, nor one set before it while it is open
      // (the level would stay open without its savepoint).
      bool level_after = false;
      for (size_t n = savepoints.size(); n-- > 0 && savepoints[n] != name;) {
        level_after = level_after || savepoints[n] == "n";
      }
      if (name == "n" || level_after) continue;
      note("back-" + name);
      const std::u16string wide(name.begin(), name.end());
      held_order = false;
      if (!manager_->bRollbackToSavepoint(description_, wide.c_str(), &s)) {
        fault = "rollback to a savepoint refused: " + qg::rig::TakeMessage(s);
      }
      for (size_t n = 0; n < savepoints.size(); ++n) {
        if (savepoints[n] == name) {
          savepoints.resize(n + 1);
          break;
        }
      }
    }
    qg::rig::TakeMessage(s);
  }
  for (; depth >= 0; --depth) {
    INAError* s = nullptr;
    manager_->bRollbackTransaction(description_, nullptr, &s);
    qg::rig::TakeMessage(s);
  }
  qg::rig::CloseOpenedTables(&opened_);
  return fault;
}

// Seeds past the default range that found a fault: 1180 (a walk on from a
// record whose add and modify a rollback took back read the rows held),
// 4321 (the same, when the record's FLOAT names it only as shown: the walk
// read another row's value a rollback took back).
constexpr uint32_t kFoundSeeds[] = {1180, 4321};

// QG_SAVEPOINT_WALKS=first:count runs those seeds (each shape in turn).
TEST_F(SavepointWalks, GeneratedSequencesReadAndWriteAsTheServerHolds) {
  const char* range = std::getenv("QG_SAVEPOINT_WALKS");
  uint32_t first = 1, count = 60;
  if (range != nullptr) {
    first = static_cast<uint32_t>(std::strtoul(range, nullptr, 10));
    const char* colon = std::strchr(range, ':');
    if (colon != nullptr) count = static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 10));
  }
  // Without a range, the seeds that found a fault run too.
  std::vector<uint32_t> seeds;
  for (uint32_t seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  if (range == nullptr) seeds.insert(seeds.end(), std::begin(kFoundSeeds), std::end(kFoundSeeds));
  int faults = 0;
  for (size_t i = 0; i < seeds.size() && faults < 10; ++i) {
    const uint32_t seed = seeds[i];
    const Shape& shape = kShapes[seed % (sizeof(kShapes) / sizeof(kShapes[0]))];
    std::string trace;
    const std::string fault = Run(shape, seed, &trace);
    if (!fault.empty()) {
      ++faults;
      ADD_FAILURE() << "seed " << seed << " (" << shape.what << "): " << fault << "\n  " << trace;
    }
  }
}

}  // namespace
