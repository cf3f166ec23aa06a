// A bad server certificate is never passed: the runtime's question about it
// (ServerCertificateErrorDetected, version 14 of the web view) is answered CANCEL, for the page
// and for each of its requests, so that the runtime's own warning page, whose way through Microsoft
// does not document away, never shows. The runtime completes the main frame's navigation with the
// certificate's status before it asks; the window shows its own error page for that
// (failed_load.h), which tries again only on the player's click. A runtime before version 14 shows
// its warning page meanwhile, and the window's error page replaces it all the same. The main window
// and popups each have one.
#pragma once

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi_loads.h"

namespace shell::win32 {

class CertificateErrors {
 public:
  CertificateErrors() = default;
  ~CertificateErrors() { detach(); }
  CertificateErrors(const CertificateErrors&) = delete;
  CertificateErrors& operator=(const CertificateErrors&) = delete;

  void attach(wv2::ICoreWebView2* webview);
  void detach();
  // The web view is dead (its browser process went): nothing to remove.
  void forget();

 private:
  ComPtr<wv2::ICoreWebView2> webview_;  // answered ICoreWebView2_14
  wv2::EventRegistrationToken token_{};
};

}  // namespace shell::win32
