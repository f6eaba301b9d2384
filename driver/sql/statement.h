// CNAStatement: one SQL text run on a connection and access to its result:
// column descriptions, the current row, column values as host values, the
// affected-row count. This class holds what is the same for every DBMS
// (parameters written into the text, code pages, result-column access,
// errors); the back end's subclass sends the text and reads the result.
//
// Reference-counted; holds one reference on its connection. Takes no lock:
// its owner (a session, a table access object, the SQL-function service)
// serialises its use; the back end holds the connection's lock around each
// client call.
#ifndef QG_DRIVER_SQL_STATEMENT_H_
#define QG_DRIVER_SQL_STATEMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/held_literal.h"
#include "driver/core/refcounted.h"
#include "driver/sql/result_column.h"
#include "support/any.h"

class CDualString;
class CNAConnection;
class CNADeferredRow;
class CNAError;
class CNAValueConverter;
class INACopyContext;

// One parameter of a text: where it stands in the text, and its value.
struct NAStatementParameter {
  size_t nPosition = 0;   // index of the marker in the text, in characters
  size_t nLength = 0;     // length of the marker
  const CAny* pValue = nullptr;
  uint32_t nFlags = 0;    // bit 0: the value names a file; bit 4: read it as text
};

// One cell of a row made on the client (bTakeLocalRow): the bytes the
// server would send for it, or NULL.
struct NALocalCell {
  bool bNull = false;
  std::string strBytes;
};

// One cell of a result row as the server sent it: its bytes (null for
// NULL) and what converting them takes from the result and connection.
struct NACellText {
  const char* pText = nullptr;
  size_t nLength = 0;
  int32_t nServerType = 0;  // the client library's field type
  int32_t nCharset = 0;     // character set or collation number
  uint32_t nServerPage = 0;  // code page of the conversation's texts
  int32_t nHostPage = 0;     // the host's 8-bit code page, 0 when unknown
  // Converts such a cell (its text possibly a copy) into a value as slot 7
  // converts the column; needs no statement, which may be gone by then.
  bool (*pfnConvert)(CNAValueConverter* value, const NACellText& cell, CNAError* error) = nullptr;
};

class CNAStatement : public CNARefCounted {
 public:
  // Adds a reference to the connection and takes the next serial number.
  explicit CNAStatement(CNAConnection* connection);
  // Without a connection (copies).
  CNAStatement();
  ~CNAStatement() override;

  // --- virtual operations in slot order (0 and 1 are the base's) ---
  virtual int32_t vn2() { return 0; }                                          // 2
  virtual int32_t vn3() { return 0; }                                          // 3
  // Resets, writes the parameters into the text as literals and executes.
  virtual bool bExecuteWithParameters(const char16_t* text,
                                      const NAStatementParameter* parameters, size_t count,
                                      CNAError* error);                       // 4
  virtual bool bStoreResult(CNAError* /*error*/) { return false; }            // 5
  virtual bool bNextResult(CNAError* /*error*/) { return false; }             // 6
  // Column n (from 0) of the current row as UTF-16 text (type 16).
  virtual bool bGetColumnAsText(CAny& out, int n, CNAError* error);           // 7
  // Column n of the current row into a value converter.
  virtual bool bGetColumnValue(CNAValueConverter* /*value*/, int /*n*/, intptr_t /*unused*/,
                               CNAError* /*error*/) {                         // 8
    return false;
  }
  // Column n of the current row as binary (type 28).
  virtual bool bGetColumnAsBinary(CAny& out, int n, CNAError* error);         // 9
  // Back to "no result": clears the state, both counters -1, no columns.
  virtual void Reset();                                                        // 10
  // Deep copy: the connection is shared (cloned connections are the
  // manager's business); the no-row flag is copied. 1 on success.
  virtual int nCopyFrom(const CNAStatement* source, INACopyContext* context, intptr_t a,
                        intptr_t b);                                           // 11
  virtual CNAStatement* pclClone(INACopyContext* context, intptr_t a, intptr_t b) = 0;  // 12
  // Clears the state word (the back end also closes its result).
  virtual bool bClearState(CNAError* /*error*/) {                             // 13
    m_nState = 0;
    return true;
  }
  virtual bool bLoadColumns(CNAError* /*error*/) { return false; }            // 14
  // The connection's report of its client error; the back end's handle is
  // passed as an opaque pointer.
  virtual bool bConnectionError(void* handle, uint32_t major, uint32_t minor,
                                CNAError* error);                              // 15
  // bConnectionError, then message 28588 with the connection's
  // identification and the text cut to 5000 characters.
  virtual void ReportError(void* handle, uint32_t major, uint32_t minor, const char16_t* text,
                           size_t length, intptr_t unused, CNAError* error);  // 16
  // A parameter value as an SQL literal of the connection.
  virtual bool bAppendValue(CDualString* out, const CAny& value, CNAError* error);  // 17
  // Sends an 8-bit text of the connection's code page.
  virtual bool bExecuteNarrow(const char* /*text*/, size_t /*length*/, intptr_t /*unused*/,
                              int64_t* /*affected*/, CNAError* /*error*/) {   // 18
    return false;
  }
  // Converts to the connection's code page and runs slot 18; fails when the
  // connection works in UTF-16 only (-2).
  virtual bool bExecuteWide(const char16_t* text, CNAError* error);          // 19
  // The same, with the rows the statement changed into *affected (when
  // given).
  bool bExecuteWideCounted(const char16_t* text, int64_t* affected, CNAError* error);
  // The same, with the held values (driver/core/held_literal.h) written
  // into the text at their places as it is converted, into one buffer
  // sized once.
  bool bExecuteHeldCounted(const char16_t* text, const std::vector<NAHeldValue>& held,
                           bool no_backslash_escapes, int64_t* affected, CNAError* error);
  virtual bool bExecuteText(CDualString* text, CNAError* error);             // 20
  // Moves to the next row: 1 with a row or at the end (bEndOfRows tells).
  virtual bool bFetchNext(intptr_t /*unused*/, CNAError* /*error*/) { return false; }  // 21
  // Positions a buffered result so that the next fetch gives row n.
  virtual bool bSeekRow(int32_t /*n*/, CNAError* /*error*/) { return false; }  // 22
  // Past the slot table. The SQL literal that the server compares equal to
  // column n of the current row as stored ("NULL" sets *is_null): a write
  // names its row by these. This one writes the value text as a literal; a
  // back end that knows the stored form overrides it.
  virtual bool bIdentityLiteral(int n, std::u16string* literal, bool* is_null, CNAError* error);
  // The condition that column n of the current row, whose quoted name is
  // `name`, holds exactly the value as stored ("name IS NULL" for NULL):
  // for texts the same characters, not what the column's collation finds
  // equal (case, accents, trailing spaces). A row named by all its columns
  // is named by these. This one compares the identity literal with "=";
  // a back end that can compare texts exactly overrides it.
  virtual bool bExactCondition(int n, const std::u16string& name, std::u16string* condition,
                               CNAError* error);
  // True when bExactCondition for column n is that comparison of its
  // identity literal: a caller holding the literal makes it from that.
  virtual bool bExactIsLiteral(int /*n*/) const { return true; }
  // Column n holds a value short enough to compare whole although its
  // item is a large object (ENUM, SET, a long VARCHAR): a row named by all
  // its columns includes it.
  virtual bool bIsShortValue(int /*n*/) const { return false; }
  // Column n of the current row is NULL, told without converting it (false
  // when this statement cannot tell so cheaply).
  virtual bool bIsNullValue(int /*n*/) const { return false; }
  // The SQL type that CAST(value AS type) turns a value written into
  // column n into as the column stores it (rounded to its fraction digits,
  // padded to its fixed length), judged from this result's description of
  // the column; false when a value goes in as it is written.
  virtual bool bStoredFormType(int /*n*/, std::u16string* /*type*/) const { return false; }
  // Column n of the current row is a text that may have reached this
  // conversation with characters its character set lacks replaced by '?'
  // (they cannot be told from a '?' stored): the value read is not the
  // value stored.
  virtual bool bMayHaveLostCharacters(int /*n*/) const { return false; }
  // Column n of the current row is an ENUM or SET text that more than one
  // stored value shows (the empty text: an ENUM's error value or its ''
  // member, a SET's empty value or its '' member): the row is named by the
  // column's number instead, read before the write.
  virtual bool bShowsSeveralMembers(int /*n*/) const { return false; }
  // Column n of the current row as slot 7 gives it, made straight from the
  // bytes the server sent when that is the same text (a number, or a text
  // of ASCII characters alone, never a column of the binary character
  // set); false, `out` untouched, when slot 7 must convert it.
  virtual bool bColumnTextInPlace(CAny& /*out*/, int /*n*/) const { return false; }
  // Column n of the current row as the bytes the server sent (null text:
  // NULL) with all its conversion needs besides them, so that a copy of
  // those bytes converts later, after the result has moved on, as slot 7
  // would convert them now. False when this statement cannot tell them.
  virtual bool bGetCellText(int /*n*/, NACellText* /*cell*/) const { return false; }
  // The cells of columns[0..count) of the current row, as bGetCellText
  // gives each; false when any of them cannot be told or carries no
  // conversion.
  virtual bool bGetCellTexts(const int* columns, size_t count, NACellText* cells) const {
    for (size_t i = 0; i < count; ++i) {
      if (!bGetCellText(columns[i], &cells[i]) || cells[i].pfnConvert == nullptr) return false;
    }
    return true;
  }
  // Lends the cells of the current row as bGetCellTexts gave them to
  // `keeper` where they lie: true when this statement keeps their bytes
  // until it calls the keeper's KeepLent (just before it lets them go: the
  // next part of a stream, another execution, its end) or the keeper ends
  // the loan. One keeper at a time. False: the keeper copies them now.
  virtual bool bLendCells(CNADeferredRow* /*keeper*/) { return false; }
  void EndLoan(const CNADeferredRow* keeper) {
    if (m_pBorrower == keeper) m_pBorrower = nullptr;
  }
  // Column n of the current row is a number the server shows rounded
  // (other stored values may show the same): the value read is not the
  // value stored, and the stored one is found as a double.
  virtual bool bShowsRoundedNumber(int /*n*/) const { return false; }
  // Column n holds approximate (floating-point) numbers, whose text may be
  // rounded whatever the row.
  virtual bool bHoldsApproximateNumbers(int /*n*/) const { return false; }
  // Column n is set by the server itself whenever its row is updated
  // (ON UPDATE CURRENT_TIMESTAMP).
  virtual bool bIsSetOnUpdate(int /*n*/) const { return false; }
  // Reading a SELECT as a stream, in parts. With rows > 0 the next execution
  // that returns rows leaves its result open on the connection and holds at
  // most `rows` of its rows at a time (the row count is that of the part);
  // bReadNextPart replaces them by the rows that follow. The connection ends
  // an open stream (reads its rest off the wire) before it sends any other
  // statement, and when the stream has gone unread for a while; the part
  // held stays readable. 0 (and a statement that cannot stream): the whole
  // result is held.
  // A part also ends once it holds `max_bytes` of row data (0: no bound),
  // after one row at least.
  virtual void SetStreamPart(int64_t /*rows*/, int64_t /*max_bytes*/) {}
  // Rows of the last execution read so far (a stream's parts together).
  virtual int64_t nGetRowsRead() const { return m_nRowCount; }
  // Rows of the stream remain to be read: bReadNextPart can give them.
  virtual bool bStreamOpen() const { return false; }
  // The part after the one held (none left: zero rows), *read set. A
  // stream already ended leaves the part held and *read false: the caller
  // reads on otherwise. False with the error when reading failed.
  virtual bool bReadNextPart(bool* read, CNAError* /*error*/) {
    *read = false;
    return true;
  }
  // In place of an execution: the result becomes one row made on the
  // client, of `columns` (as a result of the same SELECT described them)
  // holding `cells`, each the text the server would send for the value it
  // stores. Nothing is sent. False (nothing changed) when this back end
  // cannot hold such a row or the counts differ.
  // `stamp` (see NANextColumnsStamp), when not 0, vouches that `columns`
  // hold what they held at every earlier call with that stamp.
  virtual bool bTakeLocalRow(const std::vector<CNAResultColumn>& /*columns*/,
                             const std::vector<NALocalCell>& /*cells*/, uint64_t /*stamp*/) {
    return false;
  }
  // The stamp of the columns described now: that of the columns a local
  // row took them from (bTakeLocalRow), 0 for any others.
  uint64_t nGetColumnsStamp() const { return m_pColumns != nullptr ? m_nColumnsStamp : 0; }
  // A stream of an order read backward: with SetStreamPart, the next
  // execution hands out each part's rows last first, so that a part reads
  // in the order's own direction while the parts come from its end. For
  // the next execution only. bCanReverseParts: false when the statement
  // cannot (it holds a result whole, in the order it came).
  virtual bool bCanReverseParts() const { return false; }
  virtual void ReverseNextParts() {}

  // --- operations ---
  CNAConnection* pclGetConnection() const { return m_pConnection; }
  int32_t nGetSerial() const { return m_nSerial; }
  // Changes with every execution (and reset): a row number means the same
  // row only while it stays the same.
  uint64_t nGetExecution() const { return m_nExecution; }
  int nGetColumnCount() const { return m_nColumnCount; }
  int64_t nGetRowCount() const { return m_nRowCount; }
  int64_t nGetCurrentRow() const { return m_nCurrentRow; }
  bool bEndOfRows() const { return m_bEndOfRows; }
  bool bHasRow() const { return m_nCurrentRow >= 0 && !m_bEndOfRows; }
  // Descriptor n (loaded first when needed); null with driver error 51
  // (n below 0) or 50 (n at or above the count).
  CNAResultColumn* pclGetResultColumn(int n, CNAError* error);
  // The name of column n's descriptor.
  bool bGetColumnName(CAny& out, int n, CNAError* error);
  // The value text of column n of the current row (slot 7).
  bool bGetColumnText(CAny& out, int n, CNAError* error) { return bGetColumnAsText(out, n, error); }
  // The current row as one text, the first `count` columns (all for 0 or
  // less) joined by TAB, NULL as empty; driver error 7 without a row.
  bool bGetRowText(CAny& out, int count, CNAError* error);
  // Executes, fetches the first row and puts column n of it as text into
  // `out` (left alone without a row); then resets.
  bool bExecuteFetchAll(const char16_t* text, CAny& out, int n, CNAError* error);
  // Resets, then sends the 8-bit text (the affected-row count into
  // *affected when given).
  bool bPrepareAndExecute(const char* text, intptr_t unused, int64_t* affected,
                          CNAError* error);
  // The statement's own value (kind 1), made on first use.
  CNAValueConverter* pclGetValueHolder();

 protected:
  // Installs a new descriptor array of n entries, freeing the earlier one.
  bool bAllocateColumns(int n);
  // The same for a caller that overwrites every entry whole (CopyFrom):
  // the array freed last is taken again when it had n entries, so that
  // texts of the same length keep their blocks.
  bool bAllocateColumnsToCopy(int n);
  // Frees the array (kept aside for bAllocateColumnsToCopy until the next
  // one is freed).
  void FreeColumns();
  // The code page of 8-bit statement texts (-2: UTF-16 only).
  int32_t nGetTextCodePage() const;
  // Message 77: a text (UTF-16, cut for the message) that the code page
  // of the conversation cannot carry.
  void ReportUnconvertible(CNAError* error, const char16_t* text, size_t length, int32_t page);
  // Driver error with the site pair on the statement.
  void ReportDriverError(CNAError* error, uint32_t minor, uint32_t number, int32_t a,
                         int32_t b = 0, bool two = false);
  // The bytes of the cells lent (bLendCells) are about to go: the keeper
  // copies them now and the loan ends.
  void CallInLoan();

  CNAConnection* m_pConnection = nullptr;
  uint32_t m_nState = 0;
  int64_t m_nRowCount = -1;
  int64_t m_nCurrentRow = -1;
  int m_nColumnCount = 0;
  CNAResultColumn* m_pColumns = nullptr;
  int m_nAllocatedColumns = 0;
  // The array freed last, and its entries (see bAllocateColumnsToCopy).
  CNAResultColumn* m_pSpareColumns = nullptr;
  int m_nSpareColumns = 0;
  // The stamps of the entries of m_pColumns and m_pSpareColumns: not 0
  // only while the array holds, unchanged, columns copied under that stamp.
  uint64_t m_nColumnsStamp = 0;
  uint64_t m_nSpareStamp = 0;
  bool m_bEndOfRows = true;
  uint32_t m_nFlags = 0;
  int64_t m_nColumnWidths = 0;
  int32_t m_nSerial = 0;
  uint64_t m_nExecution = 0;
  CNAValueConverter* m_pValueHolder = nullptr;
  CNADeferredRow* m_pBorrower = nullptr;  // the keeper of the cells lent, null none
};

// A statement made without a connection whose rows are read one at a time
// as they come (no result held whole); the back end that runs it takes
// its connection when it copies one in.
class CNAStatementStreaming : public CNAStatement {
 public:
  CNAStatementStreaming();
  // A new streaming statement copied from this one (no reference taken);
  // null when it cannot be made.
  CNAStatement* pclClone(INACopyContext* context, intptr_t a, intptr_t b) override;
};

// Process-wide statement serial numbers (first: 1).
int32_t NANextStatementSerial();
// Process-wide stamps of column descriptions kept for local rows (first: 1;
// never 0, never given twice).
uint64_t NANextColumnsStamp();

#endif  // QG_DRIVER_SQL_STATEMENT_H_
