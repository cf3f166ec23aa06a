/*
 * Holds the harness's out-of-line parts. main reads the three paths and makes a work folder for
 * this process under the temp folder. It then copies the DLL into a runtime layout, registers the
 * recording handler for the link schemes, runs every test and finally deletes the folder. The
 * other functions are helpers the scenarios call: opening a link through the shell, starting the
 * program a second time, building delivery scripts, reading the icon, and clicking a dialog's
 * button by its label.
 */
#include "scenario_program.h"

#include <shlobj.h>

#include <cstdio>

#include "links/bridge_script.h"
#include "links/delivery.h"
#include "offline/embedded_assets.h"
#include "shell/assets.h"

namespace kestrova_scenario {

// Set only by main, before RUN_ALL_TESTS, and read by every Program the scenarios make.
std::wstring program_path;
std::wstring standin_path;
std::wstring recorder_path;
std::filesystem::path work_folder;

void set_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  // The byte count includes the terminating null that REG_SZ data carries: a 3-character value is
  // written as 8 bytes.
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

namespace {

// The prefix: the runtime and the default handlers.

void install_runtime_and_handlers() {
  // The DLL goes in the EBWebView\x64 folder of a versioned folder, and the channel's ClientState
  // value names that versioned folder.
  const auto runtime = work_folder / "runtime" / "131.0.2903.146";
  std::filesystem::create_directories(runtime / "EBWebView" / "x64");
  ASSERT_TRUE(CopyFileW(standin_path.c_str(),
                        (runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").c_str(),
                        FALSE));
  set_value(HKEY_CURRENT_USER,
            std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + STABLE_CHANNEL,
            L"EBWebView", runtime.wstring());
  // Registered as browsers register themselves: the address quoted as one argument.
  const std::wstring command = L"\"" + recorder_path + L"\" \"%1\"";
  // Each scheme is written under both hives, and its empty "URL Protocol" value marks the key as a
  // URL scheme.
  for (const wchar_t* scheme : {L"http", L"https", L"mailto", L"tel", L"tg", L"whatsapp"}) {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme;
      set_value(root, key, nullptr, std::wstring(L"URL:") + scheme);
      set_value(root, key, L"URL Protocol", L"");
      set_value(root, key + L"\\shell\\open\\command", nullptr, command);
    }
  }
}

}  // namespace

// An index past the end gives an empty string, so a check on an absent field fails by value and
// never reads out of range.
std::string field(const Line& line, std::size_t i) {
  return i < line.size() ? line[i] : std::string();
}

ShellOpened shell_open(const std::wstring& address) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS asks for the process handle, and NOASYNC makes the call finish before it
  // returns; hProcess stays null when no new process is started.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellOpened opened;
  opened.ok = ShellExecuteExW(&info) != FALSE;
  opened.result = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (info.hProcess != nullptr) {
    opened.process = std::make_unique<ChildProcess>(info.hProcess, GetProcessId(info.hProcess));
  }
  return opened;
}

DWORD launch_again(const std::vector<std::wstring>& arguments) {
  ChildProcess second(program_path, arguments);
  // A failed start answers STILL_ACTIVE, which can never be mistaken for a clean exit of 0.
  if (!second.started()) return STILL_ACTIVE;
  const DWORD status = second.wait(DEADLINE);
  return status;
}

std::wstring wide(const char* text) {
  return shell::win32::to_wide(text);
}

std::string delivery(const char* link) {
  return kestrova::guarded_delivery_script(link);
}

std::string start_page_bytes() {
  auto content = shell::load_asset(kestrova::EMBEDDED_ASSETS, "/index.html");
  // A missing asset gives "<missing>", so a comparison with real page bytes fails rather than
  // matching an empty string.
  return content ? std::string(content->begin(), content->end()) : std::string("<missing>");
}

std::vector<std::string> deliveries(std::initializer_list<const char*> links) {
  std::vector<std::string> out;
  for (const char* link : links) out.push_back(delivery(link));
  return out;
}

std::optional<kestrova_test::IconBits> program_icon(int width, int height) {
  const HMODULE module = LoadLibraryExW(program_path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::nullopt;
  const HICON icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(32512), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  auto bits = kestrova_test::icon_bits(icon);
  // The bits have been read by now, so the icon and the module are released.
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(module);
  return bits;
}

bool press(HWND dialog, const std::string& label) {
  struct Search {
    std::wstring label;
    HWND found;
  } search{shell::win32::to_wide(label), nullptr};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = shell::win32::message_data<Search>(data);
        wchar_t text[128] = {};
        GetWindowTextW(child, text, 128);
        std::wstring shown(text);
        // Without the access key's marker.
        std::erase(shown, L'&');
        if (s->label == shown) {
          s->found = child;
          // Stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  // Posted, not sent, so the test thread never blocks in the dialog's handler; callers wait for
  // the click's effects.
  PostMessageW(search.found, BM_CLICK, 0, 0);
  return true;
}

}  // namespace kestrova_scenario

using namespace kestrova_scenario;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed the gtest options, so exactly the three paths must remain.
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: win32_scenario_<name> [gtest options] KestrovaPoker.exe standin.dll "
                 "handler_recorder.exe\n");
    return 2;
  }
  program_path = kestrova_test::windows_path(argv[1]);
  standin_path = kestrova_test::windows_path(argv[2]);
  recorder_path = kestrova_test::windows_path(argv[3]);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps the records of scenario programs that run at the same time apart.
  work_folder =
      std::filesystem::path(temp) / ("kestrova-scenarios-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(work_folder);
  install_runtime_and_handlers();
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  // A failed removal is ignored, so cleanup never changes the test result.
  std::filesystem::remove_all(work_folder, ignored);
  return result;
}
