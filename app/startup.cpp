/*
 * Builds the shell and runs it. The bridge script text is made once and moved into the setup hook,
 * which hands it to the main window. The configuration record is built on its own 8 MiB-stack
 * thread and carried back through a captured Result. Any failure ends the program through
 * shell::fatal.
 */
#include "app/startup.h"

#include <cstddef>
#include <string>
#include <utility>

#include "app/activation.h"
#include "app/main_window.h"
#include "config/app_config.h"
#include "links/bridge_script.h"
#include "links/pending_links.h"
#include "shell/fatal.h"
#include "shell/thread.h"

namespace kestrova {
namespace {

// Building the configuration record is given a generous stack of its own.
constexpr std::size_t CONFIG_THREAD_STACK = std::size_t{8} * 1024 * 1024;

shell::AppConfig build_config_on_own_thread() {
  // Preset to a failure, so a thread that never ran the lambda is still caught by the check below.
  shell::Result<shell::AppConfig> config = shell::fail("configuration thread did not run");
  const shell::Status ran = shell::run_on_thread_with_stack(
      CONFIG_THREAD_STACK, [&config] { config = build_app_config(); });
  if (!ran) shell::fatal("unable to create thread with 8MiB stack", ran.error().message);
  if (!config) shell::fatal("the configuration could not be built", config.error().message);
  return std::move(*config);
}

}  // namespace

shell::App assemble() {
  // Built once, before the shell exists; the setup hook is its only owner from here on.
  std::string bridge = bridge_script();

  shell::Builder builder = shell::Builder::create();
  builder.extension(shell::SingleInstanceExtension{.on_second_launch = on_second_launch})
      .extension(shell::LinkExtension{})
      .extension(shell::OpenerExtension{})
      .manage<PendingLinks>()
      .setup([bridge = std::move(bridge)](shell::AppHandle& app) mutable {
        // The hook is mutable so that it can move the captured text out on its one call.
        return setup_main_window(app, std::move(bridge));
      });

  shell::Result<shell::App> app = builder.build(build_config_on_own_thread());
  if (!app) shell::fatal("Kestrova Poker could not start", app.error().message);
  return std::move(*app);
}

void start() {
  assemble().run();
}

}  // namespace kestrova
