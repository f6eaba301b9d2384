// What every benchmark executable shares: a reporter that keeps the runs of
// this process while the harness's own display reporter (the one its
// --benchmark_format and --benchmark_color choose) prints them, so that
// after the usual table a bench can print how its cases compare with a
// reference measured in the same run, and the main that drives it.
#ifndef QG_BENCH_RATIO_REPORTER_H_
#define QG_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace qg {

// Keeps the last iteration run of each benchmark name while the display
// reporter prints as usual. Failed runs are not kept: their times mean
// nothing.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  // Prints through `display` (not owned: the harness keeps its default
  // display reporter for the whole process); none: nothing is printed.
  explicit RatioReporter(benchmark::BenchmarkReporter* display = nullptr) : display_(display) {}

  bool ReportContext(const Context& context) override {
    return display_ == nullptr || display_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) runs_[r.benchmark_name()] = r;
    }
    if (display_ != nullptr) display_->ReportRuns(runs);
  }
  void Finalize() override {
    if (display_ != nullptr) display_->Finalize();
  }

  // The kept runs, by benchmark name.
  const std::map<std::string, Run>& runs() const { return runs_; }

  bool Ran(const std::string& name) const { return runs_.count(name) != 0; }

  // Time per iteration of `name`, in its benchmark's time unit; 0 when it
  // did not run.
  double Time(const std::string& name) const {
    auto it = runs_.find(name);
    return it == runs_.end() ? 0.0 : it->second.GetAdjustedRealTime();
  }

  // CPU time per iteration of `name` (the process's when the benchmark
  // measures process CPU time, else its thread's); 0 when it did not run.
  double CpuTime(const std::string& name) const {
    auto it = runs_.find(name);
    return it == runs_.end() ? 0.0 : it->second.GetAdjustedCPUTime();
  }

  // A user counter of `name` ("bytes_per_second"...); 0 when absent.
  double Counter(const std::string& name, const std::string& counter) const {
    auto it = runs_.find(name);
    if (it == runs_.end()) return 0.0;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? 0.0 : c->second.value;
  }

  // Time of `name` over time of `reference`. False, with *ratio set to 0,
  // when either did not run or the reference took no time.
  bool Ratio(const std::string& name, const std::string& reference, double* ratio) const {
    *ratio = 0.0;
    const double ref = Time(reference);
    if (!Ran(name) || ref <= 0) return false;
    *ratio = Time(name) / ref;
    return true;
  }

  // As Ratio, on CPU times.
  bool CpuRatio(const std::string& name, const std::string& reference, double* ratio) const {
    *ratio = 0.0;
    const double ref = CpuTime(reference);
    if (!Ran(name) || ref <= 0) return false;
    *ratio = CpuTime(name) / ref;
    return true;
  }

 private:
  benchmark::BenchmarkReporter* display_;
  std::map<std::string, Run> runs_;
};

// A bench's main once its benchmarks are registered: parses the benchmark
// flags, runs the chosen benchmarks through the harness's display reporter
// and hands the reporter to `print` for the bench's own table. NO_COLOR
// (set and not empty) turns colour off unless --benchmark_color is given;
// the harness colours only a terminal. With a --benchmark_format other
// than console the bench's table goes to standard error, so that standard
// output holds the format alone. Returns the process exit status.
inline int RunBenchmarks(int argc, char** argv, void (*print)(const RatioReporter&)) {
  std::vector<char*> args(argv, argv + argc);
  bool console = true;
  bool color_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) {
      console = std::strcmp(argv[i] + 19, "console") == 0;
    }
    if (std::strncmp(argv[i], "--benchmark_color", 17) == 0) color_given = true;
  }
  static char no_color[] = "--benchmark_color=false";
  const char* env = std::getenv("NO_COLOR");
  if (env != nullptr && *env != '\0' && !color_given) args.insert(args.begin() + 1, no_color);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout.flush();
  std::fflush(stdout);
  const int saved = console ? -1 : dup(STDOUT_FILENO);
  if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  print(reporter);
  std::cout.flush();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace qg

#endif  // QG_BENCH_RATIO_REPORTER_H_
