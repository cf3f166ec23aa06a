#include "shell/gtk/window/downloads.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shell/event_log.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/private_profile.h"

namespace shell::gtk {
namespace {

constexpr const char* PERMITS_KEY = "kestrova-download-permits";

// One save question at a time, for the whole context.
struct SaveQuestion {
  bool showing = false;
};

// The suggested name without any folder part a server may have put into it.
std::string plain_name(const char* suggested) {
  std::string name = suggested != nullptr ? suggested : "";
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return g_get_home_dir();
}

// The address of the download, for the log (which keeps scheme, host and path only).
std::string download_address(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

void on_failed(WebKitDownload* download, GError* error, gpointer /*data*/) {
  // The player's own cancel is logged where the player answered.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  log_event("download.failed",
            {{"address", download_address(download)}, {"cause", error->message}});
}

void log_finished(WebKitDownload* download, gpointer /*data*/) {
  log_event("download.finished", {{"address", download_address(download)}});
}

struct Chosen {
  WebKitDownload* download;
  SaveQuestion* question;
};

// The engine writes the file under the session's private umask; the file is the player's, with
// the mode the player's own umask gives, as a browser's download has.
void on_finished(WebKitDownload* download, gpointer /*data*/) {
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return;
  GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  if (!path) return;
  struct stat info {};
  if (::lstat(path.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    ::chmod(path.get(), player_file_mode());
  }
}

void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* chosen = static_cast<Chosen*>(data);
  WebKitDownload* download = chosen->download;
  chosen->question->showing = false;
  delete chosen;
  GCharPtr uri;
  if (response == GTK_RESPONSE_ACCEPT)
    uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
  if (uri) {
    log_event("download.allowed", {{"address", download_address(download)}});
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(log_finished), nullptr);
    // The dialog asked before replacing a file the user picked.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  } else {
    log_event("download.refused",
              {{"reason", "player-cancelled"}, {"address", download_address(download)}});
    webkit_download_cancel(download);
  }
  g_object_unref(dialog);
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* question = static_cast<SaveQuestion*>(data);
  if (question->showing) {
    log_event("download.refused",
              {{"reason", "a-question-is-open"}, {"address", download_address(download)}});
    webkit_download_cancel(download);
    return TRUE;
  }
  question->showing = true;
  GtkWindow* parent = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (gtk_widget_is_toplevel(top)) parent = GTK_WINDOW(top);
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, plain_name(suggested).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* chosen = new Chosen{WEBKIT_DOWNLOAD(g_object_ref(download)), question};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chosen), chosen);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;  // the destination follows once the user has answered
}

bool permitted(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* permits =
      view != nullptr
          ? static_cast<DownloadPermits*>(g_object_get_data(G_OBJECT(view), PERMITS_KEY))
          : nullptr;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return permits != nullptr && uri != nullptr && permits->take(uri);
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
  if (!permitted(download)) {
    log_event("download.refused",
              {{"reason", "not-asked-by-the-page"}, {"address", download_address(download)}});
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void ask_before_every_download(WebKitWebContext* context) {
  auto* question = new SaveQuestion;
  g_object_set_data_full(G_OBJECT(context), "kestrova-save-question", question,
                         [](gpointer data) { delete static_cast<SaveQuestion*>(data); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), question);
}

void attach_download_permits(WebKitWebView* view, DownloadPermits* permits) {
  g_object_set_data(G_OBJECT(view), PERMITS_KEY, permits);
}

}  // namespace shell::gtk
