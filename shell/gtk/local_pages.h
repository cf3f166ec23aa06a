// Built-in pages: the embedded assets served under kestrova://localhost/.
#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "shell/assets.h"
#include "shell/config.h"

namespace shell::gtk {

// Registers the scheme on the context (as secure and CORS-enabled, so that a built-in page may
// fetch from the site without being treated as mixed content). The assets and settings must
// outlive the context.
void register_local_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                           const SecuritySettings& security);

}  // namespace shell::gtk
