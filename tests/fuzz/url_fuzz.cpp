// libFuzzer target for shell::Url. Besides the sanitizers' own checks it holds the parser to:
// the serialisation is printable ASCII and a fixed point of parsing, and every getter is the
// right piece of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/url/url.h"

namespace {

// Aborting makes libFuzzer record the current input as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// Checks by pointer comparison that part lies inside whole's own buffer; an empty part passes
// whatever it points at.
bool within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check(const shell::Url& url) {
  const std::string_view href = url.href();
  // Any byte outside 0x20 to 0x7E aborts, whether char is signed or unsigned.
  for (const char c : href) require(c >= 0x20 && c <= 0x7E);
  // A space survives only in an opaque path, and never at the end.
  require(href.empty() || href.back() != ' ');

  const std::string_view parts[] = {url.protocol(), url.scheme(),   url.username(), url.password(),
                                    url.host(),     url.hostname(), url.port(),     url.pathname(),
                                    url.search(),   url.hash()};
  // Each getter must be a view into href itself, not text held anywhere else.
  for (const auto part : parts) require(within(part, href));

  require(href.starts_with(url.protocol()) && url.protocol().ends_with(':'));
  require(url.protocol().size() == url.scheme().size() + 1 && !url.scheme().empty());
  require(url.host().starts_with(url.hostname()));
  // With a port, host must be exactly hostname, one separator character and the port: for "h:80"
  // that is 1 + 1 + 2.
  require(url.port().empty() ? url.host() == url.hostname()
                             : url.host().size() == url.hostname().size() + 1 + url.port().size());
  if (!url.has_host()) {
    require(url.hostname().empty() && url.username().empty() && url.password().empty() &&
            url.port().empty());
  }
  if (url.has_opaque_path()) require(!url.has_host());
  if (!url.hash().empty()) require(href.ends_with(url.hash()) && url.hash().front() == '#');
  if (!url.search().empty()) require(url.search().front() == '?');
  if (url.is_special()) require(url.pathname().starts_with('/'));

  // Parsing the serialisation again must succeed and give the same text, which makes href a fixed
  // point of parsing.
  const auto again = shell::Url::parse(href);
  require(again.has_value());
  require(again->href() == href);
}

// Each base is parsed once, on first use, and reused for every input; the result is dereferenced,
// so parsing the literal must succeed.
const shell::Url& special_base() {
  static const shell::Url base =
      *shell::Url::parse("https://user:pw@www.kestrovapoker.com:8443/play/room/7?utm_source=x#top");
  return base;
}

const shell::Url& other_base() {
  static const shell::Url base =
      *shell::Url::parse("vod.iruvozirarovo.zazuv://auth-callback/a/b?s");
  return base;
}

const shell::Url& file_base() {
  static const shell::Url base = *shell::Url::parse("file:///C:/Users/x/file.txt");
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = shell::Url::parse(input)) check(*url);
  // Each input is also resolved against three bases with different schemes, and every successful
  // result goes through the same checks.
  for (const shell::Url* base : {&special_base(), &other_base(), &file_base()}) {
    if (const auto url = shell::Url::parse(input, base)) check(*url);
  }
  return 0;
}
