// Real processes: the single-instance hand-over between two copies of a program on the extension,
// the copy-data forms the running instance accepts, and the fail-fast path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "shell/json.h"
#include "shell/win32/single_instance/process_identity.h"
#include "shell/win32/single_instance/single_instance.h"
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
  // The hidden window of that process with the instance's class and title.
  HWND window_of(DWORD process) const {
    HWND found = nullptr;
    wait_for(
        [&] {
          for (HWND candidate = nullptr;
               (candidate = FindWindowExW(nullptr, candidate, names.window_class.c_str(),
                                          names.window_title.c_str())) != nullptr;) {
            DWORD owner = 0;
            GetWindowThreadProcessId(candidate, &owner);
            if (owner == process) found = candidate;
          }
          return found != nullptr;
        },
        30s);
    return found;
  }
  std::unique_ptr<ChildProcess> start_decoy() const {
    return std::make_unique<ChildProcess>(beside_this_test(L"decoy_window.exe"),
                                          std::vector<std::wstring>{}, L"KESTROVA_PROBE_IDENTIFIER",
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

// Any program of the desktop can make a window with the instance's class and title. A second
// launch hands its login link to none of them: only to a window of this same executable, run by
// the same user at the same or a higher integrity level.
TEST_F(SingleInstance, ADecoyWindowOfAnotherProgramIsNoRunningInstance) {
  // This process holds the mutex, as a running instance would.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  auto decoy = start_decoy();
  ASSERT_TRUE(decoy->started());
  const HWND decoy_window = window_of(decoy->id());
  ASSERT_NE(decoy_window, nullptr);

  auto second = start({L"vod.iruvozirarovo.zazuv://auth-callback?code=stolen"});
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->wait(60s), 0u);
  PostMessageW(decoy_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(decoy->wait(60s), 0u);
  EXPECT_EQ(decoy->out(), "") << "the launch record went to another program";
  CloseHandle(mutex);
}

TEST_F(SingleInstance, ADecoyBesideTheRunningInstanceNeitherGetsNorHidesTheRecord) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  const HWND listener = window_of(first->id());
  ASSERT_NE(listener, nullptr);
  // Made after the instance's, the decoy's window is the first that a search by name finds.
  auto decoy = start_decoy();
  ASSERT_TRUE(decoy->started());
  const HWND decoy_window = window_of(decoy->id());
  ASSERT_NE(decoy_window, nullptr);

  auto second = start({L"vod.iruvozirarovo.zazuv://auth-callback?code=mine"});
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->wait(60s), 0u);
  EXPECT_TRUE(send_copy_data(listener, 1543, "stop"));
  ASSERT_EQ(first->wait(60s), 0u) << first->err();
  PostMessageW(decoy_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(decoy->wait(60s), 0u);
  EXPECT_EQ(decoy->out(), "");

  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  EXPECT_EQ(
      lines_of(first->out()),
      (std::vector<std::string>{json_line({to_utf8(cwd), to_utf8(probe),
                                           "vod.iruvozirarovo.zazuv://auth-callback?code=mine"}),
                                json_line({"stop"})}));
}

// While the instance's loop is busy, the launches it takes wait in memory: beyond a bound they are
// refused, and a second launch then asks again until the instance takes it.
TEST_F(SingleInstance, ABusyInstanceTakesABoundedNumberOfLaunchesAndALaterLaunchStillArrives) {
  const HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-paused").c_str());
  const HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-resume").c_str());
  auto first = start({});
  ASSERT_TRUE(first->started());
  const HWND listener = find_listener();
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(send_copy_data(listener, 1543, "pause"));
  ASSERT_EQ(WaitForSingleObject(paused, 60000), WAIT_OBJECT_0);

  std::vector<std::string> taken;
  std::size_t refused = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string record = "C:\\flood" + std::to_string(i);
    if (send_copy_data(listener, 1543, record)) {
      EXPECT_EQ(refused, 0u) << record << " taken after a refusal";
      taken.push_back(json_line({record}));
    } else {
      ++refused;
    }
  }
  EXPECT_FALSE(taken.empty());
  EXPECT_GT(refused, 0u) << "200 launches waiting at once";

  // A real second launch meanwhile waits for room rather than losing its link.
  auto late = start({L"late"});
  ASSERT_TRUE(late->started());
  SetEvent(resume);
  EXPECT_EQ(late->wait(60s), 0u);
  EXPECT_TRUE(send_copy_data(listener, 1543, "stop"));
  ASSERT_EQ(first->wait(60s), 0u) << first->err();

  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::vector<std::string> expected = {json_line({"pause"})};
  expected.insert(expected.end(), taken.begin(), taken.end());
  expected.push_back(json_line({to_utf8(cwd), to_utf8(probe), "late"}));
  expected.push_back(json_line({"stop"}));
  EXPECT_EQ(lines_of(first->out()), expected);
  CloseHandle(paused);
  CloseHandle(resume);
}

// Whom a second launch trusts with its record, by the integrity levels of the two processes.
struct PeerCase {
  DWORD launch;
  DWORD instance;
  bool peer;
};
class PeerByIntegrity : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerByIntegrity, IsDecidedByTheLevels) {
  const auto current = shell::win32::current_process_identity();
  ASSERT_TRUE(current.has_value());
  shell::win32::ProcessIdentity own = current.value_or(shell::win32::ProcessIdentity{});
  own.integrity = GetParam().launch;
  shell::win32::ProcessIdentity other = own;
  other.integrity = GetParam().instance;
  EXPECT_EQ(shell::win32::is_peer_instance(own, other), GetParam().peer);
  // Another user's, or another program's, never.
  other.user.back() ^= 1;
  EXPECT_FALSE(shell::win32::is_peer_instance(own, other));
  other = own;
  other.integrity = GetParam().instance;
  other.image += L".other";
  EXPECT_FALSE(shell::win32::is_peer_instance(own, other));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PeerByIntegrity,
    ::testing::Values(
        PeerCase{SECURITY_MANDATORY_MEDIUM_RID, SECURITY_MANDATORY_MEDIUM_RID, true},
        PeerCase{SECURITY_MANDATORY_MEDIUM_RID, SECURITY_MANDATORY_HIGH_RID, true},
        // An elevated launch hands over to the normal instance, never to a sandboxed one.
        PeerCase{SECURITY_MANDATORY_HIGH_RID, SECURITY_MANDATORY_MEDIUM_RID, true},
        PeerCase{SECURITY_MANDATORY_HIGH_RID, SECURITY_MANDATORY_LOW_RID, false},
        PeerCase{SECURITY_MANDATORY_MEDIUM_RID, SECURITY_MANDATORY_LOW_RID, false},
        PeerCase{SECURITY_MANDATORY_LOW_RID, SECURITY_MANDATORY_LOW_RID, true},
        PeerCase{SECURITY_MANDATORY_SYSTEM_RID, SECURITY_MANDATORY_HIGH_RID, true}));

TEST(FailFast, WritesOneLineAndEndsWithTheStackBufferOverrunStatus) {
  ChildProcess probe(beside_this_test(L"fatal_probe.exe"), {});
  ASSERT_TRUE(probe.started());
  EXPECT_EQ(probe.wait(60s), 0xC0000409u);
  // One line, ended the Windows way by standard error's text mode.
  EXPECT_EQ(probe.err(), "Kestrova Poker could not start: the probe's cause\r\n");
  EXPECT_EQ(probe.out(), "");
}

}  // namespace
