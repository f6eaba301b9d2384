// Texts written against the binary's private server, whatever character
// set the server's settings give a new session (init_connect) and the
// columns hold: a modify, an add or a delete sends no text the program
// neither read nor set, and names the row by what the server stored.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/manager_mariadb.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any_test_fixture.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

// The server's settings every new session starts with, and the driver's
// Unicode option.
struct Settings {
  const char* init_connect;
  const char* sql_mode;
  bool unicode_off;
};

std::string Described(const Settings& s) {
  return std::string("init_connect '") + s.init_connect + "', sql_mode '" + s.sql_mode + "'" +
         (s.unicode_off ? ", Unicode off" : "");
}

class WrittenTexts : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    std::string out;
    ASSERT_TRUE(qg::rig::TestServer()->RunSql("SELECT @@GLOBAL.sql_mode, @@GLOBAL.init_connect",
                                              &out));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const size_t tab = out.find('\t');
    mode_ = out.substr(0, tab);
    init_ = tab == std::string::npos ? "" : out.substr(tab + 1);
  }
  void TearDown() override {
    qg::rig::CloseOpenedTables(&opened_);
    Apply({init_.c_str(), mode_.c_str(), false});
    qg::rig::HostTableServerTest::TearDown();
  }

  // Sets the server's settings and starts the driver again, so that its
  // next connection starts under them.
  void Apply(const Settings& s) {
    qg::rig::CloseOpenedTables(&opened_);
    std::string quoted;
    for (const char* c = s.init_connect; *c != 0; ++c) quoted += *c == '\'' ? "''" : std::string(1, *c);
    EXPECT_TRUE(qg::rig::TestServer()->RunSql(std::string("SET GLOBAL sql_mode = '") +
                                              s.sql_mode + "'; SET GLOBAL init_connect = '" +
                                              quoted + "'"));
    manager_->Release();
    manager_ = new CNAManagerMariaDB();
    manager_->AddRef();
    description_->Release();
    description_ = new qghost::ConnectionDescription();
    description_->AddRef();
    qg::rig::DescribeOnSocket(description_, database_.Name(), qg::rig::kPasswordAccount,
                              s.unicode_off ? u"QG Unicode Support=0" : u"");
  }

  static std::string Message(INAError*& slot) { return qg::rig::TakeMessage(slot); }
  static bool Read(CNADispatcher* d, qghost::FileDescription* h, const char16_t* key, int how) {
    INAError* slot = nullptr;
    bool ok = d->bRead(h, reinterpret_cast<intptr_t>(key), how, 0, 1, 0, 0, &slot);
    EXPECT_TRUE(ok) << Message(slot);
    int32_t at_end = 0;
    d->bIsAtEnd(h, reinterpret_cast<intptr_t>(key), reinterpret_cast<intptr_t>(&at_end), &slot);
    Message(slot);
    return ok && at_end == 0;
  }
  // The item's value as text ("NULL" for none).
  static std::u16string Text(CNADispatcher* d, qghost::FileDescription* h, int n) {
    CAny value;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
    if (value.bEstNull()) return u"NULL";
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return std::u16string(text.pszGet(), static_cast<size_t>(text.nTaille()));
  }
  static void Set(CNADispatcher* d, qghost::FileDescription* h, int n, const CAny& value) {
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bWriteItemValue(h, n, reinterpret_cast<intptr_t>(&value), &slot))
        << Message(slot);
  }
  static void SetInt(CNADispatcher* d, qghost::FileDescription* h, int n, int v) {
    CAny value;
    value.SetI4(v);
    Set(d, h, n, value);
  }
  static void SetText(CNADispatcher* d, qghost::FileDescription* h, int n,
                      const std::u16string& v) {
    CAny value;
    value.SetDSTRW(v.c_str(), static_cast<int>(v.size()));
    Set(d, h, n, value);
  }
  static bool Modify(CNADispatcher* d, qghost::FileDescription* h, std::string* failure) {
    INAError* slot = nullptr;
    bool ok = d->bModify(h, 0, 0, 0, 0, &slot);
    *failure = slot == nullptr ? "" : Message(slot);
    return ok;
  }
  static bool Add(CNADispatcher* d, qghost::FileDescription* h, std::string* failure) {
    INAError* slot = nullptr;
    bool ok = d->bAdd(h, 0, 0, &slot);
    *failure = slot == nullptr ? "" : Message(slot);
    return ok;
  }

  std::string mode_;
  std::string init_;
};

// Texts in the columns' own character sets keep every character through a
// modify of another column and an add that copies them, whatever set the
// server gave the session before the driver stated its own; the record
// reads them as read before the write.
TEST_F(WrittenTexts, TextsKeepTheirCharactersThroughModifyAndAdd) {
  const char* const inits[] = {"", "SET NAMES latin1", "SET NAMES big5",
                               "SET character_set_results = latin1",
                               "SET character_set_connection = big5"};
  // Each init_connect with Unicode on and off, each of those under both
  // modes over the list.
  const char* const modes[] = {"", "STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES"};
  for (size_t i = 0; i < std::size(inits); ++i) {
    for (bool unicode_off : {false, true}) {
      const char* init = inits[i];
      const char* mode = modes[(i + (unicode_off ? 1 : 0)) % 2];
      const Settings settings{init, mode, unicode_off};
      SCOPED_TRACE(Described(settings));
      Apply(settings);
      // A big5 text latin1 lacks is read as '?' with Unicode off: the
      // big5 column then holds a text both sets have.
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS tx; CREATE TABLE tx (rid INT PRIMARY "
                                  "KEY, l VARCHAR(20) CHARACTER SET latin1, u VARCHAR(20) "
                                  "CHARACTER SET utf8mb4, b VARCHAR(20) CHARACTER SET big5, "
                                  "n INT); INSERT INTO tx VALUES (1, _utf8mb4 X'C3BC27', "
                                  "_utf8mb4 X'C3A9E282AC', ") +
                      (unicode_off ? "'b'" : "_utf8mb4 X'E5A4A7'") + ", 1)"));
      const std::u16string big5 = unicode_off ? u"b" : u"\u5927";
      auto [h, d] = Open(u"tx");
      auto texts = [&](const char16_t* l) {
        EXPECT_EQ(std::u16string(l), Text(d, h, 1));
        EXPECT_EQ(std::u16string(u"\u00e9\u20ac"), Text(d, h, 2));
        EXPECT_EQ(big5, Text(d, h, 3));
      };
      std::string failure;
      ASSERT_TRUE(Read(d, h, u"rid", kNAReadFirst));
      texts(u"\u00fc'");
      SetInt(d, h, 4, 2);
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      texts(u"\u00fc'");
      SetInt(d, h, 0, 2);
      EXPECT_TRUE(Add(d, h, &failure)) << failure;
      texts(u"\u00fc'");
      SetText(d, h, 1, u"\u00df\\");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      texts(u"\u00df\\");
      SetInt(d, h, 0, 3);
      SetInt(d, h, 4, 3);
      EXPECT_TRUE(Add(d, h, &failure)) << failure;
      const std::string b = unicode_off ? "62" : "A46A";
      EXPECT_EQ((std::vector<std::string>{"1\tFC27\tC3A9E282AC\t" + b + "\t2",
                                          "2\tDF5C\tC3A9E282AC\t" + b + "\t2",
                                          "3\tDF5C\tC3A9E282AC\t" + b + "\t3"}),
                ServerRows("SELECT rid, HEX(l), HEX(u), HEX(b), n FROM tx ORDER BY rid"));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// A key text holding a character the column's set lacks is stored with
// '?' in its place (without a strict mode), and the server refuses to
// compare the text written with the column (1267): the row is named by
// what it stores, found by the other columns, and the next modify reaches
// it; with a unique key on the text and without one, the text written by
// a modify, by an add, or into a record deleted and written again, with
// Unicode on and (where the conversation holds the character) off.
TEST_F(WrittenTexts, AKeyCharacterTheColumnLacksNamesItsRowByWhatTheServerStored) {
  struct Case {
    const char* column;
    const char16_t* written;
    bool unicode_off;
  } cases[] = {
      {"VARCHAR(5) CHARACTER SET big5", u"\u00e9b", false},
      {"VARCHAR(5) CHARACTER SET latin1", u"\u03a9b", false},
      {"VARCHAR(5) CHARACTER SET big5", u"\u00e9b", true},
  };
  enum class Written { kModify, kAdd, kAgain };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.unicode_off ? ", Unicode off" : ""));
    Apply({"", "", c.unicode_off});
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(keyed ? "a unique key" : "no unique key");
      for (Written how : {Written::kModify, Written::kAdd, Written::kAgain}) {
        SCOPED_TRACE(how == Written::kModify ? "modify" : how == Written::kAdd ? "add" : "again");
        ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS ck; CREATE TABLE ck (rid INT NOT "
                                    "NULL, k ") +
                        c.column + ", n INT" + (keyed ? ", UNIQUE KEY (k)" : "") +
                        "); INSERT INTO ck VALUES (7, 'a', 1), (8, 'c', 1)"));
        auto [h, d] = Open(u"ck");
        std::string failure;
        INAError* slot = nullptr;
        ASSERT_TRUE(Read(d, h, u"rid", kNAReadFirst));
        if (how == Written::kAgain) {
          EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
        }
        SetText(d, h, 1, c.written);
        if (how == Written::kAdd) {
          SetInt(d, h, 0, 9);
          EXPECT_TRUE(d->bAdd(h, 0, 0, &slot)) << Message(slot);
        } else {
          EXPECT_TRUE(Modify(d, h, &failure)) << failure;
        }
        SetInt(d, h, 2, 5);
        EXPECT_TRUE(Modify(d, h, &failure)) << failure;
        std::vector<std::string> expected{"7\t3F62\t5", "8\t63\t1"};
        if (how == Written::kAdd) expected = {"7\t61\t1", "8\t63\t1", "9\t3F62\t5"};
        EXPECT_EQ(expected, ServerRows("SELECT rid, HEX(k), n FROM ck ORDER BY rid"));
        qg::rig::CloseOpenedTables(&opened_);
      }
    }
  }
}

// With Unicode off the two big5 keys of a unique key both read '?': each
// record is modified and deleted as its own row, named by its key's
// stored bytes (the key alone, as shown, names both).
TEST_F(WrittenTexts, KeysShownAlikeNameTheirOwnRows) {
  Apply({"", "", true});
  for (int how : {kNAReadFirst, kNAReadLast}) {
    SCOPED_TRACE(how == kNAReadFirst ? "first" : "last");
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS ck; CREATE TABLE ck (rid INT NOT NULL, k VARCHAR(5) "
                    "CHARACTER SET big5, e ENUM('z', '') , UNIQUE KEY (k)); INSERT IGNORE INTO ck "
                    "VALUES (26, _utf8mb4 X'E4BABA', NULL), (28, _utf8mb4 X'E5A4A7', '')"));
    auto [h, d] = Open(u"ck");
    std::string failure;
    ASSERT_TRUE(Read(d, h, u"k", how));
    const std::u16string rid = Text(d, h, 0);
    SetInt(d, h, 0, rid == u"26" ? 36 : 38);
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    EXPECT_EQ((std::vector<std::string>{rid == u"26" ? "28\tE5A4A7" : "26\tE4BABA"}),
              ServerRows("SELECT rid, HEX(CONVERT(k USING utf8mb4)) FROM ck"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// Texts holding a zero character keep it, and what follows it, through a
// modify of another column, an add that copies them and a record deleted
// and written again, whatever the settings; the record reads them whole.
TEST_F(WrittenTexts, TextsHoldingAZeroCharacterKeepItThroughModifyAndAdd) {
  const Settings settings[] = {{"", "", false},
                               {"", "STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", true},
                               {"SET NAMES latin1", "NO_BACKSLASH_ESCAPES", false},
                               {"SET NAMES big5", "", true}};
  for (const Settings& s : settings) {
    SCOPED_TRACE(Described(s));
    Apply(s);
    ASSERT_TRUE(Sql("DROP TABLE IF EXISTS tz; CREATE TABLE tz (rid INT PRIMARY KEY, u "
                    "VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, l VARCHAR(20) "
                    "CHARACTER SET latin1, c CHAR(6) CHARACTER SET utf8mb4, n INT); INSERT INTO "
                    "tz VALUES (1, X'610062', X'00FC', X'780079', 1)"));
    auto [h, d] = Open(u"tz");
    auto texts = [&]() {
      EXPECT_EQ(std::u16string(u"a\0b", 3), Text(d, h, 1));
      EXPECT_EQ(std::u16string(u"\0\u00fc", 2), Text(d, h, 2));
      EXPECT_EQ(std::u16string(u"x\0y", 3), Text(d, h, 3));
    };
    std::string failure;
    ASSERT_TRUE(Read(d, h, u"rid", kNAReadFirst));
    texts();
    SetInt(d, h, 4, 2);
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    texts();
    SetInt(d, h, 0, 2);
    EXPECT_TRUE(Add(d, h, &failure)) << failure;
    texts();
    INAError* slot = nullptr;
    EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
    SetInt(d, h, 4, 3);
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    texts();
    EXPECT_EQ((std::vector<std::string>{"1	610062	00FC	780079	2",
                                        "2	610062	00FC	780079	3"}),
              ServerRows("SELECT rid, HEX(u), HEX(l), HEX(c), n FROM tz ORDER BY rid"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

// A YEAR reads as the date of its year's first day: a modify of another
// column, an add that copies the record and a modify of the YEAR with such
// a date write the year itself, in a strict mode too (which refuses a date
// in a YEAR, 1265), with Unicode on and off.
TEST_F(WrittenTexts, AYearIsWrittenAsItsYear) {
  for (bool unicode_off : {false, true}) {
    Apply({"", "STRICT_ALL_TABLES", unicode_off});
    for (const char* year : {"0", "1901", "2000", "2155", "NULL"}) {
      SCOPED_TRACE(std::string(year) + (unicode_off ? ", Unicode off" : ""));
      ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS yr; CREATE TABLE yr (rid INT NOT NULL, "
                                  "y YEAR, s VARCHAR(5)); INSERT INTO yr VALUES (1, ") +
                      year + ", 'a')"));
      auto [h, d] = Open(u"yr");
      std::string failure;
      ASSERT_TRUE(Read(d, h, u"", kNAReadFirst));
      SetText(d, h, 2, u"b");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      SetInt(d, h, 0, 2);
      EXPECT_TRUE(Add(d, h, &failure)) << failure;
      CAny date;
      date.SetDATEW(u"20240101");
      Set(d, h, 1, date);
      SetText(d, h, 2, u"c");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      SetText(d, h, 2, u"d");
      EXPECT_TRUE(Modify(d, h, &failure)) << failure;
      const std::string stored = std::string(year) == "0" ? "0000" : year;
      EXPECT_EQ((std::vector<std::string>{"1\t" + stored + "\tb", "2\t2024\td"}),
                ServerRows("SELECT rid, IFNULL(y, 'NULL'), s FROM yr ORDER BY rid"));
      qg::rig::CloseOpenedTables(&opened_);
    }
  }
}

// A YEAR set to a value the server stores as 0000, 2000 or not at all: the
// record shows the year stored (a read shows 0000 as the date 0000-01-01),
// and a write-back of the whole record and an add copying it write that
// year again; a strict mode's refusal is reported, nothing written.
TEST_F(WrittenTexts, AYearSetOutOfRangeShowsWhatWasStored) {
  struct Case {
    const char* set;      // "I:n" a number, "R:x" a real one, "T:t" a text
    const char* loose;    // stored outside a strict mode
    const char* strict;   // stored in one; "" refused
  } cases[] = {
      {"I:0", "0000", "0000"},    {"T:0", "2000", "2000"},    {"T:00", "2000", "2000"},
      {"T:000", "2000", "2000"},  {"T:0000", "0000", "0000"}, {"T:0001", "2001", "2001"},
      {"I:1900", "0000", ""},     {"I:2156", "0000", ""},     {"I:-1", "0000", ""},
      {"T:1900", "0000", ""},     {"T:100", "0000", ""},      {"I:99", "1999", "1999"},
      {"I:1901", "1901", "1901"},   {"R:0.4", "0000", "0000"},  {"R:1.5", "2002", "2002"},
      {"R:1900.5", "1901", "1901"}, {"R:99.5", "0000", ""},
  };
  for (const char* mode : {"", "STRICT_ALL_TABLES"}) {
    for (bool unicode_off : {false, true}) {
      Apply({"", mode, unicode_off});
      for (const Case& c : cases) {
        const std::string stored = mode[0] == 0 ? c.loose : c.strict;
        SCOPED_TRACE(std::string(c.set) + ", sql_mode '" + mode + "'" +
                     (unicode_off ? ", Unicode off" : ""));
        ASSERT_TRUE(Sql("DROP TABLE IF EXISTS yr; CREATE TABLE yr (rid INT NOT NULL, v INT, y "
                        "YEAR, s VARCHAR(5), KEY (v)); INSERT INTO yr VALUES (1, 10, 2024, 'a'), "
                        "(3, 30, " + (stored.empty() ? std::string("2024") : stored) + ", 'b')"));
        // The year stored, as a read shows it (row 3; a record modified
        // shows the date of its first day).
        auto [h, d] = Open(u"yr");
        ASSERT_TRUE(Read(d, h, u"v", kNAReadLast));
        const std::u16string shown = Text(d, h, 2).substr(0, 4);
        std::string failure;
        ASSERT_TRUE(Read(d, h, u"v", kNAReadFirst));
        const std::string set = c.set;
        CAny value;
        if (set[0] == 'I') {
          value.SetI8(std::stoi(set.substr(2)));
        } else if (set[0] == 'R') {
          value.SetR8(std::stod(set.substr(2)));
        } else {
          const std::u16string text = qg::rig::Wide(set.substr(2));
          value.SetDSTRW(text.c_str(), static_cast<int>(text.size()));
        }
        Set(d, h, 2, value);
        const bool modified = Modify(d, h, &failure);
        EXPECT_EQ(!stored.empty(), modified) << failure;
        if (stored.empty()) {
          EXPECT_NE(std::string::npos, failure.find("1264")) << failure;
          EXPECT_EQ((std::vector<std::string>{"1\t2024", "3\t2024"}),
                    ServerRows("SELECT rid, y FROM yr ORDER BY rid"));
          qg::rig::CloseOpenedTables(&opened_);
          continue;
        }
        // Walked away from and back to, the record shows the year stored;
        // written back whole, then copied by an add, it writes it again.
        ASSERT_TRUE(Read(d, h, u"v", kNAReadNext));
        ASSERT_TRUE(Read(d, h, u"v", kNAReadPrevious));
        EXPECT_EQ(u"1", Text(d, h, 0));
        EXPECT_EQ(shown, Text(d, h, 2).substr(0, 4));
        for (int n = 0; n < 4; ++n) {
          CAny held;
          INAError* slot = nullptr;
          ASSERT_TRUE(d->bReadItemValue(h, n, reinterpret_cast<intptr_t>(&held), &slot))
              << Message(slot);
          Set(d, h, n, held);
        }
        SetText(d, h, 3, u"c");
        EXPECT_TRUE(Modify(d, h, &failure)) << failure;
        ASSERT_TRUE(Read(d, h, u"v", kNAReadNext));
        ASSERT_TRUE(Read(d, h, u"v", kNAReadPrevious));
        SetInt(d, h, 0, 2);
        EXPECT_TRUE(Add(d, h, &failure)) << failure;
        EXPECT_EQ((std::vector<std::string>{"1\t" + stored + "\tc", "2\t" + stored + "\tc",
                                            "3\t" + stored + "\tb"}),
                  ServerRows("SELECT rid, y, s FROM yr ORDER BY rid"));
        qg::rig::CloseOpenedTables(&opened_);
      }
    }
  }
}

// An ENUM's empty error value (a text outside its list, stored outside a
// strict mode) and a '' member read alike, as do a SET's empty value and
// its '' member: each record is modified or deleted as its own row, the
// other row left as it was.
TEST_F(WrittenTexts, EmptyMembersNameTheirOwnRows) {
  struct Case {
    const char* column;
    const char* values;  // the row read first, then the one read last
    const char* numbers;  // the two rows' stored numbers, as above
  } cases[] = {
      {"ENUM('zeta','alpha','Beta','')", "(37, 'nope', 8), (36, '', 7)", "0\t4"},
      {"SET('a','','b')", "(37, '', 8), (36, ',', 7)", "0\t2"},
  };
  Apply({"", "", false});
  for (const Case& c : cases) {
    for (int how : {kNAReadFirst, kNAReadLast}) {
      for (bool modify : {true, false}) {
        SCOPED_TRACE(std::string(c.column) + (how == kNAReadFirst ? ", first" : ", last") +
                     (modify ? ", modify" : ", delete"));
        ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS em; CREATE TABLE em (rid INT NOT "
                                    "NULL, k ") +
                        c.column + ", n INT, UNIQUE KEY (k)); INSERT IGNORE INTO em VALUES " +
                        c.values));
        const std::string numbers = c.numbers;
        const std::string first = "37\t" + numbers.substr(0, numbers.find('\t'));
        const std::string last = "36\t" + numbers.substr(numbers.find('\t') + 1);
        auto [h, d] = Open(u"em");
        std::string failure;
        ASSERT_TRUE(Read(d, h, u"k", how));
        EXPECT_EQ(std::u16string(u""), Text(d, h, 1));
        const bool read_first = how == kNAReadFirst;
        std::vector<std::string> rows;
        if (modify) {
          SetInt(d, h, 2, 9);
          EXPECT_TRUE(Modify(d, h, &failure)) << failure;
          rows = {last + (read_first ? "\t7" : "\t9"), first + (read_first ? "\t9" : "\t8")};
        } else {
          INAError* slot = nullptr;
          EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
          rows = {read_first ? last + "\t7" : first + "\t8"};
        }
        EXPECT_EQ(rows, ServerRows("SELECT rid, k + 0, n FROM em ORDER BY rid"));
        qg::rig::CloseOpenedTables(&opened_);
      }
    }
  }
}

// An add copying a record whose ENUM holds the empty error value (a text
// outside the list stored outside a strict mode) stores the error value
// again, not the list's own '' member, or is refused in a strict mode with
// nothing written; a record holding the '' member, or a SET's, copies that
// member, not the empty set. Read, or deleted before the add.
TEST_F(WrittenTexts, AnAddCopiesAnEmptyMemberAsStored) {
  struct Case {
    const char* column;
    const char* value;  // as inserted outside a strict mode
    const char* number;  // stored; "" when a strict mode refuses the copy
    const char* key;
  } cases[] = {
      {"ENUM('zeta','alpha','Beta','')", "'nope'", "", ""},
      {"ENUM('zeta','alpha','Beta','')", "''", "4", ""},
      {"ENUM('zeta','alpha','Beta','')", "'nope'", "", ", KEY (k)"},
      {"ENUM('', 'x')", "'nope'", "", ", PRIMARY KEY (rid)"},
      {"ENUM('zeta', 'x')", "'nope'", "", ""},
      {"SET('a','','b')", "','", "2", ""},
      {"SET('a','','b')", "''", "0", ", UNIQUE KEY (rid)"},
  };
  for (const char* mode : {"", "STRICT_ALL_TABLES"}) {
    Apply({"", mode, false});
    for (const Case& c : cases) {
      for (bool deleted : {false, true}) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value + c.key + ", sql_mode '" + mode +
                     "'" + (deleted ? ", deleted" : ""));
        ASSERT_TRUE(Sql(std::string("SET SESSION sql_mode = ''; DROP TABLE IF EXISTS em; CREATE "
                                    "TABLE em (rid INT NOT NULL, k ") +
                        c.column + ", n INT" + c.key + "); INSERT INTO em VALUES (1, " + c.value +
                        ", 7)"));
        const std::string stored = ServerRows("SELECT k + 0 FROM em")[0];
        auto [h, d] = Open(u"em");
        std::string failure;
        ASSERT_TRUE(Read(d, h, u"", kNAReadFirst));
        EXPECT_EQ(u"", Text(d, h, 1));
        if (deleted) {
          INAError* slot = nullptr;
          EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
        }
        SetInt(d, h, 0, 2);
        const bool refused = mode[0] != 0 && std::string(c.number).empty();
        EXPECT_EQ(!refused, Add(d, h, &failure)) << failure;
        std::vector<std::string> rows;
        if (!deleted) rows.push_back("1\t" + stored);
        if (!refused) rows.push_back("2\t" + stored);
        EXPECT_EQ(rows, ServerRows("SELECT rid, k + 0 FROM em ORDER BY rid"));
        if (refused) {
          EXPECT_NE(std::string::npos, failure.find("1265")) << failure;
        }
        qg::rig::CloseOpenedTables(&opened_);
      }
    }
  }
}

// A key a modify changed, the record walked away from and back to along
// that key, then deleted: the record still holds the key as written, and
// an add copies it.
TEST_F(WrittenTexts, AKeyChangedByAModifyIsCopiedAsWrittenAfterAWalkBack) {
  Apply({"", "", false});
  ASSERT_TRUE(Sql("DROP TABLE IF EXISTS wk; CREATE TABLE wk (rid INT NOT NULL, k VARCHAR(20), n "
                  "INT, UNIQUE KEY (k)); INSERT INTO wk VALUES (12, 'A', 1), (13, 'B', 2)"));
  auto [h, d] = Open(u"wk");
  std::string failure;
  ASSERT_TRUE(Read(d, h, u"k", kNAReadLast));
  SetText(d, h, 1, u"0");
  EXPECT_TRUE(Modify(d, h, &failure)) << failure;
  EXPECT_EQ(u"0", Text(d, h, 1));
  Read(d, h, u"k", kNAReadPrevious);
  ASSERT_TRUE(Read(d, h, u"k", kNAReadNext));
  EXPECT_EQ(u"13", Text(d, h, 0));
  EXPECT_EQ(u"0", Text(d, h, 1));
  INAError* slot = nullptr;
  EXPECT_TRUE(d->bDelete(h, 0, 0, 0, &slot)) << Message(slot);
  EXPECT_EQ(u"0", Text(d, h, 1));
  SetInt(d, h, 0, 1000);
  EXPECT_TRUE(Add(d, h, &failure)) << failure;
  EXPECT_EQ((std::vector<std::string>{"12\tA\t1", "1000\t0\t2"}),
            ServerRows("SELECT rid, k, n FROM wk ORDER BY rid"));
  qg::rig::CloseOpenedTables(&opened_);
}

// An 8-bit text the program sets and a modify writes, the record walked
// away from and back to (read again from the record cache), then copied by
// an add: the record reads the text as set and the add stores it, whatever
// the column's character set and whether the conversation is in UTF-8.
TEST_F(WrittenTexts, AnEightBitTextSetByTheProgramKeepsItsCharactersAcrossAWalkBack) {
  struct Case {
    const char* type;
    const char16_t* text;
    const char* stored;  // HEX of the column after the add
    bool unicode_off;
  };
  const Case cases[] = {
      {"VARCHAR(20) CHARACTER SET latin1", u"\u00df", "DF", false},
      {"VARCHAR(20) CHARACTER SET latin1", u"\u00e9t\u00e9", "E974E9", false},
      {"VARCHAR(20) CHARACTER SET latin1", u"\u00df", "DF", true},
      {"CHAR(4) CHARACTER SET latin1", u"\u00e0", "E0", false},
      {"TEXT CHARACTER SET latin1", u"\u00e9t\u00e9", "E974E9", false},
      {"VARCHAR(20) CHARACTER SET latin2", u"\u0142\u00f3d\u017a", "B3F364BC", false},
      {"VARCHAR(20) CHARACTER SET cp1250", u"\u0142\u00f3d\u017a", "B3F3649F", false},
      {"VARCHAR(20) CHARACTER SET utf8mb4", u"\u00df\u20ac", "C39FE282AC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.unicode_off ? ", Unicode off" : ""));
    Apply({"", "STRICT_TRANS_TABLES", c.unicode_off});
    ASSERT_TRUE(Sql(std::string("DROP TABLE IF EXISTS wb; CREATE TABLE wb (rid INT NOT NULL, c ") +
                    c.type + ", n INT, KEY (n)); INSERT INTO wb VALUES (1, 'y', 1), (2, 'z', 2)"));
    auto [h, d] = Open(u"wb");
    std::string failure;
    ASSERT_TRUE(Read(d, h, u"n", kNAReadFirst));
    SetText(d, h, 1, c.text);
    EXPECT_TRUE(Modify(d, h, &failure)) << failure;
    EXPECT_EQ(std::u16string(c.text), Text(d, h, 1));
    ASSERT_TRUE(Read(d, h, u"n", kNAReadNext));
    ASSERT_TRUE(Read(d, h, u"n", kNAReadPrevious));
    EXPECT_EQ(u"1", Text(d, h, 0));
    EXPECT_EQ(std::u16string(c.text), Text(d, h, 1));
    SetInt(d, h, 0, 3);
    EXPECT_TRUE(Add(d, h, &failure)) << failure;
    EXPECT_EQ(std::u16string(c.text), Text(d, h, 1));
    EXPECT_EQ((std::vector<std::string>{std::string("1\t") + c.stored, "2\t7A",
                                        std::string("3\t") + c.stored}),
              ServerRows("SELECT rid, HEX(c) FROM wb ORDER BY rid"));
    qg::rig::CloseOpenedTables(&opened_);
  }
}

}  // namespace
