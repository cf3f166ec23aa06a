// The test's control channel: a hidden window of the stand-in, found by its class and the
// process id in its title, that takes one command per WM_COPYDATA (UTF-8, fields split by tabs):
//   navigate user|script URI      the page's main frame navigates (a click or a script)
//   new-window user|script URI [LEFT TOP WIDTH HEIGHT]
//                                 the page asks for a new window (URI may be empty), at that place
//                                 and size if given; a window the
//                                 host supplies for it then goes to URI (its record lines start
//                                 with "popup-")
//   popup-navigate user|script URI   that window's page navigates its main frame
//   message JSON                  the page posts a web message
//   resource URI                  the page asks for a sub-resource (an image, a script, a fetch)
//   frame user|script URI         a frame in the page navigates (a new frame's first load, or a
//                                 move); its document follows unless the host cancels
//   popup-frame user|script URI   the same in that window's page
//   fail-next STATUS              the next load ends in an error page with that web error status
//   script-result JSON            the next ExecuteScript answers with that result
//   process-failed KIND           an engine process fails (web_view.h: process_fails)
//   responsive                    the hung renderer answers again
//   popup-process-failed KIND     the same in that window's page (its lines start with "popup-")
//   popup-responsive              that window's hung renderer answers again
//   update                        a newer runtime is installed beside the running one
//                                 (environment.h: runtime_updated)
//   refuse-controllers COUNT CODE the next COUNT controllers asked for are refused with CODE
//                                 (an HRESULT, in decimal)
//   mode MODE                     the runtime behaves as KESTROVA_STANDIN_MODE=MODE from now on
//   hold STEP                     that step waits for "release" from now on, as with
//                                 KESTROVA_STANDIN_HOLD=STEP ("" holds nothing more); "load" is
//                                 the answer to a main frame's navigation, which stays under way
//   window-icons [main|popup]     notes the icons of the host's window (host_window.h)
//   dpi-changed main|popup DPI LEFT TOP RIGHT BOTTOM
//                                 that window is moved to a monitor of that DPI (host_window.h)
//   key main|popup MODIFIERS NAME a key is pressed while that window's page has the keyboard
//                                 (keys.h)
//   permission ORIGIN KIND user|script
//                                 content of that origin asks for a permission (KIND: the number
//                                 of COREWEBVIEW2_PERMISSION_KIND, any value)
//   download URI                  a download of that address begins
//   close-window                  the page calls window.close()
//   popup-permission …, popup-download URI, popup-close-window   the same in the last popup
//                                 (questions.h says what is recorded)
//   source-after-crash last|empty|blank|error-page|fails
//                                 what a web view's Source answers once its main frame's renderer
//                                 has exited, until its next document (undocumented; "last", the
//                                 address it showed, unless told)
//   freeze                        the web view's thread stops reading messages (a hung window)
//                                 until the test sets the event "standin-thaw-<process id>"
//   serve-download URI            the network answers URI (without fragment) with an attachment:
//                                 a main-frame navigation to it ends aborted (9), no error page,
//                                 then DownloadStarting (runtime.h: fact)
//   serve-redirect FROM TO        the network answers FROM with a redirect to TO
//   http-error-next STATUS        the next main-frame load is the server's error document
//   stop-next                     the next main-frame load's page calls window.stop()
//   certificate-error-next STATUS the next main-frame load meets a bad certificate (1-5)
//                                 (certificates.h)
//   click-download main|frame URI the player clicks a download link (<a download>, a script's
//                                 export) in the main frame or a frame (runtime.h: fact)
//   auto-download URI             the page's script starts a download with no click; the second
//                                 of a document asks permission kind 7 first (runtime.h: fact)
//   download-ends completed|interrupted [REASON]
//                                 the last saved download ends (questions.h)
//   context-menu TARGET, popup-context-menu TARGET
//                                 the player right-clicks a page, image, link or editable field
//                                 (context_menu.h)
//   mark TEXT                     noted in order with everything else: a point to wait for
//   release                       what was held back (the environment, the loads) goes on now
// Commands run later, in order, on the web view's thread, like anything a page does.
#pragma once

#include <functional>

namespace standin {

inline constexpr const wchar_t* CONTROL_WINDOW_CLASS = L"KestrovaStandInControl";
inline constexpr unsigned long CONTROL_COMMAND_ID = 0x57A1;
// While a handler of the host runs, its event's name is in this variable of the process's
// environment: a process the host starts meanwhile inherits it, and so tells whether the host
// asked the system to start it from inside the handler, with no clock to compare.
inline constexpr const char* HANDLER_RUNNING_VARIABLE = "KESTROVA_STANDIN_HANDLER_RUNNING";

void start_control_channel();
// Runs the work at once, or, while the test holds that step back, on its "release".
void run_when_released(const wchar_t* step, std::function<void()> work);

}  // namespace standin
