// A large value a write carries (a text or binary value of at least
// kNAHeldValueBytes) is written into the statement once, as the bytes the
// server reads, straight into the buffer sent: never through the
// statement's UTF-16 text and its conversions, which would hold several
// copies of it at once.
//
// Only for a server of the MariaDB family and a conversation in UTF-8 or
// in 1252 (latin1, the set a conversation without Unicode states): a
// binary value is written as _binary'...' (or X'...' when a backslash
// escapes nothing), a UTF-16 text as '...' in the conversation's code
// page, each byte escaped as the server's lexer reads it (or, holding
// U+0000 when a backslash escapes nothing, as _utf8mb4 X'...' or
// _latin1 X'...': the set the conversation states).
#ifndef QG_DRIVER_CORE_HELD_LITERAL_H_
#define QG_DRIVER_CORE_HELD_LITERAL_H_

#include <cstddef>
#include <cstdint>
#include <string>

class CAny;

constexpr size_t kNAHeldValueBytes = 64 * 1024;

// A value held out of a statement's text: it goes at byte place nAt of
// the text (in UTF-16 units). The value belongs to the statement's
// generator, which outlives the execution.
struct NAHeldValue {
  size_t nAt = 0;
  const CAny* pValue = nullptr;
};

// Whether `value` is held out of the text of a statement in a conversation
// of code page `page` (see above); false for any other value, written as
// a literal of the text as before.
bool NAIsHeldValue(const CAny& value, int32_t page, bool no_backslash_escapes);

// The bytes of the literal of a held value in a conversation of code page
// `page`: counted into *size, and, with `out`, appended to it; false when
// the value cannot be written so (the caller reports it).
bool NAWriteHeldLiteral(const CAny& value, int32_t page, bool no_backslash_escapes, size_t* size,
                        std::string* out);

// Whether `name` (a character set's name as the client states it) can
// stand as an introducer, _name.
bool NAIsCharsetName(const std::string& name);

// The literal _charset X'...' of the n bytes at `data`: a text of that
// set written without quotes, the form of a text holding U+0000 when a
// backslash escapes nothing. It is coercible as a quoted text is: a
// column compared with it keeps its own collation.
std::string NAIntroducedHexLiteral(const std::string& charset, const char* data, size_t n);

#endif  // QG_DRIVER_CORE_HELD_LITERAL_H_
