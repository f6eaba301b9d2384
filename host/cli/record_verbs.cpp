#include "host/cli/record_verbs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "errors/module_errors.h"
#include "host/core/external_execution.h"
#include "host/core/host_files.h"
#include "host/core/host_runtime.h"
#include "host/core/language_host.h"
#include "host/core/recording_host.h"
#include "host/core/scripted_vm.h"
#include "host/x11/x_client.h"
#include "host/x11/xvfb_server.h"
#include "support/any.h"
#include "support/frame/execution_protocol.h"
#include "support/frame/language_abi.h"
#include "support/frame/recorder_abi.h"
#include "support/frame/test_runner_abi.h"
#include "support/param_zone.h"
#include "support/platform/module.h"
#include "support/platform/utf8.h"
#include "testrunner/recorder/recorder.h"
#include "testrunner/recorder/recording_file.h"
#include "testrunner/recorder/recording_reader.h"

namespace qghost {

namespace {

using PFN_Execution = intptr_t (*)(int32_t, intptr_t);
using PFN_Init = int32_t (*)(void*);
using PFN_Term = int32_t (*)();
using PFN_Bind = int32_t (*)(void*, int32_t, int32_t);
using PFN_Proxy = void* (*)(int32_t);

// Set by SIGINT or SIGTERM while a recording runs until interrupted.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Empty when a recording can be written at path, else why not.
std::string RecordingPathFault(const std::string& path) {
  if (path.empty()) return "no file named";
  // The recorder names its file in UTF-16: another path would come back
  // as another name.
  if (qg::Utf16ToUtf8(qg::Utf8ToUtf16(path).c_str()) != path) return "its path is not UTF-8";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it names no regular file";
    if (access(path.c_str(), W_OK) != 0) {
      return std::string("it cannot be written: ") + std::strerror(errno);
    }
    return "";
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0                ? "/"
                                                         : path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0) return "its folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + folder + " cannot be written: " + std::strerror(errno);
  }
  return "";
}

// The stand-in application: a window with a text field and a button, made
// by this process, their elements known to the recording service.
struct Application {
  XClient x;
  uint32_t window = 0, field = 0, button = 0;
  std::map<uint32_t, std::string> names;

  bool Open(RecordingService* service) {
    if (!x.Open()) return false;
    window = x.CreateWindow(100, 100, 400, 200, 1, 0);
    field = x.CreateWindow(20, 30, 200, 30, 2, 0, window);
    button = x.CreateWindow(20, 120, 100, 40, 3, 0, window);
    if (window == 0 || field == 0 || button == 0) return false;
    names = {{window, "FEN_Principale"},
             {field, "FEN_Principale:SAI_Nom"},
             {button, "FEN_Principale:BTN_OK"}};
    if (service != nullptr) {
      HostElement& w = service->Add(1, 1, u"FEN_Principale");
      w.window = window;
      HostElement& f = service->Add(2, 16, u"SAI_Nom", &w);
      f.window = field;
      HostElement& b = service->Add(3, 4, u"BTN_OK", &w);
      b.window = button;
      b.mode = 2;
    }
    x.Focus(field);
    return true;
  }
};

// The button as a language function receives it: one item covering it.
// The host locates it by its X window, pushed to the stand-in runtime of
// the library (not to this program's copy of it).
class ButtonElement : public LanguageElement {
 public:
  ButtonElement(ExternalExecution* runtime, uint32_t window) : runtime_(runtime) {
    type = 4;
    name = u"BTN_OK";
    has_items = true;
    items = {u"OK"};
    rectangles[1] = {0, 0, 100, 40};
    identifier = static_cast<int32_t>(window);
  }
  void Localise() override { runtime_->Empile(nullptr, &identifier, 1); }

 private:
  ExternalExecution* runtime_;
};

// Clicks the button the way a played scenario does: the module's click on
// an item (function 22) finds the item's middle and calls host function
// 344, which the stand-in runtime performs through XTest. False when no
// click happened.
bool ClickThroughTheModule(qg::ModuleHandle module, qg::ModuleHandle host, uint32_t button,
                           std::ostream& err) {
  using PFN_Info = intptr_t (*)(int32_t, int32_t);
  auto info = reinterpret_cast<PFN_Info>(qg::FindSymbol(module, "InfoComposante"));
  auto proxy = reinterpret_cast<PFN_Proxy>(qg::FindSymbol(module, "pQueryProxy"));
  auto runtime = reinterpret_cast<ExternalExecution* (*)()>(qg::FindSymbol(host, "qghost_External"));
  if (info == nullptr || proxy == nullptr || runtime == nullptr) return false;
  const auto* table = reinterpret_cast<const qg::EntreeFonction*>(info(21, 0));
  const auto count = static_cast<int32_t>(info(22, 0));
  const qg::FonctionLangage* click = nullptr;
  for (int32_t i = 0; table != nullptr && i < count; ++i) {
    if ((table[i].nIdentifiant & 0xFFFF) == 22) click = table[i].pFonction;
  }
  auto* library = static_cast<qg::IZQLibrary*>(proxy(60));
  if (click == nullptr || library == nullptr) return false;
  ButtonElement element(runtime(), button);
  CAny argument, item;
  argument.SetUIX(reinterpret_cast<intptr_t>(static_cast<qg::IElementLangage*>(&element)));
  item.SetI4(1);
  const CAny* values[] = {&argument, &item};
  qg::ArgumentsAppel call;
  call.nNombre = 2;
  call.ppValeurs = values;
  click->pfnStub(nullptr, library, &call);
  const bool failed = library->pGetError()->nGetNiveau() != 1;
  library->vRelease();
  const std::vector<std::string> log = runtime()->Log();
  if (failed || log.empty() || log.back().rfind("click ", 0) != 0) {
    err << "the click through host function 344 did not happen\n";
    return false;
  }
  return true;
}

// How a recording ends: after a number of seconds, once the input has
// been idle for a while, or when interrupted (Ctrl-C or SIGTERM); an
// interrupt ends any of them early.
struct RecordOptions {
  std::string text;
  bool click = false;
  int seconds = 0;
  bool until_interrupted = false;
};

int Record(const std::string& lib_dir, const std::string& path, const RecordOptions& options,
           std::ostream& out, std::ostream& err) {
  const std::string& text = options.text;
  const bool click = options.click;
  const int seconds = options.seconds;
  const std::string fault = RecordingPathFault(path);
  if (!fault.empty()) {
    err << "cannot record into " << path << ": " << fault << "\n";
    return 1;
  }
  qg::ModuleHandle host = qg::LoadModule((lib_dir + "/qg300vm.so").c_str());
  qg::ModuleHandle module = qg::LoadModule((lib_dir + "/qg300test.so").c_str());
  if (host == nullptr || module == nullptr) {
    err << "cannot load qg300vm.so and qg300test.so from " << lib_dir << "\n";
    return 1;
  }
  HostRuntime* runtime =
      reinterpret_cast<HostRuntime* (*)()>(qg::FindSymbol(host, "qghost_Runtime"))();
  runtime->Reset();
  RecordingService service;
  runtime->Components().SetExtraComponent(qg::kComponentRecording, &service);
  Application app;
  XClient control;
  if (!app.Open(&service) || !control.Open()) {
    err << "no X display with XTest ($DISPLAY)\n";
    runtime->Components().SetExtraComponent(qg::kComponentRecording, nullptr);
    return 1;
  }
  auto find = [&](const char* name) { return qg::FindSymbol(module, name); };
  reinterpret_cast<PFN_Init>(find("bExternalInitLibrary"))(module);
  reinterpret_cast<PFN_Bind>(find("bInitZQConvFromVM"))(host, 2, 2);
  reinterpret_cast<PFN_Bind>(find("bInitZQCalcFromVM"))(host, 2, 2);
  auto execution = reinterpret_cast<PFN_Execution>(find("Execution"));
  qg::ExecutionOpenRecord record{12, reinterpret_cast<intptr_t>(host), 0, 0,
                                 runtime->RuntimeObject()};
  int status = 1;
  if (execution(qg::kExecOpen, reinterpret_cast<intptr_t>(&record)) != 1) {
    err << "the module does not open\n";
  } else {
    auto* runner = static_cast<qg::ITestFactory*>(reinterpret_cast<PFN_Proxy>(find("pQueryProxy"))(1));
    ContenuZone zone;
    zone.tab[2].push_back(ParamNombre(kCleEtat, 2));
    zone.tab[2].push_back(ParamTexte(kCleSortie, qg::Utf8ToUtf16(path)));
    CTransBufferParam transfer;
    const std::u16string base = u"VantorMemoryZoneTst_";
    _CXErrorModule54 error;
    IEnregistrementTest* recorder = nullptr;
    if (!transfer.bCree(base.c_str(), zone)) {
      err << "cannot create the parameter zone\n";
    } else {
      runner->PrepareExecution(transfer.clNom().c_str());
      runner->nDemarrageApplication(&runtime->Components().MainVm(), &error);
      recorder = static_cast<IEnregistrementTest*>(reinterpret_cast<PFN_Proxy>(find("pQueryProxy"))(2));
      if (recorder == nullptr || recorder->nDescripteur() < 0) {
        err << "the recorder did not start on the X display\n";
        recorder = nullptr;
      }
    }
    if (recorder != nullptr) {
      // The host's loop: drain whenever the capture's descriptor is
      // readable, until the input stops for a while (or the time given
      // passes).
      std::string missing;
      const bool typed = control.Type(text, &missing);
      if (!typed) err << "cannot type " << missing << " on the X display's keyboard\n";
      control.Sync();
      const bool clicked = !click || ClickThroughTheModule(module, host, app.button, err);
      if (click && clicked) out << "clicked BTN_OK through host function 344\n";
      int events = 0;
      const auto start = std::chrono::steady_clock::now();
      auto last = start;
      g_interrupted = 0;
      struct sigaction on_interrupt {}, old_int {}, old_term {};
      on_interrupt.sa_handler = &OnInterrupt;
      sigemptyset(&on_interrupt.sa_mask);
      sigaction(SIGINT, &on_interrupt, &old_int);
      sigaction(SIGTERM, &on_interrupt, &old_term);
      if (options.until_interrupted) {
        err << "recording into " << path << " until Ctrl-C\n";
        err.flush();
      }
      while (g_interrupted == 0) {
        pollfd p = {recorder->nDescripteur(), POLLIN, 0};
        poll(&p, 1, 50);
        const int n = recorder->nDraine();
        events += n;
        const auto now = std::chrono::steady_clock::now();
        if (n > 0) last = now;
        if (options.until_interrupted) continue;
        if (seconds > 0) {
          if (now - start > std::chrono::seconds(seconds)) break;
        } else if (now - last > std::chrono::milliseconds(500) ||
                   now - start > std::chrono::seconds(30)) {
          break;
        }
      }
      // What came in up to the interrupt is kept.
      events += recorder->nDraine();
      sigaction(SIGINT, &old_int, nullptr);
      sigaction(SIGTERM, &old_term, nullptr);
      out << "recorded " << events << " input events into " << path << "\n";
      status = clicked && typed ? 0 : 1;
    }
    runner->Release();
    execution(qg::kExecClose, 0);
  }
  // Termination releases the recorder, which closes the file.
  reinterpret_cast<PFN_Term>(find("ExternalTermLibrary"))();
  runtime->Components().SetExtraComponent(qg::kComponentRecording, nullptr);
  qg::FreeModule(module);
  qg::FreeModule(host);
  return status;
}

bool ReadRecords(const std::string& path, std::vector<RecordLu>* records, std::ostream& err) {
  std::string bytes, why;
  if (!ReadBoundedFile(path, size_t{256} << 20, &bytes, &why)) {
    err << "cannot read " << why << "\n";
    return false;
  }
  size_t bad = 0;
  if (!bLitEnregistrement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records,
                          &bad)) {
    err << path << ": a cut or unknown record at byte " << bad << "\n";
    return false;
  }
  return true;
}

const char* RecordName(uint32_t type) {
  switch (type) {
    case kRecEvenement: return "input";
    case kRecControle: return "control";
    case kRecClavier: return "key";
    case kRecEntier: return "integer";
    case kRecSaisie: return "text input";
    case kRecDebut: return "recorder created";
    case kRecTexteEntier: return "text and integer";
    case kRecAppel: return "call";
    case kRecEntierEnregistrement: return "integer while recording";
    case kRecEntierValeur: return "integer and value";
    case kRecDeuxTextes: return "two texts";
    case kRecBoiteMessage: return "message box";
    case kRecElement: return "element";
    case kRecSourisPoint: return "mouse with point";
    case kRecSouris: return "mouse";
    case kRecValeur: return "value";
    case kRecContinuation: return "continuation";
    case kRecSaisieOccupee: return "text input while busy";
    default: return "";
  }
}

// Keyboard messages 256-265, mouse messages 512-526 and, outside the
// client area, 160-169.
const char* MessageName(uint32_t message) {
  static const char* const kKeys[] = {"key down",        "key up",          "character",
                                      "dead character",  "system key down", "system key up",
                                      "system character", "system dead character", "key last",
                                      "unicode character"};
  static const char* const kMouse[] = {
      "mouse move",          "left button down",    "left button up",      "left double click",
      "right button down",   "right button up",     "right double click",  "middle button down",
      "middle button up",    "middle double click", "wheel",               "x button down",
      "x button up",         "x double click",      "horizontal wheel"};
  static const char* const kFrame[] = {
      "frame mouse move",         "frame left button down",   "frame left button up",
      "frame left double click",  "frame right button down",  "frame right button up",
      "frame right double click", "frame middle button down", "frame middle button up",
      "frame middle double click"};
  if (message >= 256 && message <= 265) return kKeys[message - 256];
  if (message >= 512 && message <= 526) return kMouse[message - 512];
  if (message >= 160 && message <= 169) return kFrame[message - 160];
  return nullptr;
}

// A record's line with its type's name after the number, and the name of
// an input event's message after the message number.
std::string NamedLine(const RecordLu& r) {
  std::string line = DecritRecord(r);
  const std::string number = std::to_string(r.nType);
  const char* name = RecordName(r.nType);
  if (*name != 0) line.insert(number.size(), std::string(" ") + name);
  const bool event = r.nType == kRecEvenement || r.nType == kRecClavier ||
                     r.nType == kRecSourisPoint || r.nType == kRecSouris;
  const size_t at = line.find(" message=");
  if (event && !r.champs.empty() && at != std::string::npos) {
    if (const char* message = MessageName(r.champs[0].nValeur)) {
      const size_t end = line.find(' ', at + 1);
      line.insert(end == std::string::npos ? line.size() : end, std::string(" (") + message + ")");
    }
  }
  return line;
}

int Dump(const std::string& path, std::ostream& out, std::ostream& err) {
  std::vector<RecordLu> records;
  const bool whole = ReadRecords(path, &records, err);
  for (const RecordLu& r : records) out << NamedLine(r) << "\n";
  return whole ? 0 : 1;
}

// Plays the recorded keys and clicks back through XTest into the stand-in
// application, with the pauses the runner makes after input (25 ms after
// a key, 100 ms after a button press), and prints what its windows got.
int Replay(const std::string& path, std::ostream& out, std::ostream& err) {
  std::vector<RecordLu> records;
  if (!ReadRecords(path, &records, err)) return 1;
  Application app;
  XClient control;
  if (!app.Open(nullptr) || !control.Open()) {
    err << "no X display with XTest ($DISPLAY)\n";
    return 1;
  }
  app.x.PollInput();  // nothing before the replay
  int played = 0;
  for (const RecordLu& r : records) {
    if (r.nType == kRecClavier) {
      const uint32_t message = r.champs[0].nValeur;
      const auto keycode = static_cast<uint8_t>(r.champs[2].nValeur >> 16);
      control.Key(keycode, message == 256 || message == 260);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ++played;
    } else if (r.nType == kRecSourisPoint || r.nType == kRecSouris) {
      const uint32_t message = r.champs[0].nValeur;
      int button = 0;
      bool press = false;
      switch (message) {
        case 513: button = 1; press = true; break;
        case 514: button = 1; break;
        case 519: button = 2; press = true; break;
        case 520: button = 2; break;
        case 516: button = 3; press = true; break;
        case 517: button = 3; break;
        default: break;
      }
      if (button == 0) continue;
      control.Motion(static_cast<int32_t>(r.champs[1].nValeur),
                     static_cast<int32_t>(r.champs[2].nValeur));
      control.Button(button, press);
      if (press) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++played;
    }
  }
  static const char* const kKinds[] = {"", "", "key press", "key release", "button press",
                                       "button release"};
  for (const XClient::Input& in : app.x.PollInput()) {
    auto name = app.names.find(in.window);
    out << (name != app.names.end() ? name->second : std::to_string(in.window)) << ": "
        << kKinds[in.type] << " " << in.detail;
    if (in.type >= 4) out << " at " << in.x << "," << in.y;
    if ((in.state & 1) != 0) out << " shift";
    if ((in.state & 4) != 0) out << " control";
    out << "\n";
  }
  out << "replayed " << played << " input events\n";
  return 0;
}

// Runs a command with DISPLAY on a private Xvfb server; its exit code, 127
// when it is not found and 126 when it cannot be run, as a shell answers.
// Ctrl-C goes to the command, which ends before the server stops.
int WithXvfb(const std::vector<std::string>& command, std::ostream& err) {
  XvfbServer server;
  std::string why;
  if (!server.Start(&why)) {
    err << "no Xvfb: " << why << "\n";
    return 3;
  }
  server.Export();
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child writes why exec failed into the pipe; exec closes it.
  int failed[2];
  if (pipe2(failed, O_CLOEXEC) != 0) return 1;
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execvp(argv[0], argv.data());
    const int e = errno;
    (void)!write(failed[1], &e, sizeof e);
    _exit(e == ENOENT ? 127 : 126);
  }
  close(failed[1]);
  int exec_errno = 0;
  ssize_t n;
  do {
    n = pid > 0 ? read(failed[0], &exec_errno, sizeof exec_errno) : 0;
  } while (n < 0 && errno == EINTR);
  close(failed[0]);
  int status = 0;
  pid_t waited = -1;
  do {
    waited = pid > 0 ? waitpid(pid, &status, 0) : -1;
  } while (waited < 0 && errno == EINTR);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (waited != pid) return 1;
  server.Stop();
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    err << command[0] << ": "
        << (exec_errno == ENOENT ? "command not found" : std::strerror(exec_errno)) << "\n";
    return exec_errno == ENOENT ? 127 : 126;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A whole number of seconds, 1 to a day; false for anything else.
bool ReadSeconds(const std::string& text, int* seconds) {
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 86400) return false;
  *seconds = n;
  return true;
}

}  // namespace

bool RunRecordVerb(const std::string& lib_dir, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, int* status) {
  if (args.empty()) return false;
  const std::string& verb = args[0];
  if (verb == "record" && args.size() >= 2) {
    RecordOptions options;
    bool typed = false;
    for (size_t i = 2; i < args.size(); ++i) {
      const bool valued = i + 1 < args.size();
      if (args[i] == "--type" && valued) {
        options.text = args[++i];
        typed = true;
      } else if (args[i] == "--click") {
        options.click = true;
      } else if (args[i] == "--seconds" && valued) {
        if (!ReadSeconds(args[++i], &options.seconds)) {
          err << "--seconds takes a whole number of seconds from 1 to 86400, not \"" << args[i]
              << "\"\n";
          *status = 2;
          return true;
        }
      } else {
        return false;  // the usage
      }
    }
    // Alone, the recording runs until Ctrl-C; typing or clicking stops
    // once the input is idle.
    options.until_interrupted = !typed && !options.click && options.seconds == 0;
    *status = Record(lib_dir, args[1], options, out, err);
    return true;
  }
  if (verb == "dump" && args.size() == 2) {
    *status = Dump(args[1], out, err);
    return true;
  }
  if (verb == "replay" && args.size() == 2) {
    *status = Replay(args[1], out, err);
    return true;
  }
  if (verb == "xvfb" && args.size() >= 2) {
    *status = WithXvfb(std::vector<std::string>(args.begin() + 1, args.end()), err);
    return true;
  }
  return false;
}

}  // namespace qghost
