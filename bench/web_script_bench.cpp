// Synchronous scripts: 1000 vbExecuteJavascript_RetVal("1+1"), p50 and p99,
// against a raw Runtime.evaluate loop, in the same run.
//
// The module's side: the browser control's synchronous script call, which
// sends Runtime.evaluate on its page's session through the module's
// DevTools connection, waits for the reply and converts the value.
// The raw side: a minimal DevTools client of this file's own, sharing no
// code with the module: a second browser process started with the module
// browser's own command line (another profile folder) on a DevTools pipe of
// its own; one blank page attached in flat mode, then each evaluate written
// as one NUL-ended JSON frame and the pipe read on the same thread until
// the frame carrying its id comes (other frames skipped, the value not
// converted).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bench/ratio_reporter.h"
#include "browser/cef_browser.h"
#include "browser/cef_manager.h"
#include "browser/engine.h"
#include "errors/module_errors.h"
#include "host/core/string_memory.h"
#include "support/frame/module_services.h"
#include "support/platform/module.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;

void Percentiles(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

bool Start() {
  static qghost::StringMemory memory;
  qg::Services().piStringMemory = &memory;
  void* instance = qg::ModuleOf(reinterpret_cast<const void*>(&Start));
  return qg::web::CIKQMCef::Instance().InitializeDefault(instance, nullptr);
}

// The minimal client: the child's fd 3 takes commands, its fd 4 gives
// replies and events, each frame ended by a NUL byte.
class RawClient {
 public:
  ~RawClient() {
    if (cmd_ >= 0) close(cmd_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
  }

  // Starts the browser with the module browser's command line, in a
  // profile folder of its own.
  bool Start(pid_t module_browser) {
    std::ifstream in("/proc/" + std::to_string(module_browser) + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char folder[] = "/tmp/qg_raw_devtools_XXXXXX";
    if (line.empty() || mkdtemp(folder) == nullptr) return false;
    profile_ = folder;
    std::vector<std::string> args;
    for (size_t at = 0; at < line.size();) {
      size_t end = line.find('\0', at);
      if (end == std::string::npos) end = line.size();
      std::string a = line.substr(at, end - at);
      if (a.rfind("--user-data-dir=", 0) == 0) a = "--user-data-dir=" + profile_;
      if (a.rfind("--remote-debugging-port=", 0) != 0) args.push_back(a);
      at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int cmd[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cmd) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      const int c = fcntl(cmd[1], F_DUPFD, 10), o = fcntl(out[1], F_DUPFD, 10);
      if (dup2(c, 3) != 3 || dup2(o, 4) != 4) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(cmd[1]);
    close(out[1]);
    cmd_ = cmd[0];
    out_ = out[0];
    return true;
  }

  // Sends a command and reads frames until the one with its id: that
  // frame, or empty when the pipe ends.
  std::string Call(const std::string& method, const std::string& params,
                   const std::string& session = {}) {
    const int64_t id = next_id_++;
    std::string frame = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                        "\",\"params\":" + params;
    if (!session.empty()) frame += ",\"sessionId\":\"" + session + "\"";
    frame += "}";
    frame.push_back('\0');
    for (size_t sent = 0; sent < frame.size();) {
      const ssize_t n = send(cmd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return {};
      sent += static_cast<size_t>(n);
    }
    const std::string mark = "\"id\":" + std::to_string(id) + ",";
    for (;;) {
      size_t end;
      while ((end = buffer_.find('\0')) != std::string::npos) {
        std::string got = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // Replies start with their id; events carry none at their start.
        if (got.compare(0, mark.size() + 1, "{" + mark) == 0) return got;
      }
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int cmd_ = -1;
  int out_ = -1;
  int64_t next_id_ = 1;
  std::string buffer_;
  std::string profile_;
};

// The text of "name":"..." in a frame.
std::string Field(const std::string& frame, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t at = frame.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  return frame.substr(begin, frame.find('"', begin) - begin);
}

void RawEvaluate(benchmark::State& state) {
  RawClient client;
  const pid_t module_browser = qg::web::CIKQMCef::Instance().GetEngine()->Conn().Pid();
  if (!client.Start(module_browser)) {
    state.SkipWithError("the raw client's browser did not start");
    return;
  }
  const std::string target_id =
      Field(client.Call("Target.createTarget", "{\"url\":\"about:blank\"}"), "targetId");
  const std::string session = Field(
      client.Call("Target.attachToTarget",
                  "{\"targetId\":\"" + target_id + "\",\"flatten\":true}"),
      "sessionId");
  if (target_id.empty() || session.empty()) {
    state.SkipWithError("no page on the raw client's browser");
    return;
  }
  const std::string params = "{\"expression\":\"1+1\"}";
  for (int i = 0; i < 20; ++i) client.Call("Runtime.evaluate", params, session);  // warm-up
  for (auto _ : state) {
    std::vector<double> us;
    for (int i = 0; i < kCalls; ++i) {
      const auto t0 = Clock::now();
      const std::string reply = client.Call("Runtime.evaluate", params, session);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (reply.empty() || reply.find("\"result\"") == std::string::npos) {
        state.SkipWithError("evaluate failed");
        return;
      }
    }
    Percentiles(state, us);
  }
}

void SyncScript(benchmark::State& state) {
  stCreationBrowser record{};
  record.nVersion = 6;
  record.bWindowless = 1;
  record.nBackground = -1;
  record.pszURL = u"about:blank";
  IKQMBrowserCef* b = qg::web::CIKQMCef::Instance().CreateBrowser(&record);
  if (b == nullptr) {
    state.SkipWithError("no browser");
    return;
  }
  for (auto _ : state) {
    std::vector<double> us;
    for (int i = 0; i < kCalls; ++i) {
      CAny value;
      _CXErrorModule80 error;
      const auto t0 = Clock::now();
      const bool ok = b->vbExecuteJavascript_RetVal(u"1+1", nullptr, &value, &error);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!ok) state.SkipWithError("script failed");
    }
    Percentiles(state, us);
  }
  b->Release();
}

void PrintRatios(const qg::RatioReporter& r) {
  const std::string ours = "vbExecuteJavascript_RetVal/iterations:1/real_time";
  const std::string raw = "raw_Runtime.evaluate/iterations:1/real_time";
  const double raw50 = r.Counter(raw, "p50_us"), raw99 = r.Counter(raw, "p99_us");
  if (raw50 <= 0 || raw99 <= 0) return;
  std::printf("\np50 %.0f us / %.0f us raw: %.2f\np99 %.0f us / %.0f us raw: %.2f\n",
              r.Counter(ours, "p50_us"), raw50, r.Counter(ours, "p50_us") / raw50,
              r.Counter(ours, "p99_us"), raw99, r.Counter(ours, "p99_us") / raw99);
}

}  // namespace

int main(int argc, char** argv) {
  if (!Start()) {
    std::fprintf(stderr, "the browser engine did not start\n");
    return 1;
  }
  benchmark::RegisterBenchmark("raw_Runtime.evaluate", RawEvaluate)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("vbExecuteJavascript_RetVal", SyncScript)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  const int status = qg::RunBenchmarks(argc, argv, PrintRatios);
  qg::web::CIKQMCef::Instance().Shutdown();
  return status;
}
