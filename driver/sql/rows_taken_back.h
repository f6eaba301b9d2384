// NARowsTakenBack: what a table access object keeps of the connection's
// transaction so that a rollback (whole, or to a savepoint) takes back its
// writes over the rows it holds: the rows written and deleted inside the
// transaction, what named a row before the transaction changed it, the
// savepoints set while the rows were held with each row as it stood then,
// and the modifies made in the transaction.
//
// Ownership: a plain member of its CNATableAccess. Rows are rows of the
// owner's open result (or row map); a row map slot or a record cache 1
// entry kept here (NARowBefore::nSlot, NANamedBefore::nEntry, when >= 0)
// holds one use of that entry, given back through the session passed to
// the calls that drop it. Each modify holds one reference to its table.
//
// Callers: the owner only (its writes, rollbacks, commits and new
// results). Lock: none of its own; the session lock is held.
#ifndef QG_DRIVER_SQL_ROWS_TAKEN_BACK_H_
#define QG_DRIVER_SQL_ROWS_TAKEN_BACK_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "driver/sql/row_values.h"
#include "support/ctstring.h"

class CNARefCounted;
class CNAStatement;
class CNATableDescription;
class NASessionView;

// A row a modify before the transaction had named, written (modified or
// deleted) inside it: what named the record when the transaction began,
// and the record cache 1 entry that held it then (-1, the row map's
// unknown mark, when none). A rollback names the record so again; a
// commit, or the row map going, drops it.
struct NANamedBefore {
  NARowValues stNamed;
  int32_t nEntry = -1;
};

// What a row held before its first change after a savepoint: its row map
// slot (an entry held here; -1 unknown, -2 deleted, as the row map marks
// them), what named it, its transaction marks, its kept state from before
// the transaction (its entry held here).
struct NARowBefore {
  int32_t nSlot = -1;
  bool bNamed = false;
  NARowValues stNamed;
  bool bWrittenInTransaction = false;
  bool bDeletedInTransaction = false;
  bool bNamedBefore = false;
  NANamedBefore stNamedBefore;
};

// A savepoint set while the object held its rows (oldest first, as the
// server keeps them): each row changed after it and before the next one,
// as it stood when it was set, and the current record's written row
// then. Rows of a result read since are rows no write had changed then.
struct NASavepointRows {
  CTString strName;
  std::map<int64_t, NARowBefore> mapRows;
  // A row's state could not be kept: a rollback to it takes back every
  // write of the transaction.
  bool bIncomplete = false;
  bool bHasWrittenRow = false;
  NARowValues stWrittenRow;
  const CNAStatement* pWrittenResult = nullptr;
  uint64_t nWrittenExecution = 0;
  int64_t nWrittenAt = -1;
  const CNARefCounted* pWrittenIndex = nullptr;
  // How many modifies of the transaction were made when it was set.
  size_t nModifies = 0;
};

// A modify through the session inside the connection's transaction: what
// named the row before and after it (in the shape of pTable, one
// reference).
struct NAModifyInTransaction {
  NARowValues stBefore;
  NARowValues stAfter;
  CNATableDescription* pTable = nullptr;
};

class NARowsTakenBack {
 public:
  NARowsTakenBack() = default;
  NARowsTakenBack(const NARowsTakenBack&) = delete;
  NARowsTakenBack& operator=(const NARowsTakenBack&) = delete;
  // The owner drops what it holds first (the session may be gone by then);
  // what is left holds no entry.
  ~NARowsTakenBack() { DropModifies(); }

  // Rows of the owner's held rows written inside the transaction: a
  // rollback takes those writes back; the others it leaves as written.
  std::set<int64_t> setWritten;
  // Rows marked deleted inside the transaction: a rollback brings those
  // back; the others stay deleted.
  std::set<int64_t> setDeleted;
  // Per row written inside the transaction that a modify had named before.
  std::map<int64_t, NANamedBefore> mapNamedBefore;
  std::vector<NASavepointRows> aSavepoints;
  // The modifies of the transaction, oldest first. A result read after
  // some of them holds the rows as they wrote them; a rollback that takes
  // them back names those rows by what named them before. Dropped when
  // the transaction ends.
  std::vector<NAModifyInTransaction> aModifies;
  // Past the bound (or out of memory) a modify is not kept: rows read
  // after it are named as read across a rollback, as before.
  bool bModifiesIncomplete = false;
  // How many of them were made when the open result was read.
  size_t nModifiesWhenRead = 0;

  // The place of the first (or, `last`, the latest) savepoint named
  // `name` (as the server compares names), aSavepoints.size() when none.
  size_t nFindSavepoint(const char16_t* name, bool last) const;
  // Keeps a modify of the transaction (before and after it, in the shape
  // of `table`); a modify that cannot be kept marks the list incomplete.
  void NoteModify(const NARowValues& before, const NARowValues& after,
                  CNATableDescription* table);
  // Modifies `from` on are forgotten.
  void DropModifiesFrom(size_t from);
  void DropModifies();
  // What named rows before the transaction is forgotten, its entries
  // given back through `session` when `release`.
  void DropNamedBefore(NASessionView* session, bool release);
  // The entries `before` holds are given back (when `release`) and
  // forgotten.
  static void ReleaseRowBefore(NASessionView* session, NARowBefore* before, bool release);
  // Savepoint `at` goes: what it kept goes to the one before it (that
  // keeps its own state of a row first), or is released.
  void FoldSavepointDown(NASessionView* session, size_t at);
  // Empties every savepoint's rows (a new result), or drops them all.
  void EmptySavepointRows(NASessionView* session, bool release);
  void DropSavepoints(NASessionView* session, bool release);
};

#endif  // QG_DRIVER_SQL_ROWS_TAKEN_BACK_H_
