// How a write names its row (see row_identity.h).
#include "driver/sql/row_identity.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/error_status.h"
#include "driver/sql/column.h"
#include "driver/sql/row_values.h"
#include "driver/sql/session_view.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/timestamp_instant.h"

bool NAQuoteName(CNAConnection* connection, const char16_t* name, std::u16string* out,
                 CNAError* error) {
  CTString quoted;
  if (connection == nullptr ||
      !connection->bQuoteName(error, name, &quoted, CNAConnection::NameSource::kCatalogue)) {
    return false;
  }
  *out = quoted.pszGet() != nullptr ? quoted.pszGet() : u"";
  return true;
}

bool NAIsAutoIdentifier(const CNAColumn* column) {
  return column->nGetType() == 1 || column->nGetType() == 28;
}

CNAColumn* NAIdentifyingKey(CNATableDescription* table) {
  if (table == nullptr) return nullptr;
  CNAColumn* unique = nullptr;
  auto consider = [&](CNAColumn* c) {
    if (c == nullptr || !c->bIsUnique()) return false;
    if (c->bIsPrimary()) return true;
    if (unique == nullptr) unique = c;
    return false;
  };
  for (int i = 0; i < table->nGetKeyCount(); ++i) {
    if (consider(table->pclKeyAt(i))) return table->pclKeyAt(i);
  }
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    if (consider(table->pclColumnAt(i))) return table->pclColumnAt(i);
  }
  return unique;
}

int NAColumnIndex(CNATableDescription* table, const CNAColumn* column) {
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    if (table->pclColumnAt(i) == column) return i;
  }
  return -1;
}

void NADateTimeAsServerText(CAny* value) {
  const char16_t* text = nullptr;
  if (value == nullptr || value->bEstNull() || value->nGetPCXSTR(&text) >= 100 || text == nullptr) {
    return;
  }
  std::u16string t(text);
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
    }
    return true;
  };
  if (t.size() < 17 || !digits(0, 8) || t[8] != u' ' || !digits(9, 2) || t[11] != u':') return;
  t = t.substr(0, 4) + u"-" + t.substr(4, 2) + u"-" + t.substr(6);
  value->SetPSTRW(t.c_str());
}

bool NABuildRowIdentity(CNATableDescription* table, CNAConnection* connection,
                        const NARowValues& row, NARowIdentity* identity, bool by_key) {
  auto value_of = [&](CNAColumn* column) -> const NAIdentityValue* {
    int n = column != nullptr ? NAColumnIndex(table, column) : -1;
    return n >= 0 && static_cast<size_t>(n) < row.aValues.size()
               ? &row.aValues[static_cast<size_t>(n)]
               : nullptr;
  };
  CNAColumn* key = by_key ? NAIdentifyingKey(table) : nullptr;
  if (key != nullptr) {
    std::vector<CNAColumn*> parts;
    if (key->bIsComposite()) {
      for (int i = 1; i <= key->nGetPartCount(); ++i) parts.push_back(key->pclGetPart(i));
    } else {
      parts.push_back(key);
    }
    std::u16string condition;
    bool named = true;
    for (CNAColumn* part : parts) {
      const NAIdentityValue* value = value_of(part);
      std::u16string name;
      if (value != nullptr && value->bAbsent) {
        // A key part the row does not show names nothing.
        named = false;
        break;
      }
      if (value == nullptr ||
          (!value->bNull && !value->bHasLiteral && !value->bLossy && !value->bByBytes) ||
          !NAQuoteName(connection, part->pszGetName(), &name, nullptr)) {
        return false;
      }
      if (value->bNull) {
        named = false;
        break;
      }
      if (!condition.empty()) condition += u" AND ";
      if (value->bLossy || value->bByBytes) {
        // Only what the conversation shows of it (other rows may show the
        // same: resolved before the write), or its stored bytes.
        if (!value->bHasExact) return false;
        condition += value->strExact;
        identity->lossy = identity->lossy || value->bLossy;
      } else {
        condition += name + u" = " + value->strLiteral;
      }
      identity->columns.push_back(NAColumnIndex(table, part));
    }
    if (named) {
      identity->condition = std::move(condition);
      return true;
    }
    identity->columns.clear();
    identity->lossy = false;
  }
  identity->whole_row = true;
  for (int n = 0; n < table->nGetColumnCount(); ++n) {
    CNAColumn* column = table->pclColumnAt(n);
    if (column->bIsComposite()) continue;
    const NAIdentityValue* value = value_of(column);
    if (value == nullptr) return false;
    if (value->bAbsent || (column->bIsLargeObject() && !value->bShort)) {
      identity->ambiguous = true;
      continue;
    }
    // Exactly as stored: rows that the column's collation finds equal
    // (case, accents, trailing spaces) are different rows.
    if (!value->bHasExact) return false;
    if (!identity->condition.empty()) identity->condition += u" AND ";
    identity->condition += value->strExact;
    identity->lossy = identity->lossy || value->bLossy;
    identity->columns.push_back(n);
  }
  return !identity->condition.empty();
}

int64_t NACountMatchingRows(NASessionView* session, const std::u16string& table,
                            const std::u16string& condition) {
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  if (probe == nullptr) return -1;
  AddRefBoth(probe);
  CNASQLGenerator* g = session->pclNewSQLGenerator();
  int64_t found = -1;
  if (g != nullptr) {
    AddRefBoth(g);
    g->SetStatementKind(1);
    CNAError quiet;
    quiet.SetSilent(true);
    if (g->bAppend(u"SELECT COUNT(*) FROM ") && g->bAppend(table) && g->bAppend(u" WHERE ") &&
        g->bAppend(condition)) {
      found = probe->nRunCount(g, &quiet);
    }
    ReleaseBoth(g);
  }
  probe->Close();
  ReleaseBoth(probe);
  return found;
}

int64_t NACountLocalTextInstants(NASessionView* session, const NAWriteTarget& target,
                                 const NARowValues& row, const NARowIdentity& identity) {
  std::u16string instants;
  for (int n : identity.columns) {
    const NAIdentityValue& value = row.aValues[static_cast<size_t>(n)];
    if (!value.bLocalText) continue;
    std::u16string name;
    if (!NAQuoteName(session->pclGetConnection(), target.pTable->pclColumnAt(n)->pszGetName(),
                     &name, nullptr)) {
      return -1;
    }
    if (!instants.empty()) instants += u",";
    instants += NAInstantExpression(name);
  }
  if (instants.empty()) return 1;
  CNAConnection* connection = session->pclGetConnection();
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  if (probe == nullptr) return -1;
  CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
  CNASQLGenerator* g = session->pclNewSQLGenerator();
  if (g == nullptr) return -1;
  CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
  g->SetStatementKind(1);
  CNAError quiet;
  quiet.SetSilent(true);
  int64_t found = -1;
  if (g->bAppend(u"SELECT COUNT(DISTINCT ") && g->bAppend(instants) && g->bAppend(u") FROM ") &&
      g->bAppend(target.strQuotedName) && g->bAppend(u" WHERE ") &&
      g->bAppend(identity.condition)) {
    found = probe->nRunCount(g, &quiet);
  }
  probe->Close();
  return found;
}

namespace {

// The texts of `row` that may have lost characters on their way are
// replaced by conditions on their stored bytes, read from the one row the
// identity finds (or from whole duplicates); false when none is found, or
// several that differ in those bytes. `none_found`, when given, is set when
// the server answered and holds no row the identity finds.
bool bResolveShownTexts(NASessionView* session, const NAWriteTarget& target,
                        const NARowIdentity& identity, NARowValues* row, bool* none_found) {
  if (none_found != nullptr) *none_found = false;
  CNAConnection* connection = session->pclGetConnection();
  CNATableDescription* table = target.pTable;
  std::vector<int> lossy;
  std::vector<std::u16string> names;
  for (int n : identity.columns) {
    if (!row->aValues[static_cast<size_t>(n)].bLossy) continue;
    std::u16string name;
    if (!NAQuoteName(connection, table->pclColumnAt(n)->pszGetName(), &name, nullptr)) return false;
    lossy.push_back(n);
    names.push_back(name);
  }
  if (lossy.empty()) return true;
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  CNASQLGenerator* g = probe != nullptr ? session->pclNewSQLGenerator() : nullptr;
  if (g == nullptr) return false;
  CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
  CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
  g->SetStatementKind(1);
  bool ok = g->bAppend(u"SELECT ");
  // A text's stored bytes in hexadecimal; a rounded number as the text of
  // the double the server compares it as; an ENUM's or SET's number.
  auto rounded = [&](size_t i) {
    return row->aValues[static_cast<size_t>(lossy[i])].bRounded;
  };
  auto numbered = [&](size_t i) {
    return row->aValues[static_cast<size_t>(lossy[i])].bByNumber;
  };
  for (size_t i = 0; ok && i < names.size(); ++i) {
    ok = (i == 0 || g->bAppend(u",")) &&
         (rounded(i)    ? g->bAppend(u"CAST(CAST(") && g->bAppend(names[i]) &&
                           g->bAppend(u" AS DOUBLE) AS CHAR)")
          : numbered(i) ? g->bAppend(u"CAST(") && g->bAppend(names[i]) &&
                              g->bAppend(u" + 0 AS CHAR)")
                        : g->bAppend(u"HEX(CAST(") && g->bAppend(names[i]) &&
                              g->bAppend(u" AS BINARY))"));
  }
  ok = ok && g->bAppend(u" FROM ") && g->bAppend(target.strQuotedName) &&
       g->bAppend(u" WHERE ") && g->bAppend(identity.condition);
  g->SetRowLimit(3);
  CNAError quiet;
  quiet.SetSilent(true);
  ok = ok && probe->bBindGenerator(g, &quiet) && probe->bExecute(0, 0, nullptr, &quiet);
  std::vector<std::u16string> bytes;
  int found = 0;
  CNAStatement* rows = ok ? probe->pclGetResult() : nullptr;
  while (ok && rows->bFetchNext(0, &quiet) && rows->bHasRow()) {
    std::vector<std::u16string> these;
    for (size_t i = 0; ok && i < lossy.size(); ++i) {
      CAny value;
      CXYString<char16_t> text;
      ok = probe->bColumnText(value, static_cast<int>(i), &quiet) && !value.bEstNull() &&
           value.nGetTexte(&text) < 100;
      std::u16string shown(text.pszGet() != nullptr ? text.pszGet() : u"");
      if (rounded(i)) {
        // Back as the same double, written with an exponent so that the
        // server reads a double.
        std::string narrow;
        for (char16_t c : shown) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        double d = 0;
        auto r = std::from_chars(narrow.data(), narrow.data() + narrow.size(), d);
        char buffer[64];
        ok = ok && r.ec == std::errc() && r.ptr == narrow.data() + narrow.size() &&
             std::isfinite(d);
        if (ok) {
          auto done = std::to_chars(buffer, buffer + sizeof(buffer), d,
                                    std::chars_format::scientific);
          shown.assign(buffer, done.ptr);
        }
      } else {
        // Hexadecimal digits, or the decimal digits of a number.
        ok = ok && (!numbered(i) || !shown.empty());
        for (char16_t c : shown) {
          ok = ok && ((c >= u'0' && c <= u'9') || (!numbered(i) && c >= u'A' && c <= u'F'));
        }
      }
      these.push_back(shown);
    }
    if (found++ == 0) {
      bytes = these;
    } else if (these != bytes) {
      ok = false;
    }
  }
  probe->Close();
  if (ok && found == 0 && none_found != nullptr) *none_found = true;
  if (!ok || found == 0) return false;
  for (size_t i = 0; i < lossy.size(); ++i) {
    NAIdentityValue& value = row->aValues[static_cast<size_t>(lossy[i])];
    value.strExact = value.bRounded    ? names[i] + u" = " + bytes[i]
                     : value.bByNumber ? names[i] + u" + 0 = " + bytes[i]
                                       : u"CAST(" + names[i] + u" AS BINARY) = X'" + bytes[i] +
                                             u"'";
    value.bByBytes = true;
    value.bLossy = false;
  }
  return true;
}

}  // namespace

bool NANameByStoredValues(NASessionView* session, const NAWriteTarget& target, NARowValues* row,
                          NARowIdentity* identity, bool* none_found) {
  if (none_found != nullptr) *none_found = false;
  CNAConnection* connection = session->pclGetConnection();
  if (connection == nullptr || connection->m_nDbmsKind != 5) return false;
  bool by_key = !identity->whole_row;
  if (!bResolveShownTexts(session, target, *identity, row, none_found)) {
    // A key shown as '?' that other rows show alike: found by every
    // column instead, then named by its stored bytes.
    if (!by_key) return false;
    by_key = false;
    *identity = NARowIdentity();
    if (!NABuildRowIdentity(target.pTable, connection, *row, identity, false) ||
        (identity->lossy && !bResolveShownTexts(session, target, *identity, row, none_found))) {
      return false;
    }
  }
  *identity = NARowIdentity();
  return NABuildRowIdentity(target.pTable, connection, *row, identity, by_key) &&
         !identity->lossy;
}
