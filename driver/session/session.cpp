#include "driver/session/session.h"

#include <new>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/copy_context.h"
#include "driver/session/dispatcher.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/core/host_interfaces.h"
#include "driver/session/manager.h"
#include "driver/session/registry.h"
#include "driver/sql/column.h"
#include "driver/sql/file_description.h"
#include "driver/sql/filter.h"
#include "driver/sql/item.h"
#include "driver/sql/query.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/record_source.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/saved_position.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "support/any.h"
#include "support/platform/codepage.h"

namespace {

constexpr uint32_t kSessionSite = 3;

// Whether bytes[0..n) are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool IsUtf8(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char b = bytes[i];
    size_t extra = 0;
    uint32_t code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      code = b & 0x07u;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (bytes[i + k] & 0x3Fu);
    }
    if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// A column of text, 8-bit or UTF-16, plain or memo.
bool IsTextColumnType(int type) {
  return type == kNAColVarChar || type == kNAColText || type == kNAColChar ||
         type == kNAColOneChar || type == kNAColNVarChar || type == kNAColNText;
}

// The value of a text item that the server sent as bytes (a query's binary
// memo bound to a text item): the text those bytes store in the
// conversation's UTF-8. Bytes that are no UTF-8 text stay bytes.
void BytesAsStoredText(CAny* value) {
  if (value == nullptr || value->bEstNull() ||
      (value->nGetCode() != qg::kAnyBIN && value->nGetCode() != qg::kAnyBUFFER)) {
    return;
  }
  const void* data = nullptr;
  int size = 0;
  if (value->pclHolder()->vnGetTexte(&data) != qg::kAnyOk ||
      value->pclHolder()->vnGetTailleSansFin(&size) != qg::kAnyOk || size < 0 ||
      (size > 0 && data == nullptr)) {
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::u16string text;
  if (size > 0 && (!IsUtf8(bytes, static_cast<size_t>(size)) ||
                   !qg::CodePageToUtf16(qg::kCodePageUtf8, static_cast<const char*>(data), size,
                                        &text))) {
    return;
  }
  CAny converted;
  converted.SetDSTRW(text.c_str(), static_cast<int>(text.size()));
  *value = converted;
}

}  // namespace

// ---- notifications

CNAPendingNotifications::~CNAPendingNotifications() {
  try {
    Deliver();
  } catch (...) {
    // A notification never fails the write that queued it.
  }
}

bool CNAPendingNotifications::bAdd(int32_t kind, CNATableAccess* access, intptr_t outcome) {
  if (m_nCount >= 3) return false;
  if (access != nullptr) AddRefBoth(access);
  m_astEntries[m_nCount++] = Entry{kind, access, outcome};
  return true;
}

void CNAPendingNotifications::Deliver() {
  int count = m_nCount;
  m_nCount = 0;
  for (int i = 0; i < count; ++i) {
    Entry entry = m_astEntries[i];
    m_astEntries[i] = Entry{};
    if (m_pSession != nullptr) {
      m_pSession->DeliverNotification(entry.nKind, entry.pAccess, entry.nOutcome);
    }
    if (entry.pAccess != nullptr) ReleaseBoth(entry.pAccess);
  }
}

void CNASession::DeliverNotification(int32_t kind, CNATableAccess* access, intptr_t outcome) {
  if ((m_nNotifyFlags & kNANotifySuppress) != 0) return;
  std::lock_guard<std::mutex> lock(m_muOwner);
  if (m_pOwner == nullptr) return;
  m_pOwner->NotifyOtherSessions(this, kind, reinterpret_cast<intptr_t>(access), outcome, nullptr);
}

void CNASession::SetOwner(CNADispatcher* owner) {
  std::lock_guard<std::mutex> lock(m_muOwner);
  m_pOwner = owner;
}

void CNASession::ClearOwner(CNADispatcher* owner) {
  std::lock_guard<std::mutex> lock(m_muOwner);
  if (m_pOwner == owner) m_pOwner = nullptr;
}

CNADispatcher* CNASession::pclGetOwner() {
  std::lock_guard<std::mutex> lock(m_muOwner);
  return m_pOwner;
}

// ---- construction

// A session is used by one thread at a time, most often the same one: its
// section is biased to that thread.
CNASession::CNASession() { m_clLock.AllowBias(); }

CNASession::CNASession(INAFileDescription* file, CNAConnection* connection) {
  m_clLock.AllowBias();
  m_clCopies.Make();
  m_pConnection = NAAddRef(connection);
  if (file != nullptr) {
    m_piFile = file;
    file->AddRef();
    if (connection != nullptr) {
      connection->bQuoteQualifiedName(nullptr, file->pszGetName(), &m_strQuotedTable);
    }
  }
}

CNASession::~CNASession() {
  // A virtual call from here would not reach an override: the generic
  // close-all runs by name.
  CloseAllGeneric();
  NADrop(m_pActiveFilter);
  m_clCopies.Drop();
  NADrop(m_pQuery);
  NADrop(m_pLogical);
  if (m_piFile != nullptr) m_piFile->Release();
  if (m_piFileCopy != nullptr) m_piFileCopy->Release();
  m_piFile = m_piFileCopy = nullptr;
  NADrop(m_pTableDescription);
  CNAConnection* connection = m_pConnection;
  m_pConnection = nullptr;
  if (connection != nullptr) {
    CNAManager* manager = connection->pclGetManager();
    if (manager != nullptr) {
      manager->bReleaseConnection(connection);
    } else {
      ReleaseBoth(connection);
    }
  }
}

// ---- registry child

bool CNASession::bIsOpen() {
  CNALock lock(&m_clLock);
  return m_bOpen;
}

bool CNASession::bClose(CNAError* /*error*/) {
  CNALock lock(&m_clLock);
  CloseAll();
  return true;
}

void CNASession::SetNameSource(CNARegistry* registry) {
  CNALock lock(&m_clLock);
  m_pNameSource = registry;
}

CNARegistryChild* CNASession::pclCopy(INACopyContext* context, CNAError* error) {
  CNASession* copy = nullptr;
  try {
    copy = pclClone(context);
  } catch (CNAError& thrown) {
    if (error != nullptr) error->SetFrom(&thrown);
    throw;
  }
  if (copy == nullptr && error != nullptr) error->SetOutOfMemory(kSessionSite, 58);
  return copy;
}

// ---- state

const char16_t* CNASession::pszGetFileName() {
  CNALock lock(&m_clLock);
  const char16_t* name = m_piFile != nullptr ? m_piFile->pszGetName() : nullptr;
  return name != nullptr ? name : u"";
}

INAFileDescription* CNASession::pclGetFile() {
  CNALock lock(&m_clLock);
  if (m_piFile != nullptr) m_piFile->AddRef();
  return m_piFile;
}

INAFileDescription* CNASession::pclGetHostDescription() {
  CNALock lock(&m_clLock);
  // The query copy of the description is the host's business; until it is
  // made the description itself stands for it.
  INAFileDescription* file = m_nQueryMode != 0 && m_piFileCopy != nullptr ? m_piFileCopy : m_piFile;
  if (file != nullptr) file->AddRef();
  return file;
}

CNARefCounted* CNASession::pclGetLogicalDescription() {
  CNALock lock(&m_clLock);
  return NAAddRef(m_pLogical);
}

CNASQLGenerator* CNASession::pclNewSQLGenerator() {
  CNAManager* manager = m_pConnection != nullptr ? m_pConnection->pclGetManager() : nullptr;
  CNASQLGenerator* generator = manager != nullptr ? manager->pclNewSQLGenerator(m_pConnection) : nullptr;
  if (generator == nullptr && m_pConnection != nullptr) {
    generator = new (std::nothrow) CNASQLGenerator(m_pConnection);
  }
  return generator;
}

CNARefCounted* CNASession::pclGetSQLHelper(CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_pSQLHelper == nullptr) {
    m_pSQLHelper = NAAddRef(pclNewSQLHelper());
    if (m_pSQLHelper == nullptr) {
      if (error != nullptr) error->SetOutOfMemory(kSessionSite, 61);
      return nullptr;
    }
  }
  return NAAddRef(m_pSQLHelper);
}

bool CNASession::bIsModifyingQuery() {
  CNALock lock(&m_clLock);
  if (m_nQueryMode == 0 || m_pQuery == nullptr) return false;
  int kind = m_pQuery->nGetKind();
  return kind == 3 || kind == 4 || kind == 5;
}

bool CNASession::bIsRawSQL() {
  CNALock lock(&m_clLock);
  return m_nQueryMode != 0 && (m_nFlags & kNASessionRawSQL) != 0;
}

bool CNASession::bHasSeveralSources() {
  CNALock lock(&m_clLock);
  if (m_nQueryMode == 0 || m_pQuery == nullptr) return false;
  int count = 0;
  for (bool restart = true; m_pQuery->pclNextSource(restart) != nullptr; restart = false) {
    ++count;
  }
  return count > 1;
}

bool CNASession::bIsHandledByConnection() {
  CNALock lock(&m_clLock);
  return m_nQueryMode != 0 && (m_nFlags & kNASessionRawSQL) == 0 && m_pQuery != nullptr &&
         m_pConnection != nullptr && m_pConnection->bTakesQueryUnchanged();
}

bool CNASession::bIsQueryReusable() {
  CNALock lock(&m_clLock);
  // A bound query description stays usable until the session drops it.
  return m_nQueryMode != 0 && m_pQuery != nullptr;
}

void CNASession::RefreshDisplayName() {
  CNALock lock(&m_clLock);
  if (m_pNameSource != nullptr) {
    CTString name = m_pNameSource->GetName();
    if (!name.bEstVide()) {
      m_strDisplayName = name;
      return;
    }
  }
  m_strDisplayName = pszGetFileName();
}

int32_t CNASession::nGetQueryIndicator() {
  CNALock lock(&m_clLock);
  return m_nQueryMode;
}

void CNASession::SetTableDescription(CNATableDescription* description) {
  CNALock lock(&m_clLock);
  NAHold(m_pTableDescription, description);
  ++m_nDescriptionSerial;
}
void CNASession::SetQuery(CNAQuery* query) {
  CNALock lock(&m_clLock);
  NAHold(m_pQuery, query);
}
void CNASession::SetRecordSource(CNARefCounted* source) {
  CNALock lock(&m_clLock);
  m_clRecordSource.Set(source);
}
void CNASession::SetLogicalDescription(CNARefCounted* logical) {
  CNALock lock(&m_clLock);
  NAHold(m_pLogical, logical);
  if (m_pQuery != nullptr) m_pQuery->SetLogicalDescription(static_cast<CNAFileDescription*>(logical));
}
void CNASession::SetActiveFilter(CNAFilter* filter) {
  CNALock lock(&m_clLock);
  NAHold(m_pActiveFilter, filter);
}
void CNASession::SetSQLTextObject(CNATableAccess* access) {
  CNALock lock(&m_clLock);
  NAHold(m_pSQLText, access);
}

// ---- table access objects

CNATableAccess* CNASession::pclFindTableAccess(const char16_t* name) {
  CNALock lock(&m_clLock);
  CNARefCounted* object = nullptr;
  if (!m_tabAccess.bFind(name != nullptr ? name : u"", &object)) return nullptr;
  return static_cast<CNATableAccess*>(object);
}

CNATableAccess* CNASession::pclAddTableAccess(const char16_t* name, CNAError* error) {
  CNALock lock(&m_clLock);
  if (name == nullptr) name = u"";
  CNAManager* manager = m_pConnection != nullptr ? m_pConnection->pclGetManager() : nullptr;
  CNATableAccess* access =
      manager != nullptr ? manager->pclNewTableAccess(this, m_pConnection) : nullptr;
  if (access == nullptr && m_pConnection != nullptr) {
    access = new (std::nothrow) CNATableAccess(this, m_pConnection);
  }
  if (access == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kSessionSite, 3);
    return nullptr;
  }
  AddRefBoth(access);
  access->SetNames(name, name);
  if (m_piFile != nullptr && access->pszGetTableName()[0] == 0) {
    access->SetTableName(m_piFile->pszGetName());
  }
  if (!m_tabAccess.bAdd(name, access)) {
    ReleaseBoth(access);
    if (error != nullptr) error->SetOutOfMemory(kSessionSite, 3);
    return nullptr;
  }
  return access;
}

CNATableAccess* CNASession::pclGetTableAccess(const char16_t* name, CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) access = pclAddTableAccess(name, error);
  if (access != nullptr) m_pCurrentAccess = access;
  return access;
}

CNATableAccess* CNASession::pclGetDefaultTableAccess(CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(u"");
  return access != nullptr ? access : pclAddTableAccess(u"", error);
}

CNATableAccess* CNASession::pclGetDefaultOrBeside(CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclGetDefaultTableAccess(error);
  // The host reads along the default object while it is current, and
  // while the record an add made beside its reads is.
  const bool read_along =
      access == m_pCurrentAccess || (m_bAddBesideReads && bAddedIsCurrent());
  if (access == nullptr || !read_along ||
      (access->pclGetResult() == nullptr && !access->bReadsThroughIndex())) {
    return access;
  }
  ReleaseBoth(access);
  CNATableAccess* beside = pclFindTableAccess(kBesideReadsName);
  return beside != nullptr ? beside : pclAddTableAccess(kBesideReadsName, error);
}

CNATableAccess* CNASession::pclGetCurrentOrDefault(CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_pCurrentAccess != nullptr) return NAAddRef(m_pCurrentAccess);
  const char16_t* name = pszGetFileName();
  CNATableAccess* access = pclFindTableAccess(name);
  return access != nullptr ? access : pclAddTableAccess(name, error);
}

void CNASession::VisitTableAccess(const std::function<void(const char16_t*, CNATableAccess*)>& f) {
  CNALock lock(&m_clLock);
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (m_tabAccess.bNext(&cursor, &key, &object)) {
    f(reinterpret_cast<const char16_t*>(key), static_cast<CNATableAccess*>(object));
    ReleaseBoth(object);
  }
}

// ---- saved positions

bool CNASession::bAddSavedPosition(uint32_t serial, CNARefCounted* position) {
  CNALock lock(&m_clLock);
  return m_clPositions.bAdd(serial, position);
}

CNARefCounted* CNASession::pclFindSavedPosition(uint32_t serial) {
  CNALock lock(&m_clLock);
  return m_clPositions.pclFind(serial);
}

void CNASession::ForgetAllPositions() {
  CNALock lock(&m_clLock);
  for (uint32_t serial : m_clPositions.Serials()) ForgetPosition(serial);
  m_clPositions.Clear();
}

void CNASession::ForgetPosition(intptr_t serial) {
  CNALock lock(&m_clLock);
  m_clPositions.Forget(static_cast<uint32_t>(serial));
}

// ---- errors

void CNASession::Fail(CNAError* error, uint32_t minor, uint32_t identifier,
                      const char16_t* argument) {
  if (error == nullptr) return;
  if (argument != nullptr) {
    error->SetErrorMessage(0, kSessionSite, minor, nullptr, identifier, argument);
  } else {
    error->SetErrorMessage(0, kSessionSite, minor, nullptr, identifier);
  }
}

void CNASession::SetFailureLevel(CNAError* error) {
  if (error != nullptr) error->pclGetXError()->nSetNiveau(2);
}

CTString CNASession::DumpIgnored(CNAError& error, const char16_t* file, const char16_t* item) {
  CXError* x = error.pclGetXError();
  std::u16string text = u"Message d'erreur ignoré :";
  text += u"Dump du CXError\r\n";
  text += u"fichier <";
  text += file != nullptr ? file : u"";
  text += u">, rubrique <";
  text += item != nullptr ? item : u"";
  text += u">\r\n";
  text += u"Message d'erreur utilisateur : \r\n";
  text += x->pszGetUserMessage();
  text += u"\r\nMessage d'erreur système : \r\n";
  const char16_t* system = x->pszGetSystemMessage();
  text += system != nullptr ? system : u"";
  text += u"\r\nInformations de debug : \r\n";
  text += x->pszGetDebugMessage();
  if (text.size() > 1000) text.resize(1000);
  return CTString(text.c_str(), text.size());
}

// ---- virtual operations

std::u16string CNASession::ItemName(int32_t item) {
  CNALock lock(&m_clLock);
  NAHostItem host;
  if (m_piFile == nullptr || !m_piFile->bGetItem(item, &host)) return u"";
  const char16_t* name = host.pszSqlName != nullptr ? host.pszSqlName : host.pszName;
  return name != nullptr ? name : u"";
}

// Inline while the map is current: every item read of a walk asks.
inline bool CNASession::bColumnOfItem(int32_t item, int* column, CNAError* error) {
  const int32_t count = m_piFile != nullptr ? m_piFile->nGetItemCount() : 0;
  if (count <= 0) {
    // No items declared: the items are the table's columns, in order.
    *column = item;
    return true;
  }
  if (item >= 0 && item < count && m_nItemColumnsOf == m_nDescriptionSerial &&
      static_cast<size_t>(count) == m_anItemColumns.size()) [[likely]] {
    *column = m_anItemColumns[static_cast<size_t>(item)];
    return true;
  }
  return bColumnOfItemSlow(count, item, column, error);
}

bool CNASession::bColumnOfItemSlow(int32_t count, int32_t item, int* column, CNAError* error) {
  // Its callers hold the lock; `count` > 0.
  *column = -1;
  if (item < 0 || item >= count) {
    if (error != nullptr) {
      error->SetErrorMessage(0, kSessionSite, 31, m_pConnection, 50, static_cast<int32_t>(item),
                             static_cast<int32_t>(count));
    }
    return false;
  }
  if (m_nItemColumnsOf != m_nDescriptionSerial ||
      m_anItemColumns.size() != static_cast<size_t>(count)) {
    // Each item by its name; in query mode an item whose name no column
    // has takes the column at its place when no item names that column.
    std::vector<int> columns(static_cast<size_t>(count), -1);
    std::vector<uint8_t> named;
    CNATableDescription* table = m_pTableDescription;
    const int width = table != nullptr ? table->nGetColumnCount() : 0;
    named.assign(static_cast<size_t>(width), 0);
    for (int32_t i = 0; i < count && table != nullptr; ++i) {
      NAHostItem host;
      if (!m_piFile->bGetItem(i, &host)) continue;
      const char16_t* name = host.pszSqlName != nullptr ? host.pszSqlName : host.pszName;
      if (name == nullptr || name[0] == 0) continue;
      for (int c = 0; c < width; ++c) {
        CNAColumn* candidate = table->pclColumnAt(c);
        if (candidate == nullptr || candidate->bIsComposite()) continue;
        const char16_t* have = candidate->pszGetName();
        if (have != nullptr && CTString(have).bEstEgalI(name)) {
          columns[static_cast<size_t>(i)] = c;
          named[static_cast<size_t>(c)] = 1;
          break;
        }
      }
    }
    if (m_nQueryMode != 0) {
      for (int32_t i = 0; i < count && i < width; ++i) {
        CNAColumn* at = table->pclColumnAt(i);
        if (columns[static_cast<size_t>(i)] < 0 && named[static_cast<size_t>(i)] == 0 &&
            at != nullptr && !at->bIsComposite()) {
          columns[static_cast<size_t>(i)] = i;
        }
      }
    }
    m_anItemColumns.swap(columns);
    m_nItemColumnsOf = m_nDescriptionSerial;
  }
  *column = m_anItemColumns[static_cast<size_t>(item)];
  return true;
}

namespace {

// The rarer ways of an item read, apart so that the common one (a column
// read in place by the current object) keeps a small frame.

// An item the host declared as text over a column of bytes (a query's
// binary memo): the text those bytes store.
[[gnu::noinline]] void ReadDeclaredText(INAFileDescription* file, int32_t item, CAny* value) {
  NAHostItem declared;
  if (file != nullptr && file->bGetItem(item, &declared) && declared.bHasSource &&
      IsTextColumnType(declared.nColumnType)) {
    BytesAsStoredText(value);
  }
}

// Column `column` read from the record the logical description's item of
// that column holds; false with *answered set when that failed, *answered
// clear when no such item answers.
[[gnu::noinline]] bool ReadFromLogical(CNAFileDescription* logical, CNATableDescription* table,
                                       int column, CAny* value, CNAError* error, bool* answered) {
  *answered = false;
  CNAColumn* named = logical != nullptr && table != nullptr && column < table->nGetColumnCount()
                         ? table->pclColumnAt(column)
                         : nullptr;
  CNAItem* held = named != nullptr ? logical->pclFindItemByName(named->pszGetName()) : nullptr;
  if (held == nullptr || held->bIsCompositeKey()) return true;
  *answered = true;
  CAny read;
  if (!held->bReadValue(read, 0, error)) return false;
  if (value != nullptr) *value = read;
  return true;
}

}  // namespace

bool CNASession::bReadItemValue(int32_t item, CAny* value, CNAError* error) {
  CNALock lock(&m_clLock);
  int column = -1;
  if (!bColumnOfItem(item, &column, error)) return false;
  if (column >= 0) {
    // What the host wrote into the record since it was read.
    const CAny* written = m_pEdits ? m_pEdits->pclShown(column) : nullptr;
    if (written != nullptr) {
      if (value != nullptr) *value = *written;
      return true;
    }
    if (m_pCurrentAccess != nullptr) {
      if (!m_pCurrentAccess->bReadColumnItem(column, value, error)) return false;
      // Only bytes are asked about: any other value is left as read.
      if (value != nullptr && !value->bEstNull() &&
          (value->nGetCode() == qg::kAnyBIN || value->nGetCode() == qg::kAnyBUFFER)) [[unlikely]] {
        ReadDeclaredText(m_piFile, item, value);
      }
      return true;
    }
    // No object read it: the logical description's item of that column
    // answers from the record it holds.
    bool answered = false;
    const bool ok = ReadFromLogical(static_cast<CNAFileDescription*>(m_pLogical),
                                    m_pTableDescription, column, value, error, &answered);
    if (answered) return ok;
  }
  // No record, or an item that names no column of the table.
  if (value != nullptr) {
    *value = CAny();
    value->SetNull(true);
  }
  return true;
}

bool CNASession::bWriteItemValue(int32_t item, const CAny* value, CNAError* error) {
  CNALock lock(&m_clLock);
  // Declared items find their columns in the table as the server
  // describes it: a table not open yet opens first.
  if (m_pTableDescription == nullptr && !m_bOpen && m_piFile != nullptr &&
      m_piFile->nGetItemCount() > 0 && !bOpen(0, 0, error)) {
    return false;
  }
  int column = -1;
  if (!bColumnOfItem(item, &column, error)) return false;
  if (column < 0) {
    // The value could never reach the server: refused, not kept aside.
    if (error != nullptr) {
      const char16_t* table =
          m_pTableDescription != nullptr ? m_pTableDescription->pszGetServerName() : nullptr;
      if (table == nullptr || table[0] == 0) table = pszGetFileName();
      std::u16string name = ItemName(item);
      error->SetErrorMessage(0, kSessionSite, 32, m_pConnection, 26, table, name.c_str());
      error->AddTableAndItem(pszGetFileName(), name.c_str());
    }
    return false;
  }
  return bSetColumnValue(column, value, error);
}

bool CNASession::bItemOperation(int32_t item, intptr_t argument, CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_pCurrentAccess == nullptr) return true;
  return m_pCurrentAccess->bBindCheck(argument != 0, item, error);
}

namespace {

// The end of a create, drop, open or delete-all: on success the open flag
// takes its new value, on failure the error is marked (level 2) and the
// flag stays.
bool EndTableOperation(bool ok, bool open_after, bool* open, CNAError* error) {
  if (!ok) {
    CNASession::SetFailureLevel(error);
    return false;
  }
  *open = open_after;
  return true;
}

}  // namespace

bool CNASession::bCreate(intptr_t, int32_t drop_first, CNAError* error) {
  CNALock lock(&m_clLock);
  RefreshDisplayName();
  bool ok = bCreateTable(drop_first != 0, false, error) && bBindDescription(error);
  return EndTableOperation(ok, true, &m_bOpen, error);
}

bool CNASession::bDrop(CNAError* error) {
  CNALock lock(&m_clLock);
  RefreshDisplayName();
  return EndTableOperation(bCreateTable(true, true, error), false, &m_bOpen, error);
}

bool CNASession::bDeleteAll(CNAError* error) {
  CNAPendingNotifications pending(this);
  CNALock lock(&m_clLock);
  RefreshDisplayName();
  return EndTableOperation(bDeleteAllRecords(&pending, error), false, &m_bOpen, error);
}

bool CNASession::bOpenOrCreate(intptr_t a, intptr_t b, CNAError* error) {
  CNALock lock(&m_clLock);
  RefreshDisplayName();
  int32_t exists = 0;
  int32_t matches = 0;
  if (!bDescribeAndCompare(&exists, &matches, error) && exists != 0) {
    SetFailureLevel(error);
    return false;
  }
  if (exists != 0) {
    m_nKeyRange = matches;
    return bOpen(a, b, error);
  }
  if (error != nullptr) error->Reset();
  return bCreate(a, 0, error);
}

bool CNASession::bOpen(intptr_t, intptr_t, CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_bOpen) return true;
  RefreshDisplayName();
  int32_t exists = 0;
  int32_t matches = 0;
  bool ok = bDescribeAndCompare(&exists, &matches, error) && exists != 0 &&
            bBindDescription(error);
  if (ok) m_nKeyRange = matches;
  return EndTableOperation(ok, true, &m_bOpen, error);
}

bool CNASession::bModifyForward(intptr_t record, intptr_t range, intptr_t flags, intptr_t lock,
                                CNAError* error) {
  return bModify(record, range, flags, lock, error);
}

bool CNASession::bUnsupported15(intptr_t, intptr_t, intptr_t, CNAError* error) {
  Fail(error, 10, kNAErrorNotSupported);
  return false;
}
bool CNASession::bUnsupported16(CNAError* error) {
  Fail(error, 11, kNAErrorNotSupported);
  return false;
}
bool CNASession::bUnsupported23(intptr_t, intptr_t, CNAError* error) {
  Fail(error, 5, kNAErrorNotSupported);
  return false;
}
bool CNASession::bUnsupported25(intptr_t, intptr_t, intptr_t, intptr_t, CNAError* error) {
  Fail(error, 7, kNAErrorNotSupported);
  return false;
}
bool CNASession::bUnsupported26(intptr_t, intptr_t, CNAError* error) {
  Fail(error, 29, kNAErrorNotSupported);
  return false;
}
bool CNASession::bUnsupported39(intptr_t, intptr_t, intptr_t, intptr_t, CNAError* error) {
  Fail(error, 13, kNAErrorNotSupported);
  return false;
}

bool CNASession::bResetKeyFilter(const char16_t* name) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = name != nullptr && name[0] != 0 ? pclFindTableAccess(name)
                                                           : NAAddRef(m_pCurrentAccess);
  if (access == nullptr) return true;
  access->ResetKeyFilter();
  ReleaseBoth(access);
  return true;
}

bool CNASession::bHook33(intptr_t out) {
  if (out != 0) *reinterpret_cast<int32_t*>(out) = 0;
  return true;
}

bool CNASession::bCountCurrent(intptr_t flags, CNAError* error, intptr_t out, intptr_t) {
  CNALock lock(&m_clLock);
  return bCount(flags, m_pCurrentAccess, -1, reinterpret_cast<int64_t*>(out), error);
}

bool CNASession::bIsQueryResult(intptr_t out, intptr_t, CNAError*) {
  if (out != 0) *reinterpret_cast<int32_t*>(out) = 1;
  return true;
}


CNATableDescription* CNASession::pclDescribeTable(const char16_t* name, CNAError* error) {
  CNALock lock(&m_clLock);
  if (m_pConnection == nullptr || !m_pConnection->bOpen(error, 0)) return nullptr;
  CNAManager* manager = m_pConnection->pclGetManager();
  if (manager == nullptr) return nullptr;
  return manager->pclGetTableDescriptionByName(m_pConnection, name, error);
}


bool CNASession::bDescribeAndCompare(int32_t* exists, int32_t* matches, CNAError* error) {
  CNALock lock(&m_clLock);
  *exists = 0;
  *matches = 0;
  const char16_t* name = pszGetFileName();
  CNAError probe;
  // A connection that cannot be opened has said why; no table was looked
  // for, so none is said to be missing.
  if (m_pConnection != nullptr && !m_pConnection->bOpen(error != nullptr ? error : &probe, 0)) {
    return false;
  }
  CNATableDescription* description = pclDescribeTable(name, error != nullptr ? error : &probe);
  if (description == nullptr) {
    if (error != nullptr) {
      if (!error->bHasError()) {
        error->SetErrorMessage(11, kSessionSite, 12, nullptr, 15, name);
      } else {
        error->SetUserMessage(28541, name);
      }
    }
    return false;
  }
  *exists = 1;
  bool bound = bBindTableDescription(description, error);
  ReleaseBoth(description);
  if (!bound) return false;
  *matches = 1;
  return true;
}

CNARefCounted* CNASession::pclNewSavedPosition() {
  return NAAddRef(new (std::nothrow) CNASavedPosition());
}

int32_t CNASession::nClassifyError(CNAError* error) {
  if (error == nullptr) return 0;
  if (error->nGetCode() > 0) return error->nGetCode();
  return m_pConnection != nullptr ? m_pConnection->nGetErrorCategory(error->nGetBaseCode()) : 0;
}

CNATableDescription* CNASession::pclNewTableDescription() {
  CNAManager* manager = m_pConnection != nullptr ? m_pConnection->pclGetManager() : nullptr;
  return manager != nullptr ? manager->pclNewTableDescription(m_pConnection) : nullptr;
}

CNARefCounted* CNASession::pclNewSQLHelper() {
  CNAManager* manager = m_pConnection != nullptr ? m_pConnection->pclGetManager() : nullptr;
  return manager != nullptr ? reinterpret_cast<CNARefCounted*>(manager->pclNewIdentityQuery())
                            : nullptr;
}

void CNASession::LockRecord(CNATableAccess* access, CNAError* error) {
  CNALock lock(&m_clLock);
  if (access != nullptr && access->bIsPositionValid() && access->nGetLockMode() == 0) {
    access->bLockCurrentRecord(error);
    access->nSetLockState(1);
  }
}

void CNASession::CloseAll() { CloseAllGeneric(); }

void CNASession::CloseAllGeneric() {
  CNALock lock(&m_clLock);
  DropRecordSource();
  ForgetAllPositions();
  m_pCurrentAccess = nullptr;
  // Close before release: a table access object may outlive the session
  // in a copy context.
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (m_tabAccess.bNext(&cursor, &key, &object)) {
    static_cast<CNATableAccess*>(object)->Close();
    ReleaseBoth(object);
  }
  m_tabAccess.Clear();
  NADrop(m_pSQLHelper);
  if (m_pSQLText != nullptr) m_pSQLText->Close();
  NADrop(m_pSQLText);
  m_bOpen = false;
}

bool CNASession::bCheckNoRange(intptr_t record, intptr_t range, CNAError* error) {
  if (record == 0 && range == 0) return true;
  Fail(error, 14, 18);
  return false;
}

// ---- operations the dispatcher calls directly

bool CNASession::bIsAtEnd(const char16_t* name, intptr_t out, CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) {
    Fail(error, 17, 5, name != nullptr ? name : u"");
    return false;
  }
  if (out != 0) *reinterpret_cast<int32_t*>(out) = access->bIsOutOfRange() ? 1 : 0;
  ReleaseBoth(access);
  return true;
}

bool CNASession::bIsFoundAndInRange(const char16_t* name, intptr_t found, intptr_t in_range,
                                    CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) {
    Fail(error, 18, 5, name != nullptr ? name : u"");
    return false;
  }
  bool f = false;
  bool r = false;
  access->GetFoundAndInRange(&f, &r);
  if (found != 0) *reinterpret_cast<int32_t*>(found) = f ? 1 : 0;
  if (in_range != 0) *reinterpret_cast<int32_t*>(in_range) = r ? 1 : 0;
  ReleaseBoth(access);
  return true;
}

bool CNASession::bLockRecordOf(const char16_t* name, CNAError* error) {
  CNALock lock(&m_clLock);
  // The filter kept by the last filter setting is in force again on the
  // object that holds it.
  if (m_pActiveFilter != nullptr) {
    CNAFilter* kept = m_pActiveFilter;
    VisitTableAccess([kept](const char16_t*, CNATableAccess* other) {
      if (other->pclGetFilter() == kept) other->pclActivateFilter();
    });
  }
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) return true;
  // Lock mode 2: the record goes into record cache 1 and the object holds
  // that entry as its locked record.
  if (access->bIsPositionValid() && access->nGetLockMode() == 0 &&
      access->bLockCurrentRecord(error)) {
    access->nSetLockState(2);
    int32_t entry = nCacheRecord(access, error);
    ReleaseLockedEntry(access);
    access->m_nLockedEntry = entry;
  }
  ReleaseBoth(access);
  return true;
}

void CNASession::DeactivateFilterOf(const char16_t* name) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) return;
  if (m_pActiveFilter != nullptr && access->pclGetFilter() == m_pActiveFilter) {
    NADrop(m_pActiveFilter);
  }
  access->DeactivateFilter();
  ReleaseBoth(access);
}

bool CNASession::bGetPositionPerMille(const char16_t* name, int32_t* out, CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclFindTableAccess(name);
  if (access == nullptr) {
    Fail(error, 1, 7, name != nullptr ? name : u"");
    return false;
  }
  bool ok = access->bGetPositionPerMille(out, error);
  ReleaseBoth(access);
  return ok;
}

bool CNASession::bGoToPerMille(const char16_t* name, int32_t value, intptr_t, CNAError* error) {
  CNALock lock(&m_clLock);
  CNATableAccess* access = pclGetTableAccess(name, error);
  if (access == nullptr) return false;
  bool ok = access->bGoToPerMille(value, error);
  ReleaseBoth(access);
  return ok;
}

void CNASession::LockAllRecords() {
  CNALock lock(&m_clLock);
  // Only a session that locks records: one whose objects hold no lock
  // keeps its walks (a lock stops a walk streaming and makes its next
  // fetch go on from the locked record).
  bool holds = false;
  VisitTableAccess([&holds](const char16_t*, CNATableAccess* access) {
    if (access->nGetLockMode() != 0) holds = true;
  });
  if (!holds) return;
  // The transaction that ended held the locks: every positioned object
  // that holds none locks its record (objects already locked keep theirs).
  CNAError dropped;
  VisitTableAccess(
      [this, &dropped](const char16_t*, CNATableAccess* access) { LockRecord(access, &dropped); });
}

void CNASession::TakeBackRowsHeld(const char16_t* savepoint) {
  CNALock lock(&m_clLock);
  if (m_bAddedInTransaction) {
    bool kept = false;
    for (size_t n = 0; savepoint != nullptr && n < m_astrSavepointsSinceAdd.size(); ++n) {
      if (m_astrSavepointsSinceAdd[n].bEstEgalI(savepoint)) {
        // The server forgets the savepoints set after it.
        m_astrSavepointsSinceAdd.resize(n + 1);
        kept = true;
        break;
      }
    }
    if (!kept) {
      m_bAddedInTransaction = false;
      m_astrSavepointsSinceAdd.clear();
      m_bAddTakenBack = true;
    }
  }
  if ((m_nRecordFlags & 0x80u) != 0) m_clDeletedInTransaction.NoteRollback();
  m_clCopies.ReleaseCurrent();
  VisitTableAccess([savepoint](const char16_t*, CNATableAccess* access) {
    access->TakeBackRowsHeld(savepoint);
  });
  // Deleted after the savepoint rolled back to: the record is its row
  // again, named as it stood at the savepoint.
  if ((m_nRecordFlags & 0x80u) != 0 && m_pCurrentAccess != nullptr &&
      m_pCurrentAccess->bCurrentDeleteTakenBack()) {
    m_nRecordFlags &= ~0x80u;
    m_clDeletedInTransaction.Settle();
    NAEditRecord* edits = pclEditsIfAny();
    if (edits != nullptr) {
      edits->aclDeleted.clear();
      edits->astrDeletedForm.clear();
    }
  }
}

void CNASession::NoteSavepoint(NASavepointChange change, const char16_t* name) {
  CNALock lock(&m_clLock);
  if (m_bAddedInTransaction) {
    const char16_t* named = name != nullptr ? name : u"";
    size_t at = 0;
    while (at < m_astrSavepointsSinceAdd.size() && !m_astrSavepointsSinceAdd[at].bEstEgalI(named)) {
      ++at;
    }
    if (change == NASavepointChange::kReleased) {
      if (at < m_astrSavepointsSinceAdd.size()) m_astrSavepointsSinceAdd.resize(at);
    } else {
      // A name set again stands where it is set now.
      if (at < m_astrSavepointsSinceAdd.size()) {
        m_astrSavepointsSinceAdd.erase(m_astrSavepointsSinceAdd.begin() +
                                       static_cast<std::ptrdiff_t>(at));
      }
      try {
        m_astrSavepointsSinceAdd.emplace_back(named);
      } catch (...) {
        // Not kept: a rollback to it is taken for one before the add.
      }
    }
  }
  VisitTableAccess([change, name](const char16_t*, CNATableAccess* access) {
    access->NoteSavepoint(change, name);
  });
}

void CNASession::SettleRowsWritten() {
  CNALock lock(&m_clLock);
  m_bAddedInTransaction = false;
  m_astrSavepointsSinceAdd.clear();
  VisitTableAccess([](const char16_t*, CNATableAccess* access) { access->SettleRowsWritten(); });
}

void CNASession::ApplyNotification(int32_t kind, intptr_t, intptr_t, CNAError*) {
  CNALock lock(&m_clLock);
  if (kind < 2 || kind > 5) return;
  // Another session of the table wrote: the cached current record may be
  // stale, and every open position re-reads its record at its next move.
  m_clCopies.ReleaseCurrent();
  uint32_t cursor = 0;
  uintptr_t key = 0;
  CNARefCounted* object = nullptr;
  while (m_tabAccess.bNext(&cursor, &key, &object)) {
    CNATableAccess* access = static_cast<CNATableAccess*>(object);
    if (access->bIsPositionValid()) access->nSetLockState(2);
    ReleaseBoth(object);
  }
}
