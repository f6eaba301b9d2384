// CNADeferredRow: the cells of the last row a table access read, kept as
// the server sent them (a copy of their bytes and lengths) until a value of
// that row is first wanted, so that a walk whose host reads its items from
// the result's text converts no cell twice.
//
// The converters of the items it fills and the row buffer they write into
// are marked with it. The first use of any of them (a read, a write, a
// copy, a rebind, their destruction) converts every cell at once, as the
// read itself would have, and clears every mark; so does the destruction
// of the deferred row. Dropping it instead clears the marks without
// converting: the row read next replaces every one of those values.
//
// A cell that cannot be converted (a TIME past a day held as a time of
// day) leaves its item without a value, as an immediate conversion does.
//
// No lock: used under the lock of the session whose description it fills.
#ifndef QG_DRIVER_SQL_DEFERRED_ROW_H_
#define QG_DRIVER_SQL_DEFERRED_ROW_H_

#include <cstddef>
#include <string>
#include <vector>

#include "driver/sql/statement.h"

class CNARowBuffer;
class CNAValueConverter;

class CNADeferredRow {
 public:
  CNADeferredRow() = default;
  ~CNADeferredRow();
  CNADeferredRow(const CNADeferredRow&) = delete;
  CNADeferredRow& operator=(const CNADeferredRow&) = delete;

  // Starts a row whose null bits go into `row` (may be null). A row still
  // deferred is dropped first.
  void Begin(CNARowBuffer* row);
  // Keeps a copy of the cell for `converter` (null bit `row_column` of the
  // row, -1 for none). The cell must carry its conversion.
  void Add(CNAValueConverter* converter, int row_column, const NACellText& cell);
  // The same in two steps, the cell written in place: the room for the
  // next cell, which the caller fills (a statement's bGetCellText), then
  // KeepCell to copy its bytes. Valid until the next cell or Begin.
  NACellText* pclNextCell(CNAValueConverter* converter, int row_column) {
    Cell& cell = m_aCells.emplace_back();
    cell.pConverter = converter;
    cell.nRowColumn = row_column;
    return &cell.stText;
  }
  void KeepCell() {
    Cell& cell = m_aCells.back();
    cell.nOffset = m_strBytes.size();
    if (cell.stText.pText != nullptr) m_strBytes.append(cell.stText.pText, cell.stText.nLength);
  }
  // Marks the converters and the row: from now on their first use
  // converts the row.
  void Arm();
  bool bIsArmed() const { return m_bArmed; }
  // Converts every cell and clears the marks; nothing when not armed.
  void Settle();
  // Clears the marks, converting nothing.
  void Drop();
  // The number of rows converted since it was made (for tests).
  int nSettledRows() const { return m_nSettled; }

 private:
  struct Cell {
    CNAValueConverter* pConverter;
    int nRowColumn;
    size_t nOffset;  // of the bytes in m_strBytes; the text is null for NULL
    NACellText stText;
  };
  void Unmark();

  std::string m_strBytes;
  std::vector<Cell> m_aCells;
  CNARowBuffer* m_pRow = nullptr;
  bool m_bArmed = false;
  int m_nSettled = 0;
};

#endif  // QG_DRIVER_SQL_DEFERRED_ROW_H_
