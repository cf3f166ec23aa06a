// The Windows installer as a player meets it, in the throw-away Wine prefix of the run: silent
// install, the files, the shortcut and the Apps & features entry, the program's own scheme keys
// after its first start, reinstall and upgrade (one entry), the wait for a running program, the
// WebView2 question, and an uninstall that removes all of it but the web view's profile; the
// installer in the player's language.
//
//   package_windows_installer_test.exe [gtest options] SETUP.exe NEWER-SETUP.exe
//
// NEWER-SETUP.exe is the same program in an installer that calls itself 1.0.3. On a real Windows
// machine this installs into the current user's profile: run it only on a test account.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "dialog_text.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/single_instance/single_instance.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kestrova_test::dialogs_of;
using kestrova_test::quote_argument;
using kestrova_test::text_of_dialog;
using kestrova_test::wait_for;
using shell::win32::to_utf8;

std::wstring setup_path;
std::wstring newer_setup_path;

constexpr const wchar_t* UNINSTALL_ROOT =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* UNINSTALL_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vod.iruvozirarovo.zazuv";
constexpr const wchar_t* SCHEME_KEY = L"Software\\Classes\\vod.iruvozirarovo.zazuv";
constexpr const char* DOWNLOAD_URL = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr DWORD CANCELLED = 1;
constexpr DWORD STOPPED_BY_SCRIPT = 2;

// A process started without inheriting our handles (an uninstaller hands over to a copy of itself
// and ends; nothing must keep it attached to us).
class Process {
 public:
  explicit Process(const std::wstring& command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = command_line;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      handle_ = info.hProcess;
      id_ = info.dwProcessId;
    }
  }
  ~Process() {
    if (handle_ == nullptr) return;
    if (WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) TerminateProcess(handle_, 1);
    WaitForSingleObject(handle_, 5000);
    CloseHandle(handle_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return handle_ != nullptr; }
  DWORD id() const { return id_; }
  bool running() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  // The exit status, or STILL_ACTIVE when the process did not end within the deadline.
  DWORD wait(std::chrono::milliseconds deadline) const {
    if (WaitForSingleObject(handle_, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0)
      return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(handle_, &code);
    return code;
  }

 private:
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

std::wstring command(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = quote_argument(program);
  for (const std::wstring& argument : arguments) line += L" " + argument;
  return line;
}

DWORD run(const std::wstring& line) {
  Process process(line);
  if (!process.started()) return STILL_ACTIVE;
  return process.wait(300s);
}

std::wstring known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key,
                                            const wchar_t* name) {
  wchar_t value[2048] = {};
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

bool key_exists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Entries of Apps & features that show this product, however they are keyed.
int entries_named(const std::wstring& display_name) {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, UNINSTALL_ROOT, 0, KEY_READ, &root) != ERROR_SUCCESS)
    return 0;
  int count = 0;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const auto shown = registry_string(HKEY_CURRENT_USER,
                                       std::wstring(UNINSTALL_ROOT) + L"\\" + name, L"DisplayName");
    if (shown == display_name) ++count;
  }
  RegCloseKey(root);
  return count;
}

struct Shortcut {
  std::wstring target;
  std::wstring icon;
  int icon_index = -1;
  std::wstring description;
};

std::optional<Shortcut> read_shortcut(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  std::optional<Shortcut> out;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      Shortcut shortcut;
      wchar_t text[MAX_PATH] = {};
      if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) shortcut.target = text;
      if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &shortcut.icon_index)))
        shortcut.icon = text;
      if (SUCCEEDED(link->GetDescription(text, MAX_PATH))) shortcut.description = text;
      out = shortcut;
    }
    file->Release();
  }
  link->Release();
  return out;
}

std::wstring lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The first visible dialog of the process whose text holds `needle`, or null.
HWND dialog_saying(DWORD process, const std::string& needle) {
  for (HWND dialog : dialogs_of(process)) {
    if (text_of_dialog(dialog).find(needle) != std::string::npos) return dialog;
  }
  return nullptr;
}

class Installer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

  void SetUp() override {
    local = known_folder(FOLDERID_LocalAppData);
    ASSERT_FALSE(local.empty());
    folder = local + L"\\Programs\\Kestrova Poker";
    program = folder + L"\\KestrovaPoker.exe";
    uninstaller = folder + L"\\Uninstall.exe";
    shortcut = known_folder(FOLDERID_Programs) + L"\\Kestrova Poker.lnk";
    profile = local + L"\\vod.iruvozirarovo.zazuv";
    ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY)) << "an earlier test left an install";
  }

  // Whatever a test left installed goes, so that the next one starts from nothing.
  void TearDown() override {
    if (fs::exists(uninstaller)) run(command(uninstaller, {L"/S", L"/WAIT=30"}));
    wait_for([&] { return !key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY); }, 120s);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, SCHEME_KEY);
  }

  void install(const std::wstring& setup, const std::wstring& version) {
    ASSERT_EQ(run(command(setup, {L"/S"})), 0u);
    EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), version);
    EXPECT_EQ(entries_named(L"Kestrova Poker"), 1);
  }

  // The uninstaller as Apps & features runs it: it hands over to a copy of itself and ends, so
  // the outcome shows once the entry is gone.
  void uninstall_quietly(const std::vector<std::wstring>& extra = {}) {
    const auto quiet = registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"QuietUninstallString");
    ASSERT_TRUE(quiet.has_value());
    std::wstring line = *quiet;
    for (const std::wstring& argument : extra) line += L" " + argument;
    ASSERT_EQ(run(line), 0u);
    ASSERT_TRUE(wait_for(
        [&] { return !key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY) && !fs::exists(folder); }, 120s))
        << "the uninstaller did not finish";
  }

  // The installed program, started once: it writes its scheme keys and then, with no WebView2
  // runtime here, shows the dialog that says so and keeps running until it is answered.
  std::unique_ptr<Process> start_program_until_registered() {
    auto started = std::make_unique<Process>(quote_argument(program));
    EXPECT_TRUE(started->started());
    const std::wstring expected = L"\"" + program + L"\" \"%1\"";
    EXPECT_TRUE(wait_for(
        [&] {
          return registry_string(HKEY_CURRENT_USER,
                                 std::wstring(SCHEME_KEY) + L"\\shell\\open\\command",
                                 nullptr) == expected;
        },
        120s))
        << "the program did not register its scheme";
    EXPECT_TRUE(wait_for([&] { return !dialogs_of(started->id()).empty(); }, 120s));
    return started;
  }

  static void close_program(Process& running) {
    for (HWND dialog : dialogs_of(running.id())) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_NE(running.wait(60s), STILL_ACTIVE);
  }

  void keep_something_in_the_profile() {
    fs::create_directories(profile);
    std::ofstream(fs::path(profile) / L"Local State") << "{}";
  }

  std::wstring local, folder, program, uninstaller, shortcut, profile;
};

// Wine runs everything with full rights, so only the manifest shows that Windows will never ask
// for an administrator to run the installer.
TEST(InstallerManifest, AsksForNoElevation) {
  for (const std::wstring& setup : {setup_path, newer_setup_path}) {
    SCOPED_TRACE(to_utf8(setup));
    const HMODULE module = LoadLibraryExW(
        setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr) << "no manifest";
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    FreeLibrary(module);
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
  }
}

TEST_F(Installer, InstallsStartsUpgradesAndUninstallsLeavingOnlyTheProfile) {
  install(setup_path, L"1.0.2");
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_TRUE(fs::is_regular_file(uninstaller));
  const auto link = read_shortcut(shortcut);
  ASSERT_TRUE(link.has_value()) << "no Start-menu shortcut at " << to_utf8(shortcut);
  EXPECT_EQ(lower(link->target), lower(program));
  EXPECT_EQ(lower(link->icon), lower(program));
  EXPECT_EQ(link->icon_index, 0);

  const auto value = [](const wchar_t* name) {
    return registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, name).value_or(L"(missing)");
  };
  EXPECT_EQ(value(L"DisplayName"), L"Kestrova Poker");
  EXPECT_EQ(value(L"Publisher"), L"Kestrova Poker Ltd.");
  EXPECT_EQ(value(L"DisplayIcon"), program + L",0");
  EXPECT_EQ(value(L"InstallLocation"), folder);
  EXPECT_EQ(value(L"UninstallString"), L"\"" + uninstaller + L"\"");
  EXPECT_EQ(value(L"QuietUninstallString"), L"\"" + uninstaller + L"\" /S");
  // Per user: nothing for all users.
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, UNINSTALL_KEY));

  {
    auto running = start_program_until_registered();
    close_program(*running);
  }
  keep_something_in_the_profile();

  install(setup_path, L"1.0.2");
  install(newer_setup_path, L"1.0.3");
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_FALSE(fs::exists(program + L".new"));
  EXPECT_FALSE(fs::exists(program + L".old"));

  uninstall_quietly();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_EQ(entries_named(L"Kestrova Poker"), 0);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, SCHEME_KEY)) << "a handler left pointing nowhere";
  EXPECT_TRUE(fs::exists(fs::path(profile) / L"Local State")) << "the profile must stay";
}

TEST_F(Installer, WaitsWhileTheProgramRunsAndNeverHalfReplacesIt) {
  install(setup_path, L"1.0.2");
  const auto size_before = fs::file_size(program);
  auto running = start_program_until_registered();

  // Silent and the program stays: the upgrade stops before touching anything.
  EXPECT_EQ(run(command(newer_setup_path, {L"/S", L"/WAIT=2"})), STOPPED_BY_SCRIPT);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.2");
  EXPECT_EQ(fs::file_size(program), size_before);
  EXPECT_FALSE(fs::exists(program + L".new"));
  EXPECT_FALSE(fs::exists(program + L".old"));

  // Run by hand, it asks; Cancel ends it with everything as it was.
  {
    Process asking(quote_argument(newer_setup_path));
    ASSERT_TRUE(asking.started());
    HWND question = nullptr;
    ASSERT_TRUE(wait_for(
        [&] {
          question = dialog_saying(asking.id(), "Kestrova Poker is running");
          return question != nullptr;
        },
        120s))
        << "the installer did not ask to close the program";
    PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(asking.wait(120s), CANCELLED);
    EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.2");
    EXPECT_FALSE(fs::exists(program + L".new"));
  }

  // The uninstaller too (run in place, so that its own status is seen).
  EXPECT_EQ(run(command(uninstaller, {L"/S", L"/WAIT=2", L"_?=" + folder})), STOPPED_BY_SCRIPT);
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, UNINSTALL_KEY));

  // Given time, it waits for the program to end, then upgrades.
  Process upgrade(command(newer_setup_path, {L"/S", L"/WAIT=240"}));
  ASSERT_TRUE(upgrade.started());
  EXPECT_EQ(upgrade.wait(3s), STILL_ACTIVE) << "went ahead while the program ran";
  close_program(*running);
  EXPECT_EQ(upgrade.wait(300s), 0u);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.3");
  EXPECT_EQ(entries_named(L"Kestrova Poker"), 1);

  // Asked to, the uninstaller also removes the profile.
  keep_something_in_the_profile();
  uninstall_quietly({L"/REMOVEPROFILE"});
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(Installer, AnUpgradeWaitsForAnEarlierVersionStillRunning) {
  install(setup_path, L"1.0.2");
  // Versions before the per-user instance name held the mutex without the user's SID.
  const HANDLE earlier = CreateMutexW(nullptr, FALSE, L"vod.iruvozirarovo.zazuv-sim");
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(run(command(newer_setup_path, {L"/S", L"/WAIT=2"})), STOPPED_BY_SCRIPT);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.2");
  CloseHandle(earlier);
  EXPECT_EQ(run(command(newer_setup_path, {L"/S", L"/WAIT=2"})), 0u);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.3");
}

TEST_F(Installer, AnUpgradeWaitsForACopyWhoseMutexItMayNotOpen) {
  install(setup_path, L"1.0.2");
  // A copy started elevated holds its mutex with an access list that leaves out the player's
  // ordinary processes; the name is there all the same.
  PSECURITY_DESCRIPTOR closed = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(D;;GA;;;WD)", SDDL_REVISION_1, &closed, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, closed, FALSE};
  const std::wstring name = shell::win32::instance_names("vod.iruvozirarovo.zazuv").mutex;
  const HANDLE held = CreateMutexW(&attributes, FALSE, name.c_str());
  LocalFree(closed);
  ASSERT_NE(held, nullptr);
  const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (opened != nullptr) {
    CloseHandle(opened);
    CloseHandle(held);
    // Wine does not hold its own processes to an object's access list.
    GTEST_SKIP() << "this system opened a mutex whose access list denies it; runs on Windows";
  }
  EXPECT_EQ(run(command(newer_setup_path, {L"/S", L"/WAIT=2"})), STOPPED_BY_SCRIPT);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, UNINSTALL_KEY, L"DisplayVersion"), L"1.0.2");
  CloseHandle(held);
}

TEST_F(Installer, LeavesAHandlerThatBelongsToAnotherCopy) {
  install(setup_path, L"1.0.2");
  // Another copy of the program, elsewhere, was the last to start and registered itself.
  const std::wstring other = known_folder(FOLDERID_Windows) + L"\\notepad.exe";
  ASSERT_TRUE(fs::is_regular_file(other));
  const std::wstring handler = L"\"" + other + L"\" \"%1\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            (std::wstring(SCHEME_KEY) + L"\\shell\\open\\command").c_str(), 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(handler.c_str()),
                 static_cast<DWORD>((handler.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  uninstall_quietly();
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, std::wstring(SCHEME_KEY) + L"\\shell\\open\\command",
                            nullptr),
            handler);
}

// An interactive run: the installer's own window, and the WebView2 question if one comes, which
// is answered "No". Gives the exit status and the question's text (empty when none came).
struct InteractiveRun {
  DWORD status = STILL_ACTIVE;
  std::string question;
};

InteractiveRun install_interactively(const std::wstring& setup) {
  InteractiveRun result;
  Process installer(quote_argument(setup));
  if (!installer.started()) return result;
  wait_for(
      [&] {
        // The download page's address is in the question only, not in the installer's log.
        if (HWND question = dialog_saying(installer.id(), DOWNLOAD_URL)) {
          result.question = text_of_dialog(question);
          PostMessageW(question, WM_COMMAND, IDNO, 0);
        }
        return !installer.running();
      },
      300s);
  result.status = installer.wait(0ms);
  return result;
}

TEST_F(Installer, SaysWhenTheWebView2RuntimeIsMissingAndOffersItsPage) {
  const InteractiveRun run = install_interactively(setup_path);
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.question.find("Microsoft Edge WebView2 Runtime"), std::string::npos)
      << run.question;
  EXPECT_NE(run.question.find(DOWNLOAD_URL), std::string::npos) << run.question;
  EXPECT_TRUE(fs::is_regular_file(program));
}

// The installer speaks the language the program would choose: the system's preferred UI language,
// under Wine the locale of LANG when Wine starts. So each row runs in a ctest entry of its own
// whose LANG is that language (CMakeLists.txt; English in the suite's own entry), and the others
// skip.
struct LanguageCase {
  const char* language;
  const char* question;        // a piece of the WebView2 question in that language
  const wchar_t* description;  // the Start-menu entry's description
};
class InstallerLanguage : public Installer, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(InstallerLanguage, AsksAndDescribesItsStartMenuEntryInThePlayersLanguage) {
  const LanguageCase& c = GetParam();
  // KESTROVA_TEST_LANGUAGE names the row its entry was started for: that row must not be skipped.
  char wanted[8] = {};
  GetEnvironmentVariableA("KESTROVA_TEST_LANGUAGE", wanted, sizeof wanted);
  if (shell::win32::system_ui_language() != c.language) {
    ASSERT_NE(std::string_view(wanted), c.language) << "Wine did not take the language of LANG";
    GTEST_SKIP() << "runs where the system's language is " << c.language;
  }
  const InteractiveRun run = install_interactively(setup_path);
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.question.find(c.question), std::string::npos) << run.question;
  EXPECT_NE(run.question.find(DOWNLOAD_URL), std::string::npos) << run.question;
  const auto link = read_shortcut(shortcut);
  ASSERT_TRUE(link.has_value()) << "no Start-menu shortcut at " << to_utf8(shortcut);
  EXPECT_EQ(link->description, c.description);
}
INSTANTIATE_TEST_SUITE_P(
    Languages, InstallerLanguage,
    ::testing::Values(LanguageCase{"en", "Open its download page now?",
                                   L"Play poker at the Kestrova Poker tables"},
                      LanguageCase{"de", "Jetzt ihre Downloadseite öffnen?",
                                   L"Spiele Poker an den Tischen von Kestrova Poker"},
                      LanguageCase{"ru", "Открыть страницу загрузки сейчас?",
                                   L"Играйте в покер за столами Kestrova Poker"},
                      LanguageCase{"he", "לפתוח עכשיו את דף ההורדה שלו?",
                                   L"שחקו פוקר בשולחנות של Kestrova Poker"},
                      LanguageCase{"ar", "هل تريد فتح صفحة تنزيله الآن؟",
                                   L"العب البوكر على طاولات Kestrova Poker"}),
    [](const auto& param_info) { return std::string(param_info.param.language); });

// The installer asks only where the program would find no runtime: it reads the runtime's folder
// as the program does, not the version value that Microsoft's presence check reads.
struct RuntimeRegistration {
  const char* name;
  const wchar_t* key;  // under HKCU\Software\Microsoft\EdgeUpdate
  const wchar_t* value;
  bool folder;       // the value names a runtime folder made for the case
  bool with_client;  // that folder holds the client DLL
  bool asks;
};
class InstallerRuntimeCheck : public Installer,
                              public ::testing::WithParamInterface<RuntimeRegistration> {};

TEST_P(InstallerRuntimeCheck, AsksExactlyWhenTheProgramWouldFindNoRuntime) {
  const RuntimeRegistration& c = GetParam();
  const std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\") + c.key +
                           L"\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const fs::path runtime = fs::temp_directory_path() / "kestrova-runtime" / "131.0.2903.146";
  std::wstring value = L"120.0.2210.91";
  if (c.folder) {
    fs::create_directories(runtime / "EBWebView" / "x64");
    if (c.with_client) std::ofstream(runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
    value = runtime.wstring();
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), c.value, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  const InteractiveRun run = install_interactively(setup_path);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  std::error_code ignored;
  fs::remove_all(runtime.parent_path(), ignored);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(!run.question.empty(), c.asks) << run.question;
}
INSTANTIATE_TEST_SUITE_P(
    Registrations, InstallerRuntimeCheck,
    ::testing::Values(
        RuntimeRegistration{"RuntimeFolder", L"ClientState", L"EBWebView", true, true, false},
        RuntimeRegistration{"FolderWithoutClient", L"ClientState", L"EBWebView", true, false, true},
        RuntimeRegistration{"VersionValueOnly", L"Clients", L"pv", false, false, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: package_windows_installer_test [gtest options] SETUP.exe NEWER-SETUP.exe\n");
    return 2;
  }
  setup_path = kestrova_test::windows_path(argv[1]);
  newer_setup_path = kestrova_test::windows_path(argv[2]);
  return RUN_ALL_TESTS();
}
