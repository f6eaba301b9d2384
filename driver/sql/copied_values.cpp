// Values an add copies from the record read, written as the server stores
// them. The record holds what the conversation showed: a FLOAT to six
// significant digits, a TIMESTAMP as local text (which in the hour the
// clocks go back the server reads as the earlier instant), a text with '?'
// for each character the conversation's character set lacks, an ENUM's or
// SET's '' that a '' member and another stored value share. Written back
// so, the copy differs from the row it came from; the stored forms are
// read from that row instead, in one statement, only for such values.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/connection.h"
#include "driver/core/edit_record.h"
#include "driver/core/error_status.h"
#include "driver/sql/session_view.h"
#include "driver/sql/column.h"
#include "driver/sql/member_number.h"
#include "driver/sql/sql_generator.h"
#include "driver/sql/row_values.h"
#include "driver/sql/statement.h"
#include "driver/sql/table_access.h"
#include "driver/sql/table_description.h"
#include "driver/sql/timestamp_instant.h"

namespace {

enum class CopiedKind {
  kNone,
  kFloat,      // single precision: read as the double it widens to
  kInstant,    // TIMESTAMP: read with its instant
  kLostText,   // characters shown as '?': read as its stored bytes
  kMember,     // an ENUM's or SET's '' that several stored values show: read
               // as its number (the error value 0, or the '' member's)
};

// Texts longer than this keep the value shown: their stored bytes would
// travel twice their size in hexadecimal, twice.
constexpr int64_t kLongestTextForm = 64 * 1024;

bool StartsWith(const std::u16string& text, const char16_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The character set a collation belongs to (its name up to the first '_');
// empty for bytes.
std::u16string CharsetOf(const std::u16string& collation) {
  const size_t cut = collation.find(u'_');
  if (cut == std::u16string::npos || cut == 0 || collation == u"binary") return std::u16string();
  for (size_t i = 0; i < cut; ++i) {
    const char16_t c = collation[i];
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return std::u16string();
  }
  return collation.substr(0, cut);
}

CopiedKind KindOf(const CNAColumn* column, const CAny& value) {
  if (column == nullptr || column->bIsComposite() || value.bEstNull()) return CopiedKind::kNone;
  if (NAHoldsInstant(column)) return CopiedKind::kInstant;
  const std::u16string& type = column->strGetServerType();
  if (StartsWith(type, u"float")) return CopiedKind::kFloat;
  if (StartsWith(type, u"enum(") || StartsWith(type, u"set(")) {
    // Only a list holding a '' member shows '' for two stored values.
    CXYString<char16_t> text;
    std::vector<std::u16string> members;
    bool is_set = false;
    return value.nGetTexte(&text) < 100 && text.nTaille() == 0 &&
                   !NAParseMembers(type, &members, &is_set)
               ? CopiedKind::kMember
               : CopiedKind::kNone;
  }
  if (CharsetOf(column->strGetCollation()).empty()) return CopiedKind::kNone;
  CXYString<char16_t> text;
  if (value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr ||
      text.nTaille() > kLongestTextForm) {
    return CopiedKind::kNone;
  }
  const char16_t* chars = text.pszGet();
  for (int64_t i = 0; i < text.nTaille(); ++i) {
    if (chars[i] == u'?') return CopiedKind::kLostText;
  }
  return CopiedKind::kNone;
}

bool AllOf(const std::u16string& text, const char16_t* allowed) {
  for (char16_t c : text) {
    bool found = false;
    for (const char16_t* a = allowed; *a != 0 && !found; ++a) found = *a == c;
    if (!found) return false;
  }
  return true;
}

// The double a text shown names; false when it is not a finite number.
bool ParseDouble(const std::u16string& shown, double* d) {
  std::string narrow;
  for (char16_t c : shown) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  auto read = std::from_chars(narrow.data(), narrow.data() + narrow.size(), *d);
  return !narrow.empty() && read.ec == std::errc() && read.ptr == narrow.data() + narrow.size() &&
         std::isfinite(*d);
}

// A double as read back, written with an exponent so that the server
// reads a double; empty when the text is not a finite number.
std::u16string DoubleLiteral(const std::u16string& shown) {
  double d = 0;
  if (!ParseDouble(shown, &d)) return std::u16string();
  char buffer[64];
  auto done = std::to_chars(buffer, buffer + sizeof(buffer), d, std::chars_format::scientific);
  return std::u16string(buffer, done.ptr);
}

// Whether a value and a text shown of a FLOAT name the same FLOAT.
bool SameFloat(const CAny& value, const std::u16string& shown) {
  CXYString<char16_t> text;
  if (value.nGetTexte(&text) >= 100 || text.pszGet() == nullptr) return false;
  double held = 0;
  double row = 0;
  if (!ParseDouble(std::u16string(text.pszGet(), static_cast<size_t>(text.nTaille())), &held) ||
      !ParseDouble(shown, &row)) {
    return false;
  }
  // A double beyond a FLOAT's range names no FLOAT (and has no float form).
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  if (std::fabs(held) > kFloatMax || std::fabs(row) > kFloatMax) return false;
  return static_cast<float>(held) == static_cast<float>(row);
}

// The condition that a NOT NULL column, by its quoted name, holds the
// value the server stores for a NULL outside a strict mode (its type's
// empty value: '', zero bytes, 0, the zero date or time, the first ENUM
// member); empty for a type whose empty value is not known here (a
// TIMESTAMP takes the time of the write, which no condition can tell from
// another connection's).
std::u16string EmptyValueCondition(const CNAColumn& column, const std::u16string& name) {
  const std::u16string& type = column.strGetServerType();
  const std::u16string base = type.substr(0, type.find_first_of(u"( "));
  if (base == u"enum") return u"(" + name + u" + 0 <= 1)";
  if (base == u"inet6") return u"(" + name + u" = '::')";
  if (base == u"inet4") return u"(" + name + u" = '0.0.0.0')";
  if (base == u"uuid") return u"(" + name + u" = '00000000-0000-0000-0000-000000000000')";
  if (!CharsetOf(column.strGetCollation()).empty()) return u"(OCTET_LENGTH(" + name + u") = 0)";
  for (const char16_t* bytes : {u"binary", u"varbinary", u"tinyblob", u"blob", u"mediumblob",
                                u"longblob"}) {
    if (base == bytes) return u"(OCTET_LENGTH(TRIM(TRAILING X'00' FROM " + name + u")) = 0)";
  }
  for (const char16_t* numeric :
       {u"tinyint", u"smallint", u"mediumint", u"int", u"integer", u"bigint", u"decimal",
        u"numeric", u"float", u"double", u"real", u"bit", u"year", u"date", u"time",
        u"datetime", u"set"}) {
    if (base == numeric) return u"(" + name + u" + 0 = 0)";
  }
  return std::u16string();
}

}  // namespace

std::vector<std::u16string> CNATableAccess::DeletedStoredForms(const std::vector<CAny>& values) {
  CNAError quiet;
  quiet.SetSilent(true);
  if (values.empty() || !bResolveWriteTarget(2, &quiet) || m_stTarget.pTable == nullptr) return {};
  NAEditRecord record;
  std::vector<int> columns;
  std::vector<int> sources;
  for (int i = 0; i < m_stTarget.pTable->nGetColumnCount(); ++i) {
    const int n = m_stTarget.nSessionColumn(i);
    if (n < 0 || static_cast<size_t>(n) >= values.size() ||
        KindOf(m_stTarget.pTable->pclColumnAt(i), values[static_cast<size_t>(n)]) ==
            CopiedKind::kNone ||
        !record.bSetCopied(n, values[static_cast<size_t>(n)])) {
      continue;
    }
    columns.push_back(i);
    sources.push_back(n);
  }
  FindCopiedStoredForms(columns, sources, &record, false);
  std::vector<std::u16string> forms;
  for (int n : sources) {
    const std::u16string* form = record.pstrStoredForm(n);
    if (form == nullptr) continue;
    if (forms.size() <= static_cast<size_t>(n)) forms.resize(values.size());
    forms[static_cast<size_t>(n)] = *form;
  }
  // Each TIMESTAMP by the instant the record was read with (no statement:
  // whether one is of the repeated hour is asked only when the record is
  // written again, bInstantsWrittenInUtc).
  NARowValues row;
  CNATableAccess* reader = m_pSession != nullptr ? m_pSession->pclGetCurrentTableAccess() : nullptr;
  if (reader == nullptr || !reader->bIsPositionValid() || !reader->bCurrentRowValues(&row, m_stTarget) ||
      row.nState != NARowValues::kRow) {
    return forms;
  }
  for (int i = 0; i < m_stTarget.pTable->nGetColumnCount(); ++i) {
    const CNAColumn* column = m_stTarget.pTable->pclColumnAt(i);
    const int n = m_stTarget.nSessionColumn(i);
    if (n < 0 || static_cast<size_t>(n) >= values.size() ||
        static_cast<size_t>(i) >= row.aValues.size() ||
        KindOf(column, values[static_cast<size_t>(n)]) != CopiedKind::kInstant) {
      continue;
    }
    const NAIdentityValue& value = row.aValues[static_cast<size_t>(i)];
    CTString quoted;
    if (value.bNull || !value.bHasExact || value.bLocalText ||
        !m_pConnection->bQuoteName(nullptr, column->pszGetName(), &quoted,
                                   CNAConnection::NameSource::kCatalogue) ||
        quoted.pszGet() == nullptr) {
      continue;
    }
    // The condition read names the instant: "UNIX_TIMESTAMP(c) = <instant>".
    const std::u16string start = NAInstantExpression(quoted.pszGet()) + u" = ";
    if (value.strExact.rfind(start, 0) != 0) continue;
    const std::u16string form = NAUtcInstantForm(value.strExact.substr(start.size()));
    if (form.empty()) continue;
    if (forms.size() <= static_cast<size_t>(n)) forms.resize(values.size());
    forms[static_cast<size_t>(n)] = form;
  }
  return forms;
}

void CNATableAccess::FindCopiedStoredForms(const std::vector<int>& columns,
                                           const std::vector<int>& sources, NAEditRecord* edits,
                                           bool row_stays) {
  CNATableDescription* table = m_stTarget.pTable;
  NASessionView* session = m_pSession;
  CNAConnection* connection = m_pConnection;
  if (table == nullptr || session == nullptr || connection == nullptr || edits == nullptr ||
      connection->m_nDbmsKind != 5) {
    return;
  }
  struct Wanted {
    int column;  // of the table
    int source;
    CopiedKind kind;
    std::u16string name;  // quoted
    std::u16string charset;
  };
  std::vector<Wanted> wanted;
  // Copied NULLs of NOT NULL columns, by the column's quoted name: a NULL
  // the program set that the server stored otherwise (outside a strict
  // mode, the type's empty value) is copied as the row holds it.
  struct StoredNull {
    int column;  // of the table
    int source;
    std::u16string name;  // quoted
  };
  std::vector<StoredNull> nulls;
  for (size_t i = 0; i < columns.size() && i < sources.size(); ++i) {
    if (!edits->bIsCopied(sources[i]) || edits->pstrStoredForm(sources[i]) != nullptr) continue;
    const CNAColumn* column = table->pclColumnAt(columns[i]);
    if (row_stays && column != nullptr && !column->bIsComposite() && !column->bIsNullable() &&
        edits->pclGet(sources[i])->bEstNull()) {
      CTString quoted;
      if (!connection->bQuoteName(nullptr, column->pszGetName(), &quoted,
                                  CNAConnection::NameSource::kCatalogue) ||
          quoted.pszGet() == nullptr) {
        return;
      }
      nulls.push_back({columns[i], sources[i], quoted.pszGet()});
      continue;
    }
    const CopiedKind kind = KindOf(column, *edits->pclGet(sources[i]));
    if (kind == CopiedKind::kNone || (kind == CopiedKind::kInstant && !row_stays)) continue;
    CTString quoted;
    if (!connection->bQuoteName(nullptr, column->pszGetName(), &quoted,
                                CNAConnection::NameSource::kCatalogue) ||
        quoted.pszGet() == nullptr) {
      return;
    }
    wanted.push_back(
        {columns[i], sources[i], kind, quoted.pszGet(), CharsetOf(column->strGetCollation())});
  }
  if (wanted.empty() && nulls.empty()) return;
  std::u16string row;
  NARowValues read_values;
  if (!bNameCurrentRow(&row, &read_values)) return;
  // The values of the row's other columns may be those read before the
  // modify (the key named it still): the stored value is taken from the
  // row itself, by the statement.
  // Only while the row still holds the empty value the modify stored:
  // another connection's change since is never copied. Otherwise, or for a
  // type whose empty value is not known here, the NULL is written as set
  // (which the server refuses).
  for (const StoredNull& null : nulls) {
    const std::u16string empty = EmptyValueCondition(*table->pclColumnAt(null.column), null.name);
    if (empty.empty()) continue;
    if (!edits->bSetStoredForm(null.source, u"(SELECT " + null.name + u" FROM " +
                                                m_stTarget.strQuotedName + u" WHERE (" + row +
                                                u") AND " + empty + u" LIMIT 1)")) {
      return;
    }
  }
  if (wanted.empty()) return;
  // Only while the row still holds what the program read (another
  // connection may have changed it since): a value the program neither
  // read nor set is never copied.
  std::u16string still_read;
  for (const Wanted& w : wanted) {
    const size_t t = static_cast<size_t>(w.column);
    if (t >= read_values.aValues.size()) return;
    const NAIdentityValue& value = read_values.aValues[t];
    // A long text or binary object is not compared (as it names no row).
    if (!value.bHasExact && table->pclColumnAt(w.column)->bIsLargeObject()) continue;
    if (!value.bHasExact) return;
    still_read += u" AND (" + value.strExact + u")";
  }
  CNATableAccess* probe = session->pclNewTableAccessOn(connection);
  CNASQLGenerator* g = probe != nullptr ? session->pclNewSQLGenerator() : nullptr;
  if (g == nullptr) return;
  CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
  CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
  g->SetStatementKind(1);
  // Per value read: the double a FLOAT widens to; a TIMESTAMP's instant
  // and whether its local text names that instant again; a text's bytes.
  bool ok = g->bAppend(u"SELECT ");
  for (size_t i = 0; ok && i < wanted.size(); ++i) {
    const std::u16string& name = wanted[i].name;
    std::u16string expression;
    switch (wanted[i].kind) {
      case CopiedKind::kFloat:
        // The stored value, and the text the conversation shows of it.
        expression = u"CAST(CAST(" + name + u" AS DOUBLE) AS CHAR), CAST(" + name + u" AS CHAR)";
        break;
      case CopiedKind::kInstant:
        expression = NAInstantExpression(name) + u", " + NAInstantExpression(name) + u" <=> " +
                     NAInstantExpression(u"CAST(" + name + u" AS DATETIME(6))");
        break;
      case CopiedKind::kMember:
        expression = u"CAST(" + name + u" + 0 AS CHAR)";
        break;
      default:
        expression = u"HEX(CAST(" + name + u" AS BINARY))";
        break;
    }
    ok = (i == 0 || g->bAppend(u", ")) && g->bAppend(expression);
  }
  ok = ok && g->bAppend(u" FROM ") && g->bAppend(m_stTarget.strQuotedName) &&
       g->bAppend(u" WHERE (") && g->bAppend(row) && g->bAppend(u")") && g->bAppend(still_read);
  g->SetRowLimit(3);
  CNAError quiet;
  quiet.SetSilent(true);
  ok = ok && probe->bBindGenerator(g, &quiet) && probe->bExecute(0, 0, nullptr, &quiet);
  CNAStatement* rows = ok ? probe->pclGetResult() : nullptr;
  std::vector<std::u16string> read;
  int found = 0;
  while (ok && rows != nullptr && rows->bFetchNext(0, &quiet) && rows->bHasRow()) {
    std::vector<std::u16string> these;
    for (int at = 0; ok && at < rows->nGetColumnCount(); ++at) {
      CAny value;
      CXYString<char16_t> text;
      ok = probe->bColumnText(value, at, &quiet);
      if (!ok) break;
      if (value.bEstNull()) {
        these.emplace_back(u"\0", 1);  // apart from every text read
        continue;
      }
      ok = value.nGetTexte(&text) < 100;
      these.emplace_back(text.pszGet() != nullptr ? text.pszGet() : u"");
    }
    // Rows the condition cannot tell apart must hold the same values.
    if (found++ == 0) {
      read = std::move(these);
    } else if (these != read) {
      ok = false;
    }
  }
  probe->Close();
  if (!ok || found == 0) return;
  size_t at = 0;
  for (const Wanted& w : wanted) {
    std::u16string form;
    if (w.kind == CopiedKind::kFloat) {
      if (at + 1 >= read.size()) return;
      // Only while the record still holds the value the row shows: a
      // FLOAT the program set since (a write a rollback took back leaves
      // the record its value and the row the one before) is copied as set.
      // Compared as FLOATs, as the item may hold the text shown, its
      // double or the FLOAT itself. (Not in the statement's condition: the
      // server puts the row's stored value for the column there.)
      if (SameFloat(*edits->pclGet(w.source), read[at + 1])) form = DoubleLiteral(read[at]);
      at += 2;
    } else if (w.kind == CopiedKind::kInstant) {
      if (at + 1 >= read.size()) return;
      const std::u16string& instant = read[at];
      const bool named_again = read[at + 1] == u"1";
      at += 2;
      // Written as the row's own value (the only TIMESTAMP a statement
      // can give that no time zone changes), from the row it came from.
      if (!named_again && NAIsInstantText(instant)) {
        form = u"(SELECT " + w.name + u" FROM " + m_stTarget.strQuotedName + u" WHERE (" + row +
               u") AND " + NAInstantCondition(w.name, u"=", instant) + u" LIMIT 1)";
      }
    } else if (w.kind == CopiedKind::kMember) {
      // The number itself stores that value again (the error value 0 only
      // outside a strict mode, which refuses it).
      if (at >= read.size()) return;
      const std::u16string& number = read[at++];
      if (!number.empty() && AllOf(number, u"0123456789")) form = number;
    } else {
      if (at >= read.size()) return;
      const std::u16string& hex = read[at++];
      if (AllOf(hex, u"0123456789ABCDEF") && hex.size() % 2 == 0) {
        form = u"_" + w.charset + u" X'" + hex + u"'";
      }
    }
    if (!form.empty() && !edits->bSetStoredForm(w.source, std::move(form))) return;
  }
}

namespace {

// Whether what the server puts into a column an INSERT does not write is
// the same in every time zone: no default, NULL, a literal (for a
// TIMESTAMP only NULL or the clock's instant, CURRENT_TIMESTAMP).
bool DefaultKeepsAcrossZones(const CNAColumn& column) {
  if (!column.bHasDefault() || (column.nGetColumnFlags() & kNAColFlagAutoIncrement) != 0) {
    return true;
  }
  const char16_t* given = column.pszGetDefaultText();
  std::u16string text = given != nullptr ? given : u"";
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  if (text.empty() || text == u"null") return true;
  if (NAHoldsInstant(&column)) return text.rfind(u"current_timestamp", 0) == 0;
  if (text[0] == u'\'' || text.rfind(u"b'", 0) == 0 || text.rfind(u"x'", 0) == 0) return true;
  return AllOf(text, u"0123456789.+-e");
}

}  // namespace

bool CNATableAccess::bInstantsWrittenInUtc(NAEditRecord* edits_held, bool* utc,
                                           CNAError* error) {
  *utc = false;
  CNATableDescription* table = m_stTarget.pTable;
  if (table == nullptr || edits_held == nullptr) return true;
  const NAEditRecord& edits = *edits_held;
  std::vector<int> by_instant;  // session columns
  std::u16string named_again;
  for (int i = 0; i < table->nGetColumnCount(); ++i) {
    const int n = m_stTarget.nSessionColumn(i);
    const std::u16string* form = n >= 0 ? edits.pstrStoredForm(n) : nullptr;
    const std::u16string instant = form != nullptr && NAHoldsInstant(table->pclColumnAt(i))
                                       ? NAUtcFormInstant(*form)
                                       : std::u16string();
    if (instant.empty()) continue;
    by_instant.push_back(n);
    // Whether the instant's local text names it again.
    named_again += std::u16string(named_again.empty() ? u"" : u" AND ") + u"UNIX_TIMESTAMP(" +
                   *form + u") = " + instant;
  }
  if (by_instant.empty()) return true;
  // One statement: are they all shown by texts that name them again? Then
  // each is written as that text, as any other.
  bool repeated_hour = true;
  CNATableAccess* probe =
      m_pSession != nullptr ? m_pSession->pclNewTableAccessOn(m_pConnection) : nullptr;
  CNASQLGenerator* g = probe != nullptr ? m_pSession->pclNewSQLGenerator() : nullptr;
  if (g != nullptr) {
    CNARefPtr<CNATableAccess> hold_probe(NAAddRef(probe));
    CNARefPtr<CNASQLGenerator> hold_generator(NAAddRef(g));
    g->SetStatementKind(1);
    CNAError quiet;
    quiet.SetSilent(true);
    CAny answer;
    CXYString<char16_t> text;
    if (g->bAppend(u"SELECT ") && g->bAppend(named_again) && probe->bBindGenerator(g, &quiet) &&
        probe->bExecute(0, 0, nullptr, &quiet) && probe->pclGetResult() != nullptr &&
        probe->pclGetResult()->bFetchNext(0, &quiet) && probe->pclGetResult()->bHasRow() &&
        probe->bColumnText(answer, 0, &quiet) && !answer.bEstNull() &&
        answer.nGetTexte(&text) < 100 && text.pszGet() != nullptr) {
      repeated_hour = std::u16string(text.pszGet()) != u"1";
    }
    probe->Close();
  }
  if (!repeated_hour) {
    for (int n : by_instant) {
      if (!edits_held->bSetStoredForm(n, std::u16string())) return true;
    }
    return true;
  }
  *utc = true;
  // The statement's time zone reaches every value it writes or the server
  // makes for it: each must be one no zone moves.
  const CNAColumn* moved = nullptr;
  for (int i = 0; i < table->nGetColumnCount() && moved == nullptr; ++i) {
    const CNAColumn* column = table->pclColumnAt(i);
    if (column == nullptr || column->bIsComposite()) continue;
    const int n = m_stTarget.nSessionColumn(i);
    const bool written = n >= 0 && edits.bIsSet(n);
    if (column->bHasGeneration()) {
      moved = column;
    } else if (!written) {
      if (!DefaultKeepsAcrossZones(*column)) moved = column;
    } else if (NAHoldsInstant(column) && !edits.pclGet(n)->bEstNull() &&
               edits.pstrStoredForm(n) == nullptr) {
      moved = column;  // a local text the program set
    }
  }
  // A trigger may read or write any time (also through NOW()), and a view
  // may compute any: only a base table without one, asked of the catalogue,
  // on a server that runs SET STATEMENT (MariaDB 10.1 on).
  const char16_t* version =
      m_pConnection != nullptr ? m_pConnection->m_strServerVersion.pszGet() : nullptr;
  std::u16string lower = version != nullptr ? version : u"";
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const bool runs_set_statement =
      lower.find(u"mariadb") != std::u16string::npos &&
      (m_pConnection->m_nServerMajor > 10 ||
       (m_pConnection->m_nServerMajor == 10 && m_pConnection->m_nServerMinor >= 1));
  const bool plain = moved == nullptr && runs_set_statement && m_pSession != nullptr &&
                     m_pSession->bTableHas(table, CNATableDescription::kInsertsStoredAsSent);
  if (plain) return true;
  if (moved == nullptr) {
    for (int i = 0; i < table->nGetColumnCount() && moved == nullptr; ++i) {
      const int n = m_stTarget.nSessionColumn(i);
      const std::u16string* form = n >= 0 ? edits.pstrStoredForm(n) : nullptr;
      if (form != nullptr && !NAUtcFormInstant(*form).empty()) moved = table->pclColumnAt(i);
    }
  }
  if (error != nullptr && moved != nullptr) {
    error->SetErrorMessage(0, 4, 44, nullptr, 84u, moved->pszGetName(),
                           m_pSession != nullptr ? m_pSession->pszGetFileName() : u"");
  }
  return false;
}
