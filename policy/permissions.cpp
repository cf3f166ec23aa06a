#include "policy/permissions.h"

#include "policy/site_urls.h"
#include "shell/event_log.h"

namespace kestrova {

shell::PermissionDecision decide_permission(const shell::Url& page, shell::PermissionKind kind) {
  const std::string_view what =
      kind == shell::PermissionKind::notifications ? "notifications" : "other";
  if (kind == shell::PermissionKind::notifications && is_site_url(page)) {
    shell::log_event("permission.asked", {{"kind", what}, {"page", page}});
    return shell::PermissionDecision::ask_user;
  }
  shell::log_event("permission.refused", {{"kind", what}, {"page", page}});
  return shell::PermissionDecision::deny;
}

}  // namespace kestrova
