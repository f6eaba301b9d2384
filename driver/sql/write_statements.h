// NAWriteStatements: what a modify or delete built by one table access
// object leaves for after it runs: the object whose current record the
// statement named, and the SELECTs that find that record's row again once
// an UPDATE changed it (its identity, or what the server set itself).
//
// Ownership: a plain member of the CNATableAccess that builds the writes.
// It holds one reference to the named reader unless that reader is its
// owner, one to each re-read statement, and drops them all in Forget (or
// when it goes).
//
// Callers: its owner's bWriteRowIdentity (NameReader, MakeRereads) and
// NoteRowWritten (AfterWrite), which the session calls after the statement
// ran; the session takes the server's own values through its owner.
//
// Lock: none of its own; every caller holds the session lock. The
// statements it runs take the connection's lock themselves.
#ifndef QG_DRIVER_SQL_WRITE_STATEMENTS_H_
#define QG_DRIVER_SQL_WRITE_STATEMENTS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "support/any.h"

class CNAConnection;
class CNASQLGenerator;
class CNATableAccess;
struct NAEditRecord;
class NASessionView;
struct NARowIdentity;
struct NARowValues;
struct NAWriteTarget;

class NAWriteStatements {
 public:
  // RunReread's answer when the server refused the SELECT.
  static constexpr int kRereadRefused = -2;

  NAWriteStatements() = default;
  NAWriteStatements(const NAWriteStatements&) = delete;
  NAWriteStatements& operator=(const NAWriteStatements&) = delete;
  ~NAWriteStatements() { Forget(); }

  // The write names the current record of `reader`; with `hold` (a reader
  // other than the owner) one reference to it is kept. Forgets what an
  // earlier write left first.
  void NameReader(CNATableAccess* reader, bool hold);
  // For an UPDATE setting the table's columns `written` (values in
  // `edits`), over the row `row` that `identity` names: the SELECTs that
  // find the row after it, and the columns whose stored value the record
  // takes from them.
  void MakeRereads(NASessionView* session, const NAWriteTarget& target, const NARowValues& row,
                   const NARowIdentity& identity, const std::vector<int>& written,
                   NAEditRecord* edits);
  // Drops the reader and the re-reads (not the server's values taken).
  void Forget();
  // After the statement ran: the named reader learns what names its record
  // now (kind 4, a delete: gone; kind 2, an update: the row read again);
  // any other kind (or a failed statement, 0) leaves it as it was.
  // Everything named is forgotten.
  void AfterWrite(int32_t kind, NASessionView* session, CNAConnection* connection,
                  const NAWriteTarget& target);

  CNATableAccess* pclNamedReader() const { return m_pNamedReader; }
  // See CNATableAccess::TakeServerSetValues.
  std::vector<std::pair<int, CAny>> TakeServerSetValues() { return std::move(m_aServerSet); }

  // "SELECT" with every column of the target's table in its order, then the
  // instants, as a table read has them, up to " WHERE ".
  static bool bAppendRereadColumns(CNASQLGenerator* g, CNAConnection* connection,
                                   const NAWriteTarget& target);
  // Runs a reread into *written (kGone when it finds none); the number of
  // rows found, -1 when it could not take them, kRereadRefused when the
  // server refused it. The values the server set itself in the row found
  // go to *server_set (by session column; emptied unless one row, or whole
  // duplicates), and those it holds in the table's columns `stored_nulls`.
  static int RunReread(NASessionView* session, CNAConnection* connection,
                       const NAWriteTarget& target, CNASQLGenerator* reread,
                       NARowValues* written, std::vector<std::pair<int, CAny>>* server_set,
                       const std::vector<int>& stored_nulls);

 private:
  // The reader (a reference held when m_bHoldsReader).
  CNATableAccess* m_pNamedReader = nullptr;
  bool m_bHoldsReader = false;
  // Finds the row after an UPDATE (null: the row's identity did not
  // change); m_pRereadByOthers, when m_pReread finds none, by every other
  // column (a value written that names the row may be stored changed:
  // cut, rounded, converted). One reference each.
  CNASQLGenerator* m_pReread = nullptr;
  CNASQLGenerator* m_pRereadByOthers = nullptr;
  // m_pReread was built only to read what the server set itself.
  bool m_bRereadForServerSet = false;
  std::vector<std::pair<int, CAny>> m_aServerSet;
  // The table's columns whose stored value the record takes from m_pReread:
  // NOT NULL ones the UPDATE sets to NULL, all under a BEFORE UPDATE trigger.
  std::vector<int> m_anStoredNulls;
};

#endif  // QG_DRIVER_SQL_WRITE_STATEMENTS_H_
