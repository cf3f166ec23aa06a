// Popups under the recovery rule, on the stand-in runtime (scenario_program.h): a popup whose
// renderer ends shows the built-in error page for its address and never loads it again by itself;
// a hung one is asked about in that popup. The main window goes on as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialog_text.h"
#include "scenario_program.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* PAYSTATION = "https://secure.xsolla.com/paystation?token=1";
constexpr const char* ERROR_PAGE = "https://kestrova.localhost/error.html";
constexpr const wchar_t* PAYSTATION_TITLE = L"secure.xsolla.com \u2014 Kestrova Poker";

// The site page, and a payment popup the player opened from it.
void open_payment_popup(const Program& program) {
  program.site_loaded();
  program.page({"new-window", "user", PAYSTATION});
  ASSERT_TRUE(program.wait("popup-navigation-completed",
                           [](const Line& l) { return field(l, 2) == "success"; }));
}

std::size_t count_since(const Program& program, const std::string& kind, const std::string& what,
                        const std::string& address = "") {
  const auto lines = program.since_last(kind);
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const Line& l) {
    return l[0] == what && (address.empty() || field(l, 2) == address);
  }));
}

// True once the popup has loaded that address after the last line of that kind.
bool popup_loaded_since(const Program& program, const std::string& kind,
                        const std::string& address) {
  return wait_for(
      [&] {
        std::string id;
        for (const Line& line : program.since_last(kind)) {
          if (line[0] == "popup-navigation-starting" && field(line, 2) == address)
            id = field(line, 1);
          if (!id.empty() && line[0] == "popup-navigation-completed" && field(line, 1) == id &&
              field(line, 2) == "success") {
            return true;
          }
        }
        return false;
      },
      DEADLINE);
}

// Each death of the popup's renderer shows the error page for the payment address, which tries
// again on the player's click only; nothing loads the payment page again by itself, and the
// popup keeps naming the payment host. What the web view's Source answers once the renderer has
// gone is not documented: the address is the last one that loaded, whatever it answers.
class PopupRendererEnds : public testing::TestWithParam<const char*> {};

TEST_P(PopupRendererEnds, ShowsTheErrorPageForTheLastAddressAndNeverLoadsByItself) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.page({"source-after-crash", GetParam()});
  ASSERT_NO_FATAL_FAILURE(open_payment_popup(program));
  for (int death = 1; death <= 2; ++death) {
    SCOPED_TRACE(death);
    program.page({"popup-process-failed", "render-exited"});
    // This death's line is in the record: what follows it is this death's, never the last one's.
    program.settle();
    ASSERT_TRUE(popup_loaded_since(program, "popup-process-failed", ERROR_PAGE));
    program.settle();
    const auto lines = program.since_last("popup-process-failed");
    const auto served = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
      return l[0] == "popup-resource" && field(l, 1) == ERROR_PAGE;
    });
    ASSERT_NE(served, lines.end()) << [&] {
      std::string all;
      for (const Line& l : lines) {
        for (const std::string& f : l) all += f.substr(0, 80) + " ";
        all += "\n";
      }
      return all;
    }();
    EXPECT_EQ(field(*served, 2), "200");
    const std::string page = field(*served, 5);
    EXPECT_NE(page.find(R"(data-retry="on-click")"), std::string::npos);
    EXPECT_NE(page.find(R"(data-address="https://secure.xsolla.com/paystation?token=1")"),
              std::string::npos);
    EXPECT_EQ(count_since(program, "popup-process-failed", "popup-navigation-starting", PAYSTATION),
              0u)
        << "loaded again by itself";
    EXPECT_EQ(count_since(program, "popup-process-failed", "navigation-starting"), 0u)
        << "the main window navigated";
    EXPECT_EQ(count_since(program, "popup-process-failed", "popup-execute-script"), 0u);
    EXPECT_NE(program.window_of(PAYSTATION_TITLE, L"KestrovaShellPopup"), nullptr)
        << (program.popup_titles().empty() ? "no popup" : program.popup_titles()[0]);

    // Try again: the page moves to the address, which the popup rule lets through.
    program.page({"popup-navigate", "user", PAYSTATION});
    ASSERT_TRUE(popup_loaded_since(program, "popup-process-failed", PAYSTATION));
  }
  // The main window's own recovery is as it was: its renderer's end loads the site page again.
  program.process_fails("render-exited");
  ASSERT_TRUE(wait_for(
      [&] {
        const auto lines = program.since_last("process-failed");
        return std::any_of(lines.begin(), lines.end(), [](const Line& l) {
          return l[0] == "navigation-completed" && field(l, 2) == "success";
        });
      },
      DEADLINE));
  EXPECT_EQ(count_since(program, "process-failed", "navigation-starting", PLAY), 1u);
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(SourceAfterCrash, PopupRendererEnds,
                         testing::Values("last", "empty", "blank", "error-page", "fails"));

// A popup that stops answering is asked about in that popup: the question goes when the page
// answers, and Reload, the player's own answer, loads the payment page again.
TEST(PopupRecovery, AHungPopupIsAskedAboutInThatPopup) {
  Program program({});
  ASSERT_TRUE(program.started());
  ASSERT_NO_FATAL_FAILURE(open_payment_popup(program));
  HWND popup = nullptr;
  ASSERT_TRUE(
      wait_for([&] { return (popup = program.window_of(PAYSTATION_TITLE, L"KestrovaShellPopup")); },
               DEADLINE));

  program.page({"popup-process-failed", "unresponsive"});
  HWND question = program.dialog();
  ASSERT_NE(question, nullptr) << "no question appeared";
  const std::string text = kestrova_test::text_of_dialog(question);
  EXPECT_NE(text.find("not responding"), std::string::npos) << text;
  EXPECT_EQ(GetWindow(question, GW_OWNER), popup) << "owned by the popup";
  program.page({"popup-responsive"});
  EXPECT_TRUE(wait_for([&] { return !IsWindow(question); }, DEADLINE)) << "the question stays";
  program.settle();
  EXPECT_EQ(count_since(program, "popup-process-failed", "popup-navigation-starting"), 0u);

  program.page({"popup-process-failed", "unresponsive"});
  question = program.dialog();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(GetWindow(question, GW_OWNER), popup);
  ASSERT_TRUE(press(question, "Reload"));
  ASSERT_TRUE(popup_loaded_since(program, "popup-process-failed", PAYSTATION));
  EXPECT_TRUE(wait_for([&] { return !IsWindow(question); }, DEADLINE));
  EXPECT_EQ(count_since(program, "popup-process-failed", "navigation-starting"), 0u)
      << "the main window navigated";
  program.close_and_check();
}

}  // namespace
