// Drawn table shapes walked through the driver while another connection
// inserts, deletes and re-keys rows between the records read (so between
// every two fetches, at any fetch size).
//
// What a walk may soundly show then: the driver promises no snapshot, so a
// row the other connection touched during the walk (inserted, deleted, or
// given another key or other values) may be read once or not at all, and
// a re-keyed row may come at its old place and again at each new one; it
// is read at most once more than it was re-keyed, and never under a rid no
// row ever had. A row that
// stayed as it was from the walk's start to its end is read exactly once,
// and such rows come in the server's order of the walk (any order among
// rows the order holds equal). Rows touched are judged by what was asked
// of the other connection, whether or not the server took it (a refused
// write only frees a row of its rule).
//
// CI runs the fixed seeds below over the classes the driver passes today;
// by hand: QG_BUSY_SEED=n, QG_BUSY_RUNS=n, QG_SHAPE_MATRIX=all (as the
// walk check).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/mariadb/shape_check/sql_client.h"
#include "driver/mariadb/shape_check/table_shape.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::shape::Shape;
using qg::shape::ShapeClass;
using qg::shape::Walk;

constexpr auto& N = qg::rig::Narrow;
constexpr auto& U = qg::rig::Wide;

// The CI seeds: this many from 1.
constexpr uint64_t kCiSeeds = 30;

// Classes left out of the fixed CI seeds of busy walks, besides
// KnownFaultClasses(): none today; a class the driver is found to fail
// only while another connection writes goes here until it is mended.
const std::set<ShapeClass>& KnownBusyFaultClasses() {
  static const std::set<ShapeClass> known = {};
  return known;
}

class BusyWalkCheck : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    ASSERT_TRUE(Sql("SET GLOBAL max_sort_length = 1024"));
    unicode_off_ = new qghost::ConnectionDescription();
    unicode_off_->AddRef();
    qg::rig::DescribeOnSocket(unicode_off_, database_.Name(), qg::rig::kPasswordAccount,
                              u"QG Unicode Support=0");
    ASSERT_TRUE(other_.Connect(qg::rig::TestServer()->Socket(), qg::rig::kPasswordAccount.pszUser,
                               qg::rig::kPasswordAccount.pszPassword, database_.Name()))
        << other_.Error();
  }
  void TearDown() override {
    other_.Close();
    if (unicode_off_ != nullptr) unicode_off_->Release();
    unicode_off_ = nullptr;
    qg::rig::HostTableServerTest::TearDown();
  }

  static std::string Message(INAError*& slot) {
    std::string m = qg::rig::TakeMessage(slot);
    if (m.empty()) return "failed";
    const size_t debug = m.find("\nError definitions");
    if (debug != std::string::npos) m.erase(debug);
    std::replace(m.begin(), m.end(), '\n', ' ');
    return m;
  }

  std::vector<int> Rids() {
    std::vector<std::string> rows;
    other_.Run("SELECT rid FROM " + table_, &rows);
    std::vector<int> rids;
    for (const std::string& r : rows) rids.push_back(std::stoi(r));
    return rids;
  }

  // One write of the other connection, on rows drawn from `known`; the
  // rids it may touch are counted in *touched (once a write).
  void Write(const Shape& shape, std::mt19937_64& rng, std::vector<int>* known,
             std::map<int, int>* touched, std::string* log) {
    const int x = (*known)[rng() % known->size()];
    const int y = (*known)[rng() % known->size()];
    std::string sql;
    switch (rng() % 4) {
      case 0: {  // a copy of row y under a new rid (its key ties with y's)
        const int rid = next_rid_++;
        std::string names;
        for (const auto& c : shape.columns) {
          if (c.type_class == ShapeClass::kGenerated) continue;
          names += (names.empty() ? "" : ", ") + c.name;
        }
        std::string values = names;
        values.replace(0, 3, std::to_string(rid));  // rid is the first column
        sql = "INSERT INTO " + table_ + " (" + names + ") SELECT " + values + " FROM " + table_ +
              " WHERE rid = " + std::to_string(y);
        known->push_back(rid);
        ++(*touched)[rid];
        break;
      }
      case 1:
        sql = "DELETE FROM " + table_ + " WHERE rid = " + std::to_string(x);
        ++(*touched)[x];
        break;
      case 2: {  // row x takes row y's first column (the key's first part)
        sql = "UPDATE " + table_ + " SET c1 = (SELECT c1 FROM (SELECT c1 FROM " + table_ +
              " WHERE rid = " + std::to_string(y) + ") AS y) WHERE rid = " + std::to_string(x);
        ++(*touched)[x];
        break;
      }
      default: {  // a number moves a little; other types as case 2
        const ShapeClass c1 = shape.columns[1].type_class;
        if (c1 == ShapeClass::kFloat || c1 == ShapeClass::kDouble || c1 == ShapeClass::kInt ||
            c1 == ShapeClass::kDecimal) {
          sql = "UPDATE " + table_ + " SET c1 = c1 * 1.0000001 + 1 WHERE rid = " +
                std::to_string(x);
        } else {
          sql = "UPDATE " + table_ + " SET c1 = (SELECT c1 FROM (SELECT c1 FROM " + table_ +
                " WHERE rid = " + std::to_string(y) + ") AS y) WHERE rid = " + std::to_string(x);
        }
        ++(*touched)[x];
        break;
      }
    }
    const bool ok = other_.Run(sql);
    *log += "\n    " + sql + (ok ? "" : "  -- refused");
  }

  // Walks `walk` of `shape` with the other connection writing; "" or what
  // went wrong.
  std::string BusyWalk(const Shape& shape, const Walk& walk, uint64_t seed) {
    std::mt19937_64 rng(seed * 31 + static_cast<uint64_t>(walk.fetch_rows) + walk.backward);
    if (!other_.Run("DROP TABLE IF EXISTS " + table_) || !other_.Run(shape.CreateSql()) ||
        !other_.Run(shape.InsertSql())) {
      return "cannot make the table: " + other_.Error();
    }
    std::vector<int> known = Rids();
    if (known.empty()) return "";
    const std::set<int> at_start(known.begin(), known.end());
    std::map<int, int> touched;
    std::string log;

    qghost::ConnectionDescription* d = shape.unicode_off ? unicode_off_ : description_;
    const std::u16string table = U(table_);
    CNAError error;
    CNADispatcher* dispatcher = manager_->pclFindOrCreateDispatcher(d, table.c_str(), &error);
    if (dispatcher == nullptr) return "no dispatcher: " + N(error.pszGetMessage());
    auto* handle = new qghost::FileDescription(table, 1);
    std::string failure;
    std::vector<int> rids;
    INAError* slot = nullptr;
    if (!dispatcher->bOpen(handle, d, 0, 0, &slot)) {
      failure = "open: " + Message(slot);
    } else {
      CNASession* session = dispatcher->pclFindSession(handle);
      if (session != nullptr) {
        session->pclGetConnection()->m_nCacheSize = walk.fetch_rows > 0 ? walk.fetch_rows : -2;
        ReleaseBoth(session);
      }
      const std::u16string key = U(walk.key_name);
      const intptr_t key_arg = reinterpret_cast<intptr_t>(key.c_str());
      int how = walk.backward ? kNAReadLast : kNAReadFirst;
      const size_t limit = 3 * at_start.size() + 20;
      while (rids.size() < limit) {
        if (!dispatcher->bRead(handle, key_arg, how, 0, 1, 0, 0, &slot)) {
          failure = "read " + std::to_string(rids.size() + 1) + ": " + Message(slot);
          break;
        }
        int32_t at_end = 0;
        dispatcher->bIsAtEnd(handle, key_arg, reinterpret_cast<intptr_t>(&at_end), &slot);
        qg::rig::TakeMessage(slot);
        if (at_end != 0) break;
        CAny value;
        if (!dispatcher->bReadItemValue(handle, 0, reinterpret_cast<intptr_t>(&value), &slot)) {
          failure = "record " + std::to_string(rids.size() + 1) + ": " + Message(slot);
          break;
        }
        CXYString<char16_t> text;
        value.nGetTexte(&text);
        rids.push_back(value.bEstNull() ? -1 : std::atoi(N(text.pszGet()).c_str()));
        if (rng() % 2 == 0) Write(shape, rng, &known, &touched, &log);
        how = walk.backward ? kNAReadPrevious : kNAReadNext;
      }
      dispatcher->bClose(handle, 0, nullptr);
    }
    dispatcher->Release();
    delete handle;
    if (failure.empty()) failure = Judge(shape, walk, rids, at_start, known, touched);
    other_.Run("DROP TABLE IF EXISTS " + table_);
    if (failure.empty()) return "";
    std::string read_text;
    for (int rid : rids) read_text += " " + std::to_string(rid);
    return failure + "\n  rids read:" + read_text + "\n  the other connection wrote:" + log;
  }

  // The rule of the file's comment.
  std::string Judge(const Shape& shape, const Walk& walk, const std::vector<int>& rids,
                    const std::set<int>& at_start, const std::vector<int>& known,
                    const std::map<int, int>& touched) {
    std::map<int, int> count;
    for (int rid : rids) ++count[rid];
    const std::set<int> ever(known.begin(), known.end());
    for (const auto& [rid, n] : count) {
      if (ever.count(rid) == 0) return "rid " + std::to_string(rid) + " is no row's";
      const auto writes = touched.find(rid);
      // Its insert, when the walk saw it made, counts as its first write.
      const int writes_made = writes == touched.end() ? 0 : writes->second;
      const int most = (at_start.count(rid) != 0 ? 1 : 0) + writes_made;
      if (n > most) {
        return "rid " + std::to_string(rid) + " read " + std::to_string(n) + " times, written " +
               std::to_string(writes_made);
      }
      const bool stable = at_start.count(rid) != 0 && touched.count(rid) == 0;
      if (stable && n != 1) {
        return "rid " + std::to_string(rid) + ", untouched, read " + std::to_string(n) + " times";
      }
    }
    for (int rid : at_start) {
      if (touched.count(rid) == 0 && count.count(rid) == 0) {
        return "rid " + std::to_string(rid) + ", untouched, never read";
      }
    }
    if (walk.order_by.empty()) return "";
    // The untouched rows in the server's order; for an order holding big5,
    // as it sorts or as it compares (see OrderHoldsBig5).
    std::vector<std::string> rank_sql;
    if (qg::shape::OrderHoldsBig5(shape, walk)) {
      rank_sql.push_back(qg::shape::SortedRankSql(shape, walk));
      rank_sql.push_back(qg::shape::ComparedRankSql(shape, walk));
    } else {
      rank_sql.push_back("SELECT rid, DENSE_RANK() OVER (ORDER BY " +
                         qg::shape::RankedOrder(shape, walk) + ") FROM " + table_);
    }
    std::string failure;
    for (const std::string& sql : rank_sql) {
      std::map<int, int> rank;
      std::vector<std::string> lines;
      other_.Run(sql, &lines);
      for (const std::string& line : lines) {
        const size_t tab = line.find('\t');
        rank[std::stoi(line.substr(0, tab))] = std::stoi(line.substr(tab + 1));
      }
      failure = OutOfOrder(walk, rids, at_start, touched, rank);
      if (failure.empty()) return "";
    }
    return failure;
  }

  // The first untouched row read against `rank`, or "".
  static std::string OutOfOrder(const Walk& walk, const std::vector<int>& rids,
                                const std::set<int>& at_start, const std::map<int, int>& touched,
                                const std::map<int, int>& rank) {
    int before_rid = -1;
    for (int rid : rids) {
      if (at_start.count(rid) == 0 || touched.count(rid) != 0 || rank.count(rid) == 0) continue;
      if (before_rid >= 0) {
        const int before = rank.at(before_rid);
        const int now = rank.at(rid);
        if (walk.backward ? now > before : now < before) {
          return "rid " + std::to_string(rid) + " comes after rid " + std::to_string(before_rid) +
                 " against the server's order";
        }
      }
      before_rid = rid;
    }
    return "";
  }

  std::string CheckSeed(uint64_t seed, const std::set<ShapeClass>& excluded) {
    std::set<ShapeClass> classes = excluded;
    // Every fourth seed keys on numbers, FLOAT and DOUBLE among them.
    if (seed % 4 == 0) {
      for (int c = 0; c < static_cast<int>(ShapeClass::kGenerated); ++c) {
        const auto cls = static_cast<ShapeClass>(c);
        if (cls != ShapeClass::kFloat && cls != ShapeClass::kDouble && cls != ShapeClass::kInt) {
          classes.insert(cls);
        }
      }
      if (excluded.count(ShapeClass::kFloat) != 0) classes.insert(ShapeClass::kFloat);
      if (excluded.count(ShapeClass::kDouble) != 0) classes.insert(ShapeClass::kDouble);
    }
    table_ = "b" + std::to_string(seed);
    Shape shape = qg::shape::DrawShape(seed, classes, table_);
    next_rid_ = 10000;
    for (const Walk& walk : shape.walks) {
      std::string failure = BusyWalk(shape, walk, seed);
      if (!failure.empty()) {
        return shape.description + "\n  walk along '" + walk.key_name + "' " +
               (walk.backward ? "backward" : "forward") + ", fetch size " +
               std::to_string(walk.fetch_rows) +
               (shape.unicode_off ? ", QG Unicode Support=0" : "") + "\n  " + failure + "\n  " +
               shape.CreateSql() + ";\n  " + shape.InsertSql() + ";";
      }
    }
    return "";
  }

  qg::shape::SqlClient other_;
  qghost::ConnectionDescription* unicode_off_ = nullptr;
  std::string table_;
  int next_rid_ = 10000;
};

TEST_F(BusyWalkCheck, WalksWhileAnotherConnectionWritesShowWhatTheyMay) {
  const char* matrix = std::getenv("QG_SHAPE_MATRIX");
  const bool whole = matrix != nullptr && std::string(matrix) == "all";
  std::set<ShapeClass> excluded;
  if (!whole) {
    excluded = qg::shape::KnownFaultClasses();
    excluded.insert(KnownBusyFaultClasses().begin(), KnownBusyFaultClasses().end());
  }
  const uint64_t first = qg::shape::EnvNumber("QG_BUSY_SEED", 1);
  const uint64_t runs = qg::shape::EnvNumber("QG_BUSY_RUNS", kCiSeeds);
  int failures = 0;
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    std::string report = CheckSeed(seed, excluded);
    if (!report.empty()) {
      ++failures;
      ADD_FAILURE() << report;
    }
  }
  std::printf("%d of %llu busy seeds failed\n", failures, static_cast<unsigned long long>(runs));
}

}  // namespace
