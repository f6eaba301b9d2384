// Session writes: adding, modifying and deleting the current record. The
// table access object writes the statement; the session runs it, reads
// back what the server generated, classifies a failure (naming the
// duplicate key or the missing value: session_write_failures.cpp) and
// tells its objects and its owner. Creating, dropping and emptying the
// table: session_create.cpp.
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/core/host_interfaces.h"
#include "driver/session/manager.h"
#include "driver/session/session.h"
#include "driver/session/write_parts.h"
#include "driver/core/support/random_bytes.h"
#include "driver/sql/column.h"
#include "driver/sql/file_description.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/item.h"
#include "driver/sql/record_cache.h"
#include "driver/sql/record_source.h"
#include "driver/sql/record_text.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/result_column.h"
#include "driver/sql/row_values.h"
#include "driver/sql/statement.h"
#include "driver/sql/stored_as_sent.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/timestamp_instant.h"
#include "driver/sql/value_converter.h"
#include "driver/sql/year_text.h"

namespace {

using namespace nawrite;

// True when a text value holds a zero character.
bool HoldsZeroCharacter(const CAny& value) {
  if (value.bEstNull()) return false;
  CXYString<char16_t> text;
  value.nGetTexte(&text);
  const char16_t* chars = text.pszGet();
  for (int i = 0; chars != nullptr && i < text.nTaille(); ++i) {
    if (chars[i] == 0) return true;
  }
  return false;
}

}  // namespace

NAEditRecord* CNASession::pclGetEdits() {
  CNALock lock(&m_clLock);
  if (!m_pEdits) {
    try {
      m_pEdits = std::make_shared<NAEditRecord>();
    } catch (...) {
      return nullptr;
    }
  }
  return m_pEdits.get();
}

bool CNASession::bSetColumnValue(int32_t column, const CAny* value, CNAError* error) {
  CNALock lock(&m_clLock);
  NAEditRecord* edits = pclGetEdits();
  CAny null_value;
  null_value.SetNull(true);
  if (edits == nullptr || !edits->bSet(column, value != nullptr ? *value : null_value)) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 63);
    return false;
  }
  return true;
}

// ---- slot 68: one write

bool CNASession::bRunWrite(int32_t kind, CNATableAccess* access, intptr_t flags,
                           CNAPendingNotifications* pending, CNAError* error) {
  CNALock lock(&m_clLock);
  if ((m_nFlags & kNASessionRawSQL) != 0 && (kind == kUpdate || kind == kInsert || kind == kDelete)) {
    Fail(error, 16, 35);
    return false;
  }
  if (access == nullptr) return false;
  if (!m_bOpen && kind != kCreate && kind != kDrop && !bOpen(0, 0, error)) return false;
  // The record as read, for the caches that hold it: its entry in the
  // record set and its identifier in record cache 1.
  int32_t entry = -1;
  CNARefPtr<CNARecordIdentifier> old_identifier;
  if (kind == kUpdate || kind == kDelete) {
    auto* logical = static_cast<CNAFileDescription*>(m_pLogical);
    CNARecordImage* current = logical != nullptr ? logical->pclGetCurrentImage() : nullptr;
    entry = m_clRecordSource.nEntryOfCurrent(m_pCurrentAccess, access, current);
    if (current != nullptr && current->pclGetIdentifier() != nullptr) {
      old_identifier = CNARefPtr<CNARecordIdentifier>(
          NAAddRef(current->pclGetIdentifier()->pclClone()));
    }
  }
  access->Close();
  access->SetOptionWord(static_cast<uint32_t>(flags));
  CNASQLGenerator* generator = pclNewSQLGenerator();
  if (generator == nullptr) {
    if (error != nullptr) error->SetOutOfMemory(kSite, 68);
    return false;
  }
  AddRefBoth(generator);
  bool ok = access->bRunByStatementKind(kind, generator, error);
  // An UPDATE without a changed column sends nothing.
  bool empty = ok && generator->bIsEmpty();
  int64_t affected = 0;
  bool added = false;
  if (ok && !empty) {
    // The INSERT and the read-back of what the server generated run as one
    // unit for the connection.
    bool guard = kind == kInsert && !m_pConnection->bInsertNeedsNoGuard();
    CNALock connection_lock(m_pConnection->pGetLock(), guard);
    // A large value goes into the text sent once, not through its UTF-16
    // form and the conversions of it.
    generator->HoldLargeValues(true);
    const char16_t* text = generator->pszGetDialectText(error);
    CNAStatement* statement = text != nullptr && access->bBindGenerator(generator, error)
                                  ? access->pclGetResult()
                                  : nullptr;
    ok = statement != nullptr &&
         statement->bExecuteHeldCounted(text, generator->aGetHeldValues(),
                                        generator->bNoBackslashEscapes(), &affected, error);
    if (ok && kind == kInsert) ok = access->bReadInsertId(error);
    if (ok && kind == kInsert) {
      const char16_t* writer = access->pszGetName();
      m_bAddBesideReads = writer != nullptr && std::u16string_view(writer) == kBesideReadsName;
      // A row of its own: what a rollback took back of an earlier add is
      // not its (an add remembers itself as made in a transaction after).
      m_bAddTakenBack = false;
      m_bAddedInTransaction = false;
      m_astrSavepointsSinceAdd.clear();
      // The record added becomes the current record before the connection
      // carries anything else: a read-back sees the row as the INSERT left
      // it.
      NAEditRecord* edits = pclGetEdits();
      added = edits != nullptr && StandOnAdded(*edits, &access->GetWriteTarget());
    }
  }
  ReleaseBoth(generator);
  // The record the statement named: what names it now (its row as the
  // server holds it, or nothing once deleted).
  CNARefPtr<CNATableAccess> named(NAAddRef(access->pclGetNamedReader()));
  access->NoteRowWritten(ok && !empty && affected == 1 ? kind : 0);
  if (ok && !empty && affected == 1 && kind == kUpdate) {
    // What the server set itself in the row (on update, generated) for the
    // columns the UPDATE left alone: the record holds it from now on, as it
    // holds an identifier the server gave an add.
    NAEditRecord* edits = pclGetEdits();
    for (auto& [column, value] : access->TakeServerSetValues()) {
      if (edits == nullptr || !edits->bSet(column, value)) break;
    }
  }
  if (!ok) {
    int32_t code = nClassifyError(error);
    if (error != nullptr) {
      if (code == 3) {
        NameDuplicateKey(kind, error);
        error->SetCode(3);
      } else if (code == 8) {
        NameMissingValue(error);
        error->SetCode(8);
      } else if (code == 1 || code == 2 || code == 4 || code == 7) {
        error->SetCode(code);
      }
    }
    return false;
  }
  // The connection counts the rows a statement matched, changed or not.
  if ((kind == kUpdate || kind == kDelete) && !empty && affected == 0) {
    // The row named by the values as read is gone.
    if (error != nullptr) {
      error->SetErrorMessage(9, 4, 12, nullptr, 13u, Text(pszGetFileName()).c_str());
      error->SetUserMessage(28591u, Text(pszGetFileName()).c_str());
    }
    return false;
  }
  if ((kind == kUpdate || kind == kDelete) && !empty && affected > 1) {
    // The row identity names one row or none; more is a fault of this
    // driver, told as such rather than taken for success.
    if (error != nullptr) error->SetErrorMessage(0, 4, 4, nullptr, 7u, Text(pszGetFileName()).c_str());
    return false;
  }
  if (kind >= kUpdate && kind <= kDeleteAll) {
    AnnounceWrite(kind, access, named.Get(), entry, old_identifier.Get(),
                  static_cast<uint32_t>(flags), empty, added);
    if (pending != nullptr && (m_nNotifyFlags & kNANotifySuppress) == 0) {
      pending->bAdd(kind, access, 1);
    }
  }
  return true;
}

void CNASession::ApplyEditsToCurrent() {
  auto* logical = static_cast<CNAFileDescription*>(m_pLogical);
  NAEditRecord* edits = pclGetEdits();
  if (logical == nullptr || edits == nullptr || m_pTableDescription == nullptr) return;
  CNAError quiet;
  quiet.SetSilent(true);
  for (int i = 0; i < m_pTableDescription->nGetColumnCount(); ++i) {
    const CAny* value = edits->pclGet(i);
    if (value == nullptr) continue;
    CNAItem* item = logical->pclFindItemByName(m_pTableDescription->pclColumnAt(i)->pszGetName());
    if (item == nullptr || item->bIsCompositeKey()) continue;
    // A YEAR set as a number or digits: as the year stored (the item holds
    // a date; the year 0000 as a read gives it when no date holds it).
    CAny date;
    if (NAYearDateOfNumber(m_pTableDescription->pclColumnAt(i), *value, &date)) {
      CXYString<char16_t> digits;
      if (!item->bWriteValue(date, 0, &quiet) && date.nGetTexte(&digits) < 100 &&
          digits.nTaille() == 8) {
        const std::u16string year(digits.pszGet(), 4);
        date.SetPSTRW(year.c_str());
        item->bWriteValue(date, 0, &quiet);
      }
      continue;
    }
    // An 8-bit text goes into the record in the conversation's code page, as
    // the server sends it; one the page cannot take stays as it was set.
    CAny in_page;
    const CAny* kept = value;
    const int32_t page = m_pConnection != nullptr ? m_pConnection->m_nConnectionCodePage : 1252;
    if (!NAValueForRecordText(&kept, item, page, &in_page, &quiet)) kept = value;
    item->bWriteValue(*kept, 0, &quiet);
  }
}

// After a write (kinds 2 to 5): record cache 1, the record source's record
// set and every table access object learn what changed. `entry` and
// `old_identifier` name the record as it was read.
void CNASession::AnnounceWrite(int32_t kind, CNATableAccess* writer, CNATableAccess* named,
                               int32_t entry, const CNARecordIdentifier* old_identifier,
                               uint32_t options, bool empty, bool added) {
  CNAError quiet;
  quiet.SetSilent(true);
  auto* logical = static_cast<CNAFileDescription*>(m_pLogical);
  // Each cache that holds the record finds it while the current record is
  // still as read (its identifier may be the record's own row).
  if ((kind == kUpdate || kind == kDelete) && !empty && old_identifier != nullptr) {
    VisitTableAccess([&](const char16_t*, CNATableAccess* other) {
      if (other != writer) other->FindRecordBeforeWrite(old_identifier);
    });
  }
  // The current record becomes the record as written: modified, or added
  // (read back as the server holds it).
  if (kind == kUpdate && !empty) ApplyEditsToCurrent();
  if (kind != kInsert) added = false;
  // What names the added record: its row as the server holds it. Taken
  // here when the record set needs it, or when the object standing on it
  // may cache its reads (its own announcement below may move it); else only
  // when an object asks (pclGetWrittenNow), which most adds never do.
  NARowValues added_row;
  bool named_added = false;
  bool added_row_taken = false;
  CNARecordSource* source = m_clRecordSource.pclGet();
  if (kind == kInsert && added && m_pCurrentAccess != nullptr &&
      ((source != nullptr && source->bIsOpen()) || m_pCurrentAccess->bIsCacheEnabled())) {
    named_added = m_pCurrentAccess->bCurrentRowValues(&added_row, writer->GetWriteTarget());
    added_row_taken = true;
  }
  CNARecordImage* current = logical != nullptr ? logical->pclGetCurrentImage() : nullptr;
  const bool tell = (m_nNotifyFlags & kNANotifySuppress) == 0 && !empty;
  if (tell && (kind == kUpdate || kind == kDelete) && old_identifier != nullptr) {
    nNotifyCacheChange(kind, old_identifier, current, &quiet);
  }
  if (tell && kind == kInsert && source != nullptr && source->bIsOpen()) {
    // The record set takes the added record with what names its row; one
    // that cannot be read back leaves the record set behind: it goes.
    entry = added ? source->nNoteWrite(kInsert, -1, current, &quiet) : -1;
    if (entry >= 0 && named_added) {
      source->SetWrittenRow(entry, added_row);
    } else {
      DropRecordSource();
      source = nullptr;
      entry = -1;
    }
  }
  if (tell && kind == kDeleteAll && source != nullptr) {
    // Every record of the set is gone.
    DropRecordSource();
    source = nullptr;
  }
  if (!empty && (source != nullptr || (m_nNotifyFlags & kNANotifyTableAccess) != 0)) {
    NAWriteNotice::Fields notice;
    notice.pReader = named;
    notice.nEntry = entry;
    notice.nOptions = options;
    notice.pAsRead = kind == kUpdate || kind == kDelete ? writer->pclGetNamedAsRead() : nullptr;
    notice.pTarget = &writer->GetWriteTarget();
    // A modify that left the values naming the row alone was not read
    // again: they name it still.
    notice.pNow = kind == kInsert && named_added ? &added_row : nullptr;
    if (kind == kInsert && added && m_pCurrentAccess != nullptr && !added_row_taken) {
      notice.pRowToTake = &added_row;
    }
    if (kind == kUpdate) {
      notice.pNow = named != nullptr ? named->pclGetWrittenRow() : nullptr;
      if (notice.pNow == nullptr) notice.pNow = notice.pAsRead;
    }
    NAWriteNoticeScope told(&m_clWriteNotice, notice);
    VisitTableAccess([&](const char16_t*, CNATableAccess* other) {
      if (other != writer) other->OnRecordWritten(kind, true, nullptr);
    });
  }
  // The record set last: the objects along its indexes read the record as
  // it was from it.
  if (tell && source != nullptr && entry >= 0 && (kind == kUpdate || kind == kDelete)) {
    // What names the entry's record from now on: the row the modify left
    // (re-read when the values naming it changed, else as read).
    NARowValues as_read;
    const NARowValues* row = named != nullptr ? named->pclGetWrittenRow() : nullptr;
    if (row == nullptr && named != nullptr &&
        named->bCurrentRowValues(&as_read, writer->GetWriteTarget())) {
      row = &as_read;
    }
    source->nNoteWrite(kind, entry, current, &quiet);
    if (kind == kUpdate && row != nullptr) source->SetWrittenRow(entry, *row);
  }
}

// ---- slots 11, 77: insert

namespace {

// The mode hook 42 is given: the caller's, 0 and 1 (no lock, lock for the
// write) both as 2.
intptr_t HookMode(intptr_t mode) { return mode == 0 || mode == 1 ? 2 : mode; }

}  // namespace

bool CNASession::bAdd(intptr_t flags, intptr_t lock, CNAError* error) {
  CNAPendingNotifications pending(this);
  CNALock guard(&m_clLock);
  return bInsert(flags, lock, &pending, error);
}

void CNASession::SettlePendingLargeObjects() {
  CNALock guard(&m_clLock);
  auto* logical = static_cast<CNAFileDescription*>(m_pLogical);
  if (logical == nullptr) return;
  CAny null_value;
  null_value.SetNull(true);
  for (CNAItem* item : logical->GetLargeObjects()) {
    CNAValueConverter* converter = item != nullptr ? item->pclGetConverter() : nullptr;
    if (converter == nullptr || converter->nGetKind() != CNAValueConverter::kVariantPending) {
      continue;
    }
    // The item's own value, not the host item at its place in the list.
    CAny value;
    CNAError quiet;
    quiet.SetSilent(true);
    if (!item->bReadValue(value, 0, &quiet) || !item->bWriteValue(value, 0, &quiet)) {
      item->bWriteValue(null_value, 0, &quiet);
    }
  }
}

bool CNASession::bFillFromCurrent(intptr_t flags, NAEditRecord* edits) {
  CNALock guard(&m_clLock);
  CNATableAccess* reader = m_pCurrentAccess;
  if (m_nQueryMode != 0 || m_pTableDescription == nullptr) return true;
  // A record added and not found again (its row holds other values than
  // those sent, or twins of it) leaves no row read, but the host still
  // sees what it wrote: those kept values are the record copied.
  const bool read = reader != nullptr && reader->bIsPositionValid() && !reader->bIsOutOfRange();
  if (!read && edits->aclKept.empty()) return true;
  const bool keep_identifiers = (flags & (0x100 | 0x400)) != 0;
  CNAError quiet;
  quiet.SetSilent(true);
  // The host's record: the columns of its items when it declares items
  // (a column without item takes its default), else every column.
  const int width = m_pTableDescription->nGetColumnCount();
  std::vector<uint8_t> shown(static_cast<size_t>(width), 1);
  const int32_t items = m_piFile != nullptr ? m_piFile->nGetItemCount() : 0;
  if (items > 0) {
    shown.assign(static_cast<size_t>(width), 0);
    for (int32_t item = 0; item < items; ++item) {
      int column = -1;
      if (bColumnOfItemSlow(items, item, &column, &quiet) && column >= 0 && column < width) {
        shown[static_cast<size_t>(column)] = 1;
      }
    }
  }
  for (int i = 0; i < width; ++i) {
    CNAColumn* column = m_pTableDescription->pclColumnAt(i);
    if (column == nullptr || column->bIsComposite() || edits->bIsSet(i) ||
        shown[static_cast<size_t>(i)] == 0) {
      continue;
    }
    const int type = column->nGetType();
    const bool numbered = type == 1 || type == 28 ||
                          (column->nGetColumnFlags() & kNAColFlagAutoIncrement) != 0;
    if (column->bHasGeneration() || (numbered && !keep_identifiers)) continue;
    const CAny* kept = edits->pclShown(i);
    CAny value;
    std::u16string kept_form;
    if (kept != nullptr) {
      value = *kept;
      const std::u16string* form = edits->pstrKeptForm(i);
      if (form != nullptr) kept_form = *form;
    } else if (!read || !reader->bReadColumnItem(i, &value, &quiet)) {
      continue;  // nothing read: the server's default, as before
    } else if ((m_nRecordFlags & 0x80u) != 0 &&
               static_cast<size_t>(i) < edits->astrDeletedForm.size()) {
      // The record read was deleted: copied as its row held it.
      kept_form = edits->astrDeletedForm[static_cast<size_t>(i)];
    }
    // Not set by the program: written as the server stores it (as an add
    // before wrote it, when it was kept so).
    if (!edits->bSetCopied(i, value)) return false;
    if (!kept_form.empty()) edits->bSetStoredForm(i, std::move(kept_form));
  }
  return true;
}

bool CNASession::bInsert(intptr_t flags, intptr_t lock, CNAPendingNotifications* pending,
                         CNAError* error) {
  CNALock guard(&m_clLock);
  if (!m_bOpen && !bOpen(0, 0, error)) return false;
  SettlePendingLargeObjects();
  NAEditRecord* edits = pclGetEdits();
  if (edits == nullptr || m_pTableDescription == nullptr) return false;
  // The record added is the record the host sees: each column it left
  // alone keeps the value of the record read (not the server's default),
  // except what the server makes itself (automatic identifiers, unless the
  // caller keeps them, and generated columns). A failed insert leaves the
  // values written as they were.
  NAEditRecord own_undo;
  NAEditRecord* undo = &own_undo;
  if (!m_bAddUndoBusy) {
    if (!m_pAddUndo) m_pAddUndo.reset(new (std::nothrow) NAEditRecord());
    if (m_pAddUndo) undo = m_pAddUndo.get();
  }
  NAEditRecord& as_written = *undo;
  as_written = *edits;
  // Set for this add's whole run (every return below leaves it as found).
  struct Busy {
    bool* flag;
    bool was;
    ~Busy() { *flag = was; }
  } busy{&m_bAddUndoBusy, m_bAddUndoBusy};
  if (undo != &own_undo) m_bAddUndoBusy = true;
  if (!bFillFromCurrent(flags, edits)) {
    std::swap(*edits, as_written);
    if (error != nullptr) error->SetOutOfMemory(kSite, 77);
    return false;
  }
  // Generated keys: a random version-4 UUID (16 bytes) or 32 random bytes,
  // whatever the item held, unless the caller leaves them alone.
  if ((flags & (0x100 | 0x400)) == 0) {
    for (int i = 0; i < m_pTableDescription->nGetColumnCount(); ++i) {
      int type = m_pTableDescription->pclColumnAt(i)->nGetType();
      if (type != 35 && type != 37) continue;
      uint8_t bytes[32];
      size_t size = type == 35 ? 16 : 32;
      if (type == 35) {
        qg::FillUuidV4(bytes);
      } else {
        qg::bFillRandomBytes(bytes, size);
      }
      CAny value;
      if (type == 35) {
        value.SetUUID_128(bytes);
      } else {
        CXYString<char> random;
        random.nAffecteLongueur(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
        if (value.SetUUID_256(random) >= 100) break;
      }
      if (!edits->bSet(i, value)) break;
    }
  }
  CNATableAccess* access = pclGetDefaultOrBeside(error);
  if (access == nullptr) return false;
  if (!access->bTakeLockArgument(lock, error)) {
    ReleaseBoth(access);
    return false;
  }
  bool ok = bRunWrite(kInsert, access, flags, pending, error) &&
            bHook42(HookMode(lock), 0, error);
  if (!ok) std::swap(*edits, as_written);
  if (ok) {
    // The record now holds what was written (read back as its values);
    // what the server generated stays to be read back into the record.
    std::vector<std::pair<int, CAny>> generated;
    for (int i = 0; i < m_pTableDescription->nGetColumnCount(); ++i) {
      int type = m_pTableDescription->pclColumnAt(i)->nGetType();
      if ((type == 1 || type == 28 || type == 35 || type == 37) && edits->bIsSet(i)) {
        generated.emplace_back(i, *edits->pclGet(i));
      }
    }
    TakeAddedRowOverWritten(access->GetWriteTarget().pTable, edits);
    edits->aclKept.clear();
    edits->abKept.clear();
    edits->astrKeptForm.clear();
    edits->KeepWritten();
    // The record added is current: the one deleted before is no longer
    // to be written again.
    edits->aclDeleted.clear();
    edits->astrDeletedForm.clear();
    m_nRecordFlags &= ~0x80u;
    for (const auto& [i, value] : generated) edits->bSet(i, value);
    m_bAddTakenBack = false;
    m_bAddedInTransaction = m_pConnection != nullptr && m_pConnection->bHasActiveTransaction();
    m_astrSavepointsSinceAdd.clear();
  }
  access->CloseCursor();
  ReleaseBoth(access);
  return ok;
}

// The record just added is read back, through an object of its own, and
// becomes the current record when one row alone has what was written, or
// rows that are whole duplicates of each other (any of them is the record,
// as for a modify). The row is looked for by the values written into the
// table's unique key (the primary key, else the first unique one; every
// part written or generated); when that finds none, by every value written
// (large objects when short), texts compared character for character, then
// under the columns' collations; when that finds none either (the server
// stored a value otherwise than written, or compares it otherwise: a BIT,
// a FLOAT given a double, a YEAR made 0000, a text cut; or refuses to
// compare it: a text holding a character its column lacks), by the values
// the server stores as sent alone. Rows that differ leave no record current:
// a modify is then refused instead of reaching the record read before the
// add. Added through a stored query, the row is read from the query's
// table, each column under the name the query gives it (the query's own
// columns read as NULL), and must be alone.
bool CNASession::StandOnAdded(const NAEditRecord& written, const NAWriteTarget* target) {
  CNALock guard(&m_clLock);
  CNAError quiet;
  quiet.SetSilent(true);
  CNATableAccess* access = pclFindTableAccess(kAddedAccess);
  if (access == nullptr) access = pclAddTableAccess(kAddedAccess, &quiet);
  if (access == nullptr) {
    m_pCurrentAccess = nullptr;
    return false;
  }
  CNARefPtr<CNATableAccess> hold(access);
  access->Close();
  m_pCurrentAccess = access;
  const bool through_query = target != nullptr && target->bStoredQuery && target->pTable != nullptr;
  CNATableDescription* table = through_query ? target->pTable : m_pTableDescription;
  if (table == nullptr || m_pTableDescription == nullptr) return false;
  // The value written into column n of `table`, null when none was.
  auto written_value = [&](int n) -> const CAny* {
    int source = through_query ? target->nSessionColumn(n) : n;
    return source >= 0 && written.bIsSet(source) ? written.pclGet(source) : nullptr;
  };
  // The value's form as the server stores it (a copied FLOAT's exact digits,
  // a text's stored bytes), null when the value is written as it is.
  auto stored_form = [&](int n) -> const std::u16string* {
    int source = through_query ? target->nSessionColumn(n) : n;
    return source >= 0 ? written.pstrStoredForm(source) : nullptr;
  };
  // One way of finding the row: the columns compared with the values
  // written (none: every row), texts in character columns compared
  // character for character or under the column's collation.
  struct Way {
    std::vector<int> columns;
    bool exact_texts = false;
  };
  std::vector<Way> ways;
  // The key's way, the exact texts', every value's and the stored ones'.
  ways.reserve(4);
  CNAColumn* key = nullptr;
  for (int pass = 0; pass < 2 && key == nullptr; ++pass) {
    for (int i = 0; i < table->nGetKeyCount() && key == nullptr; ++i) {
      CNAColumn* k = table->pclKeyAt(i);
      if (k != nullptr && k->bIsUnique() && (pass == 1 || k->bIsPrimary())) key = k;
    }
  }
  if (key != nullptr) {
    Way by_key;
    for (CNAColumn* part : KeyColumns(key)) {
      int n = ColumnIndex(table, part);
      const CAny* value = n >= 0 ? written_value(n) : nullptr;
      if (value == nullptr || value->bEstNull()) {
        by_key.columns.clear();
        break;
      }
      by_key.columns.push_back(n);
    }
    if (!by_key.columns.empty()) ways.push_back(std::move(by_key));
  }
  auto is_text = [](const CAny& value) {
    const int code = value.nGetCode();
    return !value.bEstNull() && (code == qg::kAnyDSTRW || code == qg::kAnyPSTRA ||
                                 code == qg::kAnyDSTRA || code == qg::kAnyPSTRW);
  };
  auto character_column = [](const CNAColumn* column) {
    const std::u16string& collation = column->strGetCollation();
    return !collation.empty() && collation != u"binary";
  };
  // A large object's value written short enough to compare (TEXT and BLOB
  // columns: spatial ones do not compare with their bytes).
  auto short_large = [&](const CNAColumn* column, const CAny& value) {
    const std::u16string& type = column->strGetServerType();
    if (type.find(u"text") == std::u16string::npos && type.find(u"blob") == std::u16string::npos) {
      return false;
    }
    if (value.bEstNull()) return true;
    CXYString<char16_t> text;
    return value.nGetTexte(&text) < 100 && text.nTaille() <= 1024;
  };
  auto condition = [&](CNASQLGenerator* g, const Way& way) {
    if (way.columns.empty()) return g->bAppend(u"1 = 1");
    bool ok = true;
    for (size_t i = 0; ok && i < way.columns.size(); ++i) {
      CTString name;
      CNAColumn* column = table->pclColumnAt(way.columns[i]);
      const CAny* value = written_value(way.columns[i]);
      ok = m_pConnection->bQuoteName(&quiet, column->pszGetName(), &name,
                                     CNAConnection::NameSource::kCatalogue) &&
           (i == 0 || g->bAppend(u" AND "));
      if (!ok) break;
      const std::u16string* stored = stored_form(way.columns[i]);
      if (value->bEstNull()) {
        ok = g->bAppend(name.pszGet()) && g->bAppend(u" IS NULL");
      } else if (stored != nullptr && way.exact_texts && is_text(*value)) {
        // The stored bytes, in the column's own character set.
        ok = g->bAppend(u"CAST(") && g->bAppend(name.pszGet()) &&
             g->bAppend(u" AS BINARY) = CAST(") && g->bAppend(*stored) &&
             g->bAppend(u" AS BINARY)");
      } else if (stored != nullptr && !NAUtcFormInstant(*stored).empty()) {
        // Written by its instant in '+00:00': found by it in any zone.
        ok = g->bAppend(NAInstantCondition(name.pszGet(), u"=", NAUtcFormInstant(*stored)));
      } else if (stored != nullptr) {
        ok = g->bAppend(name.pszGet()) && g->bAppend(u" = ") && g->bAppend(*stored);
      } else if (way.exact_texts && is_text(*value) && character_column(column)) {
        // The column's characters in the conversation's character set, as
        // bytes, against the text's bytes in that set.
        ok = g->bAppend(u"CAST(CAST(") && g->bAppend(name.pszGet()) &&
             g->bAppend(u" AS CHAR) AS BINARY) = CAST(") &&
             g->bAddMarker(*value, 0, CNASQLGenerator::kMarkerValue, 0) &&
             g->bAppend(u" AS BINARY)");
      } else {
        // A FLOAT or DECIMAL stores the value rounded to its own form: the
        // value written is compared in that form.
        const std::u16string& type = column->strGetServerType();
        std::u16string form;
        if (type == u"float") {
          form = u"FLOAT";
        } else if (type.rfind(u"decimal(", 0) == 0 && type.find(u')') != std::u16string::npos) {
          form = u"DECIMAL" + type.substr(7, type.find(u')') - 6);
        }
        // A YEAR as the INSERT wrote it.
        CAny year = *value;
        NAYearAsServerText(column, &year);
        ok = g->bAppend(name.pszGet()) && g->bAppend(u" = ") &&
             (form.empty() || g->bAppend(u"CAST(")) &&
             g->bAddMarker(year, 0, CNASQLGenerator::kMarkerValue, 0) &&
             (form.empty() || (g->bAppend(u" AS ") && g->bAppend(form) && g->bAppend(u")")));
      }
    }
    return ok;
  };
  const char16_t* from =
      through_query ? target->strQuotedName.c_str() : pszGetQuotedTableName();
  // Runs the SELECT made in `g` (`ok`: made whole) into the object.
  auto execute = [&](CNASQLGenerator* g, bool ok, int64_t limit, bool made_here,
                     const std::vector<NALocalCell>* cells,
                     const std::vector<CNAResultColumn>* shape) {
    g->SetRowLimit(limit);
    // The row the server holds, made here when it cannot differ from what
    // was written: the SELECT is then not sent.
    if (made_here) access->SetLocalRow(shape, cells, nAddedShapeStamp());
    ok = ok && access->bBindGenerator(g, &quiet) && access->bExecute(0, 0, nullptr, &quiet);
    access->SetLocalRow(nullptr, nullptr);
    return ok;
  };
  // Reads the rows a way finds, `limit` at most, into the object.
  auto read = [&](const Way& way, int64_t limit, bool made_here,
                  const std::vector<NALocalCell>* cells,
                  const std::vector<CNAResultColumn>* shape) {
    CNASQLGenerator* g = pclNewSQLGenerator();
    if (g == nullptr) return false;
    CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
    g->SetStatementKind(1);
    // Up to the condition, the text is the same from one add to the next
    // of the table (its names quoted alike: the key holds the first).
    std::u16string key;
    if (!through_query && m_pTableDescription->nGetColumnCount() > 0) {
      CTString first;
      if (m_pConnection->bQuoteName(&quiet, table->pclColumnAt(0)->pszGetName(), &first,
                                    CNAConnection::NameSource::kCatalogue)) {
        key = from;
        key += u'\x1f';
        key += first.pszGet() != nullptr ? first.pszGet() : u"";
      }
    }
    const std::u16string* head = key.empty() ? nullptr : pstrAddedHead(key);
    if (head != nullptr) {
      bool ok = g->bAppend(head->c_str(), static_cast<ptrdiff_t>(head->size())) &&
                condition(g, way);
      return execute(g, ok, limit, made_here, cells, shape);
    }
    bool ok = g->bAppend(u"SELECT ");
    for (int i = 0; ok && i < m_pTableDescription->nGetColumnCount(); ++i) {
      CTString name;
      ok = (i == 0 || g->bAppend(u","));
      if (!through_query) {
        ok = ok && m_pConnection->bQuoteName(&quiet, table->pclColumnAt(i)->pszGetName(), &name,
                                             CNAConnection::NameSource::kCatalogue) &&
             g->bAppend(name.pszGet());
        continue;
      }
      int t = target->nTargetColumn(i);
      CTString as;
      if (t >= 0) {
        ok = ok && m_pConnection->bQuoteName(&quiet, table->pclColumnAt(t)->pszGetName(), &name,
                                             CNAConnection::NameSource::kCatalogue) &&
             g->bAppend(name.pszGet());
      } else {
        ok = ok && g->bAppend(u"NULL");
      }
      ok = ok &&
           m_pConnection->bQuoteName(&quiet, m_pTableDescription->pclColumnAt(i)->pszGetName(),
                                     &as, CNAConnection::NameSource::kCatalogue) &&
           g->bAppend(u" AS ") && g->bAppend(as.pszGet());
    }
    // The instants after the columns, as a table read has them: the
    // record names its row by them, not by the local text of the hour the
    // clocks go back.
    for (int i = 0; ok && !through_query && i < table->nGetColumnCount(); ++i) {
      CTString name;
      if (!NAHoldsInstant(table->pclColumnAt(i))) continue;
      ok = m_pConnection->bQuoteName(&quiet, table->pclColumnAt(i)->pszGetName(), &name,
                                     CNAConnection::NameSource::kCatalogue) &&
           g->bAppend(u",") && g->bAppend(NAInstantExpression(name.pszGet()));
    }
    ok = ok && g->bAppend(u" FROM ") && g->bAppend(from) && g->bAppend(u" WHERE ");
    if (ok && !key.empty()) {
      const char16_t* text = g->pszGetStatementText();
      KeepAddedHead(key, std::u16string(text != nullptr ? text : u"", g->nGetStatementLength()));
    }
    ok = ok && condition(g, way);
    return execute(g, ok, limit, made_here, cells, shape);
  };
  // Whether every row the way finds holds what the object's current row
  // holds, column for column as stored (whole duplicates).
  auto duplicates_only = [&](const Way& way) {
    NARowValues row;
    if (through_query || !row.bTake(access->pclGetResult(), table, m_pConnection)) return false;
    std::u16string whole;
    for (int i = 0; i < table->nGetColumnCount(); ++i) {
      if (table->pclColumnAt(i)->bIsComposite()) continue;
      const NAIdentityValue& value = row.aValues[static_cast<size_t>(i)];
      if (value.bAbsent || !value.bHasExact) return false;
      whole += (whole.empty() ? u"(" : u" AND ") + value.strExact;
    }
    if (whole.empty()) return false;
    whole += u") IS NOT TRUE";
    CNAManager* manager = m_pConnection->pclGetManager();
    CNATableAccess* probe =
        manager != nullptr ? manager->pclNewTableAccess(this, m_pConnection) : nullptr;
    if (probe == nullptr) return false;
    CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
    CNASQLGenerator* g = pclNewSQLGenerator();
    if (g == nullptr) return false;
    CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
    g->SetStatementKind(1);
    int64_t others = -1;
    if (g->bAppend(u"SELECT COUNT(*) FROM ") && g->bAppend(from) && g->bAppend(u" WHERE (") &&
        condition(g, way) && g->bAppend(u") AND ") && g->bAppend(whole)) {
      others = probe->nRunCount(g, &quiet);
    }
    probe->Close();
    return others == 0;
  };
  // The common add: the key written (the identifier the server gave it
  // among it) finds the row, and every value is stored as sent, so the
  // row is made here from them and the other ways are not worked out. A
  // made row that cannot be stood on gives way to the others below.
  const std::vector<CNAResultColumn>* shape = nullptr;
  // Whether the row was looked for as made here (below: not again), and
  // whether the first way was read so (below: the next ways).
  const bool made_asked = !through_query && !ways.empty();
  bool first_read = false;
  std::vector<NALocalCell> own_cells;
  std::vector<NALocalCell>* held_cells = pclAddedCells();
  std::vector<NALocalCell>& cells = held_cells != nullptr ? *held_cells : own_cells;
  if (made_asked && bAddedRowMadeHere(written, &cells, &shape)) {
    first_read = true;
    if (read(ways.front(), 2, true, &cells, shape)) {
      const int64_t rows =
          access->pclGetResult() != nullptr ? access->pclGetResult()->nGetRowCount() : 0;
      if (rows > 0) {
        bool found = false;
        if (access->bReadPosition(kNAReadFirst, false, 1, &found, &quiet) && found &&
            rows > 1) {
          found = duplicates_only(ways.front()) && read(ways.front(), 1, false, nullptr, nullptr) &&
                  access->pclGetResult() != nullptr &&
                  access->pclGetResult()->nGetRowCount() == 1 &&
                  access->bReadPosition(kNAReadFirst, false, 1, &found, &quiet) && found;
        }
        if (!found) access->Close();
        return found;
      }
    }
  }
  cells.clear();
  Way every;
  Way as_sent;
  bool texts = false;
  // Each column's value as the server stores it, where it is stored as
  // sent: the row made here takes them (made[n] != 0 for those made).
  std::vector<uint8_t> made;
  if (!through_query && !made_asked) {
    try {
      cells.resize(static_cast<size_t>(table->nGetColumnCount()));
      made.assign(cells.size(), 0);
    } catch (...) {
      cells.clear();
      made.clear();
    }
  }
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    const CAny* value = written_value(i);
    CNAColumn* column = table->pclColumnAt(i);
    if (value == nullptr || column->bIsComposite() ||
        (column->bIsLargeObject() && !short_large(column, *value))) {
      continue;
    }
    every.columns.push_back(i);
    texts = texts || (is_text(*value) && character_column(column));
    NALocalCell cell;
    const bool keep = static_cast<size_t>(i) < cells.size();
    if (stored_form(i) != nullptr) {
      // Written in its stored form: compared in that form, never taken as
      // stored as sent.
    } else if (NAStoredAsSent(*column, *value, keep ? &cells[static_cast<size_t>(i)] : &cell)) {
      as_sent.columns.push_back(i);
      if (keep) made[static_cast<size_t>(i)] = 1;
    } else if (is_text(*value)) {
      // An integer given as its digits (a record written again whole holds
      // the texts read): the server compares the text as that integer.
      CXYString<char16_t> digits;
      CAny number = *value;
      if (value->nGetTexte(&digits) < 100 && number.nConvertType(qg::kAnyI8) < 100) {
        CXYString<char16_t> back;
        if (number.nGetTexte(&back) < 100 && back.nTaille() == digits.nTaille() &&
            std::u16string_view(back.pszGet() != nullptr ? back.pszGet() : u"") ==
                std::u16string_view(digits.pszGet() != nullptr ? digits.pszGet() : u"") &&
            NAStoredAsSent(*column, number, &cell)) {
          as_sent.columns.push_back(i);
        }
      }
    }
  }
  if (every.columns.empty() && ways.empty()) return false;
  if (texts) {
    Way exact = every;
    exact.exact_texts = true;
    ways.push_back(exact);
  }
  ways.push_back(every);
  if (as_sent.columns != every.columns) ways.push_back(as_sent);
  bool made_here =
      !through_query && !made_asked && bAddedRowMadeHere(written, &cells, &shape, &made);
  bool found = false;
  bool local = false;  // the row stood on was made here
  for (size_t w = first_read ? 1 : 0; w < ways.size(); ++w) {
    const Way& way = ways[w];
    // Two rows at most tell whether one alone has the values.
    local = made_here;
    // A way the server refuses (a text written that the column's character
    // set lacks compares with it in no collation, 1267) gives way to the
    // next.
    const bool ran = read(way, 2, made_here, &cells, shape);
    made_here = false;
    if (!ran) continue;
    const int64_t rows = access->pclGetResult() != nullptr ? access->pclGetResult()->nGetRowCount()
                                                           : 0;
    if (rows <= 0) continue;
    if (!access->bReadPosition(kNAReadFirst, false, 1, &found, &quiet) || !found) break;
    if (rows > 1) {
      // Whole duplicates: one of them, alone in the object's result.
      found = duplicates_only(way) && read(way, 1, false, nullptr, nullptr) &&
              access->pclGetResult() != nullptr && access->pclGetResult()->nGetRowCount() == 1 &&
              access->bReadPosition(kNAReadFirst, false, 1, &found, &quiet) && found;
    }
    break;
  }
  if (!found) {
    access->Close();
    return false;
  }
  if (!local && !through_query) KeepAddedShape(access->pclGetResult());
  return true;
}

// ---- slots 13, 14, 76: delete and modify

bool CNASession::bDelete(intptr_t record, intptr_t range, intptr_t mode, CNAError* error,
                         intptr_t) {
  CNAPendingNotifications pending(this);
  CNALock guard(&m_clLock);
  if (!bCheckNoRange(record, range, error)) return false;
  return bDeleteCurrent(mode, &pending, error);
}

bool CNASession::bAddedIsCurrent() const {
  const char16_t* name = m_pCurrentAccess != nullptr ? m_pCurrentAccess->pszGetName() : nullptr;
  return name != nullptr && std::u16string_view(name) == kAddedAccess;
}

bool CNASession::bAddGone() { return m_bAddTakenBack && bAddedIsCurrent(); }

bool CNASession::bRefuseIfAddGone(CNAError* error) {
  if (!bAddGone()) return false;
  // As a write whose row is no longer there; nothing is sent.
  if (error != nullptr) {
    error->SetErrorMessage(9, 4, 12, nullptr, 13u, Text(pszGetFileName()).c_str());
    error->SetUserMessage(28591u, Text(pszGetFileName()).c_str());
  }
  return true;
}

bool CNASession::bDeleteCurrent(intptr_t mode, CNAPendingNotifications* pending,
                                CNAError* error) {
  CNALock guard(&m_clLock);
  if (bRefuseIfAddGone(error)) return false;
  CNATableAccess* access = pclGetDefaultOrBeside(error);
  if (access == nullptr) return false;
  TakeBackDeleteIfRestored(access);
  // The record as the program holds it (as read, with what a modify kept),
  // so that a modify can write it again; the items set stay set.
  std::vector<CAny> deleted;
  CNATableAccess* reader = m_pCurrentAccess;
  if (reader != nullptr && reader->bIsPositionValid() && !reader->bIsOutOfRange() &&
      m_pTableDescription != nullptr) {
    deleted.resize(static_cast<size_t>(m_pTableDescription->nGetColumnCount()));
    CNAError quiet;
    quiet.SetSilent(true);
    NAEditRecord* held = pclGetEdits();
    for (size_t i = 0; i < deleted.size(); ++i) {
      const CAny* kept = held != nullptr ? held->pclShown(static_cast<int>(i)) : nullptr;
      if (kept != nullptr) {
        deleted[i] = *kept;
      } else if (!reader->bReadColumnItem(static_cast<int>(i), &deleted[i], &quiet)) {
        deleted.clear();
        break;
      }
    }
  }
  // What the conversation shows of it otherwise than stored (a FLOAT's
  // six digits, a text's '?'), read as stored while the row is there.
  std::vector<std::u16string> forms = access->DeletedStoredForms(deleted);
  NoteDeleteInTransaction(reader, access);
  bool ok = bHook42(HookMode(mode), 0, error) && bRunWrite(kDelete, access, 0, pending, error);
  bHook43(0, error);
  access->CloseCursor();
  ReleaseBoth(access);
  if (ok) {
    NAEditRecord* edits = pclGetEdits();
    if (edits != nullptr) {
      edits->aclDeleted = std::move(deleted);
      edits->astrDeletedForm = std::move(forms);
    }
    m_nRecordFlags |= 0x80;
  }
  return ok;
}

bool CNASession::bModify(intptr_t record, intptr_t range, intptr_t flags, intptr_t mode,
                         CNAError* error) {
  CNAPendingNotifications pending(this);
  CNALock guard(&m_clLock);
  if (!bCheckNoRange(record, range, error)) return false;
  m_nWriteMode = mode;
  bool ok = bModifyOrInsert(flags, &pending, error);
  m_nWriteMode = 0;
  // 0x40: the values are read again, unless the record was repositioned
  // (its image saved) or the text is raw SQL.
  auto* logical = static_cast<CNAFileDescription*>(m_pLogical);
  if (ok && (flags & 0x40) != 0 && !bIsRawSQL() &&
      (logical == nullptr || !logical->bIsRepositioned())) {
    ok = bRereadValues(false, error);
  }
  return ok;
}

bool CNASession::bModifyOrInsert(intptr_t flags, CNAPendingNotifications* pending,
                                 CNAError* error) {
  CNALock guard(&m_clLock);
  if (bRefuseIfAddGone(error)) return false;
  CNATableAccess* access = pclGetDefaultOrBeside(error);
  if (access == nullptr) return false;
  TakeBackDeleteIfRestored(access);
  NAEditRecord* edits = pclGetEdits();
  const bool deleted = (m_nRecordFlags & 0x80) != 0;
  const bool nothing_changed = edits == nullptr || edits->bEmpty();
  // The large objects the write leaves alone, as read: after it the
  // record no longer reads them from the row (which held them only until
  // the write), and keeps them as the server still holds them. So too the
  // times and date-times: the record's own image holds a time of day to
  // the millisecond, not a negative TIME, one past 24 hours or a
  // microsecond; one the server sets on update or generates is read again.
  // And the texts holding a zero character, which the image ends there,
  // and the DECIMALs, which it holds as a double, a 64-bit integer or a
  // currency (19 nines overflow the integer, 35 digits the double).
  std::vector<std::pair<int, CAny>> unwritten;
  CNATableAccess* reader = m_pCurrentAccess;
  if (!deleted && edits != nullptr && reader != nullptr && reader->bIsPositionValid() &&
      !reader->bIsOutOfRange() && m_pTableDescription != nullptr) {
    CNAError quiet;
    quiet.SetSilent(true);
    const CNAStatement* read_from = reader->pclGetResult();
    for (int i = 0; i < m_pTableDescription->nGetColumnCount(); ++i) {
      CNAColumn* column = m_pTableDescription->pclColumnAt(i);
      if (column == nullptr || column->bIsComposite() || edits->pclShown(i) != nullptr) continue;
      const std::u16string& type = column->strGetServerType();
      const bool timed = (type.rfind(u"time", 0) == 0 || type.rfind(u"datetime", 0) == 0) &&
                         !column->bHasGeneration() && read_from != nullptr &&
                         !read_from->bIsSetOnUpdate(i);
      const bool text = (column->nGetType() == 2 || column->nGetType() == 29) &&
                        !column->bHasGeneration();
      const bool decimal = type.rfind(u"decimal", 0) == 0 && !column->bHasGeneration();
      if (!column->bIsLargeObject() && !timed && !text && !decimal) continue;
      CAny value;
      if (!reader->bReadColumnItem(i, &value, &quiet)) continue;
      if (text && !HoldsZeroCharacter(value)) continue;
      unwritten.emplace_back(i, std::move(value));
    }
  }
  // A record deleted through this session, whole as it was, is written
  // again at once: an UPDATE naming it by its values as read could reach
  // another row holding the same values.
  const bool again = deleted && edits != nullptr && !edits->aclDeleted.empty();
  const bool hooked = bHook42(HookMode(m_nWriteMode), 0, error);
  bool ok = hooked && (again || bRunWrite(kUpdate, access, flags, pending, error));
  if (hooked && deleted && (again || !ok || nothing_changed) && edits != nullptr) {
    // The record was deleted through this session: it is written again,
    // whole, with its own identifier.
    if (error != nullptr) error->Reset();
    ok = edits->bFillFromDeleted() &&
         bRunWrite(kInsert, access, flags | 0x100, pending, error);
  }
  bHook43(0, error);
  access->CloseCursor();
  ReleaseBoth(access);
  if (ok) {
    if (edits != nullptr) {
      // The record now holds what was written, and the large objects it
      // left alone.
      edits->KeepWritten();
      for (const auto& kept : unwritten) {
        if (!edits->bKeep(kept.first, kept.second)) {
          if (error != nullptr) error->SetOutOfMemory(kSite, 76);
          ok = false;
        }
      }
      edits->aclDeleted.clear();
      edits->astrDeletedForm.clear();
    }
    m_nRecordFlags = 0;
    ok = bRereadValues(false, error);
  }
  return ok;
}
