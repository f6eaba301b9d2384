// Texts drawn from characters beyond ASCII (the letters of 0x80-0x9F in
// code pages 1252 and 1250, letters latin1 lacks, a double-byte letter, one
// outside the BMP) written into and read out of 8-bit columns (latin1,
// latin2, cp1250, gbk) on every way a text goes through a record, Unicode
// on and off, each held against the server's own bytes (SELECT HEX). A
// text the column's set cannot hold stores the server's replacement '?',
// or the write fails with a message and changes nothing; a text the
// conversation cannot carry is refused, never sent as '?'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "driver/core/error_status.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/session/dispatcher.h"
#include "driver/session/session.h"
#include "driver/sql/column.h"
#include "driver/sql/filter.h"
#include "driver/sql/read_order.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"
#include "support/platform/codepage.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::rig::TakeMessage;

// The characters texts are drawn from. U+20AC..U+017E are 0x80-0x9F
// letters of 1252 (and of 1250 but for U+0192); U+0141 and U+0151 are in
// latin2 and 1250 only; U+4E2D only in gbk; U+1F600 nowhere but UTF-8.
const std::u16string kPool[] = {u"a",      u"Z",      u"\u20ac", u"\u201a", u"\u201e",
                                u"\u2026", u"\u0160", u"\u017d", u"\u0161", u"\u017e",
                                u"\u00e9", u"\u00df", u"\u0141", u"\u0151", u"\u4e2d",
                                u"\U0001F600", u"'", u"\\"};

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& bytes) {
  std::u16string out;
  qg::CodePageToUtf16(qg::kCodePageUtf8, bytes.data(), static_cast<ptrdiff_t>(bytes.size()),
                      &out);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

// Whether every character of `text` has a byte in page 1252.
bool In1252(const std::u16string& text) {
  for (char16_t c : text) {
    if (qg::UnicodeToCp1252(c) < 0) return false;
  }
  return true;
}

std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char b[12];
      snprintf(b, sizeof b, "<%04X>", static_cast<unsigned>(c));
      out += b;
    }
  }
  return out;
}

class RecordTextWays : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    // A manager of its own, so that the connection is not the tables'.
    probe_manager_ = new CNAManagerMariaDB();
    probe_manager_->AddRef();
    probe_description_.owned_by_count = false;
    ASSERT_TRUE(
        qg::rig::OpenOnSocket(probe_manager_, &probe_description_, database_.Name(), &probe_));
  }
  void TearDown() override {
    if (probe_ != nullptr) probe_manager_->bReleaseConnection(probe_);
    probe_ = nullptr;
    if (probe_manager_ != nullptr) probe_manager_->Release();
    probe_manager_ = nullptr;
    qg::rig::HostTableServerTest::TearDown();
  }
  // The first value SQL gives, asked on a connection of the test's own
  // (in the test's database).
  std::string Ask(const std::string& sql) {
    const std::string value = qg::rig::FirstValue(probe_, sql);
    EXPECT_NE(0u, value.rfind("(error", 0)) << value << ": " << sql;
    return value;
  }
  // The bytes the column stores for `text`, the server's own conversion.
  std::string StoredHex(const std::u16string& text) {
    return Ask("SELECT HEX(CONVERT(CONVERT(X'" + Hex(Utf8(text)) + "' USING utf8mb4) USING " +
               charset_ + "))");
  }
  // The column's stored bytes of row `id` ("(no row)" when there is none).
  std::string RowHex(int id, const char* column = "s") {
    return Ask(std::string("SELECT HEX(") + column + ") FROM t WHERE id = " + std::to_string(id));
  }
  // What the record shows for stored bytes `hex`: the text, with Unicode
  // off '?' for each character latin1 (1252) lacks.
  std::u16string Shown(const std::string& hex) {
    std::u16string text = FromUtf8(Unhex(Ask("SELECT HEX(CONVERT(CONVERT(X'" + hex + "' USING " +
                                             charset_ + ") USING utf8mb4))")));
    if (unicode_) return text;
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00;
      if (pair || qg::UnicodeToCp1252(text[i]) < 0) {
        shown += u'?';
        if (pair) ++i;
      } else {
        shown += text[i];
      }
    }
    return shown;
  }
  // Whether the text reaches the column whole: the conversation carries it
  // and the column's set holds it.
  bool Holds(const std::u16string& text) {
    return (unicode_ || In1252(text)) && Shown(StoredHex(text)) == text;
  }
  // A seek stands on a text the column's collation holds equal to the one
  // sought ('Mix' for 'mix').
  void EqualUnderCollation(const std::u16string& sought, const std::u16string& found) {
    auto in_set = [&](const std::u16string& text) {
      return "CONVERT(CONVERT(X'" + Hex(Utf8(text)) + "' USING utf8mb4) USING " + charset_ + ")";
    };
    EXPECT_EQ("1", Ask("SELECT " + in_set(sought) + " = " + in_set(found)))
        << Printable(sought) << " found " << Printable(found);
  }
  // Whether the conversation carries the text.
  bool Carries(const std::u16string& text) { return unicode_ || In1252(text); }

  // A text of one to five characters of the pool; three times in four
  // one that reaches the column whole.
  std::u16string Draw() {
    std::uniform_int_distribution<size_t> length(1, 5);
    std::uniform_int_distribution<size_t> pick(0, std::size(kPool) - 1);
    const bool whole = random_() % 4 != 0;
    std::u16string text;
    for (int tries = 0; tries < 20; ++tries) {
      text.clear();
      for (size_t n = length(random_); n > 0; --n) text += kPool[pick(random_)];
      if (!whole || Holds(text)) break;
    }
    return text;
  }
  // The text as the program hands it in: UTF-16, or (characters of page
  // 1252 only, one time in two) 8-bit in page 1252.
  CAny Given(const std::u16string& text) {
    CAny value;
    if (In1252(text) && random_() % 2 == 0) {
      std::string bytes;
      for (char16_t c : text) bytes += static_cast<char>(qg::UnicodeToCp1252(c));
      value.SetDSTRA(bytes.data(), static_cast<int>(bytes.size()));
    } else {
      value.SetPSTRW(text.c_str());
    }
    return value;
  }

  static bool Read(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key, int how) {
    INAError* slot = nullptr;
    const bool ok = d->bRead(h, reinterpret_cast<intptr_t>(key), how, 0, 1, 0, 0, &slot);
    EXPECT_TRUE(ok) << TakeMessage(slot);
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end), &slot);
    TakeMessage(slot);
    return ok && at_end == 0;
  }
  static std::u16string Item(CNADispatcher* d, qghost::FileDescription* h, int n) {
    CAny value;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
        << TakeMessage(slot);
    if (value.bEstNull()) return u"<NULL>";
    CXYString<char16_t> text;
    if (value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr) return u"";
    return std::u16string(text.pszGet(), static_cast<size_t>(text.nTaille()));
  }
  static int Id(CNADispatcher* d, qghost::FileDescription* h) {
    const std::u16string id = Item(d, h, 0);
    return id.empty() || id[0] == u'<' ? -1 : std::stoi(qg::rig::Narrow(id.c_str()));
  }
  static bool SetItem(CNADispatcher* d, qghost::FileDescription* h, int n, const CAny& value,
                      std::string* failure) {
    INAError* slot = nullptr;
    const bool ok = d->bWriteItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot);
    *failure = ok ? "" : TakeMessage(slot);
    return ok;
  }
  static void SetId(CNADispatcher* d, qghost::FileDescription* h, int id) {
    CAny value;
    value.SetI4(id);
    std::string failure;
    EXPECT_TRUE(SetItem(d, h, 0, value, &failure)) << failure;
  }
  // Along id to the record `id`.
  static bool ReadId(CNADispatcher* d, qghost::FileDescription* h, int id) {
    for (bool on = Read(d, h, u"id", kNAReadFirst); on; on = Read(d, h, u"id", kNAReadNext)) {
      if (Id(d, h) == id) return true;
    }
    return false;
  }

  // Holds a write of `text` into row `id` (done when `ok`, else refused
  // with `failure`; the row held `before` then): the bytes the server's
  // conversion makes when the text reaches the column, refused only when
  // the conversation or the column cannot take it, and a refusal changes
  // nothing.
  void CheckWrite(const std::string& way, int id, const std::u16string& text, bool ok,
                  const std::string& failure, const std::string& before,
                  const char* column = "s") {
    SCOPED_TRACE(way + ": " + Printable(text));
    if (ok) {
      EXPECT_TRUE(Carries(text)) << "a text the conversation lacks was written";
      EXPECT_EQ(StoredHex(text), RowHex(id, column));
    } else {
      // Refused by the driver (the conversation lacks a character) or by
      // the server (the column's set lacks one, in a strict mode).
      EXPECT_FALSE(Holds(text)) << failure;
      EXPECT_FALSE(failure.empty());
      EXPECT_EQ(before, RowHex(id, column));
    }
  }

  CNAManagerMariaDB* probe_manager_ = nullptr;
  qghost::ConnectionDescription probe_description_;
  CNAConnectionMariaDB* probe_ = nullptr;
  std::string charset_;
  bool unicode_ = true;
  // A fixed seed; QG_TEXT_SEED draws other texts.
  std::mt19937 random_{std::getenv("QG_TEXT_SEED") != nullptr
                           ? static_cast<uint32_t>(std::strtoul(std::getenv("QG_TEXT_SEED"),
                                                                nullptr, 10))
                           : 20261214u};
};

// The ways, for each set and conversation, over drawn texts: an add; a
// re-read; a modify and the record after it; a record copied into another
// and added (the copy stores the row's bytes); a walk through the record
// cache and a modify through it; a parsed query's rows, a modify through
// them and a seek in them; a column's DEFAULT; a saved position restored; an exact
// seek along a server key; a filter on the text.
TEST_F(RecordTextWays, DrawnTextsHoldOnEveryWay) {
  struct Set {
    const char* name;
    const char16_t* default_text;  // the DEFAULT of d, a text the set holds
  };
  const Set sets[] = {{"latin1", u"\u20ac\u0160\u00e9"},
                      {"latin2", u"\u0160\u0141\u00e9"},
                      {"cp1250", u"\u20ac\u017d\u0151"},
                      {"gbk", u"\u4e2d\u00e9"}};
  for (int mode = 0; mode < 4; ++mode) {
    // Unicode on and off; the server's strict mode (a character the
    // column lacks refused) and none ('?' stored in its place).
    const bool unicode = (mode & 1) == 0;
    const bool strict = (mode & 2) == 0;
    unicode_ = unicode;
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(strict ? "SET GLOBAL sql_mode = DEFAULT"
                                                     : "SET GLOBAL sql_mode = ''"));
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              unicode ? u"" : u"QG Unicode Support=0");
    for (const Set& entry : sets) {
      const char* set = entry.name;
      charset_ = set;
      SCOPED_TRACE(std::string(set) + (unicode ? "" : " / unicode off") +
                   (strict ? "" : " / not strict"));
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS t; CREATE TABLE t (id INT PRIMARY KEY, "
                                  "s VARCHAR(12) CHARACTER SET ") +
                      set + " NULL, d VARCHAR(12) CHARACTER SET " + set +
                      " DEFAULT _utf8mb4 X'" + Hex(Utf8(entry.default_text)) +
                      "', KEY ks (s))"));
      auto [h, d] = Open(u"t");
      ASSERT_NE(nullptr, d);
      std::string failure;
      INAError* slot = nullptr;

      // Adds, one text each; rows 1..6.
      std::vector<std::u16string> texts;
      for (int id = 1; id <= 6; ++id) {
        const std::u16string text = Draw();
        SetId(d, h, id);
        bool ok = SetItem(d, h, 1, Given(text), &failure);
        if (ok) {
          ok = d->bAdd(h, 0, 0, &slot);
          failure = ok ? "" : TakeMessage(slot);
        }
        CheckWrite("add", id, text, ok, failure, "(no row)");
        if (!ok) {
          // The row goes in with an ASCII text instead.
          CAny plain;
          plain.SetPSTRW(u"x");
          ASSERT_TRUE(SetItem(d, h, 1, plain, &failure)) << failure;
          ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << TakeMessage(slot);
        }
        texts.push_back(text);
      }
      // The DEFAULT of d, stored by the server, as the record shows it.
      const std::string default_hex = StoredHex(entry.default_text);
      EXPECT_EQ(default_hex, RowHex(1, "d"));

      // A re-read along id shows each row as the server holds it.
      auto check_walk = [&](const std::string& way, const char16_t* key) {
        SCOPED_TRACE(way);
        for (bool on = Read(d, h, key, kNAReadFirst); on; on = Read(d, h, key, kNAReadNext)) {
          const int id = Id(d, h);
          EXPECT_EQ(Printable(Shown(RowHex(id))), Printable(Item(d, h, 1))) << "id " << id;
          EXPECT_EQ(Printable(Shown(RowHex(id, "d"))), Printable(Item(d, h, 2))) << "id " << id;
        }
      };
      check_walk("re-read", u"id");

      // Modifies, each followed by the record read again.
      for (int id = 1; id <= 6; ++id) {
        ASSERT_TRUE(ReadId(d, h, id));
        const std::string before = RowHex(id);
        const std::u16string text = Draw();
        bool ok = SetItem(d, h, 1, Given(text), &failure);
        if (ok) {
          ok = d->bModify(h, 0, 0, 0, 0, &slot);
          failure = ok ? "" : TakeMessage(slot);
        }
        CheckWrite("modify", id, text, ok, failure, before);
        if (ok) {
          // What the server stored; outside a strict mode, where it put '?'
          // for a character the column lacks, the value written (a modify
          // is not read back for it).
          EXPECT_EQ(Printable(Holds(text) ? Shown(RowHex(id)) : text), Printable(Item(d, h, 1)))
              << "after the modify of " << id;
        }
        if (!ok) {
          // The refused value leaves the record; read it again.
          ASSERT_TRUE(ReadId(d, h, id));
        }
      }
      check_walk("after the modifies", u"id");

      // Each record copied into a new one (only the id set) and added:
      // the copy holds the row's own bytes, also a text shown with '?'.
      for (int id = 1; id <= 6; ++id) {
        ASSERT_TRUE(ReadId(d, h, id));
        SetId(d, h, 100 + id);
        ASSERT_TRUE(d->bAdd(h, 0, 0, &slot)) << TakeMessage(slot);
        EXPECT_EQ(RowHex(id), RowHex(100 + id)) << "copy of " << id;
        EXPECT_EQ(RowHex(id, "d"), RowHex(100 + id, "d")) << "copy of " << id;
      }
      ASSERT_TRUE(Sql("DELETE FROM t WHERE id > 100"));

      // Along the server key on s: walked as the server orders it, and an
      // exact seek of each text the column holds stands on a row holding
      // it.
      check_walk("along s", u"s");
      for (int id = 1; id <= 6; ++id) {
        const std::u16string shown = Shown(RowHex(id));
        if (!Holds(shown) || shown.find(u'?') != std::u16string::npos) continue;
        SCOPED_TRACE("seek " + Printable(shown));
        const CAny sought = Given(shown);
        ASSERT_TRUE(d->bSeekSameName(h, reinterpret_cast<intptr_t>(u"s"),
                                     reinterpret_cast<intptr_t>(&sought), 0, 0, 0, 0, 0, 0,
                                     &slot))
            << TakeMessage(slot);
        int32_t found = -1;
        int32_t in_range = -1;
        ASSERT_TRUE(d->bIsFoundAndInRange(h, reinterpret_cast<intptr_t>(u"s"),
                                          reinterpret_cast<intptr_t>(&found),
                                          reinterpret_cast<intptr_t>(&in_range), &slot));
        EXPECT_EQ(1, found);
        if (found == 1) EqualUnderCollation(shown, Item(d, h, 1));
      }

      // A saved position restored shows its record again.
      {
        CNASession* session = d->pclFindSession(h);
        ASSERT_NE(nullptr, session);
        CNARefPtr<CNASession> hold(session);  // the reference the find took
        ASSERT_TRUE(ReadId(d, h, 3));
        uint32_t serial = 0;
        CNAError error;
        ASSERT_TRUE(session->bSavePosition(reinterpret_cast<intptr_t>(&serial), u"id", 0, &error))
            << qg::rig::Narrow(error.pszGetMessage());
        ASSERT_TRUE(ReadId(d, h, 5));
        char16_t name[256];
        ASSERT_TRUE(
            session->bRestorePosition(serial, reinterpret_cast<intptr_t>(name), 1, 0, &error))
            << qg::rig::Narrow(error.pszGetMessage());
        EXPECT_EQ(3, Id(d, h));
        EXPECT_EQ(Printable(Shown(RowHex(3))), Printable(Item(d, h, 1))) << "restored";
      }

      // A filter on s equal to each text the conversation carries: the walk
      // along id reads the rows the server's WHERE gives.
      for (int id = 1; id <= 6; ++id) {
        const std::u16string shown = Shown(RowHex(id));
        if (!Carries(shown) || shown.find(u'?') != std::u16string::npos) continue;
        SCOPED_TRACE("filter " + Printable(shown));
        NAFilterColumn column;
        column.strSql = u"`t`.`s`";
        column.nColumnType = kNAColVarChar;
        column.nVeliscType = unicode ? qg::kAnyDSTRW : qg::kAnyDSTRA;
        CNARefPtr<CNAFilter> leaf(CNAFilter::pclNewLeaf(kNAFilterEqual, column, Given(shown), 0));
        ASSERT_TRUE(d->bSetFilter(h, reinterpret_cast<intptr_t>(u"id"),
                                  reinterpret_cast<intptr_t>(leaf.Get()), 0, 0, 0, 0, &slot))
            << TakeMessage(slot);
        std::vector<std::string> walked;
        for (bool on = Read(d, h, u"id", kNAReadFirst); on; on = Read(d, h, u"id", kNAReadNext)) {
          walked.push_back(std::to_string(Id(d, h)));
        }
        std::string ids;
        for (const std::string& id : walked) ids += (ids.empty() ? "" : ",") + id;
        EXPECT_EQ(Ask("SELECT GROUP_CONCAT(id ORDER BY id) FROM t WHERE s = CONVERT(CONVERT(X'" +
                      Hex(Utf8(shown)) + "' USING utf8mb4) USING " + charset_ + ")"),
                  walked.empty() ? "(null)" : ids);
        d->bDeactivateFilterOf(h, reinterpret_cast<intptr_t>(u"id"), 0, 0);
      }

      // A parsed query's rows, and a modify of each through them.
      {
        auto* query = new qghost::FileDescription(u"Q", 1);
        std::string parse_error;
        ASSERT_TRUE(query->bSetQuery(u"SELECT id, s, d FROM t", false, nullptr, &parse_error))
            << parse_error;
        CNADispatcher* q = nullptr;
        ASSERT_TRUE(manager_->bOpenTable(description_, query, 0, &q, &slot)) << TakeMessage(slot);
        ASSERT_NE(nullptr, q);
        opened_.push_back({query, q});
        for (bool on = Read(q, query, u"id", kNAReadFirst); on;
             on = Read(q, query, u"id", kNAReadNext)) {
          const int id = Id(q, query);
          EXPECT_EQ(Printable(Shown(RowHex(id))), Printable(Item(q, query, 1))) << "query " << id;
          EXPECT_EQ(Printable(Shown(RowHex(id, "d"))), Printable(Item(q, query, 2)))
              << "query " << id;
          const std::string before = RowHex(id);
          const std::u16string text = Draw();
          bool ok = SetItem(q, query, 1, Given(text), &failure);
          if (ok) {
            ok = q->bModify(query, 0, 0, 0, 0, &slot);
            failure = ok ? "" : TakeMessage(slot);
          }
          CheckWrite("modify through a query", id, text, ok, failure, before);
        }
        check_walk("after the query's modifies", u"id");
        // An exact seek along s in the query's rows stands on a row holding
        // each text the column holds.
        const auto along_s = reinterpret_cast<intptr_t>(u"s");
        ASSERT_TRUE(q->bRead(query, along_s, kNAReadFirst, 0x6000, 1, 0, 0, &slot))
            << TakeMessage(slot);
        for (int id = 1; id <= 6; ++id) {
          const std::u16string shown = Shown(RowHex(id));
          if (!Holds(shown) || shown.find(u'?') != std::u16string::npos) continue;
          SCOPED_TRACE("seek in the query " + Printable(shown));
          const CAny sought = Given(shown);
          ASSERT_TRUE(q->bSeekSameName(query, along_s, reinterpret_cast<intptr_t>(&sought), 0, 0,
                                       0, 0, 0, 0, &slot))
              << TakeMessage(slot);
          int32_t found = -1;
          int32_t in_range = -1;
          ASSERT_TRUE(q->bIsFoundAndInRange(query, along_s, reinterpret_cast<intptr_t>(&found),
                                            reinterpret_cast<intptr_t>(&in_range), &slot));
          EXPECT_EQ(1, found);
          if (found == 1) EqualUnderCollation(shown, Item(q, query, 1));
        }
      }

      // Through the record cache: a walk along id in fetches of 2, and a
      // modify of each record through it.
      {
        CNASession* session = d->pclFindSession(h);
        ASSERT_NE(nullptr, session);
        CNARefPtr<CNASession> hold(session);  // the reference the find took
        const int64_t cache_size = session->pclGetConnection()->m_nCacheSize;
        session->pclGetConnection()->m_nCacheSize = 2;
        ASSERT_TRUE(Read(d, h, u"id", kNAReadFirst));
        CNARefPtr<CNATableAccess> access(session->pclFindTableAccess(u"id"));
        ASSERT_TRUE(access);
        access->EnableCache(true);
        check_walk("through the cache", u"id");
        for (bool on = Read(d, h, u"id", kNAReadLast); on;
             on = Read(d, h, u"id", kNAReadPrevious)) {
          const int id = Id(d, h);
          const std::string before = RowHex(id);
          const std::u16string text = Draw();
          bool ok = SetItem(d, h, 1, Given(text), &failure);
          if (ok) {
            ok = d->bModify(h, 0, 0, 0, 0, &slot);
            failure = ok ? "" : TakeMessage(slot);
          }
          CheckWrite("modify through the cache", id, text, ok, failure, before);
          // After a refusal the walk goes on from the record read again.
          if (!ok) {
            ASSERT_TRUE(ReadId(d, h, id));
          }
        }
        check_walk("through the cache after its modifies", u"id");
        session->pclGetConnection()->m_nCacheSize = cache_size;
      }
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
  EXPECT_TRUE(qg::rig::TestServer()->RunSql("SET GLOBAL sql_mode = DEFAULT"));
}

}  // namespace
