// Downloads a page starts (an attachment, a file the engine cannot show) are saved only where the
// user chooses in a save dialog; nothing is written before that, and cancelling saves nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Connects the save dialog to every download of the context.
void ask_before_every_download(WebKitWebContext* context);

}  // namespace shell::gtk
