/*
 * Builds the script that runs in main-window pages and the one-line calls that hand it links.
 * bridge_script joins a fixed head, a small JSON object and a fixed tail into one expression. Once
 * per page, that expression defines a frozen desktop marker, a list of received links and a
 * function that appends a link and fires "kestrova:desktop-link". link_delivery_script writes the
 * link as a JSON string argument to that function.
 */
#include "links/bridge_script.h"

#include "shell/json.h"

namespace kestrova {
namespace {

// Pages see a fixed bridge version, not the product's.
constexpr std::string_view BRIDGE_VERSION = "1.0.0";

#ifdef _WIN32
// Chosen at compile time; every build that is not Windows reports "linux".
constexpr std::string_view DESKTOP_PLATFORM = "windows";
#else
constexpr std::string_view DESKTOP_PLATFORM = "linux";
#endif

// The desktop-information object goes between "Object.freeze(" and ")".
constexpr std::string_view BRIDGE_HEAD = R"js((function () {
  if (window.__KESTROVA_DESKTOP__) return;
  var links = [];
  Object.defineProperty(window, "__KESTROVA_DESKTOP__", { value: Object.freeze()js";

// Closes the freeze call and the descriptor. A property defined with only a value is neither
// writable nor configurable, so a page cannot replace the marker or the function. The early return
// in the head keeps a second run from redefining them.
constexpr std::string_view BRIDGE_TAIL = R"js() });
  Object.defineProperty(window, "__kestrovaDesktopLinks", { value: links });
  Object.defineProperty(window, "__kestrovaDesktopLink", {
    value: function (link) { links.push(String(link)); window.dispatchEvent(new Event("kestrova:desktop-link")); }
  });
})();)js";

std::string desktop_info() {
  std::string json = R"({"platform":)";
  json += shell::json::write_string(DESKTOP_PLATFORM);
  json += R"(,"version":)";
  json += shell::json::write_string(BRIDGE_VERSION);
  json += '}';
  return json;
}

}  // namespace

std::string bridge_script() {
  std::string script(BRIDGE_HEAD);
  script += desktop_info();
  script += BRIDGE_TAIL;
  return script;
}

// If the bridge never ran in this page, the && skips the call and the script does nothing.
std::string link_delivery_script(std::string_view link) {
  std::string script = "window.__kestrovaDesktopLink && window.__kestrovaDesktopLink(";
  script += shell::json::write_string(link);
  script += ");";
  return script;
}

}  // namespace kestrova
