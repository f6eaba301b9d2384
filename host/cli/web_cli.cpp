#include "host/cli/web_cli.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "browser/web_api.h"
#include "errors/module_errors.h"
#include "host/cli/command_line.h"
#include "host/core/host_runtime.h"
#include "support/frame/execution_protocol.h"
#include "support/platform/module.h"
#include "support/platform/utf8.h"

namespace qghost {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The whole text of a text value: a page's texts may hold NULs.
std::string TextOf(const CAny& value) {
  const char16_t* text = nullptr;
  if (value.nGetPCXSTR(&text) != qg::kAnyOk || text == nullptr) return "";
  int length = 0;
  if (value.pclHolder()->vnGetLongueur(&length) != qg::kAnyOk || length < 0) {
    return qg::Utf16ToUtf8(text);
  }
  return qg::Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(length)));
}

// qg300vm and qg300web loaded, bound and opened; closed and unloaded at the end.
class WebModule {
 public:
  bool Load(const std::string& lib_dir, std::ostream& err) {
    host_ = qg::LoadModule((lib_dir + "/qg300vm.so").c_str());
    module_ = qg::LoadModule((lib_dir + "/qg300web.so").c_str());
    if (host_ == nullptr || module_ == nullptr) {
      err << "cannot load qg300vm.so or qg300web.so from " << lib_dir << '\n';
      return false;
    }
    auto runtime_of =
        reinterpret_cast<HostRuntime* (*)()>(qg::FindSymbol(host_, "qghost_Runtime"));
    auto init = reinterpret_cast<int32_t (*)()>(qg::FindSymbol(module_, "bInitLibrary"));
    auto conv = reinterpret_cast<int32_t (*)(void*, int32_t, int32_t)>(
        qg::FindSymbol(module_, "bInitZQConvFromVM"));
    auto commande = reinterpret_cast<intptr_t (*)(int32_t, intptr_t)>(
        qg::FindSymbol(module_, "CommandeComposante"));
    execution_ = reinterpret_cast<intptr_t (*)(int32_t, intptr_t)>(
        qg::FindSymbol(module_, "Execution"));
    auto query = reinterpret_cast<void* (*)(int32_t)>(qg::FindSymbol(module_, "pQueryProxy"));
    if (runtime_of == nullptr || init == nullptr || conv == nullptr || commande == nullptr ||
        execution_ == nullptr || query == nullptr) {
      err << "qg300web.so lacks an export\n";
      return false;
    }
    runtime_ = runtime_of();
    init();
    conv(host_, 2, 2);
    commande(qg::kCmdSetMessageCallback, reinterpret_cast<intptr_t>(runtime_->MessageCallback()));
    qg::ExecutionOpenRecord record{12, reinterpret_cast<intptr_t>(host_), 0, 0,
                                   runtime_->RuntimeObject()};
    opened_ = execution_(qg::kExecOpen, reinterpret_cast<intptr_t>(&record)) == 1;
    manager_ = static_cast<IKQMCef*>(query(1));
    if (manager_ == nullptr) {
      err << "pQueryProxy(1) gave no manager\n";
      return false;
    }
    return true;
  }

  ~WebModule() {
    if (opened_) execution_(qg::kExecClose, 0);
    if (module_ != nullptr) qg::FreeModule(module_);
    if (host_ != nullptr) qg::FreeModule(host_);
  }

  IKQMCef* Manager() { return manager_; }
  void* Instance() { return module_; }

 private:
  qg::ModuleHandle host_ = nullptr;
  qg::ModuleHandle module_ = nullptr;
  HostRuntime* runtime_ = nullptr;
  intptr_t (*execution_)(int32_t, intptr_t) = nullptr;
  bool opened_ = false;
  IKQMCef* manager_ = nullptr;
};

// The host callback of the command: prints the page's procedure calls and
// console lines as results, its script errors as errors and, when asked,
// its events; counts the loads and the main frame's load errors; keeps the
// last paint.
class PrintingCallback final : public CCallbackFromKQMBrowserBase {
 public:
  // `events` null: the events are not printed.
  PrintingCallback(std::ostream& out, std::ostream& err, std::ostream* events)
      : out_(out), err_(err), events_(events) {}
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }

  void OnBrowserCreated() override { Event("event: created"); }
  void OnAddressChange(const char16_t* url) override {
    Event("event: address " + qg::Utf16ToUtf8(url).substr(0, 80));
  }
  void OnLoadEnd(const char16_t* url, bool, int32_t status) override {
    Event("event: load end " + std::to_string(status) + " " + qg::Utf16ToUtf8(url).substr(0, 80));
    std::lock_guard<std::mutex> lock(mu_);
    ++loads_;
    cv_.notify_all();
  }
  void OnLoadError(const char16_t* url, bool main_frame, int32_t code,
                   const char16_t* text) override {
    Event("event: load error " + std::to_string(code) + " " + qg::Utf16ToUtf8(text) + " " +
          qg::Utf16ToUtf8(url));
    if (!main_frame) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++errors_;
    last_error_ = qg::Utf16ToUtf8(text);
    cv_.notify_all();
  }
  bool bOnConsoleMessage(int32_t level, const char16_t* m, const char16_t*, int32_t line) override {
    Print(out_, "console[" + std::to_string(level) + "] line " + std::to_string(line) + ": " +
                    qg::Utf16ToUtf8(m));
    return false;
  }
  void OnJavascriptError(CXError* e) override {
    Print(err_, "script error: " + qg::Utf16ToUtf8(e->pszGetUserMessage()));
  }
  void CallProcedure(const char16_t* name, int32_t count, CAny* const* values) override {
    std::string line = "procedure call: " + qg::Utf16ToUtf8(name) + "(";
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) line += ", ";
      if (values[i]->nGetCode() == qg::kAnyDSTRW) {
        line += "\"" + TextOf(*values[i]) + "\"";
      } else if (values[i]->nGetCode() == qg::kAnyI4) {
        line += std::to_string(*static_cast<const int32_t*>(values[i]->pValeur()));
      } else if (values[i]->nGetCode() == qg::kAnyR8) {
        std::ostringstream s;
        s << *static_cast<const double*>(values[i]->pValeur());
        line += s.str();
      } else if (values[i]->nGetCode() == qg::kAnyBOOL) {
        line += *static_cast<const int32_t*>(values[i]->pValeur()) ? "true" : "false";
      } else {
        line += "null";
      }
    }
    Print(out_, line + ")");
  }
  void OnPaintBuffer(const void* bgra, int32_t bytes, int32_t w, int32_t h) override {
    std::lock_guard<std::mutex> lock(mu_);
    paint_.assign(static_cast<const uint8_t*>(bgra), static_cast<const uint8_t*>(bgra) + bytes);
    w_ = w;
    h_ = h;
    cv_.notify_all();
  }

  // Waits until `loads` loads ended or the main frame failed to load after
  // `errors` errors; after `say_after_ms`, says once on the error output
  // what it waits for. False with *why set on a failure or after `ms`.
  bool WaitLoad(int loads, int errors, int ms, int say_after_ms, const std::string& what,
                std::string* why) {
    std::unique_lock<std::mutex> lock(mu_);
    auto done = [&] { return loads_ >= loads || errors_ > errors; };
    if (!cv_.wait_for(lock, std::chrono::milliseconds(say_after_ms), done)) {
      lock.unlock();
      Print(err_, "waiting for " + what + " to load (at most " + std::to_string(ms / 1000) +
                      " s)");
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(ms - say_after_ms), done);
    }
    if (errors_ > errors) {
      *why = "cannot load " + what + ": " + last_error_;
      return false;
    }
    if (loads_ < loads) {
      *why = what + " did not load within " + std::to_string(ms / 1000) + " s";
      return false;
    }
    return true;
  }
  void ForgetPaint() {
    std::lock_guard<std::mutex> lock(mu_);
    w_ = h_ = 0;
  }
  int Loads() {
    std::lock_guard<std::mutex> lock(mu_);
    return loads_;
  }
  int Errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  // Waits for a paint of w x h; false after ms.
  bool WaitPaint(int32_t w, int32_t h, int ms, std::vector<uint8_t>* bgra) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return w_ == w && h_ == h; })) {
      return false;
    }
    *bgra = paint_;
    return true;
  }
  void Print(std::ostream& to, const std::string& line) {
    std::lock_guard<std::mutex> lock(print_mu_);
    to << line << std::endl;
  }

 private:
  void Event(const std::string& line) {
    if (events_ != nullptr) Print(*events_, line);
  }
  std::ostream& out_;
  std::ostream& err_;
  std::ostream* events_;
  std::mutex print_mu_;
  std::mutex mu_;
  std::condition_variable cv_;
  int loads_ = 0;
  int errors_ = 0;
  std::string last_error_;
  std::vector<uint8_t> paint_;
  int32_t w_ = 0, h_ = 0;
};

struct PdfWait : ICkExportPdf {
  void OnPdfFinished(bool ok) override {
    std::lock_guard<std::mutex> lock(mu);
    result = ok ? 1 : 0;
    cv.notify_all();
  }
  int Wait(int ms) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return result >= 0; });
    return result;
  }
  std::mutex mu;
  std::condition_variable cv;
  int result = -1;
};

// libpng is loaded by the first picture written, so that the verbs that
// write none do not load it.
bool WritePng(const std::string& path, const std::vector<uint8_t>& bgra, int32_t w, int32_t h) {
  static const auto write = [] {
    qg::ModuleHandle library = qg::LoadModule("libpng16.so.16");
    void* symbol = library != nullptr ? qg::FindSymbol(library, "png_image_write_to_file") : nullptr;
    return reinterpret_cast<decltype(&png_image_write_to_file)>(symbol);
  }();
  if (write == nullptr) return false;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  return write(&image, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
}

void PrintInitFailure(const CXError& error, std::ostream& err) {
  err << "Initialize failed: " << qg::Utf16ToUtf8(error.pszGetUserMessage());
  const char16_t* system = error.nGetSystemError() != 0 ? error.pszGetSystemMessage() : nullptr;
  if (system != nullptr && *system != 0) err << " (" << qg::Utf16ToUtf8(system) << ")";
  err << '\n';
}

// The whole of `text` read as a decimal number: no sign, space or other
// text around it.
template <typename T>
bool WholeNumber(const std::string& text, T* out) {
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  T value{};
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end) return false;
  *out = value;
  return true;
}

int Start(WebModule& web, std::ostream& out, std::ostream& err) {
  _CXErrorModule80 error;
  const auto t0 = Clock::now();
  if (!web.Manager()->InitializeDefault(web.Instance(), &error)) {
    PrintInitFailure(error, err);
    return 1;
  }
  const auto t1 = Clock::now();
  web.Manager()->Shutdown();
  const auto t2 = Clock::now();
  out << "interface version " << web.Manager()->GetInterfaceVersion() << '\n'
      << "started in " << Ms(t1 - t0) << " ms\n"
      << "stopped in " << Ms(t2 - t1) << " ms\n";
  return 0;
}

struct RenderOptions {
  std::string url;
  std::string html_file, js, png, pdf;
  std::string html;  // the bytes of html_file, read before the browser starts
  int32_t width = 800, height = 600;
  double zoom = 100;
  bool verbose = false;
};

// Pixels of a view side at the zoom: the paint is in device pixels.
int32_t PaintSize(int32_t side, double zoom) {
  const double pixels = side * (zoom / 100.0) + 0.5;
  return pixels >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(pixels);
}

// An output of the command: written under a name of its own beside its
// place and moved there only when the whole command succeeded, so that a
// failure leaves no output (and an older file of that name as it was).
class Output {
 public:
  ~Output() {
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  // Makes the file under its own name. 0 or the errno.
  int Make(const std::string& path) {
    path_ = path;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = (slash == std::string::npos ? "" : folder) + "." + base + ".qghost-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return errno;
    // The mode an ordinary new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_ = name;
    return 0;
  }
  const std::string& Temp() const { return temp_; }
  // Moves the file to its place. 0 or the errno.
  int Keep() {
    if (rename(temp_.c_str(), path_.c_str()) != 0) return errno;
    temp_.clear();
    return 0;
  }

 private:
  std::string path_;
  std::string temp_;
};

int Render(WebModule& web, const RenderOptions& o, std::ostream& out, std::ostream& err) {
  // The outputs' files exist before the browser starts: a place that
  // cannot take them is named at once.
  Output png, pdf;
  for (auto [path, output] : {std::pair{&o.png, &png}, std::pair{&o.pdf, &pdf}}) {
    if (path->empty()) continue;
    const int e = output->Make(*path);
    if (e != 0) {
      err << "cannot write " << *path << ": " << strerror(e) << '\n';
      return 1;
    }
  }
  _CXErrorModule80 error;
  if (!web.Manager()->InitializeDefault(web.Instance(), &error)) {
    PrintInitFailure(error, err);
    return 1;
  }
  // Outlives the browser: a late answer of the export (a page that never
  // loads) comes at the latest while the browser closes.
  PdfWait pdf_done;
  PrintingCallback cb(out, err, o.verbose || Verbose() ? &err : nullptr);
  const std::u16string url = qg::Utf8ToUtf16(o.url.empty() ? "about:blank" : o.url);
  stCreationBrowser record{};
  record.nVersion = 6;
  record.bWindowless = 1;
  record.nBackground = -1;
  record.pszURL = url.c_str();
  record.piCallback = &cb;
  IKQMBrowserCef* b = web.Manager()->CreateBrowser(&record);
  if (b == nullptr) {
    err << "no browser\n";
    web.Manager()->Shutdown();
    return 1;
  }
  b->SetViewSize(o.width, o.height);
  if (o.zoom != 100) b->SetZoom(o.zoom);
  // Each step runs only while all before it succeeded.
  std::string why;
  bool ok = cb.WaitLoad(1, 0, 30000, 3000, o.url.empty() ? "the first page" : o.url, &why);
  if (ok && !o.html_file.empty()) {
    const int loads = cb.Loads(), errors = cb.Errors();
    b->LoadHtml(qg::Utf8ToUtf16(o.html).c_str());
    ok = cb.WaitLoad(loads + 1, errors, 30000, 3000, o.html_file, &why);
  }
  if (ok && !o.js.empty()) {
    CAny value;
    _CXErrorModule80 js_error;
    if (b->vbExecuteJavascript_RetVal(qg::Utf8ToUtf16(o.js).c_str(), nullptr, &value, &js_error)) {
      cb.Print(out, "script result: " + TextOf(value));
    } else {
      why = "script failed: " + qg::Utf16ToUtf8(js_error.pszGetUserMessage());
      ok = false;
    }
  }
  std::string png_line;
  if (ok && !o.png.empty()) {
    const int32_t w = PaintSize(o.width, o.zoom), h = PaintSize(o.height, o.zoom);
    std::vector<uint8_t> bgra;
    cb.ForgetPaint();  // a paint of the page as it is now
    b->Invalidate();
    if (!cb.WaitPaint(w, h, 15000, &bgra)) {
      why = "no paint of " + std::to_string(w) + "x" + std::to_string(h);
      ok = false;
    } else if (!WritePng(png.Temp(), bgra, w, h)) {
      why = "cannot write " + o.png;
      ok = false;
    } else {
      png_line = "png: " + std::to_string(w) + "x" + std::to_string(h) + " " + o.png;
    }
  }
  if (ok && !o.pdf.empty()) {
    b->vExportToPDF(qg::Utf8ToUtf16(pdf.Temp()).c_str(), &pdf_done, 100);
    if (pdf_done.Wait(30000) != 1) {
      why = "the PDF export failed";
      ok = false;
    }
  }
  b->SetCallback(nullptr);
  b->Release();
  web.Manager()->Shutdown();
  for (auto [path, output] : {std::pair{&o.png, &png}, std::pair{&o.pdf, &pdf}}) {
    if (!ok || path->empty()) continue;
    const int e = output->Keep();
    if (e != 0) {
      why = "cannot write " + *path + ": " + strerror(e);
      ok = false;
    }
  }
  if (!ok) {
    err << why << '\n';
    return 1;
  }
  if (!png_line.empty()) out << png_line << '\n';
  if (!o.pdf.empty()) out << "pdf: " << o.pdf << '\n';
  return 0;
}

const char kWebUsage[] =
    "usage: qghost web start\n"
    "       qghost web open (URL | --html FILE) [--js EXPR] [--png OUT] [--verbose]\n"
    "       qghost web render (URL | --html FILE) [--js EXPR] [--png OUT] [--pdf OUT]\n"
    "                         [--size WxH] [--zoom P] [--verbose]\n";

// Reads the options of `args` (the verb first). An empty answer, or the
// problem, named.
std::string ParseWebArguments(const std::vector<std::string>& args, RenderOptions* o) {
  const std::string verb = args.empty() ? "" : args[0];
  if (verb != "start" && verb != "open" && verb != "render") {
    return verb.empty() ? "a verb is needed" : "unknown verb " + verb;
  }
  if (verb == "start") return args.size() > 1 ? "start takes no arguments" : "";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string* v) {
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    if ((a == "--pdf" || a == "--size" || a == "--zoom") && verb != "render") {
      return a + " is a render option: qghost web render ... " + a;
    }
    std::string v;
    if (a == "--html") {
      if (!next(&o->html_file)) return "--html needs a file";
    } else if (a == "--js") {
      if (!next(&o->js)) return "--js needs an expression";
    } else if (a == "--png") {
      if (!next(&o->png) || o->png.empty()) return "--png needs a file";
    } else if (a == "--pdf") {
      if (!next(&o->pdf) || o->pdf.empty()) return "--pdf needs a file";
    } else if (a == "--size") {
      size_t x = std::string::npos;
      if (!next(&v) || (x = v.find('x')) == std::string::npos ||
          !WholeNumber(v.substr(0, x), &o->width) || !WholeNumber(v.substr(x + 1), &o->height) ||
          o->width <= 0 || o->height <= 0) {
        return "--size needs WxH, e.g. 800x600";
      }
    } else if (a == "--zoom") {
      if (!next(&v) || !WholeNumber(v, &o->zoom) || !std::isfinite(o->zoom) || o->zoom < 1 ||
          o->zoom > 10000) {
        return "--zoom needs a percentage from 1 to 10000, e.g. 150";
      }
    } else if (a == "--verbose") {
      o->verbose = true;
    } else if (!a.empty() && a[0] != '-') {
      if (!o->url.empty()) return "one URL only: " + o->url + " and " + a;
      o->url = a;
    } else {
      return "unknown option " + a;
    }
  }
  if (o->url.empty() && o->html_file.empty()) return verb + " needs a URL or --html FILE";
  // A paint with no pixel cannot be written.
  if (!o->png.empty() && (PaintSize(o->width, o->zoom) < 1 || PaintSize(o->height, o->zoom) < 1)) {
    return "--size and --zoom leave no pixel to write";
  }
  return "";
}

// The whole of a regular file, read before the browser starts. 0 or the errno.
int ReadWholeFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  char buffer[65536];
  while (e == 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) e = errno;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return e;
}

}  // namespace

int RunWeb(const std::string& lib_dir, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  RenderOptions o;
  const std::string problem = ParseWebArguments(args, &o);
  if (!problem.empty()) {
    err << problem << '\n' << kWebUsage;
    return 2;
  }
  if (!o.html_file.empty()) {
    const int e = ReadWholeFile(o.html_file, &o.html);
    if (e != 0) {
      err << "cannot read " << o.html_file << ": " << strerror(e) << '\n';
      return 1;
    }
  }
  // An output that names a folder, or a folder that is missing or not
  // writable, is named before anything starts.
  for (const std::string* file : {&o.png, &o.pdf}) {
    if (file->empty()) continue;
    const size_t slash = file->find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file->substr(0, slash);
    struct stat st;
    const int e = stat(file->c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR
                  : stat(folder.c_str(), &st) != 0                        ? errno
                  : !S_ISDIR(st.st_mode)                                  ? ENOTDIR
                  : access(folder.c_str(), W_OK) != 0                     ? errno
                                                                          : 0;
    if (e != 0 || slash + 1 == file->size()) {
      err << "cannot write " << *file << ": " << strerror(e != 0 ? e : EISDIR) << '\n';
      return 1;
    }
  }
  WebModule web;
  if (!web.Load(lib_dir, err)) return 1;
  if (args[0] == "start") return Start(web, out, err);
  return Render(web, o, out, err);
}

}  // namespace qghost
