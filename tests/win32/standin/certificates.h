// The server-certificate question (ICoreWebView2_14): after a main-frame navigation completed with
// a certificate status, the host is asked what to do; what came of it is recorded:
//   certificate-outcome URI STATUS cancelled|allowed|default
// "default" shows the runtime's warning page (certificate-warning-page), through which the player
// may go on to the page.
#pragma once

#include <string>

#include "runtime.h"

namespace standin {

struct WebView;
void ask_about_certificate(WebView* view, std::wstring uri, wv2::Enum32 status);

}  // namespace standin
