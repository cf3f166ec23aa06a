#include "app/main_window.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/page_recovery.h"
#include "app/popup_recovery.h"
#include "config/app_config.h"
#include "links/intake.h"
#include "links/pending_links.h"
#include "policy/navigation.h"
#include "policy/permissions.h"
#include "shell/event_log.h"

namespace kestrova {
namespace {

shell::WindowSettings main_window_settings(std::string bridge) {
  shell::WindowSettings settings;
  settings.label = MAIN_WINDOW_LABEL;
  settings.start_page = "index.html";
  settings.error_page = "error.html";
  settings.title = "Kestrova Poker";
  settings.inner_size = {.width = 1280, .height = 800};
  settings.min_inner_size = shell::LogicalSize{.width = 360, .height = 560};
  settings.centered = true;
  settings.keep_place = true;
  settings.background = shell::Rgba{.red = 5, .green = 5, .blue = 7, .alpha = 255};
  settings.init_scripts.push_back({.source = std::move(bridge), .main_frame_only = true});
  settings.on_navigation = decide_navigation;
  settings.on_frame_navigation = decide_frame_navigation;
  settings.preview_navigation = navigation_outcome;
  settings.main_frame_web_hosts = shown_web_hosts();
  settings.on_new_window = decide_new_window;
  settings.on_popup_navigation = decide_popup_navigation;
  settings.preview_popup_navigation = popup_navigation_outcome;
  // The rule's state lives with the window's handlers, which run on the event-loop thread only.
  auto recovery = std::make_shared<PageRecovery>();
  settings.on_page_load = [recovery](const shell::WebviewWindow& window, const shell::Url& url,
                                     shell::PageLoadEvent event) {
    // What the window ended up showing; a load's start says nothing yet.
    if (event != shell::PageLoadEvent::started) {
      shell::log_event(event == shell::PageLoadEvent::finished ? "page.loaded" : "page.failed",
                       {{"address", url}});
    }
    recovery->page_loaded(url, event);
    flush_pending_links(window, url, event);
  };
  settings.on_engine_event = [recovery](const shell::WebviewWindow& window,
                                        shell::EngineEvent event) {
    carry_out(window, event, recovery->engine_event(event, RecoveryClock::now()));
  };
  settings.popup_engine_events = popup_engine_events;
  settings.on_permission_request = decide_permission;
  return settings;
}

}  // namespace

shell::Status setup_main_window(shell::AppHandle& app, std::string bridge) {
  // Rewritten at every start, before the window: a client that cannot show (no engine installed,
  // whose dialog waits for the player) still takes the links the player opens once it can. A
  // failure only means links opened elsewhere may not reach us.
  for (const std::string_view scheme : LINK_SCHEMES) {
    if (!app.register_link_scheme(scheme)) break;
  }

  shell::Result<shell::WebviewWindow> main_window =
      app.build_window(main_window_settings(std::move(bridge)));
  if (!main_window) return std::unexpected(std::move(main_window.error()));

  // The link the program was started with. It does not bring the window forward.
  // An error, or no list, means there is no such link.
  if (const auto links = app.current_links(); links.has_value()) {
    if (const std::optional<std::vector<shell::Url>>& list = *links; list.has_value()) {
      for (const shell::Url& url : *list) handle_link(*main_window, std::string(url.href()));
    }
  }

  // Registered after the start-up links, so a link current at start is handled once.
  app.on_open_url([main_window = *main_window](const std::vector<shell::Url>& urls) {
    receive_links(main_window, urls);
  });
  return {};
}

}  // namespace kestrova
