#include "driver/mariadb/statement_mariadb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/core/host_interfaces.h"
#include "driver/mariadb/client_entry_points.h"
#include "driver/mariadb/client_link.h"
#include "driver/mariadb/client_version.h"
#include "driver/mariadb/stream_watch.h"
#include "driver/mariadb/type_mapping.h"
#include "driver/sql/value_converter.h"
#include "support/any_holders.h"
#include "support/ctstring.h"
#include "support/platform/codepage.h"

namespace {

constexpr uint32_t kSite = 100;
// Parts of fewer rows are not read ahead on the reader's thread.
constexpr int64_t kReadAheadRows = 1000;
// The bound of the first part of a stream read ahead, doubled from part to
// part up to the bound asked (see nNextPartBytes).
constexpr int64_t kFirstPartBytes = 16 * 1024;
// Row count of an unbuffered result: positive, so rows are fetched.
constexpr int64_t kUnknownRowCount = 4294967295LL;
// A walk over result sets ends after this many, whatever the library says.
constexpr int kMaxResultSets = 100000;

// Sites of the guarded calls.
enum : uint32_t {
  kSiteQuery = 3, kSiteStore = 5, kSiteUse = 6, kSiteFree = 7, kSiteFetchFields = 8,
  kSiteNumFields = 9, kSiteNumFieldsUse = 10, kSiteSeek = 11, kSiteFetchRow = 12,
  kSiteNumRows = 13, kSiteErrnoStore = 15, kSiteErrnoUse = 16, kSiteDrainStore = 18,
  kSiteDrainNext = 19, kSiteDrainFree = 20, kSiteNextResult = 21, kSiteStoreError = 22,
  kSiteQueryError = 23, kSiteUseError = 24, kSiteFetchError = 25, kSitePacket = 26,
  kSiteLengths = 27, kSiteAffectedRows = 28, kSiteLaterStatement = 29, kSiteColumns = 1,
  kSiteErrnoFetch = 30, kSiteBadColumn = 31, kSiteSeekState = 32, kSiteNotOpen = 33,
  kSitePartRow = kNAPartSiteRow, kSitePartError = 37,
};

class LinkLock {
 public:
  explicit LinkLock(INAMariaDBClientLink* link)
      : m_pSection(link != nullptr ? link->pGetClientLock() : nullptr) {
    if (m_pSection != nullptr) m_pSection->Enter();
  }
  ~LinkLock() {
    if (m_pSection != nullptr) m_pSection->Leave();
  }
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

 private:
  CNACriticalSection* m_pSection;
};

std::u16string Widen(const char* text, size_t n, uint32_t code_page) {
  std::u16string out;
  if (n == 0) return out;
  int need = qg::MultiByteToWide(code_page, text, static_cast<int>(n), nullptr, 0);
  if (need <= 0) return out;
  out.resize(static_cast<size_t>(need));
  qg::MultiByteToWide(code_page, text, static_cast<int>(n), out.data(), need);
  return out;
}

// Every one of the `length` bytes is below 0x80: eight at a time, and the
// rest by loads that overlap (never outside the text).
__attribute__((always_inline)) inline bool IsAscii(const unsigned char* bytes, size_t length) {
  uint64_t high = 0;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    high |= word;
  }
  if (at < length) {
    if (length >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + length - 8, 8);
      high |= word;
    } else if (length >= 4) {
      uint32_t first;
      uint32_t last;
      std::memcpy(&first, bytes, 4);
      std::memcpy(&last, bytes + length - 4, 4);
      high |= first | last;
    } else {
      for (; at < length; ++at) high |= bytes[at];
    }
  }
  return (high & 0x8080808080808080ull) == 0;
}

#if defined(__SSE2__)
// Eight (four) bytes widened to as many UTF-16 units.
inline void Widen8(const unsigned char* from, char16_t* to) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)),
                                     _mm_setzero_si128()));
}
inline void Widen4(const unsigned char* from, char16_t* to) {
  int32_t four;
  std::memcpy(&four, from, 4);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                   _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()));
}
#endif
}  // namespace

CNAStatementMariaDB::CNAStatementMariaDB(CNAConnection* connection)
    : CNAStatement(connection), m_pLink(dynamic_cast<INAMariaDBClientLink*>(connection)) {}

CNAStatementMariaDB::CNAStatementMariaDB() = default;

CNAStatementMariaDB::~CNAStatementMariaDB() {
  // Closing the result also ends its stream's reader (one exists only
  // while a result is held).
  if (m_pResult != nullptr) bCloseResult(nullptr);
  CallInLoan();
}

template <typename F>
bool CNAStatementMariaDB::bGuard(CNAError* error, uint32_t minor, F&& call) {
  try {
    call();
    return true;
  } catch (const CTString& name) {
    GuardFailed(error, minor, name.pszGet());
  } catch (...) {
    GuardFailed(error, minor, nullptr);
  }
  return false;
}

void CNAStatementMariaDB::GuardFailed(CNAError* error, uint32_t minor, const char16_t* name) {
  if (error == nullptr) return;
  if (name != nullptr) {
    // The binding was terminated: the function's trap threw its name.
    error->SetErrorMessage(0, kSite, minor, m_pConnection, 37, name);
    return;
  }
  error->SetErrorMessage(0, kSite, minor, m_pConnection, 23, u"MariaDB");
  error->AddDebugMessage(3355, m_pConnection != nullptr ? gstrClientVersion.pszGet() : u"");
}

void CNAStatementMariaDB::ResetResultFields() {
  CallInLoan();
  m_pReader.reset();
  m_pResult = nullptr;
  ClearPart();
  m_bParted = false;
  m_nPartRowsRead = 0;
  m_apRowOffsets.clear();
  m_pRow = nullptr;
  m_pLengths = nullptr;
  m_nRowCount = 0;
  m_nColumnCount = 0;
  m_nCurrentRow = -1;
  SetUnbufferedDone();
}

void CNAStatementMariaDB::SetUnbufferedDone() {
  if (m_bUnbuffered && m_pLink != nullptr) m_pLink->AddOpenUnbufferedResult(-1);
  m_bUnbuffered = false;
}

bool CNAStatementMariaDB::bConnectionError(void* handle, uint32_t major, uint32_t minor,
                                           CNAError* error) {
  if (m_pLink == nullptr) return false;
  return m_pLink->bRecordClientError(static_cast<MYSQL*>(handle), error, major, minor);
}

bool CNAStatementMariaDB::bExecuteNarrow(const char* text, size_t length, intptr_t unused,
                                         int64_t* affected, CNAError* error) {
  // The length given: a literal may hold a zero byte.
  return bExecuteBytes(text, length, unused, 0, affected, error);
}

bool CNAStatementMariaDB::bExecute(const char* text, intptr_t a, intptr_t b, int64_t* affected,
                                   CNAError* error) {
  if (text == nullptr) text = "";
  return bExecuteBytes(text, std::strlen(text), a, b, affected, error);
}

bool CNAStatementMariaDB::bExecuteBytes(const char* text, size_t length, intptr_t, intptr_t b,
                                        int64_t* affected, CNAError* error) {
  if (text == nullptr) {
    text = "";
    length = 0;
  }
  // The part settings hold for this execution only.
  const int64_t part = m_nStreamPart;
  const int64_t part_bytes = m_nPartBytes;
  const bool reversed = m_bReverseParts;
  m_nStreamPart = 0;
  m_nPartBytes = 0;
  m_bReverseParts = false;
  // Executing again frees the open result first (an unbuffered one would
  // leave the connection out of sync).
  if (m_pResult != nullptr && !bCloseResult(error)) return false;
  m_nPartRowsRead = 0;
  LinkLock lock(m_pLink);
  if (m_pConnection != nullptr && m_pConnection->bTransactionLost(error)) return false;
  MYSQL* handle = m_pLink != nullptr ? m_pLink->pGetClientHandle() : nullptr;
  if (handle == nullptr) {
    if (error != nullptr) error->SetErrorMessage(0, kSite, kSiteNotOpen, m_pConnection, 79);
    return false;
  }
  // Bytes beyond ASCII in a conversation the program switched to another
  // set would be read as other characters (a lead byte can swallow the
  // closing quote of a name or literal).
  if (NAHasByteBeyondAscii(text, length) && m_pLink->bConversationChanged(error)) return false;
  m_pLink->NoteStatementSent();
  int status = 0;
  if (!bGuard(error, kSiteQuery, [&] {
        status = gMariaDB.mysql_real_query(handle, text, static_cast<unsigned long>(length));
      })) {
    return false;
  }
  if (status == 0) m_pLink->NoteSessionState();
  if (status != 0) {
    // Only the start a report shows: the text may hold a value of many
    // megabytes.
    constexpr size_t kShownBytes = 20 * 1024;
    std::u16string wide =
        Widen(text, length < kShownBytes ? length : kShownBytes, m_pLink->nGetServerCodePage());
    OnError(handle, kSite, kSiteQueryError, wide.c_str(), wide.size(), length, error);
    (void)b;
    return false;
  }
  bool result = true;
  if (affected != nullptr) {
    my_ulonglong rows = 0;
    if (bGuard(error, kSiteAffectedRows, [&] { rows = gMariaDB.mysql_affected_rows(handle); })) {
      *affected = rows == static_cast<my_ulonglong>(-1) ? 0 : static_cast<int64_t>(rows);
    } else {
      *affected = 0;
      result = false;
    }
  }
  // The pages the result's texts came in and go to, asked once, not per cell.
  m_nResultServerPage = m_pLink->nGetServerCodePage();
  m_nResultHostPage = m_pLink->nGetHostCodePage();
  const bool stream = part > 0 && m_nStoreMode == 1;
  bool taken = m_nStoreMode == 1 && !stream ? bStoreResult(handle, error)
                                            : bUseResult(handle, error);
  result = result && taken;
  if (m_nColumnCount != 0 && m_pResult != nullptr) {
    bool loaded = bLoadColumns(error);
    result = result && loaded;
  }
  if (stream && m_pResult != nullptr) {
    // The rows come in parts; the stream stays open for the next ones.
    m_bParted = true;
    m_bPartsReversed = reversed;
    m_nPartRows = part;
    m_nPartBytesHeld = part_bytes;
    m_nPartBytesNext = part_bytes > kFirstPartBytes && part >= kReadAheadRows ? kFirstPartBytes
                                                                               : part_bytes;
    m_bStreamOpen.store(true, std::memory_order_release);
    m_pLink->SetOpenStream(this);
    bool filled = bFillPart(error);
    result = result && filled;
    // A result whose rows all came in the first part (a read of one row)
    // is over already: only a stream still open is watched.
    if (m_bStreamOpen.load(std::memory_order_relaxed)) NAStreamWatch::Watch(this, m_pLink);
    if (filled) ReadNextPartAhead();
  }
  return result;
}

bool CNAStatementMariaDB::bStoreResult(MYSQL* handle, CNAError* error) {
  bool result = true;
  bool multi = m_pLink->bLinkMultiResults();
  m_apRowOffsets.clear();
  for (int walk = 0; walk < kMaxResultSets; ++walk) {
    m_pResult = nullptr;
    const bool stored =
        bGuard(error, kSiteStore, [&] { m_pResult = gMariaDB.mysql_store_result(handle); });
    m_nState = 1;
    if (!stored) {
      // The walk ends here: the result it did not take is still on the
      // wire, and walking on would report that as a later statement's
      // failure.
      m_nRowCount = 0;
      m_nColumnCount = 0;
      return false;
    }
    if (m_pResult != nullptr) break;
    unsigned int number = 0;
    if (!bGuard(error, kSiteErrnoStore, [&] { number = gMariaDB.mysql_errno(handle); })) {
      result = false;
    }
    if (number != 0) {
      bConnectionError(handle, kSite, kSiteStoreError, error);
      return false;
    }
    int next = -1;
    if (multi && !bGuard(error, kSiteNextResult, [&] { next = gMariaDB.mysql_next_result(handle); })) {
      result = false;
      next = -1;  // a walk whose call raises stops here
    }
    if (next > 0) {
      // A later statement of the text failed: that is an error, not the end.
      bConnectionError(handle, kSite, kSiteLaterStatement, error);
      return false;
    }
    if (next != 0) {
      m_nRowCount = 0;
      m_nColumnCount = 0;
      return result;
    }
    m_pLink->NoteSessionState();
  }
  if (m_pResult == nullptr) {
    m_nRowCount = 0;
    m_nColumnCount = 0;
    return result;
  }
  my_ulonglong rows = 0;
  if (bGuard(error, kSiteNumRows, [&] { rows = gMariaDB.mysql_num_rows(m_pResult); })) {
    m_nRowCount = static_cast<int64_t>(rows);
  } else {
    result = false;
  }
  unsigned int fields = 0;
  if (bGuard(error, kSiteNumFields, [&] { fields = gMariaDB.mysql_num_fields(m_pResult); })) {
    m_nColumnCount = static_cast<int>(fields);
  } else {
    result = false;
  }
  if (!multi) return result;
  // Read and drop the result sets after the one kept, so that the
  // connection is free for the next command.
  for (int walk = 0; walk < kMaxResultSets; ++walk) {
    int next = -1;
    if (!bGuard(error, kSiteDrainNext, [&] { next = gMariaDB.mysql_next_result(handle); })) {
      return false;
    }
    if (next > 0) {
      bConnectionError(handle, kSite, kSiteLaterStatement, error);
      return false;
    }
    if (next != 0) return result;
    m_pLink->NoteSessionState();
    MYSQL_RES* extra = nullptr;
    if (!bGuard(error, kSiteDrainStore, [&] { extra = gMariaDB.mysql_store_result(handle); })) {
      result = false;
    }
    if (extra != nullptr &&
        !bGuard(error, kSiteDrainFree, [&] { gMariaDB.mysql_free_result(extra); })) {
      result = false;
    }
  }
  return result;
}

bool CNAStatementMariaDB::bUseResult(MYSQL* handle, CNAError* error) {
  bool result = true;
  m_apRowOffsets.clear();
  m_pResult = nullptr;
  if (!bGuard(error, kSiteUse, [&] { m_pResult = gMariaDB.mysql_use_result(handle); })) {
    result = false;
  }
  m_nState = 1;
  if (m_pResult != nullptr) {
    m_bUnbuffered = true;
    m_pLink->AddOpenUnbufferedResult(1);
    m_nRowCount = kUnknownRowCount;
    unsigned int fields = 0;
    if (!bGuard(error, kSiteNumFieldsUse, [&] { fields = gMariaDB.mysql_num_fields(m_pResult); })) {
      return false;
    }
    m_nColumnCount = static_cast<int>(fields);
    return result;
  }
  unsigned int number = 0;
  if (!bGuard(error, kSiteErrnoUse, [&] { number = gMariaDB.mysql_errno(handle); })) {
    result = false;
  }
  if (number != 0) {
    bConnectionError(handle, kSite, kSiteUseError, error);
    return false;
  }
  m_nRowCount = 0;
  m_nColumnCount = 0;
  return result;
}

bool CNAStatementMariaDB::bClearState(CNAError* error) {
  bool ok = bCloseResult(error);
  m_nState = 0;
  return ok;
}

bool CNAStatementMariaDB::bCloseResult(CNAError* error) {
  if (m_pResult == nullptr) {
    // A row made on the client (bTakeLocalRow) has no result of the
    // library's behind it.
    if (m_bParted) ResetResultFields();
    m_nState = 0;
    SetUnbufferedDone();
    return true;
  }
  bool result = true;
  {
    LinkLock lock(m_pLink);
    if (m_bParted) {
      EndStream();
    } else if (m_bUnbuffered) {
      // Read the rest off the wire so that the connection can be used again.
      for (;;) {
        MYSQL_ROW row = pFetchRawRow(0, error);
        if (row == nullptr) break;
      }
    }
    MYSQL_RES* held = m_pResult;
    if (!bGuard(error, kSiteFree, [&] { gMariaDB.mysql_free_result(held); })) result = false;
    ResetResultFields();
  }
  m_nState = 0;
  return result;
}

void CNAStatementMariaDB::OnError(MYSQL* handle, uint32_t major, uint32_t minor,
                                  const char16_t* text, size_t length, size_t byte_length,
                                  CNAError* error) {
  if (error == nullptr) {
    // Nothing is reported, but a transaction the failure ended is noted.
    bConnectionError(handle, major, minor, nullptr);
    return;
  }
  // The report notes a transaction the failure ended (a lost link among
  // them).
  ReportError(handle, major, minor, text, length, 0, error);
  const int32_t code = error->nGetBaseCode();
  // A link lost inside a transaction is left as it is: reopening it would
  // carry on outside the transaction.
  if ((code == 2006 || code == 2013) && m_pConnection->bTransactionLost(nullptr)) return;
  if (code != 2006 || error->bIsSilent()) return;
  // The server went away: perhaps the text was larger than its packet limit.
  CNAError probe;
  probe.SetSilent(true);
  auto read_limit = [&](CAny* value) {
    CNAStatementMariaDB query(m_pConnection);
    return query.bExecuteFetchAll(u"show variables like 'max_allowed_packet'", *value, 1, &probe);
  };
  CAny value;
  bool read = read_limit(&value);
  if (!read && probe.nGetBaseCode() == 2006 && m_pLink->nGetOpenUnbufferedResults() == 0) {
    // Reopening would strand the unbuffered results of other statements.
    probe.Reset();
    if (m_pLink->bReopen(&probe)) read = read_limit(&value);
  }
  if (!read || value.bEstNull() || value.nGetCode() == 0) return;
  if (value.nConvertType(9) >= 100) return;
  int64_t limit = 0;
  if (value.nGetI8(&limit) != 0) return;
  if (limit > 0 && static_cast<uint64_t>(limit) < byte_length) {
    std::u16string start(text, length < 20 ? length : 20);
    error->SetErrorMessage(0, kSite, kSitePacket, m_pConnection, 760101,
                           m_pLink->pszGetLinkDataSource(), static_cast<int32_t>(2006),
                           static_cast<int64_t>(limit), static_cast<int64_t>(byte_length),
                           start.c_str());
    error->SetBaseCode(2006);
  }
}

// ---- rows ------------------------------------------------------------------

bool CNAStatementMariaDB::bLoadColumns(CNAError* error) {
  int n = m_nColumnCount;
  if (!bAllocateColumns(n)) {
    if (error != nullptr) error->SetErrorMessage(0, kSite, kSiteColumns, m_pConnection, 12);
    return false;
  }
  if (n == 0 || m_pResult == nullptr) return true;
  MYSQL_FIELD* fields = nullptr;
  if (!bGuard(error, kSiteFetchFields, [&] { fields = gMariaDB.mysql_fetch_fields(m_pResult); }) ||
      fields == nullptr) {
    return false;
  }
  uint32_t code_page = m_pLink->nGetServerCodePage();
  NAServerVersion version = m_pLink->clGetServerVersion();
  for (int i = 0; i < n; ++i) {
    const MYSQL_FIELD& f = fields[i];
    CNAResultColumn& c = m_pColumns[i];
    c.m_strName.SetFromMultiByte(f.name != nullptr ? f.name : "", code_page);
    c.m_strTable.SetFromMultiByte(f.org_table != nullptr ? f.org_table : "", code_page);
    c.m_strOriginalName.SetFromMultiByte(f.org_name != nullptr ? f.org_name : "", code_page);
    c.m_strDatabase.SetFromMultiByte(f.db != nullptr ? f.db : "", code_page);
    c.m_nServerType = static_cast<int32_t>(f.type);
    c.m_nLength = static_cast<int64_t>(f.length);
    c.m_nScale = static_cast<int32_t>(f.decimals);
    c.m_nCharset = static_cast<int32_t>(f.charsetnr);
    c.m_nFlags = f.flags;
    c.m_nMaxLength = static_cast<int64_t>(f.max_length);
    m_nColumnWidths += static_cast<int64_t>(f.max_length);
    uint64_t length = f.length;
    if (length == 0 && f.max_length != 0) length = f.max_length;
    if (f.type == MYSQL_TYPE_NEWDECIMAL || f.type == MYSQL_TYPE_DECIMAL) {
      // Display length = digits + point (scale > 0) + sign (signed).
      int64_t digits = static_cast<int64_t>(length) - c.m_nScale - (c.m_nScale > 0 ? 1 : 0) -
                       ((f.flags & UNSIGNED_FLAG) != 0 ? 0 : 1);
      c.m_nPrecision = static_cast<int32_t>(digits);
    }
    int type = 0;
    int size = 0;
    NAFieldTypeToColumnType(&type, &size, static_cast<int>(f.type),
                            length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(length),
                            c.m_nPrecision, c.m_nScale, f.charsetnr, f.flags, code_page, version);
    c.m_nColumnType = type;
    c.m_nSize = size;
  }
  return true;
}

bool CNAStatementMariaDB::bFetchNext(intptr_t, CNAError* error) {
  if (m_nRowCount <= 0) return true;
  return bFetchRow(error);
}

MYSQL_ROW CNAStatementMariaDB::pFetchRawRow(intptr_t, CNAError* error) {
  MYSQL_ROW row = nullptr;
  if (m_pResult == nullptr) return nullptr;
  bGuard(error, kSiteFetchRow, [&] { row = gMariaDB.mysql_fetch_row(m_pResult); });
  return row;
}

bool CNAStatementMariaDB::bFetchRow(CNAError* error) {
  if (m_bParted) {
    // The part is held by the statement: no client call, no lock.
    if (m_nCurrentRow + 1 >= m_nRowCount) {
      m_pRow = nullptr;
      m_pLengths = nullptr;
      m_bEndOfRows = true;
      return true;
    }
    ++m_nCurrentRow;
    PointAtPartRow(m_nCurrentRow);
    m_bEndOfRows = false;
    m_nPartReads.store(m_nPartReads.load(std::memory_order_relaxed) + 1,
                       std::memory_order_relaxed);
    return true;
  }
  bool result = true;
  LinkLock lock(m_pLink);
  MYSQL_ROWS* at = !m_bUnbuffered && m_pResult != nullptr ? m_pResult->data_cursor : nullptr;
  MYSQL_RES* source = m_pResult;
  MYSQL_ROW row = nullptr;
  // A fetch that raised was reported by its guard: no row, and a failure.
  const bool raised =
      source != nullptr &&
      !bGuard(error, kSiteFetchRow, [&] { row = gMariaDB.mysql_fetch_row(source); });
  m_pRow = row;
  if (m_pRow == nullptr) {
    m_pLengths = nullptr;
    MYSQL* handle = m_pLink != nullptr ? m_pLink->pGetClientHandle() : nullptr;
    unsigned int number = 0;
    bool read = !raised && handle != nullptr &&
                bGuard(error, kSiteErrnoFetch, [&] { number = gMariaDB.mysql_errno(handle); });
    if (raised) {
      result = false;
    } else if (!read || number != 0) {
      if (handle != nullptr) bConnectionError(handle, kSite, kSiteFetchError, error);
      result = false;
    }
    m_bEndOfRows = true;
    SetUnbufferedDone();
    return result;
  }
  ++m_nCurrentRow;
  if (at != nullptr && m_nCurrentRow >= 0) {
    size_t row = static_cast<size_t>(m_nCurrentRow);
    if (m_apRowOffsets.size() <= row) m_apRowOffsets.resize(row + 1, nullptr);
    m_apRowOffsets[row] = at;
  }
  MYSQL_RES* held = m_pResult;
  if (!bGuard(error, kSiteLengths, [&] { m_pLengths = gMariaDB.mysql_fetch_lengths(held); })) {
    m_pLengths = nullptr;
    result = false;
  }
  m_bEndOfRows = false;
  return result;
}

bool CNAStatementMariaDB::bSeekRow(int32_t n, CNAError* error) {
  if (m_bParted && n >= 0 && n <= m_nRowCount) {
    m_nCurrentRow = static_cast<int64_t>(n) - 1;
    m_pRow = nullptr;
    m_pLengths = nullptr;
    return true;
  }
  if (m_pResult == nullptr || m_bParted || m_bUnbuffered || m_nStoreMode != 1) {
    if (error != nullptr) error->SetErrorMessage(0, kSite, kSiteSeekState, m_pConnection, 8);
    return false;
  }
  if (n < 0 || n > m_nRowCount) {
    if (error != nullptr) {
      error->SetErrorMessage(0, kSite, kSiteSeekState, m_pConnection, 11, static_cast<int32_t>(n));
    }
    return false;
  }
  m_nCurrentRow = static_cast<int64_t>(n) - 1;
  MYSQL_RES* held = m_pResult;
  bool ok = true;
  if (static_cast<size_t>(n) < m_apRowOffsets.size() && m_apRowOffsets[n] != nullptr) {
    // A row fetched before: its place in the row list, as a row seek sets.
    held->data_cursor = m_apRowOffsets[n];
  } else {
    ok = bGuard(error, kSiteSeek, [&] {
      gMariaDB.mysql_data_seek(held, static_cast<my_ulonglong>(m_nCurrentRow + 1));
    });
    if (ok && held->data != nullptr && m_nRowCount > 0 &&
        m_apRowOffsets.size() < static_cast<size_t>(m_nRowCount)) {
      // A row not fetched yet (a walk backward starts at the last): the
      // place of every row, in one pass over the row list, so that the
      // rows before it are not each found by a walk from the list's head.
      m_apRowOffsets.resize(static_cast<size_t>(m_nRowCount), nullptr);
      size_t row = 0;
      for (MYSQL_ROWS* at = held->data->data; at != nullptr && row < m_apRowOffsets.size();
           at = at->next, ++row) {
        m_apRowOffsets[row] = at;
      }
    }
  }
  m_pRow = nullptr;
  m_pLengths = nullptr;
  return ok;
}

// ---- streamed parts

void CNAStatementMariaDB::ClearPart() { m_stPart.Clear(); }

namespace {

// Room for a row's cell places, made when the column count changes (out of
// line: every row of a part takes the path that finds it made).
[[gnu::noinline]] void SizeRowPlaces(size_t columns, std::vector<char*>* row,
                                     std::vector<unsigned long>* lengths) {
  row->assign(columns, nullptr);
  lengths->assign(columns, 0);
}

}  // namespace

void CNAStatementMariaDB::PointAtPartRow(int64_t n) {
  const size_t columns = static_cast<size_t>(m_nColumnCount);
  if (m_apPartRow.size() != columns) [[unlikely]] {
    SizeRowPlaces(columns, &m_apPartRow, &m_anPartLengths);
  }
  m_stPart.PointAt(m_bPartsReversed ? m_stPart.rows - 1 - n : n, columns, m_apPartRow.data(),
                   m_anPartLengths.data());
  m_pRow = m_apPartRow.data();
  m_pLengths = m_anPartLengths.data();
}

int64_t CNAStatementMariaDB::nNextPartBytes() {
  const int64_t bytes = m_nPartBytesNext;
  if (bytes < m_nPartBytesHeld) m_nPartBytesNext = std::min(2 * bytes, m_nPartBytesHeld);
  return bytes;
}

bool CNAStatementMariaDB::bFillPart(CNAError* error) {
  CallInLoan();
  MYSQL* handle = m_pLink != nullptr ? m_pLink->pGetClientHandle() : nullptr;
  NAFillStreamPart(m_pResult, handle, static_cast<size_t>(m_nColumnCount), m_nPartRows,
                   nNextPartBytes(), &m_stPart);
  return bTakePart(error);
}

bool CNAStatementMariaDB::bTakePart(CNAError* error) {
  m_pRow = nullptr;
  m_pLengths = nullptr;
  m_nCurrentRow = -1;
  m_bEndOfRows = true;
  bool result = true;
  if (m_stPart.failed_site != 0) {
    // A client call threw: reported as a guarded call reports it.
    GuardFailed(error, m_stPart.failed_site,
                m_stPart.failed_function.empty() ? nullptr : m_stPart.failed_function.c_str());
    result = false;
  }
  if (m_stPart.ended) {
    // The end of the stream, or a failure reading it: either way the
    // connection is free again.
    MYSQL* handle = m_pLink != nullptr ? m_pLink->pGetClientHandle() : nullptr;
    if (result && m_stPart.errno_at_end != 0 && handle != nullptr) {
      bConnectionError(handle, kSite, kSitePartError, error);
      result = false;
    }
    StreamOver();
  }
  m_nRowCount = result ? m_stPart.rows : 0;
  m_nPartRowsRead += m_nRowCount;
  return result;
}

void CNAStatementMariaDB::StreamOver() {
  m_bStreamOpen.store(false, std::memory_order_release);
  SetUnbufferedDone();
  m_pLink->SetOpenStream(nullptr);
  NAStreamWatch::Forget(this);
  // Nothing more to read ahead: the thread ends (it waits for no lock).
  m_pReader.reset();
}

void CNAStatementMariaDB::ReadNextPartAhead() {
  if (!m_bStreamOpen.load(std::memory_order_relaxed) || m_pLink == nullptr) return;
  // Parts of a few rows (fetches the host asked small) are read when they
  // are needed: handing one to the thread would cost about what reading it
  // does.
  if (m_nPartRows < kReadAheadRows) return;
  if (m_pReader == nullptr) {
    try {
      m_pReader = std::make_unique<NAStreamReader>(m_pLink->pGetClientLock());
    } catch (...) {
      // No thread: the parts are read when they are needed.
      return;
    }
  }
  MYSQL_RES* result = m_pResult;
  MYSQL* handle = m_pLink->pGetClientHandle();
  const size_t columns = static_cast<size_t>(m_nColumnCount);
  const int64_t rows = m_nPartRows;
  const int64_t bytes = nNextPartBytes();
  NAStreamPart* next = &m_stNext;
  m_pReader->Start([=] { NAFillStreamPart(result, handle, columns, rows, bytes, next); });
}

bool CNAStatementMariaDB::bReadNextPart(bool* read, CNAError* error) {
  *read = false;
  if (!m_bParted) return true;
  // The reader's job is not waited for: the link's lock is. A job running
  // holds that lock until its part is done; a job not begun yet cannot
  // begin once this thread holds it, and is dropped below, its part read
  // here. A reader that has not begun by the time the part held is used
  // up has had no processor of its own (it was woken onto this thread's,
  // behind it): waiting for it would only add its wake-up and the switch
  // back, with the server's thread waiting too.
  bool ok;
  {
    LinkLock lock(m_pLink);
    if (!m_bStreamOpen.load(std::memory_order_relaxed)) return true;
    *read = true;
    ++m_nExecution;
    if (m_pReader != nullptr && m_pReader->bIsDone()) {
      // The part read ahead becomes the one held; the one held is the room
      // the next is read into.
      CallInLoan();
      std::swap(m_stPart, m_stNext);
      m_pReader->Taken();
      ok = bTakePart(error);
    } else {
      if (m_pReader != nullptr) m_pReader->Cancel();
      ok = bFillPart(error);
    }
    if (ok) ReadNextPartAhead();
  }
  // The next part's job waits for the lock just left. (The reader is made
  // and dropped by the owner only, which this is.)
  if (m_pReader != nullptr) m_pReader->LinkLeft();
  return ok;
}

bool CNAStatementMariaDB::bTakeLocalRow(const std::vector<CNAResultColumn>& columns,
                                        const std::vector<NALocalCell>& cells, uint64_t stamp) {
  if (columns.empty() || columns.size() != cells.size() || m_pLink == nullptr) return false;
  size_t bytes = 0;
  for (const NALocalCell& cell : cells) bytes += cell.bNull ? 0 : cell.strBytes.size() + 1;
  if (bytes >= kNAPartMostBytes) return false;
  // What an execution starts with: the settings asked for it are spent and
  // the result held goes.
  m_nStreamPart = 0;
  m_nPartBytes = 0;
  if (m_pResult != nullptr && !bCloseResult(nullptr)) return false;
  ResetResultFields();
  const int n = static_cast<int>(columns.size());
  if (!bAllocateColumnsToCopy(n)) return false;
  // The array taken again holds these columns already when it was filled
  // under the same stamp.
  if (stamp == 0 || m_nColumnsStamp != stamp) {
    m_nColumnsStamp = 0;
    for (int i = 0; i < n; ++i) m_pColumns[i] = columns[i];
    m_nColumnsStamp = stamp;
  }
  try {
    if (m_stPart.bytes.size() < bytes) m_stPart.bytes.resize(bytes);
    if (m_stPart.cells.size() < columns.size() + 1) m_stPart.cells.resize(columns.size() + 1);
  } catch (...) {
    FreeColumns();
    return false;
  }
  m_stPart.Clear();
  size_t at = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    m_stPart.cells[c] = static_cast<uint32_t>(at) << 1 | (cells[c].bNull ? 1u : 0u);
    if (cells[c].bNull) continue;
    std::memcpy(m_stPart.bytes.data() + at, cells[c].strBytes.data(), cells[c].strBytes.size());
    at += cells[c].strBytes.size();
    m_stPart.bytes[at++] = 0;
  }
  m_stPart.cells[cells.size()] = static_cast<uint32_t>(at) << 1;
  m_stPart.bytes_used = at;
  m_stPart.cells_used = cells.size() + 1;
  m_stPart.rows = 1;
  m_stPart.ended = true;
  m_nColumnCount = n;
  m_nRowCount = 1;
  m_nPartRowsRead = 1;
  m_nPartRows = 1;
  m_nPartBytesHeld = 0;
  m_nPartBytesNext = 0;
  m_bParted = true;
  m_nCurrentRow = -1;
  m_bEndOfRows = true;
  m_nState = 1;
  ++m_nExecution;
  m_nResultServerPage = m_pLink->nGetServerCodePage();
  m_nResultHostPage = m_pLink->nGetHostCodePage();
  return true;
}

void CNAStatementMariaDB::EndStream() {
  if (!m_bStreamOpen.load(std::memory_order_relaxed)) return;
  // The part read ahead was never handed out: dropped with the rest.
  if (m_pReader != nullptr) m_pReader->Cancel();
  if (m_pResult != nullptr) {
    MYSQL_RES* held = m_pResult;
    for (;;) {
      MYSQL_ROW row = nullptr;
      if (!bGuard(nullptr, kSitePartRow, [&] { row = gMariaDB.mysql_fetch_row(held); }) ||
          row == nullptr) {
        break;
      }
    }
  }
  m_bStreamOpen.store(false, std::memory_order_release);
  SetUnbufferedDone();
  if (m_pLink != nullptr) m_pLink->SetOpenStream(nullptr);
  NAStreamWatch::Forget(this);
}

bool CNAStatementMariaDB::bGetRawColumn(int n, const char** text, size_t* length) const {
  if (m_pRow == nullptr || m_pLengths == nullptr || n < 0 || n >= m_nColumnCount) return false;
  *text = m_pRow[n];
  *length = m_pLengths[n];
  return true;
}

namespace {

// Only these characters may stand unquoted (numbers) or between quotes
// (dates and times) in a literal taken from the server's text.
bool AllOf(const char* text, size_t length, const char* allowed) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == 0 || std::strchr(allowed, text[i]) == nullptr) return false;
  }
  return true;
}

// X'..' with the bytes in hexadecimal.
void AppendHexLiteral(const char* bytes, size_t length, std::u16string* out) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  out->reserve(out->size() + length * 2 + 3);
  *out += u"X'";
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 15]);
  }
  out->push_back(u'\'');
}

// A column of characters (not bytes): every string type, ENUM and SET
// included, in a character set other than binary.
bool IsCharacterText(const CNAResultColumn& column) {
  switch (column.m_nServerType) {
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM: case MYSQL_TYPE_SET: case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
      return column.m_nCharset != kNACharsetBinary;
    default:
      return false;
  }
}

}  // namespace

bool CNAStatementMariaDB::bExactCondition(int n, const std::u16string& name,
                                          std::u16string* condition, CNAError* error) {
  const char* text = nullptr;
  size_t length = 0;
  if (bShowsRoundedNumber(n) && bGetRawColumn(n, &text, &length) && text != nullptr) {
    // Only the rounded text is known: every row that shows it matches (the
    // writer finds the stored value before it names the row by it).
    if (!AllOf(text, length, "0123456789+-.eE")) return false;
    *condition = u"CAST(" + name + u" AS CHAR) = '";
    condition->append(text, text + length);
    condition->push_back(u'\'');
    return true;
  }
  if (m_pColumns == nullptr || n < 0 || n >= m_nAllocatedColumns ||
      !IsCharacterText(m_pColumns[n]) || !bGetRawColumn(n, &text, &length)) {
    return CNAStatement::bExactCondition(n, name, condition, error);
  }
  if (text == nullptr) {
    *condition = name + u" IS NULL";
    return true;
  }
  // The server sent the text in the connection's character set, the one
  // CAST(.. AS CHAR) converts to: the bytes received, compared as bytes with
  // the column so converted, match the same characters and no others
  // whatever the column's own character set and collation.
  *condition = u"CAST(CAST(" + name + u" AS CHAR) AS BINARY) = ";
  AppendHexLiteral(text, length, condition);
  return true;
}

bool CNAStatementMariaDB::bExactIsLiteral(int n) const {
  // What bExactCondition leaves to the literal: neither a rounded number
  // nor a character text.
  return m_pColumns != nullptr && n >= 0 && n < m_nAllocatedColumns &&
         !bShowsRoundedNumber(n) && !IsCharacterText(m_pColumns[n]);
}

bool CNAStatementMariaDB::bIsShortValue(int n) const {
  if (m_pColumns == nullptr || n < 0 || n >= m_nAllocatedColumns) return false;
  switch (m_pColumns[n].m_nServerType) {
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM: case MYSQL_TYPE_SET:
      return true;
    default:
      return false;
  }
}

bool CNAStatementMariaDB::bIsNullValue(int n) const {
  const char* text = nullptr;
  size_t length = 0;
  return bGetRawColumn(n, &text, &length) && text == nullptr;
}

bool CNAStatementMariaDB::bMayHaveLostCharacters(int n) const {
  if (m_pColumns == nullptr || n < 0 || n >= m_nAllocatedColumns || m_pRow == nullptr ||
      m_pLengths == nullptr || n >= m_nColumnCount || !IsCharacterText(m_pColumns[n]) ||
      m_pLink == nullptr || m_pLink->nGetServerCodePage() == 65001) {
    return false;
  }
  const char* text = m_pRow[n];
  return text != nullptr && std::memchr(text, '?', m_pLengths[n]) != nullptr;
}

bool CNAStatementMariaDB::bShowsSeveralMembers(int n) const {
  return m_pColumns != nullptr && n >= 0 && n < m_nAllocatedColumns && m_pRow != nullptr &&
         m_pLengths != nullptr && n < m_nColumnCount &&
         (m_pColumns[n].m_nFlags & (ENUM_FLAG | SET_FLAG)) != 0 && m_pRow[n] != nullptr &&
         m_pLengths[n] == 0;
}

bool CNAStatementMariaDB::bShowsRoundedNumber(int n) const {
  // The server writes a single-precision value to six significant digits
  // (0.1 and 0.1000001 both read "0.1").
  return m_pColumns != nullptr && n >= 0 && n < m_nAllocatedColumns && m_pRow != nullptr &&
         n < m_nColumnCount && m_pColumns[n].m_nServerType == MYSQL_TYPE_FLOAT &&
         m_pRow[n] != nullptr;
}

bool CNAStatementMariaDB::bHoldsApproximateNumbers(int n) const {
  if (m_pColumns == nullptr || n < 0 || n >= m_nAllocatedColumns) return false;
  return m_pColumns[n].m_nServerType == MYSQL_TYPE_FLOAT ||
         m_pColumns[n].m_nServerType == MYSQL_TYPE_DOUBLE;
}

bool CNAStatementMariaDB::bIsSetOnUpdate(int n) const {
  return m_pColumns != nullptr && n >= 0 && n < m_nAllocatedColumns &&
         (m_pColumns[n].m_nFlags & ON_UPDATE_NOW_FLAG) != 0;
}

bool CNAStatementMariaDB::bStoredFormType(int n, std::u16string* type) const {
  if (m_pColumns == nullptr || n < 0 || n >= m_nAllocatedColumns) return false;
  const CNAResultColumn& column = m_pColumns[n];
  const int scale = column.m_nScale >= 0 && column.m_nScale <= 6 ? column.m_nScale : 0;
  auto with = [&](const char16_t* name, int64_t a, int64_t b = -1) {
    std::string args = "(" + std::to_string(a) + (b >= 0 ? "," + std::to_string(b) : "") + ")";
    *type = name;
    type->append(args.begin(), args.end());
    return true;
  };
  switch (column.m_nServerType) {
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
      return with(u"DATETIME", scale);
    case MYSQL_TYPE_TIME:
      return with(u"TIME", scale);
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
      *type = u"DATE";
      return true;
    case MYSQL_TYPE_NEWDECIMAL: {
      const int64_t digits = static_cast<int64_t>(column.m_nPrecision) + column.m_nScale;
      if (column.m_nPrecision < 0 || digits < 1 || digits > 65 || column.m_nScale > 38 ||
          (column.m_nFlags & UNSIGNED_FLAG) != 0) {
        return false;
      }
      return with(u"DECIMAL", digits, column.m_nScale);
    }
    case MYSQL_TYPE_FLOAT:
      *type = u"FLOAT";
      return true;
    case MYSQL_TYPE_STRING:
      // BINARY(n) pads with zero bytes; a character column compares
      // without its trailing spaces anyway.
      if (column.m_nCharset != kNACharsetBinary || column.m_nLength <= 0 ||
          column.m_nLength > 255) {
        return false;
      }
      return with(u"BINARY", column.m_nLength);
    default:
      return false;
  }
}

bool CNAStatementMariaDB::bIdentityLiteral(int n, std::u16string* literal, bool* is_null,
                                           CNAError* error) {
  const char* text = nullptr;
  size_t length = 0;
  if (m_pColumns == nullptr || n >= m_nAllocatedColumns || !bGetRawColumn(n, &text, &length)) {
    return CNAStatement::bIdentityLiteral(n, literal, is_null, error);
  }
  literal->clear();
  *is_null = text == nullptr;
  if (*is_null) return true;
  const CNAResultColumn& column = m_pColumns[n];
  auto hex = [&] {
    AppendHexLiteral(text, length, literal);
    return true;
  };
  switch (column.m_nServerType) {
    case MYSQL_TYPE_BIT: {
      // Up to 64 bits, most significant byte first: compared as a number.
      if (length > 8) break;
      uint64_t bits = 0;
      for (size_t i = 0; i < length; ++i) bits = bits << 8 | static_cast<unsigned char>(text[i]);
      char buffer[24];
      auto done = std::to_chars(buffer, buffer + sizeof(buffer), bits);
      literal->assign(buffer, done.ptr);
      return true;
    }
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR: case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      // Every digit as stored.
      if (!AllOf(text, length, "0123456789+-.")) break;
      literal->assign(text, text + length);
      return true;
    case MYSQL_TYPE_FLOAT:
      // Shown rounded to six digits: the text is not the value stored, and
      // a literal made from it would name another row.
      break;
    case MYSQL_TYPE_DOUBLE: {
      // Shown with every digit the value needs: the literal is that double,
      // written with an exponent so that the server reads it as a double.
      double d = 0;
      auto r = std::from_chars(text, text + length, d);
      if (r.ec != std::errc() || r.ptr != text + length) break;
      if (!std::isfinite(d)) break;
      char buffer[64];
      auto done = std::to_chars(buffer, buffer + sizeof(buffer), d, std::chars_format::scientific);
      literal->assign(buffer, done.ptr);
      return true;
    }
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIME:
      if (!AllOf(text, length, "0123456789-: .")) break;
      *literal = u"'";
      literal->append(text, text + length);
      literal->push_back(u'\'');
      return true;
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      if (column.m_nCharset == kNACharsetBinary) return hex();
      return CNAStatement::bIdentityLiteral(n, literal, is_null, error);
    default:
      return CNAStatement::bIdentityLiteral(n, literal, is_null, error);
  }
  // A server text of a form this driver does not know: the row is not
  // named by a value it cannot vouch for (the caller reports it).
  return false;
}

bool CNAStatementMariaDB::bGetColumnValue(CNAValueConverter* value, int n, intptr_t,
                                          CNAError* error) {
  if (m_pRow == nullptr || value == nullptr) return false;
  if (n < 0 || n >= m_nColumnCount || m_pLengths == nullptr || m_pColumns == nullptr ||
      n >= m_nAllocatedColumns) {
    if (error != nullptr) {
      if (n < 0) {
        error->SetErrorMessage(0, kSite, kSiteBadColumn, m_pConnection, 51, static_cast<int32_t>(n));
      } else {
        error->SetErrorMessage(0, kSite, kSiteBadColumn, m_pConnection, 50,
                               static_cast<int32_t>(n), static_cast<int32_t>(m_nColumnCount));
      }
    }
    return false;
  }
  NACellText cell;
  return bGetCellText(n, &cell) && bConvertCellText(value, cell, error);
}

bool CNAStatementMariaDB::bGetCellText(int n, NACellText* cell) const {
  return bGetCellTexts(&n, 1, cell);
}

bool CNAStatementMariaDB::bGetCellTexts(const int* columns, size_t count,
                                        NACellText* cells) const {
  if (m_pRow == nullptr || m_pLengths == nullptr || m_pColumns == nullptr || m_pLink == nullptr) {
    return false;
  }
  const int limit = std::min(m_nColumnCount, m_nAllocatedColumns);
  for (size_t i = 0; i < count; ++i) {
    const int n = columns[i];
    if (n < 0 || n >= limit) return false;
    NACellText* cell = &cells[i];
    cell->pText = m_pRow[n];
    cell->nLength = m_pLengths[n];
    cell->nServerType = m_pColumns[n].m_nServerType;
    cell->nCharset = m_pColumns[n].m_nCharset;
    cell->nServerPage = m_nResultServerPage;
    cell->nHostPage = m_nResultHostPage;
    cell->pfnConvert = &CNAStatementMariaDB::bConvertCellText;
  }
  return true;
}

bool CNAStatementMariaDB::bLendCells(CNADeferredRow* keeper) {
  // Only a row of the part held: the client library's own row lives until
  // its next fetch, which nothing here announces.
  if (!m_bParted || m_pRow == nullptr || m_pRow != m_apPartRow.data()) return false;
  if (m_pBorrower != nullptr && m_pBorrower != keeper) CallInLoan();
  m_pBorrower = keeper;
  return true;
}

bool CNAStatementMariaDB::bConvertCellText(CNAValueConverter* value, const NACellText& cell,
                                           CNAError* error) {
  if (value == nullptr) return false;
  const char* text = cell.pText;
  size_t length = cell.nLength;
  if (text == nullptr) {
    value->Clear();
    return true;
  }
  uint32_t server_page = cell.nServerPage;
  switch (cell.nServerType) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE: {
      // The date part arrives as eight digits.
      char copy[64];
      size_t m = 0;
      for (size_t i = 0; i < length && m < sizeof(copy); ++i) {
        if (text[i] != '-') copy[m++] = text[i];
      }
      if (length > sizeof(copy)) m = length;  // never a date: let it fail as it is
      return m <= sizeof(copy) ? value->bSetFromServerText(copy, m, server_page, error)
                               : value->bSetFromServerText(text, length, server_page, error);
    }
    case MYSQL_TYPE_YEAR: {
      // A year is the first of January of that year.
      int t = value->nGetType();
      if (length == 4 && (t == 24 || t == 26 || t == 128)) {
        char copy[8] = {text[0], text[1], text[2], text[3], '0', '1', '0', '1'};
        return value->bSetFromServerText(copy, 8, server_page, error);
      }
      return value->bSetFromServerText(text, length, server_page, error);
    }
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: {
      int column_type = value->nGetColumnType();
      int source_type = value->nGetSourceType();
      if (column_type == 23 || column_type == 18) return value->bSetBuffer(text, length);
      if (source_type == 23 || source_type == 18 ||
          (source_type == 0 && cell.nCharset == kNACharsetBinary)) {
        if (column_type == 29 || column_type == 30) {
          return value->bSetData(text, length / 2, error);
        }
        int32_t host_page = cell.nHostPage;
        return value->bSetFromServerText(text, length,
                                         host_page > 0 ? static_cast<uint32_t>(host_page) : 1252,
                                         error);
      }
      return value->bSetFromServerText(text, length, server_page, error);
    }
    default:
      return value->bSetFromServerText(text, length, server_page, error);
  }
}

namespace {

// `count` bytes widened to as many units: eight a store, the last ones by
// stores that overlap those made (eight ending at the end, or four twice
// for a short run), never outside the run.
__attribute__((always_inline)) inline void WidenRun(const unsigned char* bytes, char16_t* wide,
                                                   size_t count) {
#if defined(__SSE2__)
  if (count >= 8) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) Widen8(bytes + i, wide + i);
    if (i < count) Widen8(bytes + count - 8, wide + count - 8);
    return;
  }
  if (count >= 4) {
    Widen4(bytes, wide);
    Widen4(bytes + count - 4, wide + count - 4);
    return;
  }
#endif
  for (size_t i = 0; i < count; ++i) wide[i] = bytes[i];
}

// The value made a text value of type 16 of `units` units, as slot 7
// leaves it, for the caller to write; null when its string has no room and
// cannot make it.
__attribute__((always_inline)) inline char16_t* pTextRoom(CAny& out, size_t units) {
  out.SetType(16);
  CXYString<char16_t>& held = static_cast<CAny_ZQDSTRW*>(out.pclHolder())->S();
  if (held.SetLongueur(static_cast<int>(units)) != qg::kXYOk) [[unlikely]] return nullptr;
  return held.pszGetBuffer();
}

// A date as the server writes it, YYYY-MM-DD (a date-time goes on after
// it), with its dashes left out as slot 7 leaves them (eight digits).
__attribute__((noinline)) bool bDateTextInPlace(CAny& out, const unsigned char* bytes,
                                                size_t length) {
  if (!IsAscii(bytes, length)) return false;
  if (length >= 10 && bytes[4] == '-' && bytes[7] == '-') {
    char16_t* wide = pTextRoom(out, length - 2);
    if (wide == nullptr) return false;
    for (size_t i = 0; i < 4; ++i) wide[i] = bytes[i];
    wide[4] = bytes[5];
    wide[5] = bytes[6];
    WidenRun(bytes + 8, wide + 6, length - 8);
    return true;
  }
  size_t units = length;
  for (size_t i = 0; i < length; ++i) units -= bytes[i] == '-' ? 1 : 0;
  if (units == 0) return false;
  char16_t* wide = pTextRoom(out, units);
  if (wide == nullptr) return false;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != '-') *wide++ = bytes[i];
  }
  return true;
}

}  // namespace

bool CNAStatementMariaDB::bColumnTextInPlace(CAny& out, int n) const {
  if (m_pRow == nullptr || m_pLengths == nullptr || m_pColumns == nullptr || n < 0 ||
      n >= m_nColumnCount || n >= m_nAllocatedColumns) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(m_pRow[n]);
  const size_t length = m_pLengths[n];
  // NULL and empty values take slot 7's own way.
  if (bytes == nullptr || length - 1 >= 4096) return false;
  const CNAResultColumn& column = m_pColumns[n];
  switch (column.m_nServerType) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_NEWDECIMAL:
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
      return bDateTextInPlace(out, bytes, length);
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      if (column.m_nCharset == kNACharsetBinary) return false;
      break;
    default:
      return false;
  }
  // ASCII reads the same in every code page the server may send in; any
  // other byte goes through the conversion of the conversation's page.
  // Every byte ASCII first: a value not read here is left as it was.
  if (!IsAscii(bytes, length)) return false;
  char16_t* wide = pTextRoom(out, length);
  if (wide == nullptr) return false;
  WidenRun(bytes, wide, length);
  return true;
}

// ---- copies ----------------------------------------------------------------

int CNAStatementMariaDB::nCopyFrom(const CNAStatement* source, INACopyContext* context,
                                   intptr_t a, intptr_t b) {
  // A statement reached twice in one deep copy is copied once.
  if (context != nullptr && source != nullptr && context->pFindCopy(source) == nullptr) {
    context->bRegisterCopy(source, this);
  }
  int status = CNAStatement::nCopyFrom(source, context, a, b);
  m_pLink = dynamic_cast<INAMariaDBClientLink*>(m_pConnection);
  return status;
}

CNAStatement* CNAStatementMariaDB::pclClone(INACopyContext* context, intptr_t a, intptr_t b) {
  auto* copy = new (std::nothrow) CNAStatementMariaDB();
  if (copy == nullptr) return nullptr;
  try {
    copy->nCopyFrom(this, context, a, b);
  } catch (...) {
    delete copy;
    if (context != nullptr && context->pFindCopy(this) == copy) context->ForgetCopy(this);
    throw;
  }
  return copy;
}
