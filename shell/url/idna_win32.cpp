// UTS #46 through the system's icu.dll (Windows 10 1903 and later), looked up at run time so the
// program still starts where it is missing; then only domains that need IDNA processing fail.

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "shell/url/idna.h"
#include "shell/win32/proc_address.h"

namespace shell::idna {
namespace {

// The parts of ICU's C API used here (unicode/uidna.h).
using UErrorCode = int;
struct UIDNA;
struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
static_assert(sizeof(UIDNAInfo) == 16);

constexpr std::uint32_t UIDNA_CHECK_BIDI = 4;
constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 8;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_UNICODE = 0x20;
// The URL Standard runs UTS #46 with CheckHyphens and VerifyDnsLength false: these reports are
// not failures there.
constexpr std::uint32_t IGNORED_ERRORS =
    0x01 /* EMPTY_LABEL */ | 0x02 /* LABEL_TOO_LONG */ | 0x04 /* DOMAIN_NAME_TOO_LONG */ |
    0x08 /* LEADING_HYPHEN */ | 0x10 /* TRAILING_HYPHEN */ | 0x20 /* HYPHEN_3_4 */;

using OpenFn = UIDNA*(__cdecl*)(std::uint32_t options, UErrorCode* status);
using ToAsciiFn = std::int32_t(__cdecl*)(const UIDNA* idna, const char* name, std::int32_t length,
                                         char* dest, std::int32_t capacity, UIDNAInfo* info,
                                         UErrorCode* status);

struct Icu {
  UIDNA* idna = nullptr;
  ToAsciiFn to_ascii = nullptr;
};

const Icu& icu() {
  static Icu loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the system's copy: never a DLL of that name planted beside the executable.
    HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return;
    const auto open = win32::proc_address<OpenFn>(module, "uidna_openUTS46");
    const auto to_ascii = win32::proc_address<ToAsciiFn>(module, "uidna_nameToASCII_UTF8");
    if (open == nullptr || to_ascii == nullptr) return;
    UErrorCode status = 0;
    UIDNA* idna = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                           UIDNA_NONTRANSITIONAL_TO_UNICODE,
                       &status);
    if (idna == nullptr || status > 0) return;
    loaded = Icu{idna, to_ascii};  // kept for the life of the process
  });
  return loaded;
}

// For pure ASCII with no "xn--" label, UTS #46 processing is ASCII lower-casing.
std::optional<std::string> ascii_fast_path(std::string_view domain) {
  std::string lower;
  lower.reserve(domain.size());
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::size_t start = 0;
  for (;;) {
    if (std::string_view(lower).substr(start).starts_with("xn--")) return std::nullopt;
    const std::size_t dot = lower.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return lower;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain_utf8) {
  if (std::optional<std::string> ascii = ascii_fast_path(domain_utf8)) return ascii;

  const Icu& library = icu();
  if (library.idna == nullptr) return std::nullopt;
  std::string out(domain_utf8.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
    UErrorCode status = 0;
    const std::int32_t n = library.to_ascii(
        library.idna, domain_utf8.data(), static_cast<std::int32_t>(domain_utf8.size()), out.data(),
        static_cast<std::int32_t>(out.size()), &info, &status);
    constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (status > 0 || (info.errors & ~IGNORED_ERRORS) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

}  // namespace shell::idna
