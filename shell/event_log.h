// The event log: a record support can read of what decided what the player saw — the start, each
// link and its fate, hand-overs, refused navigations and windows, downloads, permission answers,
// engine failures and recoveries. Always on; usable by the program and by both backends from any
// thread.
//
//   shell::log_event("link.queued", {{"from", "second-launch"}, {"link", url}});
//
// Lines (log_line.h) never hold a secret: addresses keep scheme, host and path only. They go, in
// order, to "events.log" in the log folder (the state folder's "logs": $XDG_STATE_HOME/<package>/
// logs on Linux, %LOCALAPPDATA%\<identifier>\logs on Windows); past its size the file becomes
// "events.old.log", replacing the one before, so the newest two files' worth is kept.
//
// log_event never waits for the disk: a writer thread of its own writes. Events logged before the
// log starts wait for it (a second launch, which hands over and ends, never starts it). A folder
// or file that cannot be written turns the log off for the run; the program goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/log_line.h"

namespace shell {

void log_event(std::string_view event, std::initializer_list<LogField> fields = {});

struct EventLogLimits {
  std::uint64_t file_bytes = std::uint64_t{1} << 20U;  // per file; two files are kept
  std::size_t waiting_lines = 4096;  // lines waiting for the writer; beyond them lines are counted
};

// The shell's front starts the log in the running instance's state folder and ends it as the
// process ends. Starting makes the folder (private_files.h) on the writer thread; what fails there
// turns the log off. Starting a started log does nothing.
void start_event_log(const std::filesystem::path& folder, EventLogLimits limits = {});
// Waits up to `patience` for every line logged so far to be written (or dropped); true when none
// is left waiting.
bool flush_event_log(std::chrono::milliseconds patience);
// Flushes, ends the writer and forgets the folder: later lines wait for the next start. For the
// end of the process and for tests.
void stop_event_log(std::chrono::milliseconds patience = std::chrono::seconds(1));

// One log per process. A module loaded at run time that carries a copy of the shell (the GTK
// module) sends its lines to the program's log with these, given by the program as it loads it.
struct EventLogSink {
  void (*add_line)(std::string line) = nullptr;
  bool (*flush)(std::int64_t patience_ms) = nullptr;
};
// This copy's own log.
EventLogSink event_log_sink();
// From now on this copy's lines, flushes and stops go to that log.
void use_event_log_sink(EventLogSink sink);

inline constexpr std::string_view EVENT_LOG_FILE = "events.log";
inline constexpr std::string_view EVENT_LOG_OLD_FILE = "events.old.log";

}  // namespace shell
