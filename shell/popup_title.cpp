/*
 * Names a popup by the shown address's host, exactly about:blank, or else its scheme plus a colon,
 * then an em dash and the product.
 */
#include "shell/popup_title.h"

namespace shell {

std::string popup_title(const Url& shown, std::string_view product) {
  std::string place;
  if (shown.has_host() && !shown.host().empty()) {
    place = shown.host();
  } else if (shown.href() == "about:blank") {
    place = "about:blank";
  } else {
    place = std::string(shown.scheme()) + ":";
  }
  return place + " \u2014 " + std::string(product);
}

}  // namespace shell
