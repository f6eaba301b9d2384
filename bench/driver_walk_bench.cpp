// The driver end to end: a next-record walk of 100 000 rows along a
// composite, partly descending key, and 10 000 single-record inserts,
// each against raw Connector/C on the same private server (streaming the
// same ORDER BY with mysql_use_result; a mysql_real_query INSERT loop).
// Ratios are rows (or inserts) per second of the driver over the raw
// client's: goal at least 0.8 for the walk and 0.9 for the inserts. The
// inserts are also timed in alternating blocks of each side (medians),
// as every INSERT's commit makes them follow the load of the disk.
//
// Then, on tables of 10^4 and 10^6 rows: the time per row of the same
// walk in fetches of 100 rows at both sizes (goal: at 10^6 at most 1.5x
// that at 10^4, no cost that grows with the position), and, at 10^6 rows,
// reading the current record again and handing it to another key, each
// against one seek of a record by its unique key (goal at most 3x), all
// timed one by one in alternating rounds and compared by their medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "bench/ratio_reporter.h"
#include "bench/server_settle.h"
#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/client_entry_points.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/mariadb_client.h"
#include "driver/mariadb/testing/private_server.h"
#include "driver/sql/table_access.h"
#include "errors/module_errors.h"
#include "host/core/calc_entries.h"
#include "host/core/driver_objects.h"
#include "host/core/host_runtime.h"
#include "support/any.h"
#include "support/frame/module_services.h"

namespace {

constexpr int kWalkRows = 100000;
constexpr int kInserts = 10000;
constexpr const char* kDatabase = "qgt_walk_bench";
constexpr const char* kWalkOrder = "SELECT id, grp, name, amount, stamp FROM w "
                                   "ORDER BY grp, name DESC, id";

constexpr int kSmallRows = 10000;
constexpr int kLargeRows = 1000000;

qg::rig::MariaDBServer* gServer = nullptr;
MYSQL* gRaw = nullptr;
CNAManagerMariaDB* gManager = nullptr;
qghost::ConnectionDescription* gDescription = nullptr;
// The same server and account, reading in fetches of 100 rows.
qghost::ConnectionDescription* gFetch100 = nullptr;
// And in fetches of 1 row.
qghost::ConnectionDescription* gFetch1 = nullptr;

std::string WalkTable(const std::string& name, int rows) {
  return "CREATE TABLE " + name + " (id INT PRIMARY KEY, grp INT, name VARCHAR(40), "
         "amount DECIMAL(10,2), stamp DATETIME, KEY k (grp, name DESC, id)) ENGINE=InnoDB; "
         "INSERT INTO " + name + " SELECT seq, seq % 97, CONCAT('name ', seq % 1013), "
         "seq / 100, '2024-01-31 10:20:30' + INTERVAL seq SECOND FROM seq_1_to_" +
         std::to_string(rows) + "; ";
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int32_t Compare(const void* a, int32_t ta, const void* b, int32_t tb, void* result, intptr_t,
                intptr_t) {
  return qghost::CalcEntry(qg::kCalcComparaison, a, ta, b, tb, result);
}

bool Prepare() {
  // The stand-in host's services, as the host gives them.
  qghost::HostRuntime& host = qghost::Runtime();
  qg::Services().piStringMemory = &host.Strings();
  qg::Services().piInfoLocale = &host.Locale();
  qg::Services().piValueObjects = &host.Values();
  qg::Services().pfnConversion = &qghost::ConversionDepassementExt;
  qg::Services().pfnFinConversion = &qghost::FinConversion;
  qg::Services().apfnCalc[qg::kCalcComparaison] = &Compare;
  qg::rig::ClearClientEnvironment();
  gServer = new qg::rig::MariaDBServer();
  std::string error;
  if (!gServer->Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return false;
  }
  // A buffer pool that holds the large table, as a server for it would
  // have: the walk measures the client, not the server's disk reads.
  std::string sql = std::string("SET GLOBAL innodb_buffer_pool_size = 268435456; ") +
                    "CREATE DATABASE " + kDatabase + "; USE " + kDatabase + "; " +
                    WalkTable("w", kWalkRows) + WalkTable("w4", kSmallRows) +
                    WalkTable("w6", kLargeRows) +
                    "CREATE TABLE ins (id INT AUTO_INCREMENT PRIMARY KEY, a INT, "
                    "b VARCHAR(40), c DOUBLE) ENGINE=InnoDB; " +
                    "GRANT ALL ON " + kDatabase + ".* TO '" +
                    qg::rig::kPasswordAccount.pszUser + "'@'%'";
  if (!gServer->RunSql(sql, &error)) {
    std::fprintf(stderr, "cannot load the tables: %s\n", error.c_str());
    return false;
  }
  if (!qg::SettleServer(*gServer)) std::fprintf(stderr, "the server's pages stayed dirty\n");
  _CXErrorModule76 load_error;
  if (!CNAMariaDBClient::bLoad(&load_error, nullptr)) return false;
  gManager = new CNAManagerMariaDB();
  gManager->AddRef();
  gDescription = new qghost::ConnectionDescription();
  gDescription->AddRef();
  gDescription->user = Wide(qg::rig::kPasswordAccount.pszUser);
  gDescription->password = Wide(qg::rig::kPasswordAccount.pszPassword);
  gDescription->database = Wide(kDatabase);
  gDescription->data_source = u"localhost";
  gDescription->extended = u"Unix Socket=" + Wide(gServer->Socket());
  gFetch100 = new qghost::ConnectionDescription();
  gFetch100->AddRef();
  gFetch100->user = gDescription->user;
  gFetch100->password = gDescription->password;
  gFetch100->database = gDescription->database;
  gFetch100->data_source = gDescription->data_source;
  gFetch100->extended = gDescription->extended + u";QG Cache Size=100";
  gFetch1 = new qghost::ConnectionDescription();
  gFetch1->AddRef();
  gFetch1->user = gDescription->user;
  gFetch1->password = gDescription->password;
  gFetch1->database = gDescription->database;
  gFetch1->data_source = gDescription->data_source;
  gFetch1->extended = gDescription->extended + u";QG Cache Size=1";
  gRaw = gMariaDB.mysql_init(nullptr);
  return gMariaDB.mysql_real_connect(gRaw, nullptr, qg::rig::kPasswordAccount.pszUser,
                                     qg::rig::kPasswordAccount.pszPassword, kDatabase, 0,
                                     gServer->Socket().c_str(), 0) != nullptr;
}

bool RawQuery(const std::string& sql) {
  return gMariaDB.mysql_real_query(gRaw, sql.data(), static_cast<unsigned long>(sql.size())) == 0;
}

// The raw walk of the key's order, reading each row's columns; with
// `stored` the whole result is stored first (mysql_store_result), as the
// driver takes a read's first result: what storing costs by itself. The
// rows read, -1 when the query failed.
long RawWalkOnce(bool stored) {
  if (!RawQuery(kWalkOrder)) return -1;
  MYSQL_RES* result =
      stored ? gMariaDB.mysql_store_result(gRaw) : gMariaDB.mysql_use_result(gRaw);
  long rows = 0;
  unsigned long sum = 0;
  while (MYSQL_ROW row = gMariaDB.mysql_fetch_row(result)) {
    unsigned long* lengths = gMariaDB.mysql_fetch_lengths(result);
    for (int c = 0; c < 5; ++c) sum += lengths[c] + (row[c] != nullptr ? row[c][0] : 0);
    ++rows;
  }
  gMariaDB.mysql_free_result(result);
  benchmark::DoNotOptimize(sum);
  return rows;
}

void RawWalk(benchmark::State& state, bool stored) {
  for (auto _ : state) {
    long rows = RawWalkOnce(stored);
    if (rows < 0) {
      state.SkipWithError("query failed");
      break;
    }
    if (rows != kWalkRows) state.SkipWithError("short walk");
  }
  state.SetItemsProcessed(state.iterations() * kWalkRows);
}

void BM_RawStreamingWalk(benchmark::State& state) { RawWalk(state, false); }
void BM_RawStoredWalk(benchmark::State& state) { RawWalk(state, true); }

void BM_RawInsertLoop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    RawQuery("TRUNCATE TABLE ins");
    state.ResumeTiming();
    char sql[160];
    for (int i = 0; i < kInserts; ++i) {
      int n = std::snprintf(sql, sizeof sql,
                            "INSERT INTO ins (a,b,c) VALUES ( %d, 'text %d', %d.5 )", i, i, i);
      if (gMariaDB.mysql_real_query(gRaw, sql, static_cast<unsigned long>(n)) != 0) {
        state.SkipWithError("insert failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

// The host's walk: open the handle, read first, then next to the end,
// every column of every record read as the host reads it: into one value
// it keeps (its text buffer reused from row to row), each read saying
// whether it read a record, as `qghost maria walk` reads.
struct HostWalk {
  HostWalk(qghost::ConnectionDescription* description, const char16_t* table)
      : handle(table, 1) {
    CNAError error;
    d = gManager->pclFindOrCreateDispatcher(description, table, &error);
    if (d != nullptr && !d->bOpen(&handle, description, 0, 0, &slot)) {
      d->Release();
      d = nullptr;
    }
  }
  ~HostWalk() {
    if (d == nullptr) return;
    d->bClose(&handle, 0, nullptr);
    d->Release();
  }
  // The records read, -1 when a read failed; `backward` from the last
  // record to the first.
  long Once(bool backward = false) {
    const auto key = reinterpret_cast<intptr_t>(u"k");
    const int32_t first = backward ? kNAReadLast : kNAReadFirst;
    const int32_t next = backward ? kNAReadPrevious : kNAReadNext;
    long rows = 0;
    unsigned long sum = 0;
    if (!d->bRead(&handle, key, first, 0, 1, 0, 0, &slot)) return -1;
    int32_t end = 0;
    d->bIsAtEnd(&handle, key, reinterpret_cast<intptr_t>(&end), &slot);
    int32_t was_read = end == 0 ? 1 : 0;
    while (was_read != 0) {
      for (int c = 0; c < 5; ++c) {
        d->bReadItemValue(&handle, c, reinterpret_cast<intptr_t>(&value), &slot);
        sum += value.bEstNull() ? 0 : 1;
      }
      ++rows;
      if (!d->bRead(&handle, key, next, 0, 1, 0, reinterpret_cast<intptr_t>(&was_read),
                    &slot)) {
        return -1;
      }
    }
    benchmark::DoNotOptimize(sum);
    return rows;
  }

  qghost::FileDescription handle;
  CNADispatcher* d = nullptr;
  INAError* slot = nullptr;
  CAny value;
};

void DriverWalk(benchmark::State& state, qghost::ConnectionDescription* description,
                const char16_t* table, long expected, bool backward = false) {
  HostWalk walk(description, table);
  if (walk.d == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    long rows = walk.Once(backward);
    if (rows < 0) {
      state.SkipWithError("read failed");
      break;
    }
    if (rows != expected) state.SkipWithError("short walk");
  }
  state.SetItemsProcessed(state.iterations() * expected);
}

// The raw streaming walk and the driver's in turns, so that both meet the
// same load of the machine and the same state of the server: the median
// over the pairs of the raw walk's time over the driver's.
constexpr int kWalkPairs = 7;
double g_nWalkPairMedian = 0;

void BM_AlternatingWalks(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  HostWalk walk(gDescription, u"w");
  if (walk.d == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int p = 0; p < kWalkPairs; ++p) {
      auto t0 = Clock::now();
      long raw_rows = RawWalkOnce(false);
      auto t1 = Clock::now();
      long rows = walk.Once();
      auto t2 = Clock::now();
      if (raw_rows != kWalkRows || rows != kWalkRows) {
        state.SkipWithError("short walk");
        return;
      }
      ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                       std::chrono::duration<double>(t2 - t1).count());
    }
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  g_nWalkPairMedian = ratios[ratios.size() / 2];
}

void BM_DriverWalk(benchmark::State& state) { DriverWalk(state, gDescription, u"w", kWalkRows); }
void BM_DriverWalkBackward(benchmark::State& state) {
  DriverWalk(state, gDescription, u"w", kWalkRows, true);
}
void BM_DriverWalkFetch100(benchmark::State& state) {
  DriverWalk(state, gFetch100, u"w", kWalkRows);
}
void BM_DriverWalkBackwardFetch100(benchmark::State& state) {
  DriverWalk(state, gFetch100, u"w", kWalkRows, true);
}
void BM_DriverWalkSmallFetch100(benchmark::State& state) {
  DriverWalk(state, gFetch100, u"w4", kSmallRows);
}
void BM_DriverWalkLargeFetch100(benchmark::State& state) {
  DriverWalk(state, gFetch100, u"w6", kLargeRows);
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The walk backward against the same walk forward, at 10^5 and 10^6 rows
// (tables w and w6) and at the default fetch, fetches of 100 and of 1 row.
// Both sides are HostWalk::Once on one handle of their own: forward, read
// first then next to the end; backward, read last then previous to the
// start; every column of every record read. They take turns (forward, then
// backward, in each pair), so that both meet the same load; the figure is
// the median over the pairs of the backward walk's time over the forward
// one's. Goal: at most 1.5x.
constexpr int kBackwardSizes[] = {kWalkRows, kLargeRows};
constexpr const char* kBackwardFetchLabels[] = {"default fetch", "fetches of 100",
                                                "fetches of 1"};
struct BackwardFigure {
  int pairs = 0;
  double ratio = 0;             // median of backward / forward
  double forward_seconds = 0;   // medians
  double backward_seconds = 0;
};
BackwardFigure gBackward[2][3];

void BM_BackwardAgainstForward(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int size = static_cast<int>(state.range(0));
  const int fetch = static_cast<int>(state.range(1));
  qghost::ConnectionDescription* description[] = {gDescription, gFetch100, gFetch1};
  const char16_t* table = size == 0 ? u"w" : u"w6";
  const long rows = kBackwardSizes[size];
  // Fewer pairs where one walk takes seconds.
  const int pairs = size == 0 ? 5 : 3;
  HostWalk forward(description[fetch], table);
  HostWalk backward(description[fetch], table);
  if (forward.d == nullptr || backward.d == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<double> ratios, forth, back;
  for (auto _ : state) {
    for (int p = 0; p < pairs; ++p) {
      auto t0 = Clock::now();
      const long f = forward.Once(false);
      auto t1 = Clock::now();
      const long b = backward.Once(true);
      auto t2 = Clock::now();
      if (f != rows || b != rows) {
        state.SkipWithError("short walk");
        return;
      }
      forth.push_back(std::chrono::duration<double>(t1 - t0).count());
      back.push_back(std::chrono::duration<double>(t2 - t1).count());
      ratios.push_back(back.back() / forth.back());
    }
  }
  BackwardFigure& figure = gBackward[size][fetch];
  figure.pairs = pairs;
  figure.ratio = Median(ratios);
  figure.forward_seconds = Median(forth);
  figure.backward_seconds = Median(back);
}
BENCHMARK(BM_BackwardAgainstForward)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One record of the 10^6-row table, in rounds that take turns so that the
// load of the machine and the server weighs on every side alike; each side
// is timed on its own in each round and its median kept:
// - raw: the raw client's SELECT of the row by its primary key, stored and
//   read (the least one record costs);
// - seek: the driver's seek along the unique key id (the reference);
// - read again: the record read again from the server along the key k it
//   was handed to (the hand-over to k before it and back to id after it
//   are not timed);
// - hand-over: the record handed from id to k and back (two hand-overs,
//   halved).
// Rounds go on until kRecordRounds have run and a second has passed.
constexpr int kRecordRounds = 31;
constexpr int kMostRecordRounds = 2001;
double g_nRawSelectMedian = 0;  // microseconds, each
double g_nSeekMedian = 0;
double g_nRereadMedian = 0;
double g_nHandOverMedian = 0;
int g_nRecordRoundsRun = 0;

std::string RawSelectSql() {
  return "SELECT id, grp, name, amount, stamp FROM w6 WHERE id = " +
         std::to_string(kLargeRows / 2 + 17);
}

bool RawSelectOnce(const std::string& sql) {
  if (!RawQuery(sql)) return false;
  MYSQL_RES* result = gMariaDB.mysql_store_result(gRaw);
  MYSQL_ROW row = result != nullptr ? gMariaDB.mysql_fetch_row(result) : nullptr;
  benchmark::DoNotOptimize(row);
  if (result != nullptr) gMariaDB.mysql_free_result(result);
  return row != nullptr;
}

void BM_RecordOperations(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  CNAError error;
  CNADispatcher* d = gManager->pclFindOrCreateDispatcher(gDescription, u"w6", &error);
  qghost::FileDescription handle(u"w6", 1);
  INAError* slot = nullptr;
  if (d == nullptr || !d->bOpen(&handle, gDescription, 0, 0, &slot)) {
    state.SkipWithError("open failed");
    return;
  }
  const auto by_id = reinterpret_cast<intptr_t>(u"id");
  const auto by_k = reinterpret_cast<intptr_t>(u"k");
  // The value as the host types it.
  const std::u16string wanted = Wide(std::to_string(kLargeRows / 2 + 17));
  CAny target;
  target.SetPSTRW(wanted.c_str());
  auto seek = [&] {
    return d->bSeekSameName(&handle, by_id, reinterpret_cast<intptr_t>(&target), 0, 0, 0, 0, 0, 0,
                            &slot);
  };
  auto hand_to = [&](intptr_t key) { return d->bHandOverCurrent(&handle, key, 0, &slot); };
  const std::string sql = RawSelectSql();
  bool ok = seek() && RawSelectOnce(sql);  // both once out of the timing
  std::vector<double> raw_us, seek_us, reread_us, handover_us;
  auto us = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
  };
  for (auto _ : state) {
    const auto begin = Clock::now();
    for (int round = 0; ok && round < kMostRecordRounds; ++round) {
      if (round >= kRecordRounds && Clock::now() - begin > std::chrono::seconds(1)) break;
      auto t0 = Clock::now();
      ok = RawSelectOnce(sql);
      auto t1 = Clock::now();
      ok = ok && seek();
      auto t2 = Clock::now();
      ok = ok && hand_to(by_k);
      auto t3 = Clock::now();
      ok = ok && d->bReread(&handle, 0, 0, 0, 0, &slot);
      auto t4 = Clock::now();
      ok = ok && hand_to(by_id);
      auto t5 = Clock::now();
      ok = ok && hand_to(by_k) && hand_to(by_id);
      auto t6 = Clock::now();
      if (!ok) break;
      raw_us.push_back(us(t0, t1));
      seek_us.push_back(us(t1, t2));
      reread_us.push_back(us(t3, t4));
      handover_us.push_back(us(t5, t6) / 2);
    }
  }
  // The record must still be the one sought.
  CAny value;
  CXYString<char16_t> text;
  if (!ok) {
    auto* failed = static_cast<CNAError*>(slot);
    std::string message = "failed: ";
    for (const char16_t* m = failed != nullptr ? failed->pszGetMessage() : u""; m != nullptr && *m;
         ++m) {
      message.push_back(*m < 0x80 ? static_cast<char>(*m) : '?');
    }
    state.SkipWithError(message.c_str());
  } else if (!d->bReadItemValue(&handle, 0, reinterpret_cast<intptr_t>(&value), &slot) ||
             value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr ||
             std::u16string(text.pszGet()) != wanted) {
    state.SkipWithError("the record was lost");
  } else if (!seek_us.empty()) {
    g_nRecordRoundsRun = static_cast<int>(seek_us.size());
    g_nRawSelectMedian = Median(raw_us);
    g_nSeekMedian = Median(seek_us);
    g_nRereadMedian = Median(reread_us);
    g_nHandOverMedian = Median(handover_us);
  }
  if (slot != nullptr) slot->Release();
  d->bClose(&handle, 0, nullptr);
  d->Release();
}

// The host's inserts: three item values written, then the record added:
// one INSERT each, as the raw loop sends, the generated identifier taken
// from its reply; the first add of the handle also reads its row back
// (the shape of the rows the adds after it stand on, made on the client).
void BM_DriverInserts(benchmark::State& state) {
  CNAError error;
  CNADispatcher* d = gManager->pclFindOrCreateDispatcher(gDescription, u"ins", &error);
  qghost::FileDescription handle(u"ins", 1);
  INAError* slot = nullptr;
  if (d == nullptr || !d->bOpen(&handle, gDescription, 0, 0, &slot)) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    RawQuery("TRUNCATE TABLE ins");
    state.ResumeTiming();
    for (int i = 0; i < kInserts; ++i) {
      CAny a, b, c;
      a.SetI4(i);
      std::u16string text = u"text " + Wide(std::to_string(i));
      b.SetPSTRW(text.c_str());
      c.SetR8(i + 0.5);
      d->bWriteItemValue(&handle, 1, reinterpret_cast<intptr_t>(&a), &slot);
      d->bWriteItemValue(&handle, 2, reinterpret_cast<intptr_t>(&b), &slot);
      d->bWriteItemValue(&handle, 3, reinterpret_cast<intptr_t>(&c), &slot);
      if (!d->bAdd(&handle, 0, 0, &slot)) {
        state.SkipWithError("insert failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
  d->bClose(&handle, 0, nullptr);
  d->Release();
}

// The same inserts in alternating blocks, so that the load of the machine
// and the server's disk (each INSERT commits) weighs on both sides alike:
// each pair is a block of raw INSERTs and a block of adds, their order
// swapped from pair to pair, each side's wall time and this thread's CPU
// time taken; the figures are medians over the pairs.
constexpr int kInsertPairs = 21;
constexpr int kInsertBlock = 500;
double g_nInsertPairMedian = 0;   // raw time / driver time
double g_nInsertRawUs = 0;        // microseconds an insert, wall
double g_nInsertDriverUs = 0;
double g_nInsertRawCpuUs = 0;     // microseconds an insert, client CPU
double g_nInsertDriverCpuUs = 0;

double g_nInsertRawSysUs = 0;     // of which in the kernel
double g_nInsertDriverSysUs = 0;

// This thread's CPU time so far, in seconds: user and kernel.
void ThreadCpuSeconds(double* user, double* system) {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  *user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
  *system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
}

void BM_AlternatingInserts(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  CNAError error;
  CNADispatcher* d = gManager->pclFindOrCreateDispatcher(gDescription, u"ins", &error);
  qghost::FileDescription handle(u"ins", 1);
  INAError* slot = nullptr;
  if (d == nullptr || !d->bOpen(&handle, gDescription, 0, 0, &slot)) {
    state.SkipWithError("open failed");
    return;
  }
  // Raw side: the INSERT text the raw loop sends; driver side: the three
  // values written and the record added, as BM_DriverInserts does.
  auto raw_block = [](int from) {
    char sql[160];
    for (int i = from; i < from + kInsertBlock; ++i) {
      int n = std::snprintf(sql, sizeof sql,
                            "INSERT INTO ins (a,b,c) VALUES ( %d, 'text %d', %d.5 )", i, i, i);
      if (gMariaDB.mysql_real_query(gRaw, sql, static_cast<unsigned long>(n)) != 0) return false;
    }
    return true;
  };
  auto driver_block = [&](int from) {
    for (int i = from; i < from + kInsertBlock; ++i) {
      CAny a, b, c;
      a.SetI4(i);
      std::u16string text = u"text " + Wide(std::to_string(i));
      b.SetPSTRW(text.c_str());
      c.SetR8(i + 0.5);
      d->bWriteItemValue(&handle, 1, reinterpret_cast<intptr_t>(&a), &slot);
      d->bWriteItemValue(&handle, 2, reinterpret_cast<intptr_t>(&b), &slot);
      d->bWriteItemValue(&handle, 3, reinterpret_cast<intptr_t>(&c), &slot);
      if (!d->bAdd(&handle, 0, 0, &slot)) return false;
    }
    return true;
  };
  std::vector<double> ratios, raw_us, driver_us, raw_cpu, driver_cpu, raw_sys, driver_sys;
  for (auto _ : state) {
    state.PauseTiming();
    RawQuery("TRUNCATE TABLE ins");
    state.ResumeTiming();
    // One add first: the handle's first add reads its row back.
    if (!driver_block(-kInsertBlock)) {
      state.SkipWithError("insert failed");
      break;
    }
    for (int p = 0; p < kInsertPairs; ++p) {
      double wall[2] = {0, 0}, cpu[2] = {0, 0}, sys[2] = {0, 0};
      for (int turn = 0; turn < 2; ++turn) {
        const int side = (turn + p) % 2;  // 0 raw, 1 driver
        double user0 = 0, sys0 = 0, user1 = 0, sys1 = 0;
        ThreadCpuSeconds(&user0, &sys0);
        const auto t0 = Clock::now();
        const bool ok = side == 0 ? raw_block(p * kInsertBlock) : driver_block(p * kInsertBlock);
        wall[side] = std::chrono::duration<double>(Clock::now() - t0).count();
        ThreadCpuSeconds(&user1, &sys1);
        cpu[side] = (user1 - user0) + (sys1 - sys0);
        sys[side] = sys1 - sys0;
        if (!ok) {
          state.SkipWithError("insert failed");
          break;
        }
      }
      ratios.push_back(wall[0] / wall[1]);
      raw_us.push_back(wall[0] * 1e6 / kInsertBlock);
      driver_us.push_back(wall[1] * 1e6 / kInsertBlock);
      raw_cpu.push_back(cpu[0] * 1e6 / kInsertBlock);
      driver_cpu.push_back(cpu[1] * 1e6 / kInsertBlock);
      raw_sys.push_back(sys[0] * 1e6 / kInsertBlock);
      driver_sys.push_back(sys[1] * 1e6 / kInsertBlock);
    }
  }
  if (!ratios.empty()) {
    g_nInsertPairMedian = Median(ratios);
    g_nInsertRawUs = Median(raw_us);
    g_nInsertDriverUs = Median(driver_us);
    g_nInsertRawCpuUs = Median(raw_cpu);
    g_nInsertDriverCpuUs = Median(driver_cpu);
    g_nInsertRawSysUs = Median(raw_sys);
    g_nInsertDriverSysUs = Median(driver_sys);
  }
  d->bClose(&handle, 0, nullptr);
  d->Release();
}

BENCHMARK(BM_RawStreamingWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawStoredWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DriverWalk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DriverWalkBackward)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverWalkFetch100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverWalkBackwardFetch100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlternatingWalks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DriverWalkSmallFetch100)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DriverWalkLargeFetch100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RecordOperations)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawInsertLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlternatingInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintRatios(const qg::RatioReporter& r) {
  struct Pair {
    const char* label;
    const char* driver;
    const char* raw;
    double goal;
  } pairs[] = {
      {"next-record walk of 100 000 rows", "BM_DriverWalk/iterations:5",
       "BM_RawStreamingWalk/iterations:5", 0.8},
      {"10 000 inserts", "BM_DriverInserts/iterations:3", "BM_RawInsertLoop/iterations:3", 0.9},
      // No goal: the part of the walk's cost that storing the result takes.
      {"raw walk of a stored result", "BM_RawStoredWalk/iterations:5",
       "BM_RawStreamingWalk/iterations:5", 0},
  };
  std::printf("\n");
  for (const Pair& p : pairs) {
    double ratio = 0;
    // Time of the raw loop over the driver's: the driver's throughput as a
    // share of the raw client's.
    if (r.Ratio(p.raw, p.driver, &ratio)) {
      if (p.goal > 0) {
        std::printf("%s, driver / raw Connector/C throughput: %.2fx (goal at least %.1fx)\n",
                    p.label, ratio, p.goal);
      } else {
        std::printf("%s / raw streaming walk throughput: %.2fx\n", p.label, ratio);
      }
    } else {
      std::printf("%s: the driver's side did not run\n", p.label);
    }
  }
  if (g_nInsertPairMedian > 0) {
    std::printf("the same inserts in %d alternating pairs of %d: median %.2fx (goal at least "
                "0.9x); an insert %.0f us raw, %.0f us driver; client CPU %.1f us raw "
                "(%.1f in the kernel), %.1f us driver (%.1f in the kernel)\n",
                kInsertPairs, kInsertBlock, g_nInsertPairMedian, g_nInsertRawUs,
                g_nInsertDriverUs, g_nInsertRawCpuUs, g_nInsertRawSysUs, g_nInsertDriverCpuUs,
                g_nInsertDriverSysUs);
  }
  if (g_nWalkPairMedian > 0) {
    std::printf("the same walk in %d alternating pairs: median %.2fx\n", kWalkPairs,
                g_nWalkPairMedian);
  }
  // The same walk last to first, against first to last.
  for (auto [label, back, forth] :
       {std::tuple{"default fetch", "BM_DriverWalkBackward/iterations:3",
                   "BM_DriverWalk/iterations:5"},
        std::tuple{"fetches of 100", "BM_DriverWalkBackwardFetch100/iterations:3",
                   "BM_DriverWalkFetch100/iterations:3"}}) {
    const double b = r.Time(back);
    const double f = r.Time(forth);
    if (b > 0 && f > 0) {
      std::printf("backward / forward walk of 100 000 rows, %s: %.2fx (goal at most 1.5x)\n",
                  label, b / f);
    }
  }
  for (int size = 0; size < 2; ++size) {
    for (int fetch = 0; fetch < 3; ++fetch) {
      const BackwardFigure& b = gBackward[size][fetch];
      if (b.pairs == 0) continue;
      std::printf("backward / forward walk of %d rows, %s, median of %d alternating pairs: "
                  "%.2fx (forward %.0f ms, backward %.0f ms; goal at most 1.5x)\n",
                  kBackwardSizes[size], kBackwardFetchLabels[fetch], b.pairs, b.ratio,
                  b.forward_seconds * 1e3, b.backward_seconds * 1e3);
    }
  }
  double small = r.Time("BM_DriverWalkSmallFetch100/iterations:20") / kSmallRows;
  double large = r.Time("BM_DriverWalkLargeFetch100/iterations:1") / kLargeRows;
  if (small > 0 && large > 0) {
    std::printf("time per row of a walk in fetches of 100, 10^6 rows / 10^4 rows: %.2fx "
                "(goal at most 1.5x)\n", large / small);
  }
  // The driver's seek of a single-column key reads the order until the
  // value comes; the raw client's SELECT by primary key is the least one
  // record costs. Both are shown; medians of the alternating rounds.
  const double raw = g_nRawSelectMedian, seek = g_nSeekMedian;
  if (seek > 0 && raw > 0) {
    std::printf("one record at 10^6 rows, medians of %d alternating rounds: raw SELECT by key "
                "%.0f us, seek %.0f us, read again %.0f us, hand-over %.0f us\n",
                g_nRecordRoundsRun, raw, seek, g_nRereadMedian, g_nHandOverMedian);
    std::printf("one seek through the driver at 10^6 rows / raw SELECT by key: %.2fx\n",
                seek / raw);
  }
  for (auto [label, time] : {std::pair{"reading one record again", g_nRereadMedian},
                             std::pair{"handing one record to another key", g_nHandOverMedian}}) {
    if (seek > 0 && raw > 0 && time > 0) {
      std::printf("%s at 10^6 rows / one seek: %.2fx (goal at most 3x); / raw SELECT by key: "
                  "%.2fx\n", label, time / seek, time / raw);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) return 1;
  int status = qg::RunBenchmarks(argc, argv, PrintRatios);
  gMariaDB.mysql_close(gRaw);
  gManager->Release();
  gDescription->Release();
  gFetch100->Release();
  gFetch1->Release();
  CNAMariaDBClient::TermInstance();
  gServer->Stop();
  delete gServer;
  return status;
}
