#include "shell/gtk/window/popup_window.h"

#include <gtk/gtk.h>

#include <map>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window/context_menu.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/hang_question.h"
#include "shell/gtk/window/navigation_memory.h"
#include "shell/gtk/window/notifications.h"
#include "shell/gtk/window/page_process.h"
#include "shell/gtk/window/popup_error_page.h"

namespace shell::gtk {
namespace {

struct Popup {
  std::shared_ptr<const PopupRules> rules;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GestureMemory gestures;
  DownloadPermits downloads;
  bool main_decided = false;  // the popup rule has had its say on the main frame's current load
  // The address of the document on show: the engine forgets it when the page's process goes.
  std::string shown = "about:blank";
  WindowId id = 0;  // 0: the front gave none, and the popup reports nothing
  std::function<void(EngineEvent)> on_engine_event;
  PageProcessWatch process;
  HangQuestion hang_question;
};

// The open popups that have an id, for the recovery operations. Only the event-loop thread
// touches it.
std::map<WindowId, Popup*>& open_popups() {
  static std::map<WindowId, Popup*> popups;
  return popups;
}

Popup* find_popup(WindowId id) {
  const auto found = open_popups().find(id);
  return found == open_popups().end() ? nullptr : found->second;
}

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool frame_may_load(const Popup& popup, std::string_view uri) {
  return guarded(
      [&] { return !popup.rules->on_frame_navigation || popup.rules->on_frame_navigation(uri); },
      false);
}

// The popup rule, once per main-frame load: it may hand the address out.
bool main_frame_may_go(Popup& popup, std::string_view uri) {
  popup.main_decided = true;
  const bool user_gesture = popup.gestures.take(uri);
  return guarded(
      [&] { return !popup.rules->on_navigation || popup.rules->on_navigation(uri, user_gesture); },
      false);
}

// As in the main window, the engine names the frame only at the response (or, for the main frame,
// at a load's failure): an address goes ahead here when a frame may load it or the popup's main
// frame may show or hand it out, and the popup rule acts once it is known to be the main frame's.
// Popups have no filter of their own: every web address they may show is the web at large.
gboolean on_navigation_action(Popup& popup, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri = request_uri(webkit_navigation_action_get_request(action));
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != 0;
  popup.gestures.remember(uri, user_gesture);
  popup.downloads.saw(uri, {.user_gesture = user_gesture});
  const NavigationOutcome main_outcome = guarded(
      [&] {
        return popup.rules->preview_navigation ? popup.rules->preview_navigation(uri, user_gesture)
                                               : NavigationOutcome::show;
      },
      NavigationOutcome::refuse);
  if (frame_may_load(popup, uri) || main_outcome != NavigationOutcome::refuse) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean on_response(Popup& popup, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const std::string_view uri = request_uri(webkit_response_policy_decision_get_request(response));
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
  const bool go = main_frame ? main_frame_may_go(popup, uri) : frame_may_load(popup, uri);
  if (!go) {
    webkit_policy_decision_ignore(decision);
  } else if (is_download_response(response)) {
    // Saved only when the player asked for it (granted at its action): a popup's page may be
    // on any host.
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& popup = *static_cast<Popup*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_use(decision);  // decided in "create"
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return on_navigation_action(popup, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return on_response(popup, decision);
    default:
      return FALSE;
  }
}

void show_title(Popup& popup, std::string_view uri) {
  const std::string title = popup.rules->title ? popup.rules->title(uri) : std::string();
  gtk_window_set_title(GTK_WINDOW(popup.window), title.c_str());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& popup = *static_cast<Popup*>(data);
  if (event == WEBKIT_LOAD_STARTED) popup.main_decided = false;
  // The title follows the document on show, not an address still on its way.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && uri[0] != '\0') popup.shown = uri;
    show_title(popup, popup.shown);
  }
}

// load-failed concerns the main frame only: an address the engine cannot load (mailto: and the
// like) meets the popup rule here, which hands it out if the player asked for it.
gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* failing_uri,
                        GError* /*error*/, gpointer data) {
  auto& popup = *static_cast<Popup*>(data);
  if (!popup.main_decided)
    (void)main_frame_may_go(popup, failing_uri != nullptr ? failing_uri : "");
  return FALSE;  // the engine's own error page, if any
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& popup = *static_cast<Popup*>(data);
  return answer_new_window(popup.rules, view, action);
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto& popup = *static_cast<Popup*>(data);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_set_default_size(GTK_WINDOW(popup.window), geometry.width, geometry.height);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(popup.window), 800, 600);
  }
  gtk_widget_show_all(popup.window);
}

void on_close(WebKitWebView* /*view*/, gpointer data) {
  gtk_widget_destroy(static_cast<Popup*>(data)->window);
}

// The web view dies with its window; none of its signals may reach the popup after this.
void on_window_destroy(GtkWidget* /*window*/, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  g_signal_handlers_disconnect_by_data(popup->view, popup);
  detach_page_process(popup->view, popup->process);
  popup->hang_question.detach();
  if (popup->id != 0) open_popups().erase(popup->id);
  attach_download_permits(popup->view, nullptr);
  delete popup;
}

GtkWidget* open_popup(const std::shared_ptr<const PopupRules>& rules, WebKitWebView* opener) {
  // A related view shares its opener's process and user-content manager; the web-process
  // extension serves it nothing of the main window's (web_process/extension.cpp).
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr));
  auto* popup = new Popup();
  popup->rules = rules;
  popup->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  popup->view = view;
  // The hang question sits above the page, as in the main window.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column),
                     popup->hang_question.make_bar([process = &popup->process](EngineEvent event) {
                       if (process->report) process->report(event);
                     }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(popup->window), column);
  if (const PlatformPopup given = rules->opened ? rules->opened() : PlatformPopup{};
      given.id != 0) {
    popup->id = given.id;
    open_popups().emplace(given.id, popup);
    popup->process.report = [rules, id = given.id](EngineEvent event) {
      if (rules->report) rules->report(id, event);
    };
    popup->on_engine_event = given.on_engine_event;
    attach_page_process(view, popup->process);
  }
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener)); gtk_widget_is_toplevel(top)) {
    if (GList* icons = gtk_window_get_icon_list(GTK_WINDOW(top))) {
      gtk_window_set_icon_list(GTK_WINDOW(popup->window), icons);
      g_list_free(icons);
    }
  }
  show_title(*popup, "about:blank");
  attach_download_permits(view, &popup->downloads);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), popup);
  g_signal_connect(view, "create", G_CALLBACK(on_create), popup);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), popup);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), popup);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), popup);
  g_signal_connect(view, "close", G_CALLBACK(on_close), popup);
  trim_context_menu(view);
  g_signal_connect(popup->window, "destroy", G_CALLBACK(on_window_destroy), popup);
  if (rules->notifications != nullptr)
    rules->notifications->attach(view, GTK_WINDOW(popup->window));
  return GTK_WIDGET(view);
}

}  // namespace

GtkWidget* answer_new_window(const std::shared_ptr<const PopupRules>& rules, WebKitWebView* opener,
                             WebKitNavigationAction* action) {
  const std::string_view uri = request_uri(webkit_navigation_action_get_request(action));
  NewWindowFeatures features;  // the engine tells the geometry only once the window exists
  features.user_initiated = webkit_navigation_action_is_user_gesture(action) != 0;
  const NewWindowResponse response = guarded(
      [&] {
        return rules->on_new_window ? rules->on_new_window(uri, features) : NewWindowResponse::deny;
      },
      NewWindowResponse::deny);
  if (response != NewWindowResponse::allow) return nullptr;
  return open_popup(rules, opener);
}

bool is_open_popup(WindowId id) {
  return find_popup(id) != nullptr;
}

Result<std::string> popup_current_url(WindowId id) {
  const Popup* popup = find_popup(id);
  if (popup == nullptr) return fail("the popup is gone");
  // Our error page stands at the address it stands for.
  return popup->shown;
}

Status load_popup_url(WindowId id, const std::string& address) {
  Popup* popup = find_popup(id);
  if (popup == nullptr) return fail("the popup is gone");
  webkit_web_view_load_uri(popup->view, address.c_str());
  return {};
}

Status end_popup_page_process(WindowId id) {
  Popup* popup = find_popup(id);
  if (popup == nullptr) return fail("the popup is gone");
  end_page_process(popup->view, popup->process);
  return {};
}

Status show_popup_error_page(WindowId id, const std::string& failed_address) {
  Popup* popup = find_popup(id);
  if (popup == nullptr) return fail("the popup is gone");
  return load_popup_error_page(popup->view, *popup->rules, failed_address, popup->shown);
}

Status show_popup_hang_question(WindowId id, bool shown) {
  Popup* popup = find_popup(id);
  if (popup == nullptr) return fail("the popup is gone");
  if (shown) {
    popup->hang_question.show();
  } else {
    popup->hang_question.hide();
  }
  return {};
}

void popup_engine_event(WindowId id, EngineEvent event) {
  Popup* popup = find_popup(id);
  if (popup == nullptr || !popup->on_engine_event) return;
  (void)guarded(
      [&] {
        popup->on_engine_event(event);
        return true;
      },
      false);
}

}  // namespace shell::gtk
