// The state behind AppHandle, App and WebviewWindow. Internal to the shell's front.
#pragma once

#include <any>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.h"
#include "shell/platform.h"

namespace shell {

struct AppCore final : PlatformEvents, std::enable_shared_from_this<AppCore> {
  std::unique_ptr<Platform> platform;
  AppConfig config;
  std::vector<Extension> extensions;
  std::unordered_map<std::type_index, std::any> states;  // fixed once built
  std::vector<std::string> state_errors;
  SetupHook setup;
  SecondLaunchCallback on_second_launch;
  bool has_link_extension = false;
  bool has_opener_extension = false;

  std::mutex windows_mutex;
  std::map<WindowId, std::string> window_labels;
  std::map<WindowId, std::string> window_start_pages;  // WindowSettings::start_page
  WindowId next_window_id = 1;

  std::mutex links_mutex;
  std::optional<std::vector<Url>> current_links;
  std::vector<OpenUrlListener> open_url_listeners;

  // The link extension's command-line rule: exactly one argument after the program path, and it
  // is a URL whose scheme is one of the configured link schemes.
  std::optional<Url> link_from_arguments(const std::vector<std::string>& args) const;
  void notify_open_url(const std::vector<Url>& urls);
  std::optional<std::string> start_page_of(WindowId window);

  // PlatformEvents, on the event-loop thread.
  void second_launch(LaunchRecord record) override;
  void open_urls(std::vector<std::string> urls) override;
  void window_closed(WindowId window) override;

  // Runs `work` on the event-loop thread and waits for its answer; directly when already there.
  // When the loop cannot take the task, or drops it unrun, the answer is `unanswered`.
  template <class R>
  R call_on_loop(std::function<R()> work, R unanswered);
  // Runs `work` on the event-loop thread without waiting; in call order.
  Status post_to_loop(std::function<Status()> work) const;
};

template <class R>
R AppCore::call_on_loop(std::function<R()> work, R unanswered) {
  if (platform->on_event_loop_thread()) return work();

  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<R> value;
    bool settled = false;
  };
  // Settles the answer when the task is destroyed, run or not, so the caller never waits forever.
  struct Settler {
    std::shared_ptr<Answer> answer;
    explicit Settler(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    Settler(const Settler&) = delete;
    Settler& operator=(const Settler&) = delete;
    ~Settler() {
      const std::lock_guard lock(answer->mutex);
      answer->settled = true;
      answer->ready.notify_all();
    }
  };

  auto answer = std::make_shared<Answer>();
  auto settler = std::make_shared<Settler>(answer);
  const bool posted = platform->post([settler = std::move(settler), work = std::move(work)]() {
    R value = work();
    const std::lock_guard lock(settler->answer->mutex);
    settler->answer->value.emplace(std::move(value));
  });
  if (!posted) return unanswered;

  std::unique_lock lock(answer->mutex);
  answer->ready.wait(lock, [&answer] { return answer->settled; });
  std::optional<R> value = std::move(answer->value);
  if (!value) return unanswered;
  return std::move(*value);
}

}  // namespace shell
