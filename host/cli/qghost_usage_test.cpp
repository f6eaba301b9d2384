// The command line's own help, as the program prints it: --help on
// standard output with success; no verb, an unknown verb or option on
// standard error with status 2, what was wrong named first; --version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

Outcome Qghost(const std::string& arguments) {
  const char* build = std::getenv("QG_BUILD_DIR");
  const std::string bin = build != nullptr ? std::string(build) + "/bin/qghost" : "qghost";
  char err_path[] = "/tmp/qghost_usage_XXXXXX";
  const int fd = mkstemp(err_path);
  Outcome run;
  if (fd < 0) return run;
  close(fd);
  FILE* pipe = popen(("'" + bin + "' " + arguments + " 2>'" + err_path + "'").c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::ostringstream err;
  err << std::ifstream(err_path).rdbuf();
  run.err = err.str();
  unlink(err_path);
  return run;
}

TEST(QghostUsage, HelpNamesVerbsModulesAndEnvironment) {
  const Outcome help = Qghost("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"tour", "maria", "net", "test", "web", "qg300maria", "qg300net",
                           "qg300web", "qg300test", "QG_LIB_DIR", "QG_REGISTRY_ROOT",
                           "--verbose", "--version"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;
  }
  const Outcome none = Qghost("");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "") << "usage goes to standard error";
  EXPECT_EQ(none.err.rfind("usage: qghost", 0), 0u) << none.err;
}

// Help never runs the verb: no module named --help is loaded, no file of
// that name read, no recording started, no program of that name run.
TEST(QghostUsage, HelpOfEachVerbOnStandardOutput) {
  for (const char* verb : {"tour", "maria walk", "maria query", "net call", "test dump",
                           "test record", "test xvfb", "test play", "web render"}) {
    const Outcome help = Qghost(std::string(verb) + " --help");
    EXPECT_EQ(help.status, 0) << verb << help.err;
    EXPECT_EQ(help.err, "") << verb;
    EXPECT_EQ(help.out.rfind(std::string("usage: qghost ") + verb, 0), 0u) << help.out;
  }
}

TEST(QghostUsage, WhatIsWrongIsNamedBeforeTheUsage) {
  struct Case {
    const char* arguments;
    const char* first_line;
  };
  for (const Case& c : {Case{"mraia", "qghost: unknown verb 'mraia'\nusage: qghost "},
                        Case{"maria mraia", "qghost: maria: unknown verb 'mraia'\nusage:"},
                        Case{"maria walk --sokcet=/x",
                             "qghost: maria walk: unknown option '--sokcet'\n"
                             "usage: qghost maria walk"}}) {
    const Outcome bad = Qghost(c.arguments);
    EXPECT_EQ(bad.status, 2) << c.arguments;
    EXPECT_EQ(bad.out, "") << c.arguments;
    EXPECT_EQ(bad.err.rfind(c.first_line, 0), 0u) << bad.err;
  }
}

TEST(QghostUsage, VersionNamesEveryModule) {
  const Outcome version = Qghost("--version");
  EXPECT_EQ(version.status, 0) << version.out << version.err;
  for (const char* line : {"qg300maria 30.0.67.0\n", "qg300net 30\n", "qg300web 30\n",
                           "qg300test 30.0.344.2\n"}) {
    EXPECT_NE(version.out.find(line), std::string::npos) << line << version.out;
  }
}

}  // namespace
