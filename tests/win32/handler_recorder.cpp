// The default handler of http, https, mailto, tel, tg and whatsapp in the tests' throw-away Wine
// prefix: it notes what the system started it with (argument count, each argument's bytes, the
// raw command line) and which handler of the host's, if any, was running when the host asked the
// system to start it (the stand-in runtime names it in the environment this process inherited),
// in the file KESTROVA_HANDLER_LOG names.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "log_line.h"
#include "shell/win32/text.h"
#include "standin/control.h"

int main() {
  char running[256] = {};
  const DWORD length =
      GetEnvironmentVariableA(standin::HANDLER_RUNNING_VARIABLE, running, sizeof running);
  const std::string inside = length > 0 && length < sizeof running ? running : "none";

  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> fields{"handoff", inside, std::to_string(count - 1),
                                  shell::win32::to_utf8(GetCommandLineW())};
  for (int i = 1; i < count; ++i) fields.push_back(shell::win32::to_utf8(arguments[i]));
  LocalFree(reinterpret_cast<HLOCAL>(arguments));

  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"KESTROVA_HANDLER_LOG", path, MAX_PATH) == 0) return 1;
  return kestrova_test::append_line(path, fields) ? 0 : 1;
}
