// The parts of an INSERT's text that an add to the same table makes alike
// each time: its column list, kept from one add to the next while the
// names and the connection's quotes stay the same, and its values, written
// as literals at once rather than as markers inlined by the rewrite pass.
// The dialect text is the one the marker path makes, byte for byte.
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/dual_string.h"
#include "driver/core/held_literal.h"
#include "driver/sql/column.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/year_text.h"
#include "support/ctstring.h"
#include "support/platform/text16.h"

namespace {

size_t Length(const char16_t* text) {
  return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// A name in a key, its length first: no name can pass for two.
void AddToKey(std::u16string* key, const char16_t* text) {
  const size_t n = Length(text);
  key->push_back(static_cast<char16_t>(n & 0xffff));
  key->push_back(static_cast<char16_t>(n >> 16));
  if (n > 0) key->append(text, n);
}

// Whether `key` holds `text` at `*at` (as AddToKey put it); moves past it.
bool KeyHolds(const std::u16string& key, size_t* at, const char16_t* text) {
  const size_t n = Length(text);
  if (key.size() - *at < n + 2 || key[*at] != static_cast<char16_t>(n & 0xffff) ||
      key[*at + 1] != static_cast<char16_t>(n >> 16) ||
      (n > 0 && key.compare(*at + 2, n, text, n) != 0)) {
    return false;
  }
  *at += n + 2;
  return true;
}

}  // namespace

bool CNATableAccess::bAppendInsertColumns(CNATableDescription* table,
                                          const std::vector<int>& columns, CNAError* error) {
  if (m_pConnection == nullptr || m_pGenerator == nullptr) return false;
  // What the list is a function of: the quotes and the names (quoting
  // looks at nothing else).
  const char16_t* open = m_pConnection->m_strOpenQuote.pszGet();
  const char16_t* close = m_pConnection->m_strCloseQuote.pszGet();
  size_t at = 0;
  bool kept = !m_strInsertColumnsKey.empty() && KeyHolds(m_strInsertColumnsKey, &at, open) &&
              KeyHolds(m_strInsertColumnsKey, &at, close);
  for (size_t i = 0; kept && i < columns.size(); ++i) {
    kept = KeyHolds(m_strInsertColumnsKey, &at, table->pclColumnAt(columns[i])->pszGetName());
  }
  if (!kept || at != m_strInsertColumnsKey.size()) {
    m_strInsertColumnsKey.clear();
    try {
      std::u16string key;
      AddToKey(&key, open);
      AddToKey(&key, close);
      std::u16string list = u" (";
      for (size_t i = 0; i < columns.size(); ++i) {
        const char16_t* name = table->pclColumnAt(columns[i])->pszGetName();
        AddToKey(&key, name);
        CTString quoted;
        if (!m_pConnection->bQuoteName(error, name, &quoted,
                                       CNAConnection::NameSource::kCatalogue)) {
          return false;
        }
        if (i > 0) list += u',';
        list += quoted.pszGet() != nullptr ? quoted.pszGet() : u"";
      }
      list += u") VALUES ( ";
      m_strInsertColumns = std::move(list);
      m_strInsertColumnsKey = std::move(key);
    } catch (...) {
      m_strInsertColumnsKey.clear();
      return false;
    }
  }
  return m_pGenerator->bAppend(m_strInsertColumns);
}

bool CNATableAccess::bAppendInsertValue(const CNAColumn* column, const CAny& value, bool* blank,
                                        CNAError* error) {
  CNASQLGenerator* g = m_pGenerator;
  *blank = false;
  if (g == nullptr || m_pConnection == nullptr) return false;
  // Converted before it is written, or held apart from the text by the
  // pass: a marker, as any value.
  if (column == nullptr || column->nGetType() == kNAColTimestamp || NAIsYearColumn(column) ||
      NAIsHeldValue(value, m_pConnection->m_nConnectionCodePage, g->bNoBackslashEscapes())) {
    return bAppendColumnValue(column, value, error);
  }
  // The pass's own rendering of a marker's value (bAppendMarkerLiteral).
  CDualString literal(CDualString::kUtf16, 65001);
  if (!m_pConnection->bValueLiteral(error, &literal, value, 0, false)) return false;
  if (!g->bAppend(literal.pszGetW())) return false;
  const size_t length = g->nGetStatementLength();
  const char16_t* text = g->pszGetStatementText();
  *blank = length > 0 && text != nullptr && !qg::IsSpace16(text[length - 1]);
  return true;
}
