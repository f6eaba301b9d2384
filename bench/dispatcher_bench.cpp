// A host call forwarded by a dispatcher (one-entry cache hit) against the
// same call made on the session directly, on one thread; and the forwarded
// call's throughput on 8 threads, each on its own handle (its own table),
// against one thread's (both on threads that keep their handles, as a
// host's would: a session's lock is biased to the thread that uses it).
//
// What each side does per call (the calls succeed):
// - Both: the session's add through its table of operations (takes the
//   session's lock, counts, leaves the lock), given an error object made
//   once and reused, checked after the call and wiped only when the call
//   left something in it. Neither side builds an error object per call.
// - Direct: the caller holds the session (a reference taken before the
//   loop) and its own error object.
// - Forwarded: the host's call through the dispatcher's bAdd (slot 17): asks the
//   handle its context number and name, finds the session in the one-entry
//   cache (read under its sequence count, the registry's generation
//   checked), names it at level 0 of the thread's call record (the level
//   of a call that is not nested) instead of counting or locking it, gives
//   the session that level's error object, would catch what the session
//   throws and hand a failure out as a new error object, and clears the
//   name after the call. The dispatcher takes no lock of its own.
// The driver is linked into the bench; the forwarded call's read of its
// thread's call record is a load at a fixed offset from the thread pointer
// here as in the loaded driver module (its initial-exec TLS model).
// A third loop, the direct call that also asks the handle its two values,
// shows what a dispatcher keyed by them cannot go below; the forwarded
// call is also set against it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "driver/core/connection.h"
#include "driver/session/dispatcher.h"
#include "driver/session/manager.h"
#include "driver/session/session.h"
#include "host/core/driver_objects.h"
#include "host/core/info_locale.h"
#include "host/core/string_memory.h"
#include "support/frame/module_services.h"

namespace {

constexpr int kCalls = 200000;
constexpr int kThreads = 8;

class Connection : public CNAConnection {
 public:
  Connection(const char16_t* key, INAConnectionDescription* d, CNAManager* m)
      : CNAConnection(key, d, m) {}
  bool bOpen(CNAError*, int32_t) override { return true; }
  bool bIsOpen() override { return true; }
  bool bClose(CNAError*) override { return true; }
  CNAConnection* pclCreate(INACopyContext*, intptr_t, intptr_t) override { return nullptr; }
};

// A session whose add takes its lock and counts: the work a real
// operation does around its SQL.
class Session : public CNASession {
 public:
  using CNASession::CNASession;
  bool bOpenTable(intptr_t out, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  CNAError*) override {
    if (out != 0) *reinterpret_cast<int32_t*>(out) = 1;
    return true;
  }
  bool bAdd(intptr_t, intptr_t, CNAError*) override {
    CNALock lock(&m_clLock);
    ++m_nAdds;
    return true;
  }
  long m_nAdds = 0;
};

class Manager : public CNAManager {
 public:
  CNAConnection* pclNewConnection(const char16_t* key, INAConnectionDescription* d) override {
    return new Connection(key, d, this);
  }
  CNARegistryChild* pclNewSession(INAFileDescription* file, CNAConnection* connection,
                                  CNAError*) override {
    return new Session(file, connection);
  }
};

struct World {
  World() {
    qg::Services().piStringMemory = &memory;
    qg::Services().piInfoLocale = &locale;
    manager = new Manager();
    manager->AddRef();
    description.owned_by_count = false;
    // Table 0 for the calls on the bench's own thread, 1 to kThreads for
    // the crew's threads.
    for (int t = 0; t <= kThreads; ++t) {
      std::u16string table = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      handles.push_back(std::make_unique<qghost::FileDescription>(table, 1));
      CNADispatcher* dispatcher = nullptr;
      manager->bOpenTable(&description, handles.back().get(), 0, &dispatcher, nullptr);
      dispatchers.push_back(dispatcher);
      sessions.push_back(dispatcher != nullptr
                             ? dispatcher->pclFindSession(handles.back().get())
                             : nullptr);
    }
    // A second handle on the first table: the same dispatcher.
    second = std::make_unique<qghost::FileDescription>(u"T0", 1);
    CNADispatcher* same = nullptr;
    manager->bOpenTable(&description, second.get(), 0, &same, nullptr);
    if (same != dispatchers[0]) second.reset();
  }
  qghost::StringMemory memory;
  qghost::InfoLocale locale;
  Manager* manager = nullptr;
  qghost::ConnectionDescription description;
  std::vector<std::unique_ptr<qghost::FileDescription>> handles;
  std::vector<CNADispatcher*> dispatchers;
  std::vector<CNASession*> sessions;  // one reference each, kept for the run
  std::unique_ptr<qghost::FileDescription> second;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

void Forward(int t, int calls) {
  World& w = TheWorld();
  CNADispatcher* d = w.dispatchers[t];
  INAFileDescription* h = w.handles[t].get();
  for (int i = 0; i < calls; ++i) {
    INAError* slot = nullptr;
    benchmark::DoNotOptimize(d->bAdd(h, 0, 0, &slot));
  }
}

void Direct(int t, int calls) {
  CNASession* s = TheWorld().sessions[t];
  CNAError e;
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(s->bAdd(0, 0, &e));
    if (!e.bIsUntouched()) {
      e.Reset();
      e.SetSilent(false);
    }
  }
  benchmark::DoNotOptimize(e);
}

// The direct call that also asks the handle its context number and name,
// as a forwarded call must before it can pick a session.
void DirectAsking(int t, int calls) {
  World& w = TheWorld();
  CNASession* s = w.sessions[t];
  INAFileDescription* h = w.handles[t].get();
  CNAError e;
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(h->nGetContextNumber());
    benchmark::DoNotOptimize(NANameKey(h));
    benchmark::DoNotOptimize(s->bAdd(0, 0, &e));
    if (!e.bIsUntouched()) {
      e.Reset();
      e.SetSilent(false);
    }
  }
  benchmark::DoNotOptimize(e);
}

void BM_Direct(benchmark::State& state) {
  if (TheWorld().sessions[0] == nullptr) state.SkipWithError("no session");
  for (auto _ : state) Direct(0, kCalls);
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Forwarded(benchmark::State& state) {
  if (TheWorld().dispatchers[0] == nullptr) state.SkipWithError("no dispatcher");
  for (auto _ : state) Forward(0, kCalls);
}
BENCHMARK(BM_Forwarded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two handles of one table taking turns on one thread: every call misses
// the one-entry cache, finds its session in the registry and replaces the
// cache's entry. Against the direct calls: what a miss costs.
void BM_ForwardedTwoHandles(benchmark::State& state) {
  World& w = TheWorld();
  if (w.second == nullptr) state.SkipWithError("no second handle");
  for (auto _ : state) {
    CNADispatcher* d = w.dispatchers[0];
    INAFileDescription* handles[2] = {w.handles[0].get(), w.second.get()};
    for (int i = 0; i < kCalls; ++i) {
      INAError* slot = nullptr;
      benchmark::DoNotOptimize(d->bAdd(handles[i & 1], 0, 0, &slot));
    }
  }
}
BENCHMARK(BM_ForwardedTwoHandles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two sides in back-to-back chunks on one thread, so that both meet the
// same load of the machine: the median over pairs of a pair's forwarded
// time over its direct time, and the same for the fastest chunk of each
// (with the direct call asking the handle in the same turns).
double g_nPairMedian = 0;
double g_nBestRatio = 0;
double g_nAskingRatio = 0;
double g_nOverAsking = 0;

void BM_AlternatingChunks(benchmark::State& state) {
  if (TheWorld().sessions[0] == nullptr) state.SkipWithError("no session");
  constexpr int kChunk = 5000;
  constexpr int kPairs = 41;
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double best_direct = 1e300;
  double best_forwarded = 1e300;
  double best_asking = 1e300;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      auto t0 = Clock::now();
      Direct(0, kChunk);
      auto t1 = Clock::now();
      Forward(0, kChunk);
      auto t2 = Clock::now();
      DirectAsking(0, kChunk);
      auto t3 = Clock::now();
      best_asking = std::min(best_asking, std::chrono::duration<double>(t3 - t2).count());
      double direct = std::chrono::duration<double>(t1 - t0).count();
      double forwarded = std::chrono::duration<double>(t2 - t1).count();
      ratios.push_back(forwarded / direct);
      best_direct = std::min(best_direct, direct);
      best_forwarded = std::min(best_forwarded, forwarded);
    }
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  g_nPairMedian = ratios[ratios.size() / 2];
  g_nBestRatio = best_forwarded / best_direct;
  g_nAskingRatio = best_asking / best_direct;
  g_nOverAsking = best_forwarded / best_asking;
  state.counters["direct_ns"] = best_direct * 1e9 / kChunk;
  state.counters["forwarded_ns"] = best_forwarded * 1e9 / kChunk;
  state.counters["asking_ns"] = best_asking * 1e9 / kChunk;
}
BENCHMARK(BM_AlternatingChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

// kThreads threads that live as long as the bench, thread t calling on
// handle t + 1 only, as a host's threads each on its own table would: a
// batch runs a job on the first n of them and waits for them all.
class Crew {
 public:
  Crew() {
    for (int t = 0; t < kThreads; ++t) threads_.emplace_back([this, t] { Work(t); });
  }
  // Never destroyed: the bench ends with its threads waiting.
  void Run(int n, void (*job)(int, int)) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = job;
    active_ = n;
    pending_ = n;
    ++batch_;
    start_.notify_all();
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void Work(int t) {
    uint64_t seen = 0;
    for (;;) {
      void (*job)(int, int) = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return batch_ != seen; });
        seen = batch_;
        if (t >= active_) continue;
        job = job_;
      }
      job(t + 1, kCalls);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  void (*job_)(int, int) = nullptr;
  int active_ = 0;
  int pending_ = 0;
  uint64_t batch_ = 0;
  std::vector<std::thread> threads_;
};

Crew& TheCrew() {
  static Crew* crew = new Crew();
  return *crew;
}

bool bCrewReady(benchmark::State& state) {
  for (int t = 1; t <= kThreads; ++t) {
    if (TheWorld().dispatchers[t] == nullptr || TheWorld().sessions[t] == nullptr) {
      state.SkipWithError("no dispatcher");
      return false;
    }
  }
  return true;
}

// `threads` of the crew's threads, kCalls calls each, forwarded or made on
// the sessions directly (what the machine allows): the wall time of the
// batch.
void BM_Crew(benchmark::State& state, int threads, void (*job)(int, int)) {
  if (!bCrewReady(state)) return;
  for (auto _ : state) TheCrew().Run(threads, job);
}
BENCHMARK_CAPTURE(BM_Crew, Forwarded1Thread, 1, Forward)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Crew, Forwarded8Threads, kThreads, Forward)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Crew, Direct1Thread, 1, Direct)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Crew, Direct8Threads, kThreads, Direct)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const qg::RatioReporter& r) {
  // For information, with no goal: the forwarded call asks the handle its
  // context and name on every call, which a direct caller holding its
  // session never does; and 8 threads scale as far as the machine's cores
  // let the direct calls scale (the line after).
  std::printf("\nratio (same run, for information)\n");
  double ratio = 0;
  if (r.Ratio("BM_Forwarded/real_time", "BM_Direct/real_time", &ratio)) {
    std::printf("  forwarded call (cache hit) / direct session call   %5.2f\n",
                ratio);
  }
  if (g_nPairMedian > 0) {
    std::printf("  the same in alternating chunks: median pair        %5.2f\n", g_nPairMedian);
    std::printf("  the same in alternating chunks: fastest of each    %5.2f\n", g_nBestRatio);
    std::printf("  direct call asking the handle / direct (fastest)   %5.2f\n", g_nAskingRatio);
    std::printf("  forwarded / direct asking the handle (fastest)     %5.2f\n", g_nOverAsking);
  }
  if (r.Ratio("BM_ForwardedTwoHandles/real_time", "BM_Direct/real_time", &ratio)) {
    std::printf("  two handles taking turns (cache misses) / direct   %5.2f\n", ratio);
  }
  double one = r.Time("BM_Crew/Forwarded1Thread/real_time");
  double eight = r.Time("BM_Crew/Forwarded8Threads/real_time");
  if (one > 0 && eight > 0) {
    std::printf("  8 threads' throughput / one thread's (own handles) %5.2f\n",
                kThreads * one / eight);
  }
  double direct_one = r.Time("BM_Crew/Direct1Thread/real_time");
  double direct_eight = r.Time("BM_Crew/Direct8Threads/real_time");
  if (direct_one > 0 && direct_eight > 0) {
    std::printf("  the same for direct session calls (machine's share) %5.2f\n",
                kThreads * direct_one / direct_eight);
  }
  std::printf("  (%u hardware threads)\n", std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) { return qg::RunBenchmarks(argc, argv, PrintRatios); }
