// Slots 71, 72 and 74: creating and dropping the table with its indexes,
// emptying it, naming its indexes. The statements run through a table
// access object of the session, under the session's lock.
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/core/index_texts.h"
#include "driver/session/session.h"
#include "driver/session/write_parts.h"
#include "driver/sql/column.h"
#include "driver/sql/oversized_type.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"

namespace {

using namespace nawrite;

// Runs a text on a table access object through a fresh generator.
bool RunText(CNASession* session, CNATableAccess* access, const std::u16string& text, int kind,
             CNAError* error) {
  CNASQLGenerator* generator = session->pclNewSQLGenerator();
  if (generator == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 68);
    return false;
  }
  AddRefBoth(generator);
  generator->SetWriteKind(kind);
  bool ok = generator->bSetRawText(text.c_str()) && access->bBindGenerator(generator, error) &&
            access->bExecute(0, 0, nullptr, error);
  ReleaseBoth(generator);
  return ok;
}

}  // namespace

bool CNASession::bIndexName(int32_t item, CTString* out, CNAError* error) {
  CNALock guard(&m_clLock);
  out->RAZ();
  CNAColumn* key = m_pTableDescription != nullptr ? m_pTableDescription->pclKeyAt(item) : nullptr;
  if (key == nullptr || !key->bIsComposite()) {
    out->Set(NATemporaryIndexName().c_str());
    return true;
  }
  if (m_pConnection->bIndexNamesNeedNoTablePrefix()) {
    // The name goes into CREATE INDEX: quoted like every other name.
    return m_pConnection->bQuoteName(error, key->pszGetName(), out);
  }
  std::u16string name = Text(pszGetFileName()) + u"_" + Text(key->pszGetName());
  return m_pConnection->bQuoteName(error, name.c_str(), out);
}

bool CNASession::bCreateTable(bool drop_first, bool drop_only, CNAError* error) {
  CNALock guard(&m_clLock);
  CloseAll();
  if (!m_pConnection->bIsOpen() && !m_pConnection->bOpen(error, 0)) return false;
  if (!drop_only) {
    // The table as the host describes it.
    CNATableDescription* table = pclNewTableDescription();
    if (table == nullptr) {
      if (error != nullptr) error->SetOutOfMemory(kSite, 71);
      return false;
    }
    AddRefBoth(table);
    table->SetName(pszGetFileName());
    bool described = table->bApplyFileDescription(m_piFile, error);
    if (described) SetTableDescription(table);
    ReleaseBoth(table);
    if (!described) return false;
  }
  CNATableAccess* access = pclGetDefaultTableAccess(error);
  if (access == nullptr) return false;
  bool ok = true;
  if (drop_first) {
    CNAError drop;
    std::u16string text = u"DROP TABLE " + Text(pszGetQuotedTableName());
    if (m_pConnection->m_nDbmsKind == 1) text += u" CASCADE CONSTRAINT";
    if (!RunText(this, access, text, kDrop, &drop)) {
      // A table that is not there is no failure; a refused drop is.
      if (drop.nGetBaseCode() == 3730 || drop.nGetCode() == 1 ||
          m_pConnection->nGetErrorCategory(drop.nGetBaseCode()) == 4 || drop_only) {
        if (error != nullptr) *error = drop;
        ok = false;
      }
    }
  }
  if (ok && !drop_only) {
    if (error != nullptr) error->Reset();
    ok = bCreateWithRetry(access, error);
    if (ok) {
      // A plain index that failed leaves a usable table; a UNIQUE one on a
      // composite key does not, since nothing else keeps its values unique.
      CNAError indexes;
      bool unique_failed = false;
      if (!bCreateIndexes(access, m_nIndexSelection, &indexes, &unique_failed) &&
          unique_failed) {
        if (error != nullptr) *error = indexes;
        ok = false;
      }
    }
    // The creation's result: the server describes the table (checked
    // once). The description made from the host's items stays bound: it
    // knows what the server's does not (generated identifiers).
    if (ok && m_nKeyRange == 0) {
      CNATableDescription* made = pclDescribeTable(pszGetFileName(), error);
      ok = made != nullptr;
      if (made != nullptr) ReleaseBoth(made);
      if (!ok && error != nullptr && !error->bHasError()) {
        error->SetErrorMessage(11, kSite, 12, nullptr, 15, pszGetFileName());
      }
      if (ok) m_nKeyRange = 1;
    }
  }
  access->CloseCursor();
  ReleaseBoth(access);
  return ok;
}

// CREATE TABLE; a refusal the connection does not classify, on a server
// with size limits for variable texts, is retried once with the oversized
// types made long text types.
bool CNASession::bCreateWithRetry(CNATableAccess* access, CNAError* error) {
  CNASQLGenerator* generator = pclNewSQLGenerator();
  if (generator == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 71);
    return false;
  }
  AddRefBoth(generator);
  bool ok = access->bRunByStatementKind(kCreate, generator, error);
  std::u16string text = ok ? Text(generator->pszGetStatementText()) : u"";
  ok = ok && access->bExecute(0, 0, nullptr, error);
  ReleaseBoth(generator);
  if (ok || text.empty() || nClassifyError(error) != 0) return ok;
  int32_t text_limit = m_pConnection->nGetMaxVarchar();
  int32_t unicode_limit = m_pConnection->nGetMaxNVarchar();
  if (text_limit == -1 && unicode_limit == -1) return false;
  std::u16string first, second;
  bool replaced = text_limit != -1 &&
                  NAReplaceOversizedType(text, m_pConnection->pszGetVarcharType(), text_limit,
                                         m_pConnection->pszGetLongTextType(), &first);
  const std::u16string& base = replaced ? first : text;
  bool replaced_unicode =
      unicode_limit != -1 && NAReplaceOversizedType(base, m_pConnection->pszGetNVarcharType(),
                                                    unicode_limit,
                                                    m_pConnection->pszGetLongNTextType(), &second);
  if (!replaced && !replaced_unicode) return false;
  const std::u16string& retry = replaced_unicode ? second : first;
  if (!RunText(this, access, retry, kCreate, error)) return false;
  if (error != nullptr) error->Reset();
  return true;
}

// One server index per key after CREATE TABLE. Every index is attempted;
// the answer is 0 when any failed, the first failure in `error`, and
// *unique_failed tells whether a UNIQUE index on a composite key was among
// them.
bool CNASession::bCreateIndexes(CNATableAccess* access, uint32_t selection, CNAError* error,
                                bool* unique_failed) {
  if (unique_failed != nullptr) *unique_failed = false;
  CNATableDescription* table = m_pTableDescription;
  if (table == nullptr) return true;
  bool all = true;
  for (int i = 0; i < table->nGetKeyCount(); ++i) {
    CNAColumn* key = table->pclKeyAt(i);
    if (key == nullptr) continue;
    bool composite = key->bIsComposite();
    bool selected = composite ? (selection & 0x2) != 0
                              : ((selection & 0x2) != 0 && key->bIsKey()) ||
                                    ((selection & 0x1) != 0 && key->bIsUnique());
    if (!selected || key->bIsPrimary()) continue;
    std::vector<std::u16string> columns;
    for (CNAColumn* c : KeyColumns(key)) {
      CTString quoted;
      if (!m_pConnection->bQuoteName(nullptr, c->pszGetName(), &quoted,
                                     CNAConnection::NameSource::kCatalogue)) {
        continue;
      }
      columns.push_back(Text(quoted.pszGet()));
    }
    CTString name;
    CNAError local;
    bool ok = bIndexName(i, &name, &local) &&
              RunText(this, access,
                      NACreateIndexText(key->bIsUnique(), Text(name.pszGet()),
                                        Text(pszGetQuotedTableName()), columns),
                      kCreate, &local);
    if (ok) continue;
    if (all && error != nullptr) *error = local;
    all = false;
    if (composite && key->bIsUnique() && unique_failed != nullptr) *unique_failed = true;
  }
  return all;
}

bool CNASession::bDeleteAllRecords(CNAPendingNotifications* pending, CNAError* error) {
  CNALock guard(&m_clLock);
  if (!m_pConnection->bIsOpen() && !m_pConnection->bOpen(error, 0)) return false;
  if (m_nQueryMode != 0) {
    // A query's records go one by one, read along the query's own order;
    // the other handles of the table then hear of one delete-all.
    const char16_t* name = m_strQueryTable.bEstVide() ? pszGetFileName() : m_strQueryTable.pszGet();
    CTString own(name != nullptr ? name : u"");
    int32_t direction = kNAReadFirst;
    for (;;) {
      if (!bRead(own.pszGet(), direction, 0, 1, 0, 0, error)) return false;
      int32_t at_end = 0;
      if (!bIsAtEnd(own.pszGet(), reinterpret_cast<intptr_t>(&at_end), error)) return false;
      if (at_end != 0) break;
      if (!bDeleteCurrent(0, nullptr, error)) return false;
      direction = kNAReadNext;
    }
    if (pending != nullptr && (m_nNotifyFlags & kNANotifySuppress) == 0) {
      CNATableAccess* reader = pclFindTableAccess(own.pszGet());
      if (reader != nullptr) {
        pending->bAdd(kDeleteAll, reader, 1);
        ReleaseBoth(reader);
      }
    }
    return true;
  }
  if (!m_bOpen && !bOpen(0, 0, error)) return false;
  CNATableAccess* access = pclGetDefaultTableAccess(error);
  if (access == nullptr) return false;
  bool ok = bRunWrite(kDeleteAll, access, 0, pending, error);
  access->CloseCursor();
  ReleaseBoth(access);
  return ok;
}
