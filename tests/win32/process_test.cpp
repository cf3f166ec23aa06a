// Real processes: the single-instance hand-over between two copies of a program on the extension,
// the copy-data forms the running instance accepts, and the fail-fast path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dialog_text.h"
#include "shell/event_log.h"
#include "shell/json.h"
#include "shell/launch_record.h"
#include "shell/ui_text.h"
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

class SingleInstance : public ::testing::Test {
 protected:
  const std::string identifier = "kestrova.test.si" + std::to_string(GetCurrentProcessId());
  const shell::win32::InstanceNames names = shell::win32::instance_names(identifier);
  const std::wstring probe = beside_this_test(L"instance_probe.exe");
  const std::string not_handed_over =
      std::string(shell::ui_text(shell::UiText::launch_not_handed_over, "en"));

  std::unique_ptr<ChildProcess> start(const std::vector<std::wstring>& arguments) {
    return std::make_unique<ChildProcess>(probe, arguments, L"KESTROVA_PROBE_IDENTIFIER",
                                          to_wide(identifier));
  }
  std::unique_ptr<ChildProcess> start_decoy() const {
    return std::make_unique<ChildProcess>(beside_this_test(L"decoy_pipe.exe"),
                                          std::vector<std::wstring>{}, L"KESTROVA_PROBE_IDENTIFIER",
                                          to_wide(identifier));
  }
  // Waits until a copy serves the instance's pipe.
  bool served() const {
    return wait_for(
        [&] {
          return WaitNamedPipeW(names.pipe.c_str(), 0) != FALSE ||
                 GetLastError() == ERROR_SEM_TIMEOUT;
        },
        30s);
  }
  // A second launch that hands over: it ends with 0 and shows nothing.
  void hands_over(const std::vector<std::wstring>& arguments) {
    auto second = start(arguments);
    ASSERT_TRUE(second->started());
    EXPECT_EQ(second->wait(60s), 0u) << second->err();
    EXPECT_EQ(second->out(), "") << "the second launch must not run as an instance of its own";
  }
  // A second launch that could not hand over: the player is told in one line, in a message box
  // and on standard error, and it ends with the status for that.
  void is_told_not_handed_over(const std::vector<std::wstring>& arguments) {
    auto second = start(arguments);
    ASSERT_TRUE(second->started());
    const auto told = kestrova_test::close_dialog_of(second->handle(), second->id(), 60s);
    ASSERT_TRUE(told.has_value()) << "the launch ended without a word";
    EXPECT_EQ(told->title, "Instance Probe");
    EXPECT_NE(told->text.find(not_handed_over), std::string::npos) << told->text;
    EXPECT_EQ(second->wait(60s), static_cast<DWORD>(shell::LAUNCH_NOT_HANDED_OVER_STATUS));
    EXPECT_EQ(second->err(), "Instance Probe: " + not_handed_over + "\r\n");
  }
  std::string cwd() const {
    wchar_t path[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, path);
    return to_utf8(path);
  }
};

TEST_F(SingleInstance, SecondLaunchHandsItsRecordToTheFirstAndEndsWithZero) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(served()) << "the first instance never served its pipe";

  const std::vector<std::string> arguments = {
      "two words", "ünïcødé ✓ \"quoted\" back\\slash",
      "vod.iruvozirarovo.zazuv://auth-callback?code=a%20b&state=1", ""};
  std::vector<std::wstring> wide;
  wide.reserve(arguments.size());
  for (const std::string& argument : arguments) wide.push_back(to_wide(argument));
  hands_over(wide);
  hands_over({L"stop"});
  ASSERT_EQ(first->wait(60s), 0u) << first->err();

  std::vector<std::string> expected = {cwd(), to_utf8(probe)};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(
      lines_of(first->out()),
      (std::vector<std::string>{json_line(expected), json_line({cwd(), to_utf8(probe), "stop"})}));
}

// Launches that come at once (links opened one after the other) find the instance's one pipe
// busy with each other: each waits its turn, none is told it could not hand over.
TEST_F(SingleInstance, LaunchesThatComeAtOnceAllArrive) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(served());
  std::vector<std::unique_ptr<ChildProcess>> launches;
  for (int i = 0; i < 6; ++i) launches.push_back(start({L"at-once-" + std::to_wstring(i)}));
  for (auto& launch : launches) {
    ASSERT_TRUE(launch->started());
    EXPECT_EQ(launch->wait(120s), 0u) << launch->err();
  }
  hands_over({L"stop"});
  ASSERT_EQ(first->wait(60s), 0u) << first->err();
  std::vector<std::string> records = lines_of(first->out());
  ASSERT_EQ(records.size(), 7u) << first->out();
  std::sort(records.begin(), records.end() - 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(records[static_cast<std::size_t>(i)],
              json_line({cwd(), to_utf8(probe), "at-once-" + std::to_string(i)}));
  }
}

// An instance that holds the mutex but serves no pipe (still starting, or its pipe's name taken):
// the launch's link is not lost without a word.
TEST_F(SingleInstance, ALaunchThatReachesNoInstanceSaysSoAndEndsNonZero) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  is_told_not_handed_over({L"vod.iruvozirarovo.zazuv://auth-callback?code=lost"});
  CloseHandle(mutex);
}

// Any program of the user can try to serve the instance's pipe name first. A second launch
// hands its login link to none but its own program, and says that it could not hand over.
TEST_F(SingleInstance, AnotherProgramServingTheNameGetsNoRecord) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  const HANDLE stop =
      CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-decoy-stop").c_str());
  auto decoy = start_decoy();
  ASSERT_TRUE(decoy->started());
  ASSERT_TRUE(served());

  is_told_not_handed_over({L"vod.iruvozirarovo.zazuv://auth-callback?code=stolen"});
  SetEvent(stop);
  EXPECT_EQ(decoy->wait(60s), 0u);
  EXPECT_EQ(decoy->out(), "serving\r\n") << "the launch record went to another program";
  CloseHandle(stop);
  CloseHandle(mutex);
}

// While an instance runs, nobody else serves its pipe's name: the launches reach the instance.
TEST_F(SingleInstance, ADecoyStartedBesideTheRunningInstanceCannotServeItsName) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(served());
  auto decoy = start_decoy();
  ASSERT_TRUE(decoy->started());
  EXPECT_EQ(decoy->wait(60s), 3u);
  EXPECT_EQ(decoy->out(), "name taken\r\n");

  hands_over({L"vod.iruvozirarovo.zazuv://auth-callback?code=mine"});
  hands_over({L"stop"});
  ASSERT_EQ(first->wait(60s), 0u) << first->err();
  EXPECT_EQ(
      lines_of(first->out()),
      (std::vector<std::string>{
          json_line({cwd(), to_utf8(probe), "vod.iruvozirarovo.zazuv://auth-callback?code=mine"}),
          json_line({cwd(), to_utf8(probe), "stop"})}));
}

// While the instance's loop is busy, the launches it takes wait in memory: beyond a bound they are
// refused for now, and a second launch then asks again until the instance takes it.
TEST_F(SingleInstance, ABusyInstanceTakesABoundedNumberOfLaunchesAndALaterLaunchStillArrives) {
  const HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-paused").c_str());
  const HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-resume").c_str());
  auto first = start({});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(served());
  hands_over({L"pause"});
  ASSERT_EQ(WaitForSingleObject(paused, 60000), WAIT_OBJECT_0);

  auto flood = start({L"flood", L"40"});
  ASSERT_TRUE(flood->started());
  EXPECT_EQ(flood->wait(120s), 0u);
  std::vector<std::string> taken;
  std::size_t refused = 0;
  const std::vector<std::string> outcomes = lines_of(flood->out());
  ASSERT_EQ(outcomes.size(), 40u) << flood->out();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i] == "taken") {
      EXPECT_EQ(refused, 0u) << "flood" << i << " taken after a refusal";
      taken.push_back(json_line({"flood" + std::to_string(i)}));
    } else {
      EXPECT_EQ(outcomes[i], "busy");
      ++refused;
    }
  }
  EXPECT_FALSE(taken.empty());
  EXPECT_GT(refused, 0u) << "40 launches waiting at once";

  // A real second launch meanwhile waits for room rather than losing its link.
  auto late = start({L"late"});
  ASSERT_TRUE(late->started());
  SetEvent(resume);
  EXPECT_EQ(late->wait(60s), 0u);
  hands_over({L"stop"});
  ASSERT_EQ(first->wait(60s), 0u) << first->err();

  std::vector<std::string> expected = {json_line({cwd(), to_utf8(probe), "pause"})};
  expected.insert(expected.end(), taken.begin(), taken.end());
  expected.push_back(json_line({cwd(), to_utf8(probe), "late"}));
  expected.push_back(json_line({cwd(), to_utf8(probe), "stop"}));
  EXPECT_EQ(lines_of(first->out()), expected);
  CloseHandle(paused);
  CloseHandle(resume);
}

// An instance whose window reads no messages takes no launch: the second launch does not wait for
// it for good, says so, and ends non-zero; and the launch does not arrive later behind the
// player's back, once they have been told it did not.
TEST_F(SingleInstance, AHungInstanceTakesNoLaunchAndTheLaunchSaysSo) {
  const HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-paused").c_str());
  const HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, to_wide(identifier + "-resume").c_str());
  auto first = start({});
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(served());
  hands_over({L"freeze"});
  ASSERT_EQ(WaitForSingleObject(paused, 60000), WAIT_OBJECT_0);

  is_told_not_handed_over({L"vod.iruvozirarovo.zazuv://auth-callback?code=while-hung"});
  SetEvent(resume);
  hands_over({L"stop"});
  ASSERT_EQ(first->wait(60s), 0u) << first->err();
  EXPECT_EQ(lines_of(first->out()),
            (std::vector<std::string>{json_line({cwd(), to_utf8(probe), "freeze"}),
                                      json_line({cwd(), to_utf8(probe), "stop"})}));
  CloseHandle(paused);
  CloseHandle(resume);
}

// Whom the running instance takes a launch from, read from the sender's token through the
// listener's identity seam: Wine runs every process at high integrity and cannot lower a token's
// level, so a real sender below medium cannot be started here.
struct SenderCase {
  const char* what;
  std::function<std::optional<shell::win32::ProcessIdentity>(shell::win32::ProcessIdentity)>
      sender;  // from this process's own identity
  bool taken;
  const char* logged;  // the event log's line for a refusal, after the time stamp; none if taken
};
void PrintTo(const SenderCase& c, std::ostream* out) {
  *out << c.what;
}
std::function<std::optional<shell::win32::ProcessIdentity>(shell::win32::ProcessIdentity)> at(
    DWORD level) {
  return [level](shell::win32::ProcessIdentity identity) {
    identity.integrity = level;
    return std::optional(identity);
  };
}

class ListenerBySender : public ::testing::TestWithParam<SenderCase> {};

TEST_P(ListenerBySender, TakesOnlyThePlayersOwnProgramAtMediumOrAbove) {
  const auto own = shell::win32::current_process_identity();
  ASSERT_TRUE(own.has_value());
  // Names of its own per case: a listener of an earlier case may still be letting go of its pipe.
  const auto names = shell::win32::instance_names(
      "kestrova.test.sender" + std::to_string(GetCurrentProcessId()) + "-" +
      std::to_string(std::hash<std::string_view>{}(GetParam().what)));
  shell::win32::InstanceListener listener(
      [&](DWORD) { return GetParam().sender(own.value_or(shell::win32::ProcessIdentity{})); });
  ASSERT_TRUE(listener.claim(names).has_value());
  std::vector<shell::LaunchRecord> got;
  ASSERT_TRUE(listener
                  .listen(names,
                          [&](shell::LaunchRecord record) {
                            got.push_back(std::move(record));
                            return true;
                          })
                  .has_value());
  ASSERT_TRUE(listener.serving());
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path logs =
      std::filesystem::path(temp) /
      ("kestrova-sender-log-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(logs);
  shell::start_event_log(logs);

  // The sender runs beside this thread, which reads its messages as the instance's loop would.
  // A thread that has not looked at its messages for five seconds (the earlier tests kept this
  // one busy) counts as hung, and SMTO_ABORTIFHUNG would rightly give up on it at once.
  MSG pending{};
  PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE);
  std::optional<shell::win32::HandOver> outcome;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    outcome = shell::win32::hand_over_launch(
        names, {{"program.exe", "vod.iruvozirarovo.zazuv://auth-callback?code=1"}, "C:\\"});
    done = true;
  });
  wait_for(
      [&] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return done.load();
      },
      60s);
  sender.join();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome,
            GetParam().taken ? shell::win32::HandOver::taken : shell::win32::HandOver::refused);
  EXPECT_EQ(got.size(), GetParam().taken ? 1u : 0u);
  shell::stop_event_log();
  std::string logged;
  {
    std::ifstream file(logs / shell::EVENT_LOG_FILE);
    logged.assign(std::istreambuf_iterator<char>(file), {});
  }
  if (GetParam().taken) {
    // A taken launch is logged by the program's core once the loop has it, not by the listener.
    EXPECT_EQ(logged.find("hand-over."), std::string::npos) << logged;
  } else {
    EXPECT_NE(logged.find(GetParam().logged), std::string::npos) << logged;
  }
  EXPECT_EQ(logged.find("vod.iruvozirarovo"), std::string::npos) << "a link in the log";
  std::filesystem::remove_all(logs);
}

constexpr const char* RECEIVED = "";
std::function<std::optional<shell::win32::ProcessIdentity>(shell::win32::ProcessIdentity)> changed(
    void (*change)(shell::win32::ProcessIdentity&)) {
  return [change](shell::win32::ProcessIdentity identity) {
    change(identity);
    return std::optional(identity);
  };
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Senders, ListenerBySender,
    ::testing::Values(
        SenderCase{"medium", at(SECURITY_MANDATORY_MEDIUM_RID), true, RECEIVED},
        SenderCase{"elevated", at(SECURITY_MANDATORY_HIGH_RID), true, RECEIVED},
        SenderCase{"system", at(SECURITY_MANDATORY_SYSTEM_RID), true, RECEIVED},
        SenderCase{"medium plus", at(SECURITY_MANDATORY_MEDIUM_RID + 0x100), true, RECEIVED},
        SenderCase{"low (a sandboxed process)", at(SECURITY_MANDATORY_LOW_RID), false,
                   " hand-over.refused reason=below-medium\n"},
        SenderCase{"untrusted", at(SECURITY_MANDATORY_UNTRUSTED_RID), false,
                   " hand-over.refused reason=below-medium\n"},
        SenderCase{"just below medium", at(SECURITY_MANDATORY_MEDIUM_RID - 1), false,
                   " hand-over.refused reason=below-medium\n"},
        SenderCase{"another user",
                   changed([](shell::win32::ProcessIdentity& id) { id.user.back() ^= 1; }), false,
                   " hand-over.refused reason=another-user\n"},
        SenderCase{"another program",
                   changed([](shell::win32::ProcessIdentity& id) { id.image += L".other.exe"; }),
                   false, " hand-over.refused reason=other-program\n"},
        SenderCase{"a token that cannot be read",
                   [](shell::win32::ProcessIdentity) {
                     return std::optional<shell::win32::ProcessIdentity>();
                   },
                   false, " hand-over.refused reason=unreadable\n"}));
// clang-format on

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
