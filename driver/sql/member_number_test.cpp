#include "driver/sql/member_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MemberNumber, ReadsTheDeclaredMembersAndNumbersValuesByThem) {
  std::vector<std::u16string> members;
  bool is_set = false;
  ASSERT_TRUE(NAParseMembers(u"enum('b','A','a''b','c\\\\d','e,f','x)y')", &members, &is_set));
  EXPECT_FALSE(is_set);
  const std::vector<std::u16string> declared = {u"b", u"A", u"a'b", u"c\\d", u"e,f", u"x)y"};
  EXPECT_EQ(declared, members);
  const struct {
    std::u16string_view value;
    bool known;
    uint64_t number;
  } enum_cases[] = {{u"b", true, 1}, {u"A", true, 2}, {u"a'b", true, 3}, {u"c\\d", true, 4},
                    {u"e,f", true, 5}, {u"x)y", true, 6}, {u"", true, 0}, {u"a", false, 0}};
  for (const auto& c : enum_cases) {
    uint64_t number = 99;
    EXPECT_EQ(c.known, NAMemberNumber(members, is_set, c.value, &number));
    if (c.known) {
      EXPECT_EQ(c.number, number);
    }
  }
  ASSERT_TRUE(NAParseMembers(u"set('x','y','z')", &members, &is_set));
  EXPECT_TRUE(is_set);
  const struct {
    std::u16string_view value;
    bool known;
    uint64_t number;
  } set_cases[] = {{u"", true, 0}, {u"x", true, 1}, {u"x,z", true, 5}, {u"y,z", true, 6},
                   {u"x,w", false, 0}, {u"x,", false, 0}};
  for (const auto& c : set_cases) {
    uint64_t number = 99;
    EXPECT_EQ(c.known, NAMemberNumber(members, is_set, c.value, &number));
    if (c.known) {
      EXPECT_EQ(c.number, number);
    }
  }
}

// A value read must name one number: no list is read where it would not.
TEST(MemberNumber, RefusesListsWhoseValuesWouldNotNameOneNumber) {
  std::vector<std::u16string> members;
  bool is_set = false;
  for (std::u16string_view type :
       {u"enum('a','')", u"enum('a','a')", u"set('x','x')", u"varchar(4)", u"enum('a'",
        u"enum('a\\n')", u"enum()", u"enum('a' ,'b')"}) {
    EXPECT_FALSE(NAParseMembers(type, &members, &is_set)) << type.size();
  }
}

}  // namespace
