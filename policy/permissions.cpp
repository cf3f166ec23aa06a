#include "policy/permissions.h"

#include "policy/site_urls.h"

namespace kestrova {

shell::PermissionDecision decide_permission(const shell::Url& page, shell::PermissionKind kind) {
  if (kind == shell::PermissionKind::notifications && is_site_url(page)) {
    return shell::PermissionDecision::ask_user;
  }
  return shell::PermissionDecision::deny;
}

}  // namespace kestrova
