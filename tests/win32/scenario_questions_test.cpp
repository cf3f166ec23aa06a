// The runtime's questions get the program's answers (scenario_program.h): a page's permission
// requests, the downloads a page starts, and a page that closes its own window.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialog_text.h"
#include "scenario_program.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* SITE_ORIGIN = "https://www.kestrovapoker.com";
constexpr const char* APEX_ORIGIN = "https://kestrovapoker.com";
constexpr const char* ADVERT_ORIGIN = "https://ads.adnetwork.example";

// The program's dialogs on screen: the questions it puts, its save dialogs.
std::vector<HWND> dialogs_of(const Program& program) {
  return program.windows_of_class(L"#32770");
}

// The index-th line of that kind (from 0), once it is there.
std::optional<Line> nth(const Program& program, const std::string& kind, std::size_t index) {
  if (!program.wait(kind, [&](const Line&) { return program.seen(kind).size() > index; })) {
    return std::nullopt;
  }
  return program.seen(kind)[index];
}

// One request, answered without a question: its outcome.
Line answered_unasked(const Program& program, const std::string& origin, int kind,
                      const char* who = "user") {
  const std::size_t before = program.seen("permission-outcome").size();
  program.page({"permission", origin, std::to_string(kind), who});
  const auto outcome = nth(program, "permission-outcome", before);
  EXPECT_TRUE(outcome.has_value()) << "the request was never answered";
  EXPECT_TRUE(dialogs_of(program).empty()) << "asked the player";
  return outcome.value_or(Line{});
}

// ---- permission requests ------------------------------------------------------------------------

struct Unasked {
  const char* origin;
  int kind;  // COREWEBVIEW2_PERMISSION_KIND
  const char* why;
};

// Everything but a site page's notifications (and its several downloads, scenario_loads) is
// refused without a question, the runtime's prompt
// never shows, and no answer is kept in the profile for the next request to meet unasked.
TEST(Permissions, EverythingButTheSitesNotificationsIsDeniedWithNoPrompt) {
  const Unasked cases[] = {
      {ADVERT_ORIGIN, 2, "an advert frame's camera"},
      {ADVERT_ORIGIN, 1, "an advert frame's microphone"},
      {ADVERT_ORIGIN, 4, "an advert frame's notifications"},
      {SITE_ORIGIN, 2, "the site's camera"},
      {SITE_ORIGIN, 3, "the site's location"},
      {SITE_ORIGIN, 6, "the site's clipboard"},
      {ADVERT_ORIGIN, 7, "an advert frame's several automatic downloads"},
      {SITE_ORIGIN, 0, "a kind the runtime does not know"},
      {SITE_ORIGIN, 99, "a kind newer than the program"},
      {"http://www.kestrovapoker.com", 4, "the site's host without TLS"},
      {"https://secure.xsolla.com", 4, "a payment page's notifications"},
      {"https://kestrova.localhost", 4, "the built-in page's notifications"},
      {"null", 4, "an opaque origin"},
      {"", 4, "no origin"},
  };
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  for (const Unasked& c : cases) {
    SCOPED_TRACE(c.why);
    const Line outcome = answered_unasked(program, c.origin, c.kind);
    EXPECT_EQ(field(outcome, 3), "denied");
    EXPECT_EQ(field(outcome, 4), "not-saved");
  }
  program.close_and_check();
}

// A site page's notification request puts the program's own question, in the player's language;
// the answer holds for that origin for the rest of the run, another origin is asked anew, and
// nothing is kept in the profile.
TEST(Permissions, ASitePagesNotificationRequestAsksTheProgramsQuestionOncePerOrigin) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();

  program.page({"permission", SITE_ORIGIN, "4", "user"});
  HWND question = program.dialog();
  ASSERT_NE(question, nullptr) << "no question appeared";
  const std::string text = kestrova_test::text_of_dialog(question);
  EXPECT_NE(text.find("www.kestrovapoker.com wants to show notifications."), std::string::npos)
      << text;
  EXPECT_EQ(GetWindow(question, GW_OWNER), program.main_window()) << "owned by the window";
  program.settle();
  EXPECT_TRUE(program.seen("permission-outcome").empty()) << "the page waits for the answer";
  // A second request of that origin waits behind the same question.
  program.page({"permission", SITE_ORIGIN, "4", "script"});
  program.settle();
  EXPECT_EQ(dialogs_of(program).size(), 1u);

  ASSERT_TRUE(press(question, "Allow"));
  for (std::size_t i : {0u, 1u}) {
    const auto outcome = nth(program, "permission-outcome", i);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(field(*outcome, 3), "allowed");
    EXPECT_EQ(field(*outcome, 4), "not-saved");
  }
  EXPECT_TRUE(wait_for([&] { return dialogs_of(program).empty(); }, DEADLINE));
  EXPECT_EQ(field(answered_unasked(program, SITE_ORIGIN, 4, "script"), 3), "allowed");
  // The site's other host is another origin: asked on its own.
  program.page({"permission", APEX_ORIGIN, "4", "user"});
  question = program.dialog();
  ASSERT_NE(question, nullptr);
  EXPECT_NE(kestrova_test::text_of_dialog(question).find("kestrovapoker.com wants"),
            std::string::npos);
  ASSERT_TRUE(press(question, "Deny"));
  const auto denied = nth(program, "permission-outcome", 3);
  ASSERT_TRUE(denied.has_value());
  EXPECT_EQ(field(*denied, 3), "denied");
  EXPECT_TRUE(wait_for([&] { return dialogs_of(program).empty(); }, DEADLINE));
  EXPECT_EQ(field(answered_unasked(program, APEX_ORIGIN, 4), 3), "denied");
  EXPECT_EQ(field(answered_unasked(program, SITE_ORIGIN, 4), 3), "allowed");
  program.close_and_check();
}

// The question is an ordinary one (no warning icon, no warning sound) and its Enter is Deny: a page
// that times its request to a key the player presses in the chat gets nothing.
TEST(Permissions, EnterOnTheQuestionDeniesAndItDoesNotWarn) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"permission", SITE_ORIGIN, "4", "user"});
  const HWND question = program.dialog();
  ASSERT_NE(question, nullptr);
  bool warns = false;
  EnumChildWindows(
      question,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (std::wstring_view(name) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
          *shell::win32::message_data<bool>(found) = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&warns));
  EXPECT_FALSE(warns) << "the question shows an icon";
  // Enter, where the keyboard is now.
  GUITHREADINFO focus{};
  focus.cbSize = sizeof focus;
  ASSERT_TRUE(wait_for(
      [&] {
        return GetGUIThreadInfo(GetWindowThreadProcessId(question, nullptr), &focus) &&
               focus.hwndFocus != nullptr;
      },
      DEADLINE));
  PostMessageW(focus.hwndFocus, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(focus.hwndFocus, WM_KEYUP, VK_RETURN, 0);
  const auto outcome = nth(program, "permission-outcome", 0);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 3), "denied");
  program.close_and_check();
}

// The page that asked goes away (a new document in the main frame): its question goes with it,
// the request is refused, and nothing is remembered: the next page of that origin is asked anew.
TEST(Permissions, AQuestionGoesWithThePageThatAskedIt) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"permission", SITE_ORIGIN, "4", "user"});
  HWND question = program.dialog();
  ASSERT_NE(question, nullptr);
  const auto done = program.navigate("https://www.kestrovapoker.com/lobby");
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(wait_for([&] { return !IsWindow(question); }, DEADLINE)) << "the question stays";
  const auto outcome = program.wait("permission-outcome");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 3), "denied");

  program.page({"permission", SITE_ORIGIN, "4", "user"});
  question = program.dialog();
  ASSERT_NE(question, nullptr) << "the unanswered question was taken as an answer";
  ASSERT_TRUE(press(question, "Allow"));
  const auto allowed = nth(program, "permission-outcome", 1);
  ASSERT_TRUE(allowed.has_value());
  EXPECT_EQ(field(*allowed, 3), "allowed");
  program.close_and_check();
}

// A popup's pages meet the same rule: its camera is refused, unasked.
TEST(Permissions, APopupsRequestsMeetTheSameRule) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  program.page({"popup-permission", "https://secure.xsolla.com", "2", "user"});
  const auto outcome = program.wait("popup-permission-outcome");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 3), "denied");
  EXPECT_EQ(field(*outcome, 4), "not-saved");
  program.close_and_check();
}

// ---- downloads ----------------------------------------------------------------------------------

// A download needs the main frame's own page of a shown host or the player's click: a frame's
// download nobody clicked for is cancelled without a word, nothing asked, nothing saved.
TEST(Downloads, AClickLessFrameDownloadIsCancelledWithNoDialog) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::string address = std::string(ADVERT_ORIGIN) + "/prize.exe";
  program.page({"frame", "script", address});
  ASSERT_TRUE(program.wait("frame-navigation-decided"));
  program.page({"download", address});
  const auto outcome = program.wait("download-outcome");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 1), "cancelled");
  // Nor one the page starts with no navigation the program saw.
  program.page({"download", std::string(ADVERT_ORIGIN) + "/other.exe"});
  const auto unseen = nth(program, "download-outcome", 1);
  ASSERT_TRUE(unseen.has_value());
  EXPECT_EQ(field(*unseen, 1), "cancelled");
  // A popup's page may be on any host: only the player's click lets it download.
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  const std::string receipt = "https://secure.xsolla.com/receipt.pdf";
  program.page({"popup-navigate", "script", receipt});
  ASSERT_TRUE(program.wait("popup-navigation-decided",
                           [&](const Line& l) { return field(l, 2) == "allowed"; }));
  program.page({"popup-download", receipt});
  const auto popup = program.wait("popup-download-outcome");
  ASSERT_TRUE(popup.has_value());
  EXPECT_EQ(field(*popup, 1), "cancelled");
  program.settle();
  EXPECT_TRUE(dialogs_of(program).empty());
  program.close_and_check();
}

// What the player clicked shows one save question; a second download waits for it to be
// answered, then gets its own. Cancelling saves nothing; saving saves where the player chose.
TEST(Downloads, AClickedOneShowsOneSaveQuestionAndASecondWaits) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::string first = std::string(ADVERT_ORIGIN) + "/first.pdf";
  const std::string second = "https://www.kestrovapoker.com/hands/second.csv";
  program.page({"frame", "user", first});
  program.page({"download", first});
  HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr) << "no save question";
  // The site page's main frame goes to a file of its own: a second question, which waits.
  program.page({"navigate", "script", second});
  program.page({"download", second});
  program.settle();
  EXPECT_EQ(dialogs_of(program).size(), 1u) << "one save question at a time";
  EXPECT_TRUE(program.seen("download-outcome").empty()) << "nothing decided yet";

  ASSERT_TRUE(press(dialog, "Cancel"));
  const auto cancelled = nth(program, "download-outcome", 0);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(field(*cancelled, 1), "cancelled");
  HWND next = nullptr;
  ASSERT_TRUE(wait_for(
      [&] {
        const auto shown = dialogs_of(program);
        next = shown.size() == 1 && shown[0] != dialog ? shown[0] : nullptr;
        return next != nullptr;
      },
      DEADLINE))
      << "the second question never came";
  ASSERT_TRUE(press(next, "Save"));
  const auto saved = nth(program, "download-outcome", 1);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(field(*saved, 1), "saved");
  EXPECT_TRUE(field(*saved, 2).ends_with("second.csv")) << field(*saved, 2);
  EXPECT_TRUE(program.seen("navigation-completed").size() >= 2);
  program.close_and_check();
}

// ---- one question at a time, across windows ---------------------------------------------------

// The main window's notification question is up when a popup's download asks where to save: the
// second waits for the first to be answered, then comes, instead of opening on top of it (and
// having to be answered before it).
TEST(Questions, OfTwoWindowsComeOneAfterTheOther) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));

  program.page({"permission", SITE_ORIGIN, "4", "user"});
  const HWND permission = program.dialog();
  ASSERT_NE(permission, nullptr);
  const std::string receipt = "https://secure.xsolla.com/receipt.pdf";
  program.page({"popup-navigate", "user", receipt});
  ASSERT_TRUE(program.wait("popup-navigation-decided",
                           [&](const Line& l) { return field(l, 2) == "allowed"; }));
  program.page({"popup-download", receipt});
  program.settle();
  EXPECT_EQ(dialogs_of(program), std::vector<HWND>{permission}) << "a question on top of another";
  EXPECT_TRUE(program.seen("popup-download-outcome").empty()) << "decided without the player";

  ASSERT_TRUE(press(permission, "Deny"));
  const auto denied = nth(program, "permission-outcome", 0);
  ASSERT_TRUE(denied.has_value());
  EXPECT_EQ(field(*denied, 3), "denied");
  HWND save = nullptr;
  ASSERT_TRUE(wait_for(
      [&] {
        const auto shown = dialogs_of(program);
        save = shown.size() == 1 && shown[0] != permission ? shown[0] : nullptr;
        return save != nullptr;
      },
      DEADLINE))
      << "the popup's question never came";
  ASSERT_TRUE(press(save, "Cancel"));
  const auto cancelled = program.wait("popup-download-outcome");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(field(*cancelled, 1), "cancelled");
  program.close_and_check();
}

// ---- window.close() -----------------------------------------------------------------------------

// A payment popup that closes itself is gone; the main window, which no script opened, stays.
TEST(WindowClose, APopupThatClosesItselfGoesAndTheMainWindowStays) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  ASSERT_TRUE(wait_for([&] { return program.popup_titles().size() == 1; }, DEADLINE));

  program.page({"popup-close-window"});
  EXPECT_TRUE(program.wait("popup-closed")) << "the popup's web view was not closed";
  EXPECT_TRUE(wait_for([&] { return program.popup_titles().empty(); }, DEADLINE))
      << "the popup's window stays";

  program.page({"close-window"});
  program.settle();
  EXPECT_NE(program.main_window(), nullptr);
  EXPECT_EQ(program.seen("closed").size(), 0u) << "the main window's web view was closed";
  const auto done = program.navigate(PLAY);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(field(*done, 2), "success") << "the main window works on";
  program.close_and_check();
}

}  // namespace
