// Another program that serves the running instance's pipe name, as any program of the user could
// try to, and reads every launch record sent to it as if it were the instance. It prints "serving"
// once it has the name (or "name taken" and ends with 3 when an instance serves it already), then
// one line per record it got ("record BYTES"), and ends when the event "<identifier>-decoy-stop"
// is set (or after a minute). The names come from KESTROVA_PROBE_IDENTIFIER, as the instance
// probe's do.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/win32/single_instance/single_instance.h"
#include "shell/win32/text.h"

int main() {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  const std::string id = identifier != nullptr ? identifier : "kestrova.test.instance-probe";
  const shell::win32::InstanceNames names = shell::win32::instance_names(id);
  const HANDLE pipe = CreateNamedPipeW(
      names.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 65536,
      0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::printf("name taken\n");
    return 3;
  }
  std::printf("serving\n");
  std::fflush(stdout);
  const HANDLE stop =
      CreateEventW(nullptr, TRUE, FALSE, shell::win32::to_wide(id + "-decoy-stop").c_str());
  const HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const DWORD until = GetTickCount() + 60000;
  for (;;) {
    OVERLAPPED operation{};
    operation.hEvent = connected;
    ResetEvent(connected);
    if (!ConnectNamedPipe(pipe, &operation) && GetLastError() == ERROR_IO_PENDING) {
      const HANDLE events[] = {connected, stop};
      const DWORD left = until - GetTickCount();
      if (left > 60000 || WaitForMultipleObjects(2, events, FALSE, left) != WAIT_OBJECT_0) {
        return 0;
      }
    }
    char buffer[65536];
    DWORD read = 0;
    OVERLAPPED reading{};
    reading.hEvent = connected;
    ResetEvent(connected);
    if (ReadFile(pipe, buffer, sizeof buffer, nullptr, &reading) ||
        GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(connected, 2000) == WAIT_OBJECT_0 &&
          GetOverlappedResult(pipe, &reading, &read, FALSE)) {
        std::printf("record %lu\n", static_cast<unsigned long>(read));
        std::fflush(stdout);
      } else {
        CancelIoEx(pipe, &reading);
      }
    }
    const char taken = 0x06;
    DWORD written = 0;
    OVERLAPPED writing{};
    writing.hEvent = connected;
    ResetEvent(connected);
    if (WriteFile(pipe, &taken, 1, nullptr, &writing) || GetLastError() == ERROR_IO_PENDING) {
      WaitForSingleObject(connected, 2000);
      GetOverlappedResult(pipe, &writing, &written, FALSE);
    }
    DisconnectNamedPipe(pipe);
  }
}
