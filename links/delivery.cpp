#include "links/delivery.h"

#include "links/bridge_script.h"
#include "links/pending_links.h"
#include "policy/site_urls.h"
#include "shell/app.h"
#include "shell/event_log.h"
#include "shell/json.h"

namespace kestrova {
namespace {

// The script's value when the guard refused: the page on show is no site page (any more).
constexpr std::string_view REFUSED = "false";

std::string site_host_test() {
  std::string test;
  for (const std::string_view host : SITE_HOSTS) {
    if (!test.empty()) test += " || ";
    test += "h === " + shell::json::write_string(host);
  }
  return test;
}

}  // namespace

std::string guarded_delivery_script(std::string_view link) {
  // `location` is unforgeable and a page cannot shadow it with a global binding of its own.
  std::string script = "(function () {\n  var h = location.hostname;\n";
  script +=
      "  if (location.protocol !== \"https:\" || !(" + site_host_test() + ")) return false;\n  ";
  script += link_delivery_script(link);
  script += "\n  return true;\n})()";
  return script;
}

bool deliver_link(const shell::WebviewWindow& window, const std::string& link) {
  return window
      .evaluate_script(guarded_delivery_script(link),
                       [window, link](const shell::Result<std::string>& result) {
                         // An engine without a value to report ("null") ran the script.
                         if (result && *result != REFUSED) {
                           shell::log_event("link.delivered", {{"link", link}});
                           return;
                         }
                         shell::log_event("link.queued",
                                          {{"reason", result ? "page-refused" : "script-failed"},
                                           {"link", link}});
                         window.app_handle().state<PendingLinks>().append(link);
                       })
      .has_value();
}

}  // namespace kestrova
