#include "host/cli/maria_demo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "driver/mariadb/testing/private_server.h"
#include "host/cli/maria_walk.h"

namespace qghost {
namespace {

// The signals that end the demo early, and the pipe their handler writes
// the signal's number to (-1 when no guard is set).
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_signal_pipe[2] = {-1, -1};

extern "C" void OnEndingSignal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

// The processes below this one (children, theirs, ...), read from /proc.
std::vector<pid_t> Descendants() {
  std::multimap<pid_t, pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) continue;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // "pid (name) state ppid": the name may hold blanks; the fields are
    // counted after the last ')'.
    const char* close = std::strrchr(line, ')');
    char state = 0;
    long parent = 0;
    if (close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2) {
      children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  std::vector<pid_t> found;
  std::vector<pid_t> todo = {getpid()};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    auto [first, last] = children.equal_range(p);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return found;
}

// The server's folders this process made: /tmp/qgmaria.* whose owner
// record names it.
std::vector<std::string> OwnFolders() {
  std::vector<std::string> found;
  DIR* tmp = opendir("/tmp");
  if (tmp == nullptr) return found;
  while (const dirent* e = readdir(tmp)) {
    if (std::strncmp(e->d_name, "qgmaria.", 8) != 0) continue;
    const std::string folder = std::string("/tmp/") + e->d_name;
    FILE* f = std::fopen((folder + "/owner.pid").c_str(), "r");
    if (f == nullptr) continue;
    long owner = 0;
    if (std::fscanf(f, "%ld", &owner) != 1) owner = 0;
    std::fclose(f);
    if (owner == getpid()) found.push_back(folder);
  }
  closedir(tmp);
  return found;
}

// While it lives, an interrupt (Ctrl-C), a termination or a hang-up ends
// the demo after the processes it started (the server, its installer and
// their children) are killed and the server's folders (data, keys)
// removed; the process then ends by the same signal.
class InterruptGuard {
 public:
  InterruptGuard() {
    if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &action, &saved_[i]);
    }
    watcher_ = std::thread([] {
      unsigned char byte = 0;
      ssize_t n;
      while ((n = read(g_signal_pipe[0], &byte, 1)) < 0 && errno == EINTR) {
      }
      if (n != 1 || byte == 0) return;  // the guard goes
      // The processes go first, so that nothing writes into the folders
      // while they go. The demo's own thread goes on meanwhile and may
      // start another step (a process, the folder): rounds until one finds
      // nothing, for at most about three seconds.
      for (int round = 0, quiet = 0; round < 150 && quiet < 5; ++round) {
        const std::vector<pid_t> processes = Descendants();
        for (pid_t pid : processes) kill(pid, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<std::string> folders = OwnFolders();
        for (const std::string& folder : folders) {
          std::error_code ec;
          std::filesystem::remove_all(folder, ec);
        }
        quiet = processes.empty() && folders.empty() ? quiet + 1 : 0;
        usleep(20000);
      }
      signal(byte, SIG_DFL);
      raise(byte);
      _exit(128 + byte);
    });
  }
  ~InterruptGuard() {
    if (!watcher_.joinable()) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
    const unsigned char stop = 0;
    (void)!write(g_signal_pipe[1], &stop, 1);
    watcher_.join();
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction saved_[std::size(kEndingSignals)] {};
  std::thread watcher_;
};

}  // namespace

int RunMariaDemo(const std::string& lib_dir, std::ostream& out, std::ostream& err) {
  qg::rig::ClearClientEnvironment();
  InterruptGuard guard;
  qg::rig::MariaDBServer server;
  std::string problem;
  // Each stage shows as it is reached, also through a pipe.
  out << "-- starting a private MariaDB server\n" << std::flush;
  if (!server.Start(&problem)) {
    err << "the MariaDB server did not start: " << problem << '\n';
    return 1;
  }
  out << "server on " << server.Socket() << '\n' << std::flush;
  const std::string load =
      "CREATE DATABASE qgt_demo; USE qgt_demo; "
      "CREATE TABLE city (id INT PRIMARY KEY, country CHAR(2), name VARCHAR(40), "
      "population INT NULL, KEY country (country, name)) ENGINE=InnoDB; "
      "INSERT INTO city VALUES (1, 'FR', 'Paris', 2102650), (2, 'FR', 'Lyon', 522250), "
      "(3, 'DE', 'Berlin', 3755251), (4, 'DE', 'Hamburg', 1892122), "
      "(5, 'IT', 'Roma', 2749031), (6, 'IT', 'Milano', NULL), (7, 'ES', 'Madrid', 3332035), "
      "(8, 'PT', 'Lisboa', 545796), (9, 'FR', 'Marseille', 873076), "
      "(10, 'DE', 'K\xC3\xB6ln', 1084831); "
      "GRANT ALL ON qgt_demo.* TO '" +
      std::string(qg::rig::kPasswordAccount.pszUser) + "'@'%'";
  if (!server.RunSql(load, &problem)) {
    err << "cannot load the sample table: " << problem << '\n';
    return 1;
  }
  out << "loaded table city (id, country, name, population) with 10 rows\n";
  WalkOptions options;
  options.socket = server.Socket();
  options.user = qg::rig::kPasswordAccount.pszUser;
  options.password = qg::rig::kPasswordAccount.pszPassword;
  options.database = "qgt_demo";
  options.table = "city";
  options.key = "country";
  int status = 0;
  auto step = [&](const char* title) {
    out << "-- " << title << '\n';
    if (status == 0) status = RunMariaWalk(lib_dir, options, out, err);
  };
  step("walk along the key country (country, name): first, then next to the end");
  options.backward = true;
  step("the same key backwards: last, then previous to the start");
  options.backward = false;
  options.key = "population";
  step("along population (NULL first)");
  options.key = "id";
  options.has_seek = true;
  options.seek = "6";
  step("seek id 6, then next to the end");
  out << "-- writes through the driver: add Nice, modify Milano's population, delete Lisboa\n";
  options.has_seek = false;
  if (status == 0) {
    status = RunMariaWrites(
        lib_dir, options,
        {{WalkWrite::kInsert, "", {{0, "11"}, {1, "FR"}, {2, "Nice"}, {3, "342669"}}},
         {WalkWrite::kModify, "6", {{3, "1371498"}}},
         {WalkWrite::kDelete, "8", {}}},
        out, err);
  }
  options.key = "country";
  step("walk along country again");
  server.Stop();
  out << "-- server stopped\n";
  return status;
}

}  // namespace qghost
