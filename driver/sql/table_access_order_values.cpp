// Whether a read along an order can go on from a row's values: a fetch
// starts where the boundary the row's values write (each order item beyond
// or equal to its literal) puts it, which holds only where the server
// compares an item's literal as it sorts the item. Where it does not (an
// ENUM or SET whose text does not name one member, a value sorted on its
// first max_sort_length bytes and compared whole, a big5 text whose sort and
// comparison differ, a FLOAT the server shows rounded, a spatial value, a
// text the connection cannot carry), the order is read whole, in one statement. An ENUM or SET
// goes on from its member number, which its order follows. A TIMESTAMP
// goes on from the instant the row read holds with it, not from the text
// (which in the hour a clock goes back names two instants). An order whose
// items do not tell every row apart also passes over rows equal to the
// boundary by their count, which holds only where equal items are the same
// bytes read: not for texts under a collation ('a' and 'A', 'x' and 'x '
// under PAD SPACE).
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/connection.h"
#include "driver/sql/column.h"
#include "driver/sql/file_description.h"
#include "driver/sql/item.h"
#include "driver/sql/member_number.h"
#include "driver/sql/table_access.h"
#include "driver/sql/timestamp_instant.h"

namespace {

// Literals as views: their lengths are known when compiled, not measured
// at each comparison.
using namespace std::string_view_literals;

// The server's default max_sort_length: the bytes of a value it sorts on.
// A value that may be longer is compared whole by a boundary.
constexpr int64_t kSortedBytes = 1024;

enum class NAOrderKind {
  kExact,        // compared as sorted, equal only when the same bytes
  kCollated,     // compared as sorted, equal under a collation
  kNotByValue,   // its literal is not compared as the item sorts
};

std::u16string_view BaseType(const std::u16string& type) {
  const size_t end = type.find_first_of(u"( ");
  return std::u16string_view(type).substr(0, end);
}

// The number in the type's parentheses, -1 without one.
int64_t TypeLength(const std::u16string& type) {
  const size_t open = type.find(u'(');
  if (open == std::u16string::npos) return -1;
  int64_t n = 0;
  for (size_t i = open + 1; i < type.size() && type[i] >= u'0' && type[i] <= u'9'; ++i) {
    n = n * 10 + (type[i] - u'0');
  }
  return n;
}

std::u16string_view Charset(const std::u16string& collation) {
  return std::u16string_view(collation).substr(0, collation.find(u'_'));
}

// Bytes a character of the set takes at most.
int64_t BytesPerCharacter(std::u16string_view charset) {
  static constexpr std::u16string_view kSingle[] = {
      u"binary"sv, u"latin1"sv, u"latin2"sv,   u"latin5"sv,  u"latin7"sv,   u"ascii"sv,
      u"cp1250"sv, u"cp1251"sv, u"cp1256"sv,   u"cp1257"sv,  u"cp850"sv,    u"cp852"sv,
      u"cp866"sv,  u"dec8"sv,   u"greek"sv,    u"hebrew"sv,  u"hp8"sv,      u"keybcs2"sv,
      u"koi8r"sv,  u"koi8u"sv,  u"macce"sv,    u"macroman"sv, u"swe7"sv,    u"tis620"sv,
      u"armscii8"sv, u"geostd8"sv};
  for (std::u16string_view name : kSingle) {
    if (charset == name) return 1;
  }
  if (charset == u"ucs2"sv || charset == u"big5"sv || charset == u"gbk"sv ||
      charset == u"sjis"sv || charset == u"cp932"sv || charset == u"euckr"sv ||
      charset == u"gb2312"sv) {
    return 2;
  }
  if (charset == u"utf8"sv || charset == u"utf8mb3"sv || charset == u"ujis"sv ||
      charset == u"eucjpms"sv) {
    return 3;
  }
  return 4;
}

NAOrderKind KindOf(const CNAColumn& column, int32_t connection_page) {
  const std::u16string& type = column.strGetServerType();
  const std::u16string_view base = BaseType(type);
  if (type.empty()) return NAOrderKind::kExact;  // described by no server: as before
  // A TIMESTAMP goes on from the instant read with it.
  if (base == u"timestamp"sv) {
    return NAHoldsInstant(&column) ? NAOrderKind::kExact : NAOrderKind::kNotByValue;
  }
  // An ENUM or SET goes on from its member number, found from the text
  // read among the members its type declares: only where that text is the
  // member itself (the connection carries the column's characters) and
  // names one member.
  if (base == u"enum"sv || base == u"set"sv) {
    std::vector<std::u16string> members;
    bool is_set = false;
    const std::u16string& collation = column.strGetCollation();
    const std::u16string_view charset = collation.empty() ? u"binary"sv : Charset(collation);
    if (!NAParseMembers(type, &members, &is_set) ||
        (connection_page != 65001 && charset != u"latin1"sv && charset != u"ascii"sv)) {
      return NAOrderKind::kNotByValue;
    }
    return NAOrderKind::kExact;
  }
  if (base == u"float"sv) return NAOrderKind::kNotByValue;
  // A spatial value: its literal (the bytes read, as a text) is no
  // geometry the server compares with the column.
  static constexpr std::u16string_view kSpatial[] = {
      u"geometry"sv,   u"point"sv,           u"linestring"sv,    u"polygon"sv,
      u"multipoint"sv, u"multilinestring"sv, u"multipolygon"sv,  u"geometrycollection"sv};
  for (std::u16string_view name : kSpatial) {
    if (base == name) return NAOrderKind::kNotByValue;
  }
  const bool fixed = base == u"char"sv || base == u"varchar"sv || base == u"binary"sv ||
                     base == u"varbinary"sv;
  const bool large = base == u"text"sv || base == u"mediumtext"sv || base == u"longtext"sv ||
                     base == u"blob"sv || base == u"mediumblob"sv || base == u"longblob"sv ||
                     base == u"json"sv;
  const bool tiny = base == u"tinytext"sv || base == u"tinyblob"sv;
  if (!fixed && !large && !tiny) return NAOrderKind::kExact;
  if (large) return NAOrderKind::kNotByValue;
  const std::u16string& collation = column.strGetCollation();
  const std::u16string_view charset = collation.empty() ? u"binary"sv : Charset(collation);
  const bool bytes = charset == u"binary"sv || base == u"binary"sv || base == u"varbinary"sv ||
                     base == u"tinyblob"sv;
  const int64_t length = tiny ? 255 : TypeLength(type) * (bytes ? 1 : BytesPerCharacter(charset));
  if (length < 0 || length > kSortedBytes) return NAOrderKind::kNotByValue;
  if (bytes) return NAOrderKind::kExact;
  // big5: the server's sort keys and its comparison disagree on some
  // characters.
  if (charset == u"big5"sv) return NAOrderKind::kNotByValue;
  // A connection in latin1 shows other characters as '?': the value read
  // is not the value stored.
  if (connection_page != 65001 && charset != u"latin1"sv && charset != u"ascii"sv) {
    return NAOrderKind::kNotByValue;
  }
  return NAOrderKind::kCollated;
}

}  // namespace

bool CNATableAccess::bItemsContinueByValue(const std::vector<NAKeyPart>& items) {
  CNAFileDescription* logical = pclGetFileDescription();
  if (logical == nullptr) return true;
  // No item: the server's own order, which no value states. A fetch of it
  // could go on only by position, which rows other connections add or
  // delete meanwhile shift (a row never touched would be read twice or not
  // at all): the order is read whole.
  if (items.empty()) return false;
  const int32_t page = m_pConnection != nullptr ? m_pConnection->m_nConnectionCodePage : 65001;
  bool identified = false;
  bool identified_known = false;
  for (const NAKeyPart& part : items) {
    const CNAColumn* column = nullptr;
    for (int i = 0; i < logical->nGetItemCount() && column == nullptr; ++i) {
      CNAItem* item = logical->pclGetItem(i);
      if (item == nullptr || item->bIsCompositeKey()) continue;
      const char16_t* name = item->pszGetSqlName() != nullptr && item->pszGetSqlName()[0] != 0
                                 ? item->pszGetSqlName()
                                 : item->pszGetName();
      if (name != nullptr && part.strName.bEstEgalI(name)) column = item->pclGetColumn();
    }
    if (column == nullptr) continue;
    const NAOrderKind kind = KindOf(*column, page);
    if (kind == NAOrderKind::kExact) continue;
    if (kind == NAOrderKind::kNotByValue) return false;
    if (!identified_known) {
      identified = bItemsIdentifyRows(items);
      identified_known = true;
    }
    if (!identified) return false;
  }
  return true;
}
