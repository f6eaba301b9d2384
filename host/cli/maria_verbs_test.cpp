// qghost maria against a private MariaDB server, on private copies of the
// libraries (their module-wide state is their own).
#include "host/cli/maria_verbs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/mariadb/testing/mariadb_server.h"
#include "host/cli/command_line.h"
#include "host/cli/private_libraries.h"

namespace qghost {
namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each call: its exit status, the first line of its error output (it
// begins so and holds none of the words it must not), and its output.
TEST(MariaVerbs, CallsTable) {
  const qg::rig::MariaDBServer* server = qg::rig::TestServer();
  ASSERT_NE(nullptr, server);
  qg::rig::TestDatabase db;
  ASSERT_TRUE(server->RunSql("USE `" + db.Name() +
                             "`; CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(20)); "
                             "INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
  std::string lib_dir = CopyPrivateLibraries("maria_verbs");
  const std::string user = qg::rig::kPasswordAccount.pszUser;
  const std::string password = qg::rig::kPasswordAccount.pszPassword;
  const std::string source = std::string(server->Host()) + ":" + std::to_string(server->Port());
  const std::vector<std::string> by_socket = {"--socket", server->Socket(), "--user", user};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> more) {
    head.insert(head.end(), more.begin(), more.end());
    return head;
  };
  const std::vector<std::string> walk = {"--database", db.Name(), "--table", "t"};
  // Without a terminal, --password without a value cannot be asked for.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) close(tty);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* mysql_pwd;  // MYSQL_PWD for the call, when not null
    int status;
    std::string first;           // the first error line begins so
    std::string out;             // the whole output, when not "-"
    std::vector<std::string> not_said = {};  // nowhere in the error output
    std::string said = {};                   // somewhere in the error output
    std::string dumped = {};  // in the driver's whole report, kept for --verbose
  } cases[] = {
      {"connect by socket", with({"connect"}, with(by_socket, {"--password", password})),
       nullptr, 0, "", "open: ok\nbegin: ok\ncommit: ok\ndisconnect: ok\n"},
      {"connect with the older words", {"connect", source, user, password, db.Name()}, nullptr,
       0, "", "open: ok\nbegin: ok\ncommit: ok\ndisconnect: ok\n"},
      {"connect with a wrong password",
       with({"connect"}, with(by_socket, {"--password", "wrong"})), nullptr, 1,
       "open: cannot connect to the server: Connection error on data source <" +
           server->Socket() + "> (error 1045): Access denied for user",
       "", {"<localhost>"}, "(error 1045)", "data source <" + server->Socket() + ">"},
      {"connect without a server", {"connect", "--user", user}, nullptr, 2,
       "give the server as --socket PATH or as --host H --port N", ""},
      {"connect with a walk's option", with({"connect", "--table", "t"}, by_socket), nullptr, 2,
       "unknown option --table", ""},
      {"walk with a wrong password",
       with({"walk"}, with(by_socket, with(walk, {"--key", "id", "--password", "wrong"}))),
       nullptr, 1,
       "open t: cannot connect to the server: Connection error on data source <" +
           server->Socket() + "> (error 1045): Access denied for user",
       "",
       {"does not exist", "<localhost>"}, "(error 1045)", "data source <" + server->Socket() + ">"},
      {"walk with the password in MYSQL_PWD", with({"walk"}, with(by_socket, with(walk, {"--key", "id"}))),
       password.c_str(), 0, "", "1\ta\n2\tb\n"},
      {"a given password outweighs MYSQL_PWD",
       with({"walk"}, with(by_socket, with(walk, {"--key", "id", "--password", password}))),
       "wrong", 0, "", "1\ta\n2\tb\n"},
      {"a key the table does not have",
       with({"walk"}, with(by_socket, with(walk, {"--key", "nokey", "--password", password}))),
       nullptr, 1, "read t along nokey: unknown key <nokey>", ""},
      {"a seek that finds nothing",
       with({"walk"},
            with(by_socket, with(walk, {"--key", "id", "--seek", "9", "--password", password}))),
       nullptr, 1, "no record of t where id = 9", ""},
      {"a seek of a text along a number",
       with({"walk"},
            with(by_socket, with(walk, {"--key", "id", "--seek", "abc", "--password", password}))),
       nullptr, 1, "no record of t where id = abc", ""},
      {"one row changed",
       with({"query"}, with(by_socket, {"--database", db.Name(), "--password", password, "--sql",
                                        "UPDATE t SET s = 'c' WHERE id = 1"})),
       nullptr, 0, "", "1 row changed\n"},
      {"no verb", {}, nullptr, 2, "a verb is needed", ""},
      {"demo with words", {"demo", "x"}, nullptr, 2, "demo takes no arguments", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mysql_pwd != nullptr) setenv("MYSQL_PWD", c.mysql_pwd, 1);
    std::ostringstream out, err;
    EXPECT_EQ(c.status, RunMariaVerb(lib_dir, c.args, out, err)) << err.str();
    unsetenv("MYSQL_PWD");
    EXPECT_EQ(0u, FirstLine(err.str()).rfind(c.first, 0)) << err.str();
    if (c.out != "-") {
      EXPECT_EQ(c.out, out.str());
    }
    EXPECT_NE(std::string::npos, err.str().find(c.said)) << err.str();
    for (const std::string& word : c.not_said) {
      EXPECT_EQ(std::string::npos, err.str().find(word)) << err.str();
      if (!c.dumped.empty()) {
        EXPECT_EQ(std::string::npos, KeptErrorDumps().back().find(word)) << KeptErrorDumps().back();
      }
    }
    // One line a failure.
    if (!err.str().empty() && c.status == 1) {
      EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    }
    if (!c.dumped.empty()) {
      ASSERT_FALSE(KeptErrorDumps().empty());
      EXPECT_NE(std::string::npos, KeptErrorDumps().back().find(c.dumped))
          << KeptErrorDumps().back();
    }
  }
  if (tty < 0) {
    std::ostringstream out, err;
    EXPECT_EQ(2, RunMariaVerb(lib_dir, with({"walk"}, with(by_socket, with(walk, {"--key", "id", "--password"}))),
                              out, err));
    EXPECT_EQ("--password needs a value: no terminal to ask it on (or set MYSQL_PWD)",
              FirstLine(err.str()));
  }
  std::system(("rm -rf '" + lib_dir + "'").c_str());
}

// The demo's folders (/tmp/qgmaria.*) whose owner record names `pid`.
std::vector<std::string> FoldersOf(pid_t pid) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("qgmaria.", 0) != 0) continue;
    std::ifstream in(entry.path() / "owner.pid");
    long owner = 0;
    if (in >> owner && owner == pid) found.push_back(entry.path().string());
  }
  return found;
}

// Processes whose command line names `folder`.
int ProcessesUsing(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(folder) != std::string::npos) ++count;
  }
  return count;
}

// An interrupt early or late in the demo's start: the demo ends by the
// interrupt, its folders (data, keys) and its processes (the installer,
// the server) gone. Each interrupt comes at a stage the demo has reached,
// not after a time: as soon as its folders exist (certificates,
// installer), and as soon as it names its running server.
TEST(MariaVerbs, InterruptedDemoLeavesNothing) {
  const char* build = std::getenv("QG_BUILD_DIR");
  if (build == nullptr) GTEST_SKIP() << "QG_BUILD_DIR names no build";
  const std::string bin = std::string(build) + "/bin/qghost";
  for (const char* stage : {"", "server on "}) {
    SCOPED_TRACE(stage);
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pipe_fds[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(pipe_fds[0]);
      execl(bin.c_str(), bin.c_str(), "maria", "demo", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    std::vector<std::string> folders;
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd p = {pipe_fds[0], POLLIN, 0};
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      if (folders.empty()) folders = FoldersOf(child);
      if (!folders.empty() && printed.find(stage) != std::string::npos) break;
      if (poll(&p, 1, 10) == 1) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        printed.append(buffer, static_cast<size_t>(n));
      }
    }
    // Still running: the interrupt comes before the demo's end.
    ASSERT_EQ(std::string::npos, printed.find("server stopped")) << printed;
    ASSERT_FALSE(folders.empty()) << printed;
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    close(pipe_fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    for (const std::string& folder : folders) {
      EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
      EXPECT_EQ(0, ProcessesUsing(folder)) << folder;
    }
  }
}

}  // namespace
}  // namespace qghost
