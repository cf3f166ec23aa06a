#include "shell/win32/window/popup_window.h"

#include <algorithm>
#include <utility>

#include "shell/event_log.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/handles.h"
#include "shell/win32/local_pages.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "shell/win32/window/browser_keys.h"
#include "shell/win32/window/certificate_errors.h"
#include "shell/win32/window/context_menu.h"
#include "shell/win32/window/downloads.h"
#include "shell/win32/window/event_registrations.h"
#include "shell/win32/window/permission_question.h"
#include "shell/win32/window/popup_page_watch.h"
#include "shell/win32/window/title_bar.h"
#include "shell/win32/window/web_view_messages.h"
#include "shell/win32/window/web_view_settings.h"
#include "shell/win32/window/web_view_visibility.h"
#include "shell/win32/window/window_geometry.h"

namespace shell::win32 {
namespace {

constexpr DWORD POPUP_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD POPUP_EX_STYLE = WS_EX_APPWINDOW;  // its own taskbar button, though owned
constexpr LogicalSize DEFAULT_POPUP_SIZE{800, 600};
constexpr double MIN_POPUP_EDGE = 100;
constexpr double MAX_POPUP_EDGE = 16384;
// A controller the opener's environment refused is asked of it again, this often in all, this far
// apart: the runtime may refuse for a moment (ERROR_INVALID_STATE, rarely E_UNEXPECTED).
constexpr int CONTROLLER_TRIES = 4;
constexpr UINT CONTROLLER_RETRY_MS = 250;
constexpr UINT_PTR CONTROLLER_RETRY_TIMER = 1;

}  // namespace

NewWindowRequest read_new_window_request(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  NewWindowRequest request;
  request.uri = read_string(args, &wv2::ICoreWebView2NewWindowRequestedEventArgsVtbl::get_Uri);
  BOOL user = FALSE;
  request.features.user_initiated =
      SUCCEEDED(args->lpVtbl->get_IsUserInitiated(args, &user)) && user != FALSE;
  ComPtr<wv2::ICoreWebView2WindowFeatures> requested;
  if (SUCCEEDED(args->lpVtbl->get_WindowFeatures(args, requested.put())) && requested) {
    wv2::ICoreWebView2WindowFeatures* f = requested.get();
    BOOL has = FALSE;
    UINT32 a = 0;
    UINT32 b = 0;
    if (SUCCEEDED(f->lpVtbl->get_HasSize(f, &has)) && has &&
        SUCCEEDED(f->lpVtbl->get_Width(f, &a)) && SUCCEEDED(f->lpVtbl->get_Height(f, &b))) {
      request.features.size = LogicalSize{static_cast<double>(a), static_cast<double>(b)};
    }
    if (SUCCEEDED(f->lpVtbl->get_HasPosition(f, &has)) && has &&
        SUCCEEDED(f->lpVtbl->get_Left(f, &a)) && SUCCEEDED(f->lpVtbl->get_Top(f, &b))) {
      request.features.position = LogicalPosition{static_cast<double>(a), static_cast<double>(b)};
    }
  }
  return request;
}

// One popup: its window, and the web view made for the request that opened it.
class PopupWindow : public std::enable_shared_from_this<PopupWindow> {
 public:
  PopupWindow(std::weak_ptr<Popups> popups, const PopupRules& rules)
      : popups_(std::move(popups)),
        rules_(rules),
        watch_(std::make_shared<PopupPageWatch>(rules.opened ? rules.opened() : PlatformPopup{},
                                                rules.error_page_url, rules.error_page_html)) {}
  ~PopupWindow() {
    finish_request(false);
    release_web_view();
    if (hwnd_ != nullptr) {
      // Gone before its window: the window's last messages must not reach it.
      set_window_data(hwnd_, nullptr);
      DestroyWindow(std::exchange(hwnd_, nullptr));
    }
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  // Makes the window and starts its web view; the request waits on its deferral meanwhile.
  bool open(HWND owner, wv2::ICoreWebView2Environment* environment,
            wv2::ICoreWebView2NewWindowRequestedEventArgs* args, const NewWindowFeatures& features);
  void close() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }

 private:
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool make_window(HWND owner, const NewWindowFeatures& features);
  HRESULT ask_for_controller();
  void on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
  void try_again_or_give_up(HRESULT result);
  // Keeps the controller and readies its web view as every popup's; false without a web view.
  bool take_web_view(ComPtr<wv2::ICoreWebView2Controller> controller);
  HRESULT add_event_handlers(wv2::ICoreWebView2* webview);
  WebViewEventHandlers event_handlers();
  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_content_loading(wv2::ICoreWebView2ContentLoadingEventArgs* args);
  HRESULT on_navigation_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_close_requested(IUnknown* args);
  // Answers the page's request: with this window's web view, or as denied. Once.
  void finish_request(bool with_window);
  void show_title();
  void release_web_view();
  static Result<const wchar_t*> window_class(std::optional<Rgba> background);

  std::weak_ptr<Popups> popups_;
  PopupRules rules_;
  HWND hwnd_ = nullptr;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs> request_;
  ComPtr<wv2::ICoreWebView2Deferral> deferral_;
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  ComPtr<wv2::ICoreWebView2> webview_;
  int controller_tries_ = 0;
  EventRegistrations registrations_;
  // The runtime's questions: the downloads its pages start, the permissions they ask for.
  std::shared_ptr<Downloads> downloads_;
  std::shared_ptr<PermissionQuestion> permissions_;
  BrowserKeys keys_;
  ContextMenu context_menu_;               // without the items that save past the download rule
  CertificateErrors certificate_errors_;   // a bad certificate is never passed
  std::shared_ptr<PopupPageWatch> watch_;  // its page's recovery
};

bool PopupWindow::open(HWND owner, wv2::ICoreWebView2Environment* environment,
                       wv2::ICoreWebView2NewWindowRequestedEventArgs* args,
                       const NewWindowFeatures& features) {
  environment_ = ComPtr<wv2::ICoreWebView2Environment>::retain(environment);
  request_ = ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs>::retain(args);
  if (FAILED(args->lpVtbl->GetDeferral(args, deferral_.put())) || !deferral_) return false;
  if (!make_window(owner, features) || FAILED(ask_for_controller())) return false;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  return true;
}

bool PopupWindow::make_window(HWND owner, const NewWindowFeatures& features) {
  auto class_name = window_class(rules_.background);
  if (!class_name) return false;
  // A page's place and size are wishes: the popup stays whole on the main window's screen, as
  // browsers keep popups, so that no page hides one off the screen or slides its title bar away.
  const UINT dpi = dpi_for_window(owner);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  LogicalSize client = features.size.value_or(DEFAULT_POPUP_SIZE);
  client.width = std::clamp(client.width, MIN_POPUP_EDGE, MAX_POPUP_EDGE);
  client.height = std::clamp(client.height, MIN_POPUP_EDGE, MAX_POPUP_EDGE);
  SIZE size = window_size_for_client(client, POPUP_STYLE, POPUP_EX_STYLE, dpi);
  size.cx = std::min<LONG>(size.cx, work.right - work.left);
  size.cy = std::min<LONG>(size.cy, work.bottom - work.top);
  POINT origin{CW_USEDEFAULT, CW_USEDEFAULT};
  if (features.position) {
    origin = POINT{std::clamp<LONG>(scale(std::min(features.position->x, MAX_POPUP_EDGE), dpi),
                                    work.left, std::max<LONG>(work.left, work.right - size.cx)),
                   std::clamp<LONG>(scale(std::min(features.position->y, MAX_POPUP_EDGE), dpi),
                                    work.top, std::max<LONG>(work.top, work.bottom - size.cy))};
  }
  const std::wstring title = to_wide(rules_.title ? rules_.title("about:blank") : std::string());
  // Owned by the main window: it closes with it and stays in front of it.
  if (CreateWindowExW(POPUP_EX_STYLE, *class_name, title.c_str(), POPUP_STYLE, origin.x, origin.y,
                      size.cx, size.cy, owner, nullptr, GetModuleHandleW(nullptr),
                      this) == nullptr) {
    return false;
  }
  show_window_icons(hwnd_, rules_.icons);
  if (rules_.dark_title_bar) ask_for_dark_title_bar(hwnd_);
  return true;
}

// Only a web view of the opener's environment can become the page's new window, so that a
// payment or card-check window keeps window.opener and the form posts back to the page: the
// popup is made there or not at all, never on an environment of its own.
HRESULT PopupWindow::ask_for_controller() {
  ++controller_tries_;
  std::weak_ptr<PopupWindow> weak = weak_from_this();
  auto handler = make_handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              wv2::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak](HRESULT result, wv2::ICoreWebView2Controller* controller) {
        if (auto popup = weak.lock()) popup->on_controller(result, controller);
        return S_OK;
      });
  wv2::ICoreWebView2Environment* environment = environment_.get();
  return environment->lpVtbl->CreateCoreWebView2Controller(environment, hwnd_, handler.get());
}

void PopupWindow::on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller) {
  if (hwnd_ == nullptr) {
    finish_request(false);
    return;
  }
  if (FAILED(result) || controller == nullptr) {
    try_again_or_give_up(FAILED(result) ? result : E_POINTER);
    return;
  }
  if (!take_web_view(ComPtr<wv2::ICoreWebView2Controller>::retain(controller))) {
    finish_request(false);
    close();
    return;
  }
  // The web view becomes the page's new window before anything is registered on its requests:
  // the runtime takes resource handlers only after that.
  wv2::ICoreWebView2NewWindowRequestedEventArgs* args = request_.get();
  if (FAILED(args->lpVtbl->put_NewWindow(args, webview_.get())) ||
      FAILED(add_event_handlers(webview_.get()))) {
    finish_request(false);
    close();
    return;
  }
  watch_->attach(hwnd_, webview_.get());
  finish_request(true);
}

void PopupWindow::try_again_or_give_up(HRESULT result) {
  // E_ABORT: the window went meanwhile.
  if (result != E_ABORT && controller_tries_ < CONTROLLER_TRIES) {
    SetTimer(hwnd_, CONTROLLER_RETRY_TIMER, CONTROLLER_RETRY_MS, nullptr);
    return;
  }
  finish_request(false);
  close();
  if (result == E_ABORT) return;
  log_event("popup.not-made", {{"code", hresult_text(result)}, {"tries", controller_tries_}});
  if (rules_.not_made) rules_.not_made();
}

bool PopupWindow::take_web_view(ComPtr<wv2::ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  wv2::ICoreWebView2Controller* raw = controller_.get();
  if (FAILED(raw->lpVtbl->get_CoreWebView2(raw, webview_.put())) || !webview_) return false;
  if (rules_.background) {
    // The colour shown before the first paint of every page, as in the main window.
    auto controller2 =
        controller_.query<wv2::ICoreWebView2Controller2>(wv2::IID_ICoreWebView2Controller2);
    if (controller2) {
      const Rgba& c = *rules_.background;
      controller2.get()->lpVtbl->put_DefaultBackgroundColor(
          controller2.get(), wv2::Color{c.alpha, c.red, c.green, c.blue});
    }
  }
  // Settings count only when made before the web view becomes the page's new window.
  apply_web_view_settings(webview_.get());
  show_web_view(raw, hwnd_);
  keys_ = BrowserKeys::attach(raw, hwnd_);
  return true;
}

void PopupWindow::finish_request(bool with_window) {
  if (!deferral_) return;
  if (!with_window && request_) request_.get()->lpVtbl->put_Handled(request_.get(), TRUE);
  deferral_.get()->lpVtbl->Complete(deferral_.get());
  deferral_.reset();
  request_.reset();
}

HRESULT PopupWindow::add_event_handlers(wv2::ICoreWebView2* webview) {
  downloads_ = std::make_shared<Downloads>(hwnd_);
  permissions_ = std::make_shared<PermissionQuestion>(hwnd_, rules_.on_permission_request);
  // Without the filters the built-in pages would be asked of the network.
  if (const HRESULT hr = add_local_page_filters(webview); FAILED(hr)) return hr;
  if (const auto refused = registrations_.add(webview, event_handlers())) return refused->code;
  for (const HRESULT hr : {downloads_->attach(webview), permissions_->attach(webview)}) {
    if (FAILED(hr)) return hr;
  }
  context_menu_.attach(webview);
  certificate_errors_.attach(webview);
  return S_OK;
}

WebViewEventHandlers PopupWindow::event_handlers() {
  const std::weak_ptr<PopupWindow> weak = weak_from_this();
  return {
      .navigation_starting =
          navigation_rule_handler(while_alive(weak, &PopupWindow::on_navigation_starting)),
      .frame_navigation_starting = frame_rule_handler(
          rules_.on_frame_navigation,
          [weak_downloads = std::weak_ptr<Downloads>(downloads_)](const NavigationAsked& asked) {
            if (const auto downloads = weak_downloads.lock())
              downloads->saw(asked.uri, {.user_gesture = asked.user_initiated},
                             asked.navigation_id);
          }),
      .content_loading = handler_of<wv2::ICoreWebView2ContentLoadingEventHandler,
                                    wv2::IID_ICoreWebView2ContentLoadingEventHandler>(
          weak, &PopupWindow::on_content_loading),
      .navigation_completed = handler_of<wv2::ICoreWebView2NavigationCompletedEventHandler,
                                         wv2::IID_ICoreWebView2NavigationCompletedEventHandler>(
          weak, &PopupWindow::on_navigation_completed),
      .new_window_requested = new_window_rule_handler(
          [popups = popups_](wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
            const auto all = popups.lock();
            return all ? all->on_new_window_requested(args) : args->lpVtbl->put_Handled(args, TRUE);
          }),
      .web_resource_requested = handler_of<wv2::ICoreWebView2WebResourceRequestedEventHandler,
                                           wv2::IID_ICoreWebView2WebResourceRequestedEventHandler>(
          weak, &PopupWindow::on_resource),
      .process_failed = handler_of<wv2::ICoreWebView2ProcessFailedEventHandler,
                                   wv2::IID_ICoreWebView2ProcessFailedEventHandler>(
          weak, &PopupWindow::on_process_failed),
      .web_message_received = {},  // no page call reaches a popup
      .window_close_requested = handler_of<wv2::ICoreWebView2WindowCloseRequestedEventHandler,
                                           wv2::IID_ICoreWebView2WindowCloseRequestedEventHandler>(
          weak, &PopupWindow::on_close_requested),
  };
}

// The title follows the document shown: set when a new one commits, and again when a navigation
// ends (a refused or failed one leaves the page, and its host, as they were).
HRESULT PopupWindow::on_content_loading(wv2::ICoreWebView2ContentLoadingEventArgs*) {
  show_title();
  return S_OK;
}

HRESULT PopupWindow::on_navigation_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
  show_title();
  BOOL success = FALSE;
  watch_->navigation_completed(SUCCEEDED(args->lpVtbl->get_IsSuccess(args, &success)) &&
                               success != FALSE);
  return S_OK;
}

HRESULT PopupWindow::on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  // The environment lives as long as the popup that answers from it.
  return answer_local_page_request(environment_.get(), rules_.assets, args,
                                   watch_->filled_error_page());
}

HRESULT PopupWindow::on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  return watch_->on_process_failed(args);
}

// The page is done with its window (a payment or card check closing itself): the popup closes,
// its web view first, once the runtime's handler has returned.
HRESULT PopupWindow::on_close_requested(IUnknown*) {
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  return S_OK;
}

HRESULT PopupWindow::on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  if (!rules_.on_navigation) return S_OK;
  const auto [uri, user_initiated, navigation_id] = read_navigation(args);
  if (watch_->is_own_error_page(uri)) return S_OK;
  if (!rules_.on_navigation(uri, user_initiated)) {
    args->lpVtbl->put_Cancel(args, TRUE);
    return S_OK;
  }
  watch_->navigation_allowed();
  // A popup's page may be on any host: it downloads only what the player asked for.
  downloads_->saw(uri, {.user_gesture = user_initiated}, navigation_id);
  return S_OK;
}

void PopupWindow::show_title() {
  if (hwnd_ == nullptr || !webview_ || !rules_.title) return;
  // While the error page shows, the host of the address it stands for.
  const std::string source =
      watch_->shown(read_string(webview_.get(), &wv2::ICoreWebView2Vtbl::get_Source));
  SetWindowTextW(hwnd_, to_wide(rules_.title(source)).c_str());
}

// Registered once, with the background of the first popup: one program has one background.
Result<const wchar_t*> PopupWindow::window_class(std::optional<Rgba> background) {
  static constexpr const wchar_t* NAME = L"KestrovaShellPopup";
  static const bool registered = [background] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc =
        &owned_window_proc<PopupWindow, &PopupWindow::hwnd_, &PopupWindow::handle>;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The brush belongs to the class for the life of the process.
    window_class.hbrBackground =
        background ? CreateSolidBrush(RGB(background->red, background->green, background->blue))
                   : GetSysColorBrush(COLOR_WINDOW);
    window_class.lpszClassName = NAME;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return fail("the popup window class could not be registered");
  return NAME;
}

void PopupWindow::release_web_view() {
  if (downloads_) downloads_->detach();
  if (permissions_) permissions_->detach();
  context_menu_.detach();
  certificate_errors_.detach();
  registrations_.remove_all();
  keys_.detach();
  if (controller_) controller_.get()->lpVtbl->Close(controller_.get());
  webview_.reset();
  controller_.reset();
}

LRESULT PopupWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = hwnd_;
  if (watch_->handle(message, wparam)) return 0;
  switch (message) {
    case WM_SIZE:
    case WM_MOVE:
    case WM_MOVING:
    case WM_SETFOCUS:
      pass_to_controller(controller_.get(), hwnd, message, wparam);
      break;
    case WM_DPICHANGED:
      move_to_suggested_rect(hwnd, lparam);
      show_window_icons(hwnd, rules_.icons);
      return 0;
    case WM_TIMER:
      if (wparam != CONTROLLER_RETRY_TIMER) break;
      KillTimer(hwnd, CONTROLLER_RETRY_TIMER);
      if (const HRESULT hr = ask_for_controller(); FAILED(hr)) try_again_or_give_up(hr);
      return 0;
    case WM_DESTROY:
      watch_->detach();
      finish_request(false);
      release_web_view();
      break;
    case WM_NCDESTROY: {
      set_window_data(hwnd, nullptr);
      hwnd_ = nullptr;
      // Kept alive until this message is done with it.
      const std::shared_ptr<PopupWindow> self = weak_from_this().lock();
      if (const auto popups = popups_.lock()) popups->forget(this);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Popups::Popups(HWND owner, ComPtr<wv2::ICoreWebView2Environment> environment, PopupRules rules)
    : owner_(owner), environment_(std::move(environment)), rules_(std::move(rules)) {}

Popups::~Popups() {
  close_all();
}

HRESULT Popups::on_new_window_requested(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  const NewWindowRequest request = read_new_window_request(args);
  const NewWindowResponse response = rules_.on_new_window
                                         ? rules_.on_new_window(request.uri, request.features)
                                         : NewWindowResponse::deny;
  // Left unanswered, the runtime would open a window of its own that no rule of ours governs:
  // every request is either denied or given a popup of ours.
  if (response == NewWindowResponse::deny || !environment_) {
    return args->lpVtbl->put_Handled(args, TRUE);
  }
  auto popup = std::make_shared<PopupWindow>(weak_from_this(), rules_);
  if (!popup->open(owner_, environment_.get(), args, request.features)) {
    // Denied; a deferral already taken completes as the popup is let go.
    return args->lpVtbl->put_Handled(args, TRUE);
  }
  open_.push_back(std::move(popup));
  return S_OK;
}

void Popups::forget(const PopupWindow* popup) {
  std::erase_if(open_, [popup](const std::shared_ptr<PopupWindow>& p) { return p.get() == popup; });
}

void Popups::close_all() {
  for (const std::shared_ptr<PopupWindow>& popup : std::exchange(open_, {})) popup->close();
}

}  // namespace shell::win32
