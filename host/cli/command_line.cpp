#include "host/cli/command_line.h"

#include <cstring>
#include <sstream>
#include <utility>

#include "errors/xerror.h"
#include "support/ctstring.h"
#include "support/platform/utf8.h"

namespace qghost {
namespace {

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// "--name=" when the verb's option takes a value, "--name" when it is a
// flag, empty when the verb has no such option.
std::string OptionOf(const VerbSpec& spec, const std::string& name) {
  std::istringstream list(spec.options);
  std::string option;
  while (list >> option) {
    if (option == name || option == name + "=" || option == name + "=?") return option;
  }
  return "";
}

// Every line after the first indented by `indent`.
std::string Indented(const char* text, const std::string& indent) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    out += *p;
    if (*p == '\n' && p[1] != '\0') out += indent;
  }
  return out;
}

std::string GeneralUsage() {
  std::string out =
      "usage: qghost [--version] <verb> [arguments] [--verbose] [--help]\n"
      "\n"
      "verbs:\n";
  static const std::pair<const char*, const char*> kModules[] = {
      {"maria", "the MariaDB driver"},
      {"net", "the .NET connector"},
      {"test", "the test runner"},
      {"web", "the embedded browser"}};
  out += "  tour [MODULE...]   drives each module through the host's calls, a line a step\n";
  for (const auto& [verb, what] : kModules) {
    std::string line = std::string("  ") + verb + " VERB ...";
    line.resize(21, ' ');
    line += std::string(what) + ":";
    const char* separator = " ";
    for (const VerbSpec& spec : Verbs()) {
      if (spec.sub != nullptr && std::strcmp(spec.verb, verb) == 0) {
        line += separator;
        line += spec.sub;
        separator = ", ";
      }
    }
    out += line + "\n";
  }
  out +=
      "\n"
      "'qghost <verb> --help' shows a verb's usage. Options take their value as\n"
      "'--name value' or '--name=value'. --verbose shows an error's whole report\n"
      "after its one line.\n"
      "\n"
      "modules: qg300maria (MariaDB), qg300net (.NET), qg300web (browser),\n"
      "         qg300test (test runner)\n"
      "\n"
      "environment:\n"
      "  QG_LIB_DIR         folder of the modules and qg300vm.so (default: ../lib\n"
      "                     beside this program)\n"
      "  QG_REGISTRY_ROOT   folder of the registry store (default:\n"
      "                     ~/.config/qg300/registry)\n";
  return out;
}

bool g_verbose = false;
std::string& CommandNameSlot() {
  static std::string name;
  return name;
}
std::vector<std::string>& Dumps() {
  static std::vector<std::string> dumps;
  return dumps;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  bool help = false;
  size_t i = 0;
  // Options before the verb.
  for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
    if (IsHelp(words[i])) {
      help = true;
    } else if (words[i] == "--verbose") {
      line.verbose = true;
    } else if (words[i] == "--version") {
      line.outcome = CommandLine::kVersion;
      return line;
    } else {
      line.problem = "unknown option '" + words[i] + "'";
      return line;
    }
  }
  if (i == words.size() || words[i] == "help") {
    line.outcome = help || i < words.size() ? CommandLine::kHelp : CommandLine::kUsage;
    return line;
  }
  const std::string& verb = words[i++];
  const VerbSpec* found = nullptr;
  for (const VerbSpec& spec : Verbs()) {
    if (spec.verb == verb) {
      found = &spec;
      break;
    }
  }
  if (found == nullptr) {
    line.problem = "unknown verb '" + verb + "'";
    return line;
  }
  line.name = verb;
  if (found->sub != nullptr) {
    // A module's verb: its sub-verb comes next.
    for (; i < words.size() && (IsHelp(words[i]) || words[i] == "--verbose"); ++i) {
      if (IsHelp(words[i])) help = true;
      else line.verbose = true;
    }
    if (help || i == words.size()) {
      line.outcome = help ? CommandLine::kHelp : CommandLine::kUsage;
      return line;
    }
    const std::string& sub = words[i++];
    found = nullptr;
    for (const VerbSpec& spec : Verbs()) {
      if (spec.verb == verb && spec.sub != nullptr && spec.sub == sub) found = &spec;
    }
    if (found == nullptr) {
      line.problem = "unknown verb '" + sub + "'";
      return line;
    }
    line.name += " " + sub;
    line.args.push_back(sub);
  }
  line.spec = found;
  int count = 0;
  std::string problem;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (IsHelp(word)) {
      help = true;
      continue;
    }
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      const size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      const bool has_value = equals != std::string::npos;
      std::string option = name == "--verbose" ? name : OptionOf(*found, name);
      if (option.empty()) {
        if (problem.empty()) problem = "unknown option '" + name + "'";
        continue;
      }
      const bool optional = option.back() == '?';
      if (option.back() != '=' && !optional) {
        if (has_value && problem.empty()) problem = "option '" + name + "' takes no value";
        if (name == "--verbose") line.verbose = true;
        else line.args.push_back(name);
        continue;
      }
      line.args.push_back(name);
      if (has_value) {
        line.args.push_back(word.substr(equals + 1));
      } else if (i + 1 < words.size() && !(optional && words[i + 1].compare(0, 2, "--") == 0)) {
        line.args.push_back(words[++i]);
      } else if (!optional && problem.empty()) {
        problem = "option '" + name + "' needs a value";
      }
      continue;
    }
    ++count;
    if (found->command_follows) {
      line.args.insert(line.args.end(), words.begin() + static_cast<ptrdiff_t>(i), words.end());
      break;
    }
    line.args.push_back(word);
  }
  if (help) {
    line.outcome = CommandLine::kHelp;
    return line;
  }
  if (problem.empty() && count < found->min_words) problem = "missing arguments";
  if (problem.empty() && found->max_words >= 0 && count > found->max_words) {
    problem = "too many arguments";
  }
  if (!problem.empty()) {
    line.problem = problem;
    return line;
  }
  line.outcome = CommandLine::kRun;
  return line;
}

std::string Usage(const CommandLine& line) {
  if (line.spec != nullptr) return "usage: " + Indented(line.spec->usage, "");
  if (line.name.empty()) return GeneralUsage();
  std::string out = "usage:\n";
  for (const VerbSpec& spec : Verbs()) {
    if (line.name == spec.verb) out += "  " + Indented(spec.usage, "  ");
  }
  return out;
}

void SetVerbose(bool verbose) { g_verbose = verbose; }
bool Verbose() { return g_verbose; }
void SetCommandName(const std::string& name) { CommandNameSlot() = name; }
const std::string& CommandName() { return CommandNameSlot(); }

std::string OneLine(const std::string& text) {
  std::string out;
  bool space = false, separator = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      separator = !out.empty();
      space = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (c == ' ' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (separator) out += "; ";
    else if (space) out += ' ';
    separator = space = false;
    out += c;
  }
  return out;
}

std::string ErrorReason(const CXError& error) {
  // The user message's lines, each without its closing full stop.
  std::vector<std::string> lines;
  std::istringstream in(qg::Utf16ToUtf8(error.pszGetUserMessage()));
  for (std::string line; std::getline(in, line);) {
    line = OneLine(line);
    if (!line.empty() && line.back() == '.') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) {
    for (const char16_t* text : {error.pszGetSystemMessage(), error.pszGetDebugMessage()}) {
      if (text == nullptr || *text == 0) continue;
      std::string line = OneLine(qg::Utf16ToUtf8(text));
      if (!line.empty()) return line;
    }
    return "no reason given";
  }
  // The lines in order, from what failed to the most precise reason (the
  // server's or the runtime's own words), the first begun in lower case
  // unless its first word is a name such as "MariaDB".
  std::string reason = lines.front();
  size_t word_end = 1;
  while (word_end < reason.size() && reason[word_end] >= 'a' && reason[word_end] <= 'z') {
    ++word_end;
  }
  if (reason[0] >= 'A' && reason[0] <= 'Z' &&
      (word_end == reason.size() || reason[word_end] == ' ')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  for (size_t i = 1; i < lines.size(); ++i) reason += ": " + lines[i];
  // The number may sit in a sub-error (the connection's own report).
  const CXError::_stERRORINFO* code = error.pstGetInfo(EIT_BASECODE);
  for (int i = 0; code == nullptr && i < error.nGetNbSubError(); ++i) {
    code = error.pclGetSubError(i)->pstGetInfo(EIT_BASECODE);
  }
  if (code != nullptr) {
    const std::string number =
        "error " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(code->nValue)));
    if (reason.find(number) == std::string::npos) reason += " (" + number + ")";
  }
  return reason;
}

std::string ReasonKeepingDump(const CXError& error) {
  KeepErrorDump(qg::Utf16ToUtf8(error.StringDump(qg::kDumpAll).pszGet()));
  return ErrorReason(error);
}

void KeepErrorDump(const std::string& dump) {
  if (!dump.empty()) Dumps().push_back(dump);
}

const std::vector<std::string>& KeptErrorDumps() { return Dumps(); }

int ErrorLines::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (c != '\n') {
    line_ += static_cast<char>(c);
    return c;
  }
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  line_ += '\n';
  sync();
  at_line_start_ = true;
  return c;
}

int ErrorLines::sync() {
  if (line_.empty()) return target_->pubsync();
  if (at_line_start_ && line_.compare(0, 6, "usage:") == 0) usage_ = true;
  if (at_line_start_ && !usage_ && line_.compare(0, 8, "qghost: ") != 0) {
    target_->sputn(prefix_.data(), static_cast<std::streamsize>(prefix_.size()));
  }
  target_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
  at_line_start_ = false;
  line_.clear();
  return target_->pubsync();
}

}  // namespace qghost
