// What every qghost verb shares: the table of verbs with their options and
// usage, the reading of the command line against it (--help, --verbose,
// "--name=value" beside "--name value", unknown verbs and options named),
// and the one-line form of a verb's errors on standard error.
//
// A verb's own code reads its words as before: the command line hands it
// every option as "--name" followed by its value.
#ifndef QG_HOST_CLI_COMMAND_LINE_H_
#define QG_HOST_CLI_COMMAND_LINE_H_

#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

class CXError;

namespace qghost {

// One verb of the command line: "tour", or a module's verb such as
// "maria walk".
struct VerbSpec {
  const char* verb;
  const char* sub;  // null for a verb without sub-verbs
  // Space-separated: "--name=" takes a value, "--name=?" takes one unless
  // it comes last or before another option, "--name" is a flag. Every
  // verb also takes --help and --verbose.
  const char* options;
  // Words that are not options: at least min_words, at most max_words
  // (-1: no limit).
  int min_words;
  int max_words;
  // The first word that is not an option starts a command of its own: it
  // and everything after it are passed on as written.
  bool command_follows;
  // Usage lines, each ended by '\n': the synopsis first, then what it does.
  const char* usage;
};

// Every verb, in the order of the general usage. The rows live in
// verb_table.cpp.
const std::vector<VerbSpec>& Verbs();

// The command line read against the table.
struct CommandLine {
  enum Outcome {
    kRun,      // run `spec` with `args`
    kHelp,     // print Usage() on standard output, exit 0
    kVersion,  // print the versions, exit 0
    kUsage,    // print `problem` (when set) and Usage() on standard error, exit 2
  };
  Outcome outcome = kUsage;
  // The verb named, or null (general usage).
  const VerbSpec* spec = nullptr;
  // The verb's name as errors show it: "maria walk", "maria", "".
  std::string name;
  // For kRun: the sub-verb (when there is one) then the other words, each
  // option as "--name" and, when it takes one, its value.
  std::vector<std::string> args;
  bool verbose = false;
  // For kUsage: what was wrong ("unknown verb 'mraia'"), or empty.
  std::string problem;
};

CommandLine ReadCommandLine(const std::vector<std::string>& words);

// The usage of the command line's verb: one sub-verb's, all sub-verbs of a
// module's verb, or the general usage.
std::string Usage(const CommandLine& line);

// --- errors ---

// Set once by main: --verbose was given, the verb's name as errors show it.
void SetVerbose(bool verbose);
bool Verbose();
void SetCommandName(const std::string& name);
const std::string& CommandName();

// The text on one line: CR LF, CR and LF become "; ", runs of spaces and
// tabs one space, the ends trimmed.
std::string OneLine(const std::string& text);

// The reason an error object gives, on one line: the lines of its user
// message joined by ": " and the server's error number when the error
// carries one; without a user message, its system message, else its debug
// message.
std::string ErrorReason(const CXError& error);

// ErrorReason, the error's whole dump kept for --verbose.
std::string ReasonKeepingDump(const CXError& error);

// An error object's whole dump, kept for --verbose: the command line
// prints every kept dump, unchanged, after the verb's own lines.
void KeepErrorDump(const std::string& dump);
const std::vector<std::string>& KeptErrorDumps();

// Standard error as the verbs write to it: each line gets "qghost:
// <verb>: " in front unless it has it already, and ends with LF alone.
// From a line that starts "usage:" on, the text passes as written.
class ErrorLines : public std::streambuf {
 public:
  ErrorLines(std::streambuf* target, std::string prefix)
      : target_(target), prefix_(std::move(prefix)) {}
  ~ErrorLines() override { sync(); }

 protected:
  int overflow(int c) override;
  int sync() override;

 private:
  std::streambuf* target_;
  std::string prefix_;
  std::string line_;          // the part of the line not yet written
  bool at_line_start_ = true;  // nothing of the current line written yet
  bool usage_ = false;         // a usage text has begun
};

}  // namespace qghost

#endif  // QG_HOST_CLI_COMMAND_LINE_H_
