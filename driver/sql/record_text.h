// An 8-bit text item of a record holds its text in the conversation's code
// page, as the server sends it, whatever wrote it (a row read, the program
// through an item, a modify's edits). A text handed in or out of the driver
// as 8-bit is in code page 1252; a conversation in page 1252 (or none, 0)
// needs no change either way.
#ifndef QG_DRIVER_SQL_RECORD_TEXT_H_
#define QG_DRIVER_SQL_RECORD_TEXT_H_

#include <cstdint>

class CAny;
class CNAError;
class CNAItem;

// Points `*value` (may point to null) at the value as the 8-bit text item
// `item` keeps it in page `page`: at `*in_page`, set here, when the value is
// a text (8-bit or UTF-16) that needs a change, else left as it is. False
// with the error set (message 77) when the page cannot take the text.
bool NAValueForRecordText(const CAny** value, CNAItem* item, int32_t page, CAny* in_page,
                          CNAError* error);

// A value read from a record's 8-bit text item, turned from page `page` into
// UTF-16 in place (other values are left as they are). False with the error
// set when the bytes are not text of that page.
bool NAValueFromRecordText(CAny* value, int32_t page, CNAError* error);

#endif  // QG_DRIVER_SQL_RECORD_TEXT_H_
