#include "host/cli/net_verbs.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "dotnet/connector/call_road.h"
#include "dotnet/connector/dotnet_execution.h"
#include "dotnet/connector/dotnet_interfaces.h"
#include "dotnet/connector/net_error.h"
#include "dotnet/convert/conversion_cast.h"
#include "errors/module_errors.h"
#include "host/cli/command_line.h"
#include "host/core/calc_entries.h"
#include "host/core/dotnet_stack.h"
#include "host/core/host_runtime.h"
#include "support/ctstring.h"
#include "support/frame/module_services.h"
#include "support/platform/module.h"
#include "support/platform/utf8.h"

namespace qghost {
namespace {

using PFN_GetManager = IDotNetManager* (*)();

// The lines of an error's user message, CR LF or LF ended, without the
// empty ones.
std::vector<std::string> UserLines(const CXError& error) {
  std::vector<std::string> lines;
  std::string text = qg::Utf16ToUtf8(error.pszGetUserMessage());
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

constexpr const char* kNetException = ".NET exception: ";

bool IsException(const std::string& line) { return line.rfind(kNetException, 0) == 0; }

std::string WithReason(std::string line, const std::string& reason) {
  if (reason.empty()) return line;
  if (!line.empty() && line.back() == '.') line.pop_back();
  return line + ": " + reason;
}

// The error's dump, LF ended, kept for --verbose.
void Keep(const CXError& error) {
  std::string dump = qg::Utf16ToUtf8(error.StringDump(qg::kDumpAll).pszGet());
  std::string clean;
  clean.reserve(dump.size());
  for (char c : dump) {
    if (c != '\r') clean += c;
  }
  KeepErrorDump(clean);
}

// One line: the error's first message, with the .NET exception that
// caused it.
std::string ErrorLine(const CXError& error) {
  std::string main, reason;
  for (const std::string& line : UserLines(error)) {
    if (IsException(line)) {
      if (reason.empty()) reason = line.substr(std::string(kNetException).size());
    } else if (main.empty()) {
      main = line;
    }
  }
  if (main.empty()) return reason.empty() ? "failed" : reason;
  return WithReason(main, reason);
}

void Fail(std::ostream& err, const CXError& error) {
  err << ErrorLine(error) << '\n';
  Keep(error);
}

int Load(IDotNetManager* manager, const std::string& file, std::ostream& out,
         std::ostream& err) {
  IDotNetLoader* loader = manager->piGetLoader();
  CXError* error = manager->pclGetErreur();
  error->RAZ();
  IDotNetAssembly* assembly = loader->vpiLoadAssembly(qg::Utf8ToUtf16(file).c_str(), error);
  if (assembly == nullptr) {
    // One line per place tried, with the .NET exception's reason.
    err << file << " cannot be loaded\n";
    std::vector<std::string> lines = UserLines(*error);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (IsException(lines[i])) continue;
      std::string reason;
      if (i + 1 < lines.size() && IsException(lines[i + 1])) {
        reason = lines[i + 1].substr(std::string(kNetException).size());
      }
      err << "tried: " << WithReason(lines[i], reason) << '\n';
    }
    Keep(*error);
    return 1;
  }
  int types = 0;
  for (int m = 0; m < assembly->vnGetNbModule(); ++m) {
    if (IDotNetModule* module = assembly->vpiGetModule(m)) {
      types += module->vnGetNbType();
      module->vRelease();
    }
  }
  out << qg::Utf16ToUtf8(assembly->vpszGetName()) << '\n' << types << " types\n";
  assembly->vRelease();
  return 0;
}

int Find(IDotNetManager* manager, const std::string& folder, std::ostream& out,
         std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    err << folder << ": no such folder\n";
    return 1;
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    err << folder << ": not a folder\n";
    return 1;
  }
  IDotNetFinder* finder = manager->piGetFinder();
  finder->vClear();
  finder->vbFindInPath(qg::Utf8ToUtf16(folder).c_str());
  for (int i = 0; i < finder->vnGetNb(); ++i) {
    std::string name = qg::Utf16ToUtf8(finder->vpszGetStrongName(i));
    out << qg::Utf16ToUtf8(finder->vpszGetFileName(i)) << "  "
        << (name.empty() ? "(not .NET)" : name) << '\n';
  }
  out << finder->vnGetNb() << " files\n";
  return 0;
}

// Host type codes by name for type:value arguments; a number is taken as
// the code itself.
// Names in any letter case.
constexpr const char* kTypeNames =
    "BOOL UI1 UI2 UI4 UI8 I1 I2 I4 I8 CY R4 R8 DECIMAL UIX DSTRW TEXT CARA DSTRA DATEW DATEA\n"
    "       DATETIME DUREE CARW, or a type code";

int CodeOf(const std::string& spelled) {
  static const std::map<std::string, int> codes = {
      {"BOOL", qg::kAnyBOOL},       {"UI1", qg::kAnyUI1},   {"UI2", qg::kAnyUI2},
      {"UI4", qg::kAnyUI4},         {"UI8", qg::kAnyUI8},   {"I1", qg::kAnyI1},
      {"I2", qg::kAnyI2},           {"I4", qg::kAnyI4},     {"I8", qg::kAnyI8},
      {"CY", qg::kAnyCY},           {"R4", qg::kAnyR4},     {"R8", qg::kAnyR8},
      {"DECIMAL", qg::kAnyDECIMAL}, {"UIX", qg::kAnyUIX},   {"DSTRW", qg::kAnyDSTRW},
      {"CARA", qg::kAnyCARA},       {"DSTRA", qg::kAnyDSTRA}, {"DATEW", qg::kAnyDATEW},
      {"DATETIME", qg::kAnyDATETIME}, {"DUREE", qg::kAnyDUREE}, {"CARW", qg::kAnyCARW},
      {"DATEA", qg::kAnyDATEA},     {"TEXT", qg::kAnyDSTRW}};
  std::string name = spelled;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto it = codes.find(name);
  if (it != codes.end()) return it->second;
  char* end = nullptr;
  long code = std::strtol(name.c_str(), &end, 10);
  return end != name.c_str() && *end == '\0' ? static_cast<int>(code) : -1;
}

// The forms the conversion engine reads whole from a text, by type code;
// the engine reads what it can of any other text ("12abc" as 12, "abc" as
// 0), so a text outside these forms is refused here. Null for the types
// whose texts are taken as they are.
struct Form {
  std::regex pattern;
  const char* description;
};
const Form* FormOf(int code) {
  static const Form kWhole{std::regex(R"(\s*[+-]?[0-9]+)"), "a whole number"};
  static const Form kBool{std::regex(R"(\s*[+-]?[0-9]+)"), "a whole number, 0 for false"};
  static const Form kReal{std::regex(R"(\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eEdD][+-]?[0-9]+)?)"),
                          "a number such as -1.5 or 2e3"};
  static const Form kDecimal{std::regex(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+))"),
                             "a number such as -1.25"};
  static const Form kDate{std::regex(R"([0-9]{8}|[0-9]{4}-[0-9]{2}-[0-9]{2})"),
                          "YYYYMMDD or YYYY-MM-DD"};
  static const Form kDateTime{
      std::regex(R"([0-9]{8}([0-9]{6}[0-9]{0,3})?|)"
                 R"([0-9]{4}-[0-9]{2}-[0-9]{2}([T ][0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,3})?)?)"),
      "YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS[.mmm] or YYYYMMDD[HHMMSS[mmm]]"};
  static const Form kDuration{std::regex(R"([+-]?[0-9]{10,})"),
                              "days then HHMMSSmmm, as 1020304005"};
  switch (code) {
    case qg::kAnyBOOL: return &kBool;
    case qg::kAnyUI1: case qg::kAnyUI2: case qg::kAnyUI4: case qg::kAnyUI8: case qg::kAnyI1:
    case qg::kAnyI2: case qg::kAnyI4: case qg::kAnyI8: case qg::kAnyUIX: return &kWhole;
    case qg::kAnyR4: case qg::kAnyR8: return &kReal;
    case qg::kAnyCY: case qg::kAnyDECIMAL: return &kDecimal;
    case qg::kAnyDATEW: case qg::kAnyDATEA: return &kDate;
    case qg::kAnyDATETIME: return &kDateTime;
    case qg::kAnyDUREE: return &kDuration;
    default: return nullptr;
  }
}

// A host value of type `code` (spelled `type` by the user) from its text,
// through the module's conversion. A text the engine would not read whole,
// or that the type cannot hold (out of range), is refused with *why.
bool ValueOf(int code, const std::string& type, const std::string& text, CAny* value,
             std::string* why) {
  if (code < 0) {
    *why = "unknown type " + type;
    return false;
  }
  std::u16string wide = qg::Utf8ToUtf16(text);
  if ((code == qg::kAnyCARA || code == qg::kAnyCARW) && wide.size() != 1) {
    *why = "the value \"" + text + "\" is not one character (" + type + ")";
    return false;
  }
  if (const Form* form = FormOf(code); form != nullptr && !std::regex_match(text, form->pattern)) {
    *why = "the value \"" + text + "\" does not read as " + type + " (" + form->description + ")";
    return false;
  }
  if (value->SetDSTRW(wide.c_str()) != 0 || (code != qg::kAnyDSTRW && value->nCastTo(code) != 0)) {
    *why = "the value \"" + text + "\" does not fit " + type;
    return false;
  }
  return true;
}

bool ArgumentOf(const std::string& spec, CAny* value, std::string* why) {
  size_t colon = spec.find(':');
  if (colon == std::string::npos) return ValueOf(qg::kAnyDSTRW, "TEXT", spec, value, why);
  std::string type = spec.substr(0, colon);
  return ValueOf(CodeOf(type), type, spec.substr(colon + 1), value, why);
}

std::string TextOf(const CAny& value) {
  if (value.bEstNull()) return "(null)";
  CXYString<char16_t> text;
  if (value.nGetTexte(&text) >= qg::kHostErrorFirst) return "(no text)";
  return qg::Utf16ToUtf8(text.pszGet());
}

// The stand-in host's services for the values the verbs build.
void InstallHostServices() {
  HostRuntime& host = Runtime();
  qg::Services().piStringMemory = &host.Strings();
  qg::Services().piInfoLocale = &host.Locale();
  qg::Services().piValueObjects = &host.Values();
  qg::Services().pfnConversion = &ConversionDepassementExt;
  qg::Services().pfnFinConversion = &FinConversion;
  qg::InstalleConversionMoteur();
}

int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) {
    err << "usage: qghost net convert <type> <value>\n  types: " << kTypeNames << '\n';
    return 2;
  }
  InstallHostServices();
  CAny value;
  std::string why;
  if (!ValueOf(CodeOf(args[1]), args[1], args[2], &value, &why)) {
    err << why << '\n';
    return 2;
  }
  std::u16string no_runtime;
  if (qgnet::Clr(&no_runtime) == nullptr) {
    err << qg::Utf16ToUtf8(no_runtime.c_str()) << '\n';
    return 1;
  }
  DotNetStack stack;
  stack.bEmpile(value);
  qgnet::NetRoundTrip trip;
  if (!qgnet::ConvertThroughNet(&stack, 0, &trip)) {
    err << "the value \"" << args[2] << "\" has no .NET form\n";
    return 1;
  }
  out << ".NET " << qg::Utf16ToUtf8(trip.net_type.c_str()) << " "
      << qg::Utf16ToUtf8(trip.net_text.c_str()) << '\n';
  out << "back as code " << trip.back_code << ": ";
  if (trip.back_array) {
    out << "array of " << trip.back_array->nGetNbElement() << " elements\n";
  } else {
    out << TextOf(trip.back) << '\n';
  }
  return 0;
}

// call <assembly> <Namespace.Class> <method> [type:value ...] [--new type:value ...]
// get|set <assembly> <Namespace.Class> <member> [type:value]
int Member(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string& verb = args[0];
  if (args.size() < 4 || (verb == "set" && args.size() < 5)) {
    err << "usage: qghost net call <assembly> <class> <method> [type:value ...] "
           "[--new type:value ...]\n       qghost net get|set <assembly> <class> <member> "
           "[type:value]\n  types: " << kTypeNames << " (a value without type is TEXT)\n";
    return 2;
  }
  InstallHostServices();
  std::u16string assembly = qg::Utf8ToUtf16(args[1]);
  std::string full = args[2];
  // The namespace ends at the last dot before any generic argument list
  // (System.Collections.Generic.List<System.Int32>).
  size_t dot = full.rfind('.', full.find('<'));
  std::u16string name_space = dot == std::string::npos ? u"" : qg::Utf8ToUtf16(full.substr(0, dot));
  std::u16string classe = qg::Utf8ToUtf16(dot == std::string::npos ? full : full.substr(dot + 1));
  std::u16string member = qg::Utf8ToUtf16(args[3]);
  std::vector<CAny> call_args, new_args;
  bool in_new = false;
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--new") {
      in_new = true;
      continue;
    }
    CAny value;
    std::string why;
    if (!ArgumentOf(args[i], &value, &why)) {
      err << "bad argument " << args[i] << ": " << why << '\n';
      return 2;
    }
    (in_new ? new_args : call_args).push_back(value);
  }

  qgnet::CDotNetExecution* execution = qgnet::CDotNetExecution::Acquire();
  _CXErrorModule20 error;
  STOperationDotNet op{&error};
  STInfoClasseDotNet info{assembly.c_str(), name_space.c_str(), classe.c_str()};
  DotNetStack stack;
  // The object, when the class can be constructed; static members otherwise.
  // Why the construction failed is told when the member then fails too.
  IDotNetInstance* instance = execution->piAlloue(&info, &op);
  _CXErrorModule20 construction;
  bool constructed = true;
  if (instance != nullptr) {
    for (const CAny& a : new_args) stack.bEmpile(a);
    uint32_t ctor = 0;
    if (!instance->bExecuteConstructeur(nullptr, &ctor, &stack,
                                        static_cast<int32_t>(new_args.size()), &op)) {
      instance->Release();
      instance = nullptr;
      constructed = false;
      static_cast<CXError&>(construction) = error;
      error.RAZ();
    }
    stack.Clear();
  }
  bool ok;
  if (verb == "call") {
    for (const CAny& a : call_args) stack.bEmpile(a);
    STMethodeDotNet method{member.c_str(), 0, nullptr, nullptr};
    uint32_t id = 0;
    int32_t n = static_cast<int32_t>(call_args.size());
    ok = instance != nullptr
             ? instance->bAppelleMethode(&method, &id, &stack, n, true, &op)
             : execution->bAppelleMethodeStatique(&info, &method, &id, &stack, n, true, &op);
    if (ok && stack.nGetNbValeur() == n) {
      out << "(no result)\n";
    } else if (ok) {
      CAny* top = stack.pclGetValeur(0);
      if (stack.piGetInstance(0) != nullptr) {
        out << "a .NET object (code 72)\n";
      } else if (stack.pclGetTableau(0) != nullptr) {
        out << "an array of " << stack.pclGetTableau(0)->nGetNbElement() << " elements\n";
      } else {
        out << TextOf(*top) << "  (code " << top->nGetCode() << ")\n";
      }
    }
  } else if (verb == "get") {
    ok = instance != nullptr ? instance->bEmpilePropertyMembre(member.c_str(), &stack, &op)
                             : execution->bEmpilePropertyMembreStatique(&info, member.c_str(),
                                                                        &stack, &op);
    if (ok) {
      CAny* top = stack.pclGetValeur(0);
      out << TextOf(*top) << "  (code " << top->nGetCode() << ")\n";
    }
  } else {
    for (const CAny& a : call_args) stack.bEmpile(a);
    ok = instance != nullptr
             ? instance->bAffectePropertyMembre(member.c_str(), &stack, &op)
             : execution->bAffectePropertyMembreStatique(&info, member.c_str(), &stack, &op);
    if (ok) out << "assigned\n";
  }
  if (!ok) {
    // The construction is the cause when the member needed the object;
    // otherwise the member's own failure is, and the construction is told
    // only in the verbose dump.
    std::string debug = qg::Utf16ToUtf8(error.pszGetDebugMessage());
    if (!constructed && debug.find("System.Reflection.TargetException") != std::string::npos) {
      Fail(err, construction);
    } else {
      Fail(err, error);
      if (!constructed) Keep(construction);
    }
  }
  stack.Clear();
  if (instance != nullptr) instance->Release();
  execution->Release();
  return ok ? 0 : 1;
}

// An event of a .NET object bound to a stand-in procedure: a binder of the
// library is attached to the host procedure "OnEvent" and added to the
// event; the host then presses the button. The procedure runs in the
// stand-in host qg300vm.so beside the module, which reports what it got.
int DemoEvent(qgnet::CDotNetExecution* execution, const std::u16string& assembly,
              const std::string& lib_dir, std::ostream& out, std::ostream& err) {
  _CXErrorModule20 error;
  STOperationDotNet op{&error};
  DotNetStack stack;
  IDotNetInstance* button = nullptr;
  IDotNetInstance* binder = nullptr;
  auto make = [&](const char16_t* classe) -> IDotNetInstance* {
    STInfoClasseDotNet info{assembly.c_str(), u"Demo", classe};
    IDotNetInstance* instance = execution->piAlloue(&info, &op);
    uint32_t ctor = 0;
    if (instance != nullptr && !instance->bExecuteConstructeur(nullptr, &ctor, &stack, 0, &op)) {
      instance->Release();
      return nullptr;
    }
    return instance;
  };
  auto call = [&](IDotNetInstance* target, const char16_t* name, int count) {
    STMethodeDotNet method{name, 0, nullptr, nullptr};
    uint32_t id = 0;
    bool ok = target->bAppelleMethode(&method, &id, &stack, count, false, &op);
    stack.Clear();
    return ok;
  };
  bool ok = (button = make(u"Button")) != nullptr && (binder = make(u"PressedBinder")) != nullptr;
  if (ok) {
    CAny objet, procedure;
    objet.SetI8(0);
    procedure.SetDSTRW(u"OnEvent");
    stack.bEmpile(objet);
    stack.bEmpile(procedure);
    ok = call(binder, u"AttachZQ", 2);
  }
  if (ok) {
    CAny name;
    name.SetDSTRW(u"Pressed");
    stack.PushInstanceCopy(button);
    stack.bEmpile(name);
    ok = call(binder, u"AddHandlerToEvent", 2);
  }
  if (ok) {
    CAny text;
    text.SetDSTRW(u"from the host");
    stack.bEmpile(text);
    ok = call(button, u"Press", 1);
  }
  if (ok) ok = binder->bEmpileProperty(u"LastAnswer", &stack, &op);
  if (ok) {
    out << "  event Pressed -> host procedure OnEvent answered "
        << TextOf(*stack.pclGetValeur(0)) << '\n';
    stack.Clear();
    qg::ModuleHandle vm = qg::LoadModule((lib_dir + "/qg300vm.so").c_str());
    auto last = vm != nullptr ? reinterpret_cast<int32_t (*)(char*, int32_t)>(
                                    qg::FindSymbol(vm, "qghost_VMExterneLastLine"))
                              : nullptr;
    if (last != nullptr) {
      char line[256];
      last(line, sizeof(line));
      out << "  the stand-in host logged: " << line << '\n';
    }
  } else {
    err << "event: " << ReasonKeepingDump(error) << '\n';
  }
  stack.Clear();
  if (binder != nullptr) binder->Release();
  if (button != nullptr) button->Release();
  return ok ? 0 : 1;
}

// The host drives a .NET library: loads it, creates an object, calls
// overloads with I2, I8 and text arguments (each answer names the overload
// the connector chose) and reads a property.
int Demo(const std::string& lib_dir, std::ostream& out, std::ostream& err) {
  InstallHostServices();
  std::string path = lib_dir + "/../managed/bin/VeliscDemoLib/release/VeliscDemoLib.dll";
  char resolved[4096];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  std::u16string assembly = qg::Utf8ToUtf16(path);
  qgnet::CDotNetExecution* execution = qgnet::CDotNetExecution::Acquire();
  _CXErrorModule20 error;
  STOperationDotNet op{&error};
  STInfoClasseDotNet info{assembly.c_str(), u"Demo", u"Greeter"};
  DotNetStack stack;
  auto fail = [&](const char* step) {
    err << step << ": " << ReasonKeepingDump(error) << '\n';
    stack.Clear();
    execution->Release();
    return 1;
  };
  out << "host -> .NET: " << path << '\n';
  IDotNetInstance* greeter = execution->piAlloue(&info, &op);
  if (greeter == nullptr) return fail("load");
  CAny name;
  name.SetDSTRW(u"Velisc");
  stack.bEmpile(name);
  uint32_t ctor = 0;
  if (!greeter->bExecuteConstructeur(nullptr, &ctor, &stack, 1, &op)) {
    greeter->Release();
    return fail("new Demo.Greeter");
  }
  stack.Clear();
  out << "  created Demo.Greeter(\"Velisc\")\n";
  CAny i2, i8, text;
  i2.SetI2(12);
  i8.SetI8(1234567890123LL);
  text.SetDSTRW(u"text");
  const std::pair<const char*, CAny*> calls[] = {{"I2", &i2}, {"I8", &i8}, {"DSTRW", &text}};
  for (const auto& [kind, value] : calls) {
    stack.bEmpile(*value);
    STMethodeDotNet greet{u"Greet", 0, nullptr, nullptr};
    uint32_t id = 0;
    if (!greeter->bAppelleMethode(&greet, &id, &stack, 1, true, &op)) {
      greeter->Release();
      return fail("Greet");
    }
    out << "  Greet(" << kind << ") -> " << TextOf(*stack.pclGetValeur(0)) << '\n';
    stack.Clear();
  }
  if (!greeter->bEmpileProperty(u"Count", &stack, &op)) {
    greeter->Release();
    return fail("Count");
  }
  out << "  property Count -> " << TextOf(*stack.pclGetValeur(0)) << '\n';
  stack.Clear();
  greeter->Release();
  int status = DemoEvent(execution, assembly, lib_dir, out, err);
  execution->Release();
  return status;
}

}  // namespace

int RunNetVerb(const std::string& lib_dir, const std::vector<std::string>& args,
               std::ostream& out, std::ostream& err) {
  // The dumps made here (the connector is linked in) name this module.
  qg::SetBuildIdentifier(qgnet::kNetModuleVersion);
  if (!args.empty() && args[0] == "convert") return Convert(args, out, err);
  if (!args.empty() && args[0] == "demo") return Demo(lib_dir, out, err);
  if (!args.empty() && (args[0] == "call" || args[0] == "get" || args[0] == "set")) {
    return Member(args, out, err);
  }
  if (args.size() < 2 || (args[0] != "load" && args[0] != "find")) {
    err << "usage: qghost net demo | load <assembly> | find <folder> | convert <type> <value> |\n"
           "       call <assembly> <class> <method> [type:value ...] [--new type:value ...] |\n"
           "       get|set <assembly> <class> <member> [type:value]\n"
           "  types: " << kTypeNames << '\n';
    return 2;
  }
  std::string path = lib_dir + "/qg300net.so";
  qg::ModuleHandle module = qg::LoadModule(path.c_str());
  if (module == nullptr) {
    err << "cannot load the module: " << qg::LastLoadFailure() << '\n';
    return 1;
  }
  auto get_manager = reinterpret_cast<PFN_GetManager>(qg::FindSymbol(module, "gpiGetManager"));
  IDotNetManager* manager = get_manager != nullptr ? get_manager() : nullptr;
  if (manager == nullptr) {
    err << "no .NET manager\n";
    return 1;
  }
  int status =
      args[0] == "load" ? Load(manager, args[1], out, err) : Find(manager, args[1], out, err);
  manager->Release();
  // The runtime pins the module: it stays loaded until the process ends.
  return status;
}

}  // namespace qghost
