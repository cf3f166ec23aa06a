// What the main window makes of a load that did not end in a page, judged by what the runtime
// showed (scenario_program.h): a navigation that became a download, a page's window.stop(), the
// server's error document, a bad certificate; what the player meets of downloads (grants through
// redirects and fragments, a saved file that fails, several downloads in a row); and what the
// runtime's context menu and keys may still do. Where the runtime's behaviour is undocumented the
// stand-in has a switch (standin/runtime.h: fact), and the scenario runs under each setting.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog_text.h"
#include "scenario_program.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* ERROR_PAGE = "https://kestrova.localhost/error.html";
constexpr const char* SITE = "https://www.kestrovapoker.com";

// The stand-in's undocumented facts (standin/runtime.h: fact) for the program started while this
// lives.
class Facts {
 public:
  explicit Facts(const std::vector<std::pair<std::string, std::string>>& facts) {
    std::string text;
    for (const auto& [name, value] : facts) text += (text.empty() ? "" : ",") + name + "=" + value;
    SetEnvironmentVariableA("KESTROVA_STANDIN_FACTS", text.c_str());
  }
  ~Facts() { SetEnvironmentVariableA("KESTROVA_STANDIN_FACTS", nullptr); }
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;
};

std::vector<HWND> dialogs_of(const Program& program) {
  return program.windows_of_class(L"#32770");
}

// Whether the program asked for its error page since the last line of that kind.
bool error_page_asked_since(const Program& program, const std::string& kind) {
  const auto lines = program.since_last(kind);
  return std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l[0] == "navigation-starting" && field(l, 2) == ERROR_PAGE;
  });
}

// The error page's text once it has been served after the last line of that kind.
std::optional<std::string> served_error_page_since(const Program& program,
                                                   const std::string& kind) {
  std::optional<std::string> body;
  wait_for(
      [&] {
        for (const Line& line : program.since_last(kind)) {
          if (line[0] == "resource" && field(line, 1) == ERROR_PAGE) body = field(line, 5);
        }
        return body.has_value();
      },
      DEADLINE);
  return body;
}

// The site page still shows and still takes the player's login link.
void site_page_takes_a_link(Program& program) {
  program.site_takes_links(1);
  ASSERT_EQ(launch_again({wide(LINK_A)}), 0u);
  ASSERT_TRUE(program.wait("execute-script", [](const Line& l) {
    return field(l, 3) == delivery(LINK_A);
  })) << "the link never reached the page";
}

// ---- a navigation that became a download ------------------------------------------------------

struct DownloadFacts {
  const char* name;
  const char* uri;       // download-uri: the hop the download names
  const char* fragment;  // download-fragment
  const char* http;      // download-http-status
};

class DownloadLink : public testing::TestWithParam<DownloadFacts> {};

// The site's download link, through a redirect and with a fragment: the navigation ends aborted
// (9) with no error page, then the download begins. The table stays, the player is asked once
// where to save, the address is never loaded again by itself, and a login link still arrives.
TEST_P(DownloadLink, KeepsTheSitePageAndAsksOnce) {
  const DownloadFacts& facts = GetParam();
  const Facts set({{"download-uri", facts.uri},
                   {"download-fragment", facts.fragment},
                   {"download-http-status", facts.http}});
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::string link = std::string(SITE) + "/export/hands?month=5#latest";
  const std::string file = std::string(SITE) + "/export/files/hands-5.csv";
  program.page({"serve-redirect", link, file});
  program.page({"serve-download", file});
  const auto done = program.navigate(link, true);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(field(*done, 2), "failure");
  EXPECT_EQ(field(*done, 3), "9");
  HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr) << "the clicked download was cancelled";
  ASSERT_TRUE(press(dialog, "Cancel"));
  const auto outcome = program.wait("download-outcome");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 1), "cancelled");
  site_page_takes_a_link(program);
  program.settle();
  EXPECT_FALSE(error_page_asked_since(program, "navigation-became-download"));
  EXPECT_EQ(program.seen("navigation-became-download").size(), 1u) << "loaded again by itself";
  EXPECT_TRUE(dialogs_of(program).empty());
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(
    Facts, DownloadLink,
    testing::Values(DownloadFacts{"LastHopWithFragment", "last", "kept", "200"},
                    DownloadFacts{"FirstHopWithFragment", "first", "kept", "0"},
                    DownloadFacts{"LastHopWithoutFragment", "last", "dropped", "0"},
                    DownloadFacts{"FirstHopWithoutFragment", "first", "dropped", "200"}),
    [](const testing::TestParamInfo<DownloadFacts>& param) { return param.param.name; });

// ---- loads that end without the page: the page stays, or the program's error page shows --------

struct Ending {
  const char* name;
  std::vector<std::string> setup;  // the control command that makes the next load end so
  const char* http_error_status;   // http-error-status
  // "page": the site page stays and takes links; "document": the server's own document stays
  // (no page of the site: links wait for one); "by-itself" or "on-click": our error page.
  const char* expected;
};
void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class LoadEnding : public testing::TestWithParam<Ending> {};

TEST_P(LoadEnding, IsJudgedByWhatTheRuntimeShowed) {
  const Ending& ending = GetParam();
  const Facts set(std::vector<std::pair<std::string, std::string>>{
      {"http-error-status", ending.http_error_status}});
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"mark", "before"});
  program.page(ending.setup);
  const auto done = program.navigate(std::string(SITE) + "/lobby");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(field(*done, 2), "failure");
  const std::string expected = ending.expected;
  if (expected == "page" || expected == "document") {
    if (expected == "page") site_page_takes_a_link(program);
    program.settle();
    EXPECT_FALSE(error_page_asked_since(program, "mark"));
  } else {
    const auto page = served_error_page_since(program, "mark");
    ASSERT_TRUE(page.has_value()) << "no error page of the program's";
    EXPECT_NE(page->find("data-retry=\"" + expected + "\""), std::string::npos) << *page;
  }
  EXPECT_TRUE(program.seen("certificate-warning-page").empty()) << "the runtime's way past it";
  for (const Line& outcome : program.seen("certificate-outcome")) {
    EXPECT_EQ(field(outcome, 3), "cancelled");
  }
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LoadEnding,
    testing::Values(
        Ending{"WindowStop", {"stop-next"}, "0", "page"},
        Ending{"HttpErrorDocument", {"http-error-next", "503"}, "0", "document"},
        Ending{"HttpErrorDocumentOtherStatus", {"http-error-next", "503"}, "8", "document"},
        Ending{"NotFoundDocument", {"http-error-next", "404"}, "0", "document"},
        Ending{"CertificateExpired", {"certificate-error-next", "2"}, "0", "on-click"},
        Ending{"CertificateInvalid", {"certificate-error-next", "5"}, "0", "on-click"},
        // The runtime's error page, whatever status it chose for the network's failure.
        Ending{"ErrorPageUnreachable", {"fail-next", "6"}, "0", "by-itself"},
        Ending{"ErrorPageAborted", {"fail-next", "9"}, "0", "by-itself"},
        Ending{"ErrorPageUnknown", {"fail-next", "0"}, "0", "by-itself"},
        Ending{"ErrorPageNameNotResolved", {"fail-next", "13"}, "0", "by-itself"}),
    [](const testing::TestParamInfo<Ending>& param) { return param.param.name; });

// ---- downloads the player asked for ------------------------------------------------------------

struct Interruption {
  const char* name;
  int reason;          // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON
  const char* phrase;  // in the line the player reads; empty: nothing is said
};

class SavedDownload : public testing::TestWithParam<Interruption> {};

// A download saved where the player chose that then fails (the runtime's own flyout is off): one
// line tells the player, naming the file; the player's own cancel says nothing.
TEST_P(SavedDownload, ThatFailsTellsThePlayer) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::string file = std::string(SITE) + "/hands/march.csv";
  program.page({"frame", "user", file});
  program.page({"download", file});
  HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(press(dialog, "Save"));
  const auto saved = program.wait("download-outcome");
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(field(*saved, 1), "saved");
  program.page({"download-ends", "interrupted", std::to_string(GetParam().reason)});
  ASSERT_TRUE(program.wait("download-state"));
  const std::string phrase = GetParam().phrase;
  if (phrase.empty()) {
    program.settle();
    EXPECT_TRUE(dialogs_of(program).empty());
  } else {
    HWND told = program.dialog();
    ASSERT_NE(told, nullptr) << "the player was told nothing";
    const std::string text = kestrova_test::text_of_dialog(told);
    EXPECT_NE(text.find("march.csv"), std::string::npos) << text;
    EXPECT_NE(text.find(phrase), std::string::npos) << text;
    ASSERT_TRUE(press(told, "OK"));
  }
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(Reasons, SavedDownload,
                         testing::Values(Interruption{"DiskFull", 3, "disk is full"},
                                         Interruption{"Malicious", 6, "security check"},
                                         Interruption{"BlockedByPolicy", 8, "security check"},
                                         Interruption{"AccessDenied", 2, "could not be saved"},
                                         Interruption{"NetworkFailed", 12, "could not be saved"},
                                         Interruption{"CancelledByThePlayer", 26, ""}),
                         [](const testing::TestParamInfo<Interruption>& param) {
                           return param.param.name;
                         });

// The word of a click the main frame's document script posts (its secret is new each run).
std::string click_word(const Program& program) {
  for (const Line& line : program.seen("document-script")) {
    const std::string& text = field(line, 2);
    const std::size_t at = text.find("kestrova-gesture:");
    if (at != std::string::npos) return text.substr(at, text.find('"', at) - at);
  }
  return {};
}

struct Click {
  const char* name;
  const char* link_download;  // link-download: whether the runtime navigates first
  const char* where;          // "main" or "frame"
  const char* address;
  const char* told;  // what the page's document posts first: "word", "forged" or ""
  bool asks;
};
void PrintTo(const Click& click, std::ostream* out) {
  *out << click.name;
}

class ClickedDownload : public testing::TestWithParam<Click> {};

// The site's "download hand history" (an <a download>, a blob: export) gets its save question when
// the player clicked the site's own page; an advert frame's gets none, nor does a page's forged
// word.
TEST_P(ClickedDownload, AsksOnlyForTheSitePagesOwnClick) {
  const Click& click = GetParam();
  const Facts set(
      std::vector<std::pair<std::string, std::string>>{{"link-download", click.link_download}});
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::string word = click_word(program);
  ASSERT_FALSE(word.empty()) << "the page's document has no word of clicks";
  const std::string told = click.told;
  if (told == "word") program.page({"message", "\"" + word + "\""});
  if (told == "forged") program.page({"message", "\"kestrova-gesture:0123456789abcdef\""});
  program.page({"click-download", click.where, click.address});
  if (click.asks) {
    HWND dialog = program.dialog();
    ASSERT_NE(dialog, nullptr) << "no save question";
    ASSERT_TRUE(press(dialog, "Cancel"));
  }
  const auto outcome = program.wait("download-outcome");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(field(*outcome, 1), "cancelled");
  program.settle();
  EXPECT_TRUE(dialogs_of(program).empty());
  EXPECT_TRUE(program.seen("message-to-page").size() <= (told == "forged" ? 1u : 0u))
      << "the word of a click is no page call";
  program.close_and_check();
}

constexpr const char* SITE_BLOB = "blob:https://www.kestrovapoker.com/5d1e0c";
constexpr const char* ADVERT_BLOB = "blob:https://ads.adnetwork.example/77aa";

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickedDownload,
    testing::Values(
        Click{"SiteBlobClicked", "none", "main", SITE_BLOB, "word", true},
        Click{"SiteLinkClicked", "none", "main", "https://www.kestrovapoker.com/hands.csv", "word",
              true},
        Click{"DataExportClicked", "none", "main", "data:text/csv,hand%2C1", "word", true},
        Click{"SiteBlobUnclicked", "none", "main", SITE_BLOB, "", false},
        Click{"SiteBlobForgedWord", "none", "main", SITE_BLOB, "forged", false},
        Click{"AdvertBlobAfterASiteClick", "none", "frame", ADVERT_BLOB, "word", false},
        Click{"AdvertBlob", "none", "frame", ADVERT_BLOB, "", false},
        // A runtime that navigates first: the player's click is the navigation's own gesture.
        Click{"SiteLinkNavigating", "navigation", "main", "https://www.kestrovapoker.com/hands.csv",
              "", true}),
    [](const testing::TestParamInfo<Click>& param) { return param.param.name; });

// The site's page saves several files in a row: the runtime's question about it is allowed for the
// site's own page (without it, later downloads vanish without an event), and each file still meets
// the rule: no click, no grant.
TEST(SeveralDownloads, OfTheSitesPageAreLetThroughToTheRule) {
  for (const char* denied : {"silent", "raised"}) {
    SCOPED_TRACE(denied);
    const Facts set(std::vector<std::pair<std::string, std::string>>{{"multiple-denied", denied}});
    Program program({});
    ASSERT_TRUE(program.started());
    program.site_loaded();
    program.page({"auto-download", std::string(SITE) + "/hands/1.csv"});
    program.page({"auto-download", std::string(SITE) + "/hands/2.csv"});
    const auto asked = program.wait("permission-outcome");
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(field(*asked, 2), "7");
    EXPECT_EQ(field(*asked, 3), "allowed");
    ASSERT_TRUE(program.wait("download-outcome", [&](const Line&) {
      return program.seen("download-outcome").size() == 2;
    }));
    EXPECT_TRUE(program.seen("download-blocked").empty());
    program.close_and_check();
  }
}

// ---- the runtime's menu and keys ---------------------------------------------------------------

// The menu reaches the page without the items that save or write a file past the download rule,
// in the main window and in a popup; everything else stays.
TEST(ContextMenu, LosesTheItemsThatSaveFilesAndKeepsTheRest) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::vector<std::pair<std::string, std::string>> menus = {
      {"page", "back,forward,reload,other,print,share,other,inspectElement"},
      {"image", "copyImage,copyImageLocation,other,share,webSelect,other,inspectElement"},
      {"link", "openLinkInNewWindow,copyLinkLocation,other,inspectElement"},
      {"editable",
       "spellCheck,other,cut,copy,paste,selectAll,other,"
       "writingDirection[default,leftToRight,rightToLeft],print,other,inspectElement"},
  };
  for (const auto& [target, expected] : menus) {
    SCOPED_TRACE(target);
    const std::size_t before = program.seen("context-menu-shown").size();
    program.page({"context-menu", target});
    ASSERT_TRUE(program.wait("context-menu-shown", [&](const Line&) {
      return program.seen("context-menu-shown").size() > before;
    }));
    EXPECT_EQ(field(program.seen("context-menu-shown")[before], 2), expected);
  }
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  program.page({"popup-context-menu", "link"});
  const auto popup = program.wait("popup-context-menu-shown");
  ASSERT_TRUE(popup.has_value());
  EXPECT_EQ(field(*popup, 2), "openLinkInNewWindow,copyLinkLocation,other,inspectElement");
  program.close_and_check();
}

// Ctrl+S, the runtime's "Save page as", does nothing; print stays the runtime's.
TEST(BrowserKeys, SavePageDoesNothingAndPrintStays) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  for (const char* modifiers : {"ctrl", "ctrl+shift"}) {
    program.page({"key", "main", modifiers, "s"});
  }
  program.page({"key", "main", "ctrl", "p"});
  program.settle();
  const auto actions = program.seen("browser-key");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(field(actions[0], 2), "print");
  program.close_and_check();
}

// ---- what players see ---------------------------------------------------------------------------

// A popup shows the main window's dark background before its page paints, as the main window does.
TEST(Popup, ShowsTheDarkBackgroundBeforeItsPagePaints) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  const auto backgrounds = program.seen("background");
  ASSERT_EQ(backgrounds.size(), 2u) << "the popup's web view has the default white";
  EXPECT_EQ(backgrounds[1], backgrounds[0]);
  program.close_and_check();
}

}  // namespace
