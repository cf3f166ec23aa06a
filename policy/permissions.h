// Which of a page's permission requests the user is asked about: notifications of the site's own
// pages, so that a player learns it is their turn. Everything else is refused without a question.
#pragma once

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

shell::PermissionDecision decide_permission(const shell::Url& page, shell::PermissionKind kind);

}  // namespace kestrova
