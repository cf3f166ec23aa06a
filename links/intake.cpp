/*
 * Filters incoming call-back links and routes each one to the site page now showing, or to
 * PendingLinks. A link is checked for length first and for the login prefix second, so an
 * oversized link never reaches the prefix comparison. delivered_at_once asks the window for its
 * current address and hands the link to deliver_link only on a site page. Any reason it returns is
 * logged, and the link is then queued.
 */
#include "links/intake.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "app/activation.h"
#include "config/app_config.h"
#include "links/delivery.h"
#include "links/pending_links.h"
#include "policy/site_urls.h"
#include "shell/app.h"
#include "shell/event_log.h"

namespace kestrova {

// Ties the login prefix to the app identifier at compile time, so changing either one without the
// other fails the build.
static_assert(AUTH_CALLBACK_PREFIX.starts_with(APP_IDENTIFIER));
static_assert(AUTH_CALLBACK_PREFIX.size() == 39);

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the link side is lower-cased, so the prefix must be written in lower case. A link starting
// with the prefix as "://AUTH-CALLBACK" still matches, because each letter is lowered before it is
// compared.
bool is_auth_callback(std::string_view link) {
  return link.size() >= AUTH_CALLBACK_PREFIX.size() &&
         std::ranges::equal(link.substr(0, AUTH_CALLBACK_PREFIX.size()), AUTH_CALLBACK_PREFIX,
                            [](char a, char b) { return ascii_lower(a) == b; });
}

// Why a link waits, or nothing when it went to the page.
std::optional<std::string_view> delivered_at_once(const shell::WebviewWindow& main_window,
                                                  const std::string& link) {
  // Off the event-loop thread this waits until the loop answers.
  const shell::Result<shell::Url> current = main_window.current_url();
  // The reasons are string literals, so the returned views stay valid after this function returns.
  if (!current) return "no-page";
  if (!is_site_url(*current)) return "no-site-page";
  if (!deliver_link(main_window, link)) return "evaluation-refused";
  return std::nullopt;
}

}  // namespace

// The window is focused once for the whole batch, even when every link in it is then dropped.
void receive_links(const shell::WebviewWindow& main_window, const std::vector<shell::Url>& urls) {
  focus_main_window(main_window);
  for (const shell::Url& url : urls) handle_link(main_window, std::string(url.href()));
}

void handle_link(const shell::WebviewWindow& main_window, std::string link) {
  // The check is on bytes: a 5000-byte link is dropped and only its size is logged, never its
  // text.
  if (link.size() > MAX_LINK_LEN) {
    shell::log_event("link.dropped", {{"reason", "too-long"}, {"bytes", link.size()}});
    return;
  }
  if (!is_auth_callback(link)) {
    shell::log_event("link.dropped", {{"reason", "not-a-login-link"}, {"link", link}});
    return;
  }
  const std::optional<std::string_view> waits = delivered_at_once(main_window, link);
  if (!waits) {
    shell::log_event("link.sent", {{"link", link}});
    return;
  }
  shell::log_event("link.queued", {{"reason", *waits}, {"link", link}});
  // Queued only after the immediate attempt fails. A delivery that the page's guard later refuses
  // is queued separately by deliver_link's callback.
  main_window.app_handle().state<PendingLinks>().append(std::move(link));
}

}  // namespace kestrova
