// The start page's files, Brotli-compressed at build time by tools/embed_assets.
#pragma once

#include <span>

#include "shell/assets.h"

namespace kestrova {

// Keys "/index.html", "/error.html", "/pages.css", "/pages.js" and "/icon.png".
extern const std::span<const shell::EmbeddedAsset> EMBEDDED_ASSETS;

}  // namespace kestrova
