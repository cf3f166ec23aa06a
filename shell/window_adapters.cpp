/*
 * Builds the PlatformWindow a backend works from and fills its handler slots with adapters over
 * the program's WindowSettings handlers. Each adapter parses the backend's raw address with
 * Url::parse and applies the default for an absent handler or an unparsable address. Only then
 * does it call the program's handler with a Url. The adapters copy each std::function out of the
 * settings; those that build a WebviewWindow hold the AppCore only weakly and drop the event once
 * it is gone. One HandOutGate is shared by the main frame's navigation adapter and the page-load
 * and player-input hooks.
 */
#include "shell/window_adapters.h"

#include <algorithm>
#include <string>
#include <utility>

#include "shell/app_core.h"
#include "shell/assets.h"
#include "shell/event_log.h"
#include "shell/hand_out_gate.h"
#include "shell/popup_title.h"
#include "shell/private_files.h"
#include "shell/window_place.h"

namespace shell {

namespace {

// The built-in error page: its address and its text with the placeholders still in it. A window
// without one (or whose page is not among the assets) shows the engine's own.
void add_error_page(PlatformWindow& window, const WindowSettings& settings, const AppCore& core) {
  if (settings.error_page.empty()) return;
  // Assets are keyed by path with a leading slash, so "error.html" is looked up as "/error.html".
  // An asset that fails to load leaves both the address and the text empty, so the two are set
  // together or not at all.
  const std::string key = "/" + settings.error_page;
  if (auto page = load_asset(core.config.assets, key); page) {
    window.error_page_url = core.platform->local_page_url(settings.error_page);
    window.error_page_html.assign(page->begin(), page->end());
  }
}

// A label names the window's place file: only plain words may.
bool names_a_file(std::string_view label) {
  // Only lower-case ASCII letters, digits, '-' and '_' pass: "main" passes, while "Main", "a/b",
  // ".." and the empty label do not, so the file stays inside the state folder.
  return !label.empty() && std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

PlatformWindow platform_window(const std::shared_ptr<AppCore>& core, WindowId id,
                               const WindowSettings& settings) {
  PlatformWindow window;
  // Set first, because hear_page_events captures window.id into its adapters at the moment it
  // runs.
  window.id = id;
  window.settings = &settings;
  window.start_url = core->platform->local_page_url(settings.start_page);
  add_error_page(window, settings, *core);
  hear_navigations(window, settings);
  hear_popups(window, settings, core);
  hear_page_events(window, settings, core, core->config.capabilities);
  if (settings.keep_place) {
    keep_window_place(window, core->platform->state_folder(core->config), settings.label);
  }
  return window;
}

void hear_navigations(PlatformWindow& window, const WindowSettings& settings) {
  // An address that does not parse is the engine's own affair: it goes ahead unasked.
  // A hand-out beyond the count is refused before the handler could act.
  auto hand_outs = std::make_shared<HandOutGate>();
  window.on_navigation = [handler = settings.on_navigation, preview = settings.preview_navigation,
                          hand_outs](std::string_view raw, bool user_initiated) {
    if (!handler) return true;
    const auto url = Url::parse(raw);
    if (!url) return true;
    // The gate is asked only when a preview exists and calls the address a hand-out, and admit is
    // given user_initiated; a refusal never reaches the handler.
    if (preview && preview(*url) == NavigationOutcome::hand_out &&
        !hand_outs->admit(user_initiated)) {
      log_event("navigation.refused", {{"reason", "unasked-hand-out"}, {"to", *url}});
      return false;
    }
    return handler(*url);
  };
  window.page_loaded = [hand_outs] { hand_outs->page_loaded(); };
  window.player_input = [hand_outs] { hand_outs->player_input(); };
  window.on_frame_navigation = [handler = settings.on_frame_navigation](std::string_view raw) {
    if (!handler) return true;
    const auto url = Url::parse(raw);
    return url ? handler(*url) : true;
  };
  window.preview_navigation = [handler = settings.preview_navigation](std::string_view raw) {
    const auto url = Url::parse(raw);
    if (!handler || !url) return NavigationOutcome::show;
    return handler(*url);
  };
}

void hear_popups(PlatformWindow& window, const WindowSettings& settings,
                 const std::weak_ptr<AppCore>& app) {
  window.on_popup_navigation = [handler = settings.on_popup_navigation](std::string_view raw,
                                                                        bool user_initiated) {
    if (!handler) return true;
    const auto url = Url::parse(raw);
    // Unlike the main frame, a popup address that does not parse is refused.
    return url && handler(*url, user_initiated);
  };
  window.preview_popup_navigation = [handler = settings.preview_popup_navigation](
                                        std::string_view raw, bool user_initiated) {
    if (!handler) return NavigationOutcome::show;
    const auto url = Url::parse(raw);
    // Without a preview handler every address shows; with one, an unparsable address is refused,
    // matching on_popup_navigation.
    return url ? handler(*url, user_initiated) : NavigationOutcome::refuse;
  };
  window.popup_title = [product = settings.title](std::string_view raw) {
    const auto url = Url::parse(raw);
    return url ? popup_title(*url, product) : product;
  };
  window.on_new_window = [handler = settings.on_new_window](std::string_view raw,
                                                            const NewWindowFeatures& features) {
    // An empty address is parsed as "about:blank"; with no handler, every parsable request is
    // allowed.
    const auto url = Url::parse(raw.empty() ? std::string_view("about:blank") : raw);
    if (!url) return NewWindowResponse::deny;
    return handler ? handler(*url, features) : NewWindowResponse::allow;
  };
  window.popup_opened = [maker = settings.popup_engine_events, weak = app,
                         label = settings.label]() {
    PlatformPopup popup;
    const auto running = weak.lock();
    if (!running) return popup;
    {
      const std::lock_guard lock(running->windows_mutex);
      // Popup ids come from the same counter as the windows' ids, under the same mutex, so no
      // popup shares an id with a window.
      popup.id = running->next_window_id++;
    }
    // Without popup_engine_events the popup gets an id but no engine-event adapter.
    if (!maker) return popup;
    // The maker is called here once per popup, so each popup's handler keeps its own state. The
    // handle it receives is rebuilt for every event, with the label plus " popup".
    popup.on_engine_event = [handler = maker(), weak, id = popup.id, label](EngineEvent event) {
      const auto still_running = weak.lock();
      if (!handler || !still_running) return;
      // Found by no label lookup: only its own handler holds a popup's handle.
      handler(WebviewWindow(still_running, id, label + " popup"), event);
    };
    return popup;
  };
}

void hear_page_events(PlatformWindow& window, const WindowSettings& settings,
                      const std::weak_ptr<AppCore>& app, std::span<const Capability> capabilities) {
  window.on_page_load = [handler = settings.on_page_load, weak = app, id = window.id,
                         label = settings.label](std::string_view raw, PageLoadEvent event) {
    const auto running = weak.lock();
    const auto url = Url::parse(raw);
    // A load is dropped when there is no handler, once the core is gone, or when the address does
    // not parse.
    if (!handler || !running || !url) return;
    handler(WebviewWindow(running, id, label), *url, event);
  };
  window.on_permission_request = [handler = settings.on_permission_request](std::string_view raw,
                                                                            PermissionKind kind) {
    const auto url = Url::parse(raw);
    return handler && url ? handler(*url, kind) : PermissionDecision::deny;
  };
  window.on_engine_event = [handler = settings.on_engine_event, weak = app, id = window.id,
                            label = settings.label](EngineEvent event) {
    const auto running = weak.lock();
    if (!handler || !running) return;
    handler(WebviewWindow(running, id, label), event);
  };
  window.is_page_call_allowed = [capabilities](const PageCall& call) {
    return is_page_call_allowed(capabilities, call);
  };
}

void keep_window_place(PlatformWindow& window, const std::filesystem::path& folder,
                       const std::string& label) {
  // With no state folder or an unusable label, saved_place and keep_place both stay unset.
  if (folder.empty() || !names_a_file(label)) return;
  const std::filesystem::path file = folder / ("window-" + label + ".place");
  std::error_code error;
  // The error_code form reports a failed check as absent instead of throwing, so that case is
  // logged as missing.
  if (!std::filesystem::exists(file, error)) {
    log_event("window.place", {{"window", label}, {"file", "missing"}});
  } else if (const auto text = read_small_file(file, MAX_WINDOW_PLACE_BYTES); !text) {
    log_event("window.place", {{"window", label}, {"file", "unreadable"}});
  } else if (auto place = parse_window_place(*text); !place) {
    log_event("window.place", {{"window", label}, {"file", "damaged-or-foreign"}});
  } else {
    window.saved_place = *place;
  }
  // Set whatever the read found, so a missing or damaged file is replaced by the place at close.
  // The folder is made before the atomic write, and a failure of either is only logged.
  window.keep_place = [folder, file, label](const WindowPlace& place) {
    Status kept = make_private_folder(folder);
    if (kept) kept = write_file_atomically(file, window_place_text(place));
    if (!kept) {
      log_event("window.place-not-kept", {{"window", label}, {"cause", kept.error().message}});
    }
  };
}

}  // namespace shell
