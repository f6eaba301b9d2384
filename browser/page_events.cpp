// The DevTools events of a browser's page (dispatch thread): a table from
// the event's method to its handler, and the handlers that keep the
// navigation state (pending, committed, stopped, reported) and tell the
// host.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "browser/browser_bridge.h"
#include "browser/browser_tables.h"
#include "browser/cef_browser.h"
#include "support/platform/utf8.h"

namespace qg::web {

using devtools::Json;

void CIKQMBrowser::OnEvent(const devtools::Message& m) {
  static const bool trace = getenv("QG300WEB_TRACE") != nullptr;
  if (trace) fprintf(stderr, "[web %s] %s %.300s\n", Session().c_str(), m.method.c_str(), m.result.dump().c_str());
  if (m.method == devtools::kDisconnected) {
    BrowserBridge::FailPending(*this);
    return;
  }
  if (closing_) return;
  // p: the event's parameters; target: the page's own target.
  using Handler = void (*)(CIKQMBrowser& b, const Json& p, const std::string& target);
  struct Route {
    std::string_view method;
    Handler handle;
  };
  static constexpr Route kRoutes[] = {
      {"Page.screencastFrame",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnScreencastFrame(p); }},
      {"Fetch.requestPaused",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnRequestPaused(p); }},
      {"Runtime.bindingCalled",
       [](CIKQMBrowser& b, const Json& p, const std::string&) {
         BrowserBridge::OnBindingCalled(b, p);
       }},
      {"Page.frameRequestedNavigation",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnNavigationRequested(p); }},
      {"Page.windowOpen",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnWindowOpen(p); }},
      {"Runtime.consoleAPICalled",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnConsole(p); }},
      {"Runtime.exceptionThrown",
       [](CIKQMBrowser& b, const Json& p, const std::string&) {
         BrowserBridge::OnException(b, p);
       }},
      {"Page.frameStartedNavigating",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnNavigationStarted(p, target);
       }},
      {"Runtime.executionContextCreated",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnContextCreated(p, target);
       }},
      {"Page.frameNavigated",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnFrameNavigated(p, target);
       }},
      {"Page.navigatedWithinDocument",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnNavigatedWithinDocument(p, target);
       }},
      {"Page.frameStartedLoading",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnLoadingStarted(p, target);
       }},
      {"Network.responseReceived",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnResponseReceived(p, target);
       }},
      {"Page.loadEventFired",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnLoadDone(p, target, false);
       }},
      {"Page.frameStoppedLoading",
       [](CIKQMBrowser& b, const Json& p, const std::string& target) {
         b.OnLoadDone(p, target, true);
       }},
      {"Page.javascriptDialogOpening",
       [](CIKQMBrowser& b, const Json&, const std::string&) { b.OnDialogOpening(); }},
      {"Security.certificateError",
       [](CIKQMBrowser& b, const Json& p, const std::string&) { b.OnCertificateError(p); }},
      {"Inspector.targetCrashed",
       [](CIKQMBrowser& b, const Json&, const std::string&) { BrowserBridge::FailPending(b); }},
  };
  const std::string target_id = TargetId();
  for (const Route& route : kRoutes) {
    if (route.method == m.method) {
      route.handle(*this, m.result, target_id);
      return;
    }
  }
}

void CIKQMBrowser::OnNavigationRequested(const Json& p) {
  const std::string reason = p.value("reason", "");
  if (reason == "anchorClick" || reason.rfind("formSubmission", 0) == 0) {
    std::lock_guard<std::mutex> lock(state_mu_);
    gesture_url_ = p.value("url", "");
  }
}

void CIKQMBrowser::OnWindowOpen(const Json& p) {
  // Comes before the popup's target is attached (see bAllowPopup).
  std::lock_guard<std::mutex> lock(state_mu_);
  if (window_opens_.size() < kMaxWindowOpens) {
    window_opens_.push_back({p.value("url", ""), p.value("userGesture", false)});
  }
}

void CIKQMBrowser::OnNavigationStarted(const Json& p, const std::string& target_id) {
  if (p.value("frameId", "") == target_id &&
      p.value("navigationType", "") == "differentDocument") {
    std::lock_guard<std::mutex> lock(state_mu_);
    pending_url_ = p.value("url", "");
    pending_loader_ = p.value("loaderId", "");
    status_ = 0;
    committed_ = stopped_ = reported_ = false;
  }
}

void CIKQMBrowser::OnContextCreated(const Json& p, const std::string& target_id) {
  // The main frame's new document: the navigation is committed. Pages
  // without a load event (about:blank) commit after they stopped loading.
  const Json& aux = p["context"]["auxData"];
  if (aux.is_object() && aux.value("frameId", "") == target_id &&
      aux.value("isDefault", false)) {
    std::string pending;
    {
      std::lock_guard<std::mutex> lock(state_mu_);
      pending = pending_url_;
    }
    // The document of the navigation under way, not a leftover empty one:
    // local pages have no origin, network pages the origin of their URL.
    const std::string origin = p["context"].value("origin", "");
    const bool local = pending.rfind("about:", 0) == 0 || pending.rfind("data:", 0) == 0;
    if (local || (!origin.empty() && pending.rfind(origin, 0) == 0 &&
                  (pending.size() == origin.size() || pending[origin.size()] == '/'))) {
      Commit(pending);
    }
  }
}

void CIKQMBrowser::OnFrameNavigated(const Json& p, const std::string& target_id) {
  const Json& frame = p["frame"];
  if (frame.is_object() && !frame.contains("parentId") && frame.value("id", "") == target_id) {
    // The error page of an earlier navigation may commit after the next
    // one started: only the navigation under way commits.
    bool current;
    {
      std::lock_guard<std::mutex> lock(state_mu_);
      current = pending_loader_.empty() || frame.value("loaderId", "") == pending_loader_;
    }
    // An error page names the address that failed in unreachableUrl.
    const std::string unreachable = frame.value("unreachableUrl", "");
    if (current) {
      Commit(!unreachable.empty() ? unreachable
                                  : frame.value("url", "") + frame.value("urlFragment", ""));
    }
  }
}

void CIKQMBrowser::OnNavigatedWithinDocument(const Json& p, const std::string& target_id) {
  if (p.value("frameId", "") == target_id) {
    const std::string url = p.value("url", "");
    {
      std::lock_guard<std::mutex> lock(state_mu_);
      url_ = url;
    }
    if (CallbackRef cb = Callback()) cb->OnAddressChange(Utf8ToUtf16(url).c_str());
  }
}

void CIKQMBrowser::OnLoadingStarted(const Json& p, const std::string& target_id) {
  if (p.value("frameId", "") == target_id) {
    if (CallbackRef cb = Callback()) cb->OnLoadingStateChange(true);
  }
}

void CIKQMBrowser::OnResponseReceived(const Json& p, const std::string& target_id) {
  if (p.value("type", "") == "Document" && p.value("frameId", "") == target_id) {
    std::lock_guard<std::mutex> lock(state_mu_);
    status_ = p["response"].value("status", 0);
    if (!committed_) pending_url_ = p["response"].value("url", pending_url_);  // after redirects
  }
}

void CIKQMBrowser::OnLoadDone(const Json& p, const std::string& target_id, bool stop) {
  if (stop && p.value("frameId", "") != target_id) return;
  bool report;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    if (stop) stopped_ = true;
    report = committed_ && !reported_;
    if (report) reported_ = true;
  }
  if (stop) {
    if (CallbackRef cb = Callback()) cb->OnLoadingStateChange(false);
  }
  if (report) ReportLoadEnd();
}

void CIKQMBrowser::OnDialogOpening() {
  // No dialog is shown: suppressed dialogs succeed, others are dismissed.
  const bool accept = dialog_suppression_ != 0;
  Send("Page.handleJavaScriptDialog", {{"accept", accept}, {"promptText", ""}});
}

void CIKQMBrowser::OnCertificateError(const Json& p) {
  const std::string type = p.value("errorType", "");
  const int32_t code = NetErrorCode(type);
  const bool accept = CertificateAccepted(certificate_flags_, code);
  if (!accept) {
    std::lock_guard<std::mutex> lock(state_mu_);
    refused_certificate_ = type.rfind("net::", 0) == 0 ? type : "net::" + type;
    refused_certificate_url_ = p.value("requestURL", "");
  }
  Send("Security.handleCertificateError",
       {{"eventId", p.value("eventId", 0)}, {"action", accept ? "continue" : "cancel"}});
}

}  // namespace qg::web
