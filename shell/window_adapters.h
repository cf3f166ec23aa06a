// What the program hears from a window. The program's handlers (WindowSettings) take parsed
// addresses and window handles; a backend's (PlatformWindow) take the engine's raw addresses. These
// adapters stand between them, one group each, and hold the front's rules once for every backend:
// an address that does not parse, an empty new-window address, the hand-outs nobody asked for.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "shell/platform.h"
#include "shell/window.h"

namespace shell {

struct AppCore;

// The window as a backend builds it: its id, settings and start page, and every handler below.
// `settings` must outlive the backend's build_window call.
PlatformWindow platform_window(const std::shared_ptr<AppCore>& core, WindowId id,
                               const WindowSettings& settings);

// The main frame's and the frames' navigations, with the count of hand-outs nobody asked for
// (hand_out_gate.h), which the page's loads and the player's input reset.
void hear_navigations(PlatformWindow& window, const WindowSettings& settings);
// The windows the pages open: their navigations and titles, the new-window rule, and each popup's
// id and engine events.
void hear_popups(PlatformWindow& window, const WindowSettings& settings,
                 const std::weak_ptr<AppCore>& app);
// What the page and the engine say: page loads, permission requests, engine events, page calls.
void hear_page_events(PlatformWindow& window, const WindowSettings& settings,
                      const std::weak_ptr<AppCore>& app, std::span<const Capability> capabilities);
// The window's place from the last run (window_place.h, a file in `folder`) and the keeping of it
// as it closes. A missing, damaged or foreign file only means the default place; the log says
// which. No folder: nothing is kept.
void keep_window_place(PlatformWindow& window, const std::filesystem::path& folder,
                       const std::string& label);

}  // namespace shell
