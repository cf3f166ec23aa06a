// The shell's own texts: the language choice (the start page's rule over the system's list), a
// complete table in every language, and the filling of placeholders and access keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shell/ui_text.h"

namespace {

using shell::UiText;

// preferred is the system's language list as given; chosen is the expected language code.
struct LanguageCase {
  std::vector<std::string> preferred;
  std::string chosen;
};

class LanguageChoice : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageChoice, FollowsTheStartPage) {
  EXPECT_EQ(shell::choose_language(GetParam().preferred), GetParam().chosen);
}

// Region and encoding suffixes are dropped ("de_DE.UTF-8" becomes "de"), and case is ignored
// ("AR-EG" becomes "ar"). "iw" maps to "he" and the three-letter "ita" maps to "it". An empty
// list, "", "C" and the single letter "i" all fall back to "en".
INSTANTIATE_TEST_SUITE_P(
    SystemLists, LanguageChoice,
    testing::Values(LanguageCase{{"de_DE.UTF-8", "de_DE", "de", "C"}, "de"},
                    LanguageCase{{"pt-BR", "en-US"}, "pt"}, LanguageCase{{"AR-EG"}, "ar"},
                    LanguageCase{{"iw_IL.UTF-8"}, "he"}, LanguageCase{{"he"}, "he"},
                    // Only the first counts, as for the page: an unknown first one is English.
                    LanguageCase{{"zh_CN.UTF-8", "fr_FR"}, "en"},
                    LanguageCase{{"C.UTF-8", "C"}, "en"}, LanguageCase{{}, "en"},
                    LanguageCase{{""}, "en"}, LanguageCase{{"i"}, "en"},
                    LanguageCase{{"ita"}, "it"}));

// Which placeholders each text must keep in every language; a translation that lost one would
// show the player a dialog without its address, version or error code.
const std::vector<std::pair<UiText, std::vector<std::string>>> PLACEHOLDERS = {
    {UiText::notification_question, {"{host}"}},
    {UiText::runtime_missing, {"{url}"}},
    {UiText::runtime_failed, {"{version}", "{code}"}},
    {UiText::download_failed, {"{file}"}},
    {UiText::download_blocked, {"{file}"}},
    {UiText::download_no_space, {"{file}"}},
};

// Lists the button labels, which must carry exactly one access-key mark; every other text must
// carry none.
bool is_button(UiText text) {
  switch (text) {
    case UiText::hang_wait:
    case UiText::hang_reload:
    case UiText::notification_allow:
    case UiText::notification_deny:
    case UiText::engine_retry:
    case UiText::engine_close:
    case UiText::update_restart:
    case UiText::update_later:
      return true;
    default:
      return false;
  }
}

class EveryLanguage : public testing::TestWithParam<std::string_view> {};

TEST_P(EveryLanguage, HasEveryTextWithItsPlaceholdersAndOneAccessKeyPerButton) {
  const std::string_view language = GetParam();
  // Each index below UI_TEXT_COUNT is cast to a UiText, which relies on the texts being numbered
  // from 0 without gaps.
  for (std::size_t i = 0; i < shell::UI_TEXT_COUNT; ++i) {
    const auto text = static_cast<UiText>(i);
    const std::string_view value = shell::ui_text(text, language);
    SCOPED_TRACE(std::string(language) + " text " + std::to_string(i) + ": " + std::string(value));
    EXPECT_FALSE(value.empty());
    std::vector<std::string> expected;
    for (const auto& [which, names] : PLACEHOLDERS) {
      if (which == text) expected = names;
    }
    for (const std::string& name : expected) EXPECT_NE(value.find(name), std::string_view::npos);
    // Only '{' is counted, and the count must equal the number of expected placeholders, so an
    // extra or stray placeholder also fails.
    const auto braces = std::ranges::count(value, '{');
    EXPECT_EQ(static_cast<std::size_t>(braces), expected.size());
    const auto marks = std::ranges::count(value, '_');
    EXPECT_EQ(marks, is_button(text) ? 1 : 0);
    if (is_button(text)) {
      // A trailing '_' would leave the access key with no character to mark.
      EXPECT_NE(value.back(), '_');
    }
  }
}

TEST_P(EveryLanguage, ButtonsOfOneQuestionHaveDifferentAccessKeys) {
  const std::string_view language = GetParam();
  // Returns the whole UTF-8 character after '_' by also taking the continuation bytes (10xxxxxx).
  // For "Pe_rezagruzit" the mark is at 2, end stops at 4, and the key is "r". The comparison is
  // byte for byte, so "r" and "R" count as different keys.
  const auto key = [&](UiText text) {
    const std::string_view label = shell::ui_text(text, language);
    const std::size_t mark = label.find('_');
    // The whole UTF-8 sequence after the mark.
    std::size_t end = mark + 2;
    while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
    return std::string(label.substr(mark + 1, end - mark - 1));
  };
  EXPECT_NE(key(UiText::hang_wait), key(UiText::hang_reload));
  EXPECT_NE(key(UiText::notification_allow), key(UiText::notification_deny));
  EXPECT_NE(key(UiText::engine_retry), key(UiText::engine_close));
  EXPECT_NE(key(UiText::update_restart), key(UiText::update_later));
}

// Runs once for every language in UI_LANGUAGES.
INSTANTIATE_TEST_SUITE_P(Table, EveryLanguage, testing::ValuesIn(shell::UI_LANGUAGES));

TEST(UiText, AnUnknownLanguageGetsEnglish) {
  // Both an unknown code and an empty one fall back to the English label.
  EXPECT_EQ(shell::ui_text(UiText::hang_reload, "xx"), "_Reload");
  EXPECT_EQ(shell::ui_text(UiText::hang_reload, ""), "_Reload");
  EXPECT_NE(shell::ui_text(UiText::hang_reload, "de"), "_Reload");
}

TEST(UiText, RightToLeftLanguages) {
  std::vector<std::string_view> rtl;
  for (const std::string_view language : shell::UI_LANGUAGES) {
    if (shell::is_right_to_left(language)) rtl.push_back(language);
  }
  // The expected order is the order of UI_LANGUAGES, with "he" before "ar".
  EXPECT_EQ(rtl, (std::vector<std::string_view>{"he", "ar"}));
}

struct FillCase {
  std::string text;
  std::vector<std::pair<std::string_view, std::string_view>> values;
  std::string filled;
};

class FillText : public testing::TestWithParam<FillCase> {};

TEST_P(FillText, ReplacesNamedPlaceholdersOnly) {
  EXPECT_EQ(shell::fill_text(GetParam().text, GetParam().values), GetParam().filled);
}

// A placeholder used twice is filled both times. An unknown name, an unclosed "{host" and an empty
// "{}" are all left as they stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillText,
    testing::Values(
        FillCase{"{host} wants", {{"host", "example.com"}}, "example.com wants"},
        FillCase{"v{version} e{code} v{version}",
                 {{"version", "120.0"}, {"code", "0x80070490"}},
                 "v120.0 e0x80070490 v120.0"},
        // A value is never searched again: a host cannot smuggle another placeholder in.
        FillCase{"{host} {code}", {{"host", "{code}"}, {"code", "1"}}, "{code} 1"},
        FillCase{"{other} {host", {{"host", "h"}}, "{other} {host"},
        FillCase{"{}{host}}", {{"host", "h"}}, "{}h}"}, FillCase{"", {{"host", "h"}}, ""}));

TEST(AccessKeyText, MarksTheKeyTheWin32Way) {
  EXPECT_EQ(shell::access_key_text("_Retry", '&'), "&Retry");
  EXPECT_EQ(shell::access_key_text("Pe_rezagruzit", '&'), "Pe&rezagruzit");
  // A literal '&' is doubled and the '_' becomes '&', so "R&_D" becomes "R&&" followed by "&D".
  // When the marker is '_' itself, the text comes back unchanged.
  EXPECT_EQ(shell::access_key_text("R&_D", '&'), "R&&&D");
  EXPECT_EQ(shell::access_key_text("_Wait", '_'), "_Wait");
}

}  // namespace
