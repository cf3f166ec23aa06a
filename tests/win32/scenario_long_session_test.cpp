// A long session on real Windows: second launches against an instance whose mutex or hand-over
// window another program has touched, and a browser process that takes its time to end
// (scenario_program.h; runtime updates: scenario_runtime_update_test.cpp).
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "scenario_program.h"
#include "shell/win32/handles.h"
#include "shell/win32/single_instance/single_instance.h"

namespace {

using namespace kestrova_scenario;

shell::win32::InstanceNames names() {
  return shell::win32::instance_names(kestrova::APP_IDENTIFIER);
}

// The running instance's hidden hand-over window.
HWND hand_over_window(const Program& program) {
  const shell::win32::InstanceNames instance = names();
  HWND found = nullptr;
  wait_for(
      [&] {
        for (HWND candidate = nullptr;
             (candidate = FindWindowExW(nullptr, candidate, instance.window_class.c_str(),
                                        instance.window_title.c_str())) != nullptr;) {
          DWORD owner = 0;
          GetWindowThreadProcessId(candidate, &owner);
          if (owner == program.id()) found = candidate;
        }
        return found != nullptr;
      },
      DEADLINE);
  return found;
}

// A link handed over while the site shows reaches it once.
void hands_over(const Program& program, const char* link) {
  const std::size_t before = program.scripts_run().size();
  program.site_takes_links(1);
  EXPECT_EQ(launch_again({wide(link)}), 0u) << "the second launch hands over and ends with 0";
  ASSERT_TRUE(program.wait("execute-script",
                           [&](const Line&) { return program.scripts_run().size() > before; }));
  program.settle();
  const std::vector<std::string> run = program.scripts_run();
  EXPECT_EQ(std::vector<std::string>(run.begin() + static_cast<std::ptrdiff_t>(before), run.end()),
            deliveries({link}));
}

// ---- second launches
// ---------------------------------------------------------------------------------------

// An instance started elevated makes its mutex with a DACL that gives a normal launch no full
// access: CreateMutexW answers ERROR_ACCESS_DENIED. That launch must still hand its link over.
TEST(SecondLaunch, AgainstAMutexThatGrantsOnlySynchronizeHandsItsLinkOver) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  ASSERT_NE(hand_over_window(program), nullptr);
  const shell::win32::InstanceNames instance = names();
  {
    // The instance's own mutex, given the DACL an elevated instance's would show a normal launch.
    const shell::win32::UniqueHandle mutex(OpenMutexW(WRITE_DAC, FALSE, instance.mutex.c_str()));
    ASSERT_TRUE(mutex) << GetLastError();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));  // SYNCHRONIZE
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD set = SetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  }
  // What every later launch meets now.
  SetLastError(ERROR_SUCCESS);
  const HANDLE refused = CreateMutexW(nullptr, FALSE, instance.mutex.c_str());
  ASSERT_EQ(refused, nullptr) << "the system gave full access all the same";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  hands_over(program, LINK_A);
  hands_over(program, LINK_B);
  program.close_and_check();
}

// Any program of the desktop can send the hand-over window WM_CLOSE (or the system menu's close):
// the window stays, and so do the hand-overs, for as long as the instance runs.
TEST(SecondLaunch, AHandOverWindowToldToCloseStaysAndTakesLaterLinks) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const HWND window = hand_over_window(program);
  ASSERT_NE(window, nullptr);
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &answer);
  SendMessageTimeoutW(window, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 10000, &answer);
  PostMessageW(window, WM_CLOSE, 0, 0);
  program.settle();
  EXPECT_TRUE(IsWindow(window));

  hands_over(program, LINK_A);
  EXPECT_EQ(hand_over_window(program), window);
  program.close_and_check();
}

std::size_t index_of(const std::vector<Line>& lines, const std::string& kind,
                     const std::string& first = "") {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i][0] == kind && (first.empty() || field(lines[i], 1) == first)) return i;
  return lines.size();
}

// ---- a browser process that takes its time to end
// ---------------------------------------------------------------------------------------

std::string outcome_code(HRESULT code) {
  return std::to_string(code);
}

// Right after an update or a forced end, the folder's earlier browser process may still be
// shutting down: the runtime refuses environments with ERROR_INVALID_STATE for a while.
TEST(InvalidState, AnEnvironmentRefusedForAWhileAtTheStartStillComesUp) {
  Program program({}, L"", L"environment-invalid-state-a-while");
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  std::vector<std::string> outcomes;
  for (const Line& line : program.seen("environment-created")) outcomes.push_back(field(line, 1));
  const std::string refused = outcome_code(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(outcomes, (std::vector<std::string>{refused, refused, refused, "0"}));
  program.close_and_check();
}

// After a lost browser process the window asks for its new environment once the runtime says
// the old process has let go of the folder, not before (when it would only be refused).
TEST(InvalidState, ALostBrowserProcessIsMadeAgainOnceTheFolderIsFree) {
  Program program({}, L"shutdown");
  ASSERT_TRUE(program.started());
  program.site_loaded();
  EXPECT_TRUE(program.wait("environment-handler-added",
                           [](const Line& l) { return field(l, 1) == "BrowserProcessExited"; }));

  program.process_fails("browser-exited");
  program.settle();
  program.page({"release"});
  ASSERT_TRUE(program.first_page_loaded_since("browser-exited"));
  const auto after = program.since_last("browser-exited");
  const std::size_t free = index_of(after, "browser-process-exited");
  ASSERT_LT(free, after.size());
  EXPECT_LT(free, index_of(after, "environment-requested")) << "asked before the folder was free";
  for (const Line& line : after) {
    if (line[0] == "environment-created") {
      EXPECT_EQ(field(line, 1), "0");
    }
  }
  program.close_and_check();
}

// A runtime that never says when the folder is free: the window asks again within its bounded
// tries until the old process has let go.
TEST(InvalidState, WithoutTheExitEventALostBrowserProcessIsAskedForAgainUntilItComes) {
  Program program({}, L"shutdown", L"no-environment5");
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.process_fails("browser-exited");
  const std::string refused = outcome_code(HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  ASSERT_TRUE(program.wait("environment-created", [&](const Line& l) {
    return field(l, 1) == refused;
  })) << "the window waited for an event this runtime does not have";
  program.page({"release"});
  ASSERT_TRUE(program.first_page_loaded_since("browser-exited"));
  EXPECT_EQ(field(program.seen("environment-created").back(), 1), "0");
  for (const Line& line : program.seen("environment-handler-added")) {
    EXPECT_NE(field(line, 1), "BrowserProcessExited");
  }
  program.close_and_check();
}

}  // namespace
