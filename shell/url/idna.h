// The one seam to UTS #46 processing. Linux uses ICU; Windows uses the system's icu.dll, which may
// be missing, in which case domains that need IDNA processing fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::idna {

// The URL Standard's "domain to ASCII" with beStrict false: UTS #46 ToASCII with CheckHyphens
// false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional false,
// VerifyDnsLength false. Input is UTF-8 (already percent-decoded). Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace shell::idna
