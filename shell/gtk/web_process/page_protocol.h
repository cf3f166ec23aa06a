// What the window and the web-process extension (extension.cpp) tell each other: the settings
// the window hands every web process as it starts, and the names of their messages. GLib only,
// so that both sides and the unit tests share one definition.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// The extension's own folder, beside the program (the build tree and the installed package alike),
// where nothing else lives: the engine loads every module it finds there into each web process.
inline constexpr const char* EXTENSION_FOLDER = "web-process";

// Extension -> window, to the view of a main-window page: its web process has the extension and
// the page is served (filter, scripts, channel) from now on. No parameters.
inline constexpr const char* MESSAGE_READY = "kestrova-ready";
// Extension -> window, at each main-frame document of any other page: it is served nothing. A main
// window's view hearing it has had its page moved where no process's settings name it.
inline constexpr const char* MESSAGE_NOT_SERVED = "kestrova-not-served";
// Extension -> window: a page call. Parameters "(ss)": the command named by the page (empty when
// it names none) and the address of the document of the frame that made the call. The reply's
// parameters "(bs)": resolved (true, with the value) or rejected (false, with the message).
inline constexpr const char* MESSAGE_PAGE_CALL = "kestrova-page-call";

struct ExtensionScript {
  std::string source;
  bool main_frame_only = true;
};

// A main window's page, by the web page id of its view.
struct ExtensionPage {
  std::uint64_t id = 0;
  std::vector<ExtensionScript> scripts;         // run at document start, before any page script
  bool filter_main_frame = false;               // stop the main frame's documents but these:
  std::vector<std::string> main_frame_filters;  // main_frame_rules.h
};

struct ExtensionSettings {
  std::vector<ExtensionPage> pages;  // any other page is served nothing
  std::string channel;               // window.webkit.messageHandlers.<channel>
};

// A floating GVariant for webkit_web_context_set_web_extensions_initialization_user_data.
GVariant* settings_to_variant(const ExtensionSettings& settings);
// Nothing when the data is not of the window's making.
std::optional<ExtensionSettings> settings_from_variant(GVariant* data);

// The address a main-frame document request the filter stopped is sent to instead: a scheme no
// one serves, so the engine fails the load at once with that address and nothing leaves; the
// window reads the stopped address back out of it.
std::string stopped_request_address(std::string_view address);
std::optional<std::string> address_of_stopped_request(std::string_view failed);

}  // namespace shell::gtk
