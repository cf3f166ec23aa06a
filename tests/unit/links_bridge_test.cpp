// The bridge script and the delivery script, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "links/bridge_script.h"

namespace kestrova {
namespace {

#ifdef _WIN32
// The platform name is pasted into the expected JSON by string-literal concatenation, so this one
// test checks the script of whichever platform is being built.
#define DESKTOP_PLATFORM "windows"
#else
#define DESKTOP_PLATFORM "linux"
#endif

// The expected script returns early if the bridge object already exists, so running it twice
// defines nothing twice. It defines a frozen object with the platform and version, a links array,
// and a function that pushes String(link) and dispatches the desktop-link event.
TEST(BridgeScript, NineLinesByteForByte) {
  const std::string expected =
      "(function () {\n"
      "  if (window.__KESTROVA_DESKTOP__) return;\n"
      "  var links = [];\n"
      "  Object.defineProperty(window, \"__KESTROVA_DESKTOP__\", { value: "
      "Object.freeze({\"platform\":\"" DESKTOP_PLATFORM
      "\",\"version\":\"1.0.0\"}) });\n"
      "  Object.defineProperty(window, \"__kestrovaDesktopLinks\", { value: links });\n"
      "  Object.defineProperty(window, \"__kestrovaDesktopLink\", {\n"
      "    value: function (link) { links.push(String(link)); "
      "window.dispatchEvent(new Event(\"kestrova:desktop-link\")); }\n"
      "  });\n"
      "})();";
  EXPECT_EQ(bridge_script(), expected);
}

// One link and the exact delivery script it must produce.
struct DeliveryCase {
  std::string link;
  std::string script;
};

class DeliveryScript : public testing::TestWithParam<DeliveryCase> {};

TEST_P(DeliveryScript, LinkWrittenAsJsonString) {
  EXPECT_EQ(link_delivery_script(GetParam().link), GetParam().script);
}

// Each expected script calls the page function only when it exists, through the && guard. The link
// is written as a JSON string, so quote and backslash get a backslash, while "</script>" is left
// as it is.
INSTANTIATE_TEST_SUITE_P(
    Links, DeliveryScript,
    testing::Values(
        DeliveryCase{
            "vod.iruvozirarovo.zazuv://auth-callback",
            R"js(window.__kestrovaDesktopLink && window.__kestrovaDesktopLink("vod.iruvozirarovo.zazuv://auth-callback");)js"},
        DeliveryCase{
            R"(vod.iruvozirarovo.zazuv://auth-callback?q="x"\y)",
            R"js(window.__kestrovaDesktopLink && window.__kestrovaDesktopLink("vod.iruvozirarovo.zazuv://auth-callback?q=\"x\"\\y");)js"},
        // A script end tag or a line separator cannot break out of a string literal.
        DeliveryCase{
            "vod.iruvozirarovo.zazuv://auth-callback#</script>",
            R"js(window.__kestrovaDesktopLink && window.__kestrovaDesktopLink("vod.iruvozirarovo.zazuv://auth-callback#</script>");)js"}));

}  // namespace
}  // namespace kestrova
