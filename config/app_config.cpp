#include "config/app_config.h"

#include <string>

#include "config/page_capabilities.h"
#include "offline/embedded_assets.h"
#include "shell/app_icon.h"

namespace kestrova {

shell::Result<shell::AppConfig> build_app_config() {
  const auto version = shell::parse_semantic_version(APP_VERSION);
  if (!version) {
    return shell::fail("APP_VERSION \"" + std::string(APP_VERSION) +
                       "\" is not a semantic version");
  }

  shell::AppConfig config;
  config.product_name = PRODUCT_NAME;
  config.version = APP_VERSION;
  config.identifier = APP_IDENTIFIER;
  config.identity = shell::AppIdentity{
      .name = std::string(PRODUCT_NAME),
      .version = *version,
      .package_name = std::string(PACKAGE_NAME),
  };
  // The setup hook makes the one window in code.
  config.declared_windows = {};
  config.assets = EMBEDDED_ASSETS;
  // No policy, no extra headers, no file protocol: built-in pages are served as they are.
  config.security = shell::SecuritySettings{};
  config.global_host_api = false;
  config.capabilities = PAGE_CAPABILITIES;
  config.runtime = shell::WebviewRuntime::installed;
  config.link_schemes.assign(LINK_SCHEMES.begin(), LINK_SCHEMES.end());
  config.default_window_icon = shell::load_app_icon(APP_ICON_ID);
  return config;
}

}  // namespace kestrova
