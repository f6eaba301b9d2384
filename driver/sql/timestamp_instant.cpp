#include "driver/sql/timestamp_instant.h"

#include "driver/sql/column.h"
#include "driver/sql/table_description.h"

bool NAHoldsInstant(const CNAColumn* column) {
  return column != nullptr && !column->bIsComposite() &&
         (column->nGetColumnFlags() & kNAColFlagInstant) != 0;
}

std::u16string NAInstantExpression(std::u16string_view quoted) {
  std::u16string text(u"UNIX_TIMESTAMP(");
  text += quoted;
  text += u")";
  return text;
}

bool NAIsInstantText(std::u16string_view text) {
  size_t digits = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i++] != u'.' || i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

std::u16string NAInstantCondition(std::u16string_view quoted, std::u16string_view op,
                                  std::u16string_view instant) {
  if (!NAIsInstantText(instant)) return std::u16string();
  std::u16string text = NAInstantExpression(quoted);
  text += u" ";
  text += op;
  text += u" ";
  text += instant;
  return text;
}

namespace {
constexpr std::u16string_view kUtcFormStart = u"FROM_UNIXTIME(";
}  // namespace

std::u16string NAUtcInstantForm(std::u16string_view instant) {
  if (!NAIsInstantText(instant)) return std::u16string();
  if (instant.find_first_not_of(u"0.") == std::u16string_view::npos) {
    return u"'0000-00-00 00:00:00'";
  }
  std::u16string form(kUtcFormStart);
  form += instant;
  form += u")";
  return form;
}

std::u16string NAUtcFormInstant(std::u16string_view form) {
  if (form.size() <= kUtcFormStart.size() + 1 || form.substr(0, kUtcFormStart.size()) != kUtcFormStart ||
      form.back() != u')') {
    return std::u16string();
  }
  const std::u16string_view instant =
      form.substr(kUtcFormStart.size(), form.size() - kUtcFormStart.size() - 1);
  return NAIsInstantText(instant) ? std::u16string(instant) : std::u16string();
}

int NAInstantResultColumn(const CNATableDescription* table, int column, int result_columns) {
  if (table == nullptr || column < 0 || column >= table->nGetColumnCount()) return -1;
  const int count = table->nGetColumnCount();
  int found = -1;
  int at = count;
  for (int i = 0; i < count; ++i) {
    if (!NAHoldsInstant(table->pclColumnAt(i))) continue;
    if (i == column) found = at;
    ++at;
  }
  // Only a row read with every instant after the table's columns.
  return at == result_columns ? found : -1;
}
