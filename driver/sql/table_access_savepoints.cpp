// The rows a table access object holds across savepoints of the
// connection's transaction: a rollback to a savepoint takes back only what
// was written after it, so each row changed since stands again as it stood
// when the savepoint was set (what names its record, the record held as
// written, its deleted mark), and the walk goes on over it as then.
//
// Each savepoint keeps a row before its first change after it (and before
// the next savepoint: a row kept by a later one stood the same at both), so
// setting a savepoint copies nothing but the current record's written row.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "driver/core/connection.h"
#include "driver/sql/session_view.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"

void CNATableAccess::NoteSavepoint(NASavepointChange change, const char16_t* name) {
  std::vector<NASavepointRows>& savepoints = m_stTakenBack.aSavepoints;
  const size_t at = m_stTakenBack.nFindSavepoint(name, false);
  if (change == NASavepointChange::kReleased) {
    // It and every later one go; what they kept stays with the one before.
    while (at < savepoints.size()) {
      m_stTakenBack.FoldSavepointDown(m_pSession, savepoints.size() - 1);
    }
    return;
  }
  // A savepoint of the same name is replaced: the server forgets it, and
  // what it kept goes to the one before it.
  if (at < savepoints.size()) {
    m_stTakenBack.FoldSavepointDown(m_pSession, at);
    LowerCachedRowsAbove(at);
  }
  try {
    NASavepointRows level;
    level.strName = name != nullptr ? name : u"";
    level.bHasWrittenRow = m_bHasWrittenRow;
    level.stWrittenRow = m_stWrittenRow;
    level.pWrittenResult = m_pWrittenResult;
    level.nWrittenExecution = m_nWrittenExecution;
    level.nWrittenAt = m_nWrittenAt;
    level.pWrittenIndex = m_pWrittenIndex;
    level.nModifies = m_stTakenBack.aModifies.size();
    savepoints.push_back(std::move(level));
  } catch (...) {
    // Not kept: a rollback to it is taken as a whole rollback.
    return;
  }
  SettleCachedRowsAt(savepoints.size() - 1);
}

void CNATableAccess::KeepRowForSavepoint(int64_t row) {
  if (m_stTakenBack.aSavepoints.empty() || row < 0 || m_bCacheFetch || bCacheReads()) return;
  NASavepointRows& level = m_stTakenBack.aSavepoints.back();
  if (level.bIncomplete || level.mapRows.count(row) != 0) return;
  NARowBefore before;
  try {
    if (static_cast<size_t>(row) < m_anRowMap.size()) before.nSlot = m_anRowMap[row];
    auto named = m_mapRowsWritten.find(row);
    if (named != m_mapRowsWritten.end()) {
      before.bNamed = true;
      before.stNamed = named->second;
    }
    before.bWrittenInTransaction = m_stTakenBack.setWritten.count(row) != 0;
    before.bDeletedInTransaction = m_stTakenBack.setDeleted.count(row) != 0;
    auto kept = m_stTakenBack.mapNamedBefore.find(row);
    if (kept != m_stTakenBack.mapNamedBefore.end()) {
      before.bNamedBefore = true;
      before.stNamedBefore = kept->second;
    }
    auto placed = level.mapRows.emplace(row, std::move(before));
    // Held here too, until put back or released.
    NARowBefore& held = placed.first->second;
    if (m_pSession != nullptr && held.nSlot >= 0) m_pSession->AddRefCacheEntry(held.nSlot);
    if (m_pSession != nullptr && held.bNamedBefore && held.stNamedBefore.nEntry >= 0) {
      m_pSession->AddRefCacheEntry(held.stNamedBefore.nEntry);
    }
  } catch (...) {
    level.bIncomplete = true;
  }
}

void CNATableAccess::PutRowBack(int64_t row, NARowBefore* before) {
  const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (row >= count) {
    NARowsTakenBack::ReleaseRowBefore(m_pSession, before, true);
    return;
  }
  if (m_anRowMap.size() < static_cast<size_t>(count) && before->nSlot != kRowUnknown) {
    m_anRowMap.resize(static_cast<size_t>(count), kRowUnknown);
  }
  if (static_cast<size_t>(row) < m_anRowMap.size()) {
    int32_t& slot = m_anRowMap[static_cast<size_t>(row)];
    if (slot >= 0 && m_pSession != nullptr) m_pSession->ReleaseCacheEntry(slot);
    if (slot == kRowDeleted) --m_nDeletedRows;
    slot = before->nSlot;
    if (slot == kRowDeleted) ++m_nDeletedRows;
  } else if (before->nSlot >= 0 && m_pSession != nullptr) {
    m_pSession->ReleaseCacheEntry(before->nSlot);
  }
  before->nSlot = kRowUnknown;
  if (before->bNamed) {
    m_mapRowsWritten[row] = before->stNamed;
  } else {
    m_mapRowsWritten.erase(row);
  }
  if (before->bWrittenInTransaction) {
    m_stTakenBack.setWritten.insert(row);
  } else {
    m_stTakenBack.setWritten.erase(row);
  }
  if (before->bDeletedInTransaction) {
    m_stTakenBack.setDeleted.insert(row);
  } else {
    m_stTakenBack.setDeleted.erase(row);
  }
  auto kept = m_stTakenBack.mapNamedBefore.find(row);
  if (kept != m_stTakenBack.mapNamedBefore.end()) {
    if (kept->second.nEntry >= 0 && m_pSession != nullptr) {
      m_pSession->ReleaseCacheEntry(kept->second.nEntry);
    }
    m_stTakenBack.mapNamedBefore.erase(kept);
  }
  if (before->bNamedBefore) m_stTakenBack.mapNamedBefore[row] = before->stNamedBefore;
  before->stNamedBefore.nEntry = kRowUnknown;
}

bool CNATableAccess::bTakeBackToSavepoint(const char16_t* name) {
  std::vector<NASavepointRows>& savepoints = m_stTakenBack.aSavepoints;
  const size_t at = m_stTakenBack.nFindSavepoint(name, true);
  if (at == savepoints.size() || m_bCacheFetch || bCacheReads()) return false;
  for (size_t n = at; n < savepoints.size(); ++n) {
    if (savepoints[n].bIncomplete) return false;
  }
  // The current record deleted through this object, its row marked.
  auto marked = [this] {
    return m_nWrittenAt >= 0 && static_cast<size_t>(m_nWrittenAt) < m_anRowMap.size() &&
           m_anRowMap[static_cast<size_t>(m_nWrittenAt)] == kRowDeleted;
  };
  const bool deleted = m_bHasWrittenRow && m_stWrittenRow.nState == NARowValues::kGone &&
                       bWrittenRowStands() && marked();
  // The latest first: a row kept by an earlier savepoint stood then as it
  // says, whatever a later one kept of it.
  try {
    for (size_t n = savepoints.size(); n-- > at;) {
      for (auto& [row, before] : savepoints[n].mapRows) PutRowBack(row, &before);
      savepoints[n].mapRows.clear();
    }
  } catch (...) {
    // Partly put back: the whole transaction's writes go instead.
    return false;
  }
  // The server forgets the savepoints set after it, and keeps it.
  while (savepoints.size() > at + 1) savepoints.pop_back();
  const NASavepointRows& level = savepoints[at];
  NameRowsReadAfterModifies(level.nModifies);
  // The current record named as its write before the savepoint left it.
  // Its delete after the savepoint is taken back with its row; one before
  // it leaves its mark (the session finds whether its row is back).
  m_bCurrentDeleteTakenBack = deleted && !marked();
  if (m_bCurrentDeleteTakenBack ||
      (m_bHasWrittenRow && m_stWrittenRow.nState != NARowValues::kGone)) {
    m_bHasWrittenRow = level.bHasWrittenRow;
    m_stWrittenRow = level.stWrittenRow;
    m_pWrittenResult = level.pWrittenResult;
    m_nWrittenExecution = level.nWrittenExecution;
    m_nWrittenAt = level.nWrittenAt;
    m_pWrittenIndex = level.pWrittenIndex;
  }
  m_bRowsTakenBack = m_pResult != nullptr;
  return true;
}

void CNATableAccess::NoteModifyInTransaction(const NARowValues& before, const NARowValues& after,
                                             CNATableDescription* table) {
  if (m_pConnection == nullptr || !m_pConnection->bHasActiveTransaction() || m_bCacheFetch) return;
  m_stTakenBack.NoteModify(before, after, table);
}

void CNATableAccess::NameRowsReadAfterModifies(size_t from) {
  NARowsTakenBack& kept = m_stTakenBack;
  const size_t read_after = std::min(kept.nModifiesWhenRead, kept.aModifies.size());
  if (read_after > from && !kept.bModifiesIncomplete && !m_bCacheFetch && !bCacheReads()) {
    try {
      NameHeldRowsBefore(from, read_after);
    } catch (...) {
      // Named as read, as before.
    }
  }
  m_stTakenBack.DropModifiesFrom(from);
  m_stTakenBack.nModifiesWhenRead = std::min(m_stTakenBack.nModifiesWhenRead, from);
}

namespace {

// What compares two namings equal (NAIdentityValue::operator==), as one text.
std::u16string NamingText(const NARowValues& values) {
  std::u16string text;
  for (const NAIdentityValue& value : values.aValues) {
    text += value.bNull ? u'N' : u'V';
    text += value.bHasExact ? u'E' : u'-';
    text += std::u16string(u"") + static_cast<char16_t>(value.strExact.size() & 0xFFFF) +
            static_cast<char16_t>(value.strExact.size() >> 16) + value.strExact;
    text += value.bHasLiteral ? u'L' : u'-';
    text += std::u16string(u"") + static_cast<char16_t>(value.strLiteral.size() & 0xFFFF) +
            static_cast<char16_t>(value.strLiteral.size() >> 16) + value.strLiteral;
  }
  return text;
}

}  // namespace

void CNATableAccess::NameHeldRowsBefore(size_t from, size_t to) {
  // One pass over the rows held (not those marked deleted), each named as
  // it was since read or as read, in the shape of the modifies' table; a
  // modify of another table's shape is looked up row by row.
  CNATableDescription* table = m_stTakenBack.aModifies[to - 1].pTable;
  if (m_pResult == nullptr || m_pTemporaryIndex != nullptr || pclGetStoredQuery() != nullptr ||
      m_pConnection == nullptr) {
    return;
  }
  const int64_t count = m_pResult->nGetRowCount();
  const int64_t at = m_pResult->nGetCurrentRow();
  // The result is put back on its row after: one it stands on.
  if (count <= 0 || count > 0x7FFFFFFF || at < 0 || at >= count) return;
  CNAError quiet;
  quiet.SetSilent(true);
  std::map<std::u16string, std::set<int64_t>> rows;
  for (int64_t n = 0; n < count; ++n) {
    if (static_cast<size_t>(n) < m_anRowMap.size() && m_anRowMap[n] == kRowDeleted) continue;
    auto written = m_mapRowsWritten.find(n);
    if (written != m_mapRowsWritten.end()) {
      if (written->second.nState == NARowValues::kRow) {
        rows[NamingText(written->second)].insert(n);
      }
      continue;
    }
    NARowValues row;
    if (!m_pResult->bSeekRow(static_cast<int32_t>(n), &quiet) ||
        !m_pResult->bFetchNext(0, &quiet) || !m_pResult->bHasRow()) {
      break;
    }
    if (row.bTake(m_pResult, table, m_pConnection)) rows[NamingText(row)].insert(n);
  }
  if (m_pResult->bSeekRow(static_cast<int32_t>(at), &quiet)) m_pResult->bFetchNext(0, &quiet);
  // The latest first: the row a modify left holds what it wrote until a
  // later one changed it.
  for (size_t n = to; n-- > from;) {
    const NAModifyInTransaction& modify = m_stTakenBack.aModifies[n];
    int64_t found = -1;
    if (modify.pTable == table) {
      auto named = rows.find(NamingText(modify.stAfter));
      if (named == rows.end() || named->second.empty()) continue;
      found = *named->second.begin();
      named->second.erase(named->second.begin());
      rows[NamingText(modify.stBefore)].insert(found);
    } else {
      found = nFindHeldRowOf(modify.stAfter, modify.pTable);
      if (found < 0) continue;
    }
    m_mapRowsWritten[found] = modify.stBefore;
  }
}

