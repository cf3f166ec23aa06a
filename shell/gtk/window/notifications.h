// The site's notifications, shown by the client itself through the desktop's notification
// service (org.freedesktop.Notifications on the session bus) under the product's name, icon and
// desktop entry. A click brings the window forward (with the service's activation token) and
// reaches the page; a notification the page closes is withdrawn, one the service closes is closed
// for the page. While its window is not the active one, a notification marks the window as
// wanting attention until the player comes back to it. Without a service nothing shows, and
// nothing waits: every call on the bus is asynchronous.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {

// Who the notifications come from, as the desktop should show it.
struct NotificationSender {
  std::string app_name;
  std::string desktop_entry;  // the desktop entry's id without ".desktop"
  GdkPixbuf* icon = nullptr;  // borrowed; may be null
};

class DesktopNotifications {
 public:
  // Asked at every notification, so that what the program settles later (its desktop entry)
  // counts from then on.
  explicit DesktopNotifications(std::function<NotificationSender()> sender);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows the notifications of this view's pages (the engine raises them only for an origin the
  // player allowed) and watches the view's window for the player's return.
  void attach(WebKitWebView* view, GtkWindow* window);

  // Called from the signal handlers of notifications.cpp.
  void show(WebKitWebView* view, WebKitNotification* notification);
  void page_closed(WebKitNotification* notification);
  void service_signal(const char* signal, GVariant* parameters);

 private:
  // One notification of a page, from its show until it is closed on either side.
  struct Shown {
    GRef<WebKitNotification> notification;
    GtkWidget* view = nullptr;     // weak: cleared by GObject when the view goes
    std::uint32_t service_id = 0;  // 0 until the service has answered
    std::string activation_token;
  };
  // The session bus and the service on it, as far as they are known. A bus that cannot be reached
  // stays so for the run; a service that did not answer is asked again at the next notification.
  enum class Bus { unknown, connecting, asking, ready, no_service, absent };

  void connect();
  void on_bus(GDBusConnection* bus);
  void ask_capabilities();
  void on_capabilities(GVariant* reply);
  void send(std::uint64_t key);
  void on_sent(std::uint64_t key, std::uint32_t service_id);
  void withdraw(std::uint32_t service_id);
  std::map<std::uint64_t, Shown>::iterator forget(std::map<std::uint64_t, Shown>::iterator shown);
  std::map<std::uint64_t, Shown>::iterator find_service_id(std::uint32_t service_id);
  GVariant* icon_hint(GdkPixbuf* icon);

  std::function<NotificationSender()> sender_;
  Bus bus_state_ = Bus::unknown;
  GRef<GDBusConnection> bus_;
  GRef<GCancellable> cancellable_;
  std::vector<guint> subscriptions_;
  bool body_markup_ = false;  // the service reads markup in the body: the page's text is escaped
  std::map<std::uint64_t, Shown> shown_;  // by a key of ours, in the order shown
  std::vector<std::uint64_t> waiting_;    // shown before the service was reached
  std::uint64_t next_key_ = 1;
  GdkPixbuf* icon_of_hint_ = nullptr;  // the pixbuf icon_hint_ was made from
  GVariant* icon_hint_ = nullptr;      // owned
};

}  // namespace shell::gtk
