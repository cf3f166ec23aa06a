// The contract between the launcher in the executable and the toolkit module it loads.
#pragma once

#define KESTROVA_GTK_MODULE_ENTRY kestrova_gtk_platform_new
#define KESTROVA_GTK_MODULE_ENTRY_NAME "kestrova_gtk_platform_new"

namespace shell {
class Platform;
}

// Returns a new platform (GTK + WebKitGTK) that the caller owns.
extern "C" shell::Platform* KESTROVA_GTK_MODULE_ENTRY();
