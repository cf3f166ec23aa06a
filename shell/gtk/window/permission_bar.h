// The question a page's notification request puts to the user: a bar across the top of the
// window, in the user's language (ui_text.h), with Allow and Deny. One answer per origin holds for
// the rest of the run; it is never written anywhere. Every other permission request is refused
// without a question.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <string>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {

struct WindowState;

// The answers of this run, origin ("https://host[:port]") → allowed; one table per engine
// context, so that every window and every web process of the run sees the same answers.
struct NotificationAnswers {
  std::map<std::string, bool> by_origin;
};

// The bar and the requests waiting for it, one per window.
struct PermissionQuestion {
  GtkWidget* bar = nullptr;  // owned by the window's widget tree
  GtkWidget* text = nullptr;
  struct Waiting {
    std::string origin;
    GRef<WebKitPermissionRequest> request;
  };
  std::deque<Waiting> waiting;  // the first one's origin is on the bar
};

// Makes the (hidden) bar for a window; pack it above the web view.
GtkWidget* make_permission_bar(WindowState& state);

// Connects the web view's permission requests, and the page's own loads which take an
// unanswered question away with the page that asked it.
void attach_permission_requests(WebKitWebView* view, WindowState& state);

// Tells each new web process of the context the answers given so far, so that a page reads them
// (Notification.permission) without asking.
void share_notification_answers(WebKitWebContext* context, NotificationAnswers& answers);

}  // namespace shell::gtk
