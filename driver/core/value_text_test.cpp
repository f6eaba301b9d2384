#include "driver/core/value_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/string_host_fixture.h"

namespace {

class ValueText : public qg::StringHostTest {};

// Read in place or copied, the text and the status are nGetTexte's.
TEST_F(ValueText, GivesWhatTheCopyGives) {
  const char16_t counted[] = {u'a', 0, u'b'};
  CAny values[6];
  values[0].SetPSTRW(u"text 1000");
  values[1].SetPSTRW(u"");
  values[2].SetDSTRW(counted, 3);  // a zero unit inside: only the count tells
  values[3].SetDSTRW(u"\u00e9t\u00e9");
  values[4].SetI4(-42);
  values[5].SetR8(1000.5);
  for (int i = 0; i < 6; ++i) {
    CXYString<char16_t> expected;
    const int expected_status = values[i].nGetTexte(&expected);
    CXYString<char16_t> copy;
    const char16_t* chars = nullptr;
    int64_t count = -1;
    const int status = NAValueText(values[i], &copy, &chars, &count);
    EXPECT_EQ(expected_status, status) << i;
    if (status >= 100) continue;
    ASSERT_EQ(expected.nTaille(), count) << i;
    if (count > 0) {
      ASSERT_NE(nullptr, chars) << i;
      EXPECT_EQ(std::u16string(expected.pszGet(), static_cast<size_t>(count)),
                std::u16string(chars, static_cast<size_t>(count)))
          << i;
    }
  }
  // A zero-terminated text is read where the value holds it.
  const char16_t* held = nullptr;
  ASSERT_EQ(qg::kAnyOk, values[0].nGetPCXSTR(&held));
  CXYString<char16_t> unused;
  const char16_t* chars = nullptr;
  int64_t count = 0;
  NAValueText(values[0], &unused, &chars, &count);
  EXPECT_EQ(held, chars);
  EXPECT_EQ(0, unused.nTaille());
}

}  // namespace
