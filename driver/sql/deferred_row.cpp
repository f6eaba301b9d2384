#include "driver/sql/deferred_row.h"

#include "driver/core/error_status.h"
#include "driver/sql/row_buffer.h"
#include "driver/sql/value_converter.h"

CNADeferredRow::~CNADeferredRow() { Settle(); }

void CNADeferredRow::Begin(CNARowBuffer* row) {
  Drop();
  m_strBytes.clear();
  m_aCells.clear();
  m_pRow = row;
}

void CNADeferredRow::Add(CNAValueConverter* converter, int row_column, const NACellText& cell) {
  *pclNextCell(converter, row_column) = cell;
  KeepCell();
}


void CNADeferredRow::Arm() {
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
  m_bArmed = true;
}

void CNADeferredRow::Unmark() {
  m_bArmed = false;
  for (Cell& cell : m_aCells) {
    if (cell.pConverter->pclGetDeferred() == this) cell.pConverter->MarkDeferred(nullptr);
  }
  if (m_pRow != nullptr && m_pRow->pclGetDeferred() == this) m_pRow->MarkDeferred(nullptr);
}

void CNADeferredRow::Drop() {
  if (!m_bArmed) return;
  Unmark();
}

void CNADeferredRow::Settle() {
  if (!m_bArmed) return;
  // Unmarked first: the conversions below use the very objects marked.
  Unmark();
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
