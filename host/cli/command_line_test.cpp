// The command line read against the verb table, and the one-line form of
// errors on standard error.
#include "host/cli/command_line.h"

#include <gtest/gtest.h>

#include "errors/xerror.h"

#include <sstream>
#include <string>
#include <vector>

namespace qghost {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, OptionsAsTwoWordsOrJoinedByEquals) {
  struct Case {
    Words words;
    Words args;
  };
  const Case cases[] = {
      {{"maria", "walk", "--socket=/tmp/s", "--user", "u", "--database=d=e", "--table", "t",
        "--key=k", "--backward"},
       {"walk", "--socket", "/tmp/s", "--user", "u", "--database", "d=e", "--table", "t", "--key",
        "k", "--backward"}},
      // A value that looks like an option is still the option's value...
      {{"maria", "walk", "--user", "--x", "--socket", "s"}, {"walk", "--user", "--x", "--socket", "s"}},
      // ...but for the password, which is then asked for.
      {{"maria", "walk", "--password", "--user=x", "--socket", "s"},
       {"walk", "--password", "--user", "x", "--socket", "s"}},
      {{"maria", "walk", "--socket", "s", "--password"}, {"walk", "--socket", "s", "--password"}},
      {{"maria", "walk", "--password="}, {"walk", "--password", ""}},
      // --verbose anywhere, taken out of the verb's words.
      {{"--verbose", "test", "play", "d", "--verbose", "L", "--journal=j"},
       {"play", "d", "L", "--journal", "j"}},
      // After the command of xvfb, every word is the command's.
      {{"test", "xvfb", "ls", "--help", "--x=y"}, {"xvfb", "ls", "--help", "--x=y"}},
      {{"tour"}, {}},
      {{"tour", "qg300maria"}, {"qg300maria"}},
      {{"net", "convert", "I4", "-5"}, {"convert", "I4", "-5"}},
      {{"net", "call", "a.dll", "C", "M", "I4:1", "--new", "TEXT:x"},
       {"call", "a.dll", "C", "M", "I4:1", "--new", "TEXT:x"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(c.words);
    ASSERT_EQ(line.outcome, CommandLine::kRun) << c.words[0] << " " << line.problem;
    EXPECT_EQ(line.args, c.args) << c.words[0];
  }
  EXPECT_TRUE(ReadCommandLine({"--verbose", "test", "play", "d", "L"}).verbose);
  EXPECT_FALSE(ReadCommandLine({"test", "play", "d", "L"}).verbose);
}

TEST(CommandLine, HelpOnEveryVerbWinsOverWhatElseIsWrong) {
  for (const VerbSpec& spec : Verbs()) {
    Words words = {spec.verb};
    if (spec.sub != nullptr) words.push_back(spec.sub);
    for (const Words& tail : {Words{"--help"}, Words{"-h"}, Words{"--nonsense", "--help"},
                              Words{"--help", "extra", "words", "--x=1"}}) {
      Words all = words;
      all.insert(all.end(), tail.begin(), tail.end());
      const CommandLine line = ReadCommandLine(all);
      EXPECT_EQ(line.outcome, CommandLine::kHelp) << all[0] << " " << all[1];
      const std::string usage = Usage(line);
      const std::string synopsis =
          std::string("usage: qghost ") + spec.verb + (spec.sub ? std::string(" ") + spec.sub : "");
      EXPECT_EQ(usage.compare(0, synopsis.size(), synopsis), 0) << usage;
    }
  }
  // A module's verb without its sub-verb: all of its sub-verbs.
  const CommandLine maria = ReadCommandLine({"maria", "--help"});
  EXPECT_EQ(maria.outcome, CommandLine::kHelp);
  for (const char* sub : {"connect", "demo", "walk", "query"}) {
    EXPECT_NE(Usage(maria).find(std::string("qghost maria ") + sub), std::string::npos) << sub;
  }
  for (const Words& words : {Words{"--help"}, Words{"help"}, Words{"-h"}}) {
    const CommandLine line = ReadCommandLine(words);
    EXPECT_EQ(line.outcome, CommandLine::kHelp);
    EXPECT_NE(Usage(line).find("QG_LIB_DIR"), std::string::npos);
  }
  EXPECT_EQ(ReadCommandLine({"--version"}).outcome, CommandLine::kVersion);
}

TEST(CommandLine, WhatIsWrongIsNamed) {
  struct Case {
    Words words;
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {{"mraia"}, "", "unknown verb 'mraia'"},
      {{"--frobnicate"}, "", "unknown option '--frobnicate'"},
      {{"maria", "wlak"}, "maria", "unknown verb 'wlak'"},
      {{"maria", "walk", "--sokcet=/s"}, "maria walk", "unknown option '--sokcet'"},
      {{"maria", "walk", "--backward=yes"}, "maria walk", "option '--backward' takes no value"},
      {{"maria", "walk", "--user"}, "maria walk", "option '--user' needs a value"},
      {{"maria", "walk", "stray"}, "maria walk", "too many arguments"},
      {{"net", "convert", "I4"}, "net convert", "missing arguments"},
      {{"test", "dump"}, "test dump", "missing arguments"},
      {{"web", "render", "a", "b"}, "web render", "too many arguments"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(c.words);
    EXPECT_EQ(line.outcome, CommandLine::kUsage) << c.problem;
    EXPECT_EQ(line.name, c.name) << c.problem;
    EXPECT_EQ(line.problem, c.problem);
  }
  // No verb at all, or a module's verb alone: the usage, with no problem.
  for (const Words& words : {Words{}, Words{"web"}}) {
    const CommandLine line = ReadCommandLine(words);
    EXPECT_EQ(line.outcome, CommandLine::kUsage);
    EXPECT_EQ(line.problem, "");
  }
}

TEST(ErrorText, OneLineOfAnyText) {
  EXPECT_EQ(OneLine("Access denied\r\n\r\n  for   user\tu\r\n"), "Access denied; for user u");
  EXPECT_EQ(OneLine("a\nb\rc"), "a; b; c");
  EXPECT_EQ(OneLine("\r\n \r\n"), "");
}

TEST(ErrorText, ReasonOfAnErrorObject) {
  CXError denied;
  denied.AddUserMessageText(u"Cannot connect to the server.\r\n"
                            u"Connection error on data source <localhost> (error 1045).\r\n"
                            u"Access denied for user 'u'@'localhost' (using password: YES)");
  CXError connection;
  connection.AddInfo(EIT_BASECODE, 1045);
  denied.vAddSubError(&connection, false, true);
  EXPECT_EQ(ErrorReason(denied),
            "cannot connect to the server: Connection error on data source <localhost> "
            "(error 1045): Access denied for user 'u'@'localhost' (using password: YES)");

  CXError one;
  one.AddUserMessageText(u"File <t> does not exist.");
  one.AddInfo(EIT_BASECODE, 1146);
  EXPECT_EQ(ErrorReason(one), "file <t> does not exist (error 1146)");
  CXError named;
  named.AddUserMessageText(u"MariaDB went away\r\n\r\nError 2006 from the server");
  EXPECT_EQ(ErrorReason(named), "MariaDB went away: Error 2006 from the server");
  CXError system;
  system.SetSystemErrorText(2, u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(ErrorReason(system), "The system cannot find the file specified.");
  EXPECT_EQ(ErrorReason(CXError()), "no reason given");
}

TEST(ErrorText, EachLineNamesTheVerbAndEndsWithLfAlone) {
  std::ostringstream target;
  {
    ErrorLines lines(target.rdbuf(), "qghost: maria walk: ");
    std::ostream err(&lines);
    err << "cannot connect: " << "denied\r\n";
    err << "qghost: already named\n" << "half" << std::flush << " a line\n";
    err << "a last line without its end";
  }
  EXPECT_EQ(target.str(),
            "qghost: maria walk: cannot connect: denied\n"
            "qghost: already named\n"
            "qghost: maria walk: half a line\n"
            "qghost: maria walk: a last line without its end");
  // A usage text passes as written.
  std::ostringstream usage;
  {
    ErrorLines lines(usage.rdbuf(), "qghost: web render: ");
    std::ostream err(&lines);
    err << "bad size\nusage: qghost web render\n       [--size WxH]\n";
  }
  EXPECT_EQ(usage.str(),
            "qghost: web render: bad size\nusage: qghost web render\n       [--size WxH]\n");
}

}  // namespace
}  // namespace qghost
