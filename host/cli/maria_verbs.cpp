#include "host/cli/maria_verbs.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/cli/maria_demo.h"
#include "host/cli/maria_query.h"
#include "host/cli/maria_walk.h"
#include "support/platform/utf8.h"

#include "driver/core/host_interfaces.h"
#include "host/cli/maria_module.h"
#include "host/core/driver_objects.h"

namespace qghost {
namespace {

const char kConnectUsage[] =
    "usage: qghost maria connect (--socket PATH | --host H --port N) --user U [--password [P]]\n"
    "         [--database DB]\n"
    "       qghost maria connect <source> <user> <password> [database] [extended]\n";

using PFN_Open = bool (*)(void*, INAConnectionDescription*, intptr_t, void**);
using PFN_Transaction = bool (*)(void*, INAConnectionDescription*, const char16_t*, void**);
using PFN_Disconnect = bool (*)(void*, INAConnectionDescription*, void**);
using PFN_Count = int32_t (*)(void*);

// Says a step's outcome: "step: ok" on the output, or the driver's error
// on the error output.
bool Report(const char* step, bool ok, void** error, std::ostream& out, std::ostream& err) {
  if (ok) {
    out << step << ": ok\n";
  } else {
    err << step << ": " << TakeDriverError(error) << '\n';
  }
  DropDriverError(error);
  return ok;
}

// The words of connect: the walk's server and account options, or the
// older words <source> <user> <password> [database] [extended].
bool ParseConnectArguments(const std::vector<std::string>& args, WalkOptions* options,
                           std::string* extended, std::string* error) {
  if (!args.empty() && args[0].compare(0, 2, "--") != 0) {
    if (args.size() < 3 || args.size() > 5) {
      *error = "connect needs a server, a user and a password";
      return false;
    }
    *options = WalkOptions();
    options->host = args[0];
    options->user = args[1];
    options->password = args[2];
    options->has_password = true;
    options->database = args.size() > 3 ? args[3] : "";
    *extended = args.size() > 4 ? args[4] : "";
    return true;
  }
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--table" || a == "--key" || a == "--seek" || a == "--fetch" || a == "--backward") {
      *error = "unknown option " + a;
      return false;
    }
  }
  rest = args;
  bool has_database = false;
  for (const std::string& a : args) has_database = has_database || a == "--database";
  // The walk's parser wants a table, a key and a database: stand-ins.
  rest.insert(rest.end(), {"--table", "-", "--key", "-"});
  if (!has_database) rest.insert(rest.end(), {"--database", "-"});
  if (!ParseWalkArguments(rest, options, error)) return false;
  if (!has_database) options->database.clear();
  extended->clear();
  return true;
}

int Connect(const std::string& lib_dir, const WalkOptions& options, const std::string& extended,
            std::ostream& out, std::ostream& err) {
  MariaModule module(lib_dir, err);
  if (!module.bIsOpen()) return 1;
  ConnectionDescription description;
  description.owned_by_count = false;
  if (!options.socket.empty()) {
    description.data_source = u"localhost";
    description.extended = u"Unix Socket=" + qg::Utf8ToUtf16(options.socket);
  } else {
    description.data_source = qg::Utf8ToUtf16(
        options.port != 0 ? options.host + ":" + std::to_string(options.port) : options.host);
    description.extended = qg::Utf8ToUtf16(extended);
  }
  description.user = qg::Utf8ToUtf16(options.user);
  description.password = qg::Utf8ToUtf16(options.password);
  description.database = qg::Utf8ToUtf16(options.database);

  void* manager = module.NewManager();
  void* error = nullptr;
  bool ok = manager != nullptr;
  if (!ok) err << "the driver gave no manager\n";
  if (ok) {
    ok = Report("open", Slot<PFN_Open>(manager, kManagerOpenConnection)(manager, &description, 0, &error), &error,
                out, err);
    if (ok) {
      ok = Report("begin",
                  Slot<PFN_Transaction>(manager, kManagerBeginTransaction)(manager, &description, nullptr, &error),
                  &error, out, err) &&
           Report("commit",
                  Slot<PFN_Transaction>(manager, kManagerCommitTransaction)(manager, &description, nullptr, &error),
                  &error, out, err);
      ok = Report("disconnect", Slot<PFN_Disconnect>(manager, kManagerDisconnect)(manager, &description, &error),
                  &error, out, err) &&
           ok;
    }
    Slot<PFN_Count>(manager, kManagerRelease)(manager);
  }
  return ok ? 0 : 1;
}

// Reads a line from the terminal without echoing it. False when there is
// no terminal.
bool AskOnTerminal(const char* prompt, std::string* answer) {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  termios saved{};
  const bool is_terminal = tcgetattr(fd, &saved) == 0;
  if (!is_terminal) {
    close(fd);
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(fd, TCSAFLUSH, &quiet);
  (void)!write(fd, prompt, std::strlen(prompt));
  answer->clear();
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') answer->push_back(c);
  tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!write(fd, "\n", 1);
  close(fd);
  return true;
}

// The password of the account when not given as a word: asked on the
// terminal when so told, else the client library's MYSQL_PWD when set.
bool ResolvePassword(WalkOptions* options, std::ostream& err) {
  if (options->ask_password) {
    if (!AskOnTerminal("Password: ", &options->password)) {
      err << "--password needs a value: no terminal to ask it on (or set MYSQL_PWD)\n";
      return false;
    }
    return true;
  }
  const char* environment = std::getenv("MYSQL_PWD");
  if (!options->has_password && environment != nullptr) options->password = environment;
  return true;
}

}  // namespace

int RunMariaVerb(const std::string& lib_dir, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err) {
  const std::string verb = args.empty() ? "" : args[0];
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  WalkOptions options;
  std::string problem;
  if (verb == "connect") {
    std::string extended;
    if (!ParseConnectArguments(rest, &options, &extended, &problem)) {
      err << problem << '\n' << kConnectUsage;
      return 2;
    }
    if (!ResolvePassword(&options, err)) return 2;
    return Connect(lib_dir, options, extended, out, err);
  }
  if (verb == "demo" && rest.empty()) return RunMariaDemo(lib_dir, out, err);
  if (verb == "walk") {
    if (!ParseWalkArguments(rest, &options, &problem)) {
      err << problem << '\n' << WalkUsage();
      return 2;
    }
    if (!ResolvePassword(&options, err)) return 2;
    return RunMariaWalk(lib_dir, options, out, err);
  }
  if (verb == "query") {
    if (!ParseQueryArguments(rest, &options, &problem)) {
      err << problem << '\n' << QueryUsage();
      return 2;
    }
    if (!ResolvePassword(&options, err)) return 2;
    return RunMariaWalk(lib_dir, options, out, err);
  }
  err << (verb.empty() ? std::string("a verb is needed") : verb == "demo" ? "demo takes no arguments" : "unknown verb " + verb)
      << '\n'
      << kConnectUsage << "      " << WalkUsage() + 6 << QueryUsage()
      << "       qghost maria demo\n"
      << "The password may also come from MYSQL_PWD; --password without a value asks for it.\n";
  return 2;
}

}  // namespace qghost
