// What a table access object keeps of its transaction (see
// rows_taken_back.h).
#include "driver/sql/rows_taken_back.h"

#include <cstddef>
#include <utility>

#include "driver/core/refcounted.h"
#include "driver/sql/session_view.h"
#include "driver/sql/table_description.h"

namespace {

// Modifies kept per transaction; past it a rollback names the rows read
// after them as read.
constexpr size_t kModifiesKept = 4096;

// The row map's mark of a slot that holds no entry.
constexpr int32_t kNoEntry = -1;

}  // namespace

size_t NARowsTakenBack::nFindSavepoint(const char16_t* name, bool last) const {
  // Savepoint names compare as the server compares them (letter case aside).
  const char16_t* wanted = name != nullptr ? name : u"";
  size_t at = aSavepoints.size();
  for (size_t n = 0; n < aSavepoints.size(); ++n) {
    if (!aSavepoints[n].strName.bEstEgalI(wanted)) continue;
    at = n;
    if (!last) break;
  }
  return at;
}

void NARowsTakenBack::NoteModify(const NARowValues& before, const NARowValues& after,
                                 CNATableDescription* table) {
  if (bModifiesIncomplete) return;
  if (before.nState != NARowValues::kRow || after.nState != NARowValues::kRow ||
      aModifies.size() >= kModifiesKept) {
    // A row named so cannot be found again: nothing later is named back.
    bModifiesIncomplete = true;
    return;
  }
  try {
    NAModifyInTransaction modify;
    modify.stBefore = before;
    modify.stAfter = after;
    aModifies.push_back(std::move(modify));
  } catch (...) {
    bModifiesIncomplete = true;
    return;
  }
  aModifies.back().pTable = NAAddRef(table);
}

void NARowsTakenBack::DropModifiesFrom(size_t from) {
  while (aModifies.size() > from) {
    ReleaseBoth(aModifies.back().pTable);
    aModifies.pop_back();
  }
}

void NARowsTakenBack::DropModifies() {
  for (NAModifyInTransaction& modify : aModifies) ReleaseBoth(modify.pTable);
  aModifies.clear();
  bModifiesIncomplete = false;
  nModifiesWhenRead = 0;
}

void NARowsTakenBack::DropNamedBefore(NASessionView* session, bool release) {
  for (const auto& [row, before] : mapNamedBefore) {
    if (before.nEntry >= 0 && release && session != nullptr) {
      session->ReleaseCacheEntry(before.nEntry);
    }
  }
  mapNamedBefore.clear();
}

void NARowsTakenBack::ReleaseRowBefore(NASessionView* session, NARowBefore* before,
                                       bool release) {
  if (release && session != nullptr) {
    if (before->nSlot >= 0) session->ReleaseCacheEntry(before->nSlot);
    if (before->bNamedBefore && before->stNamedBefore.nEntry >= 0) {
      session->ReleaseCacheEntry(before->stNamedBefore.nEntry);
    }
  }
  if (before->nSlot >= 0) before->nSlot = kNoEntry;
  before->stNamedBefore.nEntry = kNoEntry;
}

void NARowsTakenBack::FoldSavepointDown(NASessionView* session, size_t at) {
  if (at >= aSavepoints.size()) return;
  NASavepointRows& level = aSavepoints[at];
  if (at > 0) {
    NASavepointRows& earlier = aSavepoints[at - 1];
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
        before.nSlot = kNoEntry;
        before.stNamedBefore.nEntry = kNoEntry;
      } else {
        ReleaseRowBefore(session, &before, true);
      }
    }
  } else {
    for (auto& [row, before] : level.mapRows) ReleaseRowBefore(session, &before, true);
  }
  aSavepoints.erase(aSavepoints.begin() + static_cast<std::ptrdiff_t>(at));
}

void NARowsTakenBack::EmptySavepointRows(NASessionView* session, bool release) {
  for (NASavepointRows& level : aSavepoints) {
    for (auto& [row, before] : level.mapRows) ReleaseRowBefore(session, &before, release);
    level.mapRows.clear();
    // The rows of the next result are not the rows the written row names.
    level.bHasWrittenRow = false;
  }
}

void NARowsTakenBack::DropSavepoints(NASessionView* session, bool release) {
  EmptySavepointRows(session, release);
  aSavepoints.clear();
}
