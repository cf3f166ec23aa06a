#include "shell/gtk/window/downloads.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/private_profile.h"
#include "shell/gtk/ui_language.h"
#include "shell/ui_text.h"

namespace shell::gtk {
namespace {

constexpr const char* PERMITS_KEY = "kestrova-download-permits";
// Set on a download once the player chose where to save it: from then on its failure is told.
constexpr const char* CHOSEN_KEY = "kestrova-download-chosen";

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

// "csv" of "hands.csv"; nothing for a name without one (or a hidden file's bare name).
std::string extension_of(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot + 1));
}

std::string downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return g_get_home_dir();
}

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// The dialog keeps the file's type: a filter of its extension (named as the system names the
// type), and the extension added to a name the player typed without one, as Windows' dialog does.
void keep_file_type(GtkFileChooser* chooser, const std::string& name) {
  const std::string extension = extension_of(name);
  if (extension.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  const std::string pattern = "*." + extension;
  gtk_file_filter_add_pattern(filter, pattern.c_str());
  GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
  GCharPtr description(type ? g_content_type_get_description(type.get()) : nullptr);
  const std::string label =
      description ? std::string(description.get()) + " (" + pattern + ")" : pattern;
  gtk_file_filter_set_name(filter, label.c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
}

std::string with_extension_of(const std::string& chosen_uri, const std::string& suggested) {
  const std::string extension = extension_of(suggested);
  if (extension.empty()) return chosen_uri;
  GRef<GFile> file(g_file_new_for_uri(chosen_uri.c_str()));
  GCharPtr base(g_file_get_basename(file.get()));
  if (base == nullptr || !extension_of(base.get()).empty()) return chosen_uri;
  const std::string longer = chosen_uri + "." + extension;
  // The dialog asked about replacing the name the player typed, not this one.
  GRef<GFile> longer_file(g_file_new_for_uri(longer.c_str()));
  return g_file_query_exists(longer_file.get(), nullptr) ? chosen_uri : longer;
}

struct Chosen {
  WebKitDownload* download;
  SaveQuestion* question;
  std::string suggested;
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
  GCharPtr uri;
  if (response == GTK_RESPONSE_ACCEPT)
    uri.reset(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  log_download(uri ? "saved" : "cancelled", address != nullptr ? address : "");
  if (uri) {
    // The dialog asked before replacing a file the user picked.
    webkit_download_set_allow_overwrite(download, TRUE);
    g_object_set_data(G_OBJECT(download), CHOSEN_KEY, GINT_TO_POINTER(1));
    webkit_download_set_destination(download,
                                    with_extension_of(uri.get(), chosen->suggested).c_str());
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  } else {
    webkit_download_cancel(download);
  }
  delete chosen;
  g_object_unref(dialog);
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* question = static_cast<SaveQuestion*>(data);
  if (question->showing) {
    webkit_download_cancel(download);
    return TRUE;
  }
  question->showing = true;
  const std::string name = plain_name(suggested);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      std::string(ui_text(UiText::save_file_title, system_ui_language())).c_str(),
      window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  keep_file_type(chooser, name);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* chosen = new Chosen{WEBKIT_DOWNLOAD(g_object_ref(download)), question, name};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chosen), chosen);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;  // the destination follows once the user has answered
}

// The file's name as the player chose it, for the line about its failure.
std::string chosen_name(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return plain_name(nullptr);
  GRef<GFile> file(g_file_new_for_uri(destination));
  GCharPtr base(g_file_get_basename(file.get()));
  return base ? base.get() : plain_name(nullptr);
}

// Told in one line, in a dialog of the download's window that waits for nothing.
void on_failed(WebKitDownload* download, GError* error, gpointer /*data*/) {
  // The player's own cancel, or ours before any question, says nothing.
  if (g_object_get_data(G_OBJECT(download), CHOSEN_KEY) == nullptr ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  log_download("failed", address != nullptr ? address : "", error != nullptr ? error->message : "");
  const std::string_view language = system_ui_language();
  const std::string name = chosen_name(download);
  const std::pair<std::string_view, std::string_view> values[] = {{"file", name}};
  const std::string text = fill_text(ui_text(UiText::download_failed, language), values);
  GtkWidget* dialog =
      gtk_message_dialog_new(window_of(download), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       std::string(ui_text(UiText::save_file_title, language)).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        std::string(ui_text(UiText::engine_close, language)).c_str(),
                        GTK_RESPONSE_CLOSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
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
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    log_download("refused", address != nullptr ? address : "");
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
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

bool is_download_response(WebKitResponsePolicyDecision* response) {
  if (!webkit_response_policy_decision_is_mime_type_supported(response)) return true;
  WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
  SoupMessageHeaders* headers =
      answer != nullptr ? webkit_uri_response_get_http_headers(answer) : nullptr;
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  GHashTable* parameters = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, &parameters)) {
    return false;
  }
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  if (parameters != nullptr) g_hash_table_destroy(parameters);
  return attachment;
}

}  // namespace shell::gtk
