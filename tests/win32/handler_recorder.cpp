// The default handler of http, https, mailto, tel, tg and whatsapp in the tests' throw-away Wine
// prefix: it notes what the system started it with (argument count, each argument's bytes, the
// raw command line) and when this process was made, in the file KESTROVA_HANDLER_LOG names.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>

#include "log_line.h"
#include "shell/win32/text.h"

int main() {
  FILETIME created{};
  FILETIME unused[3];
  GetProcessTimes(GetCurrentProcess(), &created, &unused[0], &unused[1], &unused[2]);
  const std::uint64_t made =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> fields{"handoff", std::to_string(made), std::to_string(count - 1),
                                  shell::win32::to_utf8(GetCommandLineW())};
  for (int i = 1; i < count; ++i) fields.push_back(shell::win32::to_utf8(arguments[i]));
  LocalFree(reinterpret_cast<HLOCAL>(arguments));

  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"KESTROVA_HANDLER_LOG", path, MAX_PATH) == 0) return 1;
  return kestrova_test::append_line(path, fields) ? 0 : 1;
}
