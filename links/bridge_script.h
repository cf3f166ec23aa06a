// The program's script in every page of the main window, and the one-line script that hands a
// link to it.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The desktop marker, the list of delivered links and the delivery function. Built once per run.
std::string bridge_script();

// Calls the page's delivery function with the link, if the bridge ran in that page.
std::string link_delivery_script(std::string_view link);

}  // namespace kestrova
