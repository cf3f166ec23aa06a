// A small program on the real single-instance extension. The first copy listens and prints every
// launch record it receives as one JSON array line ([working directory, arguments...]). A second
// copy hands its record over and ends with 0, or, when it could not, tells the player (a message
// box) and ends with the status for that. The instance names come from KESTROVA_PROBE_IDENTIFIER,
// so tests do not meet each other. What a record's first argument makes the first copy do:
//   stop     it ends after printing it
//   pause    busy, as a long task of the loop would: it signals the event "<identifier>-paused"
//            and then answers only messages sent to its windows (hand-overs are taken but not
//            handed on) until the event "<identifier>-resume" is set
//   freeze   hung: it signals "<identifier>-paused" and reads no message at all until
//            "<identifier>-resume" is set
// "instance_probe flood N" is no instance at all: it hands N records "flood0".."floodN-1" to the
// running copy, each asked once (no patience for a busy instance), and prints one outcome per
// line ("taken", "busy", ...).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/json.h"
#include "shell/win32/platform.h"
#include "shell/win32/single_instance/single_instance.h"
#include "shell/win32/text.h"

namespace {

std::wstring event_name(const char* suffix) {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  return shell::win32::to_wide(std::string(identifier != nullptr ? identifier : "probe") + suffix);
}

void pause(bool answer_sent_messages) {
  const HANDLE paused = CreateEventW(nullptr, TRUE, FALSE, event_name("-paused").c_str());
  const HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, event_name("-resume").c_str());
  SetEvent(paused);
  MSG message{};
  if (!answer_sent_messages) {
    WaitForSingleObject(resume, INFINITE);
  } else {
    while (MsgWaitForMultipleObjectsEx(1, &resume, INFINITE, QS_SENDMESSAGE, 0) != WAIT_OBJECT_0) {
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  CloseHandle(paused);
  CloseHandle(resume);
}

const char* outcome_name(shell::win32::HandOver outcome) {
  switch (outcome) {
    case shell::win32::HandOver::taken:
      return "taken";
    case shell::win32::HandOver::busy:
      return "busy";
    case shell::win32::HandOver::hung:
      return "hung";
    case shell::win32::HandOver::refused:
      return "refused";
    case shell::win32::HandOver::unreachable:
      return "unreachable";
    case shell::win32::HandOver::too_large:
      return "too-large";
  }
  return "?";
}

int flood(const std::string& identifier, int count) {
  const auto names = shell::win32::instance_names(identifier);
  shell::win32::HandOverPatience once;
  once.busy_for_ms = 0;
  for (int i = 0; i < count; ++i) {
    const shell::LaunchRecord record{{}, "flood" + std::to_string(i)};
    std::printf("%s\n", outcome_name(shell::win32::hand_over_launch(names, record, once)));
  }
  return 0;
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
    const std::string what = record.args.size() >= 2 ? record.args[1] : "";
    if (what == "stop") PostQuitMessage(0);
    if (what == "pause") pause(true);
    if (what == "freeze") pause(false);
  }
  void open_urls(std::vector<std::string>) override {}
  void window_closed(shell::WindowId) override {}
};

DWORD WINAPI give_up(void*) {
  Sleep(60000);  // a test that never says "stop" must not leave this process behind
  ExitProcess(4);
}

}  // namespace

int main(int argc, char** argv) {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  shell::AppConfig config;
  config.identifier = identifier != nullptr ? identifier : "kestrova.test.instance-probe";
  config.product_name = "Instance Probe";
  if (argc == 3 && std::string(argv[1]) == "flood")
    return flood(config.identifier, std::atoi(argv[2]));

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
