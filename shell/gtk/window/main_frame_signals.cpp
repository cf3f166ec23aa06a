#include "shell/gtk/window/main_frame_signals.h"

#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/web_process/page_protocol.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/main_window.h"

namespace shell::gtk {

namespace {

// Which frame navigates is known to WebKitGTK only after it has been allowed: the navigation
// action carries no frame, while the response decision says whether it is the main frame's
// document, and load-failed is raised for the main frame only. So the decision is taken in two
// steps. When the navigation is asked for, an address goes ahead if a frame may load it or the
// main frame may show or hand it out; everything else is refused there, unseen by anybody. The
// main frame's rule then runs, once, when the engine shows that it is the main frame: at the
// response (which it refuses or lets through) or at the load's failure, where it hands the
// address out and the page stays.
// What keeps a main-frame navigation to a web address that is not shown off the network until
// then is the main-frame filter (web_process/main_frame_rules.h): the web-process extension stops
// every main-frame web document of an unlisted host before its request is sent, and the load
// fails with an address that names it, which meets the rule here. A redirect is simpler: its
// request names its destination (Sec-Fetch-Dest, set by the engine, never by a page), so the main
// frame's redirects are decided right here, before the redirected request leaves (over plain http
// the engine sends no such header, and the filter stops the redirect instead). The price that
// stays: an allowed main-frame navigation starts a provisional load, and the engine stops the
// page's loads under way (fetches) at that moment.
bool is_main_frame_redirect(WebKitNavigationAction* action, WebKitURIRequest* request) {
  if (!webkit_navigation_action_is_redirect(action) || request == nullptr) return false;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination != nullptr && std::string_view(destination) == "document";
}

std::string_view uri_of(WebKitURIRequest* request) {
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return raw != nullptr ? raw : "";
}

// The main frame's rule, once per load: it may act (hand the address out).
bool main_frame_may_go(MainWindow& state, std::string_view uri, bool user_gesture) {
  state.loads.rule_decided();
  const PlatformWindow& handlers = state.handlers;
  return guarded(
      [&] { return !handlers.on_navigation || handlers.on_navigation(uri, user_gesture); }, false);
}

bool frame_may_load(const MainWindow& state, std::string_view uri) {
  const PlatformWindow& handlers = state.handlers;
  return guarded([&] { return !handlers.on_frame_navigation || handlers.on_frame_navigation(uri); },
                 false);
}

void decide(WebKitPolicyDecision* decision, bool go) {
  if (go) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

gboolean on_navigation_action(MainWindow& state, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string_view uri = uri_of(request);
  const PlatformWindow& handlers = state.handlers;
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != 0;
  state.gestures.remember(uri, user_gesture);
  state.downloads.saw(uri, {.user_gesture = user_gesture});
  const bool frame_may = frame_may_load(state, uri);
  const NavigationOutcome main_outcome = guarded(
      [&] {
        return handlers.preview_navigation ? handlers.preview_navigation(uri)
                                           : NavigationOutcome::show;
      },
      NavigationOutcome::refuse);
  if (main_outcome != NavigationOutcome::show && is_main_frame_redirect(action, request)) {
    decide(decision, main_frame_may_go(state, uri, user_gesture));
  } else if (!frame_may && main_outcome == NavigationOutcome::refuse) {
    webkit_policy_decision_ignore(decision);
  } else if (state.awaiting_extension && main_outcome != NavigationOutcome::show) {
    // It may be the main frame's, and nothing would stop its request yet.
    state.held_decisions.push_back(GRef<WebKitPolicyDecision>::ref_sink(decision));
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean on_response(MainWindow& state, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const std::string_view uri = uri_of(webkit_response_policy_decision_get_request(response));
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
  const bool go = main_frame ? main_frame_may_go(state, uri, state.gestures.take(uri))
                             : frame_may_load(state, uri);
  if (!go) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (is_download_response(response)) {
    // Saved only where the user chooses (downloads.h): the main frame's own navigation to an
    // address the rule showed may save, a frame only what the player asked for at its action.
    if (main_frame) state.downloads.saw(uri, {.main_frame_shown = true});
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (main_frame) {
    // The server's own page for an HTTP error is shown, but it is no page of the site.
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    state.loads.responded(uri,
                          answer != nullptr && webkit_uri_response_get_status_code(answer) >= 400);
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // New windows are decided once, in the "create" handler, which every such request reaches.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return on_navigation_action(state, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return on_response(state, decision);
    default:
      return FALSE;
  }
}

void report_load(MainWindow& state, PageLoadEvent kind) {
  if (!state.handlers.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(state.view);
  // A hook's failure stays with the hook.
  (void)guarded(
      [&] {
        state.handlers.on_page_load(uri != nullptr ? uri : "", kind);
        return true;
      },
      false);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (state.loads.started()) report_load(state, PageLoadEvent::started);
      return;
    case WEBKIT_LOAD_COMMITTED: {
      if (state.handlers.page_loaded) state.handlers.page_loaded();
      const char* uri = webkit_web_view_get_uri(view);
      state.loads.committed(uri != nullptr ? uri : "");
      return;
    }
    case WEBKIT_LOAD_FINISHED:
      if (const std::optional<PageLoadEvent> report = state.loads.finished()) {
        report_load(state, *report);
      }
      return;
    default:
      return;
  }
}

gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* failing_uri,
                        GError* error, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  // A document the main-frame filter stopped fails at an address that names it (page_protocol.h).
  const std::optional<std::string> stopped =
      address_of_stopped_request(failing_uri != nullptr ? failing_uri : "");
  const std::string uri = stopped ? *stopped : failing_uri != nullptr ? failing_uri : "";
  state.loads.failed();
  // Our own refusal at the response, or a load turned into a download: the page that showed
  // stays, and no error page replaces it.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    state.loads.page_stays();
    return TRUE;
  }
  // Stopped, or replaced by a newer navigation: no error page either, and the newer load (if
  // any) reports for itself.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    return TRUE;
  }
  // load-failed concerns the main frame only: a load that never reached a response meets the
  // main frame's rule here. An address the engine cannot load (mailto: and the like) is handed
  // out by it and leaves the page as it was.
  if (state.loads.rule_pending() && !main_frame_may_go(state, uri, state.gestures.take(uri))) {
    state.loads.page_stays();
    return TRUE;
  }
  // The engine could not load it, or the main-frame filter stopped it before its request left.
  if (stopped || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    state.loads.page_stays();
    return TRUE;
  }
  // A try of the address an error page showed for that failed again: the page waits longer
  // before its next try by itself.
  state.loads.error_page_for(uri);
  if (state.handlers.error_page_html.empty()) return FALSE;  // the engine's own page
  load_error_page(state, failing_uri != nullptr ? failing_uri : "", ErrorPageRetry::by_itself);
  return TRUE;
}

}  // namespace

void attach_main_frame_signals(WebKitWebView* view, MainWindow& state) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
}

void load_error_page(MainWindow& state, const char* failed_uri, ErrorPageRetry retry) {
  const PlatformWindow& handlers = state.handlers;
  if (handlers.error_page_html.empty()) return;
  const std::string html =
      fill_error_page(handlers.error_page_html, failed_uri, retry, state.loads.failed_tries());
  state.loads.error_page_loading();
  // Without a failed address the page stands at its own.
  const char* content_uri = failed_uri[0] != '\0' ? failed_uri : handlers.error_page_url.c_str();
  webkit_web_view_load_alternate_html(state.view, html.c_str(), content_uri,
                                      handlers.error_page_url.c_str());
}

}  // namespace shell::gtk
