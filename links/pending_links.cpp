#include "links/pending_links.h"

#include <cstddef>
#include <utility>

#include "links/delivery.h"
#include "policy/site_urls.h"
#include "shell/app.h"

namespace kestrova {

void PendingLinks::append(std::string link) {
  // Poisoned: the link is discarded with the argument.
  with_list([&](std::vector<std::string>& links) {
    if (links.size() >= MAX_PENDING_LINKS) {
      links.erase(links.begin(), links.end() - static_cast<std::ptrdiff_t>(MAX_PENDING_LINKS - 1));
    }
    links.push_back(std::move(link));
  });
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
  for (const std::string& link : links) (void)deliver_link(webview, link);
}

}  // namespace kestrova
