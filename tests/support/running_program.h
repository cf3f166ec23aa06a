// The program's real start-up on the recording backend: assemble(), then the loop's start with
// the setup hook. Tests then play the platform through the recorder.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "links/pending_links.h"
#include "recording_platform.h"
#include "shell/app.h"
#include "shell/window.h"

namespace kestrova::recording {

inline constexpr std::string_view START_PAGE_URL = "kestrova://localhost/index.html";
inline constexpr std::string_view SITE_PAGE_URL =
    "https://www.kestrovapoker.com/play?utm_source=windows_app";

// The text the engine is asked to run for one link: the bridge's delivery script, inside the guard
// that lets it run on a site page only and completes with whether it ran.
inline std::string expected_delivery(std::string_view link) {
  return "(function () {\n  var h = location.hostname;\n"
         "  if (location.protocol !== \"https:\" || !(h === \"www.kestrovapoker.com\" || "
         "h === \"kestrovapoker.com\")) return false;\n"
         "  window.__kestrovaDesktopLink && window.__kestrovaDesktopLink(\"" +
         std::string(link) + "\");\n  return true;\n})()";
}

// The shell owns the program's state until the process ends: the link listener keeps a copy of
// the main-window handle, which refers back to the shell, and nothing ever tears that down. A
// started test program is kept the same way, so the leak checker sees it as what it is.
inline void keep_until_exit(const shell::App& app) {
  static std::mutex mutex;
  static auto* const kept = new std::vector<shell::App>;  // never destroyed, like the shell
  const std::lock_guard lock(mutex);
  kept->push_back(app);
}

struct RunningProgram {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<shell::App> app;

  // Set the recorder's answers (command line, refusals) before this.
  void start() {
    use_for_next_builder(recorder);
    app = std::make_unique<shell::App>(assemble());
    keep_until_exit(*app);
    recorder->start_loop(*app);
  }

  // Only after start() has built the main window.
  shell::WebviewWindow main_window() const {
    std::optional<shell::WebviewWindow> main = app->handle().get_window("main");
    if (!main) throw std::logic_error("the program has no main window");
    return *main;
  }
  PendingLinks& queue() const { return app->handle().state<PendingLinks>(); }
  std::vector<std::string> queued() const { return queue().snapshot(); }
};

}  // namespace kestrova::recording
