// The contract between the launcher in the executable and the toolkit module it loads.
#pragma once

#define KESTROVA_GTK_MODULE_ENTRY kestrova_gtk_platform_new
#define KESTROVA_GTK_MODULE_ENTRY_NAME "kestrova_gtk_platform_new"
#define KESTROVA_GTK_TELL_NOT_HANDED_OVER kestrova_gtk_tell_not_handed_over
#define KESTROVA_GTK_TELL_NOT_HANDED_OVER_NAME "kestrova_gtk_tell_not_handed_over"

#include "shell/event_log.h"

namespace shell {
class Platform;
}

// Returns a new platform (GTK + WebKitGTK) that the caller owns. The module carries a copy of the
// shell's core: its events go to the program's log, `log`.
extern "C" shell::Platform* KESTROVA_GTK_MODULE_ENTRY(shell::EventLogSink log);
// Tells the player that a second launch was not handed over (single_instance/not_handed_over.h).
extern "C" void KESTROVA_GTK_TELL_NOT_HANDED_OVER(const char* product_name);
