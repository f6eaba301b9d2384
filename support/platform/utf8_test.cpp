#include "support/platform/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace qg {
namespace {

TEST(Utf8Test, EncodesEveryLengthAndPairsOutsideTheBasicPlane) {
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U00010000", "\xF0\x90\x80\x80"},
      {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // NULs kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text);
  }
}

TEST(Utf8Test, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"\xD83D", fffd},                          // high at the end
      {u"\xDE00", fffd},                          // low alone
      {u"\xD83Dx", fffd + "x"},                   // high before a non-surrogate
      {u"\xD83D\xD83D\xDE00", fffd + "\xF0\x9F\x98\x80"},  // high before a pair
      {u"\xDE00\xD83D", fffd + fffd},             // low before high: no pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
  }
  // A pair cut by the text's count is a lone high surrogate.
  const char16_t pair[] = u"\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(pair, 1)), fffd);
}

TEST(Utf8Test, NullReadsAsEmpty) {
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(Utf16ToUtf8(u"x\U0001F600"), "x\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(std::string_view()), u"");
}

// One U+FFFD per maximal ill-formed subsequence, and the bytes after it are
// read again: a lead byte near the end takes nothing that follows it.
TEST(Utf8Test, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"ab\xE2" "A", u"ab\uFFFDA"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},              // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF" "z", u"\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text);
  }
}

}  // namespace
}  // namespace qg
