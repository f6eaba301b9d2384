// A value's text as CAny::nGetTexte gives it, read in place where the value
// holds a zero-terminated UTF-16 text, so that a literal or a row's bytes
// made from it cost no copy of the text.
#ifndef QG_DRIVER_CORE_VALUE_TEXT_H_
#define QG_DRIVER_CORE_VALUE_TEXT_H_

#include <cstdint>

#include "support/any.h"
#include "support/platform/text16.h"
#include "support/xystring.h"

// The status nGetTexte returns; on success *chars and *count are the text
// (*chars may be null when *count is 0). *chars points into the value
// (valid while it stays unchanged) or into *copy, which takes the text
// where it is not held so (a counted text, one converted from another
// type, one too long for a string).
inline int NAValueText(const CAny& value, CXYString<char16_t>* copy, const char16_t** chars,
                       int64_t* count) {
  const int code = value.nGetCode();
  const bool counted = code == qg::kAnyDSTRW || code == qg::kAnyDSTRW148 ||
                       code == qg::kAnyDSTRW149;
  const char16_t* text = nullptr;
  if (!counted && value.nGetPCXSTR(&text) == qg::kAnyOk) {
    const size_t length = text != nullptr ? qg::StrLen16(text) : 0;
    // Past this a string refuses it: nGetTexte's own answer, below.
    if (length <= static_cast<size_t>(qg::kXYMaxBytes) / sizeof(char16_t)) {
      *chars = text;
      *count = static_cast<int64_t>(length);
      return qg::kAnyOk;
    }
  }
  const int status = value.nGetTexte(copy);
  *chars = copy->pszGet();
  *count = copy->nTaille();
  return status;
}

#endif  // QG_DRIVER_CORE_VALUE_TEXT_H_
