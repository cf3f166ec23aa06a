// Starting a program of the test suite as a real child process, with its output captured.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrova_test {

// A path as the build gives it (a Linux path under Wine) in the form Windows programs take.
std::wstring windows_path(std::string_view path);

// One command-line argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

class ChildProcess {
 public:
  // Starts program with the arguments; stdout and stderr are collected until the child ends.
  ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const std::wstring& environment_name = L"",
               const std::wstring& environment_value = L"");
  // Takes over a process somebody else started (the shell, say): waits for it and ends it like
  // one of ours; its output is not collected.
  ChildProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  // The system's error when the process could not be started (0 when it was).
  DWORD start_error() const { return start_error_; }
  DWORD id() const { return id_; }
  // The exit status, or STILL_ACTIVE when the child did not end within the deadline.
  DWORD wait(std::chrono::milliseconds deadline);
  // Both complete once wait() has seen the child end.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  DWORD start_error_ = 0;
  std::thread out_reader_;
  std::thread err_reader_;
  std::string out_;
  std::string err_;
};

// Polls condition until it holds or the deadline passes.
template <class Condition>
bool wait_for(Condition condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace kestrova_test
