// The window builder's settings and the copyable handle to a window with its single web view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/error.h"
#include "shell/url/url.h"

namespace shell {

struct AppCore;
class AppHandle;
class WebviewWindow;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// finished: the document of the address loaded. failed: the load ended in an engine error page
// instead (network failure, HTTP error status of the main document, stopped), which is no page of
// the address.
enum class PageLoadEvent { started, finished, failed };

// The shell could also take a window of the program's own making; this program never offers one.
enum class NewWindowResponse { allow, deny };

// What the page asked for in the new window. The engine objects behind it stay in the backend.
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  // The engine says the request came from a user's gesture (a click, a key), not a script alone.
  bool user_initiated = false;
};

// What the main frame's navigation rule does with an address: shows it, hands it to the system's
// default handler instead, or refuses it.
enum class NavigationOutcome { show, hand_out, refuse };

// What a page asked to be allowed. Only a notification permission can be put to the user.
// automatic_downloads: several downloads in a row without a click in between (an engine that
// asks about it); refused, the engine stops the page's later downloads without a word.
enum class PermissionKind { notifications, automatic_downloads, other };

// ask_user: the window asks the user, once per origin for the rest of the run (the answer is not
// written anywhere); allow: granted without a question; deny: refused without a question.
enum class PermissionDecision { ask_user, allow, deny };

// Called on the event-loop thread. An address that does not parse never reaches the handlers:
// a navigation goes ahead unasked, a new window is denied unasked.
// The main frame's navigations: true lets one go ahead. It may act (hand the address out), so a
// backend calls it once per main-frame navigation, when it knows that the main frame navigates.
// Hand-outs the player did not ask for are counted by the shell before this is asked (see
// hand_out_gate.h): beyond the count the navigation is refused without asking.
using NavigationHandler = std::function<bool(const Url&)>;
// A frame inside the page navigates: true lets it go ahead. Never acts.
using FrameNavigationHandler = std::function<bool(const Url&)>;
// What NavigationHandler would do, without doing it: for an engine that must answer before it can
// tell the main frame from the frames inside the page.
using NavigationPreview = std::function<NavigationOutcome(const Url&)>;
// A popup's main frame navigates; user_initiated: the engine says the player asked for it (a click,
// a key). True lets it go ahead. May act, so a backend calls it once per such navigation.
using PopupNavigationHandler = std::function<bool(const Url&, bool user_initiated)>;
// What PopupNavigationHandler would do, without doing it.
using PopupNavigationPreview = std::function<NavigationOutcome(const Url&, bool user_initiated)>;
// An empty new-window address arrives as "about:blank".
using NewWindowHandler = std::function<NewWindowResponse(const Url&, const NewWindowFeatures&)>;
using PageLoadHandler = std::function<void(const WebviewWindow&, const Url&, PageLoadEvent)>;
// The page is the address of what asks: the origin of the asking frame where the engine names it
// (WebView2), else the main frame's address when the request came (WebKitGTK). An address that
// does not parse is denied unasked, and without a handler every request is denied.
using PermissionHandler = std::function<PermissionDecision(const Url& page, PermissionKind)>;

// What a backend reports about the engine behind a window, as it reports page loads: only what the
// engine says, never what to do about it. The program's one rule decides that and answers with
// the window operations below (load_url, end_page_process, show_error_page, the hang question,
// restart_engine). Raised on the event-loop thread, never from inside an operation of the rule's.
enum class EngineEvent {
  // The main frame's page process ended on its own: it crashed, ran out of memory, was killed.
  // Not raised for a process that end_page_process ended, nor for a frame's process inside the
  // page. The view then shows nothing that works until something is loaded again.
  page_process_gone,
  // The page does not answer the engine. Raised when it stops answering and again every few
  // seconds for as long as it stays so (WebView2 repeats it by itself; a backend whose engine
  // says it once repeats it with a timer), so that the rule needs no timer of its own.
  page_unresponsive,
  // The page answers again after page_unresponsive.
  page_responsive,
  // The engine itself is gone (WebView2's browser process): every object of the old engine is
  // dead. Only a backend that can make a new engine in the same window raises it.
  engine_gone,
  // The player's answers to the hang question. The backend takes the question away itself as it
  // is answered, then reports the answer.
  hang_wait,
  hang_reload,
};
using EngineEventHandler = std::function<void(const WebviewWindow&, EngineEvent)>;

// A web host whose documents the main frame shows, over one scheme ("http" or "https"), on any
// port or on the scheme's default port only. The host as the URL parser serialises it (lower
// case, IDNA applied).
struct WebHost {
  std::string scheme;
  std::string host;
  bool default_port_only = false;
};

struct InitScript {
  std::string source;
  bool main_frame_only = true;  // runs at document start, before any page script
};

struct WindowSettings {
  std::string label;
  std::string start_page;  // a built-in page path such as "index.html"
  // A built-in page shown in place of a main-frame load that failed, with "Try again". Its text
  // "%FAILED_ADDRESS%" becomes the failed address, HTML-escaped. Empty: the engine's own page.
  std::string error_page;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool centered = false;
  // The window comes back where the player left it: its normal size and place and whether it was
  // maximized, kept in the state folder as it closes (window_place.h). Where that no longer fits,
  // and at the first start, inner_size and centered say where it opens.
  bool keep_place = false;
  std::optional<Rgba> background;  // on the window and on its web view
  std::vector<InitScript> init_scripts;
  NavigationHandler on_navigation;
  FrameNavigationHandler on_frame_navigation;  // unset: frames go wherever the engine lets them
  NavigationPreview preview_navigation;        // unset: every address may be the main frame's
  // Exactly the web hosts that preview_navigation shows. An engine that tells the main frame from
  // the frames inside the page only once a request has left stops every other http(s) document
  // of the main frame before its request is sent; that address then meets on_navigation as usual.
  // Empty: no such stop.
  std::vector<WebHost> main_frame_web_hosts;
  NewWindowHandler on_new_window;
  // Popups: the windows the engine opens for an allowed new-window request. Their main frame's
  // navigations meet these two, their frames on_frame_navigation, their own new-window requests
  // on_new_window; they get no init script and no page load hook. Their title is the shown
  // page's host next to `title` (popup_title.h). Unset: a popup goes wherever the engine lets it.
  PopupNavigationHandler on_popup_navigation;
  PopupNavigationPreview preview_popup_navigation;
  PageLoadHandler on_page_load;
  PermissionHandler on_permission_request;
  EngineEventHandler on_engine_event;  // unset: nothing recovers the page by itself
  // Each popup's engine events, as on_engine_event's, with the popup's own handle: its recovery
  // operations (load_url, end_page_process, show_error_page, the hang question) act on that popup,
  // and its current_url is the address it shows, also once its page process has gone, or the one
  // the error page stands for. Made for each popup as it opens, so that what the handler keeps
  // goes with the popup. A popup's error page keeps the popup's rules and gets no init script; it
  // tries again on a click only. Unset: a popup is left as the engine leaves it.
  std::function<EngineEventHandler()> popup_engine_events;
};

using WindowId = std::uint64_t;
using ScriptResultHandler = std::function<void(Result<std::string> json)>;

// A window and its one web view. Copies refer to the same window. Every operation may be called
// from any thread: off the event-loop thread it is carried to that thread, in call order.
class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<AppCore> core, WindowId id, std::string label);

  const std::string& label() const { return label_; }
  AppHandle app_handle() const;

  // The web view's current address. Blocks a caller off the event-loop thread until answered.
  // Fails while the web view shows an engine error page: that document is not the address's.
  Result<Url> current_url() const;
  // Accepted or refused; the script's result is not returned.
  Status evaluate_script(std::string script) const;
  // Accepted or refused. When accepted, on_result is called once, later, on the event-loop thread:
  // with the script's completion value as JSON text, or an error (the script threw, the page went
  // away, the engine could not run it).
  Status evaluate_script(std::string script, ScriptResultHandler on_result) const;
  Status unminimize() const;
  Status show() const;
  Status set_focus() const;

  // What the page-recovery rule does with a window (see EngineEvent). Each goes through the
  // window's navigation rules like any other load; each is carried to the event-loop thread.
  // Loads the address in the main frame, also when the page's process is gone (a new one starts).
  Status load_url(std::string address) const;
  // Loads the window's start page (WindowSettings::start_page).
  Status load_start_page() const;
  // Ends the main frame's page process, hung or not, without raising page_process_gone; the view
  // shows nothing until the next load_url.
  Status end_page_process() const;
  // Shows the built-in error page (WindowSettings::error_page) in place of the page, offering
  // "Try again" for the address (empty: the start page). Its own load is reported to no handler.
  Status show_error_page(std::string failed_address) const;
  // The question "the page is not responding: Wait or Reload", in the player's language
  // (ui_text.h), answered by EngineEvent::hang_wait or hang_reload. Showing it twice shows it once;
  // hiding it when it is not shown does nothing.
  Status show_hang_question() const;
  Status hide_hang_question() const;
  // Makes a new engine for the window with everything the first one had, and opens the start page,
  // as build_window does; retries and tells the player when it cannot. Only after engine_gone.
  Status restart_engine() const;

 private:
  std::shared_ptr<AppCore> core_;
  WindowId id_;
  std::string label_;
};

}  // namespace shell
