#include "shell/event_log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "shell/private_files.h"

namespace shell {
namespace {

enum class Phase {
  waiting,  // not started: lines wait for the start
  running,  // the writer writes them
  off,      // the folder or a file failed: lines are dropped for the rest of the run
};

struct LogState {
  std::mutex mutex;
  std::condition_variable wake;      // the writer waits for lines or the stop
  std::condition_variable progress;  // flushes wait for the writer
  std::deque<std::string> lines;
  std::uint64_t dropped = 0;  // lines beyond EventLogLimits::waiting_lines, not yet reported
  Phase phase = Phase::waiting;
  bool stopping = false;
  bool writing = false;  // the writer holds lines taken from `lines`
  EventLogLimits limits;
  std::thread writer;
};

// Never destroyed: lines may be logged while the process ends, from any thread.
LogState& state() {
  static auto* const log = new LogState;
  return *log;
}

bool nothing_left(const LogState& log) {
  return log.lines.empty() && !log.writing && log.dropped == 0;
}

void turn_off(LogState& log) {
  const std::lock_guard lock(log.mutex);
  log.phase = Phase::off;
  log.lines.clear();
  log.dropped = 0;
  log.writing = false;
  log.progress.notify_all();
}

// The two files on the writer thread.
class LogFiles {
 public:
  LogFiles(std::filesystem::path folder, std::uint64_t file_bytes)
      : folder_(std::move(folder)), file_bytes_(file_bytes) {}

  Status open() {
    if (auto made = make_private_folder(folder_); !made) return made;
    auto file = AppendFile::open(current_path());
    if (!file) return std::unexpected(file.error());
    file_.emplace(std::move(*file));
    return {};
  }

  Status write(std::string_view line) {
    // The newest lines are kept: a full file becomes the old one, and a new file starts.
    if (file_ && file_->size() > 0 && file_->size() + line.size() > file_bytes_) {
      if (auto rotated = rotate(); !rotated) return rotated;
    }
    if (!file_) return fail("the log file is not open");
    return file_->write(line);
  }

 private:
  std::filesystem::path current_path() const { return folder_ / EVENT_LOG_FILE; }

  Status rotate() {
    file_.reset();  // closed before it is renamed (Windows renames no open file)
    if (auto moved = replace_file(current_path(), folder_ / EVENT_LOG_OLD_FILE); !moved) {
      return moved;
    }
    return open();
  }

  std::filesystem::path folder_;
  std::uint64_t file_bytes_;
  std::optional<AppendFile> file_;
};

void write_lines(std::filesystem::path folder) {
  LogState& log = state();
  LogFiles files(std::move(folder), log.limits.file_bytes);
  if (!files.open()) {
    turn_off(log);
    return;
  }
  std::deque<std::string> batch;
  for (;;) {
    std::uint64_t dropped = 0;
    {
      std::unique_lock lock(log.mutex);
      log.wake.wait(lock, [&] { return !log.lines.empty() || log.dropped > 0 || log.stopping; });
      if (log.lines.empty() && log.dropped == 0) return;  // stopping, all written
      batch.swap(log.lines);
      dropped = std::exchange(log.dropped, 0);
      log.writing = true;
    }
    Status written;
    if (dropped > 0) {
      const LogField count("lines", dropped);
      written = files.write(
          event_line(std::chrono::system_clock::now(), "log.dropped", std::span(&count, 1)));
    }
    for (const std::string& line : batch) {
      if (!written) break;
      written = files.write(line);
    }
    batch.clear();
    if (!written) {
      turn_off(log);
      return;
    }
    const std::lock_guard lock(log.mutex);
    log.writing = false;
    log.progress.notify_all();
  }
}

// Where lines go instead of this copy's own log (use_event_log_sink). Set once, before any line.
EventLogSink& forwarding() {
  static EventLogSink sink;
  return sink;
}

void add_line(std::string line) {
  LogState& log = state();
  const std::lock_guard lock(log.mutex);
  if (log.phase == Phase::off) return;
  if (log.lines.size() >= log.limits.waiting_lines) {
    ++log.dropped;
  } else {
    log.lines.push_back(std::move(line));
  }
  if (log.phase == Phase::running) log.wake.notify_one();
}

bool flush_for(std::int64_t patience_ms) {
  return flush_event_log(std::chrono::milliseconds(patience_ms));
}

}  // namespace

EventLogSink event_log_sink() {
  return {.add_line = &add_line, .flush = &flush_for};
}

void use_event_log_sink(EventLogSink sink) {
  if (sink.add_line != nullptr && sink.flush != nullptr) forwarding() = sink;
}

void log_event(std::string_view event, std::initializer_list<LogField> fields) {
  const EventLogSink& sink = forwarding();
  if (sink.add_line == nullptr) {
    LogState& log = state();
    // Cheap to ask, and a log that is off costs no formatting.
    const std::lock_guard lock(log.mutex);
    if (log.phase == Phase::off) return;
  }
  std::string line =
      event_line(std::chrono::system_clock::now(), event, std::span(fields.begin(), fields.size()));
  if (sink.add_line != nullptr) {
    sink.add_line(std::move(line));
  } else {
    add_line(std::move(line));
  }
}

void start_event_log(const std::filesystem::path& folder, EventLogLimits limits) {
  LogState& log = state();
  const std::lock_guard lock(log.mutex);
  if (log.phase != Phase::waiting || log.writer.joinable()) return;
  log.limits = limits;
  log.stopping = false;
  log.phase = Phase::running;
  try {
    log.writer = std::thread(write_lines, folder);
  } catch (const std::system_error&) {
    // No thread: no log, and the program goes on.
    log.phase = Phase::off;
    log.lines.clear();
  }
}

bool flush_event_log(std::chrono::milliseconds patience) {
  if (const EventLogSink& sink = forwarding(); sink.flush != nullptr) {
    return sink.flush(patience.count());
  }
  LogState& log = state();
  log.wake.notify_one();
  std::unique_lock lock(log.mutex);
  if (log.phase != Phase::running) return log.phase == Phase::off || nothing_left(log);
  return log.progress.wait_for(lock, patience,
                               [&] { return log.phase != Phase::running || nothing_left(log); });
}

void stop_event_log(std::chrono::milliseconds patience) {
  // Another copy's log is that copy's to end: what this one logged is written, and that is all.
  if (forwarding().flush != nullptr) {
    flush_event_log(patience);
    return;
  }
  LogState& log = state();
  const bool flushed = flush_event_log(patience);
  std::thread writer;
  {
    const std::lock_guard lock(log.mutex);
    log.stopping = true;
    writer = std::move(log.writer);
  }
  log.wake.notify_one();
  if (writer.joinable()) {
    // A writer stuck on a slow disk is left to the end of the process.
    if (flushed) {
      writer.join();
    } else {
      writer.detach();
    }
  }
  const std::lock_guard lock(log.mutex);
  log.stopping = false;
  log.writing = false;
  log.phase = Phase::waiting;
  log.lines.clear();
  log.dropped = 0;
}

}  // namespace shell
