// A small program on the real single-instance extension. The first copy listens and prints every
// launch record it receives as one JSON array line ([working directory, arguments...]); it ends
// after a record whose working directory is "stop". A second copy hands over and ends with 0.
// The instance names come from KESTROVA_PROBE_IDENTIFIER, so tests do not meet each other.
// A record "pause" makes the first copy busy, as a long task of the loop would: it signals the
// event "<identifier>-paused" and then answers only messages sent to its windows (hand-overs are
// taken but not handed on) until the event "<identifier>-resume" is set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/json.h"
#include "shell/win32/platform.h"
#include "shell/win32/text.h"

namespace {

std::wstring event_name(const char* suffix) {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  return shell::win32::to_wide(std::string(identifier != nullptr ? identifier : "probe") + suffix);
}

void pause() {
  const HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, event_name("-paused").c_str());
  const HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, event_name("-resume").c_str());
  SetEvent(paused);
  MSG message{};
  while (MsgWaitForMultipleObjectsEx(1, &resume, INFINITE, QS_SENDMESSAGE, 0) != WAIT_OBJECT_0) {
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(paused);
  CloseHandle(resume);
}

class PrintingEvents final : public shell::PlatformEvents {
 public:
  void second_launch(shell::LaunchRecord record) override {
    std::string line = "[" + shell::json::write_string(record.working_directory);
    for (const std::string& argument : record.args)
      line += "," + shell::json::write_string(argument);
    line += "]\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (record.working_directory == "stop") PostQuitMessage(0);
    if (record.working_directory == "pause") pause();
  }
  void open_urls(std::vector<std::string>) override {}
  void window_closed(shell::WindowId) override {}
};

DWORD WINAPI give_up(void*) {
  Sleep(60000);  // a test that never says "stop" must not leave this process behind
  ExitProcess(4);
}

}  // namespace

int main() {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  shell::AppConfig config;
  config.identifier = identifier != nullptr ? identifier : "kestrova.test.instance-probe";

  shell::win32::Win32Platform platform;
  if (auto loop = platform.create_event_loop(config); !loop) {
    std::fprintf(stderr, "event loop: %s\n", loop.error().message.c_str());
    return 3;
  }
  PrintingEvents events;
  if (auto started = platform.start_single_instance(config, events); !started) {
    std::fprintf(stderr, "single instance: %s\n", started.error().message.c_str());
    return 3;
  }
  CreateThread(nullptr, 0, give_up, nullptr, 0, nullptr);
  platform.run(nullptr);
}
