#include "driver/sql/deferred_row.h"

#include <algorithm>
#include <cstring>

#include "driver/core/error_status.h"
#include "driver/sql/row_buffer.h"
#include "driver/sql/value_converter.h"

CNADeferredRow::~CNADeferredRow() {
  Settle();
  if (m_pLender != nullptr) EndLoan();
}

void CNADeferredRow::Begin(CNARowBuffer* row) {
  if (m_bMarked) Unmark();
  if (m_pLender != nullptr) EndLoan();
  m_aCells.clear();
  m_anSources.clear();
  m_astTexts.clear();
  m_pRow = row;
}

void CNADeferredRow::AddCell(CNAValueConverter* converter, int row_column, int source) {
  m_aCells.push_back(Cell{converter, row_column});
  m_anSources.push_back(source);
  m_astTexts.emplace_back();
}

void CNADeferredRow::EndLoan() {
  m_pLender->EndLoan(this);
  m_pLender = nullptr;
}

void CNADeferredRow::Keep(CNAStatement* holder) {
  if (m_pLender != nullptr && m_pLender != holder) EndLoan();
  if (holder != nullptr && holder->bLendCells(this)) {
    m_pLender = holder;
    return;
  }
  m_pLender = nullptr;
  KeepCells();
}

void CNADeferredRow::KeepLent() {
  // The holder ended the loan on its side.
  m_pLender = nullptr;
  KeepCells();
}

void CNADeferredRow::KeepCells() {
  if (m_pLender != nullptr) EndLoan();
  size_t size = 0;
  for (const NACellText& text : m_astTexts) {
    if (text.pText != nullptr) size += text.nLength;
  }
  // Kept one byte longer than needed: an empty text still points somewhere,
  // which tells it from NULL.
  if (size >= m_acBytes.size()) m_acBytes.resize(std::max(size + 1, 2 * m_acBytes.size()));
  char* out = m_acBytes.data();
  for (const NACellText& text : m_astTexts) {
    if (text.pText == nullptr) continue;
    std::memcpy(out, text.pText, text.nLength);
    out += text.nLength;
  }
}

void CNADeferredRow::Mark() {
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
  // Cells lent are read where they lie, once: the loan ends below.
  const bool lent = m_pLender != nullptr;
  size_t offset = 0;
  for (size_t i = 0; i < m_aCells.size(); ++i) {
    const Cell& cell = m_aCells[i];
    NACellText text = m_astTexts[i];
    if (text.pText != nullptr && !lent) {
      text.pText = m_acBytes.data() + offset;
      offset += text.nLength;
    }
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
  if (lent && m_pLender != nullptr) EndLoan();
}
