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
  EXPECT_EQ(encode_launch_record(record), c.bytes);
}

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
  const LaunchRecord record = split_launch_record("/w|prog|a b", '|');
  EXPECT_EQ(record.working_directory, "/w");
  EXPECT_EQ(record.args, (std::vector<std::string>{"prog", "a b"}));
}

TEST(LaunchRecordLimit, RecordsOverOneMebibyteAreIgnored) {
  std::string largest(MAX_LAUNCH_RECORD_BYTES, 'a');
  EXPECT_TRUE(decode_launch_record(largest));
  largest.push_back('a');
  EXPECT_FALSE(decode_launch_record(largest));
}

}  // namespace
}  // namespace shell
