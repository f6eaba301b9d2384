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

namespace {

// Savepoint names compare as the server compares them (letter case aside).
bool SameSavepoint(const CTString& kept, const char16_t* name) {
  return kept.bEstEgalI(name != nullptr ? name : u"");
}

}  // namespace

void CNATableAccess::NoteSavepoint(NASavepointChange change, const char16_t* name) {
  size_t at = 0;
  while (at < m_aSavepoints.size() && !SameSavepoint(m_aSavepoints[at].strName, name)) ++at;
  if (change == NASavepointChange::kReleased) {
    // It and every later one go; what they kept stays with the one before.
    while (at < m_aSavepoints.size()) FoldSavepointDown(m_aSavepoints.size() - 1);
    return;
  }
  // A savepoint of the same name is replaced: the server forgets it, and
  // what it kept goes to the one before it.
  if (at < m_aSavepoints.size()) {
    FoldSavepointDown(at);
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
    level.nModifies = m_aModifiesInTransaction.size();
    m_aSavepoints.push_back(std::move(level));
  } catch (...) {
    // Not kept: a rollback to it is taken as a whole rollback.
    return;
  }
  SettleCachedRowsAt(m_aSavepoints.size() - 1);
}

void CNATableAccess::KeepRowForSavepoint(int64_t row) {
  if (m_aSavepoints.empty() || row < 0 || m_bCacheFetch || bCacheReads()) return;
  NASavepointRows& level = m_aSavepoints.back();
  if (level.bIncomplete || level.mapRows.count(row) != 0) return;
  NARowBefore before;
  try {
    if (static_cast<size_t>(row) < m_anRowMap.size()) before.nSlot = m_anRowMap[row];
    auto named = m_mapRowsWritten.find(row);
    if (named != m_mapRowsWritten.end()) {
      before.bNamed = true;
      before.stNamed = named->second;
    }
    before.bWrittenInTransaction = m_setWrittenInTransaction.count(row) != 0;
    before.bDeletedInTransaction = m_setDeletedInTransaction.count(row) != 0;
    auto kept = m_mapNamedBeforeTransaction.find(row);
    if (kept != m_mapNamedBeforeTransaction.end()) {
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

void CNATableAccess::ReleaseRowBefore(NARowBefore* before, bool release) {
  if (release && m_pSession != nullptr) {
    if (before->nSlot >= 0) m_pSession->ReleaseCacheEntry(before->nSlot);
    if (before->bNamedBefore && before->stNamedBefore.nEntry >= 0) {
      m_pSession->ReleaseCacheEntry(before->stNamedBefore.nEntry);
    }
  }
  if (before->nSlot >= 0) before->nSlot = kRowUnknown;
  before->stNamedBefore.nEntry = kRowUnknown;
}

void CNATableAccess::PutRowBack(int64_t row, NARowBefore* before) {
  const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
  if (row >= count) {
    ReleaseRowBefore(before, true);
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
    m_setWrittenInTransaction.insert(row);
  } else {
    m_setWrittenInTransaction.erase(row);
  }
  if (before->bDeletedInTransaction) {
    m_setDeletedInTransaction.insert(row);
  } else {
    m_setDeletedInTransaction.erase(row);
  }
  auto kept = m_mapNamedBeforeTransaction.find(row);
  if (kept != m_mapNamedBeforeTransaction.end()) {
    if (kept->second.nEntry >= 0 && m_pSession != nullptr) {
      m_pSession->ReleaseCacheEntry(kept->second.nEntry);
    }
    m_mapNamedBeforeTransaction.erase(kept);
  }
  if (before->bNamedBefore) m_mapNamedBeforeTransaction[row] = before->stNamedBefore;
  before->stNamedBefore.nEntry = kRowUnknown;
}

void CNATableAccess::FoldSavepointDown(size_t at) {
  if (at >= m_aSavepoints.size()) return;
  NASavepointRows& level = m_aSavepoints[at];
  if (at > 0) {
    NASavepointRows& earlier = m_aSavepoints[at - 1];
    if (level.bIncomplete) earlier.bIncomplete = true;
    for (auto& [row, before] : level.mapRows) {
      bool moved = false;
      if (!earlier.bIncomplete && earlier.mapRows.count(row) == 0) {
        try {
          earlier.mapRows.emplace(row, before);
          moved = true;
        } catch (...) {
          earlier.bIncomplete = true;
        }
      }
      if (moved) {
        // The copy holds the entries now.
        before.nSlot = kRowUnknown;
        before.stNamedBefore.nEntry = kRowUnknown;
      } else {
        ReleaseRowBefore(&before, true);
      }
    }
  } else {
    for (auto& [row, before] : level.mapRows) ReleaseRowBefore(&before, true);
  }
  m_aSavepoints.erase(m_aSavepoints.begin() + static_cast<std::ptrdiff_t>(at));
}

void CNATableAccess::EmptySavepointRows(bool release) {
  for (NASavepointRows& level : m_aSavepoints) {
    for (auto& [row, before] : level.mapRows) ReleaseRowBefore(&before, release);
    level.mapRows.clear();
    // The rows of the next result are not the rows the written row names.
    level.bHasWrittenRow = false;
  }
}

void CNATableAccess::DropSavepoints(bool release) {
  EmptySavepointRows(release);
  m_aSavepoints.clear();
}

bool CNATableAccess::bTakeBackToSavepoint(const char16_t* name) {
  size_t at = m_aSavepoints.size();
  for (size_t n = 0; n < m_aSavepoints.size(); ++n) {
    if (SameSavepoint(m_aSavepoints[n].strName, name)) at = n;
  }
  if (at == m_aSavepoints.size() || m_bCacheFetch || bCacheReads()) return false;
  for (size_t n = at; n < m_aSavepoints.size(); ++n) {
    if (m_aSavepoints[n].bIncomplete) return false;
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
    for (size_t n = m_aSavepoints.size(); n-- > at;) {
      for (auto& [row, before] : m_aSavepoints[n].mapRows) PutRowBack(row, &before);
      m_aSavepoints[n].mapRows.clear();
    }
  } catch (...) {
    // Partly put back: the whole transaction's writes go instead.
    return false;
  }
  // The server forgets the savepoints set after it, and keeps it.
  while (m_aSavepoints.size() > at + 1) m_aSavepoints.pop_back();
  const NASavepointRows& level = m_aSavepoints[at];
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

namespace {

// Modifies kept per transaction; past it a rollback names the rows read
// after them as read.
constexpr size_t kModifiesKept = 4096;

}  // namespace

void CNATableAccess::NoteModifyInTransaction(const NARowValues& before, const NARowValues& after,
                                             CNATableDescription* table) {
  if (m_pConnection == nullptr || !m_pConnection->bHasActiveTransaction() || m_bCacheFetch ||
      m_bModifiesIncomplete) {
    return;
  }
  if (before.nState != NARowValues::kRow || after.nState != NARowValues::kRow ||
      m_aModifiesInTransaction.size() >= kModifiesKept) {
    // A row named so cannot be found again: nothing later is named back.
    m_bModifiesIncomplete = true;
    return;
  }
  try {
    NAModifyInTransaction modify;
    modify.stBefore = before;
    modify.stAfter = after;
    m_aModifiesInTransaction.push_back(std::move(modify));
  } catch (...) {
    m_bModifiesIncomplete = true;
    return;
  }
  m_aModifiesInTransaction.back().pTable = NAAddRef(table);
}

void CNATableAccess::NameRowsReadAfterModifies(size_t from) {
  const size_t read_after = std::min(m_nModifiesWhenRead, m_aModifiesInTransaction.size());
  if (read_after > from && !m_bModifiesIncomplete && !m_bCacheFetch && !bCacheReads()) {
    try {
      NameHeldRowsBefore(from, read_after);
    } catch (...) {
      // Named as read, as before.
    }
  }
  while (m_aModifiesInTransaction.size() > from) {
    ReleaseBoth(m_aModifiesInTransaction.back().pTable);
    m_aModifiesInTransaction.pop_back();
  }
  m_nModifiesWhenRead = std::min(m_nModifiesWhenRead, from);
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
  CNATableDescription* table = m_aModifiesInTransaction[to - 1].pTable;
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
    const NAModifyInTransaction& modify = m_aModifiesInTransaction[n];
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

void CNATableAccess::DropModifiesInTransaction() {
  for (NAModifyInTransaction& modify : m_aModifiesInTransaction) ReleaseBoth(modify.pTable);
  m_aModifiesInTransaction.clear();
  m_bModifiesIncomplete = false;
  m_nModifiesWhenRead = 0;
}
