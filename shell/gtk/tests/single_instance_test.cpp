// The hand-over between launches of one user: a launcher against scripted running instances (what
// each answer makes it do), and the real instance server against real launches (its answers, its
// start beside a launcher's peek, its close beside the next instance's start).
#include "shell/gtk/single_instance/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/single_instance/instance_files.h"
#include "shell/launch_record.h"

namespace shell::gtk {

void PrintTo(HandOver outcome, std::ostream* out) {
  constexpr const char* NAMES[] = {"taken",          "unanswered", "no_instance",
                                   "nobody_listens", "busy",       "too_large"};
  *out << NAMES[static_cast<int>(outcome)];
}

namespace {

using namespace std::chrono_literals;

constexpr const char* IDENTIFIER = "org.example.handover";
constexpr auto DEADLINE = 60s;  // generous: the machine may be loaded
const std::string RECORD = encode_launch_record(LaunchRecord{
    {"/usr/bin/prog", "vod.iruvozirarovo.zazuv://auth-callback?code=1"}, "/home/u", {}});

// Quick retries, so that a case that gives up does so at once.
constexpr HandOverPatience QUICK{.attempts = 5, .pause = 1ms, .busy_for = 200ms, .busy_pause = 1ms};
// Quick to give up on an instance that does not answer; only for cases where none answers.
constexpr HandOverPatience NO_ANSWER{
    .attempts = 5, .pause = 1ms, .busy_for = 200ms, .busy_pause = 1ms, .answer_within = 200ms};
// Waits as long as a launch in a test may ever need to.
constexpr HandOverPatience PATIENT{
    .attempts = 2000, .pause = 5ms, .busy_for = DEADLINE, .busy_pause = 5ms};

// A private runtime folder of the test's own, named by XDG_RUNTIME_DIR for the code under test.
class RuntimeFolder : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    if (before != nullptr) saved_ = before;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    auto found = instance_paths(IDENTIFIER);
    ASSERT_TRUE(found) << found.error().message;
    paths = *found;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A socket of ours listening at the instance path.
  int listen_at_socket_path() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = socket_address(paths.socket);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    EXPECT_EQ(::listen(fd, 16), 0);
    return fd;
  }

  // A connection accepted within the deadline, or -1.
  static int accept_within(int listen_fd, std::chrono::milliseconds timeout) {
    pollfd ready{listen_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return -1;
    return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

  // Everything the launcher sends, up to the end of its half.
  static std::string read_to_end(int fd) {
    std::string bytes;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof(chunk))) > 0) bytes.append(chunk, n);
    return bytes;
  }

  std::future<HandOver> launch(const HandOverPatience& patience,
                               std::string record = RECORD) const {
    return std::async(std::launch::async, [paths = paths, patience, record] {
      return deliver_launch(paths, record, "", patience);
    });
  }

  InstancePaths paths;

 private:
  std::string dir_;
  std::optional<std::string> saved_;
};

// ---- The launcher against a scripted running instance ---------------------------------------

// What the scripted instance does with one connection.
enum class Act {
  take,           // reads the record and confirms it
  busy,           // answers busy at once, before reading, as at its connection cap
  drop,           // reads the record and closes unanswered, still alive (lock and listener kept)
  silent,         // reads nothing and never answers (hung), until the launcher has given up
  close_instance  // closes as an instance does: listener and path, this connection, the lock
};

struct LauncherCase {
  const char* name;
  std::vector<Act> acts;  // one per connection; the last repeats
  HandOver outcome;
  std::size_t records;  // records the instance read in full
  HandOverPatience patience = PATIENT;
  std::string record = RECORD;
};

void PrintTo(const LauncherCase& scripted, std::ostream* out) {
  *out << scripted.name;
}

class Launcher : public RuntimeFolder, public testing::WithParamInterface<LauncherCase> {};

TEST_P(Launcher, EachAnswerLeadsWhereItShould) {
  const LauncherCase& scripted = GetParam();
  int lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  int listener = listen_at_socket_path();
  std::future<HandOver> launched = launch(scripted.patience, scripted.record);

  std::vector<std::string> read;
  const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
  for (std::size_t i = 0; listener >= 0 && std::chrono::steady_clock::now() < deadline;) {
    const int connection = accept_within(listener, 10ms);
    if (connection < 0) {
      if (launched.wait_for(0s) == std::future_status::ready) break;
      continue;
    }
    const Act act = scripted.acts[std::min(i++, scripted.acts.size() - 1)];
    if (act == Act::busy) {
      ASSERT_EQ(::send(connection, &LAUNCH_BUSY, 1, MSG_NOSIGNAL), 1);
      ::close(connection);
      continue;
    }
    if (act == Act::silent) {
      launched.wait_for(DEADLINE);
      ::close(connection);
      continue;
    }
    read.push_back(read_to_end(connection));
    if (act == Act::take) {
      ASSERT_EQ(::send(connection, &LAUNCH_TAKEN, 1, MSG_NOSIGNAL), 1);
    }
    if (act == Act::close_instance) {
      ::close(listener);
      listener = -1;
      ::unlink(paths.socket.c_str());
    }
    ::close(connection);
    if (act == Act::close_instance) {
      ::close(lock);
      lock = -1;
    }
  }
  ASSERT_EQ(launched.wait_for(DEADLINE), std::future_status::ready);
  if (listener >= 0) ::close(listener);
  if (lock >= 0) ::close(lock);  // held all along for the other scripts

  EXPECT_EQ(launched.get(), scripted.outcome);
  EXPECT_EQ(read.size(), scripted.records);
  for (const std::string& record : read) EXPECT_EQ(record, scripted.record);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Script, Launcher, testing::Values(
    LauncherCase{"TakenAtOnce", {Act::take}, HandOver::taken, 1},
    // Refused at the cap: tries again until a slot is free.
    LauncherCase{"BusyThenTaken", {Act::busy, Act::busy, Act::take}, HandOver::taken, 1},
    LauncherCase{"BusyThroughout", {Act::busy}, HandOver::busy, 0, QUICK},
    // The running instance is closing: it stops listening and drops the launch unanswered while
    // it still holds the lock. The launch is not lost: once the lock is free, it is this
    // process's to run.
    LauncherCase{"DroppedByAClosingInstance", {Act::close_instance}, HandOver::no_instance, 1},
    LauncherCase{"DroppedThenTaken", {Act::drop, Act::take}, HandOver::taken, 2},
    // An instance that keeps its lock and drops every launch: given up, not retried for ever.
    LauncherCase{"DroppedThroughout", {Act::drop}, HandOver::nobody_listens, 5, QUICK},
    // A hung instance: the launch may or may not have been taken, so it is never sent again,
    // whether the record went through or filled the socket and stalled.
    LauncherCase{"SilentAfterTheRecord", {Act::silent}, HandOver::unanswered, 0, NO_ANSWER},
    LauncherCase{"SilentWithTheRecordStalled", {Act::silent}, HandOver::unanswered, 0, NO_ANSWER,
                 std::string(MAX_LAUNCH_RECORD_BYTES - 1, 'x')}),
    [](const testing::TestParamInfo<LauncherCase>& c) { return std::string(c.param.name); });
// clang-format on

TEST_F(RuntimeFolder, ARecordNoInstanceReadsIsNotSent) {
  const int lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = listen_at_socket_path();
  EXPECT_EQ(deliver_launch(paths, std::string(MAX_LAUNCH_RECORD_BYTES + 1, 'x'), "", QUICK),
            HandOver::too_large);
  EXPECT_EQ(accept_within(listener, 0ms), -1);
  ::close(listener);
  ::close(lock);
}

// A launch that the running instance does not take (it stays busy, or nothing of its listens while
// it holds the lock) tells the player and ends with its own status, instead of ending as if handed
// over: its link would be lost without a word.
// The launch runs in a forked child that this process's thread answers: a re-run child would
// make a runtime folder of its own in its set-up and end before removing it.
void tell_in_test(const char* product_name) {
  std::fprintf(stderr, "told: %s\n", product_name);
}

class NotHandedOver : public RuntimeFolder, public testing::WithParamInterface<bool> {};

TEST_P(NotHandedOver, TellsThePlayerAndEndsWithItsStatus) {
  const bool answers_busy = GetParam();
  GTEST_FLAG_SET(death_test_style, "fast");
  const int lock = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = answers_busy ? listen_at_socket_path() : -1;
  std::atomic<bool> done{false};
  std::thread busy([&] {
    while (answers_busy && !done) {
      const int connection = accept_within(listener, 10ms);
      if (connection < 0) continue;
      (void)::send(connection, &LAUNCH_BUSY, 1, MSG_NOSIGNAL);
      ::close(connection);
    }
  });
  EXPECT_EXIT(hand_over(paths, {"/usr/bin/kestrova-poker", "vod.iruvozirarovo.zazuv://x"},
                        "Kestrova Test", &tell_in_test),
              testing::ExitedWithCode(LAUNCH_NOT_HANDED_OVER_STATUS), "^told: Kestrova Test\n$");
  done = true;
  busy.join();
  if (listener >= 0) ::close(listener);
  ::close(lock);
}

INSTANTIATE_TEST_SUITE_P(Instances, NotHandedOver, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& c) {
                           return c.param ? "StaysBusy" : "NobodyListens";
                         });

// ---- The real instance server ----------------------------------------------------------------

class Server : public RuntimeFolder {
 protected:
  std::unique_ptr<SingleInstanceServer> start_instance(std::vector<LaunchRecord>& received) const {
    auto server = SingleInstanceServer::start(
        IDENTIFIER, "Kestrova Test", {"/usr/bin/prog"},
        [&received](LaunchRecord record) { received.push_back(std::move(record)); }, &tell_in_test);
    EXPECT_TRUE(server) << server.error().message;
    return server ? std::move(*server) : nullptr;
  }

  // Runs the default main context (where the server listens) until `done` or the deadline.
  static bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  static HandOver outcome(std::future<HandOver>& launched) {
    EXPECT_TRUE(pump_until([&] { return launched.wait_for(0s) == std::future_status::ready; }));
    return launched.get();
  }

  // A connection of this user to the instance socket that sends nothing.
  int connect_idle() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = socket_address(paths.socket);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    return fd;
  }

  // The one-byte answer on a connection, once the server has come to it.
  static std::optional<char> answer_on(int fd) {
    char answer = 0;
    ssize_t n = -1;
    pump_until([&] {
      n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
      return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    });
    return n == 1 ? std::optional<char>(answer) : std::nullopt;
  }
};

TEST_F(Server, ALaunchIsTakenConfirmedAndDispatchedOnce) {
  std::vector<LaunchRecord> received;
  auto server = start_instance(received);
  std::future<HandOver> launched = launch(QUICK);
  EXPECT_EQ(outcome(launched), HandOver::taken);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].args, decode_launch_record(RECORD)->args);
}

// A launcher that gave up waiting (the instance did not answer in time) has told the player its
// launch was not handed over: when the instance comes round to the record later, it cannot confirm
// it, and it does not act on it behind the player's back.
TEST_F(Server, ARecordWhoseLauncherGaveUpIsNotDispatched) {
  std::vector<LaunchRecord> received;
  auto server = start_instance(received);
  const int gone = connect_idle();
  ASSERT_EQ(::send(gone, RECORD.data(), RECORD.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(RECORD.size()));
  ::close(gone);  // before the instance, which has not run yet, read it
  std::future<HandOver> launched = launch(QUICK);
  EXPECT_EQ(outcome(launched), HandOver::taken);
  EXPECT_EQ(received.size(), 1U) << "the abandoned record was dispatched too";
}

// Sixteen connections that send nothing hold every slot: the next launch is told "busy", not
// dropped unanswered, and gets through once a slot is free.
TEST_F(Server, ALaunchBeyondTheConnectionCapIsToldBusyAndGetsThroughLater) {
  std::vector<LaunchRecord> received;
  auto server = start_instance(received);
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) idle.push_back(connect_idle());
  const int seventeenth = connect_idle();
  EXPECT_EQ(answer_on(seventeenth), std::optional<char>(LAUNCH_BUSY));
  ::close(seventeenth);

  std::future<HandOver> launched = launch(PATIENT);
  ::close(idle.back());  // one slot frees: the launch gets through
  idle.pop_back();
  EXPECT_EQ(outcome(launched), HandOver::taken);
  const auto link_launches = std::ranges::count_if(received, [](const LaunchRecord& record) {
    return record.args == decode_launch_record(RECORD)->args;
  });
  EXPECT_EQ(link_launches, 1);
  for (const int fd : idle) ::close(fd);
}

// The closing instance must not remove the socket of an instance that starts meanwhile: in each
// gap of stop() an instance starts as soon as the lock is free, as a new launch could; afterwards
// launches must reach that new instance.
TEST_F(Server, AnInstanceStartingWhileTheOldOneClosesKeepsItsSocket) {
  std::vector<LaunchRecord> old_received;
  std::vector<LaunchRecord> new_received;
  auto old_instance = start_instance(old_received);
  std::unique_ptr<SingleInstanceServer> new_instance;
  old_instance->between_stop_steps = [&] {
    if (!new_instance && !another_instance_holds_lock(paths)) {
      new_instance = start_instance(new_received);
    }
  };
  old_instance->stop();
  if (!new_instance) new_instance = start_instance(new_received);
  ASSERT_NE(new_instance, nullptr);

  std::future<HandOver> launched = launch(QUICK);
  EXPECT_EQ(outcome(launched), HandOver::taken);
  EXPECT_EQ(new_received.size(), 1U);
  EXPECT_TRUE(old_received.empty());
}

// A launcher peeking at the lock holds it for an instant. An instance starting then finds it
// taken, hands over to nobody and must try the lock again rather than fail: here the peek is held
// while the start comes round twice (the test's listener at the path sees each hand-over).
TEST_F(Server, StartingBesideALauncherPeekingAtTheLockTriesAgain) {
  const int peek = ::open(paths.lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(peek, LOCK_SH | LOCK_NB), 0);
  const int listener = listen_at_socket_path();
  std::vector<LaunchRecord> received;
  std::future<std::unique_ptr<SingleInstanceServer>> started =
      std::async(std::launch::async, [&] { return start_instance(received); });

  int handed = 0;
  const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
  while (started.wait_for(0s) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    const int connection = accept_within(listener, 10ms);
    if (connection < 0) continue;
    ::close(connection);  // nobody takes it; the lock is not held by an instance
    if (++handed == 2) ::close(peek);
  }
  if (handed < 2) ::close(peek);
  ::close(listener);
  EXPECT_GE(handed, 2) << "the start gave up while the lock was held";
  EXPECT_NE(started.get(), nullptr);
}

}  // namespace
}  // namespace shell::gtk
