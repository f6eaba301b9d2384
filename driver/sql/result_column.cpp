#include "driver/sql/result_column.h"

#include <new>

#include "support/platform/text16.h"

namespace {

// A text copied, unless `to` already holds the same one (columns copied
// again over their last copy, as a row made on the client is taken).
void CopyText(CTString* to, const CTString& from) {
  if (!from.bEstVide() && !to->bEstVide() && qg::StrCmp16(to->pszGet(), from.pszGet()) == 0) {
    return;
  }
  *to = from;
}

}  // namespace

void CNAResultColumn::CopyFrom(const CNAResultColumn& other) {
  if (&other == this) return;
  CopyText(&m_strName, other.m_strName);
  CopyText(&m_strTable, other.m_strTable);
  CopyText(&m_strOriginalName, other.m_strOriginalName);
  CopyText(&m_strDatabase, other.m_strDatabase);
  m_nLength = other.m_nLength;
  m_nSize = other.m_nSize;
  m_nPrecision = other.m_nPrecision;
  m_nScale = other.m_nScale;
  m_nServerType = other.m_nServerType;
  m_nCharset = other.m_nCharset;
  m_nColumnType = other.m_nColumnType;
  m_nFlags = other.m_nFlags;
  m_nMaxLength = other.m_nMaxLength;
}

CNAResultColumn* CNAResultColumn::pclClone() const {
  auto* copy = new (std::nothrow) CNAResultColumn();
  if (copy != nullptr) copy->CopyFrom(*this);
  return copy;
}
