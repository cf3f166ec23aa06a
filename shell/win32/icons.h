// Window icons: RGBA pixels read from an icon resource, and an icon made from RGBA pixels.
#pragma once

#include <windows.h>

#include <optional>

#include "shell/config.h"
#include "shell/win32/handles.h"

namespace shell::win32 {

// The icon group the default window icon was last read from (load_app_icon), 0 before: windows
// load it again at their own DPI, since the default icon is read at one size before the process
// is DPI-aware.
int app_icon_resource();

// The system's icon size, 32 for a metric that is 0 or negative.
int icon_edge(int metric);

// The colour bitmap of the icon as RGBA (alpha from the mask when the colour bitmap has none).
std::optional<WindowIcon> icon_pixels(HICON icon, int width, int height);

// An icon of the given pixels (alpha kept), for WM_SETICON.
UniqueIcon make_icon(const WindowIcon& icon);

}  // namespace shell::win32
