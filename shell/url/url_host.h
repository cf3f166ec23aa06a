// The URL Standard's host parsing: the host parser, the IPv4, IPv6 and opaque-host parsers and the
// host serializer. Hosts are kept in their serialised form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::url_detail {

// "host parser" followed by the "host serializer": `input` is the raw host text (UTF-8, still
// percent-encoded); `is_opaque` is true for URLs that are not special. Nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// "IPv4 parser": the 32-bit address, or nothing on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// "IPv6 parser": the eight pieces, or nothing on failure. `input` excludes the brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// "opaque-host parser".
std::optional<std::string> parse_opaque_host(std::string_view input);

// "ends in a number checker".
bool ends_in_a_number(std::string_view input);

void serialize_ipv4(std::string& out, std::uint32_t address);
void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address);

}  // namespace shell::url_detail
