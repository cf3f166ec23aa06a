// The hosts the main window may show, and the tests for a site or payment page. Comparisons are
// exact bytes: case-insensitivity comes only from the URL parser lower-casing scheme and host.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "shell/url/url.h"

namespace kestrova {

inline constexpr std::array<std::string_view, 2> SITE_HOSTS{"www.kestrovapoker.com",
                                                            "kestrovapoker.com"};

inline constexpr std::array<std::string_view, 5> PAYMENT_HOSTS{
    "secure.xsolla.com", "sandbox-secure.xsolla.com", "www.paypal.com",
    "paypal.com",        "www.sandbox.paypal.com",
};

// Always handed to the system's default handler.
inline constexpr std::array<std::string_view, 4> EXTERNAL_SCHEMES{"mailto", "tel", "tg",
                                                                  "whatsapp"};

// True when the URL has a host and its host text equals one entry. No suffix or wildcard match.
bool host_in(const shell::Url& url, std::span<const std::string_view> hosts);

// https on a site host; http is not a site page.
bool is_site_url(const shell::Url& url);

// https on a payment provider's checkout host.
bool is_payment_url(const shell::Url& url);

}  // namespace kestrova
