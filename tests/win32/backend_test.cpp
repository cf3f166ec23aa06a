// The Windows backend's pieces under a real (Wine) Windows API: launch records, the link scheme's
// registry values, the opener's records, icons from this program's own resources, the runtime
// lookup, IDNA without icu.dll, window geometry, the task queue and the missing-runtime path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dialog_text.h"
#include "log_line.h"
#include "offline/embedded_assets.h"
#include "shell/app_icon.h"
#include "shell/launch_record.h"
#include "shell/url/idna.h"
#include "shell/url/url.h"
#include "shell/win32/engine/engine.h"
#include "shell/win32/handles.h"
#include "shell/win32/icons.h"
#include "shell/win32/local_pages.h"
#include "shell/win32/opener.h"
#include "shell/win32/platform.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/scheme_registration.h"
#include "shell/win32/single_instance/single_instance.h"
#include "shell/win32/text.h"
#include "shell/win32/window/main_window.h"
#include "shell/win32/window/title_bar.h"
#include "shell/win32/window/window_geometry.h"
#include "standin/control.h"

// Every optional here is read after an ASSERT on it, which ends the test when empty; the check
// cannot see through GoogleTest's ASSERT macros.
// NOLINTBEGIN(bugprone-unchecked-optional-access)
namespace {

using namespace std::chrono_literals;
using namespace shell::win32;
using kestrova_test::wait_for;

// ---- launch records ---------------------------------------------------------------------------

TEST(LaunchRecordEncoding, RoundTripsUtf8AndSpaces) {
  // Both arguments and the working directory hold non-ASCII UTF-8, and the first argument has
  // spaces, so the encoding must not split on spaces or alter bytes.
  const shell::LaunchRecord record{{"C:\\Program Files\\K\\KestrovaPoker.exe", "ünï cødé ✓",
                                    "vod.iruvozirarovo.zazuv://auth-callback?x=1"},
                                   "C:\\Users\\Zoë"};
  const std::string data = encode_launch_record(record);
  // The expected layout is the working directory first, then each argument, with a single NUL
  // between fields and none at the end.
  EXPECT_EQ(data, record.working_directory + '\0' + record.args[0] + '\0' + record.args[1] + '\0' +
                      record.args[2]);
  // Decoding must give back both the directory and the argument list unchanged.
  const auto back = shell::decode_launch_record(data);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->working_directory, record.working_directory);
  EXPECT_EQ(back->args, record.args);
}

// Each account, in each logon session, has instance names of its own: another account's launch
// neither finds nor blocks this one's instance.
TEST(InstanceNames, AreTheUsersInTheSession) {
  // Worked example: the mutex is the identifier, "-sim-" and the SID; the pipe is "\\.\pipe\", the
  // identifier, "-sip-", the SID, "-" and the session number. Only the pipe name carries the
  // session.
  const InstanceNames names = instance_names("vod.iruvozirarovo.zazuv", L"S-1-5-21-7-1001", 2);
  EXPECT_EQ(names.mutex, L"vod.iruvozirarovo.zazuv-sim-S-1-5-21-7-1001");
  EXPECT_EQ(names.pipe, L"\\\\.\\pipe\\vod.iruvozirarovo.zazuv-sip-S-1-5-21-7-1001-2");
  // Without a SID, the overload uses the current user's, so the mutex name must contain it.
  EXPECT_NE(instance_names("vod.iruvozirarovo.zazuv").mutex.find(current_user_sid()),
            std::wstring::npos);
  EXPECT_FALSE(current_user_sid().empty());
}

// ---- link scheme ------------------------------------------------------------------------------

struct PrefixCase {
  // The input given to without_extended_prefix.
  const wchar_t* path;
  // The result it must return.
  const wchar_t* expected;
};

class ExtendedPrefix : public ::testing::TestWithParam<PrefixCase> {};

// The prefix is removed only when the path means the same without it.
TEST_P(ExtendedPrefix, IsDroppedOnlyWhereThePathStandsWithoutIt) {
  EXPECT_EQ(without_extended_prefix(GetParam().path), GetParam().expected);
}

// The 300 characters take the path past MAX_PATH, so it needs the prefix and must come back
// unchanged. It is static so the c_str pointers kept in the case list stay valid.
const std::wstring& long_path() {
  static const std::wstring path = L"\\\\?\\C:\\" + std::wstring(300, L'a') + L".exe";
  return path;
}
// Cases: a drive path loses its prefix, a path without one is unchanged, and the UNC, volume and
// over-long forms keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExtendedPrefix,
    ::testing::Values(PrefixCase{L"\\\\?\\C:\\Program Files\\Kestrova Poker\\KestrovaPoker.exe",
                                 L"C:\\Program Files\\Kestrova Poker\\KestrovaPoker.exe"},
                      PrefixCase{L"C:\\Apps\\KestrovaPoker.exe", L"C:\\Apps\\KestrovaPoker.exe"},
                      PrefixCase{L"\\\\?\\UNC\\server\\share\\KestrovaPoker.exe",
                                 L"\\\\?\\UNC\\server\\share\\KestrovaPoker.exe"},
                      PrefixCase{L"\\\\?\\Volume{0}\\KestrovaPoker.exe",
                                 L"\\\\?\\Volume{0}\\KestrovaPoker.exe"},
                      PrefixCase{long_path().c_str(), long_path().c_str()}));

// Each test writes under the current user's Software\Classes and removes the key before and after,
// so a failed run's leftovers never reach the next one.
class LinkScheme : public ::testing::Test {
 protected:
  // Must match the key that erase deletes.
  static constexpr const wchar_t* SCHEME = L"kestrova-test-scheme";
  void SetUp() override { erase(); }
  void TearDown() override { erase(); }
  static void erase() {
    // Deletes the whole key tree; if the key does not exist the call just fails, which is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\kestrova-test-scheme");
  }

  // Returns a REG_SZ value of the scheme's key or of one of its subkeys, or nullopt when the value
  // is missing or of another type. A null name reads the key's default value.
  static std::optional<std::wstring> value(const std::wstring& subkey, const wchar_t* name) {
    const std::wstring key = std::wstring(L"Software\\Classes\\") + SCHEME + subkey;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call passes no buffer and only asks for the type and the size in bytes.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    // The byte count includes the terminating NUL, so the string is one character too long until
    // it is trimmed below.
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, &type, text.data(), &bytes);
    // Cuts the string at its first NUL.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
  }
};

TEST_F(LinkScheme, WritesTheFourValuesWithThePathWithoutItsExtendedPrefix) {
  const std::wstring path =
      without_extended_prefix(L"\\\\?\\C:\\Program Files\\Kestrova Poker\\KestrovaPoker.exe");
  // The path passed in has already lost its extended prefix; every value below must show it
  // without that prefix.
  ASSERT_TRUE(write_link_scheme(SCHEME, "vod.iruvozirarovo.zazuv", path));
  // The default value names the identifier: "URL:" + identifier + " protocol".
  EXPECT_EQ(value(L"", nullptr), L"URL:vod.iruvozirarovo.zazuv protocol");
  // An empty "URL Protocol" value is what marks the key as a link scheme for the shell.
  EXPECT_EQ(value(L"", L"URL Protocol"), L"");
  // ",0" after the path selects the executable's first icon.
  EXPECT_EQ(value(L"\\DefaultIcon", nullptr),
            L"C:\\Program Files\\Kestrova Poker\\KestrovaPoker.exe,0");
  // Both the executable path and %1 are quoted, so spaces in either survive.
  EXPECT_EQ(value(L"\\shell\\open\\command", nullptr),
            L"\"C:\\Program Files\\Kestrova Poker\\KestrovaPoker.exe\" \"%1\"");
}

// A second write must replace each value rather than keep the first one's.
TEST_F(LinkScheme, RewritesExistingEntries) {
  ASSERT_TRUE(write_link_scheme(SCHEME, "old.identifier", L"C:\\old\\Old.exe"));
  ASSERT_TRUE(write_link_scheme(SCHEME, "vod.iruvozirarovo.zazuv", L"C:\\new\\New.exe"));
  EXPECT_EQ(value(L"", nullptr), L"URL:vod.iruvozirarovo.zazuv protocol");
  EXPECT_EQ(value(L"\\DefaultIcon", nullptr), L"C:\\new\\New.exe,0");
  EXPECT_EQ(value(L"\\shell\\open\\command", nullptr), L"\"C:\\new\\New.exe\" \"%1\"");
}

// The platform takes the path of the running executable itself, not one that is passed in.
TEST_F(LinkScheme, ThePlatformRegistersTheRunningExecutable) {
  shell::AppConfig config;
  config.identifier = "vod.iruvozirarovo.zazuv";
  Win32Platform platform;
  // The event loop is created from the config first, which carries the identifier.
  ASSERT_TRUE(platform.create_event_loop(config));
  ASSERT_TRUE(platform.register_link_scheme("kestrova-test-scheme"));
  wchar_t self[MAX_PATH];
  // The returned length is used to build the path, so it holds no trailing NULs.
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, n);
  EXPECT_EQ(value(L"\\DefaultIcon", nullptr), path + L",0");
  EXPECT_EQ(value(L"\\shell\\open\\command", nullptr), L"\"" + path + L"\" \"%1\"");
}

// A key name over the registry's limit makes the first step fail, and the error must say which
// step it was.
TEST_F(LinkScheme, AFailingStepReturnsItsError) {
  // A key name longer than the registry allows (255 characters) cannot be created.
  const std::wstring scheme(300, L'k');
  const auto status = write_link_scheme(scheme, "vod.iruvozirarovo.zazuv", L"C:\\a.exe");
  ASSERT_FALSE(status);
  // The message carries the step's name, "registry: create".
  EXPECT_NE(status.error().message.find("registry: create"), std::string::npos)
      << status.error().message;
}

// ---- built-in pages --------------------------------------------------------------------------

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  // Copies the bytes unchanged so they can be compared with a file read in binary.
  return {bytes.begin(), bytes.end()};
}

// A file of offline/ as the build embedded it.
std::string source_file(const char* name) {
  // The offline directory is given by the build and turned into a Windows path.
  const std::wstring path =
      kestrova_test::windows_path(std::string(KESTROVA_OFFLINE_DIR) + "/" + name);
  std::string bytes;
  // Opened in binary through the wide-character API. A missing file yields an empty string, which
  // the test rejects before comparing.
  if (std::FILE* file = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    // Reads 4096 bytes at a time until fread returns 0.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.append(buffer, n);
    }
    std::fclose(file);
  }
  return bytes;
}

// The query and fragment are ignored, the host matches whatever its case, and the only header sent
// is Content-Type.
TEST(LocalPages, ServeTheBuiltInFilesDecompressedWithTheirTypeOnly) {
  const struct {
    const char* address;
    const char* file;
    const wchar_t* headers;
  } cases[] = {
      {"https://kestrova.localhost/index.html?retry=1#top", "index.html",
       L"Content-Type: text/html; charset=utf-8"},
      {"https://kestrova.localhost/error.html", "error.html",
       L"Content-Type: text/html; charset=utf-8"},
      {"https://kestrova.localhost/pages.css", "pages.css",
       L"Content-Type: text/css; charset=utf-8"},
      {"https://kestrova.localhost/pages.js", "pages.js",
       L"Content-Type: text/javascript; charset=utf-8"},
      {"https://KESTROVA.localhost/icon.png", "icon.png", L"Content-Type: image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Answers from the assets embedded in the executable.
    const auto answer = local_page_response(kestrova::EMBEDDED_ASSETS, c.address);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    // Compared whole, so any header besides Content-Type fails.
    EXPECT_EQ(answer->headers, c.headers);
    const std::string source = source_file(c.file);
    ASSERT_FALSE(source.empty());
    // The embedded asset is compressed; the body must equal the file on disk, so it has to be
    // decoded before it is served.
    EXPECT_EQ(text_of(answer->body), source) << "the file's bytes after Brotli decoding";
  }
}

// Anything at the built-in pages' host that is not a page of their one origin is answered here
// with Not Found: left to the engine, it would reach whatever listens on this computer.
struct LocalHostCase {
  // The address the engine asks for.
  const char* address;
  int status;  // 0: left to the engine
};
class LocalPageHost : public ::testing::TestWithParam<LocalHostCase> {};

// An address at the host is answered: its page, or 404 with an empty body. An address elsewhere
// gets nullopt, which leaves it to the engine.
TEST_P(LocalPageHost, AnswersEveryAddressAtTheHostAndNoOther) {
  const auto answer = local_page_response(kestrova::EMBEDDED_ASSETS, GetParam().address);
  // A status of 0 in a case means no answer is expected.
  if (GetParam().status == 0) {
    EXPECT_FALSE(answer.has_value());
    return;
  }
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, GetParam().status);
  // Not Found carries no body.
  if (answer->status == 404) {
    EXPECT_TRUE(answer->body.empty());
  }
}

// At the host only https on its default port, written or not, serves pages, and paths match case
// by case. Any other scheme or port, or the host with a final dot, still gets 404. Other hosts,
// and text that is not an address, get nullopt.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LocalPageHost,
    ::testing::Values(
        // The origin itself: its pages, and Not Found for any other path.
        LocalHostCase{"https://kestrova.localhost:443/index.html", 200},
        LocalHostCase{"https://kestrova.localhost/", 404},
        LocalHostCase{"https://kestrova.localhost/nope.html", 404},
        LocalHostCase{"https://kestrova.localhost/INDEX.HTML", 404},
        LocalHostCase{"https://kestrova.localhost/offline/index.html", 404},
        // Another scheme or port, or the host written with its final dot.
        LocalHostCase{"http://kestrova.localhost/index.html", 404},
        LocalHostCase{"http://kestrova.localhost:8003/", 404},
        LocalHostCase{"https://kestrova.localhost:8443/index.html", 404},
        LocalHostCase{"http://kestrova.localhost:443/index.html", 404},
        LocalHostCase{"wss://kestrova.localhost/socket", 404},
        LocalHostCase{"ws://user:pass@KESTROVA.localhost:80/", 404},
        LocalHostCase{"https://kestrova.localhost./index.html", 404},
        // Other hosts, and what is no address at that host.
        LocalHostCase{"https://www.kestrovapoker.com/index.html", 0},
        LocalHostCase{"https://kestrova.localhost.evil.example/", 0},
        LocalHostCase{"https://evil.example/?next=https://kestrova.localhost:1/", 0},
        LocalHostCase{"https://localhost/index.html", 0},
        LocalHostCase{"kestrova://localhost/index.html", 0}, LocalHostCase{"not a url", 0}));

TEST(LocalPages, AnswerACorruptAssetWithAServerError) {
  // Four bytes that fail to decode.
  static constexpr std::uint8_t NOT_BROTLI[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // A table with a single asset, keyed by a path with its leading slash.
  const shell::EmbeddedAsset assets[] = {{"/broken.html", NOT_BROTLI}};
  const auto answer = local_page_response(assets, "https://kestrova.localhost/broken.html");
  ASSERT_TRUE(answer.has_value());
  // A decoding failure gives 500 with an empty body, not a partial or raw body.
  EXPECT_EQ(answer->status, 500);
  EXPECT_TRUE(answer->body.empty());
}

// ---- opener -----------------------------------------------------------------------------------

TEST(OpenerRecord, HandsTheAddressOverWithNothingElseSet) {
  // The percent escape must reach the record as written.
  const wchar_t* address = L"https://www.example.com/a%20b?q=1";
  // The record the opener passes to ShellExecuteExW.
  const SHELLEXECUTEINFOW record = shell_execute_record(address);
  // 112 is sizeof(SHELLEXECUTEINFOW) in a 64-bit build; the literal ties the record to that
  // layout.
  EXPECT_EQ(record.cbSize, 112u);
  EXPECT_EQ(record.fMask, 0u);
  EXPECT_EQ(record.hwnd, nullptr);
  EXPECT_EQ(record.lpVerb, nullptr);
  // The record holds the caller's pointer, not a copy, so the address must outlive the record's
  // use.
  EXPECT_EQ(record.lpFile, address);
  EXPECT_EQ(record.lpParameters, nullptr);
  EXPECT_EQ(record.lpDirectory, nullptr);
  EXPECT_EQ(record.nShow, SW_SHOWNORMAL);
  EXPECT_EQ(record.lpClass, nullptr);
  EXPECT_EQ(record.hInstApp, nullptr);
  EXPECT_EQ(record.lpIDList, nullptr);
  EXPECT_EQ(record.hkeyClass, nullptr);
  EXPECT_EQ(record.hProcess, nullptr);
}

// With SEE_MASK_CLASSNAME set, lpClass takes effect, so the path is opened with the "explore" verb
// as a folder.
TEST(OpenerRecord, OpensADirectoryAsAFolderWithItsClassInForce) {
  const wchar_t* folder = L"C:\\users";
  const SHELLEXECUTEINFOW record = explore_folder_record(folder);
  EXPECT_EQ(record.cbSize, 112u);
  EXPECT_EQ(record.fMask, static_cast<ULONG>(SEE_MASK_CLASSNAME));
  EXPECT_EQ(std::wstring(record.lpVerb), L"explore");
  EXPECT_EQ(std::wstring(record.lpClass), L"folder");
  EXPECT_EQ(record.lpFile, folder);
  EXPECT_EQ(record.nShow, SW_SHOWNORMAL);
  EXPECT_EQ(record.hwnd, nullptr);
  EXPECT_EQ(record.lpParameters, nullptr);
  EXPECT_EQ(record.lpDirectory, nullptr);
}

// ---- icons ------------------------------------------------------------------------------------

std::array<std::uint8_t, 4> pixel(const shell::WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
  // Rows are stored top to bottom, four bytes per pixel. Worked example: x 3, y 3, width 32 gives
  // (3·32 + 3)·4 = 396.
  const std::size_t at = (static_cast<std::size_t>(y) * icon.width + x) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}
using Px = std::array<std::uint8_t, 4>;

TEST(AppIcon, EdgeFallsBackToThirtyTwoForAMissingMetric) {
  // A metric of zero or less means the system did not give one, so the size falls back to 32.
  EXPECT_EQ(icon_edge(0), 32);
  EXPECT_EQ(icon_edge(-5), 32);
  EXPECT_EQ(icon_edge(48), 48);
}

TEST(AppIcon, KeepsTheIconsOwnAlphaAndGivesRgbaRowsTopToBottom) {
  // Reads this executable's own icon resource 100.
  const auto icon = shell::load_app_icon(100);
  ASSERT_TRUE(icon.has_value());
  // The edge comes from the system's icon metric; the expected pixels below hold only at 32.
  const int edge = icon_edge(GetSystemMetrics(SM_CXICON));
  ASSERT_EQ(edge, 32) << "the test icons are 32 x 32";
  ASSERT_EQ(icon->width, 32u);
  ASSERT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // Each corner checks one colour channel and one alpha, so swapped channels or rows stored bottom
  // to top would fail.
  EXPECT_EQ(pixel(*icon, 3, 3), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*icon, 28, 3), (Px{0, 255, 0, 128}));
  EXPECT_EQ(pixel(*icon, 3, 28), (Px{0, 0, 255, 64}));
  // The mask says opaque everywhere; alpha 0 stays because the icon has alpha of its own.
  EXPECT_EQ(pixel(*icon, 28, 28)[3], 0);
}

TEST(AppIcon, TakesAlphaFromTheMaskWhenTheColoursHaveNone) {
  // Resource 101's colours carry no alpha, so each pixel's alpha comes from the mask.
  const auto icon = shell::load_app_icon(101);
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width, 32u);
  // Per the expectations here, the left half (x below 16) is opaque and the right half is
  // transparent.
  EXPECT_EQ(pixel(*icon, 2, 5), (Px{200, 100, 50, 255}));
  EXPECT_EQ(pixel(*icon, 15, 31), (Px{200, 100, 50, 255}));
  EXPECT_EQ(pixel(*icon, 16, 0)[3], 0);
  EXPECT_EQ(pixel(*icon, 31, 31)[3], 0);
}

TEST(AppIcon, ReadsTheProductIconGroupFromPngImages) {
  // The group holds PNG images; their own alpha gives a transparent rounded corner and an opaque
  // centre.
  const auto icon = shell::load_app_icon(32512);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0) << "rounded corner";
  EXPECT_EQ(pixel(*icon, 16, 16)[3], 255) << "centre";
}

TEST(AppIcon, ReadsTheProductIconGroupOnAnotherThread) {
  std::optional<shell::WindowIcon> icon;
  // The same load run on a new thread must give the same result.
  std::thread([&] { icon = shell::load_app_icon(32512); }).join();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
}

TEST(AppIcon, GivesNothingForAMissingResource) {
  // A resource id the executable lacks gives nullopt rather than an error.
  EXPECT_FALSE(shell::load_app_icon(4242));
}

TEST(AppIcon, WindowIconKeepsThePixels) {
  // 2 by 2 pixels, 16 bytes, with alpha values 255, 200, 100 and 1.
  shell::WindowIcon source{2, 2, {255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 100, 9, 8, 7, 1}};
  const UniqueIcon icon = make_icon(source);
  ASSERT_TRUE(icon);
  const auto back = icon_pixels(icon.get(), 2, 2);
  ASSERT_TRUE(back.has_value());
  // Every byte must come back, so partial alpha survives the round trip through an icon handle.
  EXPECT_EQ(back->rgba, source.rgba);
}

TEST(AppIcon, RefusesPixelsThatDoNotFit) {
  // Three bytes for a 2 by 2 icon, which needs 16, is refused, and so is an icon with no pixels.
  EXPECT_FALSE(make_icon(shell::WindowIcon{2, 2, {1, 2, 3}}));
  EXPECT_FALSE(make_icon(shell::WindowIcon{0, 0, {}}));
}

// ---- WebView2 runtime lookup ------------------------------------------------------------------

struct VersionCase {
  // The version folder's name.
  const wchar_t* version;
  // Whether it meets the minimum.
  bool enough;
};
class RuntimeVersion : public ::testing::TestWithParam<VersionCase> {};
TEST_P(RuntimeVersion, ComparesPartByPart) {
  EXPECT_EQ(runtime_version_at_least(GetParam().version, L"86.0.616.0"), GetParam().enough);
}
// Besides the comparison itself, only four numeric parts are accepted: three or five parts, a
// non-number, an empty string or a plain word are refused.
INSTANTIATE_TEST_SUITE_P(
    Versions, RuntimeVersion,
    ::testing::Values(VersionCase{L"86.0.616.0", true}, VersionCase{L"131.0.2903.146", true},
                      VersionCase{L"86.0.615.99", false}, VersionCase{L"85.9.9999.9", false},
                      VersionCase{L"100.0.0", false}, VersionCase{L"100.0.0.0.0", false},
                      VersionCase{L"100.0.x.0", false}, VersionCase{L"", false},
                      VersionCase{L"Application", false}));

class RuntimeLookup : public ::testing::Test {
 protected:
  // The ClientState subkey register_runtime uses for the stable channel.
  static constexpr const wchar_t* STABLE = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  // The ClientState subkey for the beta channel.
  static constexpr const wchar_t* BETA = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

  // The root lives under the temp directory with the process id in its name, so runs in separate
  // processes don't share folders.
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root =
        std::filesystem::path(temp) / ("kestrova-runtime-" + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;  // a client DLL still loaded by an earlier test stays behind
    std::filesystem::remove_all(root, ignored);
    // Removes registrations left by an earlier test or run.
    erase_registry();
  }
  void TearDown() override {
    erase_registry();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  static void erase_registry() {
    // Only the current user's tree is removed; nothing machine-wide is touched.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate");
  }

  // A runtime folder <root>/<name>/<version>, with the client DLL unless told otherwise.
  std::wstring runtime_folder(const std::wstring& name, const std::wstring& version,
                              bool with_client = true) const {
    // The layout is <root>/<name>/<version>/EBWebView/x64/EmbeddedBrowserWebView.dll, and the
    // version is read from the folder's name.
    const auto folder = root / name / version;
    std::filesystem::create_directories(folder / "EBWebView" / "x64");
    if (with_client) {
      // The file is left empty, which is enough for the lookup, as FindsAPerUserStableRuntime
      // shows.
      std::FILE* file =
          _wfopen((folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").c_str(), L"wb");
      if (file != nullptr) std::fclose(file);
    }
    return folder.wstring();
  }
  // Writes the folder as the channel key's EBWebView value.
  static void register_runtime(const wchar_t* channel, const std::wstring& folder) {
    const std::wstring key =
        std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
    // The byte size includes the terminating NUL.
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"EBWebView", REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  // The client DLL's path that the lookup must return for a folder.
  static std::wstring client_of(const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  }
  std::filesystem::path root;
};

// With nothing registered, both the client lookup and the wider runtime lookup find nothing.
TEST_F(RuntimeLookup, FindsNothingWithoutARegistration) {
  EXPECT_FALSE(find_installed_runtime_client());
  EXPECT_FALSE(find_webview2_runtime());
}

TEST_F(RuntimeLookup, FindsAPerUserStableRuntime) {
  const std::wstring folder = runtime_folder(L"EdgeWebView\\Application", L"131.0.2903.146");
  register_runtime(STABLE, folder);
  EXPECT_EQ(find_installed_runtime_client(), client_of(folder));
  const auto runtime = find_webview2_runtime();
  ASSERT_TRUE(runtime.has_value());
  // A registered runtime with a client DLL is found as a client entry.
  EXPECT_EQ(runtime->kind, RuntimeEntry::Kind::client);
}

// Stable wins even though beta's version is higher.
TEST_F(RuntimeLookup, PrefersStableToBeta) {
  const std::wstring beta = runtime_folder(L"beta", L"132.0.1.1");
  const std::wstring stable = runtime_folder(L"stable", L"131.0.2903.146");
  register_runtime(BETA, beta);
  register_runtime(STABLE, stable);
  EXPECT_EQ(find_installed_runtime_client(), client_of(stable));
}

TEST_F(RuntimeLookup, FallsBackToBetaWhenStableIsUnusable) {
  // Stable is registered but has no client DLL, so its entry is passed over.
  register_runtime(STABLE, runtime_folder(L"stable", L"131.0.2903.146", /*with_client=*/false));
  const std::wstring beta = runtime_folder(L"beta", L"132.0.1.1");
  register_runtime(BETA, beta);
  EXPECT_EQ(find_installed_runtime_client(), client_of(beta));
}

// Each registration replaces the stable value, so every check sees one folder: a version under the
// minimum, a folder under Edge\Application, a folder without its client DLL, and an empty path.
TEST_F(RuntimeLookup, RefusesOldRuntimesBrowserInstallsAndMissingClients) {
  register_runtime(STABLE, runtime_folder(L"old", L"85.0.564.70"));
  EXPECT_FALSE(find_installed_runtime_client());
  register_runtime(STABLE, runtime_folder(L"Edge\\Application", L"131.0.2903.146"));
  EXPECT_FALSE(find_installed_runtime_client());
  register_runtime(STABLE, runtime_folder(L"broken", L"131.0.2903.146", /*with_client=*/false));
  EXPECT_FALSE(find_installed_runtime_client());
  register_runtime(STABLE, L"");
  EXPECT_FALSE(find_installed_runtime_client());
}

// ---- a runtime that refuses: a stand-in client DLL behind a registration -----------------------

// Closes every dialog of this process that appears while it lives, noting what it said.
class DialogCloser {
 public:
  // The polling thread starts at construction, so dialogs shown during anything that follows are
  // caught.
  DialogCloser() : thread_([this] { run(); }) {}
  // Stopping in the destructor joins the thread even when a test ends early.
  ~DialogCloser() { stop(); }
  // Safe to call twice: the second call finds the thread already joined and returns the same text.
  std::string stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return text_;
  }

 private:
  // Polls every 20 ms until stop.
  void run() {
    while (!done_) {
      // Shown only once its text is in place.
      if (const HWND dialog = FindWindowW(L"#32770", nullptr);
          dialog != nullptr && IsWindowVisible(dialog)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(dialog, &owner);
        // Dialogs owned by other processes are left alone.
        if (owner == GetCurrentProcessId()) {
          text_ += kestrova_test::text_of_dialog(dialog);
          // SendMessageW waits until the dialog has handled IDOK, after its text was read.
          SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
      }
      Sleep(20);
    }
  }
  // Written by stop and read by the polling thread, hence atomic.
  std::atomic<bool> done_{false};
  // Written only by the polling thread and read after the join, so it needs no lock.
  std::string text_;
  std::thread thread_;
};

// Each test runs the backend on a copy of the standin DLL placed as the client of a registered
// stable runtime, version 131.0.2903.146.
class FakeRuntime : public RuntimeLookup {
 protected:
  void SetUp() override {
    RuntimeLookup::SetUp();
    // The folder is named after the test, so each test loads its own copy; a copy an earlier test
    // loaded stays in the process and can't be replaced.
    const std::wstring folder =
        runtime_folder(to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name()),
                       L"131.0.2903.146", /*with_client=*/false);
    wchar_t self[MAX_PATH];
    // The path of this executable, cut after its last backslash to give its directory.
    std::wstring fake(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    fake.resize(fake.find_last_of(L'\\') + 1);
    fake += L"standin_webview2_runtime.dll";
    client = client_of(folder);
    // FALSE lets the copy overwrite an existing file.
    ASSERT_TRUE(CopyFileW(fake.c_str(), client.c_str(), FALSE));
    register_runtime(STABLE, folder);
    config.identifier = "kestrova.test.fake-runtime";
    // The event loop must exist before build_window is called.
    ASSERT_TRUE(platform.create_event_loop(config));
  }
  void TearDown() override {
    // Clears the mode so the next test's DLL starts without it.
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", nullptr);
    erase_registry();  // the loaded DLL keeps its folder
  }
  // A window of the backend on the stand-in, with the rules given in window.
  shell::Status build(const char* title, shell::PlatformWindow window = {}) {
    // Every test's window is id 3 with the label "main", starting at the built-in index page.
    settings.label = "main";
    settings.title = title;
    window.id = 3;
    window.settings = &settings;
    window.start_url = "https://kestrova.localhost/index.html";
    // Callers pass a PlatformWindow with their own rules; the fields set here overwrite theirs.
    return platform.build_window(std::move(window));
  }
  static std::string environment(const wchar_t* name) {
    // The zeroed buffer means a missing variable reads as an empty string.
    wchar_t value[1024] = {};
    GetEnvironmentVariableW(name, value, 1024);
    return to_utf8(value);
  }
  shell::AppConfig config;
  shell::WindowSettings settings;
  Win32Platform platform;
  std::wstring client;  // the stand-in's copy this test loads
};

TEST_F(FakeRuntime, IsStartedWithTheInstalledModeAndOurDataFolder) {
  // A refusal that no second try would mend: the build ends at the first.
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", L"environment-invalid-state");
  DialogCloser closer;
  const auto built = build("Fake Runtime One");
  // The closer is stopped before asserting, so its thread has ended by the time the test may
  // return.
  closer.stop();
  ASSERT_FALSE(built);
  const auto folder = user_data_folder("kestrova.test.fake-runtime");
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->ends_with(L"\\kestrova.test.fake-runtime"));
  // The call record the loaded DLL leaves in this process's environment, compared field by field;
  // the third field must be the data folder, as to_utf8 gives it.
  EXPECT_EQ(environment(L"KESTROVA_STANDIN_CALL"), "1|0|" + to_utf8(*folder) + "|(null)");
}

// A runtime that is there but keeps refusing, at either step: after its tries the window is
// gone and a dialog names the runtime's version and its code, without a download offer.
struct RefusalCase {
  // The mode set for the DLL.
  const wchar_t* mode;
  // The step the error message must name.
  const char* step;
  // The code the message and the dialog must both show.
  const char* code;
};
class RuntimeRefusal : public FakeRuntime, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RuntimeRefusal, EndsInADialogNamingVersionAndCode) {
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", GetParam().mode);
  DialogCloser closer;
  const auto built = build("Fake Runtime Refused");
  // Joins the closer and takes the text of every dialog it closed.
  const std::string dialog = closer.stop();
  ASSERT_FALSE(built);
  const std::string& message = built.error().message;
  EXPECT_NE(message.find(GetParam().step), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().code), std::string::npos) << message;
  EXPECT_NE(message.find("131.0.2903.146"), std::string::npos) << message;
  EXPECT_NE(dialog.find(GetParam().code), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("131.0.2903.146"), std::string::npos) << dialog;
  // The dialog must contain no https address, which is how the no-download-offer rule is checked.
  EXPECT_EQ(dialog.find("https://"), std::string::npos) << "no download offer: " << dialog;
  // No window with the build's title may be left.
  EXPECT_EQ(FindWindowW(nullptr, L"Fake Runtime Refused"), nullptr) << "the failed window is gone";
  // No window with id 3 is known to the platform any more.
  EXPECT_FALSE(platform.current_url(3));
}
// One failing mode for the environment step and one for the controller step, plus the mode that
// ends the build at the first try.
INSTANTIATE_TEST_SUITE_P(
    Steps, RuntimeRefusal,
    ::testing::Values(RefusalCase{L"environment-fails", "WebView2: environment", "0x80070005"},
                      RefusalCase{L"controller-fails", "WebView2: controller", "0x80004005"},
                      RefusalCase{L"environment-invalid-state", "WebView2: environment",
                                  "0x8007139F"}));

// ---- IDNA without icu.dll ---------------------------------------------------------------------

bool system_has_icu() {
  // Searches System32 only, so an icu.dll elsewhere on the search path does not count. The module
  // is freed at once; only whether it loaded matters.
  const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (icu != nullptr) FreeLibrary(icu);
  return icu != nullptr;
}

struct HostCase {
  const char* input;
  // Leaving it null expects parse to fail.
  const char* hostname;  // nullptr: the address does not parse without ICU
};
class IdnaWithoutIcu : public ::testing::TestWithParam<HostCase> {};

TEST_P(IdnaWithoutIcu, AsciiDomainsParseAndOthersFail) {
  // With icu.dll present, the non-ASCII hosts would parse and the expectations would not hold.
  if (system_has_icu()) GTEST_SKIP() << "this system has icu.dll";
  const auto url = shell::Url::parse(GetParam().input);
  if (GetParam().hostname == nullptr) {
    // On an unexpected success the parsed address is printed.
    EXPECT_FALSE(url.has_value()) << (url.has_value() ? std::string(url->href()) : "");
  } else {
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->hostname(), GetParam().hostname);
  }
}

// ASCII hosts parse and are lower-cased; a final dot, an underscore and an IPv4 address are kept.
// Hosts containing non-ASCII bytes fail without icu.dll.
INSTANTIATE_TEST_SUITE_P(
    Hosts, IdnaWithoutIcu,
    ::testing::Values(HostCase{"https://WWW.KestrovaPoker.COM/play", "www.kestrovapoker.com"},
                      HostCase{"https://kestrovapoker.com./", "kestrovapoker.com."},
                      HostCase{"https://secure.xsolla.com/paystation", "secure.xsolla.com"},
                      HostCase{"http://a-b_c.example:8080/", "a-b_c.example"},
                      HostCase{"https://kestrova.localhost/index.html", "kestrova.localhost"},
                      HostCase{"https://192.168.0.1/", "192.168.0.1"},
                      HostCase{"https://b\xC3\xBC"
                               "cher.example/",
                               nullptr},
                      // Punycode labels in ASCII are lower-cased without IDNA processing.
                      HostCase{"https://www.XN--bcher-kva.example/", "www.xn--bcher-kva.example"},
                      HostCase{"https://\xEF\xBC\xA1.example/", nullptr}));

// Plain ASCII labels are only lower-cased, even when not valid domain labels, and "xn--" inside a
// label is not treated as a prefix. A label starting with "xn--", or non-ASCII text, needs
// icu.dll, so without it the result is empty.
TEST(IdnaFastPath, LowerCasesAsciiAndLeavesTheRestToIcu) {
  EXPECT_EQ(shell::idna::domain_to_ascii("Example.COM"), "example.com");
  EXPECT_EQ(shell::idna::domain_to_ascii("a..b-"), "a..b-");
  EXPECT_EQ(shell::idna::domain_to_ascii("axn--b.example"), "axn--b.example");
  if (system_has_icu()) GTEST_SKIP() << "this system has icu.dll";
  EXPECT_FALSE(shell::idna::domain_to_ascii("xn--nxasmq6b.example"));
  EXPECT_FALSE(
      shell::idna::domain_to_ascii("b\xC3\xBC"
                                   "cher.example"));
}

// ---- geometry ---------------------------------------------------------------------------------

TEST(Geometry, ScalesLogicalPixelsByTheDpi) {
  // Logical size times dpi over 96. Worked example: 1280·144/96 = 1920 and 360·120/96 = 450.
  EXPECT_EQ(scale(1280, 96), 1280);
  EXPECT_EQ(scale(1280, 144), 1920);
  EXPECT_EQ(scale(360, 120), 450);
  EXPECT_EQ(scale(560, 192), 1120);
}

// At 96 dpi the result must equal what AdjustWindowRectEx gives for the same style.
TEST(Geometry, WindowSizeAddsTheFrameToTheClientSize) {
  RECT expected{0, 0, 1280, 800};
  AdjustWindowRectEx(&expected, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const SIZE size = window_size_for_client({1280, 800}, WS_OVERLAPPEDWINDOW, 0, 96);
  EXPECT_EQ(size.cx, expected.right - expected.left);
  EXPECT_EQ(size.cy, expected.bottom - expected.top);
}

struct CentreCase {
  RECT work_area;
  SIZE window;
  POINT expected;
};
// Half of the space the work area has left over, added to its origin.
class Centring : public ::testing::TestWithParam<CentreCase> {};
TEST_P(Centring, PlacesTheWindowInTheMiddleOfTheWorkArea) {
  const POINT origin = centered_origin(GetParam().window, GetParam().work_area);
  EXPECT_EQ(origin.x, GetParam().expected.x);
  EXPECT_EQ(origin.y, GetParam().expected.y);
}
// Worked examples: (1920 − 1296)/2 = 312 and (1040 − 839)/2 = 100.5, cut to 100; 60 + (1860 −
// 1000)/2 = 490. A window larger than the work area is placed at the area's origin.
INSTANTIATE_TEST_SUITE_P(WorkAreas, Centring,
                         ::testing::Values(CentreCase{{0, 0, 1920, 1040}, {1296, 839}, {312, 100}},
                                           CentreCase{{0, 0, 1920, 1080}, {1920, 1080}, {0, 0}},
                                           CentreCase{{60, 0, 1920, 1080}, {1000, 600}, {490, 240}},
                                           CentreCase{{0, 40, 1366, 768}, {1936, 1239}, {0, 40}}));

// ---- a window of the backend, without its web view --------------------------------------------

// ---- the dark title bar -----------------------------------------------------------------------

// The attribute numbers a system took, and the ones the window asked for, in order.
std::vector<DWORD> accepted_attributes;
// Global, because the function is passed as a plain function pointer with no context to carry.
std::vector<DWORD> asked_attributes;
// Records every attribute asked for, refuses anything but a single BOOL set to TRUE, and accepts
// only the attribute numbers listed in accepted_attributes.
HRESULT WINAPI fake_set_attribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  asked_attributes.push_back(attribute);
  if (size != sizeof(BOOL) || *static_cast<const BOOL*>(value) != TRUE) return E_INVALIDARG;
  return std::ranges::find(accepted_attributes, attribute) != accepted_attributes.end()
             ? S_OK
             : E_INVALIDARG;
}

struct TitleBarCase {
  // Used as the name of the test case.
  const char* system;
  // The attribute numbers the system takes.
  std::vector<DWORD> accepted;
  // The numbers the window must ask for, in order.
  std::vector<DWORD> asked;
  // Whether the call must report a dark bar.
  bool dark;
};
class DarkTitleBar : public ::testing::TestWithParam<TitleBarCase> {};

// Today's attribute number first, early Windows 10's second; a system that takes neither keeps
// its own bar and nothing fails.
TEST_P(DarkTitleBar, IsAskedForWithEachNumberTheSystemMayKnow) {
  // The globals are set before each call; nothing else touches them.
  accepted_attributes = GetParam().accepted;
  asked_attributes.clear();
  // A null window handle is passed, since the function given ignores it.
  EXPECT_EQ(ask_for_dark_title_bar(nullptr, &fake_set_attribute), GetParam().dark);
  EXPECT_EQ(asked_attributes, GetParam().asked);
}
// A system that takes 20 is asked once; one that takes only 19 is asked 20 and then 19; one that
// takes neither is asked both and false comes back.
INSTANTIATE_TEST_SUITE_P(Systems, DarkTitleBar,
                         ::testing::Values(TitleBarCase{"current", {20}, {20}, true},
                                           TitleBarCase{"early_windows_10", {19}, {20, 19}, true},
                                           TitleBarCase{"without_dark_bars", {}, {20, 19}, false}),
                         [](const ::testing::TestParamInfo<TitleBarCase>& param) {
                           // The name of each case becomes the test's name.
                           return std::string(param.param.system);
                         });

// A MainWindow built without a web view, checked through plain Win32 calls.
TEST(BackendWindow, HasItsTitleSizeMinimumBackgroundAndIcon) {
  shell::WindowSettings settings;
  settings.label = "geometry";
  settings.title = "Kestrova Poker — Größe";
  settings.inner_size = {640, 400};
  settings.min_inner_size = shell::LogicalSize{360, 560};
  settings.centered = true;
  settings.background = shell::Rgba{5, 5, 7, 255};
  shell::PlatformWindow window;
  window.id = 7;
  window.settings = &settings;
  const UniqueIcon icon = make_icon(shell::WindowIcon{1, 1, {1, 2, 3, 255}});
  bool destroyed = false;
  // The callback sets destroyed only when it receives this window's id, 7.
  auto host = MainWindow::create(
      std::move(window),
      {nullptr, icon.get(), [&](shell::WindowId id) { destroyed = id == 7; }, L"", nullptr});
  ASSERT_TRUE(host.has_value()) << host.error().message;

  // Finding the window by its title shows that the UTF-8 title reached the window intact.
  HWND hwnd = FindWindowW(nullptr, L"Kestrova Poker — Größe");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  const UINT dpi = dpi_for_window(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  // The client area is the logical size scaled by the window's dpi.
  EXPECT_EQ(client.right, scale(640, dpi));
  EXPECT_EQ(client.bottom, scale(400, dpi));

  MINMAXINFO limits{};
  // Sent straight to the window, so its own handler fills in the limits.
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const SIZE min = window_size_for_client({360, 560}, WS_OVERLAPPEDWINDOW, 0, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, min.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, min.cy);

  LOGBRUSH brush{};
  // Handles come back as integers from these two calls.
  const auto class_brush = reinterpret_cast<HBRUSH>(  // NOLINT(performance-no-int-to-ptr)
      GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
  // GetObjectW reads the brush's colour back from its handle.
  GetObjectW(class_brush, sizeof brush, &brush);
  EXPECT_EQ(brush.lbColor, RGB(5, 5, 7));
  const auto big_icon = reinterpret_cast<HICON>(  // NOLINT(performance-no-int-to-ptr)
      SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  // The window uses the very icon handle it was given.
  EXPECT_EQ(big_icon, icon.get());

  // Window operations on the plain window.
  ShowWindow(hwnd, SW_MINIMIZE);
  // unminimize must restore the window that ShowWindow minimised.
  EXPECT_TRUE((*host)->unminimize());
  EXPECT_FALSE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_HIDE);
  EXPECT_TRUE((*host)->set_focus()) << "does nothing while hidden";
  EXPECT_TRUE((*host)->show());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // value_or("?") tells an error apart from the empty address expected before any page.
  EXPECT_EQ((*host)->current_url().value_or("?"), "") << "the start address, not yet any page";
  // Without a web view, running a script fails.
  EXPECT_FALSE((*host)->evaluate_script("1"));

  (*host)->destroy();
  // destroy reports the window's id through the callback.
  EXPECT_TRUE(destroyed);
  // After destroy the window can't be shown.
  EXPECT_FALSE((*host)->show());
}

// ---- the event loop ---------------------------------------------------------------------------

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  // Each poll dispatches everything queued for this thread before asking done, because posted
  // tasks and the DLL's callbacks arrive as messages here; wait_for repeats until done or the
  // deadline.
  return wait_for(
      [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
        return done();
      },
      deadline);
}

TEST(EventLoop, RefusesTasksBeforeItExists) {
  Win32Platform platform;
  // Until create_event_loop has run there is nowhere to post, so a task is refused.
  EXPECT_FALSE(platform.post([] {}));
  // Before the loop exists, no thread counts as its thread.
  EXPECT_FALSE(platform.on_event_loop_thread());
}

TEST(EventLoop, RunsTasksFromOtherThreadsOnItsThreadInOrder) {
  shell::AppConfig config;
  Win32Platform platform;
  ASSERT_TRUE(platform.create_event_loop(config));
  // The loop's thread is the thread that created it.
  EXPECT_TRUE(platform.on_event_loop_thread());
  std::vector<int> seen;
  std::atomic<int> off_thread{0};
  // All 200 tasks come from one other thread, so their order of posting is fixed.
  std::thread poster([&] {
    EXPECT_FALSE(platform.on_event_loop_thread());
    for (int i = 0; i < 200; ++i) {
      // Each task runs on the loop's thread, which is the only one touching seen, so it needs no
      // lock.
      EXPECT_TRUE(platform.post([&, i] {
        if (!platform.on_event_loop_thread()) ++off_thread;
        seen.push_back(i);
      }));
    }
  });
  // All tasks are queued before any is run, since only the pumping below runs them.
  poster.join();
  ASSERT_TRUE(pump_until([&] { return seen.size() == 200; }, 30s));
  // Tasks run in the order they were posted.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  // No task ran anywhere but on the loop's thread.
  EXPECT_EQ(off_thread, 0);
}

TEST(EventLoop, LocalPagesLiveUnderTheReservedHttpsHost) {
  Win32Platform platform;
  // A leading slash or none gives the same address.
  EXPECT_EQ(platform.local_page_url("index.html"), "https://kestrova.localhost/index.html");
  EXPECT_EQ(platform.local_page_url("/icon.png"), "https://kestrova.localhost/icon.png");
}

TEST(EventLoop, CommandLineComesBackAsUtf8Arguments) {
  const auto arguments = Win32Platform().command_line();
  ASSERT_FALSE(arguments.empty());
  // The first argument is the executable's path, which contains the test binary's name.
  EXPECT_NE(arguments[0].find("win32_backend_test"), std::string::npos) << arguments[0];
}

// ---- no runtime -------------------------------------------------------------------------------

TEST(MissingRuntime, BuildingAWindowShowsTheDownloadDialogAndFails) {
  // Only a system without a runtime reaches the download dialog.
  if (find_webview2_runtime()) GTEST_SKIP() << "this system has a WebView2 runtime";
  shell::AppConfig config;
  config.identifier = "kestrova.test.backend";
  Win32Platform platform;
  ASSERT_TRUE(platform.create_event_loop(config));

  // The dialog is modal on this thread; another one reads and closes it.
  std::string dialog_text;
  std::atomic<bool> closed{false};
  // The dialog carries the title of the window being built, which is how it is found here.
  std::thread closer([&] {
    HWND dialog = nullptr;
    wait_for(
        [&] {
          dialog = FindWindowW(L"#32770", L"Runtime Probe");
          return dialog != nullptr && IsWindowVisible(dialog);
        },
        60s);
    // If no dialog appears within 60 seconds, closed stays false and the check below fails.
    if (dialog == nullptr) return;
    dialog_text = kestrova_test::text_of_dialog(dialog);
    // Posted, since the dialog's own thread is running its modal loop.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    closed = true;
  });

  shell::WindowSettings settings;
  settings.label = "main";
  settings.title = "Runtime Probe";
  shell::PlatformWindow window;
  window.id = 1;
  window.settings = &settings;
  window.start_url = "https://kestrova.localhost/index.html";
  // Blocks in the modal dialog until the closer thread dismisses it.
  const auto built = platform.build_window(std::move(window));
  // Joined before dialog_text is read, since the closer thread writes it.
  closer.join();

  EXPECT_TRUE(closed);
  ASSERT_FALSE(built);
  // The error text must match exactly.
  EXPECT_EQ(built.error().message, "the Microsoft Edge WebView2 Runtime is not installed");
  // This dialog, unlike a refusing runtime's, offers the download address.
  EXPECT_NE(dialog_text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos)
      << dialog_text;
  // The half-built window is destroyed before build_window returns.
  EXPECT_EQ(FindWindowW(nullptr, L"Runtime Probe"), nullptr) << "no window is left behind";
  EXPECT_FALSE(platform.current_url(1));
}

// ---- rules that throw
// ----------------------------------------------------------------------------

using RecordLine = std::vector<std::string>;

// The address at which every rule of the window throws; they let everything else through.
constexpr const char* THROWS = "https://throws.example/";

struct ThrowCase {
  const char* name;
  bool in_popup;        // asked by the page of a popup the main window's page opened
  const char* command;  // the stand-in's command for the page's request (control.h)
  const char* asked;    // the record's line of the request
  const char* decided;  // the record's line of its outcome
  const char* refused;  // the outcome's last field when refused
};

// Names each parameterised case by its name field.
void PrintTo(const ThrowCase& request, std::ostream* out) {
  *out << request.name;
}

// The page's requests reach the window's rules through the control channel of the stand-in this
// test loaded into its own process (earlier tests loaded copies of their own), which writes a
// record of its own.
class ThrowingRule : public FakeRuntime, public ::testing::WithParamInterface<ThrowCase> {
 protected:
  // Set before FakeRuntime::SetUp, which creates the event loop from the config.
  void SetUp() override {
    config.assets = kestrova::EMBEDDED_ASSETS;  // the start page loads, and shows
    FakeRuntime::SetUp();
    // Each case writes its own record file in the test's root folder.
    log_ = root / ("throwing-rule-" + std::string(GetParam().name) + ".log");
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_LOG", log_.c_str());
  }
  void TearDown() override {
    // If the window is still open, it is destroyed and the loop pumped until the platform no
    // longer knows id 3, so the next case starts with no window.
    if (const HWND window = FindWindowW(nullptr, TITLE); window != nullptr) {
      DestroyWindow(window);
      pump_until([&] { return !platform.current_url(3); }, 30s);
    }
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_LOG", nullptr);
    FakeRuntime::TearDown();
  }

  // Several copies of the DLL can be loaded, each with a control window, so the one whose instance
  // is this test's copy is chosen.
  HWND control() const {
    const HMODULE standin = GetModuleHandleW(client.c_str());
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, standin::CONTROL_WINDOW_CLASS, nullptr))) {
      // A module handle comes back as an integer.
      if (reinterpret_cast<HMODULE>(  // NOLINT(performance-no-int-to-ptr)
              GetWindowLongPtrW(window, GWLP_HINSTANCE)) == standin) {
        return window;
      }
    }
    return nullptr;
  }
  // Joins the fields with tabs and sends them to the control window; SendMessageW returns once the
  // message has been handled.
  void page(const std::vector<std::string>& fields) const {
    std::string text;
    for (const std::string& part : fields) text += (text.empty() ? "" : "\t") + part;
    // The size excludes the terminating NUL.
    COPYDATASTRUCT data{standin::CONTROL_COMMAND_ID, static_cast<DWORD>(text.size()), text.data()};
    SendMessageW(control(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
  // Runs this thread's loop, on which the stand-in works too, until a line of the record from
  // `from` on passes the test; its index.
  std::optional<std::size_t> await(const std::function<bool(const RecordLine&)>& test,
                                   std::size_t from = 0) const {
    // Each poll reads the whole record again; the first matching line at or after `from` is
    // returned.
    std::optional<std::size_t> found;
    pump_until(
        [&] {
          const auto lines = kestrova_test::read_lines(log_);
          for (std::size_t i = from; i < lines.size(); ++i) {
            if (test(lines[i])) {
              found = i;
              return true;
            }
          }
          return false;
        },
        60s);
    return found;
  }
  // Matches a line by its first field, and by its second too when one is given.
  static std::function<bool(const RecordLine&)> line(std::string kind, std::string second = "") {
    return [kind = std::move(kind), second = std::move(second)](const RecordLine& l) {
      return l[0] == kind && (second.empty() || (l.size() > 1 && l[1] == second));
    };
  }
  static constexpr const wchar_t* TITLE = L"Throwing Rule";
  std::filesystem::path log_;
};

// A rule that throws refuses, as if it had answered no: the navigation is cancelled, the window
// denied, and the main window's page stays as it was; the engine never goes ahead by itself.
TEST_P(ThrowingRule, Refuses) {
  const ThrowCase& c = GetParam();
  // Throws only for THROWS and allows every other address.
  const auto allowed = [](std::string_view url) {
    if (url == THROWS) throw std::runtime_error("the rule failed");
    return true;
  };
  shell::PlatformWindow window;
  window.on_navigation = [=](std::string_view url, bool) { return allowed(url); };
  window.on_frame_navigation = allowed;
  window.on_popup_navigation = [=](std::string_view url, bool) { return allowed(url); };
  window.on_new_window = [=](std::string_view url, const shell::NewWindowFeatures&) {
    return allowed(url) ? shell::NewWindowResponse::allow : shell::NewWindowResponse::deny;
  };
  window.popup_title = [](std::string_view) { return std::string("Popup"); };
  // Each rule must be set before the window is built.
  ASSERT_TRUE(build("Throwing Rule", std::move(window)));
  // The start page's completed navigation, with "1" as its second field, must be in the record
  // before any request is sent.
  ASSERT_TRUE(await(line("navigation-completed", "1"))) << "the start page";
  ASSERT_NE(control(), nullptr);
  // Popup cases first open a popup at another address, so the later request comes from the popup's
  // page.
  if (c.in_popup) {
    page({"new-window", "script", "https://elsewhere.example/"});
    ASSERT_TRUE(await(line("popup-navigation-completed"))) << "no popup";
  }

  page({c.command, "script", THROWS});
  // The request's line is the first with the case's kind that contains THROWS.
  const auto asked = await([&](const RecordLine& l) {
    return l[0] == c.asked && std::find(l.begin(), l.end(), THROWS) != l.end();
  });
  ASSERT_TRUE(asked) << "the page's request was not made";
  // The request's id is the second field of that line.
  const std::string id = kestrova_test::read_lines(log_)[*asked][1];
  // A navigation's outcome carries its number; a new window's is the next outcome.
  const bool new_window = std::string_view(c.command) == "new-window";
  // The search starts at the request's line, so an earlier outcome can't match.
  const auto decided = await(line(c.decided, new_window ? "" : id), *asked);
  ASSERT_TRUE(decided) << "no outcome";
  // The outcome's last field must be the refusal, not a go-ahead.
  EXPECT_EQ(kestrova_test::read_lines(log_)[*decided].back(), c.refused);

  // The DLL writes this mark into the record, and the test waits for it before reading the page's
  // address.
  page({"mark", "settled"});
  ASSERT_TRUE(await(line("mark", "settled")));
  const auto shown = platform.current_url(3);
  ASSERT_TRUE(shown) << shown.error().message;
  // The main window still shows the start page.
  EXPECT_EQ(*shown, "https://kestrova.localhost/index.html");
  for (const RecordLine& l : kestrova_test::read_lines(log_)) {
    // No line of the record may be a fault.
    EXPECT_NE(l[0], "fault") << (l.size() > 1 ? l[1] : "");
  }
}

// One case for each kind of request the rules decide: main-frame and frame navigations and new
// windows from the main window, and main-frame and frame navigations from a popup.
INSTANTIATE_TEST_SUITE_P(
    Requests, ThrowingRule,
    ::testing::Values(ThrowCase{"MainFrame", false, "navigate", "navigation-starting",
                                "navigation-decided", "cancelled"},
                      ThrowCase{"Frame", false, "frame", "frame-navigation-starting",
                                "frame-navigation-decided", "cancelled"},
                      ThrowCase{"NewWindow", false, "new-window", "new-window-requested",
                                "new-window-outcome", "denied"},
                      ThrowCase{"PopupMainFrame", true, "popup-navigate",
                                "popup-navigation-starting", "popup-navigation-decided",
                                "cancelled"},
                      ThrowCase{"PopupFrame", true, "popup-frame",
                                "popup-frame-navigation-starting", "popup-frame-navigation-decided",
                                "cancelled"}),
    [](const ::testing::TestParamInfo<ThrowCase>& request) {
      // The case's name becomes the test's name.
      return std::string(request.param.name);
    });

}  // namespace
// NOLINTEND(bugprone-unchecked-optional-access)
