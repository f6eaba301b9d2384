// qghost: the command-line host. Verbs: tour [module...], maria, net, test,
// web (see verb_table.cpp).
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "dotnet/connector/net_error.h"
#include "errors/internal_error.h"
#include "host/cli/command_line.h"
#include "host/cli/maria_verbs.h"
#include "host/cli/net_verbs.h"
#include "host/cli/test_verbs.h"
#include "host/cli/tour.h"
#include "host/cli/web_cli.h"
#include "support/frame/execution_protocol.h"
#include "support/platform/module.h"
#include "support/platform/utf8.h"

namespace {

// Each module's version: the text it carries where it has one, else the
// version its CheckVersion answers, else the frame version all four are
// built with. A module that does not load
// is named with the loader's reason.
int PrintVersions(const std::string& lib_dir) {
  int status = 0;
  for (const char* name : qghost::kDeliverables) {
    const std::string path = lib_dir + "/" + name + ".so";
    qg::ModuleHandle module = qg::LoadModule(path.c_str());
    if (module == nullptr) {
      std::cout << name << " not loaded: " << qg::LastLoadFailure() << '\n';
      status = 1;
      continue;
    }
    const std::string module_name = name;
    std::string version;
    if (module_name == "qg300maria") {
      version = qg::Utf16ToUtf8(qg::kModuleVersionMaria);
    } else if (module_name == "qg300test") {
      version = qg::Utf16ToUtf8(qg::kModuleVersionTest);
    } else if (module_name == "qg300net") {
      version = qg::Utf16ToUtf8(qgnet::kNetModuleVersion);
    } else if (auto check = reinterpret_cast<int32_t (*)()>(
                   qg::FindSymbol(module, "CheckVersion"))) {
      version = std::to_string(check());
    } else {
      version = std::to_string(qg::kFrameVersion);
    }
    std::cout << name << ' ' << version << '\n';
    // The .NET runtime and the browser engine pin their modules: none is
    // unloaded before the process ends.
  }
  return status;
}

int Run(const qghost::CommandLine& line, std::ostream& err) {
  const std::string lib_dir = qghost::DefaultLibDir();
  const std::string verb = line.spec->verb;
  if (verb == "tour") {
    std::vector<std::string> modules = line.args;
    if (modules.empty()) modules.assign(std::begin(qghost::kDeliverables),
                                        std::end(qghost::kDeliverables));
    qghost::TourResult result = qghost::RunTour(lib_dir, modules, std::cout);
    std::cout << result.nSteps << " steps, " << result.nFailures << " unexpected\n";
    return result.nFailures == 0 ? 0 : 1;
  }
  if (verb == "net") return qghost::RunNetVerb(lib_dir, line.args, std::cout, err);
  if (verb == "maria") return qghost::RunMariaVerb(lib_dir, line.args, std::cout, err);
  if (verb == "test") return qghost::RunTestVerb(lib_dir, line.args, std::cout, err);
  return qghost::RunWeb(lib_dir, line.args, std::cout, err);
}

}  // namespace

int main(int argc, char** argv) {
  const qghost::CommandLine line = qghost::ReadCommandLine({argv + 1, argv + argc});
  switch (line.outcome) {
    case qghost::CommandLine::kHelp:
      std::cout << qghost::Usage(line);
      return 0;
    case qghost::CommandLine::kVersion:
      return PrintVersions(qghost::DefaultLibDir());
    case qghost::CommandLine::kUsage:
      if (!line.problem.empty()) {
        std::cerr << "qghost: " << (line.name.empty() ? "" : line.name + ": ") << line.problem
                  << '\n';
      }
      std::cerr << qghost::Usage(line);
      return 2;
    case qghost::CommandLine::kRun:
      break;
  }
  qghost::SetVerbose(line.verbose);
  qghost::SetCommandName(line.name);
  int status;
  {
    // The verb's lines on standard error, each "qghost: <verb>: ..." and
    // ended by LF alone.
    qghost::ErrorLines lines(std::cerr.rdbuf(), "qghost: " + line.name + ": ");
    std::ostream err(&lines);
    status = Run(line, err);
    err.flush();
  }
  if (line.verbose) {
    for (const std::string& dump : qghost::KeptErrorDumps()) std::cerr << dump << '\n';
  }
  return status;
}
