/*
 * Puts a page's notification requests to the user on a window's bar and refuses every other
 * permission request. on_permission_request asks the window's handler about the view's address. A
 * notification request judged ask_user is answered from the run's table if its origin is there,
 * and is otherwise queued in state.question, with the bar showing the queue's head.
 * on_bar_response stores the answer under that origin and settles every queued request of it, and
 * a committed load empties the queue. share_notification_answers hands the table to each new web
 * process of the context.
 */
#include "shell/gtk/window/permission_bar.h"

#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/platform.h"
#include "shell/gtk/ui_language.h"
#include "shell/gtk/window/question_bar.h"
#include "shell/ui_text.h"

namespace shell::gtk {

namespace {

enum Answer : int { ALLOW = 1, DENY = 2 };

struct OriginParts {
  std::string origin;  // what the answers are kept under
  std::string host;    // what the user reads
};

OriginParts origin_of(const char* uri) {
  OriginParts parts;
  if (uri == nullptr) return parts;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (origin == nullptr) return parts;
  GCharPtr text(webkit_security_origin_to_string(origin));
  const char* host = webkit_security_origin_get_host(origin);
  if (text && host != nullptr && host[0] != '\0') {
    parts.origin = text.get();
    parts.host = host;
  }
  webkit_security_origin_unref(origin);
  return parts;
}

void answer(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// Called whenever the queue's head changes. With nothing left the bar hides; otherwise its text
// names the head's host.
void show_next_question(WindowState& state) {
  PermissionQuestion& question = state.question;
  if (question.waiting.empty()) {
    gtk_widget_hide(question.bar);
    return;
  }
  const OriginParts parts = origin_of(question.waiting.front().origin.c_str());
  const std::pair<std::string_view, std::string_view> host{"host", parts.host};
  const std::string text =
      fill_text(ui_text(UiText::notification_question, system_ui_language()), {&host, 1});
  gtk_label_set_text(GTK_LABEL(question.text), text.c_str());
  gtk_widget_show(question.bar);
}

void on_bar_response(GtkInfoBar* /*bar*/, gint response, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  PermissionQuestion& question = state.question;
  // Responses other than the two buttons' ids, such as the bar being closed, leave the queue
  // untouched.
  if (question.waiting.empty() || (response != ALLOW && response != DENY)) return;
  const std::string origin = question.waiting.front().origin;
  const bool allowed = response == ALLOW;
  state.platform->notification_answers().by_origin[origin] = allowed;
  // Every request of that origin waiting behind this one has its answer too.
  std::vector<GRef<WebKitPermissionRequest>> answered;
  std::deque<PermissionQuestion::Waiting> others;
  // For example, with a.com, b.com and a.com queued and Allow pressed for a.com, both a.com
  // requests move to answered, and the queue keeps only b.com, whose host the bar shows next.
  for (PermissionQuestion::Waiting& waiting : question.waiting) {
    if (waiting.origin == origin) {
      answered.push_back(std::move(waiting.request));
    } else {
      others.push_back(std::move(waiting));
    }
  }
  question.waiting = std::move(others);
  // The queue and the bar are settled before any request is answered, and answered holds the
  // requests until they are.
  show_next_question(state);
  for (const GRef<WebKitPermissionRequest>& request : answered) answer(request.get(), allowed);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  PermissionDecision decision = PermissionDecision::deny;
  const bool notifications = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request);
  // The engine names no requesting frame: the view's address stands for the page only while it
  // is the main frame's document (no load under way, no error page with the failed address).
  const char* uri = state.loads.shows_document() ? webkit_web_view_get_uri(view) : nullptr;
  // No handler, an address that does not stand for the page, or a handler that throws all leave
  // the decision at deny.
  if (uri != nullptr && state.handlers.on_permission_request) {
    try {
      decision = state.handlers.on_permission_request(
          uri != nullptr ? uri : "",
          notifications ? PermissionKind::notifications : PermissionKind::other);
    } catch (...) {
      decision = PermissionDecision::deny;
    }
  }
  const OriginParts parts = origin_of(uri);
  // Only a notification request that the handler leaves to the user, from a page with a host, goes
  // further; everything else is refused at once.
  if (!notifications || decision != PermissionDecision::ask_user || parts.origin.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const auto& known = state.platform->notification_answers().by_origin;
  // An origin already answered in this run gets that answer without the bar.
  if (const auto found = known.find(parts.origin); found != known.end()) {
    answer(request, found->second);
    return TRUE;
  }
  // The extra reference keeps the request after this handler returns, until the user answers or
  // the page goes. Returning TRUE tells the engine that the request is taken care of.
  g_object_ref(request);
  state.question.waiting.push_back({parts.origin, GRef<WebKitPermissionRequest>(request)});
  // Only a request that finds the queue empty shows the bar; later ones wait behind the one on
  // show.
  if (state.question.waiting.size() == 1) show_next_question(state);
  return TRUE;
}

// navigator.permissions.query tells what a request would meet: the answer of this run, "prompt"
// where the user would be asked, "denied" everywhere else. Decided on the querying origin itself.
gboolean on_query_permission_state(WebKitWebView* /*view*/, WebKitPermissionStateQuery* query,
                                   gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  const char* name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  const GCharPtr origin_text(origin != nullptr ? webkit_security_origin_to_string(origin)
                                               : nullptr);
  const bool notifications = name != nullptr && std::string_view(name) == "notifications";
  PermissionDecision decision = PermissionDecision::deny;
  // The handler gets the querying origin in place of a page address, and a query without an origin
  // stays denied.
  if (state.handlers.on_permission_request && origin_text) {
    try {
      decision = state.handlers.on_permission_request(
          origin_text.get(), notifications ? PermissionKind::notifications : PermissionKind::other);
    } catch (...) {
      decision = PermissionDecision::deny;
    }
  }
  WebKitPermissionState answer = WEBKIT_PERMISSION_STATE_DENIED;
  if (notifications && decision == PermissionDecision::ask_user) {
    const auto& known = state.platform->notification_answers().by_origin;
    const auto found = known.find(origin_text.get());
    answer = found == known.end() ? WEBKIT_PERMISSION_STATE_PROMPT
             : found->second      ? WEBKIT_PERMISSION_STATE_GRANTED
                                  : WEBKIT_PERMISSION_STATE_DENIED;
  }
  webkit_permission_state_query_finish(query, answer);
  return TRUE;
}

// A new document in the main frame: the questions of the page that asked are gone with it, and
// their requests end unanswered (the engine counts that as denied; nothing is remembered).
void on_load_committed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = *static_cast<WindowState*>(data);
  state.question.waiting.clear();
  gtk_widget_hide(state.question.bar);
}

// Origins in the table that WebKit cannot parse are left out of the list.
GList* origins_answered(const NotificationAnswers& answers, bool allowed) {
  GList* list = nullptr;
  for (const auto& [origin, answer] : answers.by_origin) {
    if (answer != allowed) continue;
    if (WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str())) {
      list = g_list_prepend(list, parsed);
    }
  }
  return list;
}

// Runs as each new web process starts, so it sends the table as it stands at that moment. The
// lists and their origins are released once they have been handed over.
void send_answers(WebKitWebContext* context, gpointer data) {
  const auto& answers = *static_cast<NotificationAnswers*>(data);
  GList* allowed = origins_answered(answers, true);
  GList* denied = origins_answered(answers, false);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

GtkWidget* make_permission_bar(WindowState& state) {
  const std::string_view language = system_ui_language();
  const QuestionBar made =
      make_question_bar(GTK_MESSAGE_QUESTION, "", ui_text(UiText::notification_allow, language),
                        ALLOW, ui_text(UiText::notification_deny, language), DENY);
  GtkWidget* bar = made.bar;
  state.question.bar = bar;
  state.question.text = made.text;
  // The handler keeps the window state's address, so that state must outlive the bar.
  g_signal_connect(bar, "response", G_CALLBACK(on_bar_response), &state);
  return bar;
}

void attach_permission_requests(WebKitWebView* view, WindowState& state) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &state);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_committed), &state);
}

// The table is given to the signal by address, so it must live as long as the context.
void share_notification_answers(WebKitWebContext* context, NotificationAnswers& answers) {
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(send_answers),
                   &answers);
}

}  // namespace shell::gtk
