#include "driver/sql/deferred_row.h"

#include "driver/core/error_status.h"
#include "driver/sql/row_buffer.h"
#include "driver/sql/value_converter.h"

CNADeferredRow::~CNADeferredRow() { Settle(); }

void CNADeferredRow::Begin(CNARowBuffer* row) {
  if (m_bMarked) Unmark();
  m_strBytes.clear();
  m_aCells.clear();
  m_pRow = row;
}

bool CNADeferredRow::bRenew(CNARowBuffer* row) {
  if (row != m_pRow) return false;
  m_bArmed = false;
  m_strBytes.clear();
  return true;
}

void CNADeferredRow::Add(CNAValueConverter* converter, int row_column, const NACellText& cell) {
  AddCell(converter, row_column, -1);
  m_aCells.back().stText = cell;
  Cell& added = m_aCells.back();
  added.nOffset = m_strBytes.size();
  if (cell.pText != nullptr) m_strBytes.append(cell.pText, cell.nLength);
}

void CNADeferredRow::KeepCells() {
  m_strBytes.clear();
  for (Cell& cell : m_aCells) {
    cell.nOffset = m_strBytes.size();
    if (cell.stText.pText != nullptr) m_strBytes.append(cell.stText.pText, cell.stText.nLength);
  }
}

void CNADeferredRow::Arm() {
  if (!m_bMarked) {
    // Another table access of the session may have deferred a row into the
    // same items: that one is converted first, so that each value has one
    // row it waits for.
    for (Cell& cell : m_aCells) {
      CNADeferredRow* other = cell.pConverter->pclGetDeferred();
      if (other != nullptr && other != this) other->Settle();
    }
    CNADeferredRow* other = m_pRow != nullptr ? m_pRow->pclGetDeferred() : nullptr;
    if (other != nullptr && other != this) other->Settle();
    for (Cell& cell : m_aCells) cell.pConverter->MarkDeferred(this);
    if (m_pRow != nullptr) m_pRow->MarkDeferred(this);
    m_bMarked = true;
  }
  m_bArmed = true;
}

void CNADeferredRow::Unmark() {
  m_bArmed = false;
  m_bMarked = false;
  for (Cell& cell : m_aCells) {
    if (cell.pConverter->pclGetDeferred() == this) cell.pConverter->MarkDeferred(nullptr);
  }
  if (m_pRow != nullptr && m_pRow->pclGetDeferred() == this) m_pRow->MarkDeferred(nullptr);
}

void CNADeferredRow::Settle() {
  if (!m_bMarked) return;
  const bool armed = m_bArmed;
  // Unmarked first: the conversions below use the very objects marked.
  Unmark();
  if (!armed) return;
  ++m_nSettled;
  for (Cell& cell : m_aCells) {
    NACellText text = cell.stText;
    if (text.pText != nullptr) text.pText = m_strBytes.data() + cell.nOffset;
    CNAValueConverter* converter = cell.pConverter;
    if (!text.pfnConvert(converter, text, nullptr)) {
      // A value the item's type cannot hold (a TIME past a day or below
      // zero, a DECIMAL past 64 bits held as an integer) leaves that item
      // alone without a value; the column still reads as the server's
      // text.
      converter->SetNullFlag(true);
      if (m_pRow != nullptr && cell.nRowColumn >= 0) m_pRow->SetPresent(cell.nRowColumn, false, -1);
      continue;
    }
    if (m_pRow != nullptr && cell.nRowColumn >= 0) {
      m_pRow->SetPresent(cell.nRowColumn, !converter->bIsNull(), -1);
    }
  }
}
