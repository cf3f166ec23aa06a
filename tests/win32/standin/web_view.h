// The stand-in's core web view: event registrations, document scripts, and a page model without
// a script engine that goes through a navigation's events in the documented order.
#pragma once

#include <optional>
#include <string>

#include "event_args.h"
#include "runtime.h"

namespace standin {

struct WebView;

// A new web view (one reference, the caller's), shown in the child window of its controller, made
// from the environment with that serial number. One in a window that another window owns is a
// popup of the host's: the control channel drives it with the popup commands, and its record
// lines start with "popup-" once it is a page's new window or navigates.
WebView* make_web_view(int environment = 0, bool in_owned_window = false);
wv2::ICoreWebView2* interface_of(WebView* view);
struct ViewSettings;
ViewSettings& view_settings(WebView* view);
// "popup-" once the host gave the view as a page's new window, "" before and for its own views.
const std::string& view_tag(const WebView* view);
// The controller's Close: no event is raised afterwards, every handler is let go.
void close_web_view(WebView* view);

// What a test makes the page do through the control channel (on the web view last made).
void page_navigates(std::wstring uri, bool user_initiated);
void page_requests_window(std::wstring uri, bool user_initiated, RequestedFeatures features = {});
// The last window the host supplied for a page's new-window request navigates.
void popup_navigates(std::wstring uri, bool user_initiated);
// Whether the host may give that web view as a new window (it has not navigated); notes a fault
// when it may not, or when resource filters were added too early.
bool may_become_new_window(IUnknown* view, int opener_environment);
void page_posts_message(std::wstring json);
void page_requests_resource(std::wstring uri);
// A frame in the page (of the web view last made, or of the last popup) navigates: made with
// that address, or moved there.
void page_frame_navigates(std::wstring uri, bool user_initiated);
void popup_frame_navigates(std::wstring uri, bool user_initiated);
void fail_next_load(wv2::Enum32 status);
// The engine's processes fail: "browser-exited" (every web view dead, then raised on each),
// "render-exited" (the main frame's renderer, replaced by the engine's error page),
// "frame-render-exited", or "unresponsive" (raised again and again until page_responds).
void process_fails(const std::string& kind);
void page_responds();
// The same of the last window the host supplied for a page's new-window request (its own
// renderer's; "browser-exited" is the whole engine's, for process_fails only).
void popup_process_fails(const std::string& kind);
void popup_responds();
void answer_next_script(std::wstring json);

// The events of the runtime's questions (questions.h), raised on the web view the control channel
// drives or on the last popup. False when there is no such web view; the arguments stay the
// caller's.
enum class QuestionEvent {
  permission_requested,
  download_starting,
  window_close_requested,
  context_menu_requested,
  certificate_error_detected,
};
bool raise_question(bool popup, QuestionEvent event, Object* args);
bool raise_on(WebView* view, QuestionEvent event, Object* args);
// The web view the control channel drives, or the last popup; null when there is none.
WebView* driven_view(bool popup);

// The network besides the page: that address (compared without fragment) answers with an
// attachment, or redirects to another.
void serve_download(std::wstring uri);
void serve_redirect(std::wstring from, std::wstring to);
// How the next main-frame load of the driven web view ends: an HTTP error document of that
// status, a page that calls window.stop() before its load event, a bad server certificate.
void next_load_http_error(int status);
void next_load_stops();
void next_load_certificate_error(wv2::Enum32 status);
// The runtime's own warning page for a bad certificate, which lets the player go on to the page.
void show_certificate_warning(WebView* view, const std::wstring& uri);
// The player clicks a download link (<a download>, or a script's export after a click) in the
// page's main frame or in a frame: whether that raises a navigation is not documented (runtime.h:
// fact).
void page_clicks_download(bool in_frame, std::wstring uri);
// The page's script starts a download with no click; after the first of a document the runtime
// asks the host about several automatic downloads (permission kind 7).
void page_downloads_automatically(std::wstring uri);

}  // namespace standin
