/*
 * Tests the launch record, a byte string that holds the working directory and then each argument,
 * all separated by NUL bytes. decode_launch_record turns the bytes into a LaunchRecord and
 * encode_launch_record turns it back into exactly the same bytes. split_launch_record does the
 * splitting for any separator character. Decoding refuses records longer than
 * MAX_LAUNCH_RECORD_BYTES. The activation token stays out of the bytes and is checked on its own
 * by is_valid_activation_token.
 */
#include "shell/launch_record.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using namespace std::string_literals;

struct RecordCase {
  const char* name;
  std::string bytes;
  std::string working_directory;
  std::vector<std::string> args;
};

class LaunchRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(LaunchRecordTest, DecodesAndEncodesTheSameBytes) {
  const RecordCase& c = GetParam();
  const auto decoded = decode_launch_record(c.bytes);
  ASSERT_TRUE(decoded.has_value());
  const LaunchRecord record = decoded.value_or(LaunchRecord{});
  EXPECT_EQ(record.working_directory, c.working_directory);
  EXPECT_EQ(record.args, c.args);
  // The round trip must give back the input byte for byte, so the empty arguments and the empty
  // record in the table survive encoding too.
  EXPECT_EQ(encode_launch_record(record), c.bytes);
}

// Traces: "/w\0\0\0" yields three empty arguments, so no trailing separator is lost; empty bytes
// yield an empty directory and no arguments; "a|b" stays one argument because only NUL separates.
INSTANTIATE_TEST_SUITE_P(
    Records, LaunchRecordTest,
    testing::Values(
        RecordCase{"directory_and_link",
                   "/home/u\0/usr/bin/kestrova-poker\0vod.iruvozirarovo.zazuv://auth-callback?x=1"s,
                   "/home/u",
                   {"/usr/bin/kestrova-poker", "vod.iruvozirarovo.zazuv://auth-callback?x=1"}},
        RecordCase{"program_only", "/\0prog"s, "/", {"prog"}},
        RecordCase{"nothing_at_all", "", "", {}},
        RecordCase{"empty_arguments_are_kept", "/w\0\0\0"s, "/w", {"", "", ""}},
        RecordCase{"utf8_and_separators_of_the_old_form",
                   "/h\xC3\xA9\0a|b\0\xE2\x82\xAC"s,
                   "/h\xC3\xA9",
                   {"a|b", "\xE2\x82\xAC"}}),
    [](const testing::TestParamInfo<RecordCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The older Windows form separates with "|"; the same splitting serves it.
TEST(LaunchRecordSplit, OtherSeparator) {
  // Splitting at '|' alone keeps the space inside "a b", so the second argument is not split
  // further.
  const LaunchRecord record = split_launch_record("/w|prog|a b", '|');
  EXPECT_EQ(record.working_directory, "/w");
  EXPECT_EQ(record.args, (std::vector<std::string>{"prog", "a b"}));
}

TEST(LaunchRecordLimit, RecordsOverOneMebibyteAreIgnored) {
  // A record of exactly MAX_LAUNCH_RECORD_BYTES decodes, and one byte more makes decoding fail:
  // the limit is inclusive.
  std::string largest(MAX_LAUNCH_RECORD_BYTES, 'a');
  EXPECT_TRUE(decode_launch_record(largest));
  largest.push_back('a');
  EXPECT_FALSE(decode_launch_record(largest));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The token never enters the bytes: a peer built before it existed reads the same record.
TEST(LaunchRecordToken, LeavesTheBytesAsTheyWere) {
  // Aggregate order puts the arguments first and the working directory second.
  LaunchRecord record{{"/usr/bin/kestrova-poker", "vod.iruvozirarovo.zazuv://auth-callback"}, "/h"};
  const std::string without = encode_launch_record(record);
  record.activation_token = "kestrova-e2e_TIME42";
  EXPECT_EQ(encode_launch_record(record), without);
  // Decoding the token-free bytes gives an empty token, since the bytes have nowhere to hold one.
  EXPECT_EQ(decode_launch_record(without).value_or(LaunchRecord{}).activation_token, "");
}

// A token must be non-empty, at most MAX_ACTIVATION_TOKEN_BYTES long, and made only of printable
// ASCII without spaces. Tab, 0x7F and any byte of 0x80 or above are refused, as is a token one
// byte over the limit.
TEST(LaunchRecordToken, ValidTokensArePrintableAsciiWithoutSpaces) {
  EXPECT_TRUE(is_valid_activation_token("gnome-shell/Kestrova_Poker/2-8-host_TIME1"));
  EXPECT_TRUE(is_valid_activation_token("_TIME12345"));
  EXPECT_TRUE(is_valid_activation_token(std::string(MAX_ACTIVATION_TOKEN_BYTES, '~')));
  EXPECT_FALSE(is_valid_activation_token(""));
  EXPECT_FALSE(is_valid_activation_token("a b"));
  EXPECT_FALSE(is_valid_activation_token("a\tb"));
  EXPECT_FALSE(is_valid_activation_token("a\x7f"));
  EXPECT_FALSE(is_valid_activation_token("\xC3\xA9"));
  EXPECT_FALSE(is_valid_activation_token(std::string(MAX_ACTIVATION_TOKEN_BYTES + 1, 't')));
}

}  // namespace
}  // namespace shell
