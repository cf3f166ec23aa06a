// A long session on real Windows: second launches against an instance whose mutex or hand-over
// window another program has touched, runtime updates, and a browser process that takes its time
// to end (scenario_program.h).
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

const shell::win32::InstanceNames NAMES = shell::win32::instance_names(kestrova::APP_IDENTIFIER);

// The running instance's hidden hand-over window.
HWND hand_over_window(const Program& program) {
  HWND found = nullptr;
  wait_for(
      [&] {
        for (HWND candidate = nullptr;
             (candidate = FindWindowExW(nullptr, candidate, NAMES.window_class.c_str(),
                                        NAMES.window_title.c_str())) != nullptr;) {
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
  {
    // The instance's own mutex, given the DACL an elevated instance's would show a normal launch.
    const shell::win32::UniqueHandle mutex(OpenMutexW(WRITE_DAC, FALSE, NAMES.mutex.c_str()));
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
  const HANDLE refused = CreateMutexW(nullptr, FALSE, NAMES.mutex.c_str());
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

}  // namespace
