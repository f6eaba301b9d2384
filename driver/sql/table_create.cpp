// The parts of CREATE TABLE (slots 13, 42 to 45): each column's type,
// default, generation and constraint as the connection's server writes
// them.
#include <string>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/column.h"
#include "driver/sql/row_identity.h"
#include "driver/sql/session_view.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/sql_scanner.h"
#include "driver/sql/sql_type_map.h"
#include "driver/sql/sql_types.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"

namespace {

constexpr uint32_t kSite = 4;

bool IsValidDate(const CAny& value) {
  CXYString<char16_t> text;
  if (const_cast<CAny&>(value).nGetTexte(&text) >= 100 || text.pszGet() == nullptr) return false;
  std::u16string t = text.pszGet();
  std::u16string digits;
  for (char16_t c : t) {
    if (c >= u'0' && c <= u'9') digits.push_back(c);
  }
  if (digits.size() < 8) return false;
  auto number = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (digits[i] - u'0');
    return v;
  };
  int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

}  // namespace

bool CNATableAccess::bCreateTable(CNAError* error) {
  if (!bEnsureGenerator() || m_pSession == nullptr) return false;
  CNASQLGenerator* g = m_pGenerator;
  CNATableDescription* table = m_pSession->pclGetTableDescription();
  if (table == nullptr) return false;
  g->SetStatementKind(6);
  bool ok = g->bAppend(u"CREATE TABLE ") && g->bAppend(m_pSession->pszGetQuotedTableName()) &&
            g->bAppend(u"( ");
  bool first = true;
  for (int i = 0; ok && i < table->nGetColumnCount(); ++i) {
    CNAColumn* column = table->pclColumnAt(i);
    if (column->bIsComposite()) continue;
    std::u16string name;
    CTString type, def, generated, constraint;
    ok = NAQuoteName(m_pConnection, column->pszGetName(), &name, error) &&
         bColumnType(i, &type, error) && bColumnDefault(i, &def, error) &&
         bGeneratedColumn(i, &generated, error) && bColumnConstraint(i, &constraint, error);
    if (!ok) break;
    if (!first) ok = g->bAppend(u", ");
    first = false;
    ok = ok && g->bAppend(name);
    // Kind 2 leaves the type of a generated column out.
    bool typed = !(m_pConnection->m_nDbmsKind == 2 && column->bHasGeneration());
    if (typed) ok = ok && g->bAppend(u" ") && g->bAppend(type.pszGet());
    const char16_t* d = def.pszGet();
    if (d != nullptr && std::char_traits<char16_t>::length(d) > 1) {
      ok = ok && g->bAppend(u" ") && g->bAppend(d);
    }
    if (generated.pszGet() != nullptr) ok = ok && g->bAppend(generated.pszGet());
    if (constraint.pszGet() != nullptr) ok = ok && g->bAppend(constraint.pszGet());
  }
  return ok && g->bAppend(u" )");
}

bool CNATableAccess::bColumnType(int column, CTString* out, CNAError* error) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  static CNASQLTypeMap* names = [] {
    auto* map = new CNASQLTypeMap();
    map->AddRef();
    map->RegisterDefaultTypeNames();
    return map;
  }();
  if (!names->bFormatType(*c, out)) {
    if (error != nullptr) {
      // The column and its type code: no SQL type names it.
      const std::string digits = std::to_string(c->nGetType());
      const std::u16string type(digits.begin(), digits.end());
      error->SetErrorMessage(0, kSite, 42, nullptr, 86u, type.c_str(), c->pszGetName());
    }
    return false;
  }
  return true;
}

bool CNATableAccess::bColumnConstraint(int column, CTString* out, CNAError*) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  std::u16string text;
  if (c->bIsPrimary() || NAIsAutoIdentifier(c)) {
    text = u" PRIMARY KEY ";
  } else if (c->bIsUnique()) {
    text = u" UNIQUE ";
  }
  if (!c->bIsPrimary() && !c->bIsNullable() && m_pConnection != nullptr &&
      m_pConnection->bCanDeclareNotNull(c)) {
    text += u" NOT NULL ";
  }
  if (!text.empty()) out->Set(text.c_str());
  return true;
}

bool CNATableAccess::bColumnDefault(int column, CTString* out, CNAError* error) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr) return false;
  const char16_t* text = c->pszGetDefaultText();
  if (text != nullptr && text[0] != 0) {
    if (m_pConnection == nullptr ||
        NAIsOneSqlExpression(text, m_pConnection->m_strOpenQuote.pszGet(),
                             m_pConnection->m_strCloseQuote.pszGet())) {
      // An expression the server's description gave (current_timestamp(),
      // 'text', b'1'): written as it is.
      out->Set((std::u16string(u"DEFAULT ") + text).c_str());
      return true;
    }
    // A plain value, or a text that would end the column definition.
    CAny value;
    value.SetDSTRW(text);
    CDualString literal(CDualString::kUtf16, m_pConnection->m_nLanguageCodePage);
    if (!m_pConnection->bValueLiteral(error, &literal, value, 0, false)) return false;
    const char16_t* l = literal.pszGetW();
    out->Set((std::u16string(u"DEFAULT ") + (l != nullptr ? l : u"")).c_str());
    return true;
  }
  if (!c->bHasDefault() || c->clGetDefault().bEstNull()) return true;
  switch (c->nGetType()) {
    case 1: case 15: case 18: case 28: case 30: case 38:
      return true;
    default:
      break;
  }
  int type = c->nGetType();
  bool date = type == 10 || type == 14 || type == 24;
  if (date && !IsValidDate(c->clGetDefault())) return true;
  if (m_pConnection == nullptr) return true;
  if (m_pConnection->m_nDbmsKind == 1 && m_pConnection->m_nServerMajor < 11 &&
      (date || type == 11)) {
    return true;
  }
  CDualString literal(CDualString::kUtf16, m_pConnection->m_nLanguageCodePage);
  if (!m_pConnection->bValueLiteral(error, &literal, c->clGetDefault(), type, false)) return false;
  const char16_t* l = literal.pszGetW();
  out->Set((std::u16string(u"DEFAULT ") + (l != nullptr ? l : u"")).c_str());
  return true;
}

bool CNATableAccess::bGeneratedColumn(int column, CTString* out, CNAError*) {
  out->RAZ();
  CNATableDescription* table = m_pSession != nullptr ? m_pSession->pclGetTableDescription()
                                                     : nullptr;
  CNAColumn* c = table != nullptr ? table->pclColumnAt(column) : nullptr;
  if (c == nullptr || !c->bHasGeneration()) return true;
  int kind = m_pConnection != nullptr ? m_pConnection->m_nDbmsKind : 0;
  std::u16string text = kind == 6 ? u" GENERATED ALWAYS AS (" : u" AS (";
  text += c->pszGetGeneration() != nullptr ? c->pszGetGeneration() : u"";
  text += u")";
  if (c->bIsGenerationStored()) text += kind == 2 ? u" PERSISTED" : u" STORED";
  out->Set(text.c_str());
  return true;
}
