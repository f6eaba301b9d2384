// Reading journals back in tests: as UTF-8 text, through xmllint.
#ifndef QG_TESTRUNNER_JOURNAL_JOURNAL_TEST_UTIL_H_
#define QG_TESTRUNNER_JOURNAL_JOURNAL_TEST_UTIL_H_

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/platform/codepage.h"
#include "support/platform/utf8.h"

namespace qgtest {

// The UTF-16LE file as UTF-8.
inline std::string JournalUtf8(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  qg::CodePageToUtf16(qg::kCodePageUtf16Le, bytes.data(), static_cast<ptrdiff_t>(bytes.size()),
                      &text);
  return qg::Utf16ToUtf8(text);
}

inline std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// True when xmllint finds the file well formed.
inline bool XmlLint(const std::string& path) {
  int status = 0;
  Run("xmllint --noout '" + path + "' 2>&1", &status);
  return status == 0;
}

// The result of an XPath expression (xmllint), UTF-8.
inline std::string XPath(const std::string& path, const std::string& expression) {
  int status = 0;
  std::string out = Run("xmllint --xpath \"" + expression + "\" '" + path + "' 2>/dev/null",
                        &status);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace qgtest

#endif  // QG_TESTRUNNER_JOURNAL_JOURNAL_TEST_UTIL_H_
