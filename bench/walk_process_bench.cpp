// The walk as a whole process: `qghost maria walk` reading a table along a
// composite, partly descending key through the driver and printing every
// record, against raw_walk, a plain Connector/C program that streams the
// same ORDER BY with mysql_use_result and prints the same lines (see
// raw_walk.c). Both write to a file of their own on the same disk, against
// the same private server, at 10^5 and 10^6 rows; the two outputs must be
// equal byte for byte. Figures: elapsed time of the driver's process over
// the raw program's (its throughput as a share), client CPU time likewise,
// and the peak resident size of both: the VmHWM of the program's own image,
// read from /proc while it runs, once the child shows the program's name
// (a forked child's ru_maxrss, and its VmHWM before the exec, are those of
// the process it was forked from: this bench with its outputs read back,
// which is not the program's).
//
// Start-up is measured apart: both programs walk a table of 10 rows in
// turns (the same SELECT and lines as the large walks). For qghost that is
// the dynamic loader mapping and relocating qghost, the host runtime
// stand-in and the driver module with their libraries, the connection, the
// table's description (SHOW FULL COLUMNS, SHOW INDEX) and the first fetch;
// for raw_walk, loading the client library, the connection and its one
// SELECT. The steady part of a walk is its elapsed time less that of the
// 10-row walk the same program ran just before it (see BM_AlternatingPairs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/server_settle.h"
#include "driver/mariadb/testing/private_server.h"

namespace {

constexpr const char* kDatabase = "qgt_walk_process";
constexpr int kSizes[] = {100000, 1000000};
// The walk whose time is the programs' start-up.
constexpr int kStartUpRows = 10;

qg::rig::MariaDBServer* gServer = nullptr;
std::string gFolder;
// Per size, the hash of the driver's output and of the raw program's.
size_t gOutputs[2][2];

std::string Table(int rows) { return "w" + std::to_string(rows); }

bool Prepare() {
  qg::rig::ClearClientEnvironment();
  gServer = new qg::rig::MariaDBServer();
  std::string error;
  if (!gServer->Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return false;
  }
  // A buffer pool that holds the large table, as a server for it would
  // have: both sides then measure the client, not the server's disk reads.
  std::string sql = std::string("SET GLOBAL innodb_buffer_pool_size = 268435456; CREATE DATABASE ") +
                    kDatabase + "; USE " + kDatabase + "; ";
  for (int rows : {kSizes[0], kSizes[1], kStartUpRows}) {
    sql += "CREATE TABLE " + Table(rows) +
           " (id INT PRIMARY KEY, grp INT, name VARCHAR(40), amount DECIMAL(10,2), "
           "stamp DATETIME, KEY k (grp, name DESC, id)) ENGINE=InnoDB; "
           "INSERT INTO " + Table(rows) + " SELECT seq, seq % 97, CONCAT('name ', seq % 1013), "
           "seq / 100, '2024-01-31 10:20:30' + INTERVAL seq SECOND FROM seq_1_to_" +
           std::to_string(rows) + "; ";
  }
  sql += std::string("GRANT ALL ON ") + kDatabase + ".* TO '" +
         qg::rig::kPasswordAccount.pszUser + "'@'%'";
  if (!gServer->RunSql(sql, &error)) {
    std::fprintf(stderr, "cannot load the tables: %s\n", error.c_str());
    return false;
  }
  if (!qg::SettleServer(*gServer)) std::fprintf(stderr, "the server's pages stayed dirty\n");
  char folder[] = "/tmp/qg_walk_process_XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  gFolder = folder;
  return true;
}

struct Outcome {
  bool ok = false;
  double seconds = 0;      // elapsed
  double cpu_seconds = 0;  // user + system of the child
  long peak_kb = 0;        // VmHWM of the child's image
};

// Runs argv with standard output into `out_path`, standard error into a
// file beside it.
Outcome Run(const std::vector<std::string>& args, const std::string& out_path) {
  Outcome o;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return o;
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((out_path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  // The kernel's name of the program's image: its file name, cut to 15
  // characters. Until the exec the child is a copy of this bench, whose
  // high-water mark is the bench's own and must not count.
  std::string image = args[0].substr(args[0].rfind('/') + 1).substr(0, 15);
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return o;
    // The image's high-water mark so far (gone once the program exits,
    // whose last few milliseconds are missed).
    std::ifstream file(status_path);
    std::string line;
    bool exec_done = false;
    while (std::getline(file, line)) {
      if (line.rfind("Name:", 0) == 0) {
        const size_t at = line.find_first_not_of(" \t", 5);
        exec_done = at != std::string::npos && line.compare(at, std::string::npos, image) == 0;
      } else if (exec_done && line.rfind("VmHWM:", 0) == 0) {
        const long kb = std::strtol(line.c_str() + 6, nullptr, 10);
        if (kb > o.peak_kb) o.peak_kb = kb;
      }
    }
    usleep(2000);
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec * 1e-6;
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The command line of either program walking `rows` rows.
std::vector<std::string> Arguments(bool driver, int rows) {
  // QG_BENCH_QGHOST names another qghost (an earlier build, for a before
  // and after).
  const char* other = std::getenv("QG_BENCH_QGHOST");
  const std::string qghost = other != nullptr && *other != 0 ? other : QG_QGHOST_PATH;
  if (driver) {
    return {qghost, "maria", "walk", "--socket", gServer->Socket(), "--user",
            qg::rig::kPasswordAccount.pszUser, "--password",
            qg::rig::kPasswordAccount.pszPassword, "--database", kDatabase, "--table",
            Table(rows), "--key", "k"};
  }
  return {QG_RAW_WALK_PATH, gServer->Socket(), qg::rig::kPasswordAccount.pszUser,
          qg::rig::kPasswordAccount.pszPassword, kDatabase,
          "SELECT id, grp, name, amount, stamp FROM " + Table(rows) +
              " ORDER BY grp, name DESC, id"};
}

std::string OutputPath(bool driver, int rows) {
  return gFolder + (driver ? "/driver" : "/raw") + std::to_string(rows) + ".txt";
}

void Measure(benchmark::State& state, bool driver) {
  const int size_index = static_cast<int>(state.range(0));
  const int rows = kSizes[size_index];
  const std::vector<std::string> args = Arguments(driver, rows);
  const std::string out = OutputPath(driver, rows);
  double cpu = 0;
  long peak = 0;
  for (auto _ : state) {
    Outcome o = Run(args, out);
    if (!o.ok) {
      state.SkipWithError((Slurp(out + ".err") + " (walk failed)").c_str());
      break;
    }
    state.SetIterationTime(o.seconds);
    cpu += o.cpu_seconds;
    if (o.peak_kb > peak) peak = o.peak_kb;
  }
  if (state.iterations() > 0) {
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["peak_kb"] = static_cast<double>(peak);
  }
  std::string text = Slurp(out);
  if (text.size() < 64) {
    state.SkipWithError("no output");
    return;
  }
  gOutputs[size_index][driver ? 0 : 1] = std::hash<std::string>()(text);
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_RawStreamingProcess(benchmark::State& state) { Measure(state, false); }
void BM_DriverWalkProcess(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_RawStreamingProcess)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverWalkProcess)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The two programs in turns, so that both meet the same load of the
// machine. Each round runs, for each program, its 10-row walk and then its
// walk of the size measured, back to back; which program goes first
// alternates from round to round (the server's caches and the machine's
// load favour neither). Per size: the median over rounds of the raw
// program's elapsed time over the driver's (whole processes), the fastest
// run of each set against the other, each program's median elapsed time,
// and the steady part: per round, each program's walk less its own 10-row
// walk of the same round, then the median over rounds of raw over driver.
// The start-up subtracted is measured within seconds of the walk it is
// taken from, under the same load, not in another phase of the bench.
// Both sides do the same work: connect, read the same ORDER BY, print the
// same lines (checked equal).
// Rounds per size: a walk of 10^5 rows is mostly start-up, and its steady
// part strays most from round to round under load.
constexpr int kPairs[] = {31, 9};
double gPairMedian[2];
double gPairBest[2];
double gSteadyMedian[2];
// Per size, the lower and upper quartiles of the rounds' steady ratios:
// how far one round may stray from the median.
double gSteadyQuartiles[2][2];
// Per size, the steady part from the fastest runs: each program's fastest
// walk less its fastest 10-row walk, raw over driver (load only slows a
// run, so the fastest are the least disturbed).
double gSteadyFastest[2];
int gRounds[2];
// Per size, each program's median elapsed time over the rounds (raw, then
// driver), and its median start-up (10-row walk) in those rounds.
double gPairSeconds[2][2];
double gRoundStartUp[2][2];

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_AlternatingPairs(benchmark::State& state) {
  const int size_index = static_cast<int>(state.range(0));
  const int rows = kSizes[size_index];
  std::vector<double> ratios, steady_ratios;
  std::vector<double> seconds[2], start_up[2];
  double best[2] = {1e300, 1e300};
  for (auto _ : state) {
    for (int p = 0; p < kPairs[size_index]; ++p) {
      double whole[2] = {0, 0}, small[2] = {0, 0};
      for (int turn = 0; turn < 2; ++turn) {
        const int driver = (turn + p) % 2;
        const Outcome s = Run(Arguments(driver != 0, kStartUpRows),
                              OutputPath(driver != 0, kStartUpRows));
        const Outcome o = Run(Arguments(driver != 0, rows), OutputPath(driver != 0, rows));
        if (!s.ok || !o.ok) {
          state.SkipWithError("a walk failed");
          return;
        }
        best[driver] = std::min(best[driver], o.seconds);
        seconds[driver].push_back(o.seconds);
        start_up[driver].push_back(s.seconds);
        whole[driver] = o.seconds;
        small[driver] = s.seconds;
      }
      ratios.push_back(whole[0] / whole[1]);
      const double steady_raw = whole[0] - small[0];
      const double steady_driver = whole[1] - small[1];
      if (steady_raw > 0 && steady_driver > 0) steady_ratios.push_back(steady_raw / steady_driver);
    }
  }
  gPairMedian[size_index] = Median(ratios);
  gSteadyMedian[size_index] = Median(steady_ratios);
  std::sort(steady_ratios.begin(), steady_ratios.end());
  if (!steady_ratios.empty()) {
    gSteadyQuartiles[size_index][0] = steady_ratios[steady_ratios.size() / 4];
    gSteadyQuartiles[size_index][1] = steady_ratios[steady_ratios.size() * 3 / 4];
  }
  gRounds[size_index] = static_cast<int>(ratios.size());
  gPairBest[size_index] = best[0] / best[1];
  double fastest_small[2] = {1e300, 1e300};
  for (int driver = 0; driver < 2; ++driver) {
    for (double t : start_up[driver]) fastest_small[driver] = std::min(fastest_small[driver], t);
  }
  const double fastest_raw = best[0] - fastest_small[0];
  const double fastest_driver = best[1] - fastest_small[1];
  gSteadyFastest[size_index] = fastest_raw > 0 && fastest_driver > 0 ? fastest_raw / fastest_driver : 0;
  for (int driver = 0; driver < 2; ++driver) {
    gPairSeconds[size_index][driver] = Median(seconds[driver]);
    gRoundStartUp[size_index][driver] = Median(start_up[driver]);
  }
}
BENCHMARK(BM_AlternatingPairs)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Start-up: 10-row walks of both programs in turns; each program's median
// elapsed time (raw, then driver).
constexpr int kStartUpPairs = 21;
double gStartUp[2];

void BM_StartUpPairs(benchmark::State& state) {
  std::vector<double> seconds[2];
  for (auto _ : state) {
    for (int p = 0; p < kStartUpPairs; ++p) {
      for (int turn = 0; turn < 2; ++turn) {
        const int driver = (turn + p) % 2;
        const Outcome o = Run(Arguments(driver != 0, kStartUpRows),
                              OutputPath(driver != 0, kStartUpRows));
        if (!o.ok) {
          state.SkipWithError("a walk failed");
          return;
        }
        seconds[driver].push_back(o.seconds);
      }
    }
  }
  for (int driver = 0; driver < 2; ++driver) gStartUp[driver] = Median(seconds[driver]);
}
BENCHMARK(BM_StartUpPairs)->Iterations(1)->Unit(benchmark::kMillisecond);
// `qghost maria walk --backward` against the same walk forward, at both
// sizes and at the default fetch, `--fetch 100` and `--fetch 1`: both sides
// are the same process printing every record along the key, forward read
// first then next, backward read last then previous. They take turns
// (forward, then backward, in each pair); the figures are the median over
// the pairs of the backward process's elapsed time over the forward one's,
// and the peak resident size of each (goal: at most 1.5x, memory as the
// forward walk's). The backward output must be the forward one's lines in
// reverse order.
constexpr int kBackwardPairs = 3;
constexpr const char* kFetchArguments[] = {"", "100", "1"};
constexpr const char* kFetchLabels[] = {"default fetch", "--fetch 100", "--fetch 1"};
struct BackwardFigure {
  bool ran = false;
  bool reversed = false;  // the backward lines are the forward ones reversed
  double ratio = 0;
  double forward_seconds = 0;
  double backward_seconds = 0;
  long forward_kb = 0;
  long backward_kb = 0;
};
BackwardFigure gBackward[2][3];

std::vector<std::string> WalkArguments(int rows, int fetch, bool backward) {
  std::vector<std::string> args = Arguments(true, rows);
  if (kFetchArguments[fetch][0] != 0) {
    args.push_back("--fetch");
    args.push_back(kFetchArguments[fetch]);
  }
  if (backward) args.push_back("--backward");
  return args;
}

bool LinesReversed(const std::string& forward, const std::string& backward) {
  if (forward.size() != backward.size()) return false;
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < backward.size();) {
    const size_t end = backward.find('\n', at);
    const size_t next = end == std::string::npos ? backward.size() : end + 1;
    lines.emplace_back(backward.data() + at, next - at);
    at = next;
  }
  size_t at = 0;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (forward.compare(at, line->size(), *line) != 0) return false;
    at += line->size();
  }
  return at == forward.size();
}

void BM_BackwardProcessPairs(benchmark::State& state) {
  const int size_index = static_cast<int>(state.range(0));
  const int fetch = static_cast<int>(state.range(1));
  const int rows = kSizes[size_index];
  const std::string out[2] = {gFolder + "/forward.txt", gFolder + "/backward.txt"};
  std::vector<double> ratios, seconds[2];
  long peak[2] = {0, 0};
  for (auto _ : state) {
    for (int p = 0; p < kBackwardPairs; ++p) {
      Outcome o[2];
      for (int backward = 0; backward < 2; ++backward) {
        o[backward] = Run(WalkArguments(rows, fetch, backward != 0), out[backward]);
        if (!o[backward].ok) {
          state.SkipWithError((Slurp(out[backward] + ".err") + " (walk failed)").c_str());
          return;
        }
        seconds[backward].push_back(o[backward].seconds);
        peak[backward] = std::max(peak[backward], o[backward].peak_kb);
      }
      ratios.push_back(o[1].seconds / o[0].seconds);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  BackwardFigure& figure = gBackward[size_index][fetch];
  figure.ran = true;
  figure.reversed = LinesReversed(Slurp(out[0]), Slurp(out[1]));
  figure.ratio = median(ratios);
  figure.forward_seconds = median(seconds[0]);
  figure.backward_seconds = median(seconds[1]);
  figure.forward_kb = peak[0];
  figure.backward_kb = peak[1];
}
BENCHMARK(BM_BackwardProcessPairs)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void PrintRatios(const qg::RatioReporter& r) {
  std::printf("\n");
  if (gStartUp[0] > 0 && gStartUp[1] > 0) {
    std::printf("start-up (a walk of %d rows, medians of %d pairs): qghost %.1f ms, raw %.1f ms, "
                "%.2fx\n",
                kStartUpRows, kStartUpPairs, gStartUp[1] * 1e3, gStartUp[0] * 1e3,
                gStartUp[0] / gStartUp[1]);
  }
  for (int i = 0; i < 2; ++i) {
    for (int fetch = 0; fetch < 3; ++fetch) {
      const BackwardFigure& b = gBackward[i][fetch];
      if (!b.ran) continue;
      std::printf("qghost walk --backward / forward of %d rows, %s (lines reversed: %s), median "
                  "of %d alternating pairs: %.2fx (forward %.2f s, backward %.2f s; goal at most "
                  "1.5x); peak memory %.1f MB against %.1f MB\n",
                  kSizes[i], kFetchLabels[fetch], b.reversed ? "yes" : "NO", kBackwardPairs,
                  b.ratio, b.forward_seconds, b.backward_seconds, b.backward_kb / 1024.0,
                  b.forward_kb / 1024.0);
    }
  }
  for (int i = 0; i < 2; ++i) {
    const std::string arg = "/" + std::to_string(i) + "/iterations:3/manual_time";
    const std::string raw = "BM_RawStreamingProcess" + arg;
    const std::string driver = "BM_DriverWalkProcess" + arg;
    double ratio = 0;
    if (!r.Ratio(raw, driver, &ratio)) {
      std::printf("walk of %d rows: a side did not run\n", kSizes[i]);
      continue;
    }
    const bool same = gOutputs[i][0] != 0 && gOutputs[i][0] == gOutputs[i][1];
    double cpu_driver = r.Counter(driver, "cpu_s");
    double cpu_raw = r.Counter(raw, "cpu_s");
    double peak_driver = r.Counter(driver, "peak_kb");
    double peak_raw = r.Counter(raw, "peak_kb");
    std::printf("walk of %d rows, qghost / raw streaming program (same lines: %s):\n",
                kSizes[i], same ? "yes" : "NO");
    // Three runs of each program one after the other, not in turns: for
    // information; the goals are read from the rounds below.
    std::printf("  throughput, elapsed, 3 runs a side in a row: %.2fx\n", ratio);
    if (gPairMedian[i] > 0) {
      std::printf("  the same in %d alternating rounds: median %.2fx%s, fastest of each %.2fx "
                  "(raw %.0f ms, qghost %.0f ms)\n",
                  gRounds[i], gPairMedian[i], i == 1 ? " (goal at least 0.9x)" : "",
                  gPairBest[i], gPairSeconds[i][0] * 1e3, gPairSeconds[i][1] * 1e3);
    }
    // The steady part: per round, each program's walk less its own 10-row
    // walk of that round; the median of the ratios.
    if (gSteadyMedian[i] > 0) {
      std::printf("  the steady part (per round, less that round's 10-row walk): median %.2fx%s, "
                  "quartiles %.2f-%.2f (start-up in the rounds: raw %.0f ms, qghost %.0f ms)\n",
                  gSteadyMedian[i], i == 0 ? " (goal at least 0.9x)" : "",
                  gSteadyQuartiles[i][0], gSteadyQuartiles[i][1], gRoundStartUp[i][0] * 1e3,
                  gRoundStartUp[i][1] * 1e3);
      std::printf("  the steady part of the fastest runs (fastest walk less fastest 10-row walk, "
                  "each program): %.2fx\n", gSteadyFastest[i]);
    }
    if (cpu_driver > 0) {
      std::printf("  throughput, client CPU  %.2fx\n", cpu_raw / cpu_driver);
    }
    if (peak_raw > 0) {
      std::printf("  peak memory             %.2fx (%.1f MB against %.1f MB; goal at most 2x "
                  "plus the record cache asked for)\n",
                  peak_driver / peak_raw, peak_driver / 1024, peak_raw / 1024);
    }
  }
}

// One walk of each program at each size before any is timed: the first
// reads of a table just loaded (of its secondary index, which only the
// driver's first fetch reads) are not the ones measured.
void WarmUp() {
  for (int rows : {kSizes[0], kSizes[1], kStartUpRows}) {
    for (bool driver : {false, true}) Run(Arguments(driver, rows), OutputPath(driver, rows));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) return 1;
  WarmUp();
  int status = qg::RunBenchmarks(argc, argv, PrintRatios);
  gServer->Stop();
  delete gServer;
  // QG_BENCH_KEEP keeps the outputs for a look.
  if (std::getenv("QG_BENCH_KEEP") == nullptr) {
    std::system(("rm -rf '" + gFolder + "'").c_str());
  } else {
    std::printf("outputs kept in %s\n", gFolder.c_str());
  }
  return status;
}
