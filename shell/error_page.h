// The built-in page shown in place of a main-frame load that failed, with the failed address in it.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Where the page's text takes the failed address.
inline constexpr std::string_view FAILED_ADDRESS_PLACEHOLDER = "%FAILED_ADDRESS%";
// Where it takes how it may try again: "by-itself" or "on-click".
inline constexpr std::string_view RETRY_PLACEHOLDER = "%RETRY%";
// Where it takes how many tries of the address in a row failed before this one, from which the
// page waits longer before its next try by itself.
inline constexpr std::string_view TRIES_PLACEHOLDER = "%TRIES%";

// by_itself: a load that failed (the network, the site) may come back, and the page tries the
// address again on its own. on_click_only: trying again by itself could repeat harm (a page
// that kills its process in a loop, a payment step sent twice): only the player's click does.
enum class ErrorPageRetry { by_itself, on_click_only };

// The page's text with its first placeholder of each kind replaced: the retry mode, the count of
// earlier failed tries, then the address, HTML-escaped (& < > " '), so that the address reads as
// text in an element or a quoted attribute and never as markup, and never fills another
// placeholder.
std::string fill_error_page(std::string_view html, std::string_view failed_address,
                            ErrorPageRetry retry, unsigned earlier_tries = 0);

}  // namespace shell
