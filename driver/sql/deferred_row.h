// CNADeferredRow: the cells of the last row a table access read, kept as
// the server sent them (a copy of their bytes and lengths) until a value of
// that row is first wanted, so that a walk whose host reads its items from
// the result's text converts no cell twice.
//
// The converters of the items it fills and the row buffer they write into
// are marked with it. The first use of any of them (a read, a write, a
// copy, a rebind, their destruction) converts every cell at once, as the
// read itself would have, and clears every mark; so does the destruction
// of the deferred row. Dropping it instead converts nothing: the row read
// next replaces every one of those values. The marks of a dropped row stay
// until that next row of the same cells takes them over again; a use of a
// marked object meanwhile only clears them.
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
class CNAStatement;
class CNAValueConverter;

class CNADeferredRow {
 public:
  CNADeferredRow() = default;
  ~CNADeferredRow();
  CNADeferredRow(const CNADeferredRow&) = delete;
  CNADeferredRow& operator=(const CNADeferredRow&) = delete;

  // Starts a row of new cells whose null bits go into `row` (may be null).
  // A row still deferred is dropped first and the old cells' marks cleared.
  void Begin(CNARowBuffer* row);
  // Starts the next row of the same cells into the same `row`, each cell
  // to be filled again in place (pclGetTexts) and kept (KeepCells); the
  // marks stay. False, changing nothing, when `row` is another buffer:
  // Begin then.
  bool bRenew(CNARowBuffer* row) {
    if (row != m_pRow) return false;
    m_bArmed = false;
    if (m_pLender != nullptr) EndLoan();
    return true;
  }
  // A cell for `converter` (null bit `row_column` of the row, -1 for
  // none) whose text the caller fills in place from its column `source` (a
  // statement's bGetCellTexts over pnGetSources into pclGetTexts) before
  // KeepCells. The text must carry its conversion.
  void AddCell(CNAValueConverter* converter, int row_column, int source);
  size_t nGetCellCount() const { return m_aCells.size(); }
  const int* pnGetSources() const { return m_anSources.data(); }
  NACellText* pclGetTexts() { return m_astTexts.data(); }
  // Copies the bytes of every cell filled in place.
  void KeepCells();
  // Keeps the cells filled in place where they lie when `holder`, the
  // statement they were read from, lends them (CNAStatement::bLendCells):
  // it calls KeepLent before it lets them go. Else copies them (KeepCells).
  void Keep(CNAStatement* holder);
  // The holder lets the cells lent go: they are copied now.
  void KeepLent();
  // Marks the converters and the row: from now on their first use
  // converts the row.
  void Arm() {
    if (!m_bMarked) Mark();
    m_bArmed = true;
  }
  bool bIsArmed() const { return m_bArmed; }
  // Converts every cell and clears the marks; when not armed, only clears
  // the marks.
  void Settle();
  // Converts nothing from now on. The marks stay until the next Arm of the
  // same cells finds them, or a use of a marked object clears them
  // (converting nothing).
  void Drop() {
    m_bArmed = false;
    if (m_pLender != nullptr) EndLoan();
  }
  // The number of rows converted since it was made (for tests).
  int nSettledRows() const { return m_nSettled; }

 private:
  struct Cell {
    CNAValueConverter* pConverter;
    int nRowColumn;
  };
  void Mark();
  void Unmark();
  // The cells lent are not needed any more: the holder is told.
  void EndLoan();

  // Cell i is m_aCells[i], m_anSources[i] and m_astTexts[i]. The bytes of
  // the cells not NULL lie one after another from the start of m_acBytes,
  // in the cells' order (KeepCells), unless a holder lent them: then the
  // texts point into the holder's row.
  std::vector<Cell> m_aCells;
  std::vector<int> m_anSources;
  std::vector<NACellText> m_astTexts;
  std::vector<char> m_acBytes;
  CNARowBuffer* m_pRow = nullptr;
  CNAStatement* m_pLender = nullptr;  // the holder of the cells lent, null none
  // Marked: every cell's converter and the row (when not null) point here,
  // and nothing else does. Whoever changes such a mark calls Settle first.
  bool m_bMarked = false;
  bool m_bArmed = false;  // only while marked
  int m_nSettled = 0;
};

#endif  // QG_DRIVER_SQL_DEFERRED_ROW_H_
