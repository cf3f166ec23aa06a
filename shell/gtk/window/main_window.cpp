/*
 * Builds and runs the main window. make_window creates the state, web view and toplevel and takes
 * the front's handlers; connect_window hooks the view's and window's signals to that state;
 * dress_window sets title, sizes, place, background and icon and packs the question bars;
 * load_start_page starts the first load; disconnect_window unhooks the view. Every handler gets
 * the MainWindow as user data, so it must outlive its connections. The document's address is read
 * through the load state, and scripts run in the view with or without an answer as JSON.
 */
#include "shell/gtk/window/main_window.h"

#include <cstdio>
#include <utility>

#include "shell/gtk/platform.h"
#include "shell/gtk/web_process/main_frame_rules.h"
#include "shell/gtk/window/browser_keys.h"
#include "shell/gtk/window/context_menu.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/main_frame_signals.h"
#include "shell/gtk/window/page_extension.h"

namespace shell::gtk {

namespace {

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  return answer_new_window(state.popup_rules, view, action);
}

// F5 and Ctrl+R reload, as a browser's keys do. On an error page they try the failed address.
gboolean on_key_press(GtkWidget* /*window*/, GdkEventKey* key, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  // Control alone counts: Ctrl+Shift+R fails this test, while lock keys are outside the default
  // mask, so Caps Lock, which yields GDK_KEY_R, still matches.
  const bool control = (key->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  // F5 counts only with no default modifier held, so Shift+F5 or Ctrl+F5 pass on to other
  // handlers.
  const bool reload =
      (key->keyval == GDK_KEY_F5 &&
       (key->state & GDK_MODIFIER_MASK & gtk_accelerator_get_default_mod_mask()) == 0) ||
      (control && (key->keyval == GDK_KEY_r || key->keyval == GDK_KEY_R));
  if (!reload || state.view == nullptr) return FALSE;
  // On an error page this loads the failed address afresh, since reloading would only repeat the
  // error page's own HTML; an empty failed address falls back to a plain reload.
  if (const std::optional<std::string> failed = state.loads.address_to_retry()) {
    webkit_web_view_load_uri(state.view, failed->c_str());
  } else {
    webkit_web_view_reload(state.view);
  }
  // TRUE ends the key's handling here, so the page never sees a reload key.
  return TRUE;
}

// A click or key in the page: the page may hand out once more without being asked.
gboolean on_player_input(GtkWidget* /*view*/, GdkEvent* /*event*/, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  if (state.handlers.player_input) state.handlers.player_input();
  return FALSE;  // the page gets the event as ever
}

void on_window_destroy(GtkWidget* window, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  let_go_of_place(window, state.place);  // before the window's state, and its keeper, is freed
  // After this call the state may be freed; nothing reads it afterwards.
  state.platform->window_destroyed(state.id);
}

std::string css_colour(const Rgba& c) {
  char text[64];
  // Channels stay 0..255 and alpha is scaled to 0..1, so {255, 0, 0, 128} gives
  // rgba(255,0,0,0.5020).
  std::snprintf(text, sizeof(text), "rgba(%u,%u,%u,%.4f)", c.red, c.green, c.blue, c.alpha / 255.0);
  return text;
}

// The init scripts and the main-frame filter reach this window's pages through the web-process
// extension, which serves them to no other page.
void take_page_settings(MainWindow& state, const WindowSettings& settings) {
  state.init_scripts = settings.init_scripts;
  for (const WebHost& host : settings.main_frame_web_hosts) {
    // Each listed host becomes one URL-filter regular expression.
    state.main_frame_filters.push_back(shown_host_url_filter(host));
  }
  // No listed host means no filtering at all, not a filter that blocks every web document.
  state.filter_main_frame = !settings.main_frame_web_hosts.empty();
}

WebKitWebView* make_web_view(WebKitWebContext* context) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Every new-window request of a page reaches the policy, with or without a user gesture.
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  return view;
}

// The question bars go above the page (dress_window) and take their room from it while shown.
GtkWidget* put_in_toplevel(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // pack_end puts the view at the column's end, so bars packed later with pack_start sit above it;
  // only the view expands and fills.
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), column);
  return toplevel;
}

// What the windows its pages open get from this window (popup_window.h).
std::shared_ptr<const PopupRules> popup_rules_of(GtkPlatform& platform,
                                                 const PlatformWindow& handlers) {
  return std::make_shared<const PopupRules>(PopupRules{
      .on_navigation = handlers.on_popup_navigation,
      .preview_navigation = handlers.preview_popup_navigation,
      .on_frame_navigation = handlers.on_frame_navigation,
      .on_new_window = handlers.on_new_window,
      .title = handlers.popup_title,
      .notifications = &platform.notifications(),
      .opened = handlers.popup_opened,
      .report = [&platform](WindowId id,
                            EngineEvent event) { platform.raise_engine_event(id, event); },
      .error_page_url = handlers.error_page_url,
      .error_page_html = handlers.error_page_html,
  });
}

// What the engine says about the page's process goes to the front from the loop.
void watch_page_process(MainWindow& state) {
  // Captures the platform pointer and the id, not the state; dress_window hands this function to
  // the hang question's bar, which calls it with the player's answer.
  state.process.report = [platform = state.platform, id = state.id](EngineEvent event) {
    platform->raise_engine_event(id, event);
  };
  // Holds a pointer to this state's load state, so the state must outlive the page-process watch.
  state.process.on_gone = [loads = &state.loads] { loads->process_gone(); };
  attach_page_process(state.view, state.process);
}

void set_background(MainWindow& state, const Rgba& c) {
  // The same colour behind the web view and in it, so nothing white shows before the first paint.
  GRef<GtkCssProvider> css(gtk_css_provider_new());
  const std::string rule = "window { background-color: " + css_colour(c) + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  // Added to the toplevel's style context with application priority, so it outranks the theme's
  // background.
  gtk_style_context_add_provider(gtk_widget_get_style_context(state.window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Each channel is scaled from 0..255 to 0..1, so 51 becomes 0.2.
  const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
  webkit_web_view_set_background_color(state.view, &colour);
}

void set_sizes(MainWindow& state, const WindowSettings& settings) {
  auto* gtk_window = GTK_WINDOW(state.window);
  // The inner size becomes the toplevel's default size; the minimum is asked of the view, so shown
  // bars add to it, while the maximum is a hint on the whole window.
  gtk_window_set_default_size(gtk_window, static_cast<int>(settings.inner_size.width),
                              static_cast<int>(settings.inner_size.height));
  if (settings.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(state.view),
                                static_cast<int>(settings.min_inner_size->width),
                                static_cast<int>(settings.min_inner_size->height));
  }
  if (settings.max_inner_size) {
    // Zero-initialised; only max_width and max_height are read, as only GDK_HINT_MAX_SIZE is
    // passed.
    GdkGeometry hints{};
    hints.max_width = static_cast<int>(settings.max_inner_size->width);
    hints.max_height = static_cast<int>(settings.max_inner_size->height);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  if (settings.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
}

}  // namespace

std::unique_ptr<MainWindow> make_window(GtkPlatform& platform, WebKitWebContext* context,
                                        PlatformWindow window) {
  // Everything needed from settings is copied before window is moved into handlers, whose settings
  // pointer is then cleared.
  const WindowSettings& settings = *window.settings;
  auto state = std::make_unique<MainWindow>();
  state->platform = &platform;
  state->id = window.id;
  state->label = settings.label;
  take_page_settings(*state, settings);
  state->view = make_web_view(context);
  state->window = put_in_toplevel(state->view);
  state->handlers = std::move(window);
  state->handlers.settings = nullptr;  // only valid during build_window
  state->popup_rules = popup_rules_of(platform, state->handlers);
  // The question asks shows_document through a pointer to this state's loads, so it sees the load
  // state as it is at each request.
  state->permission_question = std::make_unique<PermissionQuestion>(
      state->handlers.on_permission_request,
      [loads = &state->loads] { return loads->shows_document(); }, platform.notification_answers());
  return state;
}

void connect_window(MainWindow& state) {
  WebKitWebView* view = state.view;
  attach_download_permits(view, &state.downloads);
  attach_page_extension(view, state);
  attach_main_frame_signals(view, state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &state);
  // The toplevel's key presses handle reload; the view's key and button presses count as player
  // input and still reach the page.
  g_signal_connect(state.window, "key-press-event", G_CALLBACK(on_key_press), &state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_player_input), &state);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_player_input), &state);
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroy), &state);
  attach_browser_keys(state.window, view);
  trim_context_menu(view);
  state.permission_question->attach(view);
  // Sets process.report, which dress_window hands to the hang question, so connect_window must run
  // before dress_window or the bar's answers go nowhere.
  watch_page_process(state);
  state.platform->notifications().attach(view, GTK_WINDOW(state.window));
}

void load_start_page(MainWindow& state) {
  webkit_web_view_load_uri(state.view, state.handlers.start_url.c_str());
}

void dress_window(MainWindow& state, const WindowSettings& settings, GdkPixbuf* icon) {
  gtk_window_set_title(GTK_WINDOW(state.window), settings.title.c_str());
  set_sizes(state, settings);
  if (settings.keep_place) {
    state.place.keep = state.handlers.keep_place;
    restore_place(GTK_WINDOW(state.window), state.place, state.handlers.saved_place);
  }
  if (settings.background) set_background(state, *settings.background);
  if (icon != nullptr) gtk_window_set_icon(GTK_WINDOW(state.window), icon);
  // The column put_in_toplevel made; packed from the start, the hang bar sits topmost, then the
  // permission bar, then the view.
  GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(state.view));
  gtk_box_pack_start(GTK_BOX(column), state.hang_question.make_bar(state.process.report), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), state.permission_question->make_bar(), FALSE, FALSE, 0);
}

void disconnect_window(MainWindow& state) {
  // Removes every view handler whose data is this state, those of main_frame_signals included.
  if (state.view != nullptr) g_signal_handlers_disconnect_by_data(state.view, &state);
  state.permission_question->detach(state.view);
  if (state.view != nullptr) attach_download_permits(state.view, nullptr);
  detach_page_process(state.view, state.process);
  state.hang_question.detach();
  // The view and window are cleared only after the detach calls above have used them.
  state.view = nullptr;
  state.window = nullptr;
}

Result<std::string> document_address(const MainWindow& state) {
  // Refuses while an error page shows, the page's process is gone or another page is loading,
  // passing that reason on.
  if (Status usable = state.loads.document_address_usable(); !usable) {
    return std::unexpected(std::move(usable.error()));
  }
  const char* uri = webkit_web_view_get_uri(state.view);
  // Before its first commit the view may have no address, or an empty one.
  if (uri == nullptr || uri[0] == '\0') return fail("the web view has no address yet");
  return std::string(uri);
}

Status show_recovery_error_page(MainWindow& state, const std::string& failed_address) {
  if (state.handlers.error_page_html.empty()) return fail("the window has no error page");
  // Marks the address and counts its failed tries from zero; the page it loads retries only on a
  // click.
  state.loads.error_page_asked(failed_address);
  load_error_page(state, failed_address.c_str(), ErrorPageRetry::on_click_only);
  return {};
}

void run_script(WebKitWebView* view, const std::string& script) {
  // No callback: the script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void run_script(WebKitWebView* view, const std::string& script, ScriptResultHandler on_result) {
  // Owned by the engine's call until its answer arrives; always answered, even when the view goes.
  auto* handler = new ScriptResultHandler(std::move(on_result));
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership back frees the handler when this callback ends, whether or not it is
        // called.
        std::unique_ptr<ScriptResultHandler> answer(static_cast<ScriptResultHandler*>(data));
        GErrorOut error;
        GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                        result, error.out()));
        // Starts as the failure and is replaced only when a value came back; a value with no JSON
        // text is sent as the text undefined.
        Result<std::string> json = fail(std::string("the script did not run: ") + error.message());
        if (value) {
          GCharPtr text(jsc_value_to_json(value.get(), 0));
          json = std::string(text ? text.get() : "undefined");
        }
        // An empty handler is freed without a call; anything it throws is swallowed by guarded.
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
}

}  // namespace shell::gtk
