// Drawn table shapes walked through the driver as the host walks them and
// held against the server's own ORDER BY: every row comes once, and rows
// come in the server's order, rows the key's collation holds equal in any
// order among themselves. Each item of each record read must read.
//
// CI runs the fixed seeds below over the shapes the driver passes today
// (KnownFaultClasses are left out). By hand:
//   QG_SHAPE_SEED=n      first seed (default 1)
//   QG_SHAPE_RUNS=n      number of seeds from it (default: the CI set)
//   QG_SHAPE_MATRIX=all  draw from every class, known faults included
//   QG_SHAPE_SHRINK=n    tables tried while shrinking a failure (default 80;
//                        0 reports the whole table)
// A failing seed prints its shape, the walk and the fewest rows that still
// fail, as SQL ready to paste into a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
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

// The CI seeds: this many from 1, over the classes known to pass.
constexpr uint64_t kCiSeeds = 80;

class WalkCheck : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    ASSERT_TRUE(Sql("SET GLOBAL max_sort_length = 1024"));
    unicode_off_ = new qghost::ConnectionDescription();
    unicode_off_->AddRef();
    qg::rig::DescribeOnSocket(unicode_off_, database_.Name(), qg::rig::kPasswordAccount,
                              u"QG Unicode Support=0");
  }
  void TearDown() override {
    if (unicode_off_ != nullptr) unicode_off_->Release();
    unicode_off_ = nullptr;
    qg::rig::HostTableServerTest::TearDown();
  }

  // The driver's message on one line, without its debug lines.
  static std::string Message(INAError*& slot) {
    std::string m = qg::rig::TakeMessage(slot);
    if (m.empty()) return "failed";
    const size_t debug = m.find("\nError definitions");
    if (debug != std::string::npos) m.erase(debug);
    std::replace(m.begin(), m.end(), '\n', ' ');
    return m;
  }

  // Makes `shape`'s table holding `rows` (all when empty); "" or why not.
  std::string Make(const Shape& shape, const std::vector<size_t>& rows) {
    std::string out;
    std::string sql = "DROP TABLE IF EXISTS " + shape.table + "; " + shape.CreateSql() + "; " +
                      shape.InsertSql(rows);
    if (!qg::rig::TestServer()->RunSql("USE `" + database_.Name() + "`; " + sql, &out)) {
      return "cannot make the table: " + out;
    }
    return "";
  }

  // Walks the table as the host does; "" when the driver agrees with the
  // server, else what went wrong.
  std::string CheckWalk(const Shape& shape, const Walk& walk) {
    // The server's rank of each row along the walk's order; for an order
    // holding big5, as it sorts and as it compares (the walk follows one).
    std::vector<std::string> rank_sql;
    if (walk.order_by.empty()) {
      rank_sql.push_back("SELECT rid, 1 FROM " + shape.table);
    } else if (qg::shape::OrderHoldsBig5(shape, walk)) {
      rank_sql.push_back(qg::shape::SortedRankSql(shape, walk));
      rank_sql.push_back(qg::shape::ComparedRankSql(shape, walk));
    } else {
      rank_sql.push_back("SELECT rid, DENSE_RANK() OVER (ORDER BY " +
                         qg::shape::RankedOrder(shape, walk) + ") FROM " + shape.table);
    }
    std::vector<std::map<int, int>> ranks(rank_sql.size());
    for (size_t r = 0; r < rank_sql.size(); ++r) {
      for (const std::string& line : ServerRows(rank_sql[r])) {
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        ranks[r][std::stoi(line.substr(0, tab))] = std::stoi(line.substr(tab + 1));
      }
    }

    qghost::ConnectionDescription* d = shape.unicode_off ? unicode_off_ : description_;
    const std::u16string table = U(shape.table);
    CNAError error;
    CNADispatcher* dispatcher = manager_->pclFindOrCreateDispatcher(d, table.c_str(), &error);
    if (dispatcher == nullptr) return "no dispatcher: " + N(error.pszGetMessage());
    auto* handle = new qghost::FileDescription(table, 1);
    std::string failure;
    INAError* slot = nullptr;
    if (!dispatcher->bOpen(handle, d, 0, 0, &slot)) {
      failure = "open: " + Message(slot);
    } else {
      failure = Steps(shape, walk, dispatcher, handle, ranks);
      dispatcher->bClose(handle, 0, nullptr);
    }
    dispatcher->Release();
    delete handle;
    return failure;
  }

  std::string Steps(const Shape& shape, const Walk& walk, CNADispatcher* dispatcher,
                    qghost::FileDescription* handle, const std::vector<std::map<int, int>>& ranks) {
    const std::map<int, int>& rank = ranks.front();
    CNASession* session = dispatcher->pclFindSession(handle);
    if (session == nullptr) return "no session";
    session->pclGetConnection()->m_nCacheSize = walk.fetch_rows > 0 ? walk.fetch_rows : -2;
    ReleaseBoth(session);

    // No key name: the table's own order (any order; every row once).
    const std::u16string key = U(walk.key_name);
    const intptr_t key_arg = reinterpret_cast<intptr_t>(key.c_str());
    std::vector<int> rids;
    std::string failure = ReadOn(shape, dispatcher, handle, key_arg,
                                 walk.backward ? kNAReadLast : kNAReadFirst,
                                 walk.backward ? kNAReadPrevious : kNAReadNext, rank.size(), &rids);
    if (failure.empty()) {
      failure = InOrder(rids, rank, walk.backward, 1);
      for (size_t r = 1; r < ranks.size() && !failure.empty(); ++r) {
        if (InOrder(rids, ranks[r], walk.backward, 1).empty()) failure.clear();
      }
    }
    if (!failure.empty()) return failure;
    for (int rid : walk.seek_rids) {
      failure = SeekAndWalk(shape, walk, dispatcher, handle, key_arg, rid, rank);
      if (!failure.empty()) return failure;
    }
    return "";
  }

  // Seeks the key value of row `rid` exactly, then reads on to the end:
  // found, and the rows read are those at or after the value in the
  // server's order.
  std::string SeekAndWalk(const Shape& shape, const Walk& walk, CNADispatcher* dispatcher,
                          qghost::FileDescription* handle, intptr_t key_arg, int rid,
                          const std::map<int, int>& rank) {
    if (rank.count(rid) == 0) return "";  // the server refused that row
    const std::vector<std::string> value = ServerRows(
        "SELECT " + walk.order_by + " FROM " + shape.table + " WHERE rid = " +
        std::to_string(rid));
    // NULL, and texts the client prints escaped, are not sought.
    if (value.empty() || value[0] == "NULL" || value[0].find('\\') != std::string::npos) {
      return "";
    }
    CAny any;
    const std::u16string text = qg::shape::FromUtf8(value[0]);
    any.SetDSTRW(text.c_str(), static_cast<int>(text.size()));
    INAError* slot = nullptr;
    const std::string what = "seek of rid " + std::to_string(rid) + "'s value '" + value[0] + "'";
    if (!dispatcher->bSeekSameName(handle, key_arg, reinterpret_cast<intptr_t>(&any), 0, 0, 0,
                                   0, 0, 0, &slot)) {
      return what + ": " + Message(slot);
    }
    int32_t found = 0, in_range = 0;
    dispatcher->bIsFoundAndInRange(handle, key_arg, reinterpret_cast<intptr_t>(&found),
                                   reinterpret_cast<intptr_t>(&in_range), &slot);
    qg::rig::TakeMessage(slot);
    if (found == 0) return what + ": not found";
    std::vector<int> rids;
    std::string failure =
        ReadOn(shape, dispatcher, handle, key_arg, kNAReadStay, kNAReadNext, rank.size(), &rids);
    if (failure.empty()) failure = InOrder(rids, rank, false, rank.at(rid));
    return failure.empty() ? "" : what + ", then on: " + failure;
  }


  // Reads by `first` (kNAReadStay: from the current record), then by
  // `then` until the end, each record's rid into *rids; every item of
  // each record must read. Stops a few records past `rows`.
  std::string ReadOn(const Shape& shape, CNADispatcher* dispatcher,
                     qghost::FileDescription* handle, intptr_t key_arg, int first, int then,
                     size_t rows, std::vector<int>* rids) {
    int how = first;
    while (rids->size() <= rows + 5) {
      INAError* slot = nullptr;
      if (how != kNAReadStay && !dispatcher->bRead(handle, key_arg, how, 0, 1, 0, 0, &slot)) {
        return "read " + std::to_string(rids->size() + 1) + ": " + Message(slot);
      }
      int32_t at_end = 0;
      dispatcher->bIsAtEnd(handle, key_arg, reinterpret_cast<intptr_t>(&at_end), &slot);
      qg::rig::TakeMessage(slot);
      if (at_end != 0) break;
      for (size_t i = 0; i < shape.columns.size(); ++i) {
        CAny value;
        if (!dispatcher->bReadItemValue(handle, static_cast<intptr_t>(i),
                                        reinterpret_cast<intptr_t>(&value), &slot)) {
          return "record " + std::to_string(rids->size() + 1) + ", item " +
                 shape.columns[i].name + ": " + Message(slot);
        }
        if (i == 0) {
          CXYString<char16_t> text;
          value.nGetTexte(&text);
          rids->push_back(value.bEstNull() ? -1 : std::atoi(N(text.pszGet()).c_str()));
        }
      }
      how = then;
    }
    return "";
  }

  // Every row ranked `from` or more (backward: every row) read once, in
  // the server's order within ties.
  static std::string InOrder(const std::vector<int>& rids, const std::map<int, int>& rank,
                             bool backward, int from) {
    std::vector<int> sorted = rids;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected;
    for (const auto& [rid, r] : rank) {
      if (r >= from) expected.push_back(rid);
    }
    std::string read_text;
    for (int rid : rids) read_text += " " + std::to_string(rid);
    if (sorted != expected) {
      return "rows read (rid" + read_text + ") are not the table's " +
             std::to_string(expected.size()) + " rows";
    }
    for (size_t i = 1; i < rids.size(); ++i) {
      const int before = rank.at(rids[i - 1]);
      const int now = rank.at(rids[i]);
      if (backward ? now > before : now < before) {
        return "rid " + std::to_string(rids[i]) + " comes after rid " +
               std::to_string(rids[i - 1]) + " against the server's order (rid" + read_text +
               ")";
      }
    }
    return "";
  }

  // The fewest rows (removing chunks, then single rows) that still fail
  // the walk, each attempt in a table of its own name.
  std::vector<size_t> Shrink(Shape shape, const Walk& walk, std::string* failure) {
    std::vector<size_t> rows(shape.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    const std::string base = shape.table;
    int attempt = 0;
    const int attempts = static_cast<int>(qg::shape::EnvNumber("QG_SHAPE_SHRINK", 80));
    for (size_t chunk = rows.size() / 2; chunk >= 1; chunk /= 2) {
      for (size_t from = 0; from < rows.size() && rows.size() > 1 && attempt < attempts;) {
        std::vector<size_t> fewer(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(from));
        fewer.insert(fewer.end(),
                     rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), from + chunk)),
                     rows.end());
        shape.table = base + "_s" + std::to_string(++attempt);
        std::string why = Make(shape, fewer);
        if (why.empty() && !fewer.empty()) why = CheckWalk(shape, walk);
        Sql("DROP TABLE IF EXISTS " + shape.table);
        if (!why.empty() && why.rfind("cannot make", 0) != 0 && !fewer.empty()) {
          rows = fewer;
          *failure = why;
        } else {
          from += chunk;
        }
      }
      if (chunk == 1) break;
    }
    return rows;
  }

  // Checks one seed; "" or the report of its failure.
  std::string CheckSeed(uint64_t seed, const std::set<ShapeClass>& excluded) {
    Shape shape = qg::shape::DrawShape(seed, excluded, "s" + std::to_string(seed));
    std::string why = Make(shape, {});
    if (!why.empty()) return shape.description + ": " + why;
    std::string failure;
    size_t failed_walk = 0;
    for (; failed_walk < shape.walks.size(); ++failed_walk) {
      failure = CheckWalk(shape, shape.walks[failed_walk]);
      if (!failure.empty()) break;
    }
    Sql("DROP TABLE IF EXISTS " + shape.table);
    if (failure.empty()) return "";
    const Walk& walk = shape.walks[failed_walk];
    std::string first = failure;
    std::vector<size_t> rows = Shrink(shape, walk, &failure);
    std::string report = shape.description + "\n  walk along '" +
                         (walk.key_name.empty() ? "" : walk.key_name) + "' " +
                         (walk.backward ? "backward" : "forward") + ", fetch size " +
                         std::to_string(walk.fetch_rows) +
                         (shape.unicode_off ? ", QG Unicode Support=0" : "") +
                         "\n  first failure: " + first + "\n  shrunk to " +
                         std::to_string(rows.size()) + " rows: " + failure + "\n  " +
                         shape.CreateSql() + ";\n  " + shape.InsertSql(rows) + ";";
    return report;
  }

  qghost::ConnectionDescription* unicode_off_ = nullptr;
};

TEST(TableShape, TheSameSeedDrawsTheSameShape) {
  const std::set<ShapeClass> none;
  for (uint64_t seed : {1u, 2u, 977u}) {
    Shape a = qg::shape::DrawShape(seed, none, "t");
    Shape b = qg::shape::DrawShape(seed, none, "t");
    EXPECT_EQ(a.CreateSql(), b.CreateSql());
    EXPECT_EQ(a.InsertSql(), b.InsertSql());
  }
  // Excluded classes are never drawn.
  const std::set<ShapeClass>& known = qg::shape::KnownFaultClasses();
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    Shape s = qg::shape::DrawShape(seed, known, "t");
    for (ShapeClass c : s.classes) EXPECT_EQ(0u, known.count(c)) << s.description;
  }
}

TEST_F(WalkCheck, DrawnShapesWalkInTheServersOrder) {
  const char* matrix = std::getenv("QG_SHAPE_MATRIX");
  const bool whole = matrix != nullptr && std::string(matrix) == "all";
  const std::set<ShapeClass> excluded =
      whole ? std::set<ShapeClass>{} : qg::shape::KnownFaultClasses();
  const uint64_t first = qg::shape::EnvNumber("QG_SHAPE_SEED", 1);
  const uint64_t runs = qg::shape::EnvNumber("QG_SHAPE_RUNS", kCiSeeds);
  int failures = 0;
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    std::string report = CheckSeed(seed, excluded);
    if (!report.empty()) {
      ++failures;
      ADD_FAILURE() << report;
    }
  }
  std::printf("%d of %llu seeds failed\n", failures, static_cast<unsigned long long>(runs));
}

}  // namespace
