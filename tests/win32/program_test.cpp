// KestrovaPoker.exe itself: its resources read back with the Windows API, and a start on a system
// without the WebView2 runtime (as under Wine): the dialog that says so, then the fatal end of a
// failed setup hook.
//
//   win32_program_test.exe [gtest options] PATH/TO/KestrovaPoker.exe
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "dialog_text.h"
#include "shell/ui_text.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"

namespace {

using namespace std::chrono_literals;
using kestrova_test::ChildProcess;
using kestrova_test::text_of_dialog;
using kestrova_test::wait_for;
using shell::win32::to_utf8;

// Set once in main from the one argument left after gtest takes its own options, before any test
// runs; every test below starts or reads this program.
std::wstring program_path;
// Each resource is looked up in US English only, so a resource that exists just in another
// language counts as absent here.
constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr const char* DOWNLOAD_URL = "https://developer.microsoft.com/microsoft-edge/webview2/";

// Returns an empty view when the resource is not found, which the tests read as missing. The view
// points into the module's mapped image, so it stays valid only until TearDown frees the module.
std::string_view resource(HMODULE module, LPCWSTR type, WORD id) {
  const HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), ENGLISH_US);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found)};
}

// Opens the program as data for each test and frees it afterwards, so its resources can be read
// without running any of its code.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryExW(program_path.c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // If loading fails, SetUp stops here, the test body does not run, and TearDown skips
    // FreeLibrary because module is still null.
    ASSERT_NE(module, nullptr) << "cannot open " << to_utf8(program_path);
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

#pragma pack(push, 2)
// One entry of an icon group resource. Packing to 2 makes it 14 bytes with no padding before bytes
// or id, so it can be copied straight out of the resource.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(Resources, IconGroupHoldsSixPngImagesOfThirtyTwoBits) {
  // The group starts with three WORDs (reserved, type, count), then count entries; the size checks
  // below need exactly 6 + 6 × 14 = 90 bytes.
  const std::string_view group = resource(module, RT_GROUP_ICON, 32512);
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1) << "type icon";
  ASSERT_EQ(header[2], 6);
  ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

  const int sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    SCOPED_TRACE("image " + std::to_string(i + 1));
    EXPECT_EQ(entry.id, i + 1);
    // A width or height of 0 in an entry means 256, because one byte cannot hold 256.
    EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
    EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
    EXPECT_EQ(entry.bit_count, 32);

    const std::string_view image = resource(module, RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes);
    // Needs 26 bytes to reach the IHDR colour type: 8 of signature, a 4-byte length, the 4-byte
    // tag at 12, width at 16, height at 20, bit depth at 24 and colour type at 25.
    ASSERT_GE(image.size(), 26u);
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(image[at]); };
    // PNG stores numbers big-endian; the bytes 00 00 01 00 at 16, for example, read as 256.
    const auto be32 = [&](std::size_t at) {
      return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    };
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), static_cast<unsigned>(sizes[i]));
    EXPECT_EQ(be32(20), static_cast<unsigned>(sizes[i]));
    EXPECT_EQ(byte(24), 8) << "8 bits per channel";
    EXPECT_EQ(byte(25), 6) << "RGBA";
  }
}

TEST_F(Resources, VersionRecordHasTheFixedPartStringsAndTranslation) {
  // Checks the raw record exists as id 1 in US English, then reads it again through the version
  // API, which parses its blocks.
  ASSERT_FALSE(resource(module, RT_VERSION, 1).empty()) << "version record 1 in language 1033";
  const DWORD size = GetFileVersionInfoSizeW(program_path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(program_path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  // 0x00040004 is VOS_NT_WINDOWS32 and type 1 is VFT_APP, an application rather than a library.
  EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // One translation is two WORDs: language 0 (neutral) and code page 0x04B0 (1200, UTF-16).
  // Together they make the "000004b0" block name used for the strings.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  const auto text = [&](const wchar_t* name) -> std::string {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      return "<missing>";
    }
    // wcsnlen keeps the text within the reported length, so a trailing terminator inside that
    // count is not copied into the string.
    return to_utf8(std::wstring(value, wcsnlen(value, chars)));
  };
  EXPECT_EQ(text(L"CompanyName"), "Kestrova Poker Ltd.");
  EXPECT_EQ(text(L"FileDescription"), "Kestrova Poker");
  EXPECT_EQ(text(L"FileVersion"), "1.0.2");
  EXPECT_NE(text(L"LegalCopyright").find("Kestrova Poker"), std::string::npos);
  EXPECT_EQ(text(L"ProductName"), "Kestrova Poker");
  EXPECT_EQ(text(L"ProductVersion"), "1.0.2");
}

// Common controls 6, the player's own rights (never an elevation prompt or the installer
// heuristics), and the systems it is written for; DPI awareness is set in code, not here.
TEST_F(Resources, ManifestAsksForCommonControlsSixTheInvokersRightsAndNamesItsSystems) {
  // The manifest is checked as plain text with substring searches, so attribute order and spacing
  // inside each searched part must match exactly.
  const std::string manifest(resource(module, RT_MANIFEST, 1));
  ASSERT_FALSE(manifest.empty());
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    // Searches again from one past each match, so every occurrence is counted, including
    // overlapping ones.
    for (std::size_t at = manifest.find(what); at != std::string::npos;
         at = manifest.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("<dependency>"), 1u);
  EXPECT_EQ(count("<assemblyIdentity"), 1u);
  EXPECT_EQ(count("<requestedExecutionLevel"), 1u);
  // Any of these words appearing anywhere in the manifest fails the test, even inside a comment.
  for (const char* absent :
       {"dpiAware", "dpiAwareness", "requireAdministrator", "highestAvailable"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

// Carries the process id into the EnumWindows callback and brings back that process's visible
// top-level windows.
struct ProcessWindows {
  DWORD process = 0;
  std::vector<HWND> visible;
};

std::vector<HWND> visible_windows_of(DWORD process) {
  ProcessWindows found{process, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* into = shell::win32::message_data<ProcessWindows>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Returning TRUE keeps the enumeration going, so every top-level window on the desktop is
        // checked.
        if (owner == into->process && IsWindowVisible(window)) into->visible.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.visible;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The program's dialog once it is on screen, or null.
HWND dialog_of(const ChildProcess& program) {
  HWND dialog = nullptr;
  wait_for(
      [&] {
        for (HWND window : visible_windows_of(program.id())) {
          // "#32770" is the system dialog class. If the process shows several dialogs, the last
          // one enumerated is kept.
          if (class_of(window) == L"#32770") dialog = window;
        }
        return dialog != nullptr;
      },
      120s);
  return dialog;
}

TEST(MissingRuntime, ADialogSaysSoASecondStartHandsOverAndTheFirstFailsFast) {
  ChildProcess program(program_path, {});
  ASSERT_TRUE(program.started());

  const HWND dialog = dialog_of(program);
  ASSERT_NE(dialog, nullptr) << "no dialog appeared";

  wchar_t title[256] = {};
  GetWindowTextW(dialog, title, 256);
  EXPECT_EQ(to_utf8(title), "Kestrova Poker");
  const std::string text = text_of_dialog(dialog);
  EXPECT_NE(text.find("WebView2 Runtime"), std::string::npos) << text;
  EXPECT_NE(text.find(DOWNLOAD_URL), std::string::npos) << text;
  // Nothing else of the program is on screen: the main window is never made without a runtime.
  EXPECT_EQ(visible_windows_of(program.id()).size(), 1u);

  // The first instance holds its names while the dialog is up: a second start hands over its
  // link and ends with status 0, showing nothing.
  ChildProcess second(program_path, {L"vod.iruvozirarovo.zazuv://auth-callback?code=1"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(60s), 0u);
  EXPECT_EQ(second.err(), "");

  // Posting IDOK closes the dialog without waiting on the program's message loop. The setup hook
  // then fails, and the program ends with the same fail-fast status as the probe in the process
  // tests.
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.wait(60s), 0xC0000409u);
  EXPECT_EQ(program.err(),
            "error while running the setup hook: window 'main': the Microsoft Edge WebView2 "
            "Runtime is not installed\r\n");
}

// The player's language is the system's preferred UI language: under Wine, the locale of LANG
// when Wine starts (a process started from Windows keeps its parent's). So each row runs in a
// ctest entry of its own whose LANG is that language (CMakeLists.txt), and the others skip.
struct LanguageCase {
  const char* language;
  bool right_to_left;
};

class MissingRuntimeDialog : public ::testing::TestWithParam<LanguageCase> {};

// The dialog speaks the player's language, reads right to left where the language does, and
// offers the download page as a link.
TEST_P(MissingRuntimeDialog, SpeaksThePlayersLanguageWithTheDownloadPageAsALink) {
  const LanguageCase& c = GetParam();
  // KESTROVA_TEST_LANGUAGE names the row its entry was started for: that row must not be skipped.
  char wanted[8] = {};
  // An unset variable leaves wanted empty, so in a plain run every row whose language differs from
  // the system's is skipped without failing.
  GetEnvironmentVariableA("KESTROVA_TEST_LANGUAGE", wanted, sizeof wanted);
  // When the system language differs from this row, the test is skipped. It fails instead if this
  // entry was started for this very language, because then LANG did not reach Wine.
  if (shell::win32::system_ui_language() != c.language) {
    ASSERT_NE(std::string_view(wanted), c.language) << "Wine did not take the language of LANG";
    GTEST_SKIP() << "runs where the system's language is " << c.language;
  }
  ChildProcess program(program_path, {});
  ASSERT_TRUE(program.started());
  const HWND dialog = dialog_of(program);
  ASSERT_NE(dialog, nullptr) << "no dialog appeared";

  const std::string text = text_of_dialog(dialog);
  const std::string_view wording = shell::ui_text(shell::UiText::runtime_missing, c.language);
  // Compares only the wording before the address placeholder, since the dialog shows the address
  // as a link. If "{url}" were absent, find would return npos and the whole wording would be
  // compared.
  const std::string_view before_address = wording.substr(0, wording.find("{url}"));
  EXPECT_NE(text.find(before_address), std::string::npos) << text;
  EXPECT_NE(text.find(DOWNLOAD_URL), std::string::npos) << text;
  bool link = false;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (class_of(child) == L"SysLink") *shell::win32::message_data<bool>(data) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&link));
  EXPECT_TRUE(link) << "the download page is no link";
  // A mirrored dialog carries WS_EX_LAYOUTRTL, which the row expects for Hebrew and Arabic and not
  // for the others.
  const bool mirrored = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  EXPECT_EQ(mirrored, c.right_to_left);

  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.wait(60s), 0xC0000409u);
}

INSTANTIATE_TEST_SUITE_P(Languages, MissingRuntimeDialog,
                         ::testing::Values(LanguageCase{"he", true}, LanguageCase{"ar", true},
                                           LanguageCase{"de", false}, LanguageCase{"ru", false}),
                         [](const ::testing::TestParamInfo<LanguageCase>& param) {
                           // Each row is named by its language code, so a ctest entry can pick its
                           // row with a gtest filter.
                           return std::string(param.param.language);
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own options, so exactly one argument must be left: the
  // program's path.
  if (argc != 2) {
    std::fprintf(stderr, "usage: win32_program_test [gtest options] PATH/TO/KestrovaPoker.exe\n");
    return 2;
  }
  program_path = kestrova_test::windows_path(argv[1]);
  return RUN_ALL_TESTS();
}
