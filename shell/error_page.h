// The built-in page shown in place of a main-frame load that failed, with the failed address in it.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Where the page's text takes the failed address.
inline constexpr std::string_view FAILED_ADDRESS_PLACEHOLDER = "%FAILED_ADDRESS%";

// The page's text with its first placeholder replaced by the address, HTML-escaped (& < > " '),
// so that the address reads as text in an element or a quoted attribute and never as markup.
std::string fill_error_page(std::string_view html, std::string_view failed_address);

}  // namespace shell
