// Date-time texts as the server takes them back.
//
// A read hands the host a DATETIME or TIMESTAMP value in the compact form
// ("YYYYMMDD hh:mm:ss", with a fraction when the column has one), which a
// MariaDB server refuses as a date-time literal. Values bound for such a
// column go to the server with the date's dashes put back.
#ifndef QG_DRIVER_SQL_SERVER_DATE_TEXT_H_
#define QG_DRIVER_SQL_SERVER_DATE_TEXT_H_

#include "support/any.h"

// Rewrites a text value in the compact date-time form as
// "YYYY-MM-DD hh:mm:ss..." (the time and fraction kept as they are); any
// other value (NULL, not a text, another shape) is left as it is.
void NADateTimeAsServerText(CAny* value);

#endif  // QG_DRIVER_SQL_SERVER_DATE_TEXT_H_
