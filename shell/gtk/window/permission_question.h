// The permission question: what a page's notification request asks the player, on a bar across
// the top of the main window, in the player's language (ui_text.h), with Allow and Deny. One answer
// per origin holds for the rest of the run; it is never written anywhere. Every other permission
// request is refused without a question. The Windows twin is win32/window/permission_question.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/gtk/gobject_ref.h"
#include "shell/window.h"

namespace shell::gtk {

// The answers of this run, origin ("https://host[:port]") → allowed; one table per engine
// context, so that every window and every web process of the run sees the same answers.
struct NotificationAnswers {
  std::map<std::string, bool> by_origin;
};

class PermissionQuestion {
 public:
  // The program's rule, with the address of the page that asks.
  using Rule = std::function<PermissionDecision(std::string_view url, PermissionKind)>;
  // Whether the view's address is its document's now (no error page, no load on its way): the
  // engine names no requesting frame, so only then does that address stand for the page.
  using PageIsDocument = std::function<bool()>;

  PermissionQuestion(Rule rule, PageIsDocument page_is_document, NotificationAnswers& answers);
  PermissionQuestion(const PermissionQuestion&) = delete;
  PermissionQuestion& operator=(const PermissionQuestion&) = delete;

  // Makes the (hidden) bar; pack it above the web view.
  GtkWidget* make_bar();
  // Takes the view's permission requests and permission queries, and its new documents, which
  // take an unanswered question away with the page that asked it.
  void attach(WebKitWebView* view);
  // Before the question goes: none of the view's or the bar's signals reaches it any more.
  void detach(WebKitWebView* view);

 private:
  struct Waiting {
    std::string origin;
    GRef<WebKitPermissionRequest> request;
  };

  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_bar_response(GtkInfoBar* bar, gint response, gpointer data);
  PermissionDecision ask_rule(const char* url, bool notifications) const;
  void show_next();

  Rule rule_;
  PageIsDocument page_is_document_;
  NotificationAnswers& answers_;
  GtkWidget* bar_ = nullptr;  // owned by the window's widget tree
  GtkWidget* text_ = nullptr;
  std::deque<Waiting> waiting_;  // the first one's origin is on the bar
};

// Tells each new web process of the context the answers given so far, so that a page reads them
// (Notification.permission) without asking.
void share_notification_answers(WebKitWebContext* context, NotificationAnswers& answers);

}  // namespace shell::gtk
