// 8-bit texts on their other ways into a record: a record's 8-bit text item
// holds its text in the conversation's code page, whichever way the text
// came (here a key sought along a client-side key), and a text handed in as
// 8-bit is in code page 1252. Unicode on (a UTF-8 conversation) and off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/read_order.h"
#include "host/core/driver_objects.h"
#include "support/any.h"
#include "support/platform/codepage.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::rig::TakeMessage;
using qg::rig::Wide;

class RecordTexts : public qg::rig::HostTableServerTest {
 protected:
  CNADispatcher* OpenQuery(const char16_t* name, const std::string& text, bool raw,
                           qghost::FileDescription** out) {
    auto* handle = new qghost::FileDescription(name, 1);
    std::string parse_error;
    EXPECT_TRUE(handle->bSetQuery(Wide(text.c_str()), raw, nullptr, &parse_error))
        << parse_error;
    CNADispatcher* dispatcher = nullptr;
    INAError* slot = nullptr;
    const bool ok = manager_->bOpenTable(description_, handle, 0, &dispatcher, &slot);
    EXPECT_TRUE(ok) << TakeMessage(slot);
    if (!ok || dispatcher == nullptr) {
      delete handle;
      return nullptr;
    }
    opened_.push_back({handle, dispatcher});
    *out = handle;
    return dispatcher;
  }
};

// A seek finds the record holding the text sought, given as UTF-16 and,
// for characters of page 1252 ('\u20ac' is 0x80 there), as 8-bit, in
// latin1, latin2 and cp1250 columns: along a client-side key (raw SQL, its
// record set ordered on the client) and in a parsed query's rows. With
// Unicode off a character latin1 lacks reads as '?' and is not sought.
TEST_F(RecordTexts, ASeekAlongAClientSideKeyFindsTextsBeyondAscii) {
  struct Case {
    const char* charset;
    const char16_t* sought;
    bool in_1252;  // also sought as 8-bit text of page 1252
  };
  const Case cases[] = {
      {"latin1", u"\u00e9t\u00e9", true},       {"latin1", u"\u00df", true},
      {"latin2", u"\u0141\u00f3d\u017a", false}, {"latin2", u"\u00df", true},
      {"cp1250", u"\u0141", false},             {"cp1250", u"\u00e9", true},
      {"cp1250", u"\u20ac", true},             {"latin1", u"\u20ac", true},
  };
  for (bool unicode : {true, false}) {
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              unicode ? u"" : u"QG Unicode Support=0");
    for (const Case& c : cases) {
      for (int form = 0; form < 4; ++form) {
        // 8-bit or UTF-16; a parsed query (the seek asks the server) or
        // raw SQL (the seek goes along the client-side key).
        const bool eight_bit = (form & 1) != 0;
        const bool raw = (form & 2) != 0;
        if (!c.in_1252 && (eight_bit || !unicode)) continue;
        SCOPED_TRACE(std::string(c.charset) + " / " + qg::rig::Narrow(c.sought) +
                     (eight_bit ? " / 8-bit" : "") + (unicode ? "" : " / unicode off") +
                     (raw ? " / raw" : ""));
        ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (id INT PRIMARY "
                                    "KEY, s VARCHAR(8) CHARACTER SET ") +
                        c.charset + "); INSERT INTO t VALUES (1, 'a'), (3, 'z')"));
        // The text beyond ASCII goes in as the server's own conversion
        // makes it (UTF-8 literal into the column's set).
        std::string utf8;
        for (const char16_t* p = c.sought; *p != 0; ++p) {
          const char16_t u = *p;
          if (u < 0x80) {
            utf8 += static_cast<char>(u);
          } else if (u < 0x800) {
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
          } else {
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
          }
        }
        ASSERT_TRUE(Sql("SET NAMES utf8mb4; INSERT INTO t VALUES (2, '" + utf8 + "')"));
        qghost::FileDescription* h = nullptr;
        CNADispatcher* d = OpenQuery(u"Q", "SELECT id, s FROM t", raw, &h);
        ASSERT_NE(nullptr, d);
        INAError* slot = nullptr;
        const auto along_s = reinterpret_cast<intptr_t>(u"s");
        ASSERT_TRUE(d->bRead(h, along_s, kNAReadFirst, 0x6000, 1, 0, 0, &slot))
            << TakeMessage(slot);
        CAny sought;
        if (eight_bit) {
          std::string bytes;
          for (const char16_t* p = c.sought; *p != 0; ++p) {
            bytes += static_cast<char>(qg::UnicodeToCp1252(*p));
          }
          sought.SetDSTRA(bytes.data(), static_cast<int>(bytes.size()));
        } else {
          sought.SetPSTRW(c.sought);
        }
        ASSERT_TRUE(d->bSeekSameName(h, along_s, reinterpret_cast<intptr_t>(&sought), 0, 0, 0,
                                     0, 0, 0, &slot))
            << TakeMessage(slot);
        int32_t found = -1;
        int32_t in_range = -1;
        ASSERT_TRUE(d->bIsFoundAndInRange(h, along_s, reinterpret_cast<intptr_t>(&found),
                                          reinterpret_cast<intptr_t>(&in_range), &slot));
        EXPECT_EQ(1, found);
        CAny id;
        EXPECT_TRUE(d->bReadItemValue(h, 0, reinterpret_cast<intptr_t>(&id), &slot));
        EXPECT_EQ("2", qg::rig::ValueText(id));
        qg::rig::CloseOpenedTables(&opened_);
      }
    }
  }
}

}  // namespace
