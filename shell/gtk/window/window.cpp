// Windows with one web view each: building them, their engine signals, and the window operations.
#include <cstdio>
#include <utility>

#include "shell/error_page.h"
#include "shell/gtk/local_pages.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/single_instance/single_instance.h"
#include "shell/gtk/single_instance/startup_id.h"
#include "shell/gtk/web_process/main_frame_rules.h"
#include "shell/gtk/window/browser_keys.h"
#include "shell/gtk/window/context_menu.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/page_extension.h"
#include "shell/local_page.h"

namespace shell::gtk {

namespace {

// The name under which pages reach the command channel (served by the web-process extension):
// window.webkit.messageHandlers.kestrova.postMessage({cmd: "..."}) returns a promise.
constexpr const char* COMMAND_CHANNEL = "kestrova";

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

gboolean on_navigation_action(WindowState& state, WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view uri = raw != nullptr ? raw : "";
  const PlatformWindow& handlers = state.handlers;
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != 0;
  state.gestures.remember(uri, user_gesture);
  state.downloads.saw(uri, {.user_gesture = user_gesture});
  const bool frame_may_load = guarded(
      [&] { return !handlers.on_frame_navigation || handlers.on_frame_navigation(uri); }, false);
  const NavigationOutcome main_outcome = guarded(
      [&] {
        return handlers.preview_navigation ? handlers.preview_navigation(uri)
                                           : NavigationOutcome::show;
      },
      NavigationOutcome::refuse);
  if (main_outcome != NavigationOutcome::show && is_main_frame_redirect(action, request)) {
    state.main_decided = true;
    const bool go = guarded(
        [&] { return !handlers.on_navigation || handlers.on_navigation(uri, user_gesture); },
        false);
    if (go) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (!frame_may_load && main_outcome == NavigationOutcome::refuse) {
    webkit_policy_decision_ignore(decision);
  } else if (state.awaiting_extension && main_outcome != NavigationOutcome::show) {
    // It may be the main frame's, and nothing would stop its request yet.
    state.held_decisions.push_back(GRef<WebKitPolicyDecision>::ref_sink(decision));
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean on_response(WindowState& state, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view uri = raw != nullptr ? raw : "";
  const PlatformWindow& handlers = state.handlers;
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
  bool go = true;
  if (main_frame) {
    state.main_decided = true;
    const bool user_gesture = state.gestures.take(uri);
    go = guarded(
        [&] { return !handlers.on_navigation || handlers.on_navigation(uri, user_gesture); },
        false);
  } else {
    go = guarded([&] { return !handlers.on_frame_navigation || handlers.on_frame_navigation(uri); },
                 false);
  }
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
    state.error_page = answer != nullptr && webkit_uri_response_get_status_code(answer) >= 400;
    if (state.error_page) state.failed_uri = std::string(uri);
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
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

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  return answer_new_window(state.popup_rules, view, action);
}

void report_load(WindowState& state, WebKitWebView* view, PageLoadEvent kind) {
  if (!state.handlers.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  // A hook's failure stays with the hook.
  (void)guarded(
      [&] {
        state.handlers.on_page_load(uri != nullptr ? uri : "", kind);
        return true;
      },
      false);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (state.error_load_pending) return;  // our error page, in place of the failed load
      state.provisional = true;
      state.main_decided = false;
      state.load_failed = false;
      state.page_stays = false;
      report_load(state, view, PageLoadEvent::started);
      return;
    case WEBKIT_LOAD_COMMITTED:
      state.provisional = false;
      if (state.handlers.page_loaded) state.handlers.page_loaded();
      state.page_gone = false;
      // A new document of the address replaces whatever error page showed (an HTTP error
      // status was noted at the response, before this).
      if (!state.error_load_pending && state.failed_uri != webkit_web_view_get_uri(view)) {
        state.error_page = false;
      }
      return;
    case WEBKIT_LOAD_FINISHED:
      if (state.load_failed) {
        state.load_failed = false;
        // A navigation refused on its way leaves the page that showed, loaded as it was.
        const bool loaded = state.page_stays && !state.error_page;
        report_load(state, view, loaded ? PageLoadEvent::finished : PageLoadEvent::failed);
        return;
      }
      if (state.error_load_pending) {
        state.error_load_pending = false;
        return;  // the failure was reported already
      }
      report_load(state, view, state.error_page ? PageLoadEvent::failed : PageLoadEvent::finished);
      return;
    default:
      return;
  }
}

// Our page with "Try again" in place of the engine's dead end; the view keeps the failed address.
void show_error_page(WindowState& state, WebKitWebView* view, const char* failed_uri,
                     ErrorPageRetry retry) {
  const PlatformWindow& handlers = state.handlers;
  if (handlers.error_page_html.empty()) return;
  const std::string html =
      fill_error_page(handlers.error_page_html, failed_uri, retry, state.failed_tries);
  state.error_load_pending = true;
  // Without a failed address the page stands at its own.
  const char* content_uri = failed_uri[0] != '\0' ? failed_uri : handlers.error_page_url.c_str();
  webkit_web_view_load_alternate_html(view, html.c_str(), content_uri,
                                      handlers.error_page_url.c_str());
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent /*event*/, gchar* failing_uri,
                        GError* error, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  // A document the main-frame filter stopped fails at an address that names it (page_protocol.h).
  const std::optional<std::string> stopped =
      address_of_stopped_request(failing_uri != nullptr ? failing_uri : "");
  const std::string uri = stopped ? *stopped : failing_uri != nullptr ? failing_uri : "";
  state.load_failed = true;
  state.provisional = false;
  // Our own refusal at the response, or a load turned into a download: the page that showed
  // stays, and no error page replaces it.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    state.page_stays = true;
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
  if (!state.main_decided) {
    state.main_decided = true;
    const bool user_gesture = state.gestures.take(uri);
    const bool go = guarded(
        [&] {
          return !state.handlers.on_navigation || state.handlers.on_navigation(uri, user_gesture);
        },
        false);
    if (!go) {
      state.page_stays = true;
      return TRUE;
    }
  }
  // The engine could not load it, or the main-frame filter stopped it before its request left.
  if (stopped || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    state.page_stays = true;
    return TRUE;
  }
  // A try of the address an error page showed for that failed again: the page waits longer
  // before its next try by itself.
  state.failed_tries = state.error_page && state.failed_uri == uri ? state.failed_tries + 1 : 0;
  state.error_page = true;
  state.failed_uri = std::string(uri);
  if (state.handlers.error_page_html.empty()) return FALSE;  // the engine's own page
  show_error_page(state, view, failing_uri != nullptr ? failing_uri : "",
                  ErrorPageRetry::by_itself);
  return TRUE;
}

// F5 and Ctrl+R reload, as a browser's keys do. On an error page they try the failed address.
gboolean on_key_press(GtkWidget* /*window*/, GdkEventKey* key, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  const bool control = (key->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  const bool reload =
      (key->keyval == GDK_KEY_F5 &&
       (key->state & GDK_MODIFIER_MASK & gtk_accelerator_get_default_mod_mask()) == 0) ||
      (control && (key->keyval == GDK_KEY_r || key->keyval == GDK_KEY_R));
  if (!reload || state.view == nullptr) return FALSE;
  if (state.error_page && !state.failed_uri.empty()) {
    webkit_web_view_load_uri(state.view, state.failed_uri.c_str());
  } else {
    webkit_web_view_reload(state.view);
  }
  return TRUE;
}

// A click or key in the page: the page may hand out once more without being asked.
gboolean on_player_input(GtkWidget* /*view*/, GdkEvent* /*event*/, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (state.handlers.player_input) state.handlers.player_input();
  return FALSE;  // the page gets the event as ever
}

void on_window_destroy(GtkWidget* /*window*/, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  state.platform->window_destroyed(state.id);
}

std::string css_colour(const Rgba& c) {
  char text[64];
  std::snprintf(text, sizeof(text), "rgba(%u,%u,%u,%.4f)", c.red, c.green, c.blue, c.alpha / 255.0);
  return text;
}

}  // namespace

WindowState* GtkPlatform::find(WindowId id) {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

GdkPixbuf* GtkPlatform::window_icon() {
  if (icon_loaded_) return icon_.get();
  icon_loaded_ = true;
  if (default_icon_ && default_icon_->width > 0 && default_icon_->height > 0 &&
      default_icon_->rgba.size() == std::size_t{default_icon_->width} * default_icon_->height * 4) {
    GBytesPtr bytes(g_bytes_new(default_icon_->rgba.data(), default_icon_->rgba.size()));
    icon_ = GRef<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(default_icon_->width),
        static_cast<int>(default_icon_->height), static_cast<int>(default_icon_->width * 4)));
    return icon_.get();
  }
  // Without an icon resource the window shows the start page's own icon.
  auto png = load_asset(assets_, "/icon.png");
  if (!png) return nullptr;
  GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GErrorOut error;
  if (gdk_pixbuf_loader_write(loader.get(), png->data(), png->size(), error.out()) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      icon_ = GRef<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
  return icon_.get();
}

Status GtkPlatform::build_window(PlatformWindow window) {
  if (!on_event_loop_thread()) return fail("windows are built on the event-loop thread");
  if (window.settings == nullptr) return fail("no window settings");
  const WindowSettings& settings = *window.settings;

  // Without the web-process extension the main window would show web pages unfiltered and
  // without the bridge: the program does not start then.
  Result<std::string> extension =
      context_ ? Result<std::string>(std::string()) : page_extension_folder();
  if (!extension) return fail(extension.error().message);
  if (!context_) {
    // The engine's context is made with the first window, so that a second launch, which ends
    // before any window, never pays for it.
    context_ = GRef<WebKitWebContext>(webkit_web_context_new());
    register_local_scheme(context_.get(), assets_, security_);
    ask_before_every_download(context_.get());
    share_notification_answers(context_.get(), notification_answers_);
    load_page_extension(context_.get(), std::move(*extension),
                        [this] { return extension_settings(); });
  }

  auto state = std::make_unique<WindowState>();
  state->platform = this;
  state->id = window.id;
  state->label = settings.label;
  // The init scripts and the main-frame filter reach this window's pages through the web-process
  // extension, which serves them to no other page.
  state->init_scripts = settings.init_scripts;
  for (const WebHost& host : settings.main_frame_web_hosts) {
    state->main_frame_filters.push_back(shown_host_url_filter(host));
  }
  state->filter_main_frame = !settings.main_frame_web_hosts.empty();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
  // Every new-window request of a page reaches the policy, with or without a user gesture.
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);

  GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = gtk_window;
  state->view = view;
  // The question bars go above the page (dress_window) and take their room from it while shown.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_window), column);

  state->handlers = std::move(window);
  state->handlers.settings = nullptr;  // only valid during this call
  const PlatformWindow& handlers = state->handlers;
  state->popup_rules = std::make_shared<const PopupRules>(PopupRules{
      .on_navigation = handlers.on_popup_navigation,
      .preview_navigation = handlers.preview_popup_navigation,
      .on_frame_navigation = handlers.on_frame_navigation,
      .on_new_window = handlers.on_new_window,
      .title = handlers.popup_title,
      .notifications = &notifications_,
      .opened = handlers.popup_opened,
      .report = [this](WindowId id, EngineEvent event) { raise_engine_event(id, event); },
      .error_page_url = handlers.error_page_url,
      .error_page_html = handlers.error_page_html,
  });
  attach_download_permits(view, &state->downloads);
  WindowState* raw = state.get();
  windows_.emplace(raw->id, std::move(state));

  attach_page_extension(view, *raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(gtk_window, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_player_input), raw);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_player_input), raw);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_window_destroy), raw);
  attach_browser_keys(gtk_window, view);
  trim_context_menu(view);
  attach_permission_requests(view, *raw);
  raw->process.report = [this, id = raw->id](EngineEvent event) { raise_engine_event(id, event); };
  raw->process.on_gone = [raw] {
    raw->page_gone = true;
    raw->provisional = false;
  };
  attach_page_process(view, raw->process);
  notifications_.attach(view, GTK_WINDOW(gtk_window));

  // The engine starts its processes for the start page here, with every rule and guard of the
  // view in place; they start up while the rest of the window is made, not after it.
  webkit_web_view_load_uri(view, raw->handlers.start_url.c_str());
  dress_window(*raw, settings, column);
  gtk_widget_show_all(gtk_window);
  return {};
}

// The window around the page: title, size, colour, icon and the question bars. Nothing of it is
// needed before the start page is asked for; all of it is there before the window first shows.
void GtkPlatform::dress_window(WindowState& state, const WindowSettings& settings,
                               GtkWidget* column) {
  auto* gtk_window = GTK_WINDOW(state.window);
  gtk_window_set_title(gtk_window, settings.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(settings.inner_size.width),
                              static_cast<int>(settings.inner_size.height));
  if (settings.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(state.view),
                                static_cast<int>(settings.min_inner_size->width),
                                static_cast<int>(settings.min_inner_size->height));
  }
  if (settings.max_inner_size) {
    GdkGeometry hints{};
    hints.max_width = static_cast<int>(settings.max_inner_size->width);
    hints.max_height = static_cast<int>(settings.max_inner_size->height);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  if (settings.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (settings.background) {
    // The same colour behind the web view and in it, so nothing white shows before the first paint.
    const Rgba& c = *settings.background;
    GRef<GtkCssProvider> css(gtk_css_provider_new());
    const std::string rule = "window { background-color: " + css_colour(c) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(state.window),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(state.view, &colour);
  }
  if (GdkPixbuf* icon = window_icon()) gtk_window_set_icon(gtk_window, icon);
  gtk_box_pack_start(GTK_BOX(column), make_hang_bar(state.process), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), make_permission_bar(state), FALSE, FALSE, 0);
}

ExtensionSettings GtkPlatform::extension_settings() const {
  ExtensionSettings settings;
  settings.channel = COMMAND_CHANNEL;
  for (const auto& [id, state] : windows_) {
    if (state->view == nullptr) continue;
    settings.pages.push_back({.id = webkit_web_view_get_page_id(state->view),
                              .scripts = {},
                              .filter_main_frame = state->filter_main_frame,
                              .main_frame_filters = state->main_frame_filters});
    for (const InitScript& script : state->init_scripts) {
      settings.pages.back().scripts.push_back({script.source, script.main_frame_only});
    }
  }
  return settings;
}

void GtkPlatform::window_destroyed(WindowId id) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return;
  std::unique_ptr<WindowState> state = std::move(found->second);
  windows_.erase(found);
  // The web view dies with the window; none of its signals may reach the state after this.
  if (state->view != nullptr) g_signal_handlers_disconnect_by_data(state->view, state.get());
  if (state->question.bar != nullptr) {
    g_signal_handlers_disconnect_by_data(state->question.bar, state.get());
  }
  if (state->view != nullptr) attach_download_permits(state->view, nullptr);
  detach_page_process(state->view, state->process);
  state->view = nullptr;
  state->window = nullptr;
  if (events_ != nullptr) events_->window_closed(id);
  // Popups go with the process. From here on no
  // launch is taken: one that comes now finds nobody and starts the program afresh.
  if (windows_.empty()) {
    if (single_instance_) single_instance_->stop();
    gtk_main_quit();
  }
}

Result<std::string> GtkPlatform::current_url(WindowId id) {
  if (is_open_popup(id)) return popup_current_url(id);
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  // The address of an error page is the failed one; the document is not that address's. While
  // the main frame is on its way elsewhere, the page on show may be gone by the time a script
  // reaches it: its links wait for the load's end.
  if (state->error_page) return fail("an error page is shown");
  if (state->page_gone) return fail("the page's process is gone");
  if (state->provisional) return fail("the main frame is loading another page");
  const char* uri = webkit_web_view_get_uri(state->view);
  if (uri == nullptr || uri[0] == '\0') return fail("the web view has no address yet");
  return std::string(uri);
}

Status GtkPlatform::evaluate_script(WindowId id, const std::string& script) {
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  webkit_web_view_evaluate_javascript(state->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

Status GtkPlatform::evaluate_script(WindowId id, const std::string& script,
                                    ScriptResultHandler on_result) {
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  // Owned by the engine's call until its answer arrives; always answered, even when the view goes.
  auto* handler = new ScriptResultHandler(std::move(on_result));
  webkit_web_view_evaluate_javascript(
      state->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptResultHandler> answer(static_cast<ScriptResultHandler*>(data));
        GErrorOut error;
        GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, error.out()));
        Result<std::string> json = fail(std::string("the script did not run: ") + error.message());
        if (value) {
          GCharPtr text(jsc_value_to_json(value.get(), 0));
          json = std::string(text ? text.get() : "undefined");
        }
        if (*answer) {
          (void)guarded(
              [&] {
                (*answer)(std::move(json));
                return true;
              },
              false);
        }
      },
      handler);
  return {};
}

Status GtkPlatform::unminimize(WindowId id) {
  WindowState* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  gtk_window_deiconify(GTK_WINDOW(state->window));
  return {};
}

Status GtkPlatform::show(WindowId id) {
  WindowState* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  gtk_widget_show(state->window);
  return {};
}

Status GtkPlatform::set_focus(WindowId id) {
  WindowState* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  GtkWindow* window = GTK_WINDOW(state->window);
  if (!gtk_widget_get_visible(state->window)) return fail("the window is hidden");
  // With the token of the launch being handled, if it came with one.
  bring_forward(window, activation_token_);
  return {};
}

Status GtkPlatform::load_url(WindowId id, const std::string& address) {
  if (is_open_popup(id)) return load_popup_url(id, address);
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  webkit_web_view_load_uri(state->view, address.c_str());
  return {};
}

Status GtkPlatform::end_page_process(WindowId id) {
  if (is_open_popup(id)) return end_popup_page_process(id);
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  state->page_gone = true;
  gtk::end_page_process(state->view, state->process);
  return {};
}

Status GtkPlatform::show_error_page(WindowId id, const std::string& failed_address) {
  if (is_open_popup(id)) return show_popup_error_page(id, failed_address);
  WindowState* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  if (state->handlers.error_page_html.empty()) return fail("the window has no error page");
  state->error_page = true;
  state->failed_uri = failed_address;
  state->failed_tries = 0;
  // The recovery rule's error page stands in for a page that kept killing its process.
  gtk::show_error_page(*state, state->view, failed_address.c_str(), ErrorPageRetry::on_click_only);
  return {};
}

Status GtkPlatform::show_hang_question(WindowId id) {
  if (is_open_popup(id)) return show_popup_hang_question(id, true);
  WindowState* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  show_hang_bar(state->process);
  return {};
}

Status GtkPlatform::hide_hang_question(WindowId id) {
  if (is_open_popup(id)) return show_popup_hang_question(id, false);
  WindowState* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  hide_hang_bar(state->process);
  return {};
}

void GtkPlatform::raise_engine_event(WindowId id, EngineEvent event) {
  post([this, id, event] {
    WindowState* state = find(id);
    if (state == nullptr) {
      popup_engine_event(id, event);
      return;
    }
    if (!state->handlers.on_engine_event) return;
    (void)guarded(
        [&] {
          state->handlers.on_engine_event(event);
          return true;
        },
        false);
  });
}

}  // namespace shell::gtk
