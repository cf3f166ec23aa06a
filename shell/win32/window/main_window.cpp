#include "shell/win32/window/main_window.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "shell/assets.h"
#include "shell/error_page.h"
#include "shell/json.h"
#include "shell/local_page.h"
#include "shell/page_call_origin.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "shell/win32/handles.h"
#include "shell/win32/local_pages.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "shell/win32/window/downloads.h"
#include "shell/win32/window/permission_question.h"
#include "shell/win32/window/place_keeper.h"
#include "shell/win32/window/popup_window.h"
#include "shell/win32/window/renderer_events.h"
#include "shell/win32/window/title_bar.h"
#include "shell/win32/window/web_view_messages.h"
#include "shell/win32/window/web_view_settings.h"
#include "shell/win32/window/web_view_visibility.h"
#include "shell/win32/window/window_geometry.h"

namespace shell::win32 {
namespace {

constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
// Work the window posts itself, so that it runs after the runtime's handler has returned.
constexpr UINT WM_ENGINE_EVENT = WM_APP + 0x162;
constexpr DWORD WINDOW_EX_STYLE = 0;

// The engine runs a document script in every frame; one for the main frame only is fenced so
// that it does nothing in a frame.
std::string document_script(const InitScript& script) {
  if (!script.main_frame_only) return script.source;
  return std::string(R"js(if (window === window.top) {
)js") + script.source +
         R"js(
})js";
}

// A dark window gets a dark title bar: light on dark reads as a white band over the page.
bool is_dark(std::optional<Rgba> background) {
  return background && background->red + background->green + background->blue < 3 * 128;
}

}  // namespace

Result<std::wstring> MainWindow::window_class(std::optional<Rgba> background) {
  static std::map<std::uint32_t, std::wstring> registered;
  const std::uint32_t key =
      background ? (0x1000000u | static_cast<std::uint32_t>(background->red) << 16 |
                    static_cast<std::uint32_t>(background->green) << 8 | background->blue)
                 : 0u;
  if (auto found = registered.find(key); found != registered.end()) return found->second;

  wchar_t name[48];
  std::swprintf(name, 48, L"KestrovaShellWindow-%06X", key);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc =
      &owned_window_proc<MainWindow, &MainWindow::hwnd_, &MainWindow::handle>;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The brush belongs to the class for the life of the process.
  window_class.hbrBackground =
      background ? CreateSolidBrush(RGB(background->red, background->green, background->blue))
                 : GetSysColorBrush(COLOR_WINDOW);
  window_class.lpszClassName = name;
  if (RegisterClassExW(&window_class) == 0) return std::unexpected(last_error("RegisterClassExW"));
  return registered.emplace(key, name).first->second;
}

MainWindow::MainWindow(PlatformWindow window, Context context)
    : window_(std::move(window)), context_(std::move(context)) {
  const WindowSettings& settings = *window_.settings;
  label_ = settings.label;
  title_ = settings.title;
  init_scripts_ = settings.init_scripts;
  min_size_ = settings.min_inner_size;
  max_size_ = settings.max_inner_size;
  background_ = settings.background;
}

MainWindow::~MainWindow() {
  destroy();
}

void MainWindow::destroy() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void MainWindow::discard() {
  context_.on_destroyed = nullptr;
  destroy();
}

Result<std::shared_ptr<MainWindow>> MainWindow::create(PlatformWindow window, Context context) {
  const WindowSettings& settings = *window.settings;
  auto class_name = window_class(settings.background);
  if (!class_name) return std::unexpected(class_name.error());

  std::shared_ptr<MainWindow> host(new MainWindow(std::move(window), std::move(context)));
  host->engine_lifecycle_ = std::make_shared<EngineLifecycle>(host, host->context_.user_data_folder,
                                                              host->context_.environment);
  host->hang_question_ = host->make_hang_question();
  const UINT dpi = dpi_for_primary_monitor();
  SIZE size = window_size_for_client(settings.inner_size, WINDOW_STYLE, WINDOW_EX_STYLE, dpi);
  POINT origin{CW_USEDEFAULT, CW_USEDEFAULT};
  OpeningPlace opening;
  if (settings.keep_place) {
    opening = opening_place(host->window_.saved_place);
    size = fitted_default_size(size);
  }
  if (settings.centered) origin = centered_origin(size, primary_work_area());
  if (opening.rect) {
    // Made on its own rectangle, the window is born at the DPI of the monitor it lands on.
    origin = POINT{opening.rect->left, opening.rect->top};
    size = SIZE{opening.rect->right - opening.rect->left, opening.rect->bottom - opening.rect->top};
  }

  const HWND hwnd = CreateWindowExW(
      WINDOW_EX_STYLE, class_name->c_str(), to_wide(settings.title).c_str(), WINDOW_STYLE, origin.x,
      origin.y, size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), host.get());
  if (hwnd == nullptr) return std::unexpected(last_error("CreateWindowExW"));
  host->engine_lifecycle_->set_window(hwnd, host->title_);
  fit_to_own_monitor(hwnd, settings.inner_size, WINDOW_STYLE, WINDOW_EX_STYLE, dpi,
                     settings.centered);
  host->hang_question_->attach(hwnd, nullptr);
  show_window_icons(hwnd, host->icons());
  if (is_dark(settings.background)) ask_for_dark_title_bar(hwnd);
  show_at_place(hwnd, opening);
  UpdateWindow(hwnd);
  return host;
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = hwnd_;
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = message_data<MINMAXINFO>(lparam);
      const UINT dpi = dpi_for_window(hwnd);
      if (min_size_) {
        const SIZE min = window_size_for_client(*min_size_, WINDOW_STYLE, WINDOW_EX_STYLE, dpi);
        info->ptMinTrackSize = POINT{min.cx, min.cy};
      }
      if (max_size_) {
        const SIZE max = window_size_for_client(*max_size_, WINDOW_STYLE, WINDOW_EX_STYLE, dpi);
        info->ptMaxTrackSize = POINT{max.cx, max.cy};
      }
      return 0;
    }
    case WM_DPICHANGED:
      move_to_suggested_rect(hwnd, lparam);
      show_window_icons(hwnd, icons());
      return 0;
    case WM_SIZE:
    case WM_MOVE:
    case WM_MOVING:
    case WM_SETFOCUS:
      pass_to_controller(engine_lifecycle_->controller(), hwnd, message, wparam);
      break;
    case WM_ENGINE_EVENT:
      if (window_.on_engine_event) {
        const std::shared_ptr<MainWindow> self = shared_from_this();
        window_.on_engine_event(static_cast<EngineEvent>(wparam));
      }
      return 0;
    case WM_DESTROY:
      on_destroy();
      break;
    case WM_NCDESTROY: {
      set_window_data(hwnd, nullptr);
      hwnd_ = nullptr;
      engine_lifecycle_->set_window(nullptr, title_);
      hang_question_->detach();
      if (context_.on_destroyed) context_.on_destroyed(window_.id);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void MainWindow::on_destroy() {
  if (window_.keep_place) {
    if (const auto place = current_place(hwnd_)) window_.keep_place(*place);
  }
  if (popups_) popups_->close_all();
  engine_lifecycle_->stop_starting();
  remove_event_handlers();
  keys_.detach();
  engine_lifecycle_->close_web_view();
}

void MainWindow::start_engine() {
  engine_lifecycle_->start();
}

bool MainWindow::done() const {
  return engine_lifecycle_->ready() || engine_lifecycle_->failure().has_value() || hwnd_ == nullptr;
}

bool MainWindow::closed_early() const {
  return hwnd_ == nullptr && !engine_lifecycle_->failure().has_value();
}

Status MainWindow::outcome() const {
  if (const auto& failure = engine_lifecycle_->failure()) return std::unexpected(failure->error);
  if (hwnd_ == nullptr) return fail("the window was closed while its web view was being made");
  return {};
}

std::shared_ptr<HangQuestion> MainWindow::make_hang_question() {
  std::weak_ptr<MainWindow> weak = weak_from_this();
  return std::make_shared<HangQuestion>(
      [weak](EngineEvent event) {
        if (const auto window = weak.lock()) window->report(event);
      },
      [weak](EngineEvent answer) {
        const auto window = weak.lock();
        if (window && window->window_.on_engine_event) window->window_.on_engine_event(answer);
      });
}

void MainWindow::let_go_of_web_view(bool alive) {
  // The popups run on the same browser process: they close with the window's web view.
  if (popups_) popups_->close_all();
  popups_.reset();
  if (alive) {
    remove_event_handlers();
    keys_.detach();
  } else {
    // What was registered on a dead web view went with the runtime.
    registrations_.forget();
    context_menu_.forget();
    certificate_errors_.forget();
    keys_.forget();
  }
  downloads_.reset();
  permissions_.reset();
  scripts_pending_ = 0;
  loads_.forget_navigations();
  page_gone_ = false;
  hang_question_->forget_web_view();
}

void MainWindow::set_up_web_view() {
  set_background_colour();
  wv2::ICoreWebView2Controller* controller = engine_lifecycle_->controller();
  apply_web_view_settings(engine_lifecycle_->web_view());
  show_web_view(controller, hwnd_);
  keys_ = BrowserKeys::attach(controller, hwnd_);
  hang_question_->attach(hwnd_, engine_lifecycle_->web_view());
  make_popups();
  if (!add_event_handlers() || !add_document_scripts()) return;
  // The first document must already carry every script: the start page waits for the last
  // registration to answer.
  if (scripts_pending_ == 0) navigate_to_start_page();
}

void MainWindow::set_background_colour() {
  if (!background_) return;
  // The colour shown before the first paint of every page.
  auto controller = ComPtr<wv2::ICoreWebView2Controller>::retain(engine_lifecycle_->controller());
  auto controller2 =
      controller.query<wv2::ICoreWebView2Controller2>(wv2::IID_ICoreWebView2Controller2);
  if (!controller2) return;
  const wv2::Color colour{background_->alpha, background_->red, background_->green,
                          background_->blue};
  controller2.get()->lpVtbl->put_DefaultBackgroundColor(controller2.get(), colour);
}

void MainWindow::make_popups() {
  // The windows its pages open are of our making, so that a rule of ours decides where they go.
  PopupRules rules{.on_new_window = window_.on_new_window,
                   .on_navigation = window_.on_popup_navigation,
                   .on_frame_navigation = window_.on_frame_navigation,
                   .title = window_.popup_title,
                   .on_permission_request = window_.on_permission_request,
                   .assets = {},
                   .icons = icons(),
                   .dark_title_bar = is_dark(background_),
                   .background = background_,
                   .not_made =
                       [engine = std::weak_ptr<EngineLifecycle>(engine_lifecycle_)] {
                         if (const auto lifecycle = engine.lock()) lifecycle->popup_not_made();
                       },
                   .opened = window_.popup_opened,
                   .error_page_url = window_.error_page_url,
                   .error_page_html = window_.error_page_html};
  if (context_.config != nullptr) rules.assets = context_.config->assets;
  popups_ = std::make_shared<Popups>(
      hwnd_, ComPtr<wv2::ICoreWebView2Environment>::retain(engine_lifecycle_->environment()),
      std::move(rules));
}

Status MainWindow::add_document_scripts() {
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  std::weak_ptr<MainWindow> weak = weak_from_this();
  // Kept: a web view made again after its browser process has gone needs them all again.
  scripts_pending_ = 0;
  const unsigned generation = engine_lifecycle_->web_view_generation();
  // The program's scripts, then the shell's own word of the player's clicks (page_gestures.h).
  std::vector<InitScript> scripts = init_scripts_;
  if (std::string gestures = gestures_.script(); !gestures.empty()) {
    scripts.push_back({std::move(gestures), true});
  }
  for (const InitScript& script : scripts) {
    // Runs at document start, before the document's own scripts.
    auto done =
        make_handler<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     wv2::IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [weak, generation](HRESULT result, LPCWSTR) {
              if (auto host = weak.lock()) host->on_document_script_added(generation, result);
              return S_OK;
            });
    const HRESULT hr = webview->lpVtbl->AddScriptToExecuteOnDocumentCreated(
        webview, to_wide(document_script(script)).c_str(), done.get());
    if (FAILED(hr)) {
      fail_build("WebView2: document script", hr);
      return fail("document script");
    }
    ++scripts_pending_;
  }
  return {};
}

void MainWindow::on_document_script_added(unsigned generation, HRESULT result) {
  if (hwnd_ == nullptr || engine_lifecycle_->failure() ||
      generation != engine_lifecycle_->web_view_generation() || scripts_pending_ == 0) {
    return;
  }
  if (FAILED(result)) {
    fail_build("WebView2: document script", result);
    return;
  }
  if (--scripts_pending_ == 0) navigate_to_start_page();
}

void MainWindow::navigate_to_start_page() {
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  const HRESULT navigated = webview->lpVtbl->Navigate(webview, to_wide(window_.start_url).c_str());
  if (FAILED(navigated)) {
    fail_build("WebView2: start page", navigated);
    return;
  }
  engine_lifecycle_->mark_ready();
}

Status MainWindow::add_event_handlers() {
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  if (!downloads_) downloads_ = std::make_shared<Downloads>(hwnd_);
  if (!permissions_) {
    permissions_ = std::make_shared<PermissionQuestion>(hwnd_, window_.on_permission_request);
  }
  // Without the filters the built-in pages would be asked of the network.
  if (const HRESULT hr = add_local_page_filters(webview); FAILED(hr)) {
    fail_build("WebView2: resource filter", hr);
    return fail("resource filter");
  }
  if (const auto refused = registrations_.add(webview, event_handlers())) {
    fail_build(std::string("WebView2: ") + refused->event, refused->code);
    return fail(refused->event);
  }
  // The runtime's questions get the program's answers.
  for (const auto& [hr, what] : {std::pair{downloads_->attach(webview), "DownloadStarting"},
                                 std::pair{permissions_->attach(webview), "PermissionRequested"}}) {
    if (FAILED(hr)) {
      fail_build(std::string("WebView2: ") + what, hr);
      return fail(what);
    }
  }
  // Newer runtimes only: without them the runtime's own menu and certificate page show.
  context_menu_.attach(webview);
  certificate_errors_.attach(webview);
  return {};
}

WebViewEventHandlers MainWindow::event_handlers() {
  const std::weak_ptr<MainWindow> weak = weak_from_this();
  return {
      .navigation_starting =
          navigation_rule_handler(while_alive(weak, &MainWindow::on_navigation_starting)),
      .frame_navigation_starting = frame_rule_handler(
          window_.on_frame_navigation,
          [weak_downloads = std::weak_ptr<Downloads>(downloads_)](const NavigationAsked& asked) {
            if (const auto downloads = weak_downloads.lock())
              downloads->saw(asked.uri, {.user_gesture = asked.user_initiated},
                             asked.navigation_id);
          }),
      .content_loading = handler_of<wv2::ICoreWebView2ContentLoadingEventHandler,
                                    wv2::IID_ICoreWebView2ContentLoadingEventHandler>(
          weak, &MainWindow::on_content_loading),
      .navigation_completed = handler_of<wv2::ICoreWebView2NavigationCompletedEventHandler,
                                         wv2::IID_ICoreWebView2NavigationCompletedEventHandler>(
          weak, &MainWindow::on_navigation_completed),
      .new_window_requested =
          new_window_rule_handler(while_alive(weak, &MainWindow::on_new_window)),
      .web_resource_requested = handler_of<wv2::ICoreWebView2WebResourceRequestedEventHandler,
                                           wv2::IID_ICoreWebView2WebResourceRequestedEventHandler>(
          weak, &MainWindow::on_resource),
      .process_failed = handler_of<wv2::ICoreWebView2ProcessFailedEventHandler,
                                   wv2::IID_ICoreWebView2ProcessFailedEventHandler>(
          weak, &MainWindow::on_process_failed),
      .web_message_received = handler_of<wv2::ICoreWebView2WebMessageReceivedEventHandler,
                                         wv2::IID_ICoreWebView2WebMessageReceivedEventHandler>(
          weak, &MainWindow::on_web_message),
      // window.close() from the main window's page is ignored, as browsers ignore it in a window
      // no script opened.
      .window_close_requested = {},
  };
}

void MainWindow::remove_event_handlers() {
  if (downloads_) downloads_->detach();
  if (permissions_) permissions_->detach();
  context_menu_.detach();
  certificate_errors_.detach();
  registrations_.remove_all();
}

HRESULT MainWindow::on_content_loading(wv2::ICoreWebView2ContentLoadingEventArgs* args) {
  // Whether it is the runtime's error page is what tells a failed load from one that stopped.
  std::optional<std::uint64_t> id;
  if (UINT64 read = 0; SUCCEEDED(args->lpVtbl->get_NavigationId(args, &read))) id = read;
  BOOL error_page = FALSE;
  if (FAILED(args->lpVtbl->get_IsErrorPage(args, &error_page))) error_page = FALSE;
  loads_.content_loading(id, error_page != FALSE);
  // A new document commits in the main frame: the page may hand one address out unasked again.
  if (window_.page_loaded) window_.page_loaded();
  return S_OK;
}

HRESULT MainWindow::on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  const auto [uri, user_initiated, id] = read_navigation(args);
  // Refused until it has gone through: if anything below throws, the handler's guard cancels it,
  // and its completion must then leave the page shown as it was, as a refusal's does.
  loads_.asked(id);
  const bool allowed = !window_.on_navigation || window_.on_navigation(uri, user_initiated);
  if (!allowed) {
    args->lpVtbl->put_Cancel(args, TRUE);
    return S_OK;
  }
  if (downloads_) {
    downloads_->saw(uri, {.main_frame_shown = true, .user_gesture = user_initiated}, id);
  }
  // A new document gets a new renderer.
  page_gone_ = false;
  const bool own_error_page = error_page_text_ && uri == window_.error_page_url;
  if (!own_error_page && window_.on_page_load) window_.on_page_load(uri, PageLoadEvent::started);
  loads_.went_ahead(id, uri, own_error_page);
  return S_OK;
}

HRESULT MainWindow::on_navigation_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
  CompletedLoad load;
  if (UINT64 id = 0; SUCCEEDED(args->lpVtbl->get_NavigationId(args, &id))) load.navigation_id = id;
  BOOL success = FALSE;
  load.success = SUCCEEDED(args->lpVtbl->get_IsSuccess(args, &success)) && success != FALSE;
  if (wv2::Enum32 status = 0; SUCCEEDED(args->lpVtbl->get_WebErrorStatus(args, &status))) {
    load.web_error_status = status;
  }
  // Version 2 (runtime 1.0.1245 on) tells the HTTP status: the server's own error document.
  auto completed2 = ComPtr<wv2::ICoreWebView2NavigationCompletedEventArgs>::retain(args)
                        .query<wv2::ICoreWebView2NavigationCompletedEventArgs2>(
                            wv2::IID_ICoreWebView2NavigationCompletedEventArgs2);
  if (int http = 0; completed2 && SUCCEEDED(completed2.get()->lpVtbl->get_HttpStatusCode(
                                      completed2.get(), &http))) {
    load.http_status = http;
  }
  const LoadEnd end = loads_.completed(load);
  // Refused by the host, or replaced by a newer navigation that reports for itself.
  if (end == LoadEnd::unchanged || end == LoadEnd::superseded) return S_OK;
  // A page that has loaded answers again.
  hang_question_->navigation_completed(load.success);
  // The built-in error page: not the page of an address.
  if (end == LoadEnd::own_error_page) return S_OK;
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  if (webview == nullptr) return S_OK;
  const std::string source = read_string(webview, &wv2::ICoreWebView2Vtbl::get_Source);
  // A navigation that became a download leaves the page shown as it was (an error page too).
  const bool page_shown =
      end == LoadEnd::finished || (end == LoadEnd::page_stays && !loads_.shows_engine_error_page());
  if (window_.on_page_load) {
    window_.on_page_load(source, page_shown ? PageLoadEvent::finished : PageLoadEvent::failed);
  }
  if (end != LoadEnd::failed) return S_OK;
  const std::string address = loads_.failed_address(load, source);
  const bool downloads = downloads_ && downloads_->answered_with_download(address);
  switch (loads_.answer_failure(load, page_gone_, downloads)) {
    case FailedLoadAnswer::leave_page:
      break;
    case FailedLoadAnswer::error_page_retrying:
      show_error_page_for_failed_load(address, ErrorPageRetry::by_itself);
      break;
    case FailedLoadAnswer::error_page_on_click:
      show_error_page_for_failed_load(address, ErrorPageRetry::on_click_only);
      break;
  }
  return S_OK;
}

void MainWindow::show_error_page_for_failed_load(const std::string& address, ErrorPageRetry retry) {
  // In place of the runtime's own page, which would wait for the player: ours tries the address
  // again by itself, the longer the more tries of it failed in a row, or on a click only.
  if (window_.error_page_url.empty() || !engine_lifecycle_->usable()) return;
  const unsigned failed_tries = loads_.count_failed_try(address);
  error_page_text_ = fill_error_page(window_.error_page_html, address, retry, failed_tries);
  (void)load_url(window_.error_page_url);
}

HRESULT MainWindow::on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!popups_) return args->lpVtbl->put_Handled(args, TRUE);
  return popups_->on_new_window_requested(args);
}

HRESULT MainWindow::on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  std::span<const EmbeddedAsset> assets;
  if (context_.config != nullptr) assets = context_.config->assets;
  FilledPage filled;
  // The error page as the rule filled it, in place of its bare text.
  if (error_page_text_) filled = {window_.error_page_url, *error_page_text_};
  return answer_local_page_request(engine_lifecycle_->environment(), assets, args, filled);
}

HRESULT MainWindow::on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  const std::string source =
      read_string(args, &wv2::ICoreWebView2WebMessageReceivedEventArgsVtbl::get_Source);
  std::string command = read_string(
      args, &wv2::ICoreWebView2WebMessageReceivedEventArgsVtbl::TryGetWebMessageAsString);
  if (command.empty()) {
    command =
        read_string(args, &wv2::ICoreWebView2WebMessageReceivedEventArgsVtbl::get_WebMessageAsJson);
  }
  const CallOrigin origin = page_call_origin(source);
  // The word of a click (page_gestures.h): no page call, and no answer.
  if (gestures_.is_gesture(command)) {
    if (downloads_ && !origin.from_local_page) downloads_->player_clicked(origin.origin);
    return S_OK;
  }
  const PageCall call{command, label_, label_, origin.origin, origin.from_local_page};
  const bool allowed = window_.is_page_call_allowed && window_.is_page_call_allowed(call);
  // Nothing runs either way: the shell offers pages no command of its own.
  const std::string reply =
      std::string(R"({"error":)") +
      json::write_string(allowed ? "unknown command: " + command : "not allowed: " + command) + "}";
  if (wv2::ICoreWebView2* webview = engine_lifecycle_->web_view()) {
    webview->lpVtbl->PostWebMessageAsJson(webview, to_wide(reply).c_str());
  }
  return S_OK;
}

HRESULT MainWindow::on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  const std::optional<EngineEvent> event = engine_event_of(args);
  if (!event) return S_OK;
  switch (*event) {
    case EngineEvent::engine_gone:
      // Everything made on it is dead: the rule has a new one made (restart_engine).
      if (!engine_lifecycle_->mark_browser_process_lost()) return S_OK;
      hang_question_->page_gone();
      break;
    case EngineEvent::page_process_gone:
      page_gone_ = true;
      hang_question_->page_gone();
      break;
    default:
      hang_question_->page_unresponsive();
      break;
  }
  report(*event);
  return S_OK;
}

void MainWindow::report(EngineEvent event) {
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_ENGINE_EVENT, static_cast<WPARAM>(event), 0);
}

Status MainWindow::load_url(const std::string& address) {
  if (!engine_lifecycle_->usable()) return fail("the web view is not ready");
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  const HRESULT hr = webview->lpVtbl->Navigate(webview, to_wide(address).c_str());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("Navigate", hr));
  return {};
}

Status MainWindow::show_error_page(const std::string& failed_address) {
  if (window_.error_page_url.empty()) return fail("the window has no error page");
  // The recovery rule's error page stands in for a page that kept killing its process.
  loads_.forget_failed_tries();
  error_page_text_ =
      fill_error_page(window_.error_page_html, failed_address, ErrorPageRetry::on_click_only);
  return load_url(window_.error_page_url);
}

Result<std::string> MainWindow::current_url() const {
  // The start page is on its way.
  if (!engine_lifecycle_->usable()) return window_.start_url;
  if (page_gone_) return fail("the page's process is gone");
  if (loads_.shows_engine_error_page()) return fail("the web view shows an error page");
  CoTaskMemString source;
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  const HRESULT hr = webview->lpVtbl->get_Source(webview, source.put());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("current address", hr));
  return to_utf8(source.get());
}

Status MainWindow::evaluate_script(const std::string& script) const {
  return evaluate_script(script, nullptr);
}

Status MainWindow::evaluate_script(const std::string& script, ScriptResultHandler on_result) const {
  if (!engine_lifecycle_->usable()) return fail("the web view is not ready");
  // The completion arrives later through the message loop, with the result as JSON text.
  auto done = make_handler<wv2::ICoreWebView2ExecuteScriptCompletedHandler,
                           wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler>(
      [on_result = std::move(on_result)](HRESULT error, LPCWSTR json) {
        if (!on_result) return S_OK;
        if (FAILED(error) || json == nullptr) {
          on_result(std::unexpected(error_from_hresult("ExecuteScript", error)));
        } else {
          on_result(to_utf8(json));
        }
        return S_OK;
      });
  wv2::ICoreWebView2* webview = engine_lifecycle_->web_view();
  const HRESULT hr = webview->lpVtbl->ExecuteScript(webview, to_wide(script).c_str(), done.get());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("ExecuteScript", hr));
  return {};
}

Status MainWindow::unminimize() const {
  if (hwnd_ == nullptr) return fail("the window is gone");
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Status MainWindow::show() const {
  if (hwnd_ == nullptr) return fail("the window is gone");
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  return {};
}

Status MainWindow::set_focus() const {
  if (hwnd_ == nullptr) return fail("the window is gone");
  if (!IsWindowVisible(hwnd_) || IsIconic(hwnd_) || GetForegroundWindow() == hwnd_) return {};
  if (!SetForegroundWindow(hwnd_)) return fail("the system kept another window in the foreground");
  SetFocus(hwnd_);
  return {};
}

}  // namespace shell::win32
