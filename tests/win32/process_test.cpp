// Real processes: the single-instance hand-over between two copies of a program on the extension,
// the copy-data forms the running instance accepts, and the fail-fast path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "shell/json.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/text.h"

namespace {

using namespace std::chrono_literals;
using kestrova_test::ChildProcess;
using kestrova_test::wait_for;
using shell::win32::to_utf8;
using shell::win32::to_wide;

std::wstring beside_this_test(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder + name;
}

std::string json_line(const std::vector<std::string>& items) {
  std::string line = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) line += ',';
    line += shell::json::write_string(items[i]);
  }
  return line + "]";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // The probe writes in text mode: its lines end in CR LF.
    const std::size_t length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

BOOL send_copy_data(HWND window, ULONG_PTR id, const std::string& data) {
  COPYDATASTRUCT message{id, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL,
                           10000, &answer)) {
    return FALSE;
  }
  return static_cast<BOOL>(answer);
}

class SingleInstance : public ::testing::Test {
 protected:
  const std::string identifier = "kestrova.test.si" + std::to_string(GetCurrentProcessId());
  const shell::win32::InstanceNames names = shell::win32::instance_names(identifier);
  const std::wstring probe = beside_this_test(L"instance_probe.exe");

  std::unique_ptr<ChildProcess> start(const std::vector<std::wstring>& arguments) {
    return std::make_unique<ChildProcess>(probe, arguments, L"KESTROVA_PROBE_IDENTIFIER",
                                          to_wide(identifier));
  }
  HWND find_listener() const {
    HWND found = nullptr;
    wait_for(
        [&] {
          found = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
          return found != nullptr;
        },
        30s);
    return found;
  }
};

TEST_F(SingleInstance, SecondLaunchHandsItsRecordToTheFirstAndEndsWithZero) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  const HWND listener = find_listener();
  ASSERT_NE(listener, nullptr) << "the first instance never opened its hidden window";
  EXPECT_FALSE(IsWindowVisible(listener));

  const std::vector<std::string> arguments = {
      "two words", "ünïcødé ✓ \"quoted\" back\\slash",
      "vod.iruvozirarovo.zazuv://auth-callback?code=a%20b&state=1", ""};
  std::vector<std::wstring> wide;
  wide.reserve(arguments.size());
  for (const std::string& argument : arguments) wide.push_back(to_wide(argument));
  auto second = start(wide);
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->wait(60s), 0u);
  EXPECT_EQ(second->out(), "") << "the second launch must not run as an instance of its own";

  // The older form: "|"-separated up to the first NUL. Any other identifier is refused.
  EXPECT_TRUE(send_copy_data(listener, 1542, std::string("C:\\legacy|one|two\0tail", 22)));
  EXPECT_FALSE(send_copy_data(listener, 1544, std::string("C:\\ignored\0x", 12)));
  EXPECT_FALSE(send_copy_data(listener, 0, "C:\\ignored"));
  EXPECT_TRUE(send_copy_data(listener, 1543, "stop"));
  ASSERT_EQ(first->wait(60s), 0u) << first->err();

  const std::vector<std::string> records = lines_of(first->out());
  ASSERT_EQ(records.size(), 3u) << first->out();
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::vector<std::string> expected = {to_utf8(cwd), to_utf8(probe)};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(records[0], json_line(expected));
  EXPECT_EQ(records[1], json_line({"C:\\legacy", "one", "two"}));
  EXPECT_EQ(records[2], json_line({"stop"}));
}

TEST_F(SingleInstance, SecondLaunchEndsWithZeroWhenTheRunningInstanceHasNoWindow) {
  // This process holds the mutex, as an instance would that is still starting.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  auto second = start({L"lost argument"});
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->wait(60s), 0u);
  EXPECT_EQ(second->out(), "");
  CloseHandle(mutex);
}

TEST(FailFast, WritesOneLineAndEndsWithTheStackBufferOverrunStatus) {
  ChildProcess probe(beside_this_test(L"fatal_probe.exe"), {});
  ASSERT_TRUE(probe.started());
  EXPECT_EQ(probe.wait(60s), 0xC0000409u);
  // One line, ended the Windows way by standard error's text mode.
  EXPECT_EQ(probe.err(), "Kestrova Poker could not start: the probe's cause\r\n");
  EXPECT_EQ(probe.out(), "");
}

}  // namespace
