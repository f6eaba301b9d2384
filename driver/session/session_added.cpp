// Adds that stand on the record they added without reading it back: when
// the server cannot have stored other than what the INSERT sent, the row
// it holds is made here from the values written, in the shape a read-back
// of the same table gave (its result columns), and the object "$QGAdded"
// stands on it as on a row read. The INSERT is then the add's one
// statement.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/session/session.h"
#include "driver/sql/column.h"
#include "driver/sql/result_column.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/stored_as_sent.h"
#include "driver/sql/table_description.h"

// The shape of the table's row for adds, and what the catalogue says of
// the table; each for the table description of its serial (0: none).
struct NAAddedShape {
  uint64_t nShapeOf = 0;
  std::vector<CNAResultColumn> aColumns;
  // Not 0 only while aColumns is whole; renewed each time it is filled.
  uint64_t nColumnsStamp = 0;
  uint64_t nAskedOf = 0;
  bool bStoredAsSent = false;
  // The read-back's SELECT head (see pstrAddedHead).
  uint64_t nHeadOf = 0;
  std::u16string strHeadKey;
  std::u16string strHead;
  // The cells of the row made here by the last add, their blocks reused
  // by the next (see pclAddedCells).
  std::vector<NALocalCell> aCells;
};

namespace {

// Conversations whose texts carry ASCII characters as themselves: the
// bytes a row made here holds are those the server would send.
bool AsciiConversation(int32_t page) {
  return page == 65001 || page == 1252 || page == 28591 || page == 20127;
}

}  // namespace

bool CNASession::bAskTableFacts(const char16_t*, uint8_t*) { return false; }

bool CNASession::bTableHas(CNATableDescription* table, uint8_t fact) {
  if (table == nullptr) return false;
  if ((table->nGetCatalogueFacts() & CNATableDescription::kCatalogueAsked) == 0) {
    uint8_t facts = 0;
    if (!bAskTableFacts(table->pszGetServerName(), &facts)) facts = 0;
    table->SetCatalogueFacts(facts | CNATableDescription::kCatalogueAsked);
  }
  return (table->nGetCatalogueFacts() & fact) != 0;
}

std::vector<NALocalCell>* CNASession::pclAddedCells() {
  return m_pAddedShape ? &m_pAddedShape->aCells : nullptr;
}

bool CNASession::bAddedRowMadeHere(const NAEditRecord& written, std::vector<NALocalCell>* cells,
                                   const std::vector<CNAResultColumn>** columns,
                                   const std::vector<uint8_t>* made) {
  CNATableDescription* table = m_pTableDescription;
  NAAddedShape* shape = m_pAddedShape.get();
  if (table == nullptr || shape == nullptr || shape->nShapeOf != m_nDescriptionSerial ||
      !AsciiConversation(m_pConnection->m_nConnectionCodePage)) {
    return false;
  }
  const int count = table->nGetColumnCount();
  if (count <= 0 || static_cast<size_t>(count) != shape->aColumns.size()) return false;
  try {
    cells->resize(static_cast<size_t>(count));
  } catch (...) {
    return false;
  }
  // Every column written (the automatic identifier with the value the
  // server gave it), each value as the server stores it.
  for (int i = 0; i < count; ++i) {
    const CAny* value = written.pclGet(i);
    const CNAColumn* column = table->pclColumnAt(i);
    // A value written in its stored form is not the value the record holds.
    if (value == nullptr || column == nullptr || written.pstrStoredForm(i) != nullptr) {
      return false;
    }
    if (made != nullptr && static_cast<size_t>(i) < made->size() &&
        (*made)[static_cast<size_t>(i)] != 0) {
      continue;
    }
    if (!NAStoredAsSent(*column, *value, &(*cells)[static_cast<size_t>(i)])) return false;
  }
  *columns = &shape->aColumns;
  return true;
}

void CNASession::KeepAddedShape(CNAStatement* result) {
  CNATableDescription* table = m_pTableDescription;
  if (table == nullptr || result == nullptr) return;
  if (!m_pAddedShape) {
    try {
      m_pAddedShape = std::make_shared<NAAddedShape>();
    } catch (...) {
      return;
    }
  }
  NAAddedShape* shape = m_pAddedShape.get();
  if (shape->nShapeOf == m_nDescriptionSerial) return;
  if (shape->nAskedOf != m_nDescriptionSerial) {
    shape->nAskedOf = m_nDescriptionSerial;
    shape->bStoredAsSent = bTableHas(table, CNATableDescription::kInsertsStoredAsSent);
  }
  shape->aColumns.clear();
  shape->nColumnsStamp = 0;
  const int count = table->nGetColumnCount();
  if (!shape->bStoredAsSent || result->nGetColumnCount() != count) return;
  CNAError quiet;
  quiet.SetSilent(true);
  try {
    for (int i = 0; i < count; ++i) {
      // The row's columns are the table's, in its order, none of them one
      // the server sets itself.
      const CNAResultColumn* shown = result->pclGetResultColumn(i, &quiet);
      const CNAColumn* column = table->pclColumnAt(i);
      if (shown == nullptr || column == nullptr || result->bIsSetOnUpdate(i) ||
          !CTString(shown->m_strOriginalName.pszGet()).bEstEgalI(column->pszGetName())) {
        shape->aColumns.clear();
        return;
      }
      shape->aColumns.push_back(*shown);
    }
  } catch (...) {
    shape->aColumns.clear();
    return;
  }
  shape->nColumnsStamp = NANextColumnsStamp();
  shape->nShapeOf = m_nDescriptionSerial;
}

uint64_t CNASession::nAddedShapeStamp() const {
  const NAAddedShape* shape = m_pAddedShape.get();
  return shape != nullptr && shape->nShapeOf == m_nDescriptionSerial ? shape->nColumnsStamp : 0;
}

const std::u16string* CNASession::pstrAddedHead(const std::u16string& key) const {
  const NAAddedShape* shape = m_pAddedShape.get();
  if (shape == nullptr || shape->nHeadOf != m_nDescriptionSerial || m_nDescriptionSerial == 0 ||
      shape->strHeadKey != key) {
    return nullptr;
  }
  return &shape->strHead;
}

void CNASession::KeepAddedHead(const std::u16string& key, std::u16string head) {
  try {
    if (!m_pAddedShape) m_pAddedShape = std::make_shared<NAAddedShape>();
    NAAddedShape* shape = m_pAddedShape.get();
    shape->nHeadOf = 0;
    shape->strHeadKey = key;
    shape->strHead = std::move(head);
    shape->nHeadOf = m_nDescriptionSerial;
  } catch (...) {
    if (m_pAddedShape) m_pAddedShape->nHeadOf = 0;
  }
}

// A BEFORE INSERT trigger may have stored other than what was written: each
// value written that the row the add read back holds otherwise (as its
// text) becomes the row's, so that the record reads, and a later add
// copies, what the server stored. Nothing when the add stands on no row.
void CNASession::TakeAddedRowOverWritten(CNATableDescription* target, NAEditRecord* edits) {
  CNATableAccess* added = m_pCurrentAccess;
  const char16_t* name = added != nullptr ? added->pszGetName() : nullptr;
  if (name == nullptr || std::u16string_view(name) != kAddedAccess ||
      !added->bIsPositionValid() || m_pTableDescription == nullptr ||
      !bTableHas(target, CNATableDescription::kBeforeInsert)) {
    return;
  }
  CNAError quiet;
  quiet.SetSilent(true);
  for (int i = 0; i < m_pTableDescription->nGetColumnCount(); ++i) {
    const CAny* written = edits->bIsSet(i) ? edits->pclGet(i) : nullptr;
    CAny stored;
    if (written == nullptr || !added->bReadColumnItem(i, &stored, &quiet)) continue;
    CXYString<char16_t> sent, held;
    const bool same = written->bEstNull() == stored.bEstNull() &&
                      (stored.bEstNull() || (written->nGetTexte(&sent) < 100 &&
                                             stored.nGetTexte(&held) < 100 &&
                                             sent.nTaille() == held.nTaille() &&
                                             std::u16string_view(sent.pszGet(), sent.nTaille()) ==
                                                 std::u16string_view(held.pszGet(), held.nTaille())));
    if (!same) edits->bSet(i, stored);
  }
}
