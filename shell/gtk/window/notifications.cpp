/*
 * Shows a web view's notifications through the desktop's notification service and keeps both sides
 * in step. show records each notification under a key of ours, flags the window for attention and
 * then sends it, drops it or queues it, depending on how far the bus is known. The bus is found
 * through connect, on_bus, ask_capabilities and on_capabilities, in that order; the last of these
 * sends whatever waited. send calls Notify, and on_sent records the service's id, by which the
 * service's signals later find the entry. Every bus call carries the one cancellable, so once the
 * destructor has cancelled, late callbacks return before they touch the object.
 */
#include "shell/gtk/window/notifications.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "shell/gtk/single_instance/startup_id.h"

namespace shell::gtk {

namespace {

// SERVICE names both the bus name and the interface; SERVICE_PATH is the object path.
constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* SERVICE_PATH = "/org/freedesktop/Notifications";
// The action id reported when the notification itself is clicked; each Notify lists it first,
// labelled with the sender's app name.
constexpr const char* DEFAULT_ACTION = "default";
// The icon travels in every message; a larger one only costs the bus.
constexpr int LARGEST_ICON = 128;

// The error a call ends with once the destructor has cancelled it; the object it would reach may
// be gone by then.
bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                              gpointer data) {
  static_cast<DesktopNotifications*>(data)->show(view, notification);
  return TRUE;  // the engine's own handler would send it under the program id, without an icon
}

// The engine's "closed" on a notification that show connected.
void on_page_closed(WebKitNotification* notification, gpointer data) {
  static_cast<DesktopNotifications*>(data)->page_closed(notification);
}

// The player is back: the window no longer asks for attention.
void on_active_changed(GtkWindow* window, GParamSpec* /*property*/, gpointer /*data*/) {
  if (gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, FALSE);
}

// Reached only for the three members on_bus subscribed to, sent by the service's name owner.
void on_service_signal(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                       const char* /*interface*/, const char* signal, GVariant* parameters,
                       gpointer data) {
  static_cast<DesktopNotifications*>(data)->service_signal(signal, parameters);
}

// Null when there is no view or the view's top widget is not a window, for example while the view
// is not placed in one.
GtkWindow* window_of(GtkWidget* view) {
  GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(view) : nullptr;
  return top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The image-data hint, (iiibiiay): the pixels row by row, each row `rowstride` bytes long.
GVariant* image_data(GdkPixbuf* icon) {
  // Keeps the scaled copy alive until its pixels have been copied below.
  GRef<GdkPixbuf> scaled;
  const int width = gdk_pixbuf_get_width(icon);
  const int height = gdk_pixbuf_get_height(icon);
  if (width > LARGEST_ICON || height > LARGEST_ICON) {
    // Scales the longer side to 128 and keeps the aspect: 256×64 gives a scale of 0.5, so 128×32;
    // 1000×5 gives 128×0.64, and the height is raised to 1.
    const double scale = static_cast<double>(LARGEST_ICON) / std::max(width, height);
    scaled = GRef<GdkPixbuf>(gdk_pixbuf_scale_simple(icon, std::max(1, int(width * scale)),
                                                     std::max(1, int(height * scale)),
                                                     GDK_INTERP_BILINEAR));
    // A failed scale gives no hint at all, rather than the oversized image.
    if (!scaled) return nullptr;
    icon = scaled.get();
  }
  const int rowstride = gdk_pixbuf_get_rowstride(icon);
  const int rows = gdk_pixbuf_get_height(icon);
  // GdkPixbuf may leave the last row short of the rowstride; the service counts full rows.
  std::string pixels(static_cast<std::size_t>(rowstride) * rows, '\0');
  // stored is rowstride × (rows − 1) plus the last row's real length. For an RGB image 3 pixels
  // wide and 2 rows high with a rowstride of 12, stored is 21 and pixels is 24, so the last 3
  // bytes stay zero.
  const gsize stored = gdk_pixbuf_get_byte_length(icon);
  std::memcpy(pixels.data(), gdk_pixbuf_read_pixels(icon), std::min<gsize>(stored, pixels.size()));
  // The array copies the bytes, so the local string may go when this returns.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
  // Sunk into a full reference, so that icon_hint_ can keep it across notifications.
  return g_variant_ref_sink(g_variant_new(
      "(iiibii@ay)", gdk_pixbuf_get_width(icon), rows, rowstride, gdk_pixbuf_get_has_alpha(icon),
      gdk_pixbuf_get_bits_per_sample(icon), gdk_pixbuf_get_n_channels(icon), bytes));
}

}  // namespace

// The cancellable is shared by every bus call this object starts.
DesktopNotifications::DesktopNotifications(std::function<NotificationSender()> sender)
    : sender_(std::move(sender)), cancellable_(g_cancellable_new()) {}

// Cancelling first makes every pending callback stop at its cancelled check. Unsubscribing stops
// service signals, and forgetting each entry drops its engine handler and its weak pointer.
DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancellable_.get());
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
  while (!shown_.empty()) forget(shown_.begin());
  if (icon_hint_ != nullptr) g_variant_unref(icon_hint_);
}

// The view's handler carries this, so the object must outlive the view's signals. The window's
// handler needs no data.
void DesktopNotifications::attach(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
}

void DesktopNotifications::show(WebKitWebView* view, WebKitNotification* notification) {
  // Keys only grow and are never reused, so shown_ iterates in the order of showing.
  const std::uint64_t key = next_key_++;
  Shown& shown = shown_[key];
  shown.notification = GRef<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification)));
  // A map node never moves, so the address of shown.view stays valid for the weak pointer until
  // forget removes it.
  shown.view = GTK_WIDGET(view);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&shown.view));
  // Connected with this as data, so that forget can disconnect it by data.
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);

  if (GtkWindow* window = window_of(shown.view);
      window != nullptr && !gtk_window_is_active(window)) {
    gtk_window_set_urgency_hint(window, TRUE);
  }

  // If ready, it is sent now. If absent, the bus was unreachable, so it is dropped. If unknown,
  // this is the first notification and a connection starts. If no_service, the service is asked
  // again. If connecting or asking, a reply is already on its way and will take the queue.
  switch (bus_state_) {
    case Bus::ready:
      send(key);
      return;
    case Bus::absent:
      forget(shown_.find(key));
      return;
    case Bus::unknown:
      waiting_.push_back(key);
      connect();
      return;
    case Bus::no_service:
      waiting_.push_back(key);
      ask_capabilities();
      return;
    case Bus::connecting:
    case Bus::asking:
      waiting_.push_back(key);
      return;
  }
}

void DesktopNotifications::page_closed(WebKitNotification* notification) {
  // Searched by the notification object, since the page knows no key of ours.
  const auto shown = std::ranges::find_if(
      shown_, [&](const auto& entry) { return entry.second.notification.get() == notification; });
  if (shown == shown_.end()) return;
  // One the service has not answered for yet is withdrawn when its answer comes (on_sent).
  if (shown->second.service_id != 0) withdraw(shown->second.service_id);
  forget(shown);
}

void DesktopNotifications::service_signal(const char* signal, GVariant* parameters) {
  const std::string_view name = signal != nullptr ? signal : "";
  // Each branch checks the type first, since g_variant_get needs the format to match.
  if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (const auto shown = find_service_id(id); shown != shown_.end()) {
      // Kept until an ActionInvoked for the same id spends it.
      shown->second.activation_token = token;
    }
  } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto shown = find_service_id(id);
    // Only a click on the notification itself counts; any other action, or an id not ours, is
    // ignored.
    if (shown == shown_.end() || std::string_view(action) != DEFAULT_ACTION) return;
    // window_of gives null if the view is gone and its weak pointer has been cleared.
    if (GtkWindow* window = window_of(shown->second.view)) {
      bring_forward(window, shown->second.activation_token);
    }
    shown->second.activation_token.clear();  // spent
    // The page may close it from its click handler: nothing of the entry is used after this.
    const GRef<WebKitNotification> notification = shown->second.notification;
    webkit_notification_clicked(notification.get());
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto shown = find_service_id(id);
    if (shown == shown_.end()) return;
    const GRef<WebKitNotification> notification = shown->second.notification;
    forget(shown);  // before the engine's "closed", which would withdraw it once more
    webkit_notification_close(notification.get());
  }
}

// Asynchronous: show returns at once, and the notification waits in waiting_.
void DesktopNotifications::connect() {
  bus_state_ = Bus::connecting;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_.get(),
      +[](GObject* /*source*/, GAsyncResult* result, gpointer data) {
        GErrorOut error;
        // Any failure other than cancellation reaches on_bus as a null connection.
        GDBusConnection* bus = g_bus_get_finish(result, error.out());
        if (cancelled(*error.out())) return;  // the owner is gone
        static_cast<DesktopNotifications*>(data)->on_bus(bus);
      },
      this);
}

void DesktopNotifications::on_bus(GDBusConnection* bus) {
  // No session bus: absent holds for the run, so show drops every later notification at once, and
  // what waited is dropped now.
  if (bus == nullptr) {
    bus_state_ = Bus::absent;
    for (std::uint64_t key : std::exchange(waiting_, {})) {
      if (const auto shown = shown_.find(key); shown != shown_.end()) forget(shown);
    }
    return;
  }
  bus_ = GRef<GDBusConnection>(bus);
  // Signals of the name's owner only: another client on the bus cannot click for the player.
  for (const char* member : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus, SERVICE, SERVICE, member, SERVICE_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_service_signal, this, nullptr));
  }
  // Asked only after subscribing, so a signal for a notification sent later cannot arrive before
  // its subscription.
  ask_capabilities();
}

void DesktopNotifications::ask_capabilities() {
  bus_state_ = Bus::asking;
  // A name nobody owns makes this call fail, so the reply is null: the same call tells whether the
  // service is there and what it reads.
  g_dbus_connection_call(
      bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorOut error;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        if (cancelled(*error.out())) return;
        static_cast<DesktopNotifications*>(data)->on_capabilities(reply);
        if (reply != nullptr) g_variant_unref(reply);
      },
      this);
}

void DesktopNotifications::on_capabilities(GVariant* reply) {
  // The queue is emptied whichever way the reply went.
  const std::vector<std::uint64_t> waiting = std::exchange(waiting_, {});
  if (reply == nullptr) {
    // Nobody serves the name (yet): what waited does not show.
    bus_state_ = Bus::no_service;
    for (std::uint64_t key : waiting) {
      if (const auto shown = shown_.find(key); shown != shown_.end()) forget(shown);
    }
    return;
  }
  bus_state_ = Bus::ready;
  // Worked out from this reply alone.
  body_markup_ = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const char* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") body_markup_ = true;
  }
  g_variant_iter_free(capabilities);
  // Sent in the order the notifications were shown.
  for (std::uint64_t key : waiting) send(key);
}

void DesktopNotifications::send(std::uint64_t key) {
  const auto shown = shown_.find(key);
  if (shown == shown_.end()) return;  // closed by the page while the service was asked
  WebKitNotification* notification = shown->second.notification.get();
  // Asked afresh for each notification; without a sender function, the name is empty and there is
  // no desktop entry or icon.
  const NotificationSender sender = sender_ ? sender_() : NotificationSender{};

  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // The page's text is text: a service that reads markup gets it escaped.
  const GCharPtr escaped(body_markup_ && body != nullptr ? g_markup_escape_text(body, -1)
                                                         : nullptr);
  // Actions travel as id and label pairs.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", sender.app_name.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!sender.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(sender.desktop_entry.c_str()));
  }
  if (GVariant* icon = icon_hint(sender.icon)) {
    g_variant_builder_add(&hints, "{sv}", "image-data", icon);
  }
  // The replaces_id of 0 makes each call a new notification, and an expire timeout of -1 leaves
  // the duration to the service.
  GVariant* parameters = g_variant_new(
      "(susssasa{sv}i)", sender.app_name.c_str(), 0U, "", title != nullptr ? title : "",
      escaped ? escaped.get() : (body != nullptr ? body : ""), &actions, &hints, -1);

  // Made on the heap for each call; the callback frees it on every path, cancellation included,
  // because the unique_ptr is made first.
  struct Sent {
    DesktopNotifications* owner;
    std::uint64_t key;
  };
  g_dbus_connection_call(
      bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GErrorOut error;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        if (cancelled(*error.out())) return;
        guint32 service_id = 0;
        // A failed call leaves service_id at 0, which on_sent takes as a refusal.
        if (reply != nullptr) {
          g_variant_get(reply, "(u)", &service_id);
          g_variant_unref(reply);
        }
        sent->owner->on_sent(sent->key, service_id);
      },
      new Sent{this, key});
}

// Runs when Notify answers: the entry may be gone by then, and the id may be 0 or already held by
// an earlier entry.
void DesktopNotifications::on_sent(std::uint64_t key, std::uint32_t service_id) {
  const auto shown = shown_.find(key);
  if (shown == shown_.end()) {
    // The page closed it on the way.
    if (service_id != 0) withdraw(service_id);
    return;
  }
  if (service_id == 0) {
    forget(shown);  // the service refused it, or is gone
    return;
  }
  // A service that gives an id out again has let the earlier one go without a word.
  while (true) {
    // The new entry still has service_id 0, so find_service_id never returns it here.
    const auto earlier = find_service_id(service_id);
    if (earlier == shown_.end()) break;
    const GRef<WebKitNotification> notification = earlier->second.notification;
    forget(earlier);
    webkit_notification_close(notification.get());
  }
  shown->second.service_id = service_id;
}

void DesktopNotifications::withdraw(std::uint32_t service_id) {
  // No reply is awaited: the entry on our side is forgotten by the caller either way.
  g_dbus_connection_call(bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "CloseNotification",
                         g_variant_new("(u)", service_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), nullptr, nullptr);
}

// Every removal from shown_ goes through here, so no handler or weak pointer outlives its entry;
// returns the next iterator.
std::map<std::uint64_t, DesktopNotifications::Shown>::iterator DesktopNotifications::forget(
    std::map<std::uint64_t, Shown>::iterator shown) {
  // Our only handler on the notification is its "closed".
  g_signal_handlers_disconnect_by_data(shown->second.notification.get(), this);
  // Null means the view has already gone and GObject has dropped the weak pointer itself.
  if (shown->second.view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(shown->second.view),
                                 reinterpret_cast<gpointer*>(&shown->second.view));
  }
  return shown_.erase(shown);
}

std::map<std::uint64_t, DesktopNotifications::Shown>::iterator
DesktopNotifications::find_service_id(std::uint32_t service_id) {
  // 0 marks an entry not yet answered, so it never matches.
  if (service_id == 0) return shown_.end();
  return std::ranges::find_if(
      shown_, [&](const auto& entry) { return entry.second.service_id == service_id; });
}

// The cache is keyed by the pixbuf's address: the same address reuses the hint, a failed build
// included.
GVariant* DesktopNotifications::icon_hint(GdkPixbuf* icon) {
  if (icon == nullptr) return nullptr;
  if (icon != icon_of_hint_) {
    if (icon_hint_ != nullptr) g_variant_unref(icon_hint_);
    icon_hint_ = image_data(icon);
    icon_of_hint_ = icon;
  }
  return icon_hint_;
}

}  // namespace shell::gtk
