// ENUM and SET columns sort by member number: an ENUM value by its
// member's place in the declared list (from 1; the error value '' is 0), a
// SET value by the number its members' bits make (the first member is bit
// 0). A comparison of such a column with a number compares that number,
// so a walk goes on from a row's member number, not from its text (which
// sorts otherwise).
#ifndef QG_DRIVER_SQL_MEMBER_NUMBER_H_
#define QG_DRIVER_SQL_MEMBER_NUMBER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The members an "enum(...)" or "set(...)" type text declares (quotes
// doubled, a backslash written twice), in order, *is_set telling which.
// False for another type, a text of another form, two members of the same
// text or an empty member (an ENUM's error value '' would read the same):
// a value read would not name one number.
bool NAParseMembers(std::u16string_view type, std::vector<std::u16string>* members,
                    bool* is_set);

// The member number of `value` as read; false when it (or, for a SET, one
// of its comma-separated parts) is no member.
bool NAMemberNumber(const std::vector<std::u16string>& members, bool is_set,
                    std::u16string_view value, uint64_t* number);

#endif  // QG_DRIVER_SQL_MEMBER_NUMBER_H_
