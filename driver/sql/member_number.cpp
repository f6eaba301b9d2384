#include "driver/sql/member_number.h"

#include <algorithm>

namespace {

// A SET holds at most 64 members, one bit each.
constexpr size_t kSetMembers = 64;

bool StartsWith(std::u16string_view text, std::u16string_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

bool NAParseMembers(std::u16string_view type, std::vector<std::u16string>* members,
                    bool* is_set) {
  members->clear();
  *is_set = StartsWith(type, u"set(");
  if (!*is_set && !StartsWith(type, u"enum(")) return false;
  size_t i = type.find(u'(') + 1;
  for (;;) {
    if (i >= type.size() || type[i] != u'\'') return false;
    std::u16string member;
    for (++i;; ++i) {
      if (i >= type.size()) return false;
      const char16_t c = type[i];
      if (c == u'\'') {
        if (i + 1 < type.size() && type[i + 1] == u'\'') {
          member += u'\'';
          ++i;
          continue;
        }
        break;
      }
      if (c == u'\\') {
        // Only a backslash written twice is read here.
        if (i + 1 >= type.size() || type[i + 1] != u'\\') return false;
        member += u'\\';
        ++i;
        continue;
      }
      member += c;
    }
    ++i;  // past the closing quote
    if (member.empty()) return false;
    if (std::find(members->begin(), members->end(), member) != members->end()) return false;
    members->push_back(std::move(member));
    if (i >= type.size()) return false;
    if (type[i] == u')') break;
    if (type[i] != u',') return false;
    ++i;
  }
  return !members->empty() && (!*is_set || members->size() <= kSetMembers);
}

bool NAMemberNumber(const std::vector<std::u16string>& members, bool is_set,
                    std::u16string_view value, uint64_t* number) {
  *number = 0;
  if (value.empty()) return true;  // ENUM's error value, SET's empty set
  auto place = [&](std::u16string_view text) -> size_t {
    for (size_t m = 0; m < members.size(); ++m) {
      if (members[m] == text) return m;
    }
    return members.size();
  };
  if (!is_set) {
    const size_t m = place(value);
    if (m == members.size()) return false;
    *number = m + 1;
    return true;
  }
  for (size_t from = 0;;) {
    const size_t comma = value.find(u',', from);
    const std::u16string_view part =
        value.substr(from, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                              : comma - from);
    const size_t m = place(part);
    if (m == members.size()) return false;
    *number |= uint64_t{1} << m;
    if (comma == std::u16string_view::npos) return true;
    from = comma + 1;
  }
}
