#include "policy/permissions.h"

#include "policy/site_urls.h"
#include "shell/event_log.h"

namespace kestrova {

shell::PermissionDecision decide_permission(const shell::Url& page, shell::PermissionKind kind) {
  const std::string_view what = kind == shell::PermissionKind::notifications ? "notifications"
                                : kind == shell::PermissionKind::automatic_downloads
                                    ? "automatic-downloads"
                                    : "other";
  if (kind == shell::PermissionKind::notifications && is_site_url(page)) {
    shell::log_event("permission.asked", {{"kind", what}, {"page", page}});
    return shell::PermissionDecision::ask_user;
  }
  // The site's own pages may save several files (a month of hand histories); each file still
  // meets the download rule and its save question.
  if (kind == shell::PermissionKind::automatic_downloads && is_site_url(page)) {
    shell::log_event("permission.allowed", {{"kind", what}, {"page", page}});
    return shell::PermissionDecision::allow;
  }
  shell::log_event("permission.refused", {{"kind", what}, {"page", page}});
  return shell::PermissionDecision::deny;
}

}  // namespace kestrova
