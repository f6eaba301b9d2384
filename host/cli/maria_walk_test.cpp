#include "host/cli/maria_walk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "driver/mariadb/testing/mariadb_server.h"
#include "host/cli/private_libraries.h"

namespace qghost {
namespace {

WalkField Text(std::u16string s) {
  WalkField f;
  f.kind = WalkField::kText;
  f.text = std::move(s);
  return f;
}

WalkField Binary(std::string s) {
  WalkField f;
  f.kind = WalkField::kBinary;
  f.bytes = std::move(s);
  return f;
}

TEST(MariaWalkFormat, Fields) {
  struct Case {
    WalkField field;
    std::string line;
  } cases[] = {
      {WalkField(), "\\N"},
      {Text(u""), ""},
      // A text that reads like the NULL mark keeps its backslash escaped.
      {Text(u"\\N"), "\\\\N"},
      {Text(u"a\tb\nc\\d"), "a\\tb\\nc\\\\d"},
      {Text(std::u16string(u"x\0y", 3)), "x\\0y"},
      {Text(u"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // An unpaired surrogate cannot be written as UTF-8.
      {Text(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b"},
      {Binary(std::string("\x00\x7F\xAB\xff", 4)), "007FABFF"},
      {Binary(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, FormatWalkField(c.field));
}

// Plain ASCII goes eight units at a time, and a short text or the end of
// a long one by groups that overlap: a unit that needs more than its own
// byte (every kind, at every place of a group, of a short text and past
// the last full group) is written as it is alone, and so is what follows
// it.
TEST(MariaWalkFormat, UnitsOfEveryKindAtEveryPlaceOfTextsOfEveryLength) {
  struct Kind {
    std::u16string unit;
    std::string written;
  } kinds[] = {
      {u"\\", "\\\\"},       {u"\t", "\\t"},         {std::u16string(1, u'\0'), "\\0"},
      {u"\x1F", "\x1F"},     {u"\x7F", "\x7F"},      {u"\u0080", "\xC2\x80"},
      {u"\u00e9", "\xC3\xA9"}, {u"\u7FFF", "\xE7\xBF\xBF"}, {u"\u8000", "\xE8\x80\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"}, {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xDC00", "\xEF\xBF\xBD"},
  };
  for (const Kind& k : kinds) {
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::u16string text(at, u'a');
        text += k.unit;
        text += std::u16string(length - 1 - at, u'~');
        const std::string expected =
            std::string(at, 'a') + k.written + std::string(length - 1 - at, '~');
        EXPECT_EQ(expected, FormatWalkField(Text(text)))
            << k.written << " at " << at << " of " << length;
        // As the host hands it over, with its length: up to its first NUL.
        const std::string host = k.unit[0] == 0 ? std::string(at, 'a') : expected;
        EXPECT_EQ(host, FormatWalkHostText(text.data(), text.size()))
            << k.written << " at " << at << " of " << length;
      }
    }
  }
  // Plain texts of every length.
  for (size_t length = 0; length <= 20; ++length) {
    EXPECT_EQ(std::string(length, 'z'), FormatWalkField(Text(std::u16string(length, u'z'))));
  }
}

TEST(MariaWalkFormat, HostTextEndsAtItsFirstNulAndKeepsPairsWhole) {
  EXPECT_EQ("", FormatWalkHostText(u""));
  EXPECT_EQ("a\\tb", FormatWalkHostText(u"a\tb\0c"));
  // Long texts are written in pieces: a pair of surrogates across a
  // piece's end, and texts ending at or just past one, come out whole.
  for (size_t before : {254u, 255u, 256u, 511u, 512u}) {
    std::u16string text(before, u'x');
    text += u"\U0001F600\u00e9";
    std::string expected(before, 'x');
    expected += "\xF0\x9F\x98\x80\xC3\xA9";
    EXPECT_EQ(expected, FormatWalkHostText(text.c_str())) << before;
    EXPECT_EQ(std::string(before, 'x'), FormatWalkHostText(std::u16string(before, u'x').c_str()));
  }
}

TEST(MariaWalkFormat, LineJoinsByTabAndEndsWithNewline) {
  EXPECT_EQ("1\t\\N\tA\\tB\n", FormatWalkLine({Text(u"1"), WalkField(), Text(u"A\tB")}));
  EXPECT_EQ("\n", FormatWalkLine({}));
}

TEST(MariaWalkArguments, Accepted) {
  WalkOptions o;
  std::string error;
  ASSERT_TRUE(ParseWalkArguments({"--socket", "/s", "--user", "u", "--database", "d",
                                  "--table", "t", "--key", "k"},
                                 &o, &error))
      << error;
  EXPECT_EQ("/s", o.socket);
  EXPECT_FALSE(o.backward);
  EXPECT_FALSE(o.has_seek);
  EXPECT_EQ(0, o.fetch);
  EXPECT_EQ("", o.password);

  ASSERT_TRUE(ParseWalkArguments({"--host", "127.0.0.1", "--port", "3307", "--user", "u",
                                  "--password", "p", "--database", "d", "--table", "t",
                                  "--key", "k", "--backward", "--fetch", "7", "--seek", ""},
                                 &o, &error))
      << error;
  EXPECT_EQ("127.0.0.1", o.host);
  EXPECT_EQ(3307, o.port);
  EXPECT_EQ("p", o.password);
  EXPECT_TRUE(o.backward);
  EXPECT_EQ(7, o.fetch);
  // An empty seek value is still a seek.
  EXPECT_TRUE(o.has_seek);
  EXPECT_EQ("", o.seek);
}

TEST(MariaWalkArguments, Refused) {
  const std::vector<std::string> rest = {"--user", "u", "--database", "d", "--table", "t",
                                         "--key", "k"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  const std::vector<std::vector<std::string>> cases = {
      with({}),                                                  // no server
      with({"--socket", "/s", "--host", "h", "--port", "1"}),    // both
      with({"--host", "h"}),                                     // no port
      with({"--port", "3306"}),                                  // no host
      with({"--host", "h", "--port", "0"}),
      with({"--host", "h", "--port", "65536"}),
      with({"--host", "h", "--port", "33x"}),
      with({"--socket", "/s", "--fetch", "0"}),
      with({"--socket", "/s", "--fetch", "-3"}),
      with({"--socket", "/s", "--colour"}),
      {"--socket", "/s", "--database", "d", "--table", "t", "--key", "k"},  // no user
      {"--socket", "/s", "--user", "u", "--table", "t", "--key", "k"},      // no database
      {"--socket", "/s", "--user", "u", "--database", "d", "--key", "k"},   // no table
      {"--socket", "/s", "--user", "u", "--database", "d", "--table", "t"}, // no key
      {"--user", "u", "--database", "d", "--table", "t", "--key", "k", "--socket"},
  };
  for (const auto& args : cases) {
    WalkOptions o;
    std::string error;
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_FALSE(ParseWalkArguments(args, &o, &error)) << joined;
    EXPECT_FALSE(error.empty()) << joined;
  }
}

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

TEST(MariaWalk, PrintsEveryRecordAlongTheKeyThroughTheDriver) {
  const qg::rig::MariaDBServer* server = qg::rig::TestServer();
  ASSERT_NE(nullptr, server);
  qg::rig::TestDatabase db;
  ASSERT_TRUE(server->RunSql(
      "USE `" + db.Name() + "`; CREATE TABLE t (id INT PRIMARY KEY, k INT, s VARCHAR(20), "
      "KEY kk (k)); INSERT INTO t VALUES (1, 20, 'tab\there'), (2, 10, NULL), "
      "(3, 20, 'back\\\\slash'), (4, 30, 'line\nfeed')"));
  std::string lib_dir = CopyPrivateLibraries("maria_walk");
  WalkOptions options;
  std::string problem;
  ASSERT_TRUE(ParseWalkArguments({"--socket", server->Socket(), "--user",
                                  qg::rig::kPasswordAccount.pszUser, "--password",
                                  qg::rig::kPasswordAccount.pszPassword, "--database", db.Name(),
                                  "--table", "t", "--key", "k"},
                                 &options, &problem));
  std::ostringstream out, err;
  EXPECT_EQ(0, RunMariaWalk(lib_dir, options, out, err)) << err.str();
  EXPECT_EQ("2\t10\t\\N\n1\t20\ttab\\there\n3\t20\tback\\\\slash\n"
            "4\t30\tline\\nfeed\n",
            out.str());

  options.backward = true;
  std::ostringstream back, back_err;
  EXPECT_EQ(0, RunMariaWalk(lib_dir, options, back, back_err)) << back_err.str();
  EXPECT_EQ("4\t30\tline\\nfeed\n3\t20\tback\\\\slash\n1\t20\ttab\\there\n"
            "2\t10\t\\N\n",
            back.str());

  options.backward = false;
  options.has_seek = true;
  options.seek = "20";
  std::ostringstream seek, seek_err;
  EXPECT_EQ(0, RunMariaWalk(lib_dir, options, seek, seek_err)) << seek_err.str();
  EXPECT_EQ("1\t20\ttab\\there\n3\t20\tback\\\\slash\n4\t30\tline\\nfeed\n", seek.str());

  // A table that is not there: the driver's error on stderr, status 1.
  options.has_seek = false;
  options.table = "missing";
  std::ostringstream none, none_err;
  EXPECT_EQ(1, RunMariaWalk(lib_dir, options, none, none_err));
  EXPECT_EQ("", none.str());
  EXPECT_NE(std::string::npos, none_err.str().find("missing")) << none_err.str();
  std::system(("rm -rf '" + lib_dir + "'").c_str());
}

}  // namespace
}  // namespace qghost
