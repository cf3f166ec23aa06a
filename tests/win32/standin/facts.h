// What the real runtime does where Microsoft documents nothing, as a scenario chooses it for one
// run: the variable KESTROVA_STANDIN_<NAME> of the program's environment, read when the fact is
// met. The program must behave under every setting; scenarios that touch a fact run under each.
//   DOWNLOAD_URI=last|first        the address a download names after redirects: the last hop's
//                                  (default) or the one first navigated to
//   DOWNLOAD_FRAGMENT=kept|dropped the page's fragment in a download's address
//   DOWNLOAD_HTTP_STATUS=200|0     HttpStatusCode of a navigation that turned into a download
//   LINK_DOWNLOAD=none|navigation  whether an <a download> click raises a navigation first
//   MULTIPLE_DENIED=silent|raised  after a DENY of several automatic downloads, whether the
//                                  page's later ones vanish or still raise DownloadStarting
//   HTTP_ERROR_STATUS=N            WebErrorStatus of an HTTP error document (default 0, UNKNOWN)
#pragma once

#include <string>

#include "runtime.h"

namespace standin {

// The setting, or the first one listed when the variable is unset or unknown.
std::string fact(const char* name, std::initializer_list<const char*> settings);

}  // namespace standin
