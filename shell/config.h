// The configuration record the program hands to the shell when it is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/capabilities.h"

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH" with no pre-release or build part and no leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppIdentity {
  std::string name;
  SemanticVersion version;
  std::string package_name;
};

// Default window icon: RGBA, rows top to bottom.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: no policy header, no hashes
  bool freeze_prototype = false;
  std::vector<std::pair<std::string, std::string>> extra_headers;  // for built-in pages
  bool file_protocol = false;  // a protocol that serves the machine's files to pages
};

enum class WebviewRuntime {
  installed,     // the runtime installed on the machine
  fixed_folder,  // a runtime folder of our own (never used by this program)
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppIdentity identity;
  std::vector<std::string> declared_windows;  // windows the shell opens by itself
  std::span<const EmbeddedAsset> assets;      // served under the local-page origin
  SecuritySettings security;
  bool global_host_api = false;  // an API object of the shell's own published to pages
  std::span<const Capability> capabilities;
  WebviewRuntime runtime = WebviewRuntime::installed;
  std::vector<std::string> link_schemes;  // the link extension's desktop schemes
  std::optional<WindowIcon> default_window_icon;
};

}  // namespace shell
