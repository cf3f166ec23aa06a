// What the page tests hand to Chromium, taken from the program's own code rather than from the
// source files: the start-page files as the shell decompresses them from the embedded table, the
// bridge script and the delivery script of a link. Output goes to stdout, byte for byte.
//
//   page_fixture asset KEY      the decompressed asset, e.g. KEY = /index.html
//   page_fixture type KEY       the Content-Type the shell serves that asset with
//   page_fixture error ADDRESS [MODE [TRIES]]
//                              the error page as the shell fills it in for a failed ADDRESS: MODE
//                              "by-itself" (a failed load, the default) or "on-click" (the
//                              recovery rule's stop, a popup), after TRIES failed tries (default 0)
//   page_fixture languages      the languages of the program's own texts, one a line, each with
//                              its writing direction ("he rtl")
//   page_fixture choose TAG     the language the program picks for a system preferring TAG
//   page_fixture bridge         the bridge script
//   page_fixture deliver LINK   the delivery script for LINK
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "offline/embedded_assets.h"
#include "shell/assets.h"
#include "shell/error_page.h"
#include "shell/ui_text.h"
#if KESTROVA_PAGE_FIXTURE_BRIDGE
#include "links/bridge_script.h"
#endif

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_ASSET = 3;
constexpr int EXIT_NO_BRIDGE = 4;

int write_out(std::span<const char> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    std::fputs("page_fixture: cannot write to stdout\n", stderr);
    return 1;
  }
  return 0;
}

int write_asset(std::string_view key) {
  const auto bytes = shell::load_asset(kestrova::EMBEDDED_ASSETS, key);
  if (!bytes) {
    std::fprintf(stderr, "page_fixture: no usable asset under \"%.*s\"\n",
                 static_cast<int>(key.size()), key.data());
    return EXIT_NO_ASSET;
  }
  return write_out({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

int write_text(const std::string& text) {
  return write_out({text.data(), text.size()});
}

std::optional<shell::ErrorPageRetry> retry_mode(std::string_view name) {
  if (name == "by-itself") return shell::ErrorPageRetry::by_itself;
  if (name == "on-click") return shell::ErrorPageRetry::on_click_only;
  return std::nullopt;
}

std::optional<unsigned> tries_count(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return count;
}

int write_error_page(std::string_view address, shell::ErrorPageRetry retry, unsigned tries) {
  const auto bytes = shell::load_asset(kestrova::EMBEDDED_ASSETS, "/error.html");
  if (!bytes) {
    std::fputs("page_fixture: no usable asset under \"/error.html\"\n", stderr);
    return EXIT_NO_ASSET;
  }
  const std::string_view html(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return write_text(shell::fill_error_page(html, address, retry, tries));
}

int write_languages() {
  std::string lines;
  for (const std::string_view language : shell::UI_LANGUAGES) {
    lines += std::string(language) + (shell::is_right_to_left(language) ? " rtl\n" : " ltr\n");
  }
  return write_text(lines);
}

int write_choice(std::string_view tag) {
  const std::array<std::string, 1> preferred{std::string(tag)};
  return write_text(std::string(shell::choose_language(preferred)));
}

int usage() {
  std::fputs(
      "usage: page_fixture asset KEY | type KEY | error ADDRESS [by-itself|on-click [TRIES]] | "
      "languages | choose TAG | bridge | deliver LINK\n",
      stderr);
  return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 2) return usage();
  const std::string_view command = args[1];
  if (command == "asset" && args.size() == 3) return write_asset(args[2]);
  if (command == "type" && args.size() == 3) return write_text(shell::content_type_for(args[2]));
  if (command == "error" && args.size() >= 3 && args.size() <= 5) {
    const auto retry = args.size() > 3 ? retry_mode(args[3]) : shell::ErrorPageRetry::by_itself;
    const auto tries = args.size() > 4 ? tries_count(args[4]) : 0U;
    if (!retry || !tries) return usage();
    return write_error_page(args[2], *retry, *tries);
  }
  if (command == "languages" && args.size() == 2) return write_languages();
  if (command == "choose" && args.size() == 3) return write_choice(args[2]);
  if ((command == "bridge" && args.size() == 2) || (command == "deliver" && args.size() == 3)) {
#if KESTROVA_PAGE_FIXTURE_BRIDGE
    return write_text(command == "bridge" ? kestrova::bridge_script()
                                          : kestrova::link_delivery_script(args[2]));
#else
    std::fputs("page_fixture: built without the bridge script\n", stderr);
    return EXIT_NO_BRIDGE;
#endif
  }
  return usage();
}
