// CNATableAccess: reads and writes one table (or stored query) of a server
// in SQL for a session. A read along a key turns into a SELECT written by
// the SQL generator, run by a statement that keeps the open result, and a
// position (a row number) moved in that result; the session fetches more
// rows when a result cut by its row limit runs out.
//
// Ownership: every object pointed to is counted and holds one reference
// (the open result, the generator, the filters, the key filter, the record
// cache, the temporary index); the session pointer holds none.
//
// Lock: none of its own. The session calls it under the session lock; the
// statement holds the connection's lock around client-library calls.
#ifndef QG_DRIVER_SQL_TABLE_ACCESS_H_
#define QG_DRIVER_SQL_TABLE_ACCESS_H_

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/object_table.h"
#include "driver/core/refcounted.h"
#include "driver/core/savepoint.h"
#include "driver/sql/cached_row_before.h"
#include "driver/sql/pass_over.h"
#include "driver/sql/read_order.h"
#include "driver/sql/row_values.h"
#include "driver/sql/rows_taken_back.h"
#include "driver/sql/write_statements.h"
#include "support/any.h"
#include "support/ctstring.h"

class CNAResultColumn;
struct NAOrderKey;
struct NALocalCell;
class CNAConnection;
class CNARowBuffer;
class CNADeferredRow;
class CNAError;
class CNAFileDescription;
class CNAFilter;
class CNAItem;
class CNAKeyFilter;
class CNAColumn;
class CNAQuery;
class CNARecordCacheBase;
class CNARecordIdentifier;
class NASessionView;
class CNASQLGenerator;
class CNAStatement;
class CNATableDescription;
class CNAValueConverter;
class INACopyContext;
class INAFileDescription;

// One item of the order a stored query is read in: a column of its result
// (from 0) and whether it is descending in an ascending read.
struct NAQueryOrderColumn {
  int nColumn = 0;
  bool bDescending = false;
};

// The search state of the last seek: the searched column, the value and
// whether the match must be exact.
struct NASearchState {
  CTString strItem;
  CAny clValue;
  uint32_t nFlags = 0;  // bit 0: set; bit 1: not exact
  bool bActive() const { return (nFlags & 1) != 0; }
};

// The table a write changes: the session's own, or, for a stored query
// over one table, that base table described from the server. Each of its
// columns takes its value from a column of the session's rows and edits.
// The unique key that names a row of `table`: the primary key, else the
// first unique key; null when the table has none.
CNAColumn* NAIdentifyingKey(CNATableDescription* table);

struct NAWriteTarget {
  CNATableDescription* pTable = nullptr;  // one reference
  std::u16string strName;                 // the table's name
  std::u16string strQuotedName;           // as the statement names it
  // Per column of pTable: the session's column, -1 for one the session's
  // rows do not show.
  std::vector<int> anSessionColumn;
  // Every (column of pTable, session column) of a column the session's
  // rows show more than once.
  std::vector<std::pair<int, int>> aShown;
  bool bStoredQuery = false;
  // What it was resolved for: the session's query (null for a table) and
  // table description, one reference each.
  CNARefCounted* pQuery = nullptr;
  CNATableDescription* pSessionTable = nullptr;
  // The stored query reads every row of its table (no condition, no
  // limit): emptying it empties the table.
  bool bWholeTable = false;

  NAWriteTarget() = default;
  NAWriteTarget(const NAWriteTarget&) = delete;
  NAWriteTarget& operator=(const NAWriteTarget&) = delete;
  ~NAWriteTarget() { Clear(); }
  void Clear();
  int nSessionColumn(int n) const {
    return n >= 0 && static_cast<size_t>(n) < anSessionColumn.size()
               ? anSessionColumn[static_cast<size_t>(n)]
               : -1;
  }
  // The column of pTable that session column n stands for, -1 none.
  int nTargetColumn(int n) const;
};

// " LIMIT limit", with " OFFSET skip" after it when skip > 0: the page of a
// fetch written into a derived table's text.
std::u16string NALimitText(int64_t limit, int64_t skip);

struct NAEditRecord;

class CNATableAccess : public CNARefCounted {
 public:
  // Open-result marks of the row map.
  static constexpr int32_t kRowUnknown = -1;
  static constexpr int32_t kRowDeleted = -2;

  // For a session (may be null: clones) on its connection.
  CNATableAccess(NASessionView* session, CNAConnection* connection);
  ~CNATableAccess() override;  // 0

  // --- virtual operations in slot order (1 is the base's, answering 0) ---
  virtual void Close();                                                       // 2
  virtual void CloseCursor();                                                 // 3
  virtual bool bOpen(CNAError* error);                                        // 4
  virtual bool bExecuteWith(CNASQLGenerator* generator, CNAError* error);     // 5
  virtual bool bExecute(intptr_t a, intptr_t b, int64_t* rows, CNAError* error);  // 6
  // The next execution of a SELECT takes this row made on the client as
  // its result instead of sending its text, when the result statement can
  // hold one (CNAStatement::bTakeLocalRow; else the text is sent). Spent by
  // that execution; the vectors stay the caller's until then.
  // `stamp`: see CNAStatement::bTakeLocalRow.
  void SetLocalRow(const std::vector<CNAResultColumn>* columns,
                   const std::vector<NALocalCell>* cells, uint64_t stamp = 0) {
    m_pLocalColumns = columns;
    m_pLocalCells = cells;
    m_nLocalStamp = stamp;
  }
  virtual bool bReadFirstInto(CAny* values, int count, CNAError* error);     // 7
  virtual bool bOpenAndRead(CAny* values, int count, CNAError* error);       // 8
  virtual bool bFetchRowInto(CAny* values, int count, CNAError* error);      // 9
  virtual bool bColumnText(CAny& out, int n, CNAError* error);               // 10
  virtual bool bColumnValue(CNAValueConverter* value, int n, CNAError* error);  // 11
  virtual bool bBuildSelect(CNAError* error);                                // 12
  virtual bool bCreateTable(CNAError* error);                                // 13
  virtual int32_t vn14() { return 0; }                                        // 14
  virtual bool bBuildInsert(CNAError* error);                                // 15
  virtual int32_t vn16() { return 0; }                                        // 16
  virtual bool bBuildUpdate(CNAError* error);                                // 17
  virtual int32_t vn18() { return 0; }                                        // 18
  virtual bool bBuildDelete(CNAError* error);                                // 19
  virtual void OnRecordWritten(int32_t kind, bool ok, CNAError* error);      // 20
  // Before the session announces a modify or delete of the record
  // `identifier` names (as read): the row of the cache holding it.
  void FindRecordBeforeWrite(const CNARecordIdentifier* identifier);
  virtual bool bReadInsertId(CNAError* error);                               // 21
  virtual bool bPrepareAutoId(uint32_t options, CNAError* error);            // 22
  virtual void SetOptionWord(uint32_t options) { m_nOptions = options; }      // 23
  virtual bool vb24() { return true; }                                        // 24
  virtual bool bCountRecords(int64_t* count, CNAError* error);               // 25
  virtual bool bGetResultCount(uint32_t options, int64_t* count, CNAError* error);  // 26
  virtual bool bReadColumnItem(int n, CAny* value, CNAError* error);         // 27
  virtual bool bWriteColumnItem(int n, const CAny* value, CNAError* error);  // 28
  virtual bool bSavePosition(CNARefCounted* position, CNAError* error);      // 29
  virtual bool bRestorePosition(CNARefCounted* position, CNAError* error);   // 30
  virtual void ResetKeyFilter();                                              // 31
  virtual CNARefCounted* pclNewKeyFilter();                                   // 32
  virtual CNAFilter* pclNewFilter();                                          // 33
  virtual int32_t vn34() { return 0; }                                        // 34
  virtual bool bLoadCachedRow(int64_t n, CNAError* error);                   // 35
  virtual int nCopyFrom(CNATableAccess* source, INACopyContext* context);    // 36
  virtual CNATableAccess* pclClone(INACopyContext* context);                 // 37
  virtual bool bBindCheck(bool flag, int item, CNAError* error);             // 38
  virtual bool bBindGenerator(CNASQLGenerator* generator, CNAError* error);  // 39
  virtual int32_t nResultSlot3();                                             // 40
  virtual bool bFetchRows(CAny* values, int count, CNAError* error);         // 41
  virtual bool bColumnType(int column, CTString* out, CNAError* error);      // 42
  virtual bool bColumnConstraint(int column, CTString* out, CNAError* error);  // 43
  virtual bool bColumnDefault(int column, CTString* out, CNAError* error);   // 44
  virtual bool bGeneratedColumn(int column, CTString* out, CNAError* error);  // 45
  // An ORDER BY item: " n " (its select-list place plus one) when the
  // connection orders by position and the part knows its place, else its
  // quoted name (also the form a condition on the column takes).
  virtual void OrderItemText(const NAKeyPart& part, int index, CTString* out);  // 46
  virtual bool bAppendReturning(CNAError* error);                            // 47
  virtual bool bAppendValue(const CAny& value, CNAError* error);             // 48
  virtual bool bMoveInResult(int32_t direction, int64_t step, bool* in_range,
                             CNAError* error);                                // 49
  virtual bool bBuildCountSelect(CNAError* error);                           // 50
  virtual bool vb51() { return true; }                                        // 51
  virtual bool bGoToRecord(int64_t n, CNAError* error);                      // 52
  virtual void vHook53() {}                                                   // 53
  virtual bool bSwitchKey(CNAError* error);                                  // 54
  // The statement that holds the open result (the back end makes it).
  virtual CNAStatement* pclNewResult() { return nullptr; }

  // --- reads ---
  // Reads along the current order: direction first, last, next or
  // previous, step rows; *found receives the found indicator. True when
  // the read was carried out (found or not).
  bool bReadPosition(int32_t direction, bool lock, int64_t step, bool* found, CNAError* error);
  // After the filter in force changed: a next (previous) read that goes on
  // from the current record, reading the first record after (before) it in
  // the key's order that the new filter lets through. *handled false with
  // nothing done when the record's place cannot be written (no open row, a
  // stored query, reads along the cache); out of range leaves everything
  // as it was.
  bool bReadOnUnderNewFilter(int32_t direction, int64_t step, bool* handled, bool* in_range,
                             CNAError* error);
  // After a rollback, the same for an order read whole whose place no
  // value writes (the server's own order): the order is read again and
  // the record found in it by the bytes of its row; a record the rollback
  // removed stands after the nearest row before it (before the nearest
  // row after it, backward) that is still there.
  bool bReadOnInWholeOrder(int32_t direction, int64_t step, bool* handled, bool* in_range,
                           CNAError* error);
  // The records of the order under the filter in force from the current
  // record on (itself included), or, `before`, those that precede it,
  // counted by the server without touching the open result; -1 without a
  // current record whose place can be written.
  int64_t nCountFromCurrent(bool before, CNAError* error);
  // Every record under the filter in force, counted the same way; -1 on
  // failure.
  int64_t nCountUnderFilter(CNAError* error);
  // Runs `g`, a SELECT whose first column is a count, as this object's
  // result and reads that count; -1 when it fails or reads no number.
  int64_t nRunCount(CNASQLGenerator* g, CNAError* error);
  // Positions on the first row along the order whose column equals the
  // value, or, not exact, whose text begins with it (letter case ignored;
  // a column of another type: at or after it), and reads it. Later reads
  // are in range while their rows meet the same condition.
  bool bSeek(const char16_t* item, const CAny& value, bool exact, bool* found, CNAError* error);
  void EndSeek();
  void KeepSeek() { m_bKeepSearch = true; }
  // After a read that stands on a row: that row becomes the record a seek
  // of the value found (reads go on judging rows by the value) when its
  // column holds the value exactly, or, with `server_equal`, when the read
  // stood on it by the server's `=` on the column (equal under its
  // collation); false, nothing changed, otherwise.
  bool bSeekIsCurrentRow(const char16_t* item, const CAny& value, bool exact,
                         bool server_equal = false);
  // The texts stored in the table that the server holds equal to `value`
  // along result column `item`, one per byte form; none when it cannot
  // tell (the error says why).
  void CollectEqualTexts(const char16_t* item, const CAny& value, std::vector<CAny>* out,
                         CNAError* error);
  // The condition that names the current record of the open result by the
  // result columns `columns` (each "column = its value as the server
  // stores it"). False, nothing written, when it cannot be had: no current
  // row of a result (reads through the cache or an index, a stored query),
  // a NULL value.
  bool bRecordCondition(const std::vector<int>& columns, std::u16string* out);
  // The same over the columns of `columns` whose value can be written (a
  // NULL as "IS NULL"; one without a literal left out, and without
  // `texts` every text of characters): a condition every row equal to the
  // current one meets. False when no column can be.
  bool bRowValuesCondition(const std::vector<int>& columns, std::u16string* out,
                           bool texts = true);
  // The condition naming the current record's row as bWriteRowIdentity
  // does (texts shown with lost characters found by their bytes), without
  // naming it for a write, and (`values`) what the record read holds;
  // false when no row is current or it cannot be named.
  bool bNameCurrentRow(std::u16string* condition, NARowValues* values);
  // The row a write through the session left named is forgotten: the
  // current row names the record as read (a delete taken back).
  void ForgetWrittenRow() { m_bHasWrittenRow = false; }
  // The rows of the session's table that meet `condition`, counted apart
  // from the open result; -1 on failure.
  int64_t nCountTableRowsWhere(const std::u16string& condition);
  // The order of reads along the key tells every row apart (the tie-
  // breakers reach a unique key none of whose parts may be NULL) and the
  // object reads a table, not a stored query, along items the server
  // compares as it sorts them: fetches can go on from a row's place in the
  // order.
  bool bOrderTellsRowsApart();
  // With the SELECT built along the key: runs it limited to the rows that
  // meet `condition` (the filter in force as well) and stands on the first,
  // as though a fetch of `fetch` rows had ended there, so that next and
  // previous reads go on from it along the order in fetches. *handled
  // false, nothing run, when the order does not tell rows apart or the
  // object reads through its cache; *in_range tells whether a row came.
  bool bReadAtCondition(const std::u16string& condition, int64_t fetch, bool* handled,
                        bool* in_range, CNAError* error);
  // The current row is one the session deleted through this object.
  bool bCurrentRowDeleted() const;
  // With the SELECT built along the key: stands where the current row of
  // `source` (a row no longer on the server, read along another key)
  // would be in this order, between the rows before and after it, as a
  // walk stands on a row it deleted: the next read gives the first row
  // after it, the previous one the last row before it. *handled false,
  // nothing run, when the order does not go on by value, either object
  // reads through its cache or an index, or `source` holds no such row.
  bool bStandPastRow(CNATableAccess* source, int64_t fetch, bool* handled, CNAError* error);
  // The same over the whole order already read (an order that does not go
  // on by value): the place is found by the count of rows before it, and
  // the position is set for the next read (`forward`) or the previous one
  // to give the row beside it. The place is as near as the server's
  // comparisons of the items tell it.
  bool bStandPastRowInWhole(CNATableAccess* source, bool forward, bool* handled);
  // Position in thousandths of the rows (0 for an empty set).
  bool bGetPositionPerMille(int32_t* out, CNAError* error);
  // The row number (from 1) that a per-mille value stands for.
  static int64_t nPerMilleTarget(int64_t count, int32_t value);
  // Per-mille of a position (from 0) in a count: rounded up, 0 for none.
  static int32_t nPerMilleOf(int64_t position, int64_t count);
  // Goes to a per-mille value through the session's read by number.
  bool bGoToPerMille(int32_t value, CNAError* error);

  // --- writes by statement kind ---
  bool bRunByStatementKind(int32_t kind, CNASQLGenerator* generator, CNAError* error);

  // --- filters ---
  void SetFilter(CNAFilter* filter);  // adds a reference; null clears
  // Objects filed under a name (compared as the host compares names), each
  // held with one reference; a copy of this object files the copies the
  // copy context knows, else the same objects. Registering under a name in
  // use replaces the object filed there. False when memory runs out.
  bool bRegisterObject(const char16_t* name, CNARefCounted* object);
  // False when nothing was filed under the name.
  bool bUnregisterObject(const char16_t* name);
  // The object filed under the name with one more reference, or null.
  CNARefCounted* pclFindObject(const char16_t* name);
  CNAFilter* pclGetFilter() const { return m_pFilter; }
  // The filter filed under `name` among the named objects becomes the
  // filter in force; false with error 11 naming it when no filter is filed
  // under that name.
  bool bSetFilterByName(const char16_t* name, CNAError* error);
  // Puts the filter in force into effect: when it differs from the one the
  // position was read under, the open result and the position go (the
  // next read runs its SELECT under it) and the filter reference takes it;
  // otherwise nothing changes. Cannot fail.
  bool bApplyFilter(CNAError* error);
  // A new saved position (one reference for the caller) holding this
  // object's position (slot 29); null, with the error, when it cannot be
  // had.
  CNARefCounted* pclGetPosition(CNAError* error);
  CNAFilter* pclActivateFilter();
  void DeactivateFilter();
  bool bIsFilterActive() const { return m_bFilterActive && m_pFilter != nullptr; }
  void UpdateFilterRef();
  // The filter in force differs from the one the position was read under.
  bool bHasFilterChanged() const;
  CNARefCounted* pclGetKeyFilter() const { return m_pKeyFilter; }
  // The key filter, made through slot 32 on first use.
  CNAKeyFilter* pclKeyFilter();
  // Key-position conditions over the logical description: from a key value
  // the host gave, or from the current record.
  bool bSetKeyValue(const CNAColumn* key, const uint8_t* value, size_t size, bool exact,
                    CNAError* error);
  bool bSetKeyOfRecord(const CNAColumn* key, bool exact, CNAError* error);
  void SetKeyFilter(CNARefCounted* filter);  // adds a reference

  // --- cache ---
  void EnableCache(bool on);
  bool bIsCacheEnabled() const { return (m_nCacheState & 1) != 0; }
  CNARecordCacheBase* pclGetFullCache() const;
  bool bIsCacheFull() const { return (m_nCacheState & 8) != 0; }
  // The record cache once it holds the whole result: the rows of the open
  // result not yet in it are taken in now when the cache stands for that
  // result. Null when it cannot be had. The current record stays as it was.
  CNARecordCacheBase* pclFillCache(CNAError* error);
  // Cache row n is row n of the open result (the result holds the whole
  // order from its first row, none of it fetched in parts after it).
  bool bCacheRowsAreResultRows() const;
  // What names each cache row's record when the rows are read in fetches
  // (the results of earlier fetches are gone), in the shape of the write
  // target's table; null otherwise.
  const std::vector<NARowValues>* pclGetCachedRowNames() const;
  // The session's record source goes, with `record_set` (null when it was
  // never opened): reads along a temporary index over that record set end
  // (index, record set and position let go); the next read starts afresh.
  void OnRecordSourceGone(const CNARecordCacheBase* record_set);
  bool bReadsThroughIndex() const { return m_pTemporaryIndex != nullptr; }
  // Column n of the table read from the current record (its item's value;
  // NULL when no item stands for the column).
  bool bReadRecordItem(int n, CAny* value, CNAError* error);
  // The current row written since read: column n (NULL in `value` from
  // the record) read from the row as the server holds it, when the row
  // as written holds a value there.
  void ReadWrittenCellAgain(int n, CAny* value);
  // The logical description's item of the session's table column n (null
  // when the record has none); false, with message 51 (below 0) or 50 at
  // site 4.minor, when the table has no column n.
  bool bFindColumnItem(int n, uint32_t minor, CNAItem** item, CNAError* error);
  // For a record read through the cache: the statement whose result holds
  // it (this object's, or, along a temporary index, the one the session's
  // record set was taken from), on the record's row; null when no result
  // holds it any more.
  CNAStatement* pclRowOfRecord();

  // --- locks and positions ---
  int64_t nGetLockedRecord() const { return m_nLockedRecord; }
  int32_t nGetLockMode() const { return m_nLockMode; }
  bool bLockCurrentRecord(CNAError* error);
  int32_t nSetLockState(int32_t mode);
  bool bMustLockOnRead() const { return m_nLockMode == 1; }
  // The record lock the next read asks for: 0 none, 1 the record read is
  // locked, 2 and 3 as 1, the session saving the position first so that a
  // failed move can be undone. Any other value is refused (not supported,
  // site 4.70) and the read does not run.
  bool bTakeLockArgument(intptr_t lock, CNAError* error);
  intptr_t nGetLockArgument() const { return m_nLockArgument; }
  bool bResetPosition();
  bool bIsPositionValid() const { return m_bPositionValid; }
  // A read failed: no move goes on from anywhere until a read from an end
  // or a seek stands on a record again.
  bool bHasLostPosition() const { return m_bPositionLost; }
  void SetPositionLost(bool lost) { m_bPositionLost = lost; }
  // A rollback took back what its transaction wrote: the rows held (and
  // the records modified through the session that the row map names) may
  // hold its values. The row map goes now; the next move reads the order
  // again from the current record's place (the next result clears this).
  // With `savepoint`, a rollback to that savepoint: the rows a write
  // changed since it was set stand again as they stood then (named, held
  // as written or deleted); unknown to this object, every write of the
  // transaction is taken back as by a whole rollback.
  void TakeBackRowsHeld(const char16_t* savepoint = nullptr);
  // A savepoint set or released on the connection (see NASavepointChange).
  void NoteSavepoint(NASavepointChange change, const char16_t* name);
  // The last rollback, to a savepoint set before the current record was
  // deleted through this object, brought its row back: the record is
  // named as it was then.
  bool bCurrentDeleteTakenBack() const { return m_bCurrentDeleteTakenBack; }
  // A commit ended the transaction: what was written in it stands, and a
  // rollback of a later transaction leaves it as written.
  void SettleRowsWritten();
  bool bRowsTakenBack() const { return m_bRowsTakenBack; }
  void GetFoundAndInRange(bool* found, bool* in_range) const {
    *found = m_bFound;
    *in_range = m_bInRange;
  }
  bool bIsOutOfRange() const { return m_bOutOfRange; }
  // After a move by more than one record under a key condition that finds
  // one key value: when the record reached lies past that value's records
  // in the move's direction, the condition switches to the records beyond
  // the value (the key filter's direction tree) and the found indicators
  // follow its verdict; the switch stays only when the record meets it.
  // Whether it stayed.
  bool bSwitchPastKeyRange(int32_t direction);
  bool bUseTemporaryIndex(CNAError* error);
  bool bHasTemporaryIndex() const { return m_pTemporaryIndex != nullptr; }

  // --- the record read ---
  // The logical description whose current record each read fills (one
  // reference); until one is set, the session's is taken on first need.
  void SetFileDescription(CNAFileDescription* logical);
  CNAFileDescription* pclGetFileDescription();

  // --- the record a modify or delete names ---
  // The values naming the current record: as the last write through it
  // left its row (SetWrittenRow), else as read (the open result's row, or
  // the row the cached record was read from). False when no row is current.
  // Values are in the shape of `target`'s table.
  bool bCurrentRowValues(NARowValues* out, const NAWriteTarget& target);
  // The current record was read through the session's record set, whose
  // entry a write through the session changed since: the result row it
  // was read from no longer holds it.
  bool bWrittenSinceRead();
  // What the writes of this object change, resolved for the session as it
  // is now (the base table of a stored query described once per query);
  // false with driver error 8 when a stored query cannot be written
  // (several sources, a sub-query, grouped or distinct rows, no column of
  // its table), at site 4.minor.
  bool bResolveWriteTarget(uint32_t minor, CNAError* error);
  // For each column a stored query shows more than once, the occurrence a
  // write takes: the one set to a value other than the one read; error 8
  // when two were set to different such values.
  bool bChooseShownTwice(NAEditRecord* edits, CNAError* error);
  const NAWriteTarget& GetWriteTarget() const { return m_stTarget; }
  // The stored forms of the current record's values, by session column
  // (`values` as the program holds them), taken before a delete so that
  // the record written again is the row deleted; empty when none is needed
  // or none could be read.
  std::vector<std::u16string> DeletedStoredForms(const std::vector<CAny>& values);
  // What names the current record after a write through it: the row as the
  // server now holds it, or that it is gone or cannot be told apart. It
  // stands while this object stays on the same row of the same result.
  void SetWrittenRow(const NARowValues& values);
  // After an UPDATE or DELETE built by this object ran and changed its row:
  // the object whose current record the statement named learns what names
  // that record now (re-read by the values written, as the server stored
  // them, when they changed its identity).
  void NoteRowWritten(int32_t kind);
  // After NoteRowWritten of an UPDATE: the values the server set itself in
  // the row (on update, generated) for the columns the UPDATE left alone,
  // and what it stored for a NULL written into a NOT NULL column outside
  // a strict mode, by session column, as a read of the row gives them;
  // empty when the row was not found again as one. Taken once.
  std::vector<std::pair<int, CAny>> TakeServerSetValues() {
    return m_stWrites.TakeServerSetValues();
  }
  // The object whose current record the last UPDATE or DELETE built here
  // named (until NoteRowWritten), and what names that record after a write
  // through it (null when nothing written stands).
  CNATableAccess* pclGetNamedReader() const { return m_stWrites.pclNamedReader(); }
  const NARowValues* pclGetWrittenRow() const {
    return bWrittenRowStands() ? &m_stWrittenRow : nullptr;
  }
  // The condition naming `row` (a row of `table`, in its shape) by the
  // table's identifying key alone; false when that key does not name it
  // (no such key, a part NULL, or a part known only as the conversation
  // shows it).
  bool bKeyCondition(CNATableDescription* table, const NARowValues& row,
                     std::u16string* condition) const;
  // What named the current record of the reader, as read, in the last
  // UPDATE or DELETE built here; null when none was built.
  const NARowValues* pclGetNamedAsRead() const {
    return m_bHasNamedAsRead ? &m_stNamedAsRead : nullptr;
  }
  // The current row's record was modified through the session since the
  // open result was read: the record image (the cache row, or the record
  // cache 1 entry of the row map) holds it, not the result row.
  bool bCurrentRowWritten() const;
  // After a delete through the session that named another object's
  // record: the row of this object's held result that holds `deleted`
  // (as read, in the shape of `target`'s table) is left out of its moves.
  void DropDeletedRowHeld(const NARowValues& deleted, const NAWriteTarget& target);
  // After a modify through the session that named another object's
  // record: the row of this object's held result that holds `as_read` is
  // named by `now` (the row as written; null: unknown) from then on.
  void NameModifiedRowHeld(const NARowValues& as_read, const NARowValues* now,
                           const NAWriteTarget& target);
  // The row of the held result (not one marked deleted) that holds
  // `values` (as read or as written since, in the shape of `target`'s
  // table); -1 for none.
  int64_t nFindHeldRow(const NARowValues& values, const NAWriteTarget& target);

  // --- the order and the table ---
  // The table (or FROM text) read; quoted by the connection when written.
  void SetTableName(const char16_t* table) { m_strTable = table != nullptr ? table : u""; }
  const char16_t* pszGetTableName() const { return m_strTable.pszGet(); }
  // The columns of the select list (empty: every column).
  void SetSelectColumns(const std::vector<CTString>& columns) { m_astrColumns = columns; }
  // The key the next read is ordered on, as the session resolved it. A part
  // of the order read with a row limit, from its start and under no filter,
  // is read along the key's server index: the server would otherwise rate a
  // scan and a sort of the whole table cheaper than a lookup per row.
  void SetOrderKey(const NAOrderKey& key);
  // A key named with its parts only (none: resolved from the logical
  // description when the SELECT is written); no index, no reversed sorting.
  void SetOrderKey(const char16_t* name, const std::vector<NAKeyPart>& parts);
  const char16_t* pszGetKeyName() const { return m_strNextKey.pszGet(); }
  const char16_t* pszGetOrderedKeyName() const { return m_strResultKey.pszGet(); }
  // The name the last read from an end was made by: its key name, or for
  // a read in a query's own order (read flag 0x20000) the name of the
  // query's first ORDER BY column.
  void SetRecordedName(const char16_t* name) { m_strRecordedName = name != nullptr ? name : u""; }
  const char16_t* pszGetRecordedName() const { return m_strRecordedName.pszGet(); }
  // The names the session files the object under.
  void SetNames(const char16_t* name, const char16_t* second);
  const char16_t* pszGetName() const { return m_strName.pszGet(); }

  // --- the open result ---
  CNAStatement* pclGetResult() const { return m_pResult; }
  // The open result holds the whole order from its first row.
  bool bIsWholeOrder() const;
  int64_t nGetCurrentRow() const { return m_nCurrentRow; }
  int64_t nGetLimitMarker() const { return m_nLimitMarker; }
  bool bBeginsAtStart() const { return m_bBeginsAtStart; }
  bool bIsDescending() const { return m_bDescending; }
  // Reads along the key in its opposite direction (first is the last row
  // of the ascending order).
  void SetDescending(bool descending) { m_bDescending = descending; }
  // The direction the order is written in: the one asked for, inverted
  // when the order key sorts reversed for it (and once more while the
  // preceding rows of a fetch are read in the opposite order).
  bool bOrderDescending();
  // Marks a row of the open result deleted: moves skip it.
  void MarkRowDeleted(int64_t row);
  int64_t nGetDeletedCount() const { return m_nDeletedRows; }
  CNASQLGenerator* pclGetGenerator() const { return m_pGenerator; }
  void SetGenerator(CNASQLGenerator* generator);  // adds a reference
  NASessionView* pclGetSession() const { return m_pSession; }
  CNAConnection* pclGetConnection() const { return m_pConnection; }

  uint32_t m_nFlags = 3;        // bit 0/1: key items as tie-breakers ascending/descending
  uint32_t m_nReadOptions = 0;  // options of the read (0x800 DISTINCT, 0x20000, 0x100000)
  uint32_t m_nOptions = 0;      // option word (slot 23)
  int64_t m_nFetchSize = 0;     // rows per fetch, set by the session
  int64_t m_nFollowingRows = 0;  // rows asked for after the first fetch
  // Bytes of a record as the table describes it (0: unknown), set by the
  // session: how many rows fill a part of a read in parts.
  int64_t m_nRecordSize = 0;
  // The session's record-cache entry holding the record this object locked
  // (one use, the session's to give back), -1 when none.
  int32_t m_nLockedEntry = -1;
  // The entries of the session's record cache 1 this object holds a use
  // of: its locked record and the records its row map names.
  std::vector<int32_t> HeldCacheEntries() const {
    std::vector<int32_t> held;
    if (m_nLockedEntry >= 0) held.push_back(m_nLockedEntry);
    for (int32_t entry : m_anRowMap) {
      if (entry >= 0) held.push_back(entry);
    }
    return held;
  }
  // The rows of each fetch after the first (a first fetch cut short).
  void SetFetchLimit(int64_t rows) {
    if (!m_bReadWhole) m_nFetchLimit = rows > 0 ? rows : -1;
  }

 protected:
  // Errors of this object are reported at site 4.minor.
  static constexpr uint32_t kAccessSite = 4;
  // Reports an operation this object cannot carry out at site 4.minor;
  // answers false.
  static bool bNotAvailable(CNAError* error, uint32_t minor);
  // Writes " ORDER BY ..." for the current key and direction: OrderItems
  // written by bWriteOrderItems, a stored query's own LIMIT moved after.
  bool bAppendOrderBy(bool descending, CNAError* error);
  bool bAppendOrderByKey(bool descending, CNAError* error);
  bool bWriteOrderItems(bool own_order, const std::vector<NAKeyPart>& items, bool descending,
                        CNAError* error);
  // The key the order was just written on becomes the result's order key.
  void KeepResultKey();
  // Parts from the logical description for a key named without; unknown fails.
  bool bResolveOrderKey(CNAError* error);
  // The place (from 0) of a column in the select list the SELECT writes,
  // -1 when the list does not name it alone.
  int nSelectPlace(const CTString& name);
  // A stored query's records counted by reading its SELECT without row
  // limit (a connection that cannot nest the query in a COUNT).
  bool bCountByReading(int64_t* count, CNAError* error);
  // The key's parts, then the record's other keys as tie-breakers (none
  // after a key the session made total), cut to the connection's limit.
  std::vector<NAKeyPart> OrderItems(bool descending);
  std::vector<NAKeyPart> OrderItemsUncut(bool descending);
  // The items hold every part of a unique key none of whose parts may be
  // NULL: no two rows are equal on them.
  bool bItemsIdentifyRows(const std::vector<NAKeyPart>& items);
  // A fetch can go on from a row's values along these items: the server
  // compares each item's literal as it sorts the item, and (when the items
  // do not tell every row apart) holds two rows equal only when their
  // values read are the same bytes. Otherwise the order is read whole.
  bool bItemsContinueByValue(const std::vector<NAKeyPart>& items);
  // DISTINCT is asked for and the identifying column alone does not tell
  // rows apart.
  bool bWantsDistinct();
  // " " and the connection's table hint, when it has one for its server.
  bool bAppendTableHint();
  // Error 13 for a row the server (or a complete cache) no longer has,
  // with the record dump, at site 4.minor.
  void ReportNoRowUpdated(CNAError* error, uint32_t minor);
  // Before a read along a named key with a lock or no position: the locked
  // record found again (the step adjusted when it is gone), or for first
  // and last the lock ended and a temporary index taken.
  bool bFindLockedRecord(int32_t direction, int64_t* step, CNAError* error);
  // The stored query the session reads (query mode), else null.
  CNAQuery* pclGetStoredQuery() const;
  // The statement over a stored query: regenerated with the filter merged
  // into its WHERE, or, wrapped (counts, raw SQL with a filter), as a
  // derived table with the filter outside.
  bool bAppendQueryForm(CNAQuery* query, bool order_wanted, bool wrap, CNAError* error);
  bool bAppendWrappedTail(CNAError* error);
  // The index hint of SetOrderIndex (MariaDB, kind 5, only; "" none).
  std::u16string OrderIndexHint() const;
  bool bAppendOrderIndex();
  bool bWriteFilterInto(CNASQLGenerator* out, CNAError* error);
  // A query ending in its own LIMIT gets no per-fetch LIMIT.
  void DropSecondLimit();
  // Moves like slot 49, going on in the following (or preceding) part of
  // the order when the open result was cut by its row limit.
  bool bMoveAcrossFetches(int32_t direction, int64_t step, bool* in_range, CNAError* error);
  // Runs the SELECT again for `limit` rows from row `offset` of the order.
  bool bFetchPart(int64_t offset, int64_t limit, CNAError* error);
  // Runs the SELECT again for the part of the order that follows the last
  // row of the open result (forward) or precedes its first row, continued
  // from that row's order values, so rows written by others elsewhere in
  // the order shift nothing; with no open row (`edge`), the last part of
  // the order. *done false (nothing run) when the values cannot be had: a
  // stored query or an order column outside the select list.
  bool bFetchBeyond(bool forward, bool edge, bool* done, CNAError* error);
  // For bFetchBeyond: the boundary row `row` (its values as read in
  // `values`, the boundary over them in `boundary` and `strict`, `same` the
  // condition of those values, `equal` rows at it) modified through the
  // session since the result was read, within the order's tie-breaking
  // items only (the key's own items kept).
  // Where the row now stands just beyond its place as read, the fetch goes
  // on from it as the server holds it, passing over the row itself; where
  // it now stands before that place, the rows at the place no longer count
  // it. False (nothing changed) when neither holds.
  bool bBoundaryFromRowWritten(int64_t row, bool forward, std::u16string* boundary,
                               const std::u16string& strict, std::u16string* same, int64_t* equal,
                               std::vector<std::u16string>* values);
  // For bFetchBeyond, before a fetch `forward` replaces the open result:
  // keeps what names its rows modified since read. Those rows stand on the
  // walk's side of the boundary as read; should a modify have moved one
  // past rows not yet fetched, a later fetch of the walk brings it again.
  void KeepRowsToPassOver(bool forward);
  // Of the `equal` rows at the end of the open result (its start, backward)
  // that stand at the boundary, those this object deleted or modified to
  // other values since: they no longer stand there on the server.
  int64_t nRowsWrittenOffBoundary(bool forward, int64_t equal);
  // After the fetch: marks the rows it brought that a kept name names
  // (each kept name once) as passed over, as a deleted row is.
  void PassOverRowsKept();
  // A read from an end of the rows held: the rows passed over show again.
  void ShowRowsPassedOver();
  // The part after the open result read from its stream, as bExecute takes
  // a new result; *read false when the stream had ended (nothing changed).
  bool bContinueStream(int64_t limit, bool* read, CNAError* error);
  // The SELECT of the `limit` rows before `boundary` (empty: the last
  // rows), `equal` of them passed over first, in the read's order: the
  // opposite order in a derived table that puts them back. Leaves the
  // generator's row limit and offset unset (the text holds them).
  bool bBuildPartBefore(const std::u16string& boundary, int64_t limit, int64_t equal,
                        CNAError* error);
  // Runs the read's SELECT again into the open result: with `boundary` as
  // the condition on the order when given (left as it is when null), at
  // most `limit` rows (0: the limit the SELECT is built with; -1: none)
  // from row `offset` (-1: the offset it is built with), as a fetch of the
  // read when `fetching`. The position, and the boundary rows passed over,
  // are forgotten whether or not it ran.
  bool bSelectAgain(const std::u16string* boundary, int64_t limit, int64_t offset, bool fetching,
                    CNAError* error);
  // A new result's rows start the record cache afresh (see bExecute).
  void StartCacheAfresh();
  // Whether rows of the order follow the open result, read with a row
  // limit of `limit`.
  bool bMoreFollow(int64_t limit) const;
  // The condition "at or after (before) the row's place in the order" over
  // the order items, and the count of rows of the result at the boundary
  // that are equal to it on every item. False when it cannot be written.
  // With `strict`, the rows beyond it only, not those equal to it.
  bool bBoundaryCondition(int64_t row, bool forward, std::u16string* out, int64_t* equal,
                          std::vector<std::u16string>* values, CNAError* error,
                          bool strict = false);
  // The same conditions apart: the condition "strictly after (before) it"
  // (empty when no row can be) and the condition "equal to it on every
  // item" as well.
  bool bBoundaryCondition(int64_t row, bool forward, std::u16string* out, std::u16string* strict,
                          std::u16string* same, int64_t* equal,
                          std::vector<std::u16string>* values, CNAError* error);
  // The place of the current row of `source` in this order: the rows at
  // or after it, strictly after it and strictly before it ("1=0" when
  // none can be). False when it cannot be written.
  bool bPlaceOfRow(CNATableAccess* source, std::u16string* at_or_after, std::u16string* after,
                   std::u16string* before);
  // The same, the boundary row being row `row` of `result` (another
  // object's result over the same table and columns: its current row is
  // left elsewhere). `stored`, when given, holds by column of the result
  // the literal naming the boundary row's stored value where its text does
  // not (a FLOAT's six digits; empty: none; a TIMESTAMP goes by its
  // instant all the same); equal rows are then not counted (*equal stays
  // 0).
  bool bBoundaryConditionIn(CNAStatement* result, int64_t row, bool forward, std::u16string* out,
                            std::u16string* strict, std::u16string* same, int64_t* equal,
                            std::vector<std::u16string>* values, CNAError* error,
                            const std::vector<std::u16string>* stored = nullptr);
  // Over a stored query, the order of the open result as columns of the
  // result: their names quoted and whether each is ascending in this read.
  // False when an order item is no result column, the order is not known
  // to tell rows apart, or the result's column names do not name each
  // column alone (a derived table over the query could not name them).
  bool bQueryOrderColumns(std::vector<int>* columns, std::vector<std::u16string>* names,
                          std::vector<bool>* ascending);
  // Whether rows of the stored query's result that differ may still sort
  // equal in its order: an item is a text under a collation, or longer than
  // the bytes the server sorts on (m_abQueryColumnTies, of the last result
  // the query gave). Such an order neither goes on by value nor gives tied
  // rows in one order from one statement to the next.
  bool bQueryOrderMayTie() const;
  // Keeps, for each column of the open result, whether its values may sort
  // equal while they differ (a stored query's, once it ran).
  void KeepQueryColumnTies();
  // Over a stored query, the SELECT of one fetch continued from a
  // boundary (empty: none, the last part): the query as a derived table
  // with the boundary outside, ordered again by the result's columns;
  // forward `limit` rows from the `skip`th on, backward the `limit` rows
  // before (past `skip`), put back in the read's order.
  bool bBuildQueryPart(bool forward, const std::u16string& boundary, int64_t limit, int64_t skip,
                       CNAError* error);
  // Runs a statement text again (no row limit added) as the open result.
  bool bRunAgain(const std::u16string& text, CNAError* error);
  // A value written into `column` (through slot 48); a date-time column
  // takes the compact date-time text as the server writes it.
  bool bAppendColumnValue(const CNAColumn* column, const CAny& value, CNAError* error);
  // An INSERT's column list, " (`a`,`b`) VALUES ( ", made once for the
  // names of `columns` (of `table`) and the connection's quotes, then
  // kept (insert_text.cpp).
  bool bAppendInsertColumns(CNATableDescription* table, const std::vector<int>& columns,
                            CNAError* error);
  // A value an INSERT writes into `column`: as the literal the rewrite
  // pass would make of its marker, put into the text now; a value the
  // pass would hold apart or convert first still goes as a marker.
  // `blank`: the text now ends with such a literal, so that text after it
  // not beginning with a blank takes one, as the pass would set it apart.
  bool bAppendInsertValue(const CNAColumn* column, const CAny& value, bool* blank,
                          CNAError* error);
  // The literal of column n of the current row of `result`, "NULL" for none.
  static bool bColumnLiteral(CNAStatement* result, int n, std::u16string* out, bool* null,
                             CNAError* error);
  // Rows not marked deleted after (or before) the current row.
  int64_t nRowsBeyond(bool forward) const;
  // The rows of the order counted by the server without touching the open
  // result; -1 on failure.
  int64_t nCountAside(CNAError* error);
  // Loads the current row of the result as the current record.
  void LoadRow(int32_t direction);
  bool bEnsureGenerator();
  // The current row of the open result into the logical description's
  // current record (items matched to result columns by name); true with
  // nothing done when there is no description.
  bool bLoadResultRow(CNAError* error);
  // m_anItemColumns for the result held: each item's column by its name.
  void FindItemColumns(CNAFileDescription* logical, int items);
  // Keeps the result row's cells for the items to convert at their first
  // use; false (nothing kept) when the result cannot give them.
  bool bDeferResultRow(CNAFileDescription* logical, CNARowBuffer* row);
  // Lists the deferred row's cells from the items matched to columns.
  void ListDeferredCells(CNAFileDescription* logical, CNARowBuffer* row);
  // Reads along the record cache (or the temporary index over it), taking
  // rows of the open result into the cache as far as the target needs.
  bool bReadThroughCache(int32_t direction, int64_t step, bool* in_range, CNAError* error);
  // The cache stands for the open result: enabled, with a description to
  // load, over a result that holds the whole order (or an index).
  bool bCacheReads();
  // Seek and go-to-record along the temporary index (the object holds one).
  bool bSeekAlongIndex(const char16_t* name, const CAny& value, bool exact, bool* found,
                       CNAError* error);
  bool bGoToIndexedRecord(int64_t n, CNAError* error);
  // Goes to cache row n, reading the open result into the cache as far as
  // it; error 11 naming the table when the cache has no valid row n.
  bool bGoToCachedRecord(int64_t n, CNAError* error);
  // Whether the current record meets the search condition, read from its
  // item (reads along the temporary index have no open result to judge).
  bool bRecordMeetsSearch();
  // The next row of the open result after the cached ones, read and
  // appended; *got false when the result has no more rows.
  bool bCacheNextRow(bool* got, CNAError* error);
  void MarkCacheFullIfDone();
  // The key filter's verdict on the current record: false only when its
  // active condition is decided false on the record's values.
  bool bKeyFilterAccepts();
  void ReleaseResult();
  // Resets the objects filed under a name that stand for a cursor: a
  // statement's result is closed, another table access object's cursor.
  void ResetNamedObjects();
  bool m_bResettingObjects = false;
  // Slot 28 wrote into the current record since a row was last loaded
  // into it: slot 27 reads the record, not the row.
  bool m_bRecordWritten = false;
  // Readies the open result for a new statement. A result another holder
  // shares (the session's record set names its records by its rows) is
  // left to that holder unchanged: this object goes on with a new one
  // (null when none can be made).
  void ResetResult();
  // Frees the row map, giving back the record cache 1 entries it holds
  // (unless `release` is false: the session may be gone).
  void FreeRowMap(bool release = true);
  // Physical row of the result for a logical move from a row, skipping
  // rows marked deleted; -1 when the move leaves the result.
  int64_t nStepRow(int64_t from, int64_t step, bool forward) const;

  // " WHERE " and the condition naming the current record of the object
  // that read it; `written` lists the columns an UPDATE sets (their values
  // in the session's edits), null for a DELETE.
  bool bWriteRowIdentity(CNASQLGenerator* g, const std::vector<int>* written, CNAError* error);
  // For the INSERT about to be built: each value the add copied from the
  // record read (not set by the program) whose shown form is not what the
  // server stores (a FLOAT's six digits, a TIMESTAMP of the repeated hour,
  // a text with characters the conversation lacks) takes the stored form,
  // read from the row in one statement (edits' astrStoredForm). Column i of
  // `columns` takes session column sources[i]. Values whose row is not
  // found are written as shown.
  // `row_stays` false: the row is about to be deleted, and only forms that
  // stand without it are taken (not a TIMESTAMP's).
  void FindCopiedStoredForms(const std::vector<int>& columns, const std::vector<int>& sources,
                             NAEditRecord* edits, bool row_stays = true);
  // Whether the INSERT about to be built for `edits` writes a TIMESTAMP by
  // its instant and so runs in the time zone '+00:00' (`utc`): a record
  // deleted holds each TIMESTAMP's instant as read (NAUtcInstantForm); when
  // one statement finds one of them of the repeated hour they are written
  // so, else those forms are dropped (written as local text). False, with
  // the error set, when that time zone could move another value: a
  // trigger, a generated column, a default that reads the clock into a
  // column not written, a TIMESTAMP set as local text.
  bool bInstantsWrittenInUtc(NAEditRecord* edits, bool* utc, CNAError* error);
  // Forgets the record the last write named and its re-reads (m_stWrites).
  void ForgetNamedRecord();
  // A table access object of its own (one reference both ways, for the
  // caller to release) whose open result holds the row `row` names (in the
  // shape of the write target's table) as the server now holds it, read
  // as a table read reads its rows; null when `row` names no row exactly
  // (gone, a text known as shown, a large object left out) or none is found.
  // `none_held`, when given, is set when the server answered and holds no
  // row so named (a rollback took back the add that made it).
  CNATableAccess* pclReadRowAgain(const NARowValues& row, bool* none_held = nullptr);
  // The record the last UPDATE or DELETE built here named, and the
  // statements that find its row again after it ran.
  NAWriteStatements m_stWrites;
  NAWriteTarget m_stTarget;
  // The row a write through the current record left, with the place it
  // stands for (result, its execution, row, temporary index).
  bool m_bHasWrittenRow = false;
  NARowValues m_stWrittenRow;
  bool m_bHasNamedAsRead = false;
  NARowValues m_stNamedAsRead;
  // Rows of the open result (or the cache rows that stand for them) whose
  // record a modify through the session changed: what names each record
  // since. Emptied with the row map.
  std::map<int64_t, NARowValues> m_mapRowsWritten;
  NAPassOver m_stPassOver;
  // Read through the cache: each cache row written in the transaction, as
  // it stood before (see table_access_cache_rollback.cpp).
  std::map<int64_t, std::vector<NACachedRowBefore>> m_mapCachedRowsBefore;
  void KeepCachedRowBefore(int64_t n);
  bool bTakeBackCachedRows(const char16_t* name);
  void SettleCachedRowsAt(size_t level);
  void LowerCachedRowsAbove(size_t at);
  void DropCachedRowsBefore();
  bool bCachedRowMovedAhead(int64_t row);
  // What the connection's transaction wrote over the rows held, kept for
  // a rollback (see rows_taken_back.h).
  NARowsTakenBack m_stTakenBack;
  // Keeps what names `row` before a write inside the transaction changes
  // it (once per transaction; nothing when no modify named it before).
  // Returns the kept state whose nEntry takes the row's entry, or null.
  NANamedBefore* pclKeepNamedBefore(int64_t row);
  // Keeps a modify through the session inside the connection's
  // transaction (not one the cache's own fetch makes).
  void NoteModifyInTransaction(const NARowValues& before, const NARowValues& after,
                               CNATableDescription* table);
  // Modifies `from` on are taken back: each row of the open result read
  // after one of them, holding what it wrote, is named by what named the
  // row before it (the latest first); they are forgotten.
  void NameRowsReadAfterModifies(size_t from);
  // The naming of modifies [from, to) taken back over the rows held; may
  // throw (out of memory) with some rows named.
  void NameHeldRowsBefore(size_t from, size_t to);
  // nFindHeldRow for values in the shape of `table`.
  int64_t nFindHeldRowOf(const NARowValues& values, CNATableDescription* table);
  bool m_bCurrentDeleteTakenBack = false;
  // Keeps `row` as it stands in the last savepoint, unless kept there
  // since it was set; called before any change of the row's state.
  void KeepRowForSavepoint(int64_t row);
  // The row stands as `before` says; the entries `before` held go to the
  // row map and the kept state.
  void PutRowBack(int64_t row, NARowBefore* before);
  // The rollback to `name` when this object knows that savepoint.
  bool bTakeBackToSavepoint(const char16_t* name);
  // After a modify of the record this object stands on: the row takes the
  // record as modified (its name, and without a cache the record in
  // record cache 1, held by the row map).
  void TakeModifiedRecord(const NARowValues* now);
  // The same for row `row` of the result.
  void TakeModifiedRecordAt(int64_t row, const NARowValues* now);
  // The cache row that holds the record about to be modified or deleted
  // (found before the write changes the current record), -1 none; used
  // and forgotten by the next OnRecordWritten.
  int64_t m_nRowBeforeWrite = -1;
  // Cache row n leaves the walk: marked invalid, its result row (when the
  // open result holds it) marked deleted.
  void MarkCacheRowDeleted(int64_t n);
  // Loads the record the row map holds for the current row (a record
  // cache 1 entry) into the current record; true when there is none.
  bool bLoadMappedRecord(CNAError* error);
  const CNAStatement* m_pWrittenResult = nullptr;
  uint64_t m_nWrittenExecution = 0;
  int64_t m_nWrittenAt = -1;
  const CNARefCounted* m_pWrittenIndex = nullptr;
  bool bWrittenRowStands() const;
  // What names the record set entry this object stands on when a write
  // changed it since it was read; null otherwise.
  const NARowValues* pclWrittenEntryRow();

  CNAStatement* m_pResult = nullptr;
  bool bReadIdentity(bool next, int column, CAny* value, CNAError* error);
  NASessionView* m_pSession = nullptr;
  CNAConnection* m_pConnection = nullptr;
  CTString m_strResultKey;
  // The parts of the result's key, and the stored query it was read over
  // (one reference; null over a table): a read of that query along no key
  // name goes on along that key.
  std::vector<NAKeyPart> m_astResultKeyParts;
  CNAQuery* m_pResultKeyQuery = nullptr;
  // The last ORDER BY written was on the result's key for an empty key name.
  bool m_bOrderedOnResultKey = false;
  CTString m_strNextKey;
  std::vector<NAKeyPart> m_astKeyParts;
  CNASQLGenerator* m_pGenerator = nullptr;
  CTString m_strTable;
  CTString m_strName;
  CTString m_strSecondName;
  CTString m_strRecordedName;
  std::vector<CTString> m_astrColumns;
  bool m_bOutOfRange = true;
  bool m_bInRange = false;
  bool m_bFound = false;
  bool m_bPositionValid = false;
  bool m_bPositionLost = false;
  bool m_bRowsTakenBack = false;
  int32_t m_nDirection = 0;
  int64_t m_nCurrentRow = -1;
  int64_t m_nLockedRecord = -1;
  int32_t m_nLockMode = 0;
  intptr_t m_nLockArgument = 0;
  int64_t m_nLimitMarker = -1;
  bool m_bOwnLimit = false;  // the statement carries the query's own LIMIT
  // The statement was made by the caller and bound whole (a probe, a
  // read-back): its WHERE and LIMIT state what it reads, and an order with
  // no item keeps its LIMIT. Cleared when this object builds its own SELECT.
  bool m_bBoundStatement = false;
  // The open result holds the whole order: its items do not go on from a
  // row's values (bItemsContinueByValue).
  bool m_bReadWhole = false;
  int64_t m_nResultOffset = 0;  // first row of the order in the open result
  int64_t m_nFetchLimit = -1;   // rows per fetch of the first execution, -1 none
  bool m_bBeginsAtStart = true;
  bool m_bFetching = false;
  std::u16string m_strOrderIndex;  // the order key's server index, see SetOrderKey
  uint8_t m_nOrderReversed = 0;    // the order key's NAReversedSorting bits
  bool m_bOrderTotal = false;      // the order key's parts tell every row apart
  // Rows a part of the next SELECT's stream (0: the result held whole);
  // taken by that execution.
  int64_t m_nStreamPart = 0;
  // See bAppendInsertColumns: what the list was made for, and the list.
  std::u16string m_strInsertColumnsKey;
  std::u16string m_strInsertColumns;
  // bBuildInsert's columns written and the session's columns giving their
  // values, their blocks kept from one INSERT to the next.
  std::vector<int> m_anInsertColumns;
  std::vector<int> m_anInsertSources;
  // See SetLocalRow.
  const std::vector<CNAResultColumn>* m_pLocalColumns = nullptr;
  const std::vector<NALocalCell>* m_pLocalCells = nullptr;
  uint64_t m_nLocalStamp = 0;
  // The next SELECT's stream reads its order backward (the opposite
  // order): its parts' rows are handed out last first. Taken likewise.
  bool m_bStreamReversed = false;
  // The open stream, if any, is of a walk backward.
  bool m_bStreamBackward = false;
  // The connection's count of statements sent after this object's last
  // execution: a walk streams its order only while nothing else uses the
  // connection between its fetches.
  uint64_t m_nStatementsAtFetch = UINT64_MAX;
  // The open result's SELECT carried its row limit (not a stream of the
  // rest of the order).
  bool m_bSqlLimited = true;
  // Row data a part of a read in parts holds at most (bytes). A stream
  // holds two: the part handed out and the next, read meanwhile.
  static constexpr int64_t kPartBytes = 128 * 1024;
  // The rows of a fetch of `limit` rows (a table read's, along an order
  // that tells every row apart) when it is the first from the start of an
  // unfiltered order read forward along the server's index: one part of
  // records, at most kFirstFetchMostRows (at least 20); else `limit`.
  int64_t nFirstFetchRows(int64_t limit);
  static constexpr int64_t kFirstFetchMostRows = 256;
  // The open result's columns as the first execution of the read gave
  // them (ResultShape); each fetch must give the same, else the table
  // changed under the read.
  std::vector<std::u16string> m_astrResultShape;
  // The columns stamp of the result m_astrResultShape was made from (see
  // CNAStatement::nGetColumnsStamp; 0: none).
  uint64_t m_nResultShapeStamp = 0;
  // Records the columns of a first execution, or compares a fetch's with
  // them (false, with message 87, when they differ).
  bool bCheckResultShape(CNAError* error);
  // The boundary condition of a fetch continued from a row (empty: none),
  // added to the WHERE by bBuildSelect.
  std::u16string m_strBoundary;
  // The boundary the open result was fetched from (its values and
  // direction) and the rows equal to it passed over: a result made only of
  // rows equal to the boundary passes over those too the next time.
  std::vector<std::u16string> m_astrBoundaryValues;
  // The order the last SELECT over a stored query was written in, as
  // result columns; false when some item is no result column or the order
  // may leave rows tied.
  std::vector<NAQueryOrderColumn> m_astQueryOrder;
  bool m_bQueryOrderInResult = false;
  // For each column of the stored query's last result: its values may sort
  // equal while they differ (see bQueryOrderMayTie). Empty until it ran.
  std::vector<bool> m_abQueryColumnTies;
  bool m_bBoundaryForward = false;
  int64_t m_nBoundarySkip = 0;
  bool m_bLastMoveInRange = false;
  bool m_bDescending = false;
  // The preceding rows of a fetch are being selected in the opposite order.
  bool m_bOppositeOrder = false;
  CNAFilter* m_pFilterRef = nullptr;
  CNAFilter* m_pFilter = nullptr;
  bool m_bFilterActive = false;
  NASearchState m_stSearch;
  bool m_bKeepSearch = false;
  CNARefCounted* m_pKeyFilter = nullptr;  // a CNAKeyFilter
  CNAObjectTable m_tabObjects{CNAObjectTable::kNameForm};
  CNARecordCacheBase* m_pCache = nullptr;
  uint32_t m_nCacheState = 0;
  int64_t m_nCacheReads = 0;
  // The cache row of the open result's first row: 0 while the cache begins
  // with the result (which must then begin the order), more once the
  // cache's own fetches went on past the rows of earlier results; -1 when
  // the open result's rows are no rows of the cache.
  int64_t m_nCacheOffset = 0;
  // The cache's own fetch of the part of the order after its last row is
  // running: the rows cached stay.
  bool m_bCacheFetch = false;
  // Per cache row, while the cache goes on across fetches: what names the
  // row's record (its values as read, in the shape of m_stTarget's table),
  // for rows whose result is gone. Empty otherwise.
  std::vector<NARowValues> m_astCachedRowNames;
  // The table those names are in the shape of (one reference), null when
  // none were taken.
  CNATableDescription* m_pCachedNamesTable = nullptr;
  // Runs the SELECT for the part of the order after the open result's last
  // row, keeping the cache; *fetched false when the result was the last
  // part (nothing run). The position stays.
  bool bFetchFollowingIntoCache(bool* fetched, CNAError* error);
  // Forgets the names of cached rows.
  void DropCachedRowNames();
  CNARefCounted* m_pTemporaryIndex = nullptr;
  std::vector<int32_t> m_anRowMap;
  int64_t m_nDeletedRows = 0;
  int64_t m_nOwnCounter = 0;
  CNAFileDescription* m_pLogical = nullptr;
  // The result column of each item of the logical description (-1: none),
  // found once per open result.
  std::vector<int> m_anItemColumns;
  bool m_bItemColumnsFound = false;
  // The names m_anItemColumns was found for (see bLoadResultRow), and the
  // room those of the next result are listed in.
  std::u16string m_strItemColumnNames;
  std::u16string m_strItemColumnNamesNow;
  // The cells of the row read last, converted into the items at their
  // first use (made at the first row read).
  std::unique_ptr<CNADeferredRow> m_pDeferredRow;
  // The description's bind serial when the deferred row's cells were
  // listed from the items; 0 when they must be listed again (the item
  // columns were found anew, or a row could not be deferred).
  uint64_t m_nDeferredSerial = 0;
};

#endif  // QG_DRIVER_SQL_TABLE_ACCESS_H_
