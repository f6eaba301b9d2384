// A walk read through its record cache across a rollback: a cache row
// holds the record as the walk's writes left it (the row of the order as
// read, whatever its key now is), so a rollback that takes back a write
// puts the row back as it stood before, with what named it then.
#include <new>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/table_access.h"

// Before a write in the transaction changes cache row `n`: kept once per
// savepoint level.
void CNATableAccess::KeepCachedRowBefore(int64_t n) {
  if (m_pCache == nullptr || m_pTemporaryIndex != nullptr || m_pConnection == nullptr ||
      !m_pConnection->bHasActiveTransaction() || n < 0 || n >= m_pCache->nGetCount()) {
    return;
  }
  const size_t level = m_stTakenBack.aSavepoints.size();
  try {
    std::vector<NACachedRowBefore>& kept = m_mapCachedRowsBefore[n];
    // Written already since the last savepoint: the row stood so there.
    if (!kept.empty() && kept.back().nLevel >= level) return;
    NACachedRowBefore before;
    before.nLevel = level;
    before.nState = m_pCache->nGetEntryState(static_cast<int>(n));
    auto named = m_mapRowsWritten.find(n);
    if (named != m_mapRowsWritten.end()) {
      before.bNamed = true;
      before.stNamed = named->second;
    }
    kept.push_back(std::move(before));
  } catch (...) {
    // Not kept (memory): a rollback leaves the row as written, as before.
    auto kept = m_mapCachedRowsBefore.find(n);
    if (kept != m_mapCachedRowsBefore.end() && kept->second.empty()) {
      m_mapCachedRowsBefore.erase(kept);
    }
    return;
  }
  NACachedRowBefore& before = m_mapCachedRowsBefore[n].back();
  CNAError quiet;
  quiet.SetSilent(true);
  CNARecordImage* image = NAAddRef(new (std::nothrow) CNARecordImage());
  if (image != nullptr && !m_pCache->bReadRecord(image, static_cast<int>(n), &quiet)) {
    NADrop(image);
  }
  before.pImage = image;
}

// Puts back the rows written after savepoint `name` (null: every row
// kept); false when this object does not know `name`.
bool CNATableAccess::bTakeBackCachedRows(const char16_t* name) {
  size_t at = 0;
  bool known = false;
  if (name != nullptr) {
    for (size_t s = 0; s < m_stTakenBack.aSavepoints.size(); ++s) {
      if (m_stTakenBack.aSavepoints[s].strName.bEstEgalI(name)) {
        at = s;
        known = true;
      }
    }
    if (!known) return false;
  }
  // Back to savepoint `at`: the writes kept above its level; whole: all.
  const size_t above = known ? at + 1 : 0;
  for (auto row = m_mapCachedRowsBefore.begin(); row != m_mapCachedRowsBefore.end();) {
    std::vector<NACachedRowBefore>& kept = row->second;
    size_t first = 0;
    while (first < kept.size() && kept[first].nLevel < above) ++first;
    if (first < kept.size()) {
      const int64_t n = row->first;
      NACachedRowBefore& before = kept[first];
      if (m_pCache != nullptr && n < m_pCache->nGetCount()) {
        // Without its image the row cannot be shown as it stands: it
        // leaves the walk.
        m_pCache->ReplaceRecord(static_cast<int>(n), before.pImage);
        if (before.pImage != nullptr) m_pCache->SetEntryState(static_cast<int>(n), before.nState);
      }
      try {
        if (before.bNamed) {
          m_mapRowsWritten[n] = before.stNamed;
        } else {
          m_mapRowsWritten.erase(n);
        }
      } catch (...) {
        // Named as written it would name a record the server no longer
        // holds: it leaves the walk.
        if (m_pCache != nullptr && n < m_pCache->nGetCount()) {
          m_pCache->SetEntryState(static_cast<int>(n), kNARecordInvalid);
        }
      }
      for (size_t k = first; k < kept.size(); ++k) NADrop(kept[k].pImage);
      kept.resize(first);
    }
    if (kept.empty()) {
      m_stTakenBack.setWritten.erase(row->first);
      row = m_mapCachedRowsBefore.erase(row);
    } else {
      ++row;
    }
  }
  if (known) {
    // The server forgets the savepoints set after it, and keeps it.
    std::vector<NASavepointRows>& savepoints = m_stTakenBack.aSavepoints;
    while (savepoints.size() > at + 1) {
      m_stTakenBack.FoldSavepointDown(m_pSession, savepoints.size() - 1);
    }
  }
  return known;
}

void CNATableAccess::DropCachedRowsBefore() {
  for (auto& [n, kept] : m_mapCachedRowsBefore) {
    for (NACachedRowBefore& before : kept) NADrop(before.pImage);
  }
  m_mapCachedRowsBefore.clear();
}

// After savepoint `level` is set.
void CNATableAccess::SettleCachedRowsAt(size_t level) {
  // Kept above `level`, a row was written after savepoints since released:
  // the first of those is how it stood before the writes after the
  // savepoint below `level`.
  for (auto& [n, kept] : m_mapCachedRowsBefore) {
    size_t first = 0;
    while (first < kept.size() && kept[first].nLevel < level) ++first;
    if (first == kept.size()) continue;
    kept[first].nLevel = level;
    for (size_t k = first + 1; k < kept.size(); ++k) NADrop(kept[k].pImage);
    kept.resize(first + 1);
  }
}

// After savepoint `at` went while later ones stay: those are one place
// lower, and so are the rows kept at their levels. A row kept both just
// after the one that went and just after the one before stands as first
// kept there.
void CNATableAccess::LowerCachedRowsAbove(size_t at) {
  for (auto& [n, kept] : m_mapCachedRowsBefore) {
    for (size_t k = 0; k < kept.size(); ++k) {
      if (kept[k].nLevel <= at) continue;
      if (k > 0 && kept[k - 1].nLevel == kept[k].nLevel - 1) {
        NADrop(kept[k].pImage);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
        --k;
        continue;
      }
      --kept[k].nLevel;
    }
  }
}
