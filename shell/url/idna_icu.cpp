// Domain to ASCII through ICU's UTS #46 implementation. ICU is loaded at its first use, not when
// the program starts: a second launch that only hands over and ends never needs it, and loading
// it was a good share of what such a launch cost.
#include <dlfcn.h>
#include <unicode/uidna.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <cstdint>

#include "shell/url/idna.h"

namespace shell::idna {
namespace {

// UTS #46 with the URL Standard's options: CheckBidi, CheckJoiners, nontransitional processing;
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off.
constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;

// ICU reports these whatever the options; they belong to CheckHyphens and VerifyDnsLength, which
// the URL Standard turns off.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// The headers rename every entry point after ICU's major version (uidna_openUTS46 is
// uidna_openUTS46_72): the names to look up, and the library they come from, are these.
#define KESTROVA_TEXT_OF_(expanded) #expanded
#define KESTROVA_TEXT_OF(name) KESTROVA_TEXT_OF_(name)

struct Icu {
  const UIDNA* idna = nullptr;
  decltype(&uidna_nameToASCII_UTF8) to_ascii = nullptr;
};

const Icu& icu() {
  // Loaded and created once, kept for the life of the process; ICU's UTS #46 object is immutable
  // and safe to share between threads.
  static const Icu loaded = [] {
    void* library =
        ::dlopen("libicuuc.so." KESTROVA_TEXT_OF(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Icu{};
    const auto open = reinterpret_cast<decltype(&uidna_openUTS46)>(
        ::dlsym(library, KESTROVA_TEXT_OF(uidna_openUTS46)));
    const auto to_ascii = reinterpret_cast<decltype(&uidna_nameToASCII_UTF8)>(
        ::dlsym(library, KESTROVA_TEXT_OF(uidna_nameToASCII_UTF8)));
    if (open == nullptr || to_ascii == nullptr) return Icu{};
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = open(kOptions, &status);
    return U_SUCCESS(status) ? Icu{idna, to_ascii} : Icu{};
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain_utf8) {
  const auto [idna, to_ascii] = icu();
  if (idna == nullptr || domain_utf8.size() > INT32_MAX / 4) return std::nullopt;
  const auto length = static_cast<std::int32_t>(domain_utf8.size());

  std::string out(domain_utf8.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written = to_ascii(idna, domain_utf8.data(), length, out.data(),
                                          static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    if ((info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::nullopt;
}

}  // namespace shell::idna
