// CNAStatementMariaDB: the MariaDB form of the statement. It sends one text
// with mysql_real_query, takes the result buffered (mysql_store_result) or
// unbuffered (mysql_use_result), walks past further result sets, describes
// the result columns, fetches rows and hands column texts to value
// converters.
//
// Every client call on the connection's handle is made under the
// connection's lock, and each stands alone in a guard: the trap of a
// function the library lacks becomes message 37 naming it, any other
// exception message 23 ("MariaDB") with the client version (message 3355);
// each call has its own site pair (major 100).
#ifndef QG_DRIVER_MARIADB_STATEMENT_MARIADB_H_
#define QG_DRIVER_MARIADB_STATEMENT_MARIADB_H_

#include <mariadb/mysql.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/mariadb/stream_part.h"
#include "driver/mariadb/stream_reader.h"
#include "driver/sql/statement.h"

class INAMariaDBClientLink;

class CNAStatementMariaDB : public CNAStatement {
 public:
  // The base class's slot stays in reach beside the private helper of the
  // same name below.
  using CNAStatement::bStoreResult;
  // The connection must implement INAMariaDBClientLink.
  explicit CNAStatementMariaDB(CNAConnection* connection);
  CNAStatementMariaDB();
  ~CNAStatementMariaDB() override;

  bool bGetColumnValue(CNAValueConverter* value, int n, intptr_t unused,
                       CNAError* error) override;
  // Binary strings and bits as hexadecimal bytes, dates and times as the
  // server wrote them (with separators, sign and fraction), numbers in a
  // form that converts back to the stored value.
  bool bIdentityLiteral(int n, std::u16string* literal, bool* is_null, CNAError* error) override;
  // Texts compared as the bytes the server sent, converted alike on its
  // side; other columns as their identity literal.
  bool bExactCondition(int n, const std::u16string& name, std::u16string* condition,
                       CNAError* error) override;
  bool bExactIsLiteral(int n) const override;
  // Strings (CHAR, VARCHAR, ENUM, SET), not the TEXT and BLOB types.
  bool bIsShortValue(int n) const override;
  bool bIsNullValue(int n) const override;
  bool bStoredFormType(int n, std::u16string* type) const override;
  bool bMayHaveLostCharacters(int n) const override;
  bool bShowsSeveralMembers(int n) const override;
  bool bColumnTextInPlace(CAny& out, int n) const override;
  bool bGetCellText(int n, NACellText* cell) const override;
  bool bGetCellTexts(const int* columns, size_t count, NACellText* cells) const override;
  // The cells of a row of the part held (a stream's): kept until the part
  // goes (the next part, another execution, the result's end).
  bool bLendCells(CNADeferredRow* keeper) override;
  // The conversion of the cells bGetCellText gives.
  static bool bConvertCellText(CNAValueConverter* value, const NACellText& cell,
                               CNAError* error);
  bool bShowsRoundedNumber(int n) const override;
  bool bHoldsApproximateNumbers(int n) const override;
  bool bIsSetOnUpdate(int n) const override;
  int nCopyFrom(const CNAStatement* source, INACopyContext* context, intptr_t a,
                intptr_t b) override;
  CNAStatement* pclClone(INACopyContext* context, intptr_t a, intptr_t b) override;
  // Closes the result (drains an unbuffered one first).
  bool bClearState(CNAError* error) override;
  bool bLoadColumns(CNAError* error) override;
  bool bConnectionError(void* handle, uint32_t major, uint32_t minor, CNAError* error) override;
  bool bExecuteNarrow(const char* text, size_t length, intptr_t unused, int64_t* affected,
                      CNAError* error) override;
  bool bFetchNext(intptr_t unused, CNAError* error) override;
  bool bSeekRow(int32_t n, CNAError* error) override;
  void SetStreamPart(int64_t rows, int64_t max_bytes) override {
    m_nStreamPart = rows > 0 ? rows : 0;
    m_nPartBytes = max_bytes > 0 ? max_bytes : 0;
  }
  int64_t nGetRowsRead() const override { return m_bParted ? m_nPartRowsRead : m_nRowCount; }
  bool bStreamOpen() const override { return m_bStreamOpen.load(std::memory_order_acquire); }
  bool bReadNextPart(bool* read, CNAError* error) override;
  // The row is held as a part of one row whose stream is over.
  bool bTakeLocalRow(const std::vector<CNAResultColumn>& columns,
                     const std::vector<NALocalCell>& cells, uint64_t stamp) override;
  bool bCanReverseParts() const override { return true; }
  void ReverseNextParts() override { m_bReverseParts = true; }
  // Reads the rest of an open stream off the wire and drops it, so that
  // the connection can carry another statement; the part held stays.
  // Caller holds the link's lock. Any thread.
  void EndStream();
  // Rows read from the parts so far (the stream's idle watch compares it
  // between two looks). Any thread.
  uint64_t nGetPartReads() const { return m_nPartReads.load(std::memory_order_relaxed); }

  // Sends a terminated 8-bit text in the server code page and takes its
  // result; the affected-row count into *affected when given (a count the
  // client does not know is stored as 0).
  bool bExecute(const char* text, intptr_t a, intptr_t b, int64_t* affected, CNAError* error);
  // The same for a text of `length` bytes.
  bool bExecuteBytes(const char* text, size_t length, intptr_t a, intptr_t b, int64_t* affected,
                     CNAError* error);
  bool bCloseResult(CNAError* error);
  bool bFetchRow(CNAError* error);
  // One mysql_fetch_row of the held result; the caller holds the lock.
  MYSQL_ROW pFetchRawRow(intptr_t unused, CNAError* error);
  // Column n of the current row as the server sent it (null text: NULL);
  // false without a row or for a column outside.
  bool bGetRawColumn(int n, const char** text, size_t* length) const;

  // 1 (default): results are stored; 0: read unbuffered.
  void SetStoreMode(int mode) { m_nStoreMode = mode; }
  bool bIsUnbuffered() const { return m_bUnbuffered; }
  void SetUnbufferedDone();
  MYSQL_RES* pGetResult() const { return m_pResult; }
  INAMariaDBClientLink* pclGetLink() const { return m_pLink; }

 private:
  bool bStoreResult(MYSQL* handle, CNAError* error);
  bool bUseResult(MYSQL* handle, CNAError* error);
  // Replaces the part held by up to m_nPartRows rows of the open stream;
  // at its end the stream is over. Caller holds the link's lock.
  bool bFillPart(CNAError* error);
  // The bound of the next part's row data, 0 none. A stream whose parts
  // are read ahead starts with a part of kFirstPartBytes, the bound doubled
  // part by part up to m_nPartBytesHeld: the owner reads the first part
  // itself before it hands out the first row, so a small one lets the
  // thread read the next while the first rows are handed out.
  int64_t nNextPartBytes();
  // The part just put in m_stPart made the one held: its rows counted, its
  // failure reported, the stream over at its end. Link's lock held.
  bool bTakePart(CNAError* error);
  // The next part read on the reader's thread while the stream is open;
  // nothing when the thread cannot be had. Link's lock held.
  void ReadNextPartAhead();
  // The stream is over: the link and the watch are told. Link's lock held.
  void StreamOver();
  // Row n of the part as the current row.
  void PointAtPartRow(int64_t n);
  void ClearPart();
  void OnError(MYSQL* handle, uint32_t major, uint32_t minor, const char16_t* text,
               size_t length, size_t byte_length, CNAError* error);
  template <typename F>
  bool bGuard(CNAError* error, uint32_t minor, F&& call);
  // What a guarded call that threw reports: the function's name (its
  // trap's throw), else null.
  void GuardFailed(CNAError* error, uint32_t minor, const char16_t* name);
  void ResetResultFields();

  INAMariaDBClientLink* m_pLink = nullptr;
  MYSQL_RES* m_pResult = nullptr;
  MYSQL_ROW m_pRow = nullptr;
  bool m_bUnbuffered = false;
  unsigned long* m_pLengths = nullptr;
  int m_nStoreMode = 1;
  // Of a stored result: where each row fetched so far sits in the client's
  // row list, so that a move back goes straight to it instead of walking
  // the list from its start.
  std::vector<MYSQL_ROWS*> m_apRowOffsets;
  // The link's code pages when the open result was taken (bGetCellText).
  uint32_t m_nResultServerPage = 1252;
  int32_t m_nResultHostPage = 1252;
  // Streamed reading (see SetStreamPart): the part held (stream_part.h)
  // and, while the stream stays open, the next part, read meanwhile by the
  // reader's thread (stream_reader.h). The current row's pointers and
  // lengths are built from the part held on each move.
  int64_t m_nStreamPart = 0;                // asked for the next execution
  int64_t m_nPartBytes = 0;                 // the same
  int64_t m_nPartRows = 0;                  // rows a part of the open result holds at most
  int64_t m_nPartBytesHeld = 0;             // bound of its row data, 0 none
  int64_t m_nPartBytesNext = 0;             // the next part's (nNextPartBytes)
  int64_t m_nPartRowsRead = 0;              // rows of the parts of this execution
  bool m_bParted = false;                   // the rows held are a part
  bool m_bReverseParts = false;             // asked for the next execution
  bool m_bPartsReversed = false;            // row n of a part is its rows - 1 - n
  std::atomic<bool> m_bStreamOpen{false};   // set and cleared under the link's lock
  std::atomic<uint64_t> m_nPartReads{0};    // written by the owner only
  NAStreamPart m_stPart;
  // Written by the reader's thread while its job runs (a row at a time);
  // read by the owner once the job is done. On cache lines of its own: the
  // owner reads the members around it on every move meanwhile.
  alignas(64) NAStreamPart m_stNext;
  // Made and dropped by the owner only, with the link's lock held; used
  // by others (EndStream) only with that lock held while the stream is open.
  alignas(64) std::unique_ptr<NAStreamReader> m_pReader;
  std::vector<char*> m_apPartRow;
  std::vector<unsigned long> m_anPartLengths;
};

#endif  // QG_DRIVER_MARIADB_STATEMENT_MARIADB_H_
