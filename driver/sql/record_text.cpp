#include "driver/sql/record_text.h"

#include <string>

#include "driver/sql/column.h"
#include "driver/sql/conversion_error.h"
#include "driver/sql/item.h"
#include "driver/sql/sql_types.h"
#include "support/platform/codepage.h"

namespace {

bool PageNeedsChange(int32_t page) { return page > 0 && page != 1252; }

bool IsText(int code) {
  return code == qg::kAnyDSTRW || code == qg::kAnyPSTRW || code == qg::kAnyDSTRA ||
         code == qg::kAnyPSTRA;
}

}  // namespace

bool NAValueForRecordText(const CAny** in_out, CNAItem* item, int32_t page, CAny* in_page,
                          CNAError* error) {
  const CAny* value = *in_out;
  if (value == nullptr || value->bEstNull() || !PageNeedsChange(page) || item == nullptr ||
      item->pclGetColumn() == nullptr || !IsText(value->nGetCode())) {
    return true;
  }
  const int value_class = nHostTypeToValueClass(item->pclGetColumn()->nGetType());
  if (value_class != qg::kAnyDSTRA && value_class != qg::kAnyPSTRA) return true;
  CXYString<char16_t> text;
  std::string bytes;
  if (value->nGetTexte(&text) >= qg::kHostErrorFirst ||
      !qg::Utf16ToCodePage(static_cast<uint32_t>(page), text.pszGet(), text.nTaille(), &bytes)) {
    NAReportTextConversion(error, text.pszGet(), static_cast<size_t>(text.nTaille()),
                           static_cast<uint32_t>(page));
    return false;
  }
  *in_page = CAny();
  in_page->SetDSTRA(bytes.data(), static_cast<int>(bytes.size()));
  *in_out = in_page;
  return true;
}

bool NAValueFromRecordText(CAny* value, int32_t page, CNAError* error) {
  const int code = value->nGetCode();
  if (!PageNeedsChange(page) || value->bEstNull() ||
      (code != qg::kAnyDSTRA && code != qg::kAnyPSTRA)) {
    return true;
  }
  CXYString<char> bytes;
  std::u16string text;
  if (value->nGetDSTRA(&bytes) >= qg::kHostErrorFirst ||
      !qg::CodePageToUtf16(static_cast<uint32_t>(page), bytes.pszGet(), bytes.nTaille(), &text)) {
    NAReportTextConversion(error, nullptr, 0, static_cast<uint32_t>(page));
    return false;
  }
  *value = CAny();
  value->SetDSTRW(text.c_str(), static_cast<int>(text.size()));
  return true;
}
