// The contract between the launcher in the executable and the toolkit module it loads.
#pragma once

#define KESTROVA_GTK_MODULE_ENTRY kestrova_gtk_platform_new
#define KESTROVA_GTK_MODULE_ENTRY_NAME "kestrova_gtk_platform_new"

#include "shell/event_log.h"

namespace shell {
class Platform;
}

// Returns a new platform (GTK + WebKitGTK) that the caller owns. The module carries a copy of the
// shell's core: its events go to the program's log, `log`.
extern "C" shell::Platform* KESTROVA_GTK_MODULE_ENTRY(shell::EventLogSink log);
