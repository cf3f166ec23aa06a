// Downloads a page starts (an attachment, a file the engine cannot show) are saved only where the
// user chooses in a save dialog; nothing is written before that, and cancelling saves nothing.
// A download needs the main frame's own navigation (to an address the rule showed) or the
// player's gesture: an advert's frame or a script alone opens no save dialog. Only one save
// question shows at a time; a download asked for while one shows is dropped. A download that
// fails once the player chose where to save it says so in one line.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/download_permits.h"

namespace shell::gtk {

// Connects the save dialog to every download of the context; a download of a view without a
// grant for its address is cancelled before anything is asked or written.
void ask_before_every_download(WebKitWebContext* context);

// The grants of a view's downloads, which live as long as the view's handlers.
void attach_download_permits(WebKitWebView* view, DownloadPermits* permits);

// Whether a response is a file to save rather than a page to show: one the engine cannot show,
// or one its server sends as an attachment (Content-Disposition), whatever its type: a CSV or a
// PDF the site offers for saving must never replace the page.
bool is_download_response(WebKitResponsePolicyDecision* response);

}  // namespace shell::gtk
