#include "driver/core/dual_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DualString, FormsAreMadeOnDemandAndChangesDropTheOther) {
  CDualString held_wide(CDualString::kUtf16, 1252);
  held_wide.AddW(u"SELECT \u00e9");
  const char* a = held_wide.pszGetA();
  EXPECT_EQ(std::string("SELECT \xe9"), a);
  EXPECT_EQ(a, held_wide.pszGetA());  // made once
  held_wide.AddInt(7, 3);
  held_wide.AddInt(-7, 3);
  EXPECT_EQ(u"SELECT \u00e9007-7", std::u16string(held_wide.pszGetW()));
  EXPECT_EQ(std::string("SELECT \xe9" "007-7"), held_wide.pszGetA());

  CDualString held_bytes(65001, 1252);
  held_bytes.nSetText("\xce\xa9", 2, 65001);  // kept as they are
  held_bytes.nSetText("\xe9", 1, 1252);       // converted to UTF-8
  EXPECT_EQ(std::string("\xce\xa9\xc3\xa9"), held_bytes.pszGetA());
  EXPECT_EQ(u"\u03a9\u00e9", std::u16string(held_bytes.pszGetW()));
  held_bytes.Truncate(99);
  EXPECT_EQ(4u, held_bytes.nGetLengthA());
  held_bytes.InsertW(u"'", 1);
  EXPECT_EQ(0, held_bytes.nFindQuote(0));
  EXPECT_EQ(-1, held_bytes.nFindQuote(1));
}

// The edits work on the authoritative form, in its own units (UTF-16 units,
// or bytes of the storage code page).
TEST(DualString, EditsAndSearchesInEitherForm) {
  for (int32_t storage : {CDualString::kUtf16, 65001}) {
    CDualString s(storage, 1252);
    s.AddW(u"a LIKE 'x\u00e9' ESCAPE '!'");
    const size_t e = storage == CDualString::kUtf16 ? 0 : 1;  // the 2-byte \u00e9
    EXPECT_EQ(12 + static_cast<ptrdiff_t>(e), s.nFindEscape(0)) << storage;
    EXPECT_EQ(-1, s.nFindEscape(13 + e)) << storage;
    EXPECT_EQ(7, s.nFindQuote(0)) << storage;
    EXPECT_EQ(10 + static_cast<ptrdiff_t>(e), s.nFindQuote(8)) << storage;
    s.ReplaceAll(u'\'', u"\u00e9\u00e9", 2);  // the replacement is converted too
    EXPECT_EQ(u"a LIKE \u00e9\u00e9x\u00e9\u00e9\u00e9 ESCAPE \u00e9\u00e9!\u00e9\u00e9",
              std::u16string(s.pszGetW()))
        << storage;
    EXPECT_EQ(-1, s.nFindQuote(0));
    s.ReplaceAll(u'!', nullptr, 5);  // no replacement: the character goes
    s.Delete(0, 7);
    s.Delete(1000, 3);  // past the end: nothing
    EXPECT_EQ(u"\u00e9\u00e9x\u00e9\u00e9\u00e9 ESCAPE \u00e9\u00e9\u00e9\u00e9",
              std::u16string(s.pszGetW()))
        << storage;
    s.Truncate(0);
    EXPECT_TRUE(s.bIsEmpty());
    EXPECT_EQ(u"", std::u16string(s.pszGetW()));
  }
}

// Held as UTF-8 or double-byte text, edits count characters: a multi-byte
// character is neither cut nor matched by its second byte ("\u8868" is
// 0x95 0x5C in code page 932, the second byte a backslash's).
TEST(DualString, EditsCountCharactersInMultiByteStorage) {
  for (int32_t storage : {65001, 932}) {
    SCOPED_TRACE(storage);
    CDualString s(storage, storage);
    s.AddW(u"\u8868\u3042\\x");
    s.ReplaceAll(u'\\', u"\\\\", 2);
    EXPECT_EQ(u"\u8868\u3042\\\\x", std::u16string(s.pszGetW()));
    s.Delete(1, 1);
    EXPECT_EQ(u"\u8868\\\\x", std::u16string(s.pszGetW()));
    s.Truncate(2);
    EXPECT_EQ(u"\u8868\\", std::u16string(s.pszGetW()));
    s.Truncate(9);  // beyond the text: unchanged
    s.Delete(5, 1);
    EXPECT_EQ(u"\u8868\\", std::u16string(s.pszGetW()));
    EXPECT_FALSE(s.bLossy());
  }
}

TEST(DualString, UnrepresentableCharactersMarkTheTextLossy) {
  CDualString s(CDualString::kUtf16, 1252);
  s.AddW(u"\u03a9");
  s.pszGetA();
  EXPECT_TRUE(s.bLossy());
  s.Clear();
  EXPECT_FALSE(s.bLossy());
}

TEST(DualString, GuidText) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  char16_t text[37];
  FormatGuid(bytes, text);
  EXPECT_EQ(u"00010203-0405-0607-0809-0a0b0c0d0e0f", std::u16string(text));
  ASSERT_TRUE(NewUuid4(bytes));
  EXPECT_EQ(0x40, bytes[6] & 0xF0);
  EXPECT_EQ(0x80, bytes[8] & 0xC0);
}

}  // namespace
