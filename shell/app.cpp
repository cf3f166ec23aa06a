#include "shell/app.h"

#include <algorithm>
#include <utility>

#include "shell/app_core.h"
#include "shell/event_log.h"
#include "shell/fatal.h"
#include "shell/handoff_address.h"
#include "shell/window_adapters.h"

namespace shell {
namespace {

// The running app whose opener serves open_with_default_handler. One shell per process.
std::mutex running_app_mutex;
std::weak_ptr<AppCore> running_app;

// The longest text the link extension parses as a link. Anything longer is no link of ours and is
// not parsed at all: a megabyte of non-ASCII labels would keep the loop thread in IDNA for seconds.
constexpr std::size_t MAX_LINK_TEXT_BYTES = 4096;

std::optional<Url> parse_link_text(std::string_view text) {
  if (text.size() > MAX_LINK_TEXT_BYTES) return std::nullopt;
  return Url::parse(text);
}

// Parses every address of a notification; one that does not parse spoils the whole list.
std::optional<std::vector<Url>> parse_all(const std::vector<std::string>& addresses) {
  std::vector<Url> urls;
  urls.reserve(addresses.size());
  for (const std::string& address : addresses) {
    auto url = parse_link_text(address);
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

// A URL scheme as the URL Standard writes it. The backends name files (Linux) and registry keys
// (Windows) after the scheme they register: nothing else may reach them.
bool is_url_scheme(std::string_view scheme) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (scheme.empty() || !letter(scheme.front())) return false;
  return std::ranges::all_of(
      scheme, [&](char c) { return letter(c) || digit(c) || c == '+' || c == '-' || c == '.'; });
}

void start_log(const Platform& platform, const AppConfig& config) {
  if (const std::filesystem::path folder = platform.state_folder(config); !folder.empty()) {
    start_event_log(folder / "logs");
  }
}

}  // namespace

// ---- AppCore --------------------------------------------------------------------------------

std::optional<Url> AppCore::link_from_arguments(const std::vector<std::string>& args) const {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_link_text(args[1]);
  if (!url) return std::nullopt;
  const auto& schemes = config.link_schemes;
  if (std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end()) {
    return std::nullopt;
  }
  return url;
}

void AppCore::notify_open_url(const std::vector<Url>& urls) {
  std::vector<OpenUrlListener> listeners;
  {
    const std::lock_guard lock(links_mutex);
    current_links = urls;
    listeners = open_url_listeners;
  }
  // Listeners run without the lock: they may ask the shell anything, from any thread.
  for (const OpenUrlListener& listener : listeners) listener(urls);
}

void AppCore::second_launch(LaunchRecord record) {
  // The arguments themselves may be a login link: only their number is written.
  log_event("hand-over.received",
            {{"arguments", record.args.size() - (record.args.empty() ? 0 : 1)}});
  if (has_link_extension) {
    if (auto link = link_from_arguments(record.args)) {
      log_event("link.received", {{"from", "second-launch"}, {"link", *link}});
      notify_open_url({std::move(*link)});
    }
  }
  if (on_second_launch) on_second_launch(AppHandle(shared_from_this()), record);
}

void AppCore::open_urls(std::vector<std::string> urls) {
  if (!has_link_extension) return;
  auto parsed = parse_all(urls);
  if (!parsed) {
    log_event("link.ignored",
              {{"from", "desktop"}, {"reason", "unreadable"}, {"count", urls.size()}});
    return;
  }
  for (const Url& url : *parsed) log_event("link.received", {{"from", "desktop"}, {"link", url}});
  notify_open_url(*parsed);
}

void AppCore::window_closed(WindowId window) {
  const std::lock_guard lock(windows_mutex);
  window_labels.erase(window);
  window_start_pages.erase(window);
}

std::optional<std::string> AppCore::start_page_of(WindowId window) {
  const std::lock_guard lock(windows_mutex);
  const auto found = window_start_pages.find(window);
  if (found == window_start_pages.end()) return std::nullopt;
  return found->second;
}

Status AppCore::post_to_loop(std::function<Status()> work) const {
  if (platform->on_event_loop_thread()) return work();
  // Off the loop the caller does not wait: the operation's own result is dropped there.
  if (!platform->post([work = std::move(work)] { (void)work(); })) {
    return fail("the event loop is not running");
  }
  return {};
}

// ---- Builder --------------------------------------------------------------------------------

Builder::Builder(std::unique_ptr<Platform> platform) : core_(std::make_shared<AppCore>()) {
  core_->platform = std::move(platform);
}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::extension(Extension extension) {
  core_->extensions.push_back(std::move(extension));
  return *this;
}

void Builder::add_state(std::type_index type, std::any state) {
  if (!core_->states.emplace(type, std::move(state)).second) {
    core_->state_errors.push_back(std::string("state of type ") + type.name() +
                                  " is already managed");
  }
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Result<App> Builder::build(AppConfig config) {
  AppCore& core = *core_;
  if (!core.state_errors.empty()) return fail(core.state_errors.front());
  core.config = std::move(config);
  Platform& platform = *core.platform;

  if (auto loop = platform.create_event_loop(core.config); !loop) {
    return fail("event loop: " + loop.error().message);
  }
  for (Extension& extension : core.extensions) {
    Status started;
    if (auto* single = std::get_if<SingleInstanceExtension>(&extension)) {
      core.on_second_launch = std::move(single->on_second_launch);
      // In a second launch this hands over and ends the process.
      started = platform.start_single_instance(core.config, core);
      if (!started) return fail("single-instance extension: " + started.error().message);
      // Only the running instance writes the log: two writers would rotate each other's files.
      start_log(platform, core.config);
    } else if (std::holds_alternative<LinkExtension>(extension)) {
      core.has_link_extension = true;
      started = platform.start_link_extension(core.config, core);
      if (!started) return fail("link extension: " + started.error().message);
      // The start-up notification is raised before any listener exists; only the current
      // links keep it.
      if (auto link = core.link_from_arguments(platform.command_line())) {
        log_event("link.received", {{"from", "command-line"}, {"link", *link}});
        core.notify_open_url({std::move(*link)});
      }
    } else {
      core.has_opener_extension = true;
      started = platform.start_opener_extension(core.config);
      if (!started) return fail("opener extension: " + started.error().message);
    }
  }
  // Without the single-instance extension every process is a running instance.
  start_log(platform, core.config);
  {
    const std::lock_guard lock(running_app_mutex);
    running_app = core_;
  }
  return App(std::move(core_));
}

// ---- App ------------------------------------------------------------------------------------

void App::run() {
  std::weak_ptr<AppCore> weak = core_;
  core_->platform->run([weak] {
    const auto core = weak.lock();
    if (!core || !core->setup) return;
    // The hook owns what it captured only until it has run.
    SetupHook hook = std::exchange(core->setup, nullptr);
    AppHandle handle(core);
    const Status status = hook(handle);
    hook = nullptr;
    if (!status) fatal("error while running the setup hook", status.error().message);
  });
  fatal("event loop", "returned although it never should");
}

// ---- AppHandle ------------------------------------------------------------------------------

const std::any& AppHandle::find_state(std::type_index type) const {
  const auto found = core_->states.find(type);
  if (found == core_->states.end()) {
    fatal("shared state is not managed", type.name());
  }
  return found->second;
}

Result<WebviewWindow> AppHandle::build_window(WindowSettings settings) const {
  const std::shared_ptr<AppCore> core = core_;
  return core->call_on_loop<Result<WebviewWindow>>(
      [core, settings = std::move(settings)]() -> Result<WebviewWindow> {
        WindowId id = 0;
        {
          const std::lock_guard lock(core->windows_mutex);
          for (const auto& [other_id, label] : core->window_labels) {
            if (label == settings.label) {
              return fail("a window labelled '" + settings.label + "' already exists");
            }
          }
          id = core->next_window_id++;
        }
        PlatformWindow window = platform_window(core, id, settings);
        if (auto built = core->platform->build_window(std::move(window)); !built) {
          return fail("window '" + settings.label + "': " + built.error().message);
        }
        {
          const std::lock_guard lock(core->windows_mutex);
          core->window_labels.emplace(id, settings.label);
          core->window_start_pages.emplace(id, settings.start_page);
        }
        return WebviewWindow(core, id, settings.label);
      },
      fail("the event loop is not running"));
}

std::optional<WebviewWindow> AppHandle::get_window(std::string_view label) const {
  const std::lock_guard lock(core_->windows_mutex);
  for (const auto& [id, window_label] : core_->window_labels) {
    if (window_label == label) return WebviewWindow(core_, id, window_label);
  }
  return std::nullopt;
}

Status AppHandle::register_link_scheme(std::string_view scheme) const {
  if (!core_->has_link_extension) return fail("the link extension is not registered");
  if (!is_url_scheme(scheme)) return fail("invalid scheme '" + std::string(scheme) + "'");
  const std::shared_ptr<AppCore> core = core_;
  const std::string owned(scheme);
  return core->call_on_loop<Status>(
      [core, owned] { return core->platform->register_link_scheme(owned); },
      fail("the event loop is not running"));
}

Result<std::optional<std::vector<Url>>> AppHandle::current_links() const {
  if (!core_->has_link_extension) return fail("the link extension is not registered");
  const std::lock_guard lock(core_->links_mutex);
  return core_->current_links;
}

void AppHandle::on_open_url(OpenUrlListener listener) const {
  const std::lock_guard lock(core_->links_mutex);
  core_->open_url_listeners.push_back(std::move(listener));
}

Status AppHandle::open_url(std::string_view address) const {
  if (!core_->has_opener_extension) return fail("the opener extension is not registered");
  const std::shared_ptr<AppCore> core = core_;
  // Every backend receives the address in the one form that cannot break a handler's command line.
  const std::string owned = handoff_address(address);
  return core->call_on_loop<Status>([core, owned] { return core->platform->open_url(owned); },
                                    fail("the event loop is not running"));
}

Status open_with_default_handler(std::string_view address) {
  std::shared_ptr<AppCore> core;
  {
    const std::lock_guard lock(running_app_mutex);
    core = running_app.lock();
  }
  if (!core) return fail("no application is running");
  return AppHandle(core).open_url(address);
}

}  // namespace shell
