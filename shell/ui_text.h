// Every text the shell shows of its own (questions, buttons, dialogs), in the start page's nine
// languages, and the rule that picks the language. Pages carry their own texts; this table is for
// what the window shows around them.
//
// A backend looks the system's preferred UI languages up itself (Linux: g_get_language_names;
// Windows: GetUserPreferredUILanguages), most preferred first, and picks with choose_language; the
// table and the rule live here once. Texts name no product: where one needs a value it holds a
// placeholder ("{host}", "{url}", "{version}", "{code}") for fill_text. Button labels hold one
// access key, marked GTK's way with '_' before it; access_key_text turns that into Win32's '&'.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

enum class UiText : std::size_t {
  // The hang question: a page that has not answered for a while. Buttons: Wait, Reload.
  hang_question,
  hang_wait,
  hang_reload,
  // The notification question of a page; "{host}" is the asking page's host.
  notification_question,
  notification_allow,
  notification_deny,
  // Windows: no WebView2 runtime is installed; "{url}" is its download page.
  runtime_missing,
  // Windows: a runtime "{version}" was found but would not start; "{code}" is the error code
  // (e.g. "0x80070490"). No download offer: installing again does not mend it.
  runtime_failed,
  // Windows: the engine's browser process ended and no new one could be made. Buttons: Retry,
  // Close.
  engine_restart_failed,
  engine_retry,
  engine_close,
  // Windows: the web engine was updated meanwhile and cannot open a window until it restarts; the
  // offer to restart it now. Buttons: Restart now, Later.
  update_offer,
  update_restart,
  update_later,
  // The title of the dialog that asks where to save a download.
  save_file_title,
  // One line after a download the player chose a place for could not be written; "{file}" is
  // the file's name. In general, blocked by the system's security check (a virus scan, a
  // policy), and for want of room on the disk.
  download_failed,
  download_blocked,
  download_no_space,
  // A second launch whose launch (and login link) the running instance did not take: it does not
  // respond, refused it, or could not be reached. One line.
  launch_not_handed_over,
};
inline constexpr std::size_t UI_TEXT_COUNT =
    static_cast<std::size_t>(UiText::launch_not_handed_over) + 1;

// The start page's languages; the first is the fallback.
inline constexpr std::array<std::string_view, 9> UI_LANGUAGES = {"en", "he", "fr", "es", "ru",
                                                                 "ar", "de", "pt", "it"};

// The start page's rule, applied to the system's list: the first preferred language's first two
// letters, lower-cased ("iw", Hebrew's old code, counts as "he"); one outside UI_LANGUAGES, or
// none at all, gives "en". Only the first entry counts, as navigator.languages[0] does for the
// page.
std::string_view choose_language(std::span<const std::string> preferred);

// The text in that language (one of UI_LANGUAGES; any other gives English).
std::string_view ui_text(UiText text, std::string_view language);

// Hebrew and Arabic are written right to left.
bool is_right_to_left(std::string_view language);

// Replaces every "{name}" of the given names with its value; values are not searched again.
std::string fill_text(std::string_view text,
                      std::span<const std::pair<std::string_view, std::string_view>> values);

// A label with its access key marked by `marker` instead of '_' (Win32: '&'); a marker character
// that is text is doubled, as Win32 reads "&&".
std::string access_key_text(std::string_view label, char marker);

}  // namespace shell
