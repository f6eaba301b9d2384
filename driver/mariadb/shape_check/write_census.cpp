#include "driver/mariadb/shape_check/write_census.h"

#include <algorithm>
#include <cstdlib>

#include "driver/core/error_status.h"
#include "driver/mariadb/testing/server_connection.h"
#include "driver/sql/table_access.h"
#include "support/any.h"

namespace qg::shape {

namespace {

constexpr auto& N = qg::rig::Narrow;
constexpr auto& U = qg::rig::Wide;

std::string CensusMessage(INAError*& slot) {
  std::string m = qg::rig::TakeMessage(slot);
  const size_t debug = m.find("\nError definitions");
  if (debug != std::string::npos) m.erase(debug);
  std::replace(m.begin(), m.end(), '\n', ' ');
  return m;
}

}  // namespace

// The server's ranks of the rows of w along `key` (none for the table's
// own order): for a drawn case as the walk check ranks them (two ways
// for an order holding big5, a walk following either), for a replayed
// one by the key's columns (a long text on the bytes the server sorts).
// Through a stored query every read follows the query's ORDER BY.
std::vector<std::map<int, int>> WalkRanks(SqlClient* judge, const WriteCase& c,
                                          const std::string& key) {
  std::vector<std::map<int, int>> ranks;
  const size_t by = c.query.find(" ORDER BY ");
  if (key.empty() && by == std::string::npos) return ranks;
  std::vector<std::string> rank_sql;
  const Walk* walk = nullptr;
  for (const Walk& w : c.shape.walks) {
    if (w.key_name == key) walk = &w;
  }
  if (by != std::string::npos) {
    rank_sql.push_back("SELECT rid, DENSE_RANK() OVER (ORDER BY " + c.query.substr(by + 10) +
                       ") FROM w");
  } else if (walk != nullptr && OrderHoldsBig5(c.shape, *walk)) {
    rank_sql.push_back(SortedRankSql(c.shape, *walk));
    rank_sql.push_back(ComparedRankSql(c.shape, *walk));
  } else {
    std::string order;
    if (walk != nullptr) {
      order = RankedOrder(c.shape, *walk);
    } else {
      // The server sorts a value on its first max_sort_length bytes: a
      // column of a one-byte character set (or bytes) that can hold more
      // is ranked on that many, as the drawn long keys are (values that
      // differ only after them are equal in the walk's order).
      std::vector<std::string> parts;
      judge->Run(
          "SELECT CONCAT(IF(c.CHARACTER_OCTET_LENGTH > @@max_sort_length AND "
          "c.CHARACTER_OCTET_LENGTH = c.CHARACTER_MAXIMUM_LENGTH, CONCAT('LEFT(`', "
          "REPLACE(s.COLUMN_NAME, '`', '``'), '`, ', @@max_sort_length, ')'), "
          "CONCAT('`', REPLACE(s.COLUMN_NAME, '`', '``'), '`')), "
          "IF(s.COLLATION = 'D', ' DESC', '')) FROM information_schema.STATISTICS s JOIN "
          "information_schema.COLUMNS c ON c.TABLE_SCHEMA = s.TABLE_SCHEMA AND c.TABLE_NAME = "
          "s.TABLE_NAME AND c.COLUMN_NAME = s.COLUMN_NAME WHERE s.TABLE_SCHEMA = DATABASE() "
          "AND s.TABLE_NAME = 'w' AND s.INDEX_NAME = '" + key + "' ORDER BY s.SEQ_IN_INDEX",
          &parts);
      for (const std::string& p : parts) order += (order.empty() ? "" : ", ") + p;
    }
    if (order.empty()) return ranks;
    rank_sql.push_back("SELECT rid, DENSE_RANK() OVER (ORDER BY " + order + ") FROM w");
  }
  for (const std::string& sql : rank_sql) {
    std::vector<std::string> lines;
    std::map<int, int> rank;
    judge->Run(sql, &lines);
    for (const std::string& line : lines) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      rank[std::stoi(line.substr(0, tab))] = std::stoi(line.substr(tab + 1));
    }
    ranks.push_back(rank);
  }
  return ranks;
}

// The census of the walk along `key`: from the walk's record (`from`,
// -1 none; `deleted`: from its place; `stale`: its row changed
// underneath it, so that reading on may soundly fail) on to the end,
// then from the last row back to the first. Every row of the table once
// each way, the rows in the server's order along the key (rows modified
// by the case, in `written`, may keep the place they had in the rows the
// driver holds), the forward walk the end of the backward one.
//
// After an add the record added is the current record for writes, but
// the walk's record stays the row it read before the add: next and
// previous go on over the rows the walking object holds, which the add
// did not join (only a walk through a record cache holding the whole
// result moves onto a row added, behind the others: the tables walked
// here are never read so). So the walk on goes from that row, and rows
// added since the walk along `key` began (`added`) may be missing from
// it; when it reads one, once and in its place. "" or what went wrong,
// its kind in *kind.
std::string Census(SqlClient* judge, const WriteCase& c, CNADispatcher* dispatcher,
                   INAFileDescription* handle, const std::string& key, int from,
                   bool deleted, bool stale, bool in_transaction, const std::set<int>& written,
                   const std::set<int>& added, std::string* kind) {
  judge->Run(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") +
             (in_transaction ? "READ UNCOMMITTED" : "READ COMMITTED"));
  std::vector<std::string> lines;
  judge->Run("SELECT rid FROM w", &lines);
  std::map<int, int> table;  // rid -> times read
  for (const std::string& line : lines) table[std::stoi(line)] = 0;
  const std::vector<std::map<int, int>> ranks = WalkRanks(judge, c, key);

  const std::u16string wide = U(key);
  const intptr_t key_arg = reinterpret_cast<intptr_t>(wide.c_str());
  std::string error;
  // The rid read by `how`; -1 at the end, -2 failed (error set).
  auto read = [&](int how) {
    INAError* slot = nullptr;
    if (!dispatcher->bRead(handle, key_arg, how, 0, 1, 0, 0, &slot)) {
      error = CensusMessage(slot);
      return -2;
    }
    int32_t at_end = 0;
    dispatcher->bIsAtEnd(handle, key_arg, reinterpret_cast<intptr_t>(&at_end), &slot);
    CensusMessage(slot);
    if (at_end != 0) return -1;
    CAny value;
    if (!dispatcher->bReadItemValue(handle, 0, reinterpret_cast<intptr_t>(&value), &slot)) {
      error = "rid: " + CensusMessage(slot);
      return -2;
    }
    CXYString<char16_t> text;
    value.nGetTexte(&text);
    return value.bEstNull() ? -3 : std::atoi(N(text.pszGet()).c_str());
  };
  const size_t most = table.size() + 5;
  auto walk = [&](int first, int then, std::vector<int>* rids) {
    for (int how = first; rids->size() <= most; how = then) {
      const int rid = read(how);
      if (rid == -1) return true;
      if (rid == -2) return false;
      rids->push_back(rid);
    }
    return true;
  };
  auto text = [](const std::vector<int>& rids) {
    std::string out;
    for (int rid : rids) out += " " + std::to_string(rid);
    return "(rid" + out + ")";
  };

  // Forward, from the walk's record. From a record whose row changed
  // underneath it the walk may soundly fail.
  std::vector<int> forward;
  bool forward_read = true;
  // A record whose row a rollback removed is no row to start from.
  if (from >= 0 && !deleted && table.count(from) != 0) forward.push_back(from);
  if (!walk(from < 0 ? kNAReadFirst : kNAReadNext, kNAReadNext, &forward)) {
    if (!stale) {
      *kind = "census read";
      return "reading on " + text(forward) + ": " + error;
    }
    forward_read = false;
  }
  std::vector<int> backward;
  if (!walk(kNAReadLast, kNAReadPrevious, &backward)) {
    *kind = "census read";
    return "reading back " + text(backward) + ": " + error;
  }

  // Every row once, no other.
  auto once = [&](const std::vector<int>& rids, bool whole, const char* way) -> std::string {
    std::map<int, int> seen = table;
    for (int rid : rids) {
      auto found = seen.find(rid);
      if (found == seen.end()) {
        *kind = "census stray";
        return std::string(way) + " reads rid " + std::to_string(rid) +
               ", no row of the table " + text(rids);
      }
      if (++found->second > 1) {
        *kind = "census repeats";
        return std::string(way) + " reads rid " + std::to_string(rid) + " twice " + text(rids);
      }
    }
    if (!whole) return "";
    for (const auto& [rid, times] : seen) {
      if (times == 0) {
        *kind = "census skips";
        return std::string(way) + " skips rid " + std::to_string(rid) + " " + text(rids);
      }
    }
    return "";
  };
  // The rows not written in the server's order (ascending), under one of
  // the ranks; "" when there is no rank.
  auto in_order = [&](const std::vector<int>& rids, bool ascending, const char* way) {
    std::string first_failure;
    for (const std::map<int, int>& rank : ranks) {
      std::string failure;
      int before_rid = -1;
      for (int rid : rids) {
        if (written.count(rid) != 0 || rank.count(rid) == 0) continue;
        if (before_rid >= 0) {
          const int before = rank.at(before_rid);
          const int now = rank.at(rid);
          if (ascending ? now < before : now > before) {
            failure = std::string(way) + " reads rid " + std::to_string(rid) + " after rid " +
                      std::to_string(before_rid) + " against the server's order " + text(rids);
            break;
          }
        }
        before_rid = rid;
      }
      if (failure.empty()) return std::string();
      if (first_failure.empty()) first_failure = failure;
    }
    return first_failure;
  };

  std::string found = once(backward, true, "the walk back from the last row");
  if (!found.empty()) return found;
  found = in_order(backward, false, "the walk back from the last row");
  if (!found.empty()) {
    *kind = "census order";
    return found;
  }
  if (!forward_read) return "";
  const char* const on = "the walk on from the record";
  found = once(forward, from < 0, on);
  if (!found.empty()) return found;
  found = in_order(forward, true, on);
  if (!found.empty()) {
    *kind = "census order";
    return found;
  }
  // Rows that keep no place of their own in the rows the walk holds.
  auto placeless = [&](int rid) { return written.count(rid) != 0 || added.count(rid) != 0; };
  if (ranks.empty()) {
    // The table's own order: the walk on is the end of the walk back,
    // reversed (rows modified aside: a modify of the primary key moves a
    // row, which keeps its old place among the rows held; rows added
    // since the walk began aside: it may not hold them).
    std::vector<int> on_kept;
    std::vector<int> back_then;
    for (int rid : forward) {
      if (!placeless(rid)) on_kept.push_back(rid);
    }
    for (auto rid = backward.rbegin(); rid != backward.rend(); ++rid) {
      if (!placeless(*rid)) back_then.push_back(*rid);
    }
    if (on_kept.size() > back_then.size() ||
        !std::equal(on_kept.begin(), on_kept.end(),
                    back_then.end() - static_cast<std::ptrdiff_t>(on_kept.size()))) {
      *kind = "census retrace";
      return on + std::string(" ") + text(forward) +
             " is not the end of the walk back reversed " + text(back_then);
    }
    return "";
  }
  // Every row not written that ranks after the first such row read on is
  // read on (rows tied with it may come before it; a row modified keeps
  // its old place among the rows the driver holds; a row added since the
  // walk began may not be among them).
  auto start = std::find_if(forward.begin(), forward.end(),
                            [&](int rid) { return !placeless(rid); });
  if (start != forward.end()) {
    for (const std::map<int, int>& rank : ranks) {
      auto first = rank.find(*start);
      if (first == rank.end()) return "";
      std::string failure;
      for (const auto& [rid, r] : rank) {
        if (r > first->second && !placeless(rid) &&
            std::find(forward.begin(), forward.end(), rid) == forward.end()) {
          failure = std::string(on) + " skips rid " + std::to_string(rid) + " " +
                    text(forward) + ", the walk back read " + text(backward);
          break;
        }
      }
      if (failure.empty()) return "";
      found = failure;
    }
    *kind = "census skips";
    return found;
  }
  return "";
}

}  // namespace qg::shape
