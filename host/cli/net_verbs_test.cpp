// qghost net call against the fixture assembly, as a user types it: type
// names in any case, generic class names with dots, and failures that say
// why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  std::string text;  // standard output and error
  int status = -1;
};

std::string Build() {
  const char* build = std::getenv("QG_BUILD_DIR");
  return build != nullptr ? build : ".";
}

Outcome Net(const std::string& arguments) {
  // The .NET runtime leaves its own allocations at exit: a sanitizer build's
  // leak check would fail every run that started it.
  const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" + Build() +
                              "/bin/qghost' net " + arguments + " 2>&1";
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.text.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string Fixture() { return "'" + Build() + "/managed/bin/NetFixture/release/NetFixture.dll'"; }

TEST(QghostNetCall, TypeNamesInAnyCaseAndListedInTheUsage) {
  Outcome sum = Net("call " + Fixture() + " Fixture.Values Add i4:2 I4:3");
  EXPECT_EQ(sum.status, 0) << sum.text;
  EXPECT_THAT(sum.text, HasSubstr("5  (code 8)"));
  Outcome usage = Net("call");
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.text, HasSubstr("DATETIME"));
}

TEST(QghostNetCall, GenericClassNamesKeepTheirDottedArguments) {
  Outcome contains =
      Net("call " + Fixture() + " 'System.Collections.Generic.List<System.Int32>' Contains i4:5");
  EXPECT_EQ(contains.status, 0) << contains.text;
  EXPECT_THAT(contains.text, HasSubstr("(code 1)"));
}

TEST(QghostNetCall, FailuresSayWhy) {
  Outcome fragile = Net("call " + Fixture() + " Fixture.Fragile Get");
  EXPECT_EQ(fragile.status, 1);
  EXPECT_THAT(fragile.text, HasSubstr("constructor refused"));
  Outcome narrow = Net("call " + Fixture() + " Fixture.Picks B i4:300");
  EXPECT_EQ(narrow.status, 1);
  EXPECT_THAT(narrow.text, HasSubstr("does not convert to System.Byte"));
}

// An argument out of its type's range is refused, not wrapped.
TEST(QghostNetCall, ArgumentsOutOfTheirTypeAreRefused) {
  for (const char* argument : {"i4:99999999999", "ui1:300", "i2:-40000"}) {
    Outcome add = Net("call " + Fixture() + " Fixture.Values Add " + argument + " I4:0");
    EXPECT_EQ(add.status, 2) << argument << ": " << add.text;
    EXPECT_THAT(add.text, HasSubstr("bad argument")) << argument;
  }
  Outcome edge = Net("call " + Fixture() + " Fixture.Values Add i4:-2147483648 I4:2147483647");
  EXPECT_EQ(edge.status, 0) << edge.text;
  EXPECT_THAT(edge.text, HasSubstr("-1  (code 8)"));
}

// What a new user types, and what qghost answers: the exit code and the
// first line (its beginning), with a part of the rest where it matters and
// a bound on the lines where the output must stay short. A value text the
// conversion would read only in part is refused, not turned into 0.
TEST(QghostNet, AnswersToWhatAUserTypes) {
  struct Row {
    std::string arguments;
    int status;
    std::string first_line;  // the beginning of the output's first line
    std::string also = "";   // a part of the output, when not empty
    size_t max_lines = 0;    // when not 0
  };
  const std::string dll = Fixture();
  const std::string version = "Error definitions: qg300net (30.0.0.0 - QGNETCORE)";
  const Row rows[] = {
      {"convert I4 abc", 2,
       "qghost: net convert: the value \"abc\" does not read as I4 (a whole number)", "", 1},
      {"call " + dll + " Fixture.Values Add I4:x I4:2", 2,
       "qghost: net call: bad argument I4:x: the value \"x\" does not read as I4", "", 1},
      {"convert BOOL maybe", 2, "qghost: net convert: the value \"maybe\" does not read as BOOL"},
      {"convert DATETIME hello", 2,
       "qghost: net convert: the value \"hello\" does not read as DATETIME"},
      {"convert DATETIME '20240102 03:04:05'", 2,
       "qghost: net convert: the value \"20240102 03:04:05\" does not read as DATETIME"},
      {"convert I2 70000", 2, "qghost: net convert: the value \"70000\" does not fit I2"},
      {"convert CARW ab", 2, "qghost: net convert: the value \"ab\" is not one character"},
      {"convert DATETIME 2024-01-02T03:04:05", 0, ".NET System.DateTime 2024-01-02T03:04:05.000"},
      {"convert DATETIME '2024-01-02 03:04:05.5'", 0,
       ".NET System.DateTime 2024-01-02T03:04:05.500"},
      {"convert DATETIME 20240102030405", 0, ".NET System.DateTime 2024-01-02T03:04:05.000"},
      {"convert I4 ' -12'", 0, ".NET System.Int32 -12"},
      {"convert BOOL 1", 0, ".NET System.Boolean True"},
      {"load /nonexistent.dll", 1, "qghost: net load: /nonexistent.dll cannot be loaded",
       "qghost: net load: tried: Assembly </nonexistent.dll> cannot be loaded: Could not load", 6},
      {"load /nonexistent.dll --verbose", 1,
       "qghost: net load: /nonexistent.dll cannot be loaded", version},
      {"find /nonexistent-folder", 1, "qghost: net find: /nonexistent-folder: no such folder", "",
       1},
      {"find " + dll, 1, "qghost: net find: ", "not a folder", 1},
      {"call System.Runtime System.Math Max I4:3", 1,
       "qghost: net call: Invocation error on type <System.Math>: no method Max of System.Math "
       "takes (Int32)",
       "", 1},
      {"call System.Runtime System.Math Max I4:3 --verbose", 1,
       "qghost: net call: Invocation error on type <System.Math>: no method Max", version},
      {"call " + dll + " Fixture.Fragile Get", 1,
       "qghost: net call: An instance of type <Fixture.Fragile> cannot be created: constructor "
       "refused",
       "", 1},
      {"call " + dll + " Fixture.Overloads Scale I2:5", 0, "(no result)"},
      {"call " + dll + " Fixture.Overloads Scale I2:40", 1,
       "qghost: net call: Invocation error on type <Fixture.Overloads>: Scale(): a value written "
       "back does not fit its argument"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    Outcome run = Net(row.arguments);
    EXPECT_EQ(run.status, row.status) << run.text;
    std::string first = run.text.substr(0, run.text.find('\n'));
    EXPECT_EQ(first.substr(0, row.first_line.size()), row.first_line) << run.text;
    if (!row.also.empty()) {
      EXPECT_THAT(run.text, HasSubstr(row.also));
    }
    EXPECT_THAT(run.text, Not(HasSubstr("\r")));
    if (row.max_lines != 0) {
      size_t lines = static_cast<size_t>(std::count(run.text.begin(), run.text.end(), '\n'));
      EXPECT_LE(lines, row.max_lines) << run.text;
    }
  }
}

}  // namespace
