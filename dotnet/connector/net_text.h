// The connector's short names for the UTF-8 <-> UTF-16 conversion of
// support/platform/utf8.h, for paths and runtime texts.
#ifndef QG_DOTNET_CONNECTOR_NET_TEXT_H_
#define QG_DOTNET_CONNECTOR_NET_TEXT_H_

#include <string>

#include "support/platform/utf8.h"

namespace qgnet {

inline std::u16string U16(const std::string& text) { return qg::Utf8ToUtf16(text); }
inline std::string U8(const std::u16string& text) { return qg::Utf16ToUtf8(text); }
inline std::string U8(const char16_t* text) { return qg::Utf16ToUtf8(text); }  // null: ""

}  // namespace qgnet

#endif  // QG_DOTNET_CONNECTOR_NET_TEXT_H_
