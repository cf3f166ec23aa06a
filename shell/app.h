// The shell's front: a builder with extensions, shared state and a setup hook, the running app
// and its handle. Everything product-specific reaches the shell as data or callbacks.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "shell/config.h"
#include "shell/error.h"
#include "shell/url/url.h"
#include "shell/window.h"

namespace shell {

class Platform;

struct LaunchRecord {
  std::vector<std::string> args;  // the first entry is the program path as the launcher saw it
  std::string working_directory;
  // What the desktop gave the launch for bringing a window forward (XDG_ACTIVATION_TOKEN or
  // DESKTOP_STARTUP_ID on Linux); empty when there was none.
  std::string activation_token{};
};

using SecondLaunchCallback = std::function<void(const AppHandle&, const LaunchRecord&)>;
using OpenUrlListener = std::function<void(const std::vector<Url>&)>;
using SetupHook = std::function<Status(AppHandle&)>;

// The three extensions, started in the order in which they are registered.
struct SingleInstanceExtension {
  SecondLaunchCallback on_second_launch;
};
struct LinkExtension {};    // schemes come from AppConfig::link_schemes
struct OpenerExtension {};  // opens addresses with the system's default handler
using Extension = std::variant<SingleInstanceExtension, LinkExtension, OpenerExtension>;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Shared state registered with Builder::manage; looked up by type from any thread.
  template <class T>
  T& state() const {
    return *std::any_cast<std::shared_ptr<T>>(find_state(typeid(T)));
  }

  Result<WebviewWindow> build_window(WindowSettings settings) const;
  std::optional<WebviewWindow> get_window(std::string_view label) const;

  // Link extension.
  Status register_link_scheme(std::string_view scheme) const;
  // The link the program was started with: exactly one argument that is a URL of a link scheme.
  Result<std::optional<std::vector<Url>>> current_links() const;
  // Listeners are called on the thread that raises the notification.
  void on_open_url(OpenUrlListener listener) const;

  // Opener extension: the system's default handler for the address, no application named.
  Status open_url(std::string_view address) const;

 private:
  const std::any& find_state(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop; the setup hook runs once as it starts. Ends the process when the last
  // window closes; never returns.
  [[noreturn]] void run();

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  // A builder on this build's platform backend, with the shell's default settings.
  static Builder create();
  explicit Builder(std::unique_ptr<Platform> platform);
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& extension(Extension extension);

  // Registers one piece of shared state of type T. A second state of the same type is a
  // programming error: build() then fails.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    add_state(typeid(T), std::any(std::make_shared<T>(std::forward<Args>(args)...)));
    return *this;
  }

  Builder& setup(SetupHook hook);

  // Creates the event loop and starts the extensions in registration order. A second launch
  // hands over to the running instance inside this call and ends the process with status 0.
  Result<App> build(AppConfig config);

 private:
  void add_state(std::type_index type, std::any state);
  std::shared_ptr<AppCore> core_;
};

// Hands the address to the system's default handler through the running app's opener extension.
// For handlers that capture nothing; fails when no app with an opener is running.
Status open_with_default_handler(std::string_view address);

}  // namespace shell
