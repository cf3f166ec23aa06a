/*
 * Makes a secret word for this run from a fresh GUID, and builds the main frame's document script
 * that posts that word on each trusted click or Enter or Space key. is_gesture in the header
 * compares page messages with the same word. If no GUID can be made, both the word and the script
 * stay empty.
 */
#include "shell/win32/window/page_gestures.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>

#include "shell/json.h"

namespace shell::win32 {
namespace {

// 122 random bits of a version-4 GUID, as hex.
std::string new_secret() {
  GUID guid{};
  // A failed GUID gives the empty string, which the constructor turns into no word at all.
  if (FAILED(CoCreateGuid(&guid))) return {};
  char text[33];
  // Data1 gives 8 hex digits, Data2 and Data3 give 4 each, and the eight Data4 bytes give 2 each:
  // 8+4+4+16 = 32 characters plus the terminator fill the 33-byte buffer exactly.
  std::snprintf(text, sizeof text, "%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace

PageGestures::PageGestures() {
  const std::string secret = new_secret();
  // Without a secret no message can be the script's: no click is ever told.
  message_ = secret.empty() ? std::string() : "kestrova-gesture:" + secret;
}

std::string PageGestures::script() const {
  // With no word there is no script, so nothing is added to the page, and is_gesture is false for
  // every message.
  if (message_.empty()) return {};
  // The word goes in through json::write_string, so it lands as a quoted script string whatever
  // characters it holds.
  return "(() => {\n"
         "  const word = " +
         json::write_string(message_) +
         ";\n"
         "  const tell = (event) => {\n"
         "    if (event.isTrusted && window.chrome && window.chrome.webview) {\n"
         "      window.chrome.webview.postMessage(word);\n"
         "    }\n"
         "  };\n"
         "  addEventListener(\"click\", tell, true);\n"
         "  addEventListener(\"keydown\", (event) => {\n"
         "    if (event.key === \"Enter\" || event.key === \" \") tell(event);\n"
         "  }, true);\n"
         "})();";
}

}  // namespace shell::win32
