// The hand-over on the instance socket between peers old and new: the record always reads the
// same, and the activation token reaches only a peer that looks for it.
#include "shell/gtk/single_instance/launch_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "shell/launch_record.h"

namespace shell::gtk {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr std::string_view RECORD =
    "/home/u\0/usr/bin/kestrova-poker\0vod.iruvozirarovo.zazuv://auth-callback?x=1"sv;

// A connected pair: `sender` writes, `receiver` reads without blocking.
class SocketPair : public testing::Test {
 protected:
  void SetUp() override {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    sender = ends[0];
    receiver = ends[1];
    ::fcntl(receiver, F_SETFL, ::fcntl(receiver, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (sender >= 0) ::close(sender);
    ::close(receiver);
  }

  // What a current running instance takes from the connection.
  struct Received {
    LaunchRead state = LaunchRead::more_to_come;
    std::string record;
    std::string token;
  };
  Received receive() const {
    Received got;
    while ((got.state = read_launch(receiver, got.record, got.token)) == LaunchRead::more_to_come) {
      // The sender has written everything before this is called; more_to_come means it is
      // still in flight inside the kernel.
    }
    return got;
  }

  // What a running instance built before the token existed does: plain reads up to the end.
  std::string receive_as_older_peer() const {
    ::fcntl(receiver, F_SETFL, ::fcntl(receiver, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    std::array<char, 4096> chunk{};
    ssize_t n = 0;
    while ((n = ::read(receiver, chunk.data(), chunk.size())) > 0) bytes.append(chunk.data(), n);
    return bytes;
  }

  // A peer that passes `fd` with the first byte, as a token pipe would travel.
  void send_with_descriptor(int fd, std::string_view record) const {
    iovec part{const_cast<char*>(record.data()), 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    ASSERT_EQ(::sendmsg(sender, &message, 0), 1);
    ASSERT_EQ(::send(sender, record.data() + 1, record.size() - 1, 0),
              static_cast<ssize_t>(record.size() - 1));
    ::shutdown(sender, SHUT_WR);
  }

  // A pipe holding `text`, write end closed: what an honest peer passes.
  static int pipe_holding(std::string_view text) {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0) return -1;
    if (::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
    ::close(ends[1]);
    return ends[0];
  }

  int sender = -1;
  int receiver = -1;
};

TEST_F(SocketPair, RecordAndTokenRoundTrip) {
  ASSERT_TRUE(write_launch(sender, RECORD, "gnome-shell/Kestrova_Poker/2117-7-host_TIME104"));
  const Received got = receive();
  EXPECT_EQ(got.state, LaunchRead::finished);
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "gnome-shell/Kestrova_Poker/2117-7-host_TIME104");
}

TEST_F(SocketPair, RecordWithoutTokenRoundTrips) {
  ASSERT_TRUE(write_launch(sender, RECORD, ""));
  const Received got = receive();
  EXPECT_EQ(got.state, LaunchRead::finished);
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
}

TEST_F(SocketPair, AnOlderRunningInstanceReadsTheSameRecordAndNoToken) {
  ASSERT_TRUE(write_launch(sender, RECORD, "kestrova-e2e_TIME42"));
  EXPECT_EQ(receive_as_older_peer(), RECORD);
}

TEST_F(SocketPair, AnOlderLauncherHandsOverAsBefore) {
  ASSERT_EQ(::send(sender, RECORD.data(), RECORD.size(), 0), static_cast<ssize_t>(RECORD.size()));
  ::shutdown(sender, SHUT_WR);
  const Received got = receive();
  EXPECT_EQ(got.state, LaunchRead::finished);
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
}

TEST_F(SocketPair, AnEmptyRecordCarriesNoToken) {
  ASSERT_TRUE(write_launch(sender, "", "token"));
  const Received got = receive();
  EXPECT_EQ(got.state, LaunchRead::finished);
  EXPECT_EQ(got.record, "");
  EXPECT_EQ(got.token, "");
}

TEST_F(SocketPair, AnInvalidTokenIsNotSent) {
  ASSERT_TRUE(write_launch(sender, RECORD, "two words"));
  const Received got = receive();
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
}

struct BadToken {
  const char* name;
  std::string text;
};

class TokenFromAPeer : public SocketPair, public testing::WithParamInterface<BadToken> {};

TEST_P(TokenFromAPeer, IsDroppedAndTheRecordKept) {
  send_with_descriptor(pipe_holding(GetParam().text), RECORD);
  const Received got = receive();
  EXPECT_EQ(got.state, LaunchRead::finished);
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
}

INSTANTIATE_TEST_SUITE_P(
    Bad, TokenFromAPeer,
    testing::Values(BadToken{"Empty", ""}, BadToken{"Space", "a b"}, BadToken{"Newline", "token\n"},
                    BadToken{"Nul", "a\0b"s}, BadToken{"NotAscii", "t\xC3\xA9"},
                    BadToken{"OneByteTooLong", std::string(MAX_ACTIVATION_TOKEN_BYTES + 1, 't')}),
    [](const testing::TestParamInfo<BadToken>& param) { return param.param.name; });

TEST_F(SocketPair, TheLongestTokenArrives) {
  const std::string longest(MAX_ACTIVATION_TOKEN_BYTES, 't');
  ASSERT_TRUE(write_launch(sender, RECORD, longest));
  EXPECT_EQ(receive().token, longest);
}

TEST_F(SocketPair, ADescriptorThatIsNoPipeIsClosedUnread) {
  const int file = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  send_with_descriptor(file, RECORD);
  ::close(file);
  const Received got = receive();
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
}

// A pipe whose writer stays open and silent must not hold the running instance.
TEST_F(SocketPair, APipeThatNeverEndsDoesNotBlock) {
  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  send_with_descriptor(ends[0], RECORD);
  ::close(ends[0]);
  const Received got = receive();
  EXPECT_EQ(got.record, RECORD);
  EXPECT_EQ(got.token, "");
  ::close(ends[1]);
}

}  // namespace
}  // namespace shell::gtk
