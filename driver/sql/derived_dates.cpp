#include "driver/sql/derived_dates.h"

#include <string_view>

#include "driver/core/connection.h"
#include "driver/sql/column.h"
#include "driver/sql/result_column.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_description.h"

namespace {

// The server's type codes of DATE, DATETIME and its older DATE.
constexpr int64_t kTypeDate = 10;
constexpr int64_t kTypeDateTime = 12;
constexpr int64_t kTypeNewDate = 14;

bool HoldsDates(CNAStatement* result, const CNATableDescription* table) {
  if (result != nullptr && result->nGetColumnCount() > 0) {
    for (int c = 0; c < result->nGetColumnCount(); ++c) {
      const CNAResultColumn* column = result->pclGetResultColumn(c, nullptr);
      if (column == nullptr) return true;
      const int64_t type = column->m_nServerType;
      if (type == kTypeDate || type == kTypeDateTime || type == kTypeNewDate) return true;
    }
    return false;
  }
  if (table == nullptr) return true;
  for (int c = 0; c < table->nGetColumnCount(); ++c) {
    const CNAColumn* column = table->pclColumnAt(c);
    if (column == nullptr) return true;
    const std::u16string& type = column->strGetServerType();
    if (type.empty()) return true;  // described by no server: may be one
    const std::u16string_view base = std::u16string_view(type).substr(0, type.find_first_of(u"( "));
    if (base == u"date" || base == u"datetime") return true;
  }
  return false;
}

// A MariaDB server of 10.1 on (its version text names it).
bool RunsSetStatement(const CNAConnection& connection) {
  const char16_t* version = connection.m_strServerVersion.pszGet();
  if (version == nullptr) return false;
  std::u16string lower(version);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const int32_t major = connection.m_nServerMajor;
  return lower.find(u"mariadb") != std::u16string::npos &&
         (major > 10 || (major == 10 && connection.m_nServerMinor >= 1));
}

}  // namespace

std::u16string NAKeepDatesPrefix(const CNAConnection* connection, CNAStatement* result,
                                 const CNATableDescription* table) {
  if (connection == nullptr || !RunsSetStatement(*connection) || !HoldsDates(result, table)) {
    return std::u16string();
  }
  // TRADITIONAL is listed beside the modes it stands for and would bring
  // NO_ZERO_IN_DATE back: both names go.
  return u"SET STATEMENT sql_mode = REPLACE(REPLACE(@@sql_mode, 'TRADITIONAL', ''), "
         u"'NO_ZERO_IN_DATE', '') FOR ";
}
