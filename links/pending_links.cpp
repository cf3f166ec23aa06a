#include "links/pending_links.h"

#include <cstddef>
#include <utility>

#include "links/delivery.h"
#include "policy/site_urls.h"
#include "shell/app.h"
#include "shell/event_log.h"

namespace kestrova {

void PendingLinks::append(std::string link) {
  std::size_t made_room = 0;
  // Poisoned: the link is discarded with the argument.
  const bool kept = with_list([&](std::vector<std::string>& links) {
    if (links.size() >= MAX_PENDING_LINKS) {
      made_room = links.size() - (MAX_PENDING_LINKS - 1);
      links.erase(links.begin(), links.end() - static_cast<std::ptrdiff_t>(MAX_PENDING_LINKS - 1));
    }
    links.push_back(std::move(link));
  });
  // Logged outside the lock: the log takes a lock of its own.
  if (!kept) shell::log_event("link.dropped", {{"reason", "queue-broken"}});
  if (made_room > 0) {
    shell::log_event("link.dropped", {{"reason", "queue-full"}, {"oldest", made_room}});
  }
}

std::vector<std::string> PendingLinks::take_all() {
  std::vector<std::string> taken;
  with_list([&](std::vector<std::string>& links) { taken.swap(links); });
  return taken;
}

std::vector<std::string> PendingLinks::snapshot() const {
  const std::lock_guard lock(mutex_);
  return links_;
}

bool PendingLinks::poisoned() const {
  const std::lock_guard lock(mutex_);
  return poisoned_;
}

void flush_pending_links(const shell::WebviewWindow& webview, const shell::Url& url,
                         shell::PageLoadEvent event) {
  if (event != shell::PageLoadEvent::finished) return;
  if (!is_site_url(url)) return;
  // The lock is released here, before the first evaluation request.
  const std::vector<std::string> links = webview.app_handle().state<PendingLinks>().take_all();
  // A link whose request the shell refuses is dropped; one the page's guard refuses comes back.
  for (const std::string& link : links) {
    if (deliver_link(webview, link)) {
      shell::log_event("link.sent", {{"link", link}, {"from", "queue"}});
    } else {
      shell::log_event("link.dropped", {{"reason", "evaluation-refused"}, {"link", link}});
    }
  }
}

}  // namespace kestrova
