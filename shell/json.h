// RFC 8259 string form for texts handed to page scripts.
#pragma once

#include <string>
#include <string_view>

namespace shell::json {

// Quotes the text: \" and \\, \b \t \n \f \r, other controls below U+0020 as \u00xx (lower-case
// hex); everything else, the solidus, U+007F and non-ASCII bytes included, unchanged.
std::string write_string(std::string_view text);

}  // namespace shell::json
