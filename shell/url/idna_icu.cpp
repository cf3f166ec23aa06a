// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>
#include <unicode/utypes.h>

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

const UIDNA* uts46() {
  // Created once; ICU's UTS #46 object is immutable and safe to share between threads.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(kOptions, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain_utf8) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain_utf8.size() > INT32_MAX / 4) return std::nullopt;
  const auto length = static_cast<std::int32_t>(domain_utf8.size());

  std::string out(domain_utf8.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written =
        uidna_nameToASCII_UTF8(idna, domain_utf8.data(), length, out.data(),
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
