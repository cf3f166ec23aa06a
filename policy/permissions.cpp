#include "policy/permissions.h"

#include "policy/site_urls.h"

namespace kestrova {

shell::PermissionDecision decide_permission(const shell::Url& page, shell::PermissionKind kind) {
  if (kind == shell::PermissionKind::notifications && is_site_url(page)) {
    return shell::PermissionDecision::ask_user;
  }
  // The site's own pages may save several files (a month of hand histories); each file still
  // meets the download rule and its save question.
  if (kind == shell::PermissionKind::automatic_downloads && is_site_url(page)) {
    return shell::PermissionDecision::allow;
  }
  return shell::PermissionDecision::deny;
}

}  // namespace kestrova
