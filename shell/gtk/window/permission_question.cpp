/*
 * Holds one window's notification question as an object built from the program's rule, a test of
 * whether the view's address is its document's, and the run-wide answer table. make_bar builds the
 * hidden bar and attach connects the view. Each handler receives the object's address, so the
 * object must stay in place until detach disconnects both the view and the bar. Requests the rule
 * leaves to the user queue in waiting_, with the bar showing the head. A bar answer is logged,
 * stored per origin and applied to every queued request of that origin, and a committed document
 * empties the queue.
 */
#include "shell/gtk/window/permission_question.h"

#include <string_view>
#include <utility>
#include <vector>

#include "shell/event_log.h"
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

GList* origins_answered(const NotificationAnswers& answers, bool allowed) {
  GList* list = nullptr;
  for (const auto& [origin, answer] : answers.by_origin) {
    if (answer != allowed) continue;
    // Entries whose origin WebKit cannot parse are dropped from the list.
    if (WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str())) {
      list = g_list_prepend(list, parsed);
    }
  }
  return list;
}

// Runs as each new web process starts, so each process gets the table as it is at that moment.
// Both lists and their origins are released after the call.
void send_answers(WebKitWebContext* context, gpointer data) {
  const auto& answers = *static_cast<NotificationAnswers*>(data);
  GList* allowed = origins_answered(answers, true);
  GList* denied = origins_answered(answers, false);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

PermissionQuestion::PermissionQuestion(Rule rule, PageIsDocument page_is_document,
                                       NotificationAnswers& answers)
    : rule_(std::move(rule)), page_is_document_(std::move(page_is_document)), answers_(answers) {}

GtkWidget* PermissionQuestion::make_bar() {
  const std::string_view language = system_ui_language();
  const QuestionBar made =
      make_question_bar(GTK_MESSAGE_QUESTION, "", ui_text(UiText::notification_allow, language),
                        ALLOW, ui_text(UiText::notification_deny, language), DENY);
  bar_ = made.bar;
  text_ = made.text;
  // The bar's response handler keeps this object's address until detach removes it.
  g_signal_connect(bar_, "response", G_CALLBACK(on_bar_response), this);
  return bar_;
}

void PermissionQuestion::attach(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_request), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

// A null view or a bar that was never made is skipped.
void PermissionQuestion::detach(WebKitWebView* view) {
  if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
  if (bar_ != nullptr) g_signal_handlers_disconnect_by_data(bar_, this);
}

// An empty rule, or a rule that throws, yields deny, so no exception leaves the GLib signal
// handlers that call this.
PermissionDecision PermissionQuestion::ask_rule(const char* url, bool notifications) const {
  if (!rule_) return PermissionDecision::deny;
  try {
    return rule_(url, notifications ? PermissionKind::notifications : PermissionKind::other);
  } catch (...) {
    return PermissionDecision::deny;
  }
}

// Runs whenever the queue's head changes. An empty queue hides the bar; otherwise the bar's text
// names the head's host.
void PermissionQuestion::show_next() {
  if (waiting_.empty()) {
    gtk_widget_hide(bar_);
    return;
  }
  const OriginParts parts = origin_of(waiting_.front().origin.c_str());
  const std::pair<std::string_view, std::string_view> host{"host", parts.host};
  const std::string text =
      fill_text(ui_text(UiText::notification_question, system_ui_language()), {&host, 1});
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
  gtk_widget_show(bar_);
}

void PermissionQuestion::on_bar_response(GtkInfoBar* /*bar*/, gint response, gpointer data) {
  auto& question = *static_cast<PermissionQuestion*>(data);
  // Responses other than the two button ids, such as a close, change nothing.
  if (question.waiting_.empty() || (response != ALLOW && response != DENY)) return;
  const std::string origin = question.waiting_.front().origin;
  const bool allowed = response == ALLOW;
  // Only the kind and the answer are logged, not the origin.
  log_event("permission.answered", {{"kind", "notifications"}, {"allowed", allowed}});
  question.answers_.by_origin[origin] = allowed;
  // Every request of that origin waiting behind this one has its answer too.
  std::vector<GRef<WebKitPermissionRequest>> answered;
  std::deque<Waiting> others;
  // For example, with a.com, b.com and a.com waiting and Allow pressed for a.com, both a.com
  // requests are answered, and only b.com remains, whose host the bar shows next.
  for (Waiting& waiting : question.waiting_) {
    if (waiting.origin == origin) {
      answered.push_back(std::move(waiting.request));
    } else {
      others.push_back(std::move(waiting));
    }
  }
  question.waiting_ = std::move(others);
  // The queue and the bar are put right before any request is answered, and answered holds the
  // requests until then.
  question.show_next();
  for (const GRef<WebKitPermissionRequest>& request : answered) answer(request.get(), allowed);
}

gboolean PermissionQuestion::on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data) {
  auto& question = *static_cast<PermissionQuestion*>(data);
  const bool notifications = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request);
  // An unset page_is_document_ counts as false, and the request is then denied without asking the
  // rule.
  const char* uri = question.page_is_document_ && question.page_is_document_()
                        ? webkit_web_view_get_uri(view)
                        : nullptr;
  const PermissionDecision decision =
      uri != nullptr ? question.ask_rule(uri, notifications) : PermissionDecision::deny;
  const OriginParts parts = origin_of(uri);
  // Only a notification request left to the user by the rule, from a page with a host, can reach
  // the bar.
  if (!notifications || decision != PermissionDecision::ask_user || parts.origin.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const auto& known = question.answers_.by_origin;
  // An origin already answered in this run gets the same answer without being asked again.
  if (const auto found = known.find(parts.origin); found != known.end()) {
    answer(request, found->second);
    return TRUE;
  }
  // The extra reference lets the request outlive this handler until the user answers or the
  // document changes. Returning TRUE tells the engine the request is dealt with.
  g_object_ref(request);
  question.waiting_.push_back({parts.origin, GRef<WebKitPermissionRequest>(request)});
  // Only the request that finds the queue empty brings up the bar; later ones wait behind it.
  if (question.waiting_.size() == 1) question.show_next();
  return TRUE;
}

// navigator.permissions.query tells what a request would meet: the answer of this run, "prompt"
// where the user would be asked, "denied" everywhere else. Decided on the querying origin itself.
gboolean PermissionQuestion::on_query(WebKitWebView* /*view*/, WebKitPermissionStateQuery* query,
                                      gpointer data) {
  const auto& question = *static_cast<PermissionQuestion*>(data);
  const char* name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  const GCharPtr origin_text(origin != nullptr ? webkit_security_origin_to_string(origin)
                                               : nullptr);
  const bool notifications = name != nullptr && std::string_view(name) == "notifications";
  // The rule receives the querying origin in place of a page address, and a query with no origin
  // is denied.
  const PermissionDecision decision =
      origin_text ? question.ask_rule(origin_text.get(), notifications) : PermissionDecision::deny;
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (notifications && decision == PermissionDecision::ask_user) {
    const auto& known = question.answers_.by_origin;
    const auto found = known.find(origin_text.get());
    state = found == known.end() ? WEBKIT_PERMISSION_STATE_PROMPT
            : found->second      ? WEBKIT_PERMISSION_STATE_GRANTED
                                 : WEBKIT_PERMISSION_STATE_DENIED;
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

// A new document in the main frame: the questions of the page that asked are gone with it, and
// their requests end unanswered (the engine counts that as denied; nothing is remembered).
void PermissionQuestion::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event,
                                         gpointer data) {
  // Only the commit step of a load empties the queue; earlier steps leave the question standing.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& question = *static_cast<PermissionQuestion*>(data);
  question.waiting_.clear();
  gtk_widget_hide(question.bar_);
}

// The table is connected by address, so it must outlive the context.
void share_notification_answers(WebKitWebContext* context, NotificationAnswers& answers) {
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(send_answers),
                   &answers);
}

}  // namespace shell::gtk
