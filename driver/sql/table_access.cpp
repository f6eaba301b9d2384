#include "driver/sql/deferred_row.h"
#include "driver/sql/table_access.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/file_description.h"
#include "driver/sql/column.h"
#include "driver/sql/conversion_error.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/key_filter.h"
#include "driver/sql/order_key.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/saved_position.h"
#include "driver/sql/query.h"
#include "driver/sql/record_source.h"
#include "driver/sql/record_text.h"
#include "driver/sql/result_column.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_scanner.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_description.h"
#include "driver/sql/temporary_index.h"
#include "support/platform/codepage.h"

namespace {

// The binary character set's number: its columns hold bytes, not text.
constexpr int32_t kBinaryCharset = 63;

// A column of bytes: a string, blob or bit type in the binary character
// set (numbers report that set too, and read as text).
bool IsBinaryColumn(const CNAResultColumn& column) {
  const int32_t t = column.m_nServerType;
  const bool stringy = t == 15 || t == 16 || (t >= 249 && t <= 254);
  // A spatial value (255) is bytes whatever its character set.
  return t == 255 || (stringy && column.m_nCharset == kBinaryCharset);
}

}  // namespace

bool CNATableAccess::bNotAvailable(CNAError* error, uint32_t minor) {
  if (error != nullptr) {
    error->SetErrorMessage(0, kAccessSite, minor, nullptr, kNAErrorNotSupported);
  }
  return false;
}

CNATableAccess::CNATableAccess(NASessionView* session, CNAConnection* connection)
    : m_pSession(session), m_pConnection(NAAddRef(connection)) {}

CNATableAccess::~CNATableAccess() {
  // The description outlives this object: the row read last stays its
  // current record.
  if (m_pDeferredRow != nullptr) m_pDeferredRow->Settle();
  ForgetNamedRecord();
  m_nLockMode = 0;
  m_nLockedRecord = -1;
  NADrop(m_pTemporaryIndex);
  DropCachedRowsBefore();
  NADrop(m_pCache);
  DropCachedRowNames();
  NADrop(m_pFilterRef);
  NADrop(m_pFilter);
  NADrop(m_pKeyFilter);
  // The session may be going: its record cache 1 goes with it.
  FreeRowMap(false);
  m_stTakenBack.DropModifies();
  ReleaseResult();
  NADrop(m_pGenerator);
  NADrop(m_pLogical);
  NADrop(m_pResultKeyQuery);
  m_tabObjects.Clear();
  NADrop(m_pConnection);
}

void CNATableAccess::ReleaseResult() { NADrop(m_pResult); }

void CNATableAccess::ResetResult() {
  if (m_pResult == nullptr) return;
  if (m_pResult->nGetReferences() > 1) {
    NADrop(m_pResult);
    m_pResult = NAAddRef(pclNewResult());
    return;
  }
  m_pResult->Reset();
}

std::u16string NALimitText(int64_t limit, int64_t skip) {
  const std::string text =
      " LIMIT " + std::to_string(limit) + (skip > 0 ? " OFFSET " + std::to_string(skip) : "");
  return std::u16string(text.begin(), text.end());
}

bool CNATableAccess::bRegisterObject(const char16_t* name, CNARefCounted* object) {
  if (object == nullptr) return false;
  m_tabObjects.bRemove(name);
  return m_tabObjects.bAdd(name, object);
}

bool CNATableAccess::bUnregisterObject(const char16_t* name) { return m_tabObjects.bRemove(name); }

CNARefCounted* CNATableAccess::pclFindObject(const char16_t* name) {
  CNARefCounted* object = nullptr;
  return m_tabObjects.bFind(name, &object) ? object : nullptr;
}

void CNATableAccess::FreeRowMap(bool release) {
  // The records the map holds go back to record cache 1.
  for (int32_t entry : m_anRowMap) {
    if (entry >= 0 && release && m_pSession != nullptr) m_pSession->ReleaseCacheEntry(entry);
  }
  m_anRowMap.clear();
  m_anRowMap.shrink_to_fit();
  m_stTakenBack.setDeleted.clear();
  m_stTakenBack.EmptySavepointRows(m_pSession, release);
  // Keyed by cache row while reading through the cache: the cache's own
  // fetches keep what names its rows.
  if (!m_bCacheFetch) {
    m_mapRowsWritten.clear();
    m_stTakenBack.setWritten.clear();
    m_stTakenBack.DropNamedBefore(m_pSession, release);
  }
  m_nDeletedRows = 0;
  m_stPassOver.anRows.clear();
}

void CNATableAccess::SetGenerator(CNASQLGenerator* generator) { NAHold(m_pGenerator, generator); }

void CNATableAccess::SetNames(const char16_t* name, const char16_t* second) {
  m_strName = name != nullptr ? name : u"";
  m_strSecondName = second != nullptr ? second : u"";
}

void CNATableAccess::SetOrderKey(const NAOrderKey& key) {
  m_strNextKey = key.strName;
  m_astKeyParts = key.astParts;
  m_strOrderIndex = key.strServerIndex;
  m_nOrderReversed = key.nReversed;
  m_bOrderTotal = key.bTotal;
}

void CNATableAccess::SetOrderKey(const char16_t* name, const std::vector<NAKeyPart>& parts) {
  NAOrderKey key;
  key.strName = name != nullptr ? name : u"";
  key.astParts = parts;
  SetOrderKey(key);
}

// ---- slots 2 to 6: closing, opening, executing

void CNATableAccess::Close() {
  ForgetNamedRecord();
  CloseCursor();
  m_bOwnLimit = false;
  m_bBoundStatement = false;
  m_bLastMoveInRange = false;
  NADrop(m_pGenerator);
}

void CNATableAccess::CloseCursor() {
  // A condition the key filter read from the current record is read again
  // before its next use: the record it came from is no longer the position.
  // Its trees stay (a seek's condition that KeepSeek kept survives a fresh
  // read).
  if (m_pKeyFilter != nullptr) static_cast<CNAKeyFilter*>(m_pKeyFilter)->SetChanged();
  if (!m_bFetching) {
    if (!m_bKeepSearch) {
      m_stSearch = NASearchState();
    }
    m_bPositionValid = false;
    m_nCurrentRow = -1;
    // The record cache 1 entry the lock kept of the locked record.
    if (m_nLockedEntry >= 0 && m_pSession != nullptr) m_pSession->ReleaseLockedEntry(this);
  }
  ResetNamedObjects();
  m_nLockMode = 0;
  m_nLockedRecord = -1;
  m_bBeginsAtStart = true;
  FreeRowMap();
  ResetResult();
}

void CNATableAccess::ResetNamedObjects() {
  // A cycle of objects filed under each other closes each cursor once.
  if (m_bResettingObjects || m_tabObjects.nGetCount() == 0) return;
  m_bResettingObjects = true;
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (m_tabObjects.bNext(&cursor, &key, &object)) {
    if (auto* statement = dynamic_cast<CNAStatement*>(object)) {
      statement->Reset();
    } else if (auto* access = dynamic_cast<CNATableAccess*>(object)) {
      if (access != this) access->CloseCursor();
    }
    ReleaseBoth(object);
  }
  m_bResettingObjects = false;
}

bool CNATableAccess::bOpen(CNAError* error) {
  if (m_bPositionValid) CloseCursor();
  // The row read last goes into the record now: nothing of the result it
  // came from is used after this. A fetch keeps it (the session puts it
  // back when the fetch finds nothing).
  if (!m_bFetching && m_pDeferredRow != nullptr) m_pDeferredRow->Settle();
  if (m_pGenerator == nullptr) {
    if (error != nullptr) error->SetErrorMessage(0, kAccessSite, 5, nullptr, 2);
    return false;
  }
  if (m_pGenerator->bIsEmpty()) return true;
  if (!bExecute(0, 0, nullptr, error)) return false;
  // A session that knows no table yet learns it from the result's columns.
  const bool rows = m_pGenerator->nGetStatementKind() == CNASQLGenerator::kStatementSelect ||
                    m_pGenerator->bIsPassThrough();
  if (rows && m_pSession != nullptr && m_pSession->pclGetTableDescription() == nullptr) {
    return m_pSession->bLoadTableDescription(this, error);
  }
  return true;
}

bool CNATableAccess::bExecuteWith(CNASQLGenerator* generator, CNAError* error) {
  if (!bBindGenerator(generator, error)) return false;
  return bExecute(0, 0, nullptr, error);
}

bool CNATableAccess::bBindGenerator(CNASQLGenerator* generator, CNAError* error) {
  ResetResult();
  if (m_pResult == nullptr) {
    m_pResult = NAAddRef(pclNewResult());
    if (m_pResult == nullptr) return bNotAvailable(error, 39);
  }
  if (generator != nullptr) {
    SetGenerator(generator);
    m_bBoundStatement = true;
  }
  return true;
}

bool CNATableAccess::bExecute(intptr_t, intptr_t, int64_t* rows, CNAError* error) {
  if (m_pGenerator == nullptr) {
    if (error != nullptr) error->SetErrorMessage(0, kAccessSite, 5, nullptr, 2);
    return false;
  }
  if (m_bOwnLimit) {
    // The query's own LIMIT stands alone (see DropSecondLimit).
    m_pGenerator->SetRowLimit(-1);
    m_pGenerator->SetRowOffset(-1);
  }
  // Rows a walk passes over are the walk's fetches' own (see
  // KeepRowsToPassOver).
  if (!m_stPassOver.bWalkFetch) m_stPassOver.aNames.clear();
  // A streamed SELECT goes without its LIMIT; the statement holds that
  // many rows at a time instead.
  const int64_t stream = m_nStreamPart;
  const bool reversed = m_bStreamReversed && stream > 0;
  m_nStreamPart = 0;
  const std::vector<CNAResultColumn>* local_columns = m_pLocalColumns;
  const std::vector<NALocalCell>* local_cells = m_pLocalCells;
  const uint64_t local_stamp = m_nLocalStamp;
  m_pLocalColumns = nullptr;
  m_pLocalCells = nullptr;
  m_nLocalStamp = 0;
  m_bStreamReversed = false;
  // An order whose fetches could not go on from a row's values is read
  // whole, in one statement: no fetch of it follows another. A stored
  // query's goes on by row offset, sound only where no rows tie: rows the
  // order holds equal may come in another order from the next statement.
  // The order's items, made once for both questions below (nothing between
  // them changes what they depend on).
  std::vector<NAKeyPart> order_items;
  bool order_items_made = false;
  auto order = [&]() -> const std::vector<NAKeyPart>& {
    if (!order_items_made) {
      order_items = OrderItems(bOrderDescending());
      order_items_made = true;
    }
    return order_items;
  };
  if (!m_bFetching) {
    m_bReadWhole = false;
    if (stream == 0 && m_pGenerator->nGetRowLimit() > 0 && !m_bOwnLimit &&
        m_pGenerator->nGetStatementKind() == CNASQLGenerator::kStatementSelect &&
        (pclGetStoredQuery() == nullptr
             ? bResolveOrderKey(nullptr) && !(m_bBoundStatement && order().empty()) &&
                   !bItemsContinueByValue(order())
             : bQueryOrderMayTie())) {
      m_bReadWhole = true;
      m_pGenerator->SetRowLimit(-1);
    }
  }
  // Rows per fetch.
  const int64_t limit = m_pGenerator->nGetRowLimit();
  // A fetch of a table read: its rows (at most `limit`, and the end of its
  // result with them) in the room a stream's parts take. One whose order
  // tells every row apart (`bounded`) may go on from a part's last row by
  // key (see bFetchBeyond), so it takes parts of kPartBytes at most and a
  // walk holds that much whatever its fetch size.
  const bool table_fetch = stream == 0 && limit > 0 && !m_bOwnLimit &&
                           m_pGenerator->nGetStatementKind() == CNASQLGenerator::kStatementSelect &&
                           pclGetStoredQuery() == nullptr;
  const bool bounded =
      table_fetch && m_nLockMode == 0 && bItemsIdentifyRows(order());
  // The SELECT's own LIMIT: `limit`, or a first fetch cut to a part (the
  // fetches after it take whole fetches); none for a stream. The generator
  // keeps `limit` once its text is made.
  const int64_t sql_limit = bounded && !m_bFetching ? nFirstFetchRows(limit) : limit;
  if (stream > 0) {
    m_pGenerator->SetRowLimit(-1);
  } else if (sql_limit != limit) {
    m_pGenerator->SetRowLimit(sql_limit);
  }
  const char16_t* text = m_pGenerator->pszGetDialectText(error);
  m_pGenerator->SetRowLimit(limit);
  if (text == nullptr) return false;
  bool ok = true;
  if (text[0] != 0) {
    ResetResult();
    if (m_pResult == nullptr) {
      m_pResult = NAAddRef(pclNewResult());
      if (m_pResult == nullptr) return bNotAvailable(error, 6);
    }
    FreeRowMap();
    m_bRowsTakenBack = false;
    m_stTakenBack.nModifiesWhenRead = m_stTakenBack.aModifies.size();
    m_bItemColumnsFound = false;
    m_astrBoundaryValues.clear();
    m_nBoundarySkip = 0;
    StartCacheAfresh();
    int kind = m_pGenerator->nGetStatementKind();
    int64_t affected = 0;
    if (kind == CNASQLGenerator::kStatementUpdate) {
      ok = m_pResult->bExecuteWideCounted(text, &affected, error);
    } else {
      m_bSqlLimited = stream == 0;
      auto parts = [&] {
        if (stream > 0) {
          m_pResult->SetStreamPart(stream, kPartBytes);
          if (reversed) m_pResult->ReverseNextParts();
        } else if (table_fetch) {
          m_pResult->SetStreamPart(sql_limit + 1, bounded ? kPartBytes : 0);
        }
      };
      parts();
      const bool local = local_columns != nullptr && local_cells != nullptr &&
                         kind == CNASQLGenerator::kStatementSelect &&
                         m_pResult->bTakeLocalRow(*local_columns, *local_cells, local_stamp);
      ok = local || m_pResult->bExecuteWide(text, error);
      const std::u16string hint = OrderIndexHint();
      if (!ok && !hint.empty() && error != nullptr && error->nGetBaseCode() == 1176) {
        // The index went away since the table was described: the same
        // SELECT without it, and no index named from now on.
        std::u16string plain(text);
        const size_t at = plain.find(hint);
        m_strOrderIndex.clear();
        if (at != std::u16string::npos) {
          plain.erase(at, hint.size());
          error->Reset();
          parts();
          ok = m_pResult->bExecuteWide(plain.c_str(), error);
        }
      }
      affected = m_pResult->nGetRowCount();
    }
    if (m_pConnection != nullptr) m_nStatementsAtFetch = m_pConnection->nGetStatementsSent();
    if (kind == CNASQLGenerator::kStatementUpdate) {
      int64_t* counter = rows != nullptr ? rows : &m_nOwnCounter;
      *counter = ok ? affected : 0;
      if (ok && *counter == 0 && pclGetFileDescription() != nullptr) {
        ReportNoRowUpdated(error, 12);
        ok = false;
      }
    } else if (rows != nullptr) {
      *rows = affected;
    }
    if (ok && kind == 11) {
      std::u16string lower(text);
      for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      }
      if (lower.find(u"rollback") != std::u16string::npos &&
          lower.find(u"savepoint") != std::u16string::npos && m_pConnection != nullptr) {
        m_pConnection->TransactionEnded();
      }
    }
  }
  if (ok && text[0] != 0 && m_pGenerator->nGetStatementKind() == CNASQLGenerator::kStatementSelect) {
    ok = bCheckResultShape(error);
    if (ok && pclGetStoredQuery() != nullptr) KeepQueryColumnTies();
  }
  m_nLimitMarker = bMoreFollow(sql_limit) ? limit : -1;
  m_nResultOffset = m_pGenerator->nGetRowOffset() > 0 ? m_pGenerator->nGetRowOffset() : 0;
  if (!m_bFetching) m_nFetchLimit = limit > 0 && !m_bOwnLimit ? limit : -1;
  m_bBeginsAtStart = m_pGenerator->nGetRowOffset() <= 0;
  return ok;
}

int64_t CNATableAccess::nFirstFetchRows(int64_t limit) {
  // A walk from the start of the order first reads along the server's
  // index, one lookup of the row a key entry names at a time (about 3 us
  // each on a table of 10^6 rows); once it has read that fetch it streams
  // the rest (see bFetchBeyond), which the server sorts at a fifth of that
  // cost a row. A short first fetch gives the host its first rows soonest,
  // and the walk that goes on pays for fewer lookups.
  if (m_nRecordSize <= 0 || bOrderDescending() || m_pGenerator->nGetRowOffset() > 0 ||
      m_pGenerator->bIsDialectMade()) {
    return limit;
  }
  int64_t rows = std::min(kPartBytes / m_nRecordSize, kFirstFetchMostRows);
  if (rows < 20) rows = 20;
  if (rows >= limit) return limit;
  const std::u16string hint = OrderIndexHint();
  if (hint.empty() ||
      std::u16string_view(m_pGenerator->pszGetStatementText()).find(hint) ==
          std::u16string_view::npos) {
    return limit;
  }
  return rows;
}

bool CNATableAccess::bMoreFollow(int64_t limit) const {
  if (limit <= 0 || m_bOwnLimit || m_pResult == nullptr) return false;
  if (m_pResult->bStreamOpen()) return true;
  // A LIMIT that cut the result; a stream without one ran to the end.
  return m_bSqlLimited && m_pResult->nGetRowsRead() == limit;
}

void CNATableAccess::StartCacheAfresh() {
  if (m_bCacheFetch || m_pCache == nullptr || m_pTemporaryIndex != nullptr) return;
  // A new result (or a part of the order fetched for a move outside the
  // cache): the cache starts afresh, its rows being the result's. A
  // complete cache another holder took over (the session's record set) is
  // left to it.
  if (m_pCache->nGetReferences() > 1) {
    NADrop(m_pCache);
    m_pCache = NAAddRef(new (std::nothrow) CNARecordCacheBase(CNARecordCacheBase::kActive));
  } else {
    m_pCache->Clear();
  }
  m_nCacheState &= ~8u;
  m_nCacheOffset = 0;
  DropCachedRowNames();
  DropCachedRowsBefore();
}

bool CNATableAccess::bContinueStream(int64_t limit, bool* read, CNAError* error) {
  *read = false;
  if (m_pResult == nullptr || !m_pResult->bStreamOpen()) return true;
  FreeRowMap();
  m_bItemColumnsFound = false;
  m_astrBoundaryValues.clear();
  m_nBoundarySkip = 0;
  StartCacheAfresh();
  if (!m_pResult->bReadNextPart(read, error)) return false;
  if (!*read) return true;
  m_nLimitMarker = bMoreFollow(limit) ? limit : -1;
  m_nResultOffset = 0;
  m_bBeginsAtStart = true;
  if (m_pConnection != nullptr) m_nStatementsAtFetch = m_pConnection->nGetStatementsSent();
  return true;
}

void CNATableAccess::ReportNoRowUpdated(CNAError* error, uint32_t minor) {
  // The UPDATE's WHERE named a row the server no longer has (found rows
  // are counted, so unchanged values still count).
  if (error == nullptr) return;
  const char16_t* table = m_strTable.pszGet();
  _CXErrorModule76 x;
  x.SetUserError(gstErrorDefModule76, 13u, table);
  AddTableAndItemToError(&x, table, nullptr);
  x.AddInfo(16, 13u);
  AddInternalErrorText(&x, kAccessSite, minor);
  x.AddDebugMessageId(&gstErrorDefModule76, 28591u);
  std::u16string dump;
  CNAError quiet;
  if (m_pLogical != nullptr && m_pLogical->bDump(&dump, &quiet)) x.AddDebugMessage(dump.c_str());
  error->SetError(9, x, nullptr);
}

// ---- slots 7 to 11: one-shot reads and column access

bool CNATableAccess::bFetchRows(CAny* values, int count, CNAError* error) {
  if (m_pResult == nullptr || !m_pResult->bHasRow()) return false;
  for (int i = 0; i < count; ++i) {
    if (!m_pResult->bGetColumnAsText(values[i], i, error)) return false;
  }
  return true;
}

bool CNATableAccess::bReadFirstInto(CAny* values, int count, CNAError* error) {
  if (!bOpen(error)) return false;
  bool ok = m_pResult != nullptr && m_pResult->bFetchNext(0, error) && m_pResult->bHasRow() &&
            bFetchRows(values, count, error);
  CloseCursor();
  return ok;
}

bool CNATableAccess::bOpenAndRead(CAny* values, int count, CNAError* error) {
  SetOptionWord(m_nOptions | 0x10000);
  if (!bOpen(error)) return false;
  return bFetchRowInto(values, count, error);
}

bool CNATableAccess::bFetchRowInto(CAny* values, int count, CNAError* error) {
  if (m_pResult == nullptr || !m_pResult->bFetchNext(0, error) || !m_pResult->bHasRow()) {
    return false;
  }
  return bFetchRows(values, count, error);
}

bool CNATableAccess::bColumnText(CAny& out, int n, CNAError* error) {
  return m_pResult != nullptr && m_pResult->bGetColumnAsText(out, n, error);
}

bool CNATableAccess::bColumnValue(CNAValueConverter* value, int n, CNAError* error) {
  return m_pResult != nullptr && m_pResult->bGetColumnValue(value, n, 0, error);
}

// ---- slots 27 to 38

bool CNATableAccess::bReadColumnItem(int n, CAny* value, CNAError* error) {
  if (value == nullptr) return false;
  if (m_bRecordWritten) [[unlikely]] return bReadRecordItem(n, value, error);
  CNAStatement* rows = m_pResult;
  // The inline tests first: a walk without a cache or writes reads every
  // item here.
  if ((bIsCacheEnabled() && bCacheReads()) ||
      (!m_mapRowsWritten.empty() && bCurrentRowWritten())) {
    // Read through the record cache: the result row the record was read
    // from, else the record itself (also when a write changed it since).
    rows = bWrittenSinceRead() || bCurrentRowWritten() ? nullptr : pclRowOfRecord();
    if (rows == nullptr) {
      if (!bReadRecordItem(n, value, error)) return false;
      if (value->bEstNull() && bCurrentRowWritten()) ReadWrittenCellAgain(n, value);
      return true;
    }
  }
  if (rows == nullptr || !rows->bHasRow()) {
    *value = CAny();
    value->SetNull(true);
    return true;
  }
  // Most cells of a walk: text read in place (never a binary column's).
  if (rows->bColumnTextInPlace(*value, n)) return true;
  // A binary column (binary strings, blobs, bits: the binary character set)
  // keeps its bytes; text would cut them at a zero or recode them.
  CNAResultColumn* column = rows->pclGetResultColumn(n, error);
  if (column == nullptr) return false;
  if (IsBinaryColumn(*column)) return rows->bGetColumnAsBinary(*value, n, error);
  return rows->bGetColumnAsText(*value, n, error);
}

namespace {

// Column n of the current row of `rows`, as a walk reads it.
bool ReadCell(CNAStatement* rows, int n, CAny* value, CNAError* error) {
  if (rows->bColumnTextInPlace(*value, n)) return true;
  CNAResultColumn* column = rows->pclGetResultColumn(n, error);
  if (column == nullptr) return false;
  if (IsBinaryColumn(*column)) return rows->bGetColumnAsBinary(*value, n, error);
  return rows->bGetColumnAsText(*value, n, error);
}

}  // namespace

void CNATableAccess::ReadWrittenCellAgain(int n, CAny* value) {
  // The record image holds no value for a column whose value its item's
  // type cannot hold (a TIME past a day or below zero): read as the
  // server's text from the row as written, as the result row shows it for
  // a record not written. NULL stays when the row cannot be read again.
  auto written = m_mapRowsWritten.find(m_nCurrentRow);
  if (written == m_mapRowsWritten.end() || written->second.nState != NARowValues::kRow) return;
  CNAError quiet;
  quiet.SetSilent(true);
  if (!bResolveWriteTarget(0, &quiet) || m_stTarget.bStoredQuery) return;
  const std::vector<NAIdentityValue>& values = written->second.aValues;
  int column = -1;
  for (int i = 0; i < m_stTarget.pTable->nGetColumnCount(); ++i) {
    if (m_stTarget.nSessionColumn(i) == n) {
      column = i;
      break;
    }
  }
  if (column < 0 || static_cast<size_t>(column) >= values.size() ||
      values[static_cast<size_t>(column)].bNull || values[static_cast<size_t>(column)].bAbsent) {
    return;
  }
  CNATableAccess* again = pclReadRowAgain(written->second);
  if (again == nullptr) return;
  CNAStatement* row = again->pclGetResult();
  CAny read;
  const bool ok = row->bSeekRow(0, &quiet) && row->bFetchNext(0, &quiet) && row->bHasRow() &&
                  ReadCell(row, column, &read, &quiet);
  again->Close();
  ReleaseBoth(again);
  if (ok && !read.bEstNull()) *value = read;
}

bool CNATableAccess::bTakeLockArgument(intptr_t lock, CNAError* error) {
  if (lock < 0 || lock > 3) return bNotAvailable(error, 70);
  m_nLockArgument = lock;
  return true;
}

bool CNATableAccess::bWriteColumnItem(int n, const CAny* value, CNAError* error) {
  CNAItem* item = nullptr;
  if (!bFindColumnItem(n, 28, &item, error)) return false;
  if (item == nullptr || item->bIsCompositeKey()) {
    // The record has no item for the column: the value could not be kept.
    if (error != nullptr) {
      CNATableDescription* table = m_pSession->pclGetTableDescription();
      error->SetErrorMessage(0, kAccessSite, 28, nullptr, 26u, table->pszGetServerName(),
                             table->pclColumnAt(n)->pszGetName());
    }
    return false;
  }
  CAny null_value;
  null_value.SetNull(true);
  // The record keeps an 8-bit text in the conversation's code page, as
  // the server sends it (slot 27 reads it back through that page).
  CAny in_page;
  const int32_t page = m_pConnection != nullptr ? m_pConnection->m_nConnectionCodePage : 1252;
  if (!NAValueForRecordText(&value, item, page, &in_page, error)) return false;
  if (!item->bWriteValue(value != nullptr ? *value : null_value, 0, error)) {
    if (error != nullptr && !error->bHasError()) {
      error->SetErrorMessage(0, kAccessSite, 28, nullptr, 26u,
                             m_pSession->pclGetTableDescription()->pszGetServerName(),
                             item->pszGetName());
    }
    return false;
  }
  // Slot 27 reads the record from now on, not the row it was read from.
  m_bRecordWritten = true;
  return true;
}
bool CNATableAccess::bSavePosition(CNARefCounted* object, CNAError* error) {
  auto* position = dynamic_cast<CNASavedPosition*>(object);
  if (position == nullptr) return bNotAvailable(error, 29);
  const int64_t row = m_bPositionValid ? m_nCurrentRow : -1;
  position->SetRecord(0, row);
  position->SetRecord(1, m_nLockedRecord);
  int64_t cached = -1;
  if (row >= 0 && static_cast<size_t>(row) < m_anRowMap.size() && m_anRowMap[row] >= 0) {
    cached = m_anRowMap[row];
  }
  position->SetRecord(2, cached);
  position->GetFilter().Set(m_pFilterRef);
  position->SetName(m_strName.pszGet());
  CNAFileDescription* logical = pclGetFileDescription();
  CNAItem* item = m_stSearch.bActive() && logical != nullptr
                      ? logical->pclFindItemByName(m_stSearch.strItem.pszGet())
                      : nullptr;
  position->GetSearchState().Set(item, m_stSearch.clValue, m_stSearch.nFlags);
  return true;
}

bool CNATableAccess::bRestorePosition(CNARefCounted* object, CNAError* error) {
  auto* position = dynamic_cast<CNASavedPosition*>(object);
  if (position == nullptr) return bNotAvailable(error, 30);
  const int64_t row = position->nGetRecord(0);
  const int64_t locked = position->nGetRecord(1);
  if (row < 0) {
    m_bPositionValid = false;
    m_nCurrentRow = -1;
  } else if (!m_bPositionValid || m_nCurrentRow != row) {
    // The row moved: read it again by its number.
    if (!bGoToRecord(row, error)) return false;
    if (!m_bPositionValid || m_nCurrentRow != row) {
      m_bOutOfRange = true;
      m_bFound = false;
      return true;
    }
  }
  m_nLockedRecord = locked;
  m_nLockMode = locked >= 0 ? 1 : 0;
  NAHold(m_pFilterRef, position->GetFilter().pclGet());
  const CNASearchState& search = position->GetSearchState();
  if ((search.nGetFlags() & 1) != 0 && search.pclGetItem() != nullptr) {
    m_stSearch.strItem = search.pclGetItem()->pszGetName();
    m_stSearch.clValue = search.clGetValue();
    m_stSearch.nFlags = search.nGetFlags();
  }
  m_bOutOfRange = !m_bPositionValid;
  m_bFound = m_bPositionValid;
  return true;
}

void CNATableAccess::ResetKeyFilter() {
  if (m_pKeyFilter != nullptr) static_cast<CNAKeyFilter*>(m_pKeyFilter)->Reset();
}

CNARefCounted* CNATableAccess::pclNewKeyFilter() { return new (std::nothrow) CNAKeyFilter(); }

CNAKeyFilter* CNATableAccess::pclKeyFilter() {
  if (m_pKeyFilter == nullptr) m_pKeyFilter = NAAddRef(pclNewKeyFilter());
  return static_cast<CNAKeyFilter*>(m_pKeyFilter);
}

bool CNATableAccess::bSetKeyValue(const CNAColumn* key, const uint8_t* value, size_t size,
                                  bool exact, CNAError* error) {
  CNAKeyFilter* filter = pclKeyFilter();
  CNAFileDescription* logical = pclGetFileDescription();
  if (filter == nullptr || logical == nullptr) return bNotAvailable(error, 32);
  return filter->bSetKeyValue(logical, key, value, size, exact, error);
}

bool CNATableAccess::bSetKeyOfRecord(const CNAColumn* key, bool exact, CNAError* error) {
  CNAKeyFilter* filter = pclKeyFilter();
  CNAFileDescription* logical = pclGetFileDescription();
  if (filter == nullptr || logical == nullptr) return bNotAvailable(error, 32);
  return filter->bSetKeyOfRecord(logical, key, exact, error);
}
CNAFilter* CNATableAccess::pclNewFilter() { return new (std::nothrow) CNAFilter(); }


int CNATableAccess::nCopyFrom(CNATableAccess* source, INACopyContext* context) {
  if (source == nullptr || source == this) return 0;
  if (context != nullptr && context->pFindCopy(source) == nullptr) {
    context->bRegisterCopy(source, this);
  }
  // A copy belongs to the copy of its session and writes on the copy of
  // its connection when the context made them (the session is copied, and
  // registered, before its table access objects).
  if (context != nullptr && source->m_pSession != nullptr) {
    NASessionView* session = source->m_pSession->pclCopyIn(context);
    m_pSession = session != nullptr ? session : source->m_pSession;
  } else if (m_pSession == nullptr) {
    m_pSession = source->m_pSession;
  }
  CNAConnection* connection = source->m_pConnection;
  if (context != nullptr && connection != nullptr) {
    auto* copied = static_cast<CNAConnection*>(context->pFindCopy(connection));
    if (copied != nullptr) connection = copied;
  }
  NAHold(m_pConnection, connection);
  if (source->m_pGenerator != nullptr) {
    CNASQLGenerator* g = source->m_pGenerator->pclClone(context);  // its reference
    NADrop(m_pGenerator);
    m_pGenerator = g;
  }
  if (source->m_pFilter != nullptr) {
    CNAFilter* f = source->m_pFilter->pclClone();
    NADrop(m_pFilter);
    m_pFilter = NAAddRef(f);
  }
  // The filter in force: this copy's own filter when it is the source's.
  CNAFilter* filter_ref = source->m_pFilterRef;
  if (filter_ref != nullptr && filter_ref == source->m_pFilter) filter_ref = m_pFilter;
  NAHold(m_pFilterRef, filter_ref);
  // The key filter: a copy through the context (reading the copied logical
  // description), so that a key condition set through either object stays
  // its own.
  NADrop(m_pKeyFilter);
  if (source->m_pKeyFilter != nullptr) {
    auto* theirs = static_cast<CNAKeyFilter*>(source->m_pKeyFilter);
    void* known = context != nullptr ? context->pFindCopy(theirs) : nullptr;
    m_pKeyFilter = known != nullptr ? NAAddRef(static_cast<CNAKeyFilter*>(known))
                                    : theirs->pclClone(context);
  }
  m_nFlags = source->m_nFlags;
  m_nReadOptions = source->m_nReadOptions;
  m_nOptions = source->m_nOptions;
  m_nLockArgument = source->m_nLockArgument;
  m_nFetchSize = source->m_nFetchSize;
  m_nRecordSize = source->m_nRecordSize;
  m_nFollowingRows = source->m_nFollowingRows;
  m_strResultKey = source->m_strResultKey;
  m_astResultKeyParts = source->m_astResultKeyParts;
  NAHold(m_pResultKeyQuery, source->m_pResultKeyQuery);
  m_strNextKey = source->m_strNextKey;
  m_astKeyParts = source->m_astKeyParts;
  m_nOrderReversed = source->m_nOrderReversed;
  m_bOrderTotal = source->m_bOrderTotal;
  m_strTable = source->m_strTable;
  m_strName = source->m_strName;
  m_strSecondName = source->m_strSecondName;
  m_astrColumns = source->m_astrColumns;
  m_astrResultShape = source->m_astrResultShape;
  m_nResultShapeStamp = source->m_nResultShapeStamp;
  m_bFilterActive = source->m_bFilterActive;
  m_bDescending = source->m_bDescending;
  m_stSearch = source->m_stSearch;
  m_bKeepSearch = source->m_bKeepSearch;
  // The copy has no open result: it reads afresh from its key.
  m_bPositionValid = false;
  m_nCurrentRow = -1;
  // The lock of the source: a lock held for the read does not pass to the
  // copy; one to be renewed is taken again (at once on the current record
  // when the copied cache holds everything).
  m_tabObjects.Clear();
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (source->m_tabObjects.bNext(&cursor, &key, &object)) {
    CNARefCounted* filed = object;
    if (context != nullptr) {
      auto* copy = static_cast<CNARefCounted*>(context->pFindCopy(object));
      if (copy != nullptr) filed = copy;
    }
    m_tabObjects.bAdd(reinterpret_cast<const char16_t*>(key), filed);
    ReleaseBoth(object);
  }
  m_nLockMode = 0;
  m_nLockedRecord = -1;
  if (source->m_nLockMode == 2) {
    if (bIsCacheFull() && m_bPositionValid) {
      m_nLockMode = 1;
      m_nLockedRecord = m_nCurrentRow;
    } else {
      m_nLockMode = 1;
      m_nLockedRecord = source->m_nLockedRecord;
    }
  }
  return 1;
}

CNATableAccess* CNATableAccess::pclClone(INACopyContext* context) {
  CNATableAccess* copy = new (std::nothrow) CNATableAccess(nullptr, nullptr);
  if (copy == nullptr) return nullptr;
  AddRefBoth(copy);
  try {
    copy->nCopyFrom(this, context);
  } catch (...) {
    ReleaseBoth(copy);
    if (context != nullptr) context->ForgetCopy(this);
    throw;
  }
  // The caller adopts the reference.
  return copy;
}

bool CNATableAccess::bBindCheck(bool flag, int item, CNAError* error) {
  if (flag || m_pSession == nullptr) return true;
  return m_pSession->bBindItem(item, error);
}

int32_t CNATableAccess::nResultSlot3() { return m_pResult != nullptr ? m_pResult->vn3() : 0; }


// ---- statement kinds

bool CNATableAccess::bRunByStatementKind(int32_t kind, CNASQLGenerator* generator,
                                         CNAError* error) {
  Close();
  if (!bBindGenerator(generator, error)) return false;
  if (!bEnsureGenerator()) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 39);
    return false;
  }
  // The write kinds are the generator's statement kinds; the kind-5 DELETE
  // (every record) is told from the kind-4 one (the current record) by it.
  if (kind == 1) {
    m_pGenerator->SetStatementKind(qg::kQuerySelect);
  } else if ((kind >= 2 && kind <= 6) || kind == 9) {
    m_pGenerator->SetWriteKind(kind);
  }
  switch (kind) {
    case 1:
      return bBuildSelect(error);
    case 2:
      return bBuildUpdate(error);
    case 3:
      return bBuildInsert(error);
    case 4:
    case 5:
      return bBuildDelete(error);
    case 6:
      return bCreateTable(error);
    case 9:
      return bNotAvailable(error, 13);
    default:
      return false;
  }
}

// ---- filters, cache, locks

void CNATableAccess::SetFilter(CNAFilter* filter) {
  NAHold(m_pFilter, filter);
  m_bFilterActive = filter != nullptr;
}

bool CNATableAccess::bSetFilterByName(const char16_t* name, CNAError* error) {
  CNARefCounted* object = pclFindObject(name);
  auto* filter = dynamic_cast<CNAFilter*>(object);
  if (filter == nullptr) {
    if (object != nullptr) ReleaseBoth(object);
    if (error != nullptr) {
      error->SetErrorMessage(0, kAccessSite, 55, nullptr, 11u, name != nullptr ? name : u"");
    }
    return false;
  }
  SetFilter(filter);
  ReleaseBoth(object);
  return true;
}

bool CNATableAccess::bApplyFilter(CNAError*) {
  if (!bHasFilterChanged()) return true;
  // Rows read under another filter are not rows of this one.
  CloseCursor();
  FreeRowMap();
  UpdateFilterRef();
  return true;
}

CNARefCounted* CNATableAccess::pclGetPosition(CNAError* error) {
  CNASavedPosition* position = new (std::nothrow) CNASavedPosition();
  if (position == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kAccessSite, 56);
    return nullptr;
  }
  NAAddRef(position);
  if (!bSavePosition(position, error)) {
    ReleaseBoth(position);
    return nullptr;
  }
  return position;
}

CNAFilter* CNATableAccess::pclActivateFilter() {
  if (m_pFilter == nullptr) m_pFilter = NAAddRef(pclNewFilter());
  m_bFilterActive = m_pFilter != nullptr;
  return m_pFilter;
}

void CNATableAccess::DeactivateFilter() { m_bFilterActive = false; }

void CNATableAccess::UpdateFilterRef() {
  NAHold(m_pFilterRef, m_bFilterActive ? m_pFilter : static_cast<CNAFilter*>(nullptr));
}

bool CNATableAccess::bHasFilterChanged() const {
  // Asked on every move: compared in place, under the session's lock that
  // keeps both filters held.
  return !CNAFilterRef::bSameInForce(m_pFilterRef, m_bFilterActive ? m_pFilter : nullptr);
}

void CNATableAccess::SetKeyFilter(CNARefCounted* filter) { NAHold(m_pKeyFilter, filter); }

void CNATableAccess::EnableCache(bool on) {
  if (on) {
    if (m_pCache == nullptr) {
      m_pCache = NAAddRef(new (std::nothrow) CNARecordCacheBase(CNARecordCacheBase::kActive));
      if (m_pCache == nullptr) return;
    }
    m_nCacheState |= 1;
  } else {
    m_nCacheState &= ~1u;
  }
}

CNARecordCacheBase* CNATableAccess::pclGetFullCache() const {
  return bIsCacheFull() ? m_pCache : nullptr;
}

bool CNATableAccess::bLockCurrentRecord(CNAError*) {
  if (!m_bPositionValid) return false;
  m_nLockedRecord = m_nCurrentRow;
  return true;
}

int32_t CNATableAccess::nSetLockState(int32_t mode) {
  int32_t old = m_nLockMode;
  m_nLockMode = mode;
  if (mode == 0) m_nLockedRecord = -1;
  return old;
}

void CNATableAccess::TakeBackRowsHeld(const char16_t* savepoint) {
  m_bCurrentDeleteTakenBack = false;
  if (savepoint != nullptr && bTakeBackToSavepoint(savepoint)) return;
  if (savepoint != nullptr && bCacheReads() && bTakeBackCachedRows(savepoint)) {
    m_bRowsTakenBack = m_pResult != nullptr;
    return;
  }
  m_stTakenBack.DropSavepoints(m_pSession, true);
  const bool written_in_transaction =
      m_bHasWrittenRow && m_stTakenBack.setWritten.count(m_nWrittenAt) != 0;
  // A row modified outside the transaction keeps its record as written
  // (and the record cache 1 entry that holds it): the rollback leaves
  // that write, and the row held still shows the record as read.
  // A row a modify before the transaction had named, written inside it,
  // is named again as that modify left it, with the entry that held it
  // then (the entry the transaction's write left goes with the row map).
  std::map<int64_t, NARowValues> kept;
  std::map<int64_t, int32_t> kept_entries;
  std::map<int64_t, int32_t> restored_entries;
  if (!m_bCacheFetch && !bCacheReads()) {
    try {
      for (const auto& [row, now] : m_mapRowsWritten) {
        if (m_stTakenBack.setWritten.count(row) != 0) continue;
        kept.emplace(row, now);
        if (row >= 0 && static_cast<size_t>(row) < m_anRowMap.size() && m_anRowMap[row] >= 0) {
          kept_entries.emplace(row, m_anRowMap[row]);
        }
      }
      for (const auto& [row, before] : m_stTakenBack.mapNamedBefore) {
        kept[row] = before.stNamed;
        if (before.nEntry >= 0) restored_entries.emplace(row, before.nEntry);
      }
    } catch (...) {
      kept.clear();
      kept_entries.clear();
      restored_entries.clear();
    }
  } else if (!m_bCacheFetch) {
    // Keyed by cache row: a row written outside the transaction keeps what
    // names it as written (its cache row holds the record so); rows written
    // inside it are put back below, as they stood before it.
    kept.swap(m_mapRowsWritten);
    for (auto row = kept.begin(); row != kept.end();) {
      if (m_stTakenBack.setWritten.count(row->first) != 0) {
        row = kept.erase(row);
      } else {
        ++row;
      }
    }
  }
  // Rows deleted outside the transaction stay deleted (held rows the walk
  // goes on over must not show them again).
  std::vector<int64_t> deleted;
  if (m_nDeletedRows > 0) {
    try {
      for (size_t row = 0; row < m_anRowMap.size(); ++row) {
        if (m_anRowMap[row] == kRowDeleted &&
            m_stTakenBack.setDeleted.count(static_cast<int64_t>(row)) == 0) {
          deleted.push_back(static_cast<int64_t>(row));
        }
      }
    } catch (...) {
      deleted.clear();
    }
  }
  for (const auto& [row, entry] : kept_entries) m_anRowMap[row] = kRowUnknown;
  // The restored entries are held here now; FreeRowMap releases the rest.
  for (const auto& [row, entry] : restored_entries) {
    auto before = m_stTakenBack.mapNamedBefore.find(row);
    if (before != m_stTakenBack.mapNamedBefore.end()) before->second.nEntry = kRowUnknown;
  }
  // Rows a walk passed over are among `deleted`: marked again below.
  std::vector<int64_t> passed;
  passed.swap(m_stPassOver.anRows);
  FreeRowMap();
  if (!kept_entries.empty() || !restored_entries.empty()) {
    const int64_t count = m_pResult != nullptr ? m_pResult->nGetRowCount() : 0;
    try {
      m_anRowMap.resize(static_cast<size_t>(count > 0 ? count : 0), kRowUnknown);
    } catch (...) {
      kept.clear();
    }
    for (const auto* entries : {&kept_entries, &restored_entries}) {
      for (const auto& [row, entry] : *entries) {
        if (kept.count(row) != 0 && row < count) {
          m_anRowMap[row] = entry;
        } else if (m_pSession != nullptr) {
          m_pSession->ReleaseCacheEntry(entry);
          kept.erase(row);
        }
      }
    }
  }
  if (!m_bCacheFetch) m_mapRowsWritten = std::move(kept);
  for (int64_t row : deleted) {
    MarkRowDeleted(row);
    m_stTakenBack.setDeleted.erase(row);
  }
  m_stPassOver.anRows.swap(passed);
  // Rows read after modifies of the transaction are named as the server
  // holds them again. (Back to a savepoint this object does not know,
  // which of them it took back is unknown: named as read, as before.)
  if (savepoint == nullptr || m_pConnection == nullptr ||
      !m_pConnection->bHasActiveTransaction()) {
    NameRowsReadAfterModifies(0);
    m_stTakenBack.DropModifies();
  }
  m_bRowsTakenBack = m_pResult != nullptr;
  // Cache rows written in the transaction stand again as before it.
  bTakeBackCachedRows(nullptr);
  // The row a modify inside the transaction left no longer holds what it
  // wrote: the record is named as read again. (A delete's mark stays: the
  // session finds whether its row is back.)
  if (written_in_transaction && m_stWrittenRow.nState != NARowValues::kGone &&
      (savepoint != nullptr || m_pConnection == nullptr ||
       !m_pConnection->bHasActiveTransaction())) {
    m_bHasWrittenRow = false;
  }
}

bool CNATableAccess::bResetPosition() {
  CloseCursor();
  return true;
}

bool CNATableAccess::bUseTemporaryIndex(CNAError* error) {
  if (m_pTemporaryIndex != nullptr) {
    m_nLockMode = 0;
    m_nLockedRecord = -1;
    return true;
  }
  auto* source = m_pSession != nullptr
                     ? static_cast<CNARecordSource*>(m_pSession->pclGetRecordSource())
                     : nullptr;
  if (source == nullptr) return true;
  if (source->pclOpen(error) == nullptr) {
    if (error != nullptr && !error->bHasError()) {
      error->SetErrorMessage(0, kAccessSite, 54, nullptr, 11, m_strTable.pszGet());
    }
    return false;
  }
  CloseCursor();
  return bSwitchKey(error);
}
