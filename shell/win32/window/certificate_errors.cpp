/*
 * Every server certificate error of a web view is answered with CANCEL through version 14 of its
 * interface. attach registers the handler and keeps the queried interface and its token; detach
 * uses both to unregister, while forget drops them without a call.
 */
#include "shell/win32/window/certificate_errors.h"

namespace shell::win32 {

void CertificateErrors::attach(wv2::ICoreWebView2* webview) {
  // Calling detach first lets attach run again without stacking a second handler.
  detach();
  void* newer = nullptr;
  if (FAILED(webview->lpVtbl->QueryInterface(webview, wv2::IID_ICoreWebView2_14, &newer)) ||
      newer == nullptr) {
    return;
  }
  // Held by its first table, which is ICoreWebView2's: the same object, version 14 on top.
  webview_ = ComPtr<wv2::ICoreWebView2>::adopt(static_cast<wv2::ICoreWebView2*>(newer));
  auto handler = make_handler<wv2::ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                              wv2::IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
      [](wv2::ICoreWebView2*, wv2::ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        return args->lpVtbl->put_Action(args, wv2::SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
      });
  auto* fourteen = reinterpret_cast<wv2::ICoreWebView2_14*>(webview_.get());
  if (FAILED(
          fourteen->lpVtbl->add_ServerCertificateErrorDetected(fourteen, handler.get(), &token_))) {
    // Emptying webview_ here makes detach return early rather than remove a token that was never
    // set.
    webview_.reset();
  }
}

void CertificateErrors::detach() {
  if (!webview_) return;
  auto* fourteen = reinterpret_cast<wv2::ICoreWebView2_14*>(webview_.get());
  fourteen->lpVtbl->remove_ServerCertificateErrorDetected(fourteen, token_);
  token_ = {};
  webview_.reset();
}

void CertificateErrors::forget() {
  token_ = {};
  webview_.reset();
}

}  // namespace shell::win32
