// Drawn sequences of reads and writes run through the driver as the host
// runs them, under drawn server settings, and held against a twin table
// that the same steps write in plain SQL through the client library.
//
// The twin: `w_twin` starts as a copy of the driver's table `w`; `w_rec`
// (MyISAM, so that no rollback touches it) holds the row the driver's
// record was last read from or written to, as the server stores it. Rows
// are told apart by their rid, which no step gives twice. A set item waits
// in the twin until a write; a modify writes the items set since the last
// read (a record deleted before is written again whole, as an add of the
// record, unless a rollback took the delete back), an add writes the items set and the record's values for the
// others, and begin, commit and rollback end the twin's transaction the
// same way; savepoints, rollbacks to them and nested levels (savepoints
// the driver names itself) are the same statements in the twin. After every step a third connection (the judge) reads both
// tables (inside a transaction through READ UNCOMMITTED, else READ
// COMMITTED, so that a write the driver left uncommitted shows) and every
// column must hold the same value in both; a step must fail in the driver
// exactly when it fails in the twin, with the same server error when the
// driver names one. A record whose row another step of the case changed
// underneath it (a rollback) may soundly fail to write: then the twin does
// not write either; when the driver writes it, the case ends there.
//
// A census (now and then, and at the end of every case) walks from the
// walk's record on to the end along the key last read, then from the last
// row back to the first: each way every row comes once (a repeat, a skip
// and a row of no table are failures of their own kinds), in the server's
// ORDER BY of the key (rows it holds equal in any order among themselves;
// a row modified may keep its old place among the rows the driver holds),
// and in the table's own order the walk on is the end of the walk back.
// After an add the record added is the current record for writes, while
// the walk goes on from the row it read before the add, over the rows it
// holds (those of the walk along that key, which a read along another key
// left where they were): a row added since the walk along the key began
// may be missing from the walk on, never read twice nor out of its place.
//
// CI runs the fixed seeds below over the classes the driver passes today
// (KnownFaultClasses, KnownWriteFaultShapes and KnownWriteFaultClasses are
// left out). By hand:
//   QG_WRITE_SEED=n      first seed (default 1)
//   QG_WRITE_RUNS=n      number of seeds from it (default: the CI set)
//   QG_SHAPE_MATRIX=all  draw from every class, known faults included
//   QG_WRITE_LEAVE_OUT=a,b  write classes never drawn (their names as a
//                        case's description prints them)
//   QG_WRITE_FORCE=a,b   of quoted_name, stored_query, defaults, fall_back:
//                        drawn on every seed where they fit
//   QG_WRITE_SHRINK=n    cases tried while shrinking a failure (default 60;
//                        0 reports the whole case)
//   QG_WRITE_STEPS="..." the first seed's case with these steps instead
// A failing seed prints its case shrunk to the fewest steps and rows that
// still fail the same way, as a line for kReplays in write_replays.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/session/dispatcher.h"
#include "driver/core/error_status.h"
#include "driver/mariadb/shape_check/sql_client.h"
#include "driver/mariadb/shape_check/write_case.h"
#include "driver/mariadb/shape_check/write_census.h"
#include "driver/mariadb/shape_check/write_replays.h"
#include "driver/mariadb/testing/host_table_fixture.h"
#include "driver/mariadb/testing/mariadb_server.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "host/core/driver_objects.h"
#include "support/any.h"

namespace {

auto* const gServerEnvironment = qg::rig::AddMariaDBServerEnvironment();

using qg::shape::ReadHow;
using qg::shape::Replay;
using qg::shape::Step;
using qg::shape::StepKind;
using qg::shape::WriteCase;
using qg::shape::WriteClass;
using qg::shape::WriteSettings;

constexpr auto& N = qg::rig::Narrow;
constexpr auto& U = qg::rig::Wide;

// The CI seeds: this many from 1, over the classes known to pass.
constexpr uint64_t kCiSeeds = 40;

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Loads one zone of the system's zone files into the server's time zone
// tables (a private server starts without them); false when the zone files
// or the loader are missing.
bool LoadZone(const char* zone) {
  std::string have;
  if (qg::rig::TestServer()->RunSql(
          std::string("SELECT COUNT(*) FROM mysql.time_zone_name WHERE Name = '") + zone + "'",
          &have) &&
      have.rfind("1", 0) == 0) {
    return true;
  }
  const std::string command = std::string("mariadb-tzinfo-to-sql /usr/share/zoneinfo/") + zone +
                              " " + zone + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string sql;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) sql.append(buffer, n);
  if (pclose(pipe) != 0 || sql.empty()) return false;
  return qg::rig::TestServer()->RunSql("USE mysql;\n" + sql);
}

// How one case failed: the step (from 0; the number of steps for the set
// up), a kind that shrinking keeps, and what was seen.
struct Failure {
  size_t step = 0;
  std::string kind;
  std::string message;
  bool failed() const { return !kind.empty(); }
};

// One column of the driver's table as the server describes it.
struct ColumnInfo {
  std::string name;
  std::string type;  // information_schema DATA_TYPE
  bool generated = false;
  bool nullable = true;
  bool now_default = false;  // DEFAULT CURRENT_TIMESTAMP: adds store the moment
  bool literal_default = false;  // a DEFAULT value other than NULL
};

class WriteCheck : public qg::rig::HostTableServerTest {
 protected:
  void SetUp() override {
    qg::rig::HostTableServerTest::SetUp();
    std::string out;
    ASSERT_TRUE(qg::rig::TestServer()->RunSql(
        "SELECT @@GLOBAL.sql_mode, @@GLOBAL.autocommit, @@GLOBAL.time_zone, "
        "@@GLOBAL.init_connect",
        &out));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t tab = out.find('\t', from);
      parts.push_back(out.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    parts.resize(4);
    original_ = {parts[0], parts[1] == "0", false, parts[3]};
    original_zone_ = parts[2];
    berlin_ = LoadZone("Europe/Berlin");
    ASSERT_TRUE(judge_.Connect(qg::rig::TestServer()->Socket(), qg::rig::kPasswordAccount.pszUser,
                               qg::rig::kPasswordAccount.pszPassword, database_.Name()))
        << judge_.Error();
  }
  void TearDown() override {
    judge_.Close();
    Apply(original_, original_zone_);
    qg::rig::HostTableServerTest::TearDown();
  }

  // Sets the server's global settings (every new session starts with
  // them).
  void Apply(const WriteSettings& s, const std::string& zone) {
    std::string init = s.init_connect;
    std::string quoted;
    for (char c : init) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string sql = "SET GLOBAL sql_mode = '" + s.sql_mode +
                            "'; SET GLOBAL autocommit = " + (s.autocommit_off ? "0" : "1") +
                            "; SET GLOBAL time_zone = '" + zone +
                            "'; SET GLOBAL init_connect = '" + quoted + "'";
    std::string out;
    EXPECT_TRUE(qg::rig::TestServer()->RunSql(sql, &out)) << sql << ": " << out;
  }

  static std::string Message(INAError*& slot) {
    std::string m = qg::rig::TakeMessage(slot);
    const size_t debug = m.find("\nError definitions");
    if (debug != std::string::npos) m.erase(debug);
    std::replace(m.begin(), m.end(), '\n', ' ');
    return m;
  }

  // The value of an encoded step value, as the host sets it on an item;
  // texts it points at live in texts_ until the case ends.
  CAny HostValue(const std::string& encoded) {
    CAny any;
    const size_t colon = encoded.find(':');
    const std::string kind = encoded.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : encoded.substr(colon + 1);
    if (kind == "T") {
      texts_.push_back(qg::shape::FromUtf8(Unhex(rest)));
      any.SetDSTRW(texts_.back().c_str(), static_cast<int>(texts_.back().size()));
    } else if (kind == "B") {
      const std::string bytes = Unhex(rest);
      any.SetBIN(bytes.data(), static_cast<int>(bytes.size()));
    } else if (kind == "I") {
      any.SetI8(std::stoll(rest));
    } else if (kind == "U") {
      any.SetUI8(std::stoull(rest));
    } else if (kind == "R") {
      any.SetR8(std::strtod(rest.c_str(), nullptr));
    } else if (kind == "D") {
      std::string digits;
      for (char c : rest) {
        if (c != '-') digits += c;
      }
      any.SetDATEW(U(digits).c_str());
    } else if (kind == "DT") {
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
      std::sscanf(rest.c_str(), "%d-%d-%dT%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
      any.SetDATETIME(y, mo, d, h, mi, s, ms);
    } else if (kind == "TM") {
      any.SetTIMEW(U(rest).c_str());
    } else {
      any.SetNull(true);
    }
    return any;
  }

  // A column's name as SQL writes it: in backquotes, those it holds doubled.
  static std::string Quoted(const std::string& name) {
    std::string out = "`";
    for (char ch : name) out += ch == '`' ? "``" : std::string(1, ch);
    return out + "`";
  }

  // The judge's text of a column's value, the same for equal values
  // whatever the session's zone or character set.
  static std::string Print(const ColumnInfo& c, const std::string& alias) {
    const std::string col = alias + Quoted(c.name);
    std::string e;
    if (c.type == "float") {
      e = "(" + col + " + 0e0)";
    } else if (c.type == "timestamp") {
      e = "UNIX_TIMESTAMP(" + col + ")";
    } else if (c.type == "bit") {
      e = "BIN(" + col + " + 0)";
    } else if (c.type == "int" || c.type == "bigint" || c.type == "decimal" ||
               c.type == "double" || c.type == "date" || c.type == "datetime" ||
               c.type == "time" || c.type == "year") {
      e = col;
    } else {
      e = "HEX(" + col + ")";
    }
    // The moment of an add, which the twin's add cannot match: any within a
    // day reads alike.
    if (c.now_default) {
      e = "IF(ABS(TIMESTAMPDIFF(SECOND, " + col + ", NOW())) < 86400, 'now', " + e + ")";
    }
    return "COALESCE(" + e + ", '~')";
  }
  std::string RowPrint(const std::string& alias) const {
    std::string e = "CONCAT_WS('|'";
    for (const ColumnInfo& c : columns_) e += ", " + Print(c, alias);
    return e + ")";
  }
  std::string WrittenColumns(const std::string& alias) const {
    std::string out;
    for (const ColumnInfo& c : columns_) {
      if (c.generated) continue;
      out += (out.empty() ? "" : ", ") + alias + Quoted(c.name);
    }
    return out;
  }

  // The judge's rows of a table, sorted; false when it cannot read them.
  bool JudgeRows(const std::string& table, std::vector<std::string>* rows) {
    rows->clear();
    if (!judge_.Run("SELECT " + RowPrint("") + " FROM `" + table + "`", rows)) return false;
    std::sort(rows->begin(), rows->end());
    return true;
  }

  // The tables, compared by the judge; "" when they hold the same rows.
  std::string Compare(bool in_transaction) {
    judge_.Run(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") +
               (in_transaction ? "READ UNCOMMITTED" : "READ COMMITTED"));
    std::vector<std::string> driver, twin;
    if (!JudgeRows("w", &driver)) return "the judge cannot read w: " + judge_.Error();
    if (!JudgeRows("w_twin", &twin)) return "the judge cannot read w_twin: " + judge_.Error();
    if (driver == twin) return "";
    std::vector<std::string> only_driver, only_twin;
    std::set_difference(driver.begin(), driver.end(), twin.begin(), twin.end(),
                        std::back_inserter(only_driver));
    std::set_difference(twin.begin(), twin.end(), driver.begin(), driver.end(),
                        std::back_inserter(only_twin));
    std::string out = "tables differ (rid|values):";
    for (const std::string& r : only_driver) out += " driver has [" + r + "]";
    for (const std::string& r : only_twin) out += " twin has [" + r + "]";
    return out;
  }

  // The twin's record: copied from the twin's row `rid`.
  bool Snapshot(int rid) {
    return twin_.Run("DELETE FROM w_rec") &&
           twin_.Run("INSERT INTO w_rec (" + WrittenColumns("") + ") SELECT " +
                     WrittenColumns("") + " FROM w_twin WHERE rid = " + std::to_string(rid));
  }
  // True when the twin's row `rid` still holds the record's values.
  bool Fresh(int rid) {
    return twin_.Value("SELECT COUNT(*) FROM w_twin t, w_rec r WHERE t.rid = " +
                       std::to_string(rid) + " AND " + RowPrint("t.") + " = " + RowPrint("r.")) ==
           "1";
  }
  // True when item `item` is a FLOAT set to the digits the record shows of
  // it (0.1 for a stored 0.10000001): a modify does not write it, as it
  // does not write a record written back as read, which it cannot tell
  // from this.
  bool SetAsShown(int item, const std::string& value) {
    const ColumnInfo& c = columns_[static_cast<size_t>(item)];
    if (c.type != "float") return false;
    const CAny set = HostValue(value);
    if (set.bEstNull()) return false;
    CXYString<char16_t> text;
    if (set.nGetTexte(&text) >= 100) return false;
    const std::string col = Quoted(c.name);
    return twin_.Value("SELECT " + col + " IS NULL FROM w_rec") == "0" &&
           twin_.Value("SELECT " + col + " FROM w_rec") == N(text.pszGet());
  }

  // True when the row `rid` is named by a key that another row shows alike
  // while holding another value, the rest of the key equal: a FLOAT (the
  // server shows six digits). The driver refuses to update or delete such
  // a row rather than guess which of them the record is. (Texts shown '?'
  // with Unicode off name their rows by their stored bytes.)
  bool ShownAlike(int rid) {
    if (naming_.empty()) return false;
    std::string alike;
    std::string differ;
    for (const std::string& name : naming_) {
      const ColumnInfo* c = nullptr;
      for (const ColumnInfo& info : columns_) {
        if (info.name == name) c = &info;
      }
      if (c == nullptr) return false;
      const std::string a = "a." + Quoted(name);
      const std::string b = "b." + Quoted(name);
      if (c->type == "float") {
        alike += " AND CAST(" + a + " AS CHAR) <=> CAST(" + b + " AS CHAR)";
        differ += (differ.empty() ? "" : " OR ") + a + " <> " + b;
      } else {
        alike += " AND " + a + " <=> " + b + " AND CAST(" + a + " AS BINARY) <=> CAST(" + b +
                 " AS BINARY)";
      }
    }
    if (differ.empty()) return false;
    return judge_.Value("SELECT COUNT(*) FROM w a, w b WHERE a.rid = " + std::to_string(rid) +
                        " AND b.rid <> a.rid" + alike + " AND (" + differ + ")") != "0";
  }

  // The twin's INSERT of its record, with the values set in place of the
  // record's own; false with the twin's error.
  // Through a stored query only the columns it shows are written (the
  // others take their DEFAULT); a blank record writes only those set.
  bool TwinInsert(const std::map<int, std::string>& pending, bool blank = false) {
    std::string names, values, nulls;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const ColumnInfo& c = columns_[i];
      if (c.generated) continue;
      if (std::find(item_column_.begin(), item_column_.end(), i) == item_column_.end()) continue;
      if (blank && pending.count(static_cast<int>(i)) == 0) continue;
      names += (names.empty() ? "" : ", ") + Quoted(c.name);
      auto set = pending.find(static_cast<int>(i));
      const std::string value = set != pending.end() ? qg::shape::ValueLiteral(set->second)
                                                     : "r." + Quoted(c.name);
      values += (values.empty() ? "" : ", ") + value;
      if (!c.nullable) nulls += " OR (" + value + ") IS NULL";
    }
    // INSERT ... SELECT stores a NULL in a NOT NULL column as the column's
    // default when the mode is not strict; a one-row INSERT, as the driver
    // sends, refuses it in every mode.
    if (!nulls.empty() && twin_.Value("SELECT FALSE" + nulls + " FROM w_rec r") == "1") {
      twin_.Fail(1048, "a NULL for a NOT NULL column");
      return false;
    }
    if (blank) return twin_.Run("INSERT INTO w_twin (" + names + ") VALUES (" + values + ")");
    return twin_.Run("INSERT INTO w_twin (" + names + ") SELECT " + values + " FROM w_rec r");
  }

  // A column the stored query shows twice takes the value of the
  // occurrence set to another value than the record's (told by bytes, as
  // the driver tells the texts of values apart), else of the first set;
  // two set to different values refuse the write (error 8), which writes
  // nothing: false then, with the twin's error set.
  bool ChooseShownTwice(const std::map<int, std::string>& items_set,
                        std::map<int, std::string>* pending) {
    for (size_t k = 0; k < columns_.size(); ++k) {
      if (std::count(item_column_.begin(), item_column_.end(), k) < 2) continue;
      const std::string read = "CAST(r." + Quoted(columns_[k].name) + " AS BINARY)";
      const std::string* first_set = nullptr;
      const std::string* chosen = nullptr;
      for (size_t item = 0; item < item_column_.size(); ++item) {
        if (item_column_[item] != k) continue;
        auto set = items_set.find(static_cast<int>(item));
        if (set == items_set.end()) continue;
        if (first_set == nullptr) first_set = &set->second;
        const std::string value = "CAST(" + qg::shape::ValueLiteral(set->second) + " AS BINARY)";
        if (twin_.Value("SELECT " + value + " <=> " + read + " FROM w_rec r") == "1") continue;
        if (chosen != nullptr &&
            twin_.Value("SELECT CAST(" + qg::shape::ValueLiteral(*chosen) + " AS BINARY) <=> " +
                        value) != "1") {
          twin_.Fail(8, "both occurrences of " + columns_[k].name + " set to different values");
          return false;
        }
        chosen = &set->second;
      }
      if (first_set != nullptr) (*pending)[static_cast<int>(k)] = chosen ? *chosen : *first_set;
    }
    return true;
  }

  // Makes the tables of `c` (rows: all, or those of the drawn shape
  // listed); "" or why not.
  std::string MakeTables(const WriteCase& c, const std::vector<size_t>* rows) {
    judge_.Run("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    const std::string insert = rows == nullptr ? c.insert_sql : c.shape.InsertSql(*rows);
    if (!judge_.Run("DROP TABLE IF EXISTS w, w_twin, w_rec") || !judge_.Run(c.create_sql) ||
        (!insert.empty() && !judge_.Run(insert))) {
      return "cannot make the table: " + judge_.Error();
    }
    std::vector<std::string> lines;
    judge_.Run(
        "SELECT COLUMN_NAME, DATA_TYPE, EXTRA LIKE '%GENERATED%', IS_NULLABLE = 'YES', "
        "COALESCE(COLUMN_DEFAULT LIKE 'current_timestamp%', 0), "
        "COLUMN_DEFAULT IS NOT NULL AND COLUMN_DEFAULT NOT IN ('NULL') AND "
        "COLUMN_DEFAULT NOT LIKE 'current_timestamp%' AND EXTRA NOT LIKE '%GENERATED%' "
        "FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'w' ORDER BY ORDINAL_POSITION",
        &lines);
    // The columns naming a row: the primary key's, else the first unique
    // key's.
    naming_.clear();
    judge_.Run(
        "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = 'w' AND INDEX_NAME = (SELECT INDEX_NAME FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'w' "
        "AND NON_UNIQUE = 0 ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME LIMIT 1) "
        "ORDER BY SEQ_IN_INDEX",
        &naming_);
    columns_.clear();
    for (const std::string& line : lines) {
      const size_t a = line.find('\t');
      const size_t b = line.find('\t', a + 1);
      const size_t e = line.find('\t', b + 1);
      const size_t f = line.find('\t', e + 1);
      const size_t g = line.find('\t', f + 1);
      columns_.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1),
                          line.substr(b + 1, e - b - 1) == "1", line.substr(e + 1, f - e - 1) == "1",
                          line.substr(f + 1, g - f - 1) == "1", line.substr(g + 1) == "1"});
    }
    // The column each item of the file shows.
    item_column_.clear();
    if (c.query.empty()) {
      for (size_t i = 0; i < columns_.size(); ++i) item_column_.push_back(i);
    }
    for (const std::string& name : qg::shape::QueryColumns(c.query)) {
      size_t i = 0;
      while (i < columns_.size() && columns_[i].name != name) ++i;
      if (i == columns_.size()) return "the query shows no column " + name;
      item_column_.push_back(i);
    }
    if (!judge_.Run("CREATE TABLE w_twin LIKE w") ||
        !judge_.Run("INSERT INTO w_twin (" + WrittenColumns("") + ") SELECT " +
                    WrittenColumns("") + " FROM w") ||
        !judge_.Run("CREATE TABLE w_rec ENGINE=MyISAM SELECT " + WrittenColumns("") +
                    " FROM w LIMIT 0")) {
      return "cannot make the twin: " + judge_.Error();
    }
    return "";
  }

  // Runs `c` through the driver and the twin; the first failure, if any.
  Failure Run(const WriteCase& c, const std::vector<size_t>* rows = nullptr) {
    Failure failure;
    failure.step = c.steps.size();
    std::string why = MakeTables(c, rows);
    if (!why.empty()) {
      failure.kind = "setup";
      failure.message = why;
      return failure;
    }
    Apply(c.settings, c.settings.berlin && berlin_ ? "Europe/Berlin" : "+00:00");
    if (!twin_.Connect(qg::rig::TestServer()->Socket(), qg::rig::kPasswordAccount.pszUser,
                       qg::rig::kPasswordAccount.pszPassword, database_.Name()) ||
        !twin_.Run("SET autocommit = 1")) {
      failure.kind = "setup";
      failure.message = "twin: " + twin_.Error();
    } else {
      auto* manager = new CNAManagerMariaDB();
      manager->AddRef();
      auto* d = new qghost::ConnectionDescription();
      d->AddRef();
      qg::rig::DescribeOnSocket(d, database_.Name(), qg::rig::kPasswordAccount,
                                c.unicode_off ? u"QG Unicode Support=0" : u"");
      CNAError error;
      INAError* slot = nullptr;
      CNADispatcher* dispatcher = nullptr;
      auto* handle = new qghost::FileDescription(
          c.query.empty() ? U(qg::shape::kWriteTable) : U(qg::shape::kQueryName), 1);
      std::string why_not;
      if (c.query.empty()) {
        dispatcher = manager->pclFindOrCreateDispatcher(d, u"w", &error);
        if (dispatcher == nullptr) {
          why_not = "no dispatcher: " + N(error.pszGetMessage());
        } else if (!dispatcher->bOpen(handle, d, 0, 0, &slot)) {
          why_not = "open: " + Message(slot);
          dispatcher->Release();
          dispatcher = nullptr;
        }
      } else if (!handle->bSetQuery(U(c.query), false, nullptr, &why_not)) {
        why_not = "parse: " + why_not;
      } else if (!manager->bOpenTable(d, handle, 0, &dispatcher, &slot) || dispatcher == nullptr) {
        why_not = "open " + c.query + ": " + Message(slot);
        if (dispatcher != nullptr) dispatcher->Release();
        dispatcher = nullptr;
      }
      if (dispatcher == nullptr) {
        failure.kind = "setup";
        failure.message = why_not;
      } else {
        failure = Steps(c, manager, d, dispatcher, handle);
        dispatcher->bClose(handle, 0, nullptr);
        dispatcher->Release();
      }
      delete handle;
      d->Release();
      manager->Release();
    }
    twin_.Close();
    texts_.clear();
    Apply(original_, original_zone_);
    judge_.Run("DROP TABLE IF EXISTS w, w_twin, w_rec");
    return failure;
  }

  Failure Steps(const WriteCase& c, CNAManagerMariaDB* manager, qghost::ConnectionDescription* d,
                CNADispatcher* dispatcher, qghost::FileDescription* handle) {
    int current = -1;       // the rid of the record, -1 none
    bool deleted = false;   // the record's row was deleted through the driver
    bool deleted_in_transaction = false;  // by a delete a rollback takes back
    bool in_transaction = false;
    // The server's savepoints, oldest first: name and the step that set it
    // (a rollback to it takes back a delete of a later step).
    std::vector<std::pair<std::string, size_t>> marks;
    size_t deleted_at = 0;  // the step of the record's delete
    // The walk's own record while the record is one added since (-1: the
    // walk is on the record): the row read before the add, as the twin
    // held it then, and whether it was deleted through the driver (the
    // walk then stands at its place), as for the record above.
    int walk_rid = -1;
    std::string walk_print;
    bool walk_deleted = false;
    bool walk_deleted_in_transaction = false;
    size_t walk_deleted_at = 0;
    // By key read (the object that walks it): the rows added since its
    // walk began, which the rows it holds may lack.
    std::map<std::string, std::set<int>> added;
    // The record becomes one added (`rid`): the walk stays where it was.
    auto walk_stays = [&](int rid) {
      if (walk_rid < 0) {
        walk_rid = current;
        walk_print = twin_.Value("SELECT " + RowPrint("") + " FROM w_twin WHERE rid = " +
                                 std::to_string(current));
        walk_deleted = deleted;
        walk_deleted_in_transaction = deleted_in_transaction;
        walk_deleted_at = deleted_at;
      }
      for (auto& [key, rows] : added) rows.insert(rid);
    };
    int depth = 0;          // nested levels open
    std::string walked_key;  // the key of the last read
    std::set<int> written;   // rows modified by the case
    // Drops the mark `name` and those set after it (keep: all but it);
    // the step that set it, or SIZE_MAX when there is no such mark.
    auto drop_from = [&](const std::string& name, bool keep) {
      for (size_t m = 0; m < marks.size(); ++m) {
        if (marks[m].first != name) continue;
        const size_t at = marks[m].second;
        marks.resize(keep ? m + 1 : m);
        return at;
      }
      return SIZE_MAX;
    };
    // Columns (pending) and items (items_set) set since the last read.
    std::map<int, std::string> pending;
    std::map<int, std::string> items_set;
    bool unread = true;  // no read yet: the record is blank
    Failure failure;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const Step& step = c.steps[s];
      failure.step = s;
      INAError* slot = nullptr;
      bool driver_ok = true;
      bool twin_ok = true;
      bool ran = true;
      std::string driver_message;
      int32_t driver_code = 0;
      auto take = [&](bool ok) {
        driver_ok = ok;
        if (slot != nullptr) driver_code = static_cast<CNAError*>(slot)->nGetBaseCode();
        driver_message = Message(slot);
      };
      // A write on a record whose row changed underneath it may fail.
      bool may_fail = false;
      // A write the driver may refuse (a key shown alike), the twin
      // then not written either.
      bool may_refuse = false;
      switch (step.kind) {
        case StepKind::kRead: {
          const std::u16string key = U(step.key);
          const intptr_t key_arg = reinterpret_cast<intptr_t>(key.c_str());
          const int how = step.how == ReadHow::kFirst  ? kNAReadFirst
                          : step.how == ReadHow::kLast ? kNAReadLast
                          : step.how == ReadHow::kNext ? kNAReadNext
                                                       : kNAReadPrevious;
          if ((step.how == ReadHow::kNext || step.how == ReadHow::kPrevious) && current < 0) {
            ran = false;
            break;
          }
          // Next and previous go on from the record: from a record whose
          // row is gone or changed underneath it (not by a delete through
          // the driver) they may fail.
          may_fail = (step.how == ReadHow::kNext || step.how == ReadHow::kPrevious) &&
                     !deleted && !Fresh(current);
          take(dispatcher->bRead(handle, key_arg, how, 0, 1, 0, 0, &slot));
          unread = false;
          walked_key = step.key;
          pending.clear();
          items_set.clear();
          current = -1;
          deleted = false;
          walk_rid = -1;
          // A walk begun afresh holds the rows added before it.
          if (step.how == ReadHow::kFirst || step.how == ReadHow::kLast) {
            added[step.key].clear();
          } else {
            added[step.key];
          }
          if (!driver_ok) break;
          int32_t at_end = 0;
          dispatcher->bIsAtEnd(handle, key_arg, reinterpret_cast<intptr_t>(&at_end), &slot);
          Message(slot);
          if (at_end != 0) break;
          CAny value;
          if (!dispatcher->bReadItemValue(handle, 0, reinterpret_cast<intptr_t>(&value), &slot)) {
            failure.kind = "read";
            failure.message = "rid of the record read: " + Message(slot);
            return failure;
          }
          CXYString<char16_t> text;
          value.nGetTexte(&text);
          current = value.bEstNull() ? -1 : std::atoi(N(text.pszGet()).c_str());
          if (current < 0 ||
              judge_.Value("SELECT COUNT(*) FROM w WHERE rid = " + std::to_string(current)) ==
                  "0") {
            judge_.Run(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") +
                       (in_transaction ? "READ UNCOMMITTED" : "READ COMMITTED"));
            if (judge_.Value("SELECT COUNT(*) FROM w WHERE rid = " + std::to_string(current)) ==
                "0") {
              failure.kind = "read";
              failure.message = "the record read (rid " + std::to_string(current) +
                                ") is no row of the table";
              return failure;
            }
          }
          twin_ok = Snapshot(current);
          break;
        }
        case StepKind::kSet: {
          if (current < 0 && !unread) {
            ran = false;
            break;
          }
          const CAny value = HostValue(step.value);
          take(dispatcher->bWriteItemValue(handle, step.item, reinterpret_cast<intptr_t>(&value),
                                           &slot));
          if (!driver_ok) {
            failure.kind = "set refused";
            failure.message = "the driver refused " + qg::shape::ValueForPeople(step.value) +
                              " for item " + std::to_string(step.item) + ": " + driver_message;
            return failure;
          }
          // Steps written by hand (QG_WRITE_STEPS, a replay) may name an item
          // past the table's columns: the twin has nothing to write there.
          const size_t item = static_cast<size_t>(step.item);
          if (item < item_column_.size()) {
            const size_t column = item_column_[item];
            items_set[step.item] = step.value;
            if (!columns_[column].generated) pending[static_cast<int>(column)] = step.value;
          }
          break;
        }
        case StepKind::kModify: {
          if (current < 0) {
            ran = false;
            break;
          }
          may_fail = !deleted && !Fresh(current);
          may_refuse = !deleted && ShownAlike(current);
          take(dispatcher->bModify(handle, 0, 0, 0, 0, &slot));
          if ((may_fail || may_refuse) && !driver_ok) break;
          // A write the driver made of a record whose row changed
          // underneath it reaches the row its key names, which the twin
          // cannot tell: the case ends here.
          if (may_fail) return Failure{};
          if (!ChooseShownTwice(items_set, &pending)) {
            twin_ok = false;
            break;
          }
          int rid = current;
          auto new_rid = pending.find(0);
          if (new_rid != pending.end()) rid = std::stoi(new_rid->second.substr(2));
          if (deleted) {
            twin_ok = TwinInsert(pending);
          } else if (!pending.empty()) {
            std::string sets;
            for (const auto& [item, v] : pending) {
              if (SetAsShown(item, v)) continue;
              sets += (sets.empty() ? "" : ", ") +
                      Quoted(columns_[static_cast<size_t>(item)].name) + " = " +
                      qg::shape::ValueLiteral(v);
            }
            if (!sets.empty()) {
              twin_ok = twin_.Run("UPDATE w_twin SET " + sets + " WHERE rid = " +
                                  std::to_string(current));
            }
          }
          if (twin_ok && (deleted || !pending.empty())) {
            // A modify with nothing set sends nothing: the record keeps
            // the values it held.
            // A record deleted is written again as an add: its place is
            // its row's.
            if (!deleted) {
              written.insert(current);
              written.insert(rid);
            } else {
              walk_stays(rid);
            }
            current = rid;
            deleted = false;
            pending.clear();
            items_set.clear();
            Snapshot(current);
          }
          break;
        }
        case StepKind::kDelete: {
          if (current < 0 || deleted) {
            ran = false;
            break;
          }
          may_fail = !Fresh(current);
          may_refuse = ShownAlike(current);
          take(dispatcher->bDelete(handle, 0, 0, 0, &slot));
          if ((may_fail || may_refuse) && !driver_ok) break;
          // A write the driver made of a record whose row changed
          // underneath it reaches the row its key names, which the twin
          // cannot tell: the case ends here.
          if (may_fail) return Failure{};
          twin_ok = twin_.Run("DELETE FROM w_twin WHERE rid = " + std::to_string(current));
          if (twin_ok) {
            deleted = true;
            deleted_in_transaction = in_transaction;
            deleted_at = s;
          }
          break;
        }
        case StepKind::kAdd: {
          // Before any read the record is blank: the add writes the items
          // set, the server the DEFAULTs of the others.
          const bool blank = current < 0 && unread;
          if (current < 0 && !blank) {
            ran = false;
            break;
          }
          const std::string rid = "I:" + std::to_string(step.item);
          const CAny value = HostValue(rid);
          take(dispatcher->bWriteItemValue(handle, 0, reinterpret_cast<intptr_t>(&value), &slot));
          if (!driver_ok) {
            failure.kind = "set refused";
            failure.message = "the driver refused the new rid: " + driver_message;
            return failure;
          }
          items_set[0] = rid;
          take(dispatcher->bAdd(handle, 0, 0, &slot));
          twin_ok = ChooseShownTwice(items_set, &pending);
          pending[0] = rid;
          twin_ok = twin_ok && TwinInsert(pending, blank);
          if (twin_ok) {
            walk_stays(step.item);
            current = step.item;
            deleted = false;
            pending.clear();
            items_set.clear();
            Snapshot(current);
          }
          break;
        }
        case StepKind::kBlank: {
          if (!unread) {
            ran = false;
            break;
          }
          // The items of the columns with a DEFAULT value hold it: set
          // back, an add writes it as the server would have stored it.
          for (size_t item = 1; item < item_column_.size(); ++item) {
            const ColumnInfo& column = columns_[item_column_[item]];
            if (!column.literal_default || items_set.count(static_cast<int>(item)) != 0) continue;
            CAny shown;
            if (!dispatcher->bReadItemValue(handle, static_cast<int>(item),
                                            reinterpret_cast<intptr_t>(&shown), &slot) ||
                !dispatcher->bWriteItemValue(handle, static_cast<int>(item),
                                             reinterpret_cast<intptr_t>(&shown), &slot)) {
              failure.kind = "blank";
              failure.message = "item " + std::to_string(item) + " of the blank record: " +
                                Message(slot);
              return failure;
            }
          }
          break;
        }
        case StepKind::kBegin:
          if (in_transaction) {
            ran = false;
            break;
          }
          take(manager->bBeginTransaction(d, u"t", &slot));
          twin_ok = twin_.Run("START TRANSACTION");
          in_transaction = true;
          break;
        case StepKind::kSavepoint:
        case StepKind::kNest: {
          if (!in_transaction) {
            ran = false;
            break;
          }
          const bool nest = step.kind == StepKind::kNest;
          const std::string name =
              nest ? "n" + std::to_string(depth + 1) : "s" + std::to_string(step.item);
          const std::u16string wide = U(name);
          take(nest ? manager->bBeginTransaction(d, wide.c_str(), &slot)
                    : manager->bSavepoint(d, wide.c_str(), &slot));
          twin_ok = twin_.Run("SAVEPOINT " + name);
          if (nest) ++depth;
          if (twin_ok) {
            drop_from(name, false);
            marks.emplace_back(name, s);
          }
          break;
        }
        case StepKind::kBack:
        case StepKind::kRelease:
        case StepKind::kUndo: {
          const bool back = step.kind == StepKind::kBack;
          if (back ? !in_transaction : depth == 0) {
            ran = false;
            break;
          }
          const std::string name =
              back ? "s" + std::to_string(step.item) : "n" + std::to_string(depth);
          const std::u16string wide = U(name);
          if (back) {
            take(manager->bRollbackToSavepoint(d, wide.c_str(), &slot));
            twin_ok = twin_.Run("ROLLBACK TO SAVEPOINT " + name);
          } else if (step.kind == StepKind::kRelease) {
            take(manager->bCommitTransaction(d, wide.c_str(), &slot));
            twin_ok = twin_.Run("RELEASE SAVEPOINT " + name);
          } else {
            take(manager->bRollbackTransaction(d, wide.c_str(), &slot));
            twin_ok = twin_.Run("ROLLBACK TO SAVEPOINT " + name) &&
                      twin_.Run("RELEASE SAVEPOINT " + name);
          }
          if (!back) --depth;
          const size_t set_at = drop_from(name, back);
          // A delete after the savepoint was set: the record is its row
          // again.
          if (step.kind != StepKind::kRelease && twin_ok && deleted && deleted_in_transaction &&
              set_at != SIZE_MAX && deleted_at > set_at) {
            deleted = false;
          }
          if (step.kind != StepKind::kRelease && twin_ok && walk_deleted &&
              walk_deleted_in_transaction && set_at != SIZE_MAX && walk_deleted_at > set_at) {
            walk_deleted = false;
          }
          break;
        }
        case StepKind::kCensus: {
          std::string kind;
          const bool on_record = walk_rid < 0;
          // After a blank add no walk has begun: the census reads first.
          const int from = unread ? -1 : on_record ? current : walk_rid;
          unread = false;
          const bool from_deleted = on_record ? deleted : walk_deleted;
          const bool stale =
              from >= 0 && !from_deleted &&
              (on_record ? !Fresh(from)
                         : twin_.Value("SELECT " + RowPrint("") + " FROM w_twin WHERE rid = " +
                                       std::to_string(from)) != walk_print);
          const std::string found =
              qg::shape::Census(&judge_, c, dispatcher, handle, walked_key, from, from_deleted,
                                stale, in_transaction, written, added[walked_key], &kind);
          current = -1;
          deleted = false;
          walk_rid = -1;
          // The census ended with a walk back from the last row.
          added[walked_key].clear();
          pending.clear();
          items_set.clear();
          if (!found.empty()) {
            failure.kind = kind;
            failure.message = "step " + std::to_string(s + 1) + " (census along " +
                              (walked_key.empty() ? std::string("the table's order") : walked_key) +
                              "): " + found;
            return failure;
          }
          break;
        }
        case StepKind::kCommit:
        case StepKind::kRollback: {
          if (!in_transaction || depth > 0) {
            ran = false;
            break;
          }
          const bool commit = step.kind == StepKind::kCommit;
          take(commit ? manager->bCommitTransaction(d, u"t", &slot)
                      : manager->bRollbackTransaction(d, u"t", &slot));
          twin_ok = twin_.Run(commit ? "COMMIT" : "ROLLBACK");
          in_transaction = false;
          marks.clear();
          // A delete the rollback took back: the record is its row again.
          if (!commit && deleted && deleted_in_transaction) deleted = false;
          deleted_in_transaction = false;
          if (!commit && walk_deleted && walk_deleted_in_transaction) walk_deleted = false;
          walk_deleted_in_transaction = false;
          break;
        }
      }
      if (!ran) continue;
      const std::string what = "step " + std::to_string(s + 1) + " (" +
                               qg::shape::StepText(step) + ")";
      if ((may_fail || may_refuse) && !driver_ok) {
        // Sound: the record's row changed underneath it, or the driver
        // cannot tell it from a row whose key it shows alike.
      } else if (driver_ok && !twin_ok) {
        failure.kind = "accepted";
        failure.message = what + ": the driver wrote what the server refused the twin (" +
                          std::to_string(twin_.Errno()) + " " + twin_.Error() + "); " +
                          Compare(in_transaction);
        return failure;
      } else if (!driver_ok && twin_ok) {
        failure.kind = "refused";
        failure.message = what + ": the driver failed where the twin did not: " + driver_message;
        return failure;
      } else if (!driver_ok && driver_code != 0 &&
                 driver_code != static_cast<int32_t>(twin_.Errno())) {
        failure.kind = "other error";
        failure.message = what + ": the driver failed with " + std::to_string(driver_code) +
                          " (" + driver_message + "), the twin with " +
                          std::to_string(twin_.Errno()) + " (" + twin_.Error() + ")";
        return failure;
      }
      const std::string differ = Compare(in_transaction);
      if (!differ.empty()) {
        failure.kind = "differ";
        failure.message = what + ": " + differ;
        return failure;
      }
    }
    failure.kind.clear();
    return failure;
  }

  // The fewest steps, then rows, that still fail as `first` did.
  WriteCase Shrink(WriteCase c, Failure* failure) {
    const std::string kind = failure->kind;
    int budget = static_cast<int>(qg::shape::EnvNumber("QG_WRITE_SHRINK", 60));
    // Steps after the failing one never count.
    if (failure->step + 1 < c.steps.size()) c.steps.resize(failure->step + 1);
    auto still = [&](const WriteCase& trial, const std::vector<size_t>* rows) {
      --budget;
      Failure f = Run(trial, rows);
      if (f.kind != kind) return false;
      *failure = f;
      return true;
    };
    for (size_t chunk = std::max<size_t>(1, c.steps.size() / 2); budget > 0;) {
      for (size_t from = 0; from < c.steps.size() && c.steps.size() > 1 && budget > 0;) {
        WriteCase trial = c;
        trial.steps.erase(trial.steps.begin() + static_cast<std::ptrdiff_t>(from),
                          trial.steps.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(c.steps.size(), from + chunk)));
        if (still(trial, nullptr)) {
          c = trial;
          if (failure->step + 1 < c.steps.size()) c.steps.resize(failure->step + 1);
        } else {
          from += chunk;
        }
      }
      if (chunk == 1) break;
      chunk /= 2;
    }
    if (c.shape.rows.empty()) return c;
    std::vector<size_t> rows(c.shape.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    for (size_t chunk = std::max<size_t>(1, rows.size() / 2); budget > 0;) {
      for (size_t from = 0; from < rows.size() && budget > 0;) {
        std::vector<size_t> fewer(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(from));
        const size_t to = std::min(rows.size(), from + chunk);
        fewer.insert(fewer.end(), rows.begin() + static_cast<std::ptrdiff_t>(to), rows.end());
        // No rows at all is no trial: an empty list stands for every row.
        if (!fewer.empty() && still(c, &fewer)) {
          rows = fewer;
        } else {
          from += chunk;
        }
      }
      if (chunk == 1) break;
      chunk /= 2;
    }
    c.insert_sql = c.shape.InsertSql(rows);
    return c;
  }

  // Checks one seed; "" or the report of its failure.
  std::string CheckSeed(uint64_t seed, const std::set<qg::shape::ShapeClass>& shapes,
                        const std::set<WriteClass>& writes, const std::set<WriteClass>& forced) {
    WriteCase c = qg::shape::DrawWriteCase(seed, shapes, writes, forced);
    Failure failure = Run(c);
    if (!failure.failed()) return "";
    const std::string first = failure.message;
    if (failure.kind == "setup") return c.description + ": " + first;
    WriteCase shrunk = Shrink(c, &failure);
    return c.description + "\n  first failure: " + first + "\n  shrunk to " +
           std::to_string(shrunk.steps.size()) + " steps: " + failure.message + "\n  " +
           qg::shape::CaseInitializer(shrunk);
  }

  qg::shape::SqlClient judge_;
  qg::shape::SqlClient twin_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> naming_;
  std::vector<size_t> item_column_;  // by item of the file: its column of w
  std::deque<std::u16string> texts_;
  WriteSettings original_;
  std::string original_zone_;
  bool berlin_ = false;
};

TEST(WriteCase, TheSameSeedDrawsTheSameCaseAndItsStepsReadBack) {
  const std::set<qg::shape::ShapeClass> none;
  const std::set<WriteClass> no_writes;
  for (uint64_t seed : {1u, 2u, 977u}) {
    WriteCase a = qg::shape::DrawWriteCase(seed, none, no_writes);
    WriteCase b = qg::shape::DrawWriteCase(seed, none, no_writes);
    EXPECT_EQ(qg::shape::CaseInitializer(a), qg::shape::CaseInitializer(b));
    std::vector<Step> back;
    ASSERT_TRUE(qg::shape::ParseSteps(qg::shape::StepsText(a.steps), &back));
    EXPECT_EQ(qg::shape::StepsText(a.steps), qg::shape::StepsText(back));
    EXPECT_EQ(a.steps.back().kind, StepKind::kCensus);
  }
  const std::string levels =
      "blank; add 1000; begin; savepoint 2; nest; back 2; nest; release; undo; census";
  std::vector<Step> back;
  ASSERT_TRUE(qg::shape::ParseSteps(levels, &back));
  EXPECT_EQ(qg::shape::StepsText(back), levels);
}

TEST(WriteCase, AQueryShowsTheColumnsItNames) {
  EXPECT_EQ((std::vector<std::string>{"rid", "c1", "`c2`", "`c2`", "d1"}),
            qg::shape::QueryColumns("SELECT rid, c1 AS a1, ```c2```, ```c2``` AS b3, d1 FROM w "
                                    "ORDER BY rid"));
  // A forced class is drawn on every seed it fits, the rest as drawn.
  const std::set<qg::shape::ShapeClass> none;
  for (uint64_t seed : {1u, 2u, 3u}) {
    WriteCase plain = qg::shape::DrawWriteCase(seed, none, {});
    WriteCase query = qg::shape::DrawWriteCase(seed, none, {}, {WriteClass::kStoredQuery});
    EXPECT_EQ("rid", qg::shape::QueryColumns(query.query).at(0));
    EXPECT_EQ(plain.insert_sql, query.insert_sql);
  }
}

TEST_F(WriteCheck, DrawnWritesMatchTheirTwin) {
  const char* matrix = std::getenv("QG_SHAPE_MATRIX");
  const bool whole = matrix != nullptr && std::string(matrix) == "all";
  std::set<qg::shape::ShapeClass> shapes;
  std::set<WriteClass> writes;
  if (!whole) {
    shapes = qg::shape::KnownFaultClasses();
    shapes.insert(qg::shape::KnownWriteFaultShapes().begin(),
                  qg::shape::KnownWriteFaultShapes().end());
    writes = qg::shape::KnownWriteFaultClasses();
  }
  // Write classes named in an environment variable (comma-separated).
  auto named = [](const char* variable) {
    std::set<WriteClass> out;
    const char* list = std::getenv(variable);
    if (list == nullptr) return out;
    const std::string names = std::string(",") + list + ",";
    for (size_t c = 0; c < static_cast<size_t>(WriteClass::kWriteClassCount); ++c) {
      const WriteClass write = static_cast<WriteClass>(c);
      if (names.find(std::string(",") + qg::shape::WriteClassName(write) + ",") !=
          std::string::npos) {
        out.insert(write);
      }
    }
    return out;
  };
  const std::set<WriteClass> left_out = named("QG_WRITE_LEAVE_OUT");
  writes.insert(left_out.begin(), left_out.end());
  const std::set<WriteClass> forced = named("QG_WRITE_FORCE");
  const uint64_t first = qg::shape::EnvNumber("QG_WRITE_SEED", 1);
  const uint64_t runs = qg::shape::EnvNumber("QG_WRITE_RUNS", kCiSeeds);
  int failures = 0;
  // QG_WRITE_STEPS: the steps of the first seed's case, as a failure
  // prints them, replacing the drawn ones (to try a variant by hand).
  const char* steps = std::getenv("QG_WRITE_STEPS");
  if (steps != nullptr && *steps != 0) {
    WriteCase c = qg::shape::DrawWriteCase(first, shapes, writes, forced);
    ASSERT_TRUE(qg::shape::ParseSteps(steps, &c.steps)) << steps;
    Failure failure = Run(c);
    EXPECT_FALSE(failure.failed()) << failure.kind << ": " << failure.message;
    return;
  }
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    std::string report = CheckSeed(seed, shapes, writes, forced);
    if (!report.empty()) {
      ++failures;
      ADD_FAILURE() << report;
    }
  }
  std::printf("%d of %llu write seeds failed\n", failures, static_cast<unsigned long long>(runs));
}

TEST_F(WriteCheck, FoundCasesPass) {
  const char* matrix = std::getenv("QG_SHAPE_MATRIX");
  const bool whole = matrix != nullptr && std::string(matrix) == "all";
  for (const Replay& r : qg::shape::Replays()) {
    if (r.known_fault != nullptr && !whole) continue;
    WriteCase c;
    c.create_sql = r.create_sql;
    c.insert_sql = r.insert_sql;
    c.settings = r.settings;
    c.unicode_off = r.unicode_off;
    c.query = r.query == nullptr ? "" : r.query;
    ASSERT_TRUE(qg::shape::ParseSteps(r.steps, &c.steps)) << r.steps;
    Failure failure = Run(c);
    EXPECT_FALSE(failure.failed()) << (r.known_fault ? r.known_fault : "") << "\n  " << r.steps
                                   << "\n  " << failure.kind << ": " << failure.message;
  }
}

}  // namespace
