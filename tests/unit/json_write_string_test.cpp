#include <gtest/gtest.h>

#include <string>

#include "shell/json.h"

namespace {

struct JsonCase {
  const char* name;
  // A std::string rather than a const char*, so the Nul case can carry its embedded zero byte,
  // which a C string would end at.
  std::string input;
  std::string expected;
};

class JsonWriteString : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonWriteString, WritesTheRfc8259Form) {
  EXPECT_EQ(shell::json::write_string(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, JsonWriteString,
    testing::Values(JsonCase{"Empty", "", "\"\""}, JsonCase{"QuotationMark", "a\"b", "\"a\\\"b\""},
                    JsonCase{"ReverseSolidus", "a\\b", "\"a\\\\b\""},
                    JsonCase{"ShortEscapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
                    JsonCase{"Nul", std::string("x\0y", 3), "\"x\\u0000y\""},
                    JsonCase{"OtherControlsLowerCaseHex", "\x01\x0b\x0e\x1a\x1f",
                             "\"\\u0001\\u000b\\u000e\\u001a\\u001f\""},
                    JsonCase{"SolidusUnchanged", "a/b", "\"a/b\""},
                    JsonCase{"DeleteUnchanged", "\x7f", "\"\x7f\""},
                    JsonCase{"NonAsciiUnchanged", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x82\xa1",
                             "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x82\xa1\""},
                    JsonCase{"SpaceUnchanged", " ", "\" \""},
                    JsonCase{"CallbackLink",
                             "vod.iruvozirarovo.zazuv://auth-callback?code=\"1\"&x=\\",
                             "\"vod.iruvozirarovo.zazuv://auth-callback?code=\\\"1\\\"&x=\\\\\""}),
    [](const testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

}  // namespace
