/*
 * Launches a program with its stdout and stderr sent into pipes, and drains each pipe on its own
 * thread into a string. It also turns paths and arguments into Windows command-line form. The
 * constructor sets an optional environment variable only for the duration of CreateProcessW. On
 * any failure it records the error code and leaves the process handle null. wait joins the reader
 * threads only after the child exits, so the captured output is complete by then.
 */
#include "child_process.h"

namespace kestrova_test {

std::wstring windows_path(std::string_view path) {
  std::wstring out;
  // A leading slash is mapped onto drive Z:, so "/tmp/a" becomes "Z:\tmp\a".
  if (path.starts_with('/')) out = L"Z:";
  for (const char c : path) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}

std::wstring quote_argument(std::wstring_view argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character: before a quote they are doubled plus one
    // to escape it, so a\"b becomes "a\\\"b"; otherwise they are copied unchanged.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so they do not escape the closing quote.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

namespace {

void read_all(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
  CloseHandle(pipe);
}

}  // namespace

ChildProcess::ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           const std::wstring& environment_name,
                           const std::wstring& environment_value) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
    start_error_ = GetLastError();
    return;
  }
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    start_error_ = GetLastError();
    CloseHandle(out_read);
    CloseHandle(out_write);
    return;
  }
  // Only the write ends are passed to the child.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  std::wstring command_line = quote_argument(program);
  for (const std::wstring& argument : arguments) command_line += L" " + quote_argument(argument);

  if (!environment_name.empty())
    SetEnvironmentVariableW(environment_name.c_str(), environment_value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &info);
  if (!created) start_error_ = GetLastError();
  // The variable is removed afterwards rather than restored.
  if (!environment_name.empty()) SetEnvironmentVariableW(environment_name.c_str(), nullptr);
  // The parent's write ends must be closed, or the readers would never see end of file.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!created) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  out_reader_ = std::thread(read_all, out_read, &out_);
  err_reader_ = std::thread(read_all, err_read, &err_);
}

DWORD ChildProcess::wait(std::chrono::milliseconds deadline) {
  // STILL_ACTIVE means both "never started" and "deadline passed".
  if (process_ == nullptr) return STILL_ACTIVE;
  if (WaitForSingleObject(process_, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0) {
    return STILL_ACTIVE;
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_, &code);
  return code;
}

ChildProcess::~ChildProcess() {
  if (process_ != nullptr) {
    // A running child is killed so its pipes close and the reader joins below can return.
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

}  // namespace kestrova_test
