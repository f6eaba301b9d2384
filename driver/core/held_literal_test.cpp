#include "driver/core/held_literal.h"

#include <gtest/gtest.h>

#include <string>

#include "support/any.h"
#include "support/any_test_fixture.h"

namespace {

class HeldLiteral : public qg::AnyHostTest {};

// The literal of a value with the size it was counted at, in a
// conversation of code page `page`.
std::string Literal(const CAny& value, bool no_backslash_escapes, bool* ok,
                    int32_t page = 65001) {
  size_t counted = 0;
  size_t written = 0;
  std::string out;
  *ok = NAWriteHeldLiteral(value, page, no_backslash_escapes, &counted, nullptr) &&
        NAWriteHeldLiteral(value, page, no_backslash_escapes, &written, &out);
  if (*ok) {
    EXPECT_EQ(counted, written);
    EXPECT_EQ(written, out.size());
  }
  return out;
}

TEST_F(HeldLiteral, WritesEachByteAsTheLexerReadsIt) {
  const std::string bytes("a\0'\\\"\n\r\x1a\x80\xff", 10);
  CAny blob;
  blob.SetBIN(bytes.data(), static_cast<int>(bytes.size()));
  bool ok = false;
  EXPECT_EQ(std::string("_binary'a\\0\\'\\\\\\\"\\n\\r\\Z\x80\xff'"), Literal(blob, false, &ok));
  EXPECT_TRUE(ok);
  // Without backslash escapes a zero byte has no quoted form: hexadecimal.
  EXPECT_EQ("X'6100275C220A0D1A80FF'", Literal(blob, true, &ok));
  EXPECT_TRUE(ok);

  CAny text;
  text.SetDSTRW(u"a'\\\u00e9\u20ac\U0001F600");
  EXPECT_EQ("'a\\'\\\\\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'", Literal(text, false, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ("'a''\\\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'", Literal(text, true, &ok));
  EXPECT_TRUE(ok);

  // In a 1252 conversation: one byte a character, the binary value alike.
  CAny latin;
  latin.SetDSTRW(u"a'\\\u00e9\u20ac\u0081\n");
  EXPECT_EQ("'a\\'\\\\\xe9\x80\x81\\n'", Literal(latin, false, &ok, 1252));
  EXPECT_TRUE(ok);
  EXPECT_EQ("'a''\\\xe9\x80\x81\n'", Literal(latin, true, &ok, 1252));
  EXPECT_TRUE(ok);
  EXPECT_EQ("X'6100275C220A0D1A80FF'", Literal(blob, true, &ok, 1252));
  EXPECT_TRUE(ok);
}

TEST_F(HeldLiteral, LeavesToTheTextWhatItCannotWrite) {
  bool ok = true;
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  CAny surrogate;
  surrogate.SetDSTRW(lone);
  Literal(surrogate, false, &ok);
  EXPECT_FALSE(ok);
  // A zero character: escaped, or without backslash escapes the text's
  // UTF-8 bytes in hexadecimal, as a UTF-8 text.
  const char16_t zero[] = {u'a', 0, u'\'', u'\u00e9', 0xD83D, 0xDE00};
  CAny with_zero;
  with_zero.SetDSTRW(zero, 6);
  EXPECT_EQ("_utf8mb4 X'610027C3A9F09F9880'", Literal(with_zero, true, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ("'a\\0\\'\xc3\xa9\xf0\x9f\x98\x80'", Literal(with_zero, false, &ok));
  EXPECT_TRUE(ok);
  // In 1252: a character it lacks is left to the text; a zero character
  // goes as the text's latin1 bytes.
  Literal(with_zero, true, &ok, 1252);
  EXPECT_FALSE(ok);
  CAny latin_zero;
  latin_zero.SetDSTRW(zero, 4);
  EXPECT_EQ("_latin1 X'610027E9'", Literal(latin_zero, true, &ok, 1252));
  EXPECT_TRUE(ok);
  EXPECT_EQ("'a\\0\\'\xe9'", Literal(latin_zero, false, &ok, 1252));
  EXPECT_TRUE(ok);
  EXPECT_EQ("_latin1 X'00FF27'", NAIntroducedHexLiteral("latin1", "\0\xff'", 3));
  EXPECT_TRUE(NAIsCharsetName("utf8mb4"));
  EXPECT_FALSE(NAIsCharsetName(""));
  EXPECT_FALSE(NAIsCharsetName("x' OR 1"));

  // Held only when large, in a UTF-8 or 1252 conversation, and when the
  // conversation carries every character.
  const std::string large(kNAHeldValueBytes, 'x');
  CAny blob;
  blob.SetBIN(large.data(), static_cast<int>(large.size()));
  EXPECT_TRUE(NAIsHeldValue(blob, 65001, false));
  EXPECT_TRUE(NAIsHeldValue(blob, 1252, false));
  EXPECT_FALSE(NAIsHeldValue(blob, 950, false));
  std::u16string long_text(kNAHeldValueBytes, u'\u00e9');
  CAny held_text;
  held_text.SetDSTRW(long_text.c_str(), static_cast<int>(long_text.size()));
  EXPECT_TRUE(NAIsHeldValue(held_text, 1252, true));
  long_text.back() = u'\u03a9';
  held_text.SetDSTRW(long_text.c_str(), static_cast<int>(long_text.size()));
  EXPECT_FALSE(NAIsHeldValue(held_text, 1252, false));
  EXPECT_TRUE(NAIsHeldValue(held_text, 65001, false));
  CAny small;
  small.SetBIN(large.data(), 100);
  EXPECT_FALSE(NAIsHeldValue(small, 65001, false));
  CAny null_value = blob;
  null_value.SetNull(true);
  EXPECT_FALSE(NAIsHeldValue(null_value, 65001, false));
  CAny number;
  number.SetI4(5);
  EXPECT_FALSE(NAIsHeldValue(number, 65001, false));
}

}  // namespace
