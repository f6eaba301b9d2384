#include "driver/core/edit_record.h"

#include <new>
#include <utility>

bool NAEditRecord::bSet(int column, const CAny& value) {
  if (column < 0) return false;
  try {
    if (static_cast<size_t>(column) >= abSet.size()) {
      aclValues.resize(static_cast<size_t>(column) + 1);
      abSet.resize(static_cast<size_t>(column) + 1, 0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  aclValues[column] = value;
  abSet[column] = 1;
  if (static_cast<size_t>(column) < abCopied.size()) abCopied[column] = 0;
  if (static_cast<size_t>(column) < astrStoredForm.size()) astrStoredForm[column].clear();
  return true;
}

bool NAEditRecord::bSetCopied(int column, const CAny& value) {
  if (!bSet(column, value)) return false;
  try {
    if (static_cast<size_t>(column) >= abCopied.size()) {
      abCopied.resize(static_cast<size_t>(column) + 1, 0);
    }
  } catch (const std::bad_alloc&) {
    return true;  // written as the value shown, as a value the program set
  }
  abCopied[static_cast<size_t>(column)] = 1;
  return true;
}

bool NAEditRecord::bSetStoredForm(int column, std::u16string form) {
  if (!bIsCopied(column)) return false;
  try {
    if (static_cast<size_t>(column) >= astrStoredForm.size()) {
      astrStoredForm.resize(static_cast<size_t>(column) + 1);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  astrStoredForm[static_cast<size_t>(column)] = std::move(form);
  return true;
}

bool NAEditRecord::bEmpty() const {
  for (uint8_t set : abSet) {
    if (set != 0) return false;
  }
  return true;
}

void NAEditRecord::Clear() {
  aclValues.clear();
  abSet.clear();
  abCopied.clear();
  astrStoredForm.clear();
}

void NAEditRecord::KeepWritten() {
  if (abKept.size() < abSet.size()) {
    try {
      aclKept.resize(abSet.size());
      abKept.resize(abSet.size(), 0);
    } catch (const std::bad_alloc&) {
      // Nothing kept: the record reads as it was read.
      aclKept.clear();
      abKept.clear();
      Clear();
      return;
    }
  }
  for (size_t i = 0; i < abSet.size(); ++i) {
    if (abSet[i] == 0) continue;
    aclKept[i] = aclValues[i];
    abKept[i] = 1;
    const std::u16string* form = pstrStoredForm(static_cast<int>(i));
    if (form == nullptr) {
      if (i < astrKeptForm.size()) astrKeptForm[i].clear();
      continue;
    }
    try {
      if (astrKeptForm.size() <= i) astrKeptForm.resize(abSet.size());
      astrKeptForm[i] = *form;
    } catch (const std::bad_alloc&) {
      astrKeptForm.clear();  // the values as shown
    }
  }
  Clear();
}

bool NAEditRecord::bKeep(int column, const CAny& value) {
  if (column < 0 || pclShown(column) != nullptr) return column >= 0;
  try {
    if (static_cast<size_t>(column) >= abKept.size()) {
      aclKept.resize(static_cast<size_t>(column) + 1);
      abKept.resize(static_cast<size_t>(column) + 1, 0);
    }
    aclKept[static_cast<size_t>(column)] = value;
  } catch (const std::bad_alloc&) {
    return false;
  }
  abKept[static_cast<size_t>(column)] = 1;
  return true;
}

const CAny* NAEditRecord::pclShownHeld(int column) const {
  if (bIsSet(column)) return &aclValues[static_cast<size_t>(column)];
  if (column >= 0 && static_cast<size_t>(column) < abKept.size() && abKept[column] != 0) {
    return &aclKept[static_cast<size_t>(column)];
  }
  return nullptr;
}

void NAEditRecord::ForgetHeld() {
  Clear();
  astrKeptForm.clear();
  astrDeletedForm.clear();
  aclDeleted.clear();
  aclKept.clear();
  abKept.clear();
}

bool NAEditRecord::bFillFromDeleted() {
  for (size_t i = 0; i < aclDeleted.size(); ++i) {
    const int column = static_cast<int>(i);
    if (bIsSet(column)) continue;
    if (!bSetCopied(column, aclDeleted[i])) return false;
    if (i < astrDeletedForm.size() && !astrDeletedForm[i].empty()) {
      bSetStoredForm(column, astrDeletedForm[i]);
    }
  }
  return true;
}
