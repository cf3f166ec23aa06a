/*
 * Answers the host's server-certificate question for a view. ask_about_certificate builds a
 * CertificateArgs whose vtable serves the error status, the URI, the action and a deferral to the
 * host, and then raises the question through ask_on. The host may change the action with
 * put_Action while the question is open. When the question concludes, the outcome is noted, and if
 * the action is still default the warning page is shown.
 */
#include "certificates.h"

#include "question_args.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "shell/win32/text.h"

namespace standin {
namespace {

// The host reads and writes these fields through the vtable below. action starts at default, so a
// host that never calls put_Action gets the warning page when the question concludes.
struct CertificateArgs {
  Object object;
  std::wstring uri;
  wv2::Enum32 status;
  wv2::Enum32 action = wv2::SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
  bool deferred = false;
  std::function<void()> conclude{};
};
using CertificateIface = wv2::ICoreWebView2ServerCertificateErrorDetectedEventArgs;

CertificateArgs* certificate_args(CertificateIface* self, const char* method) {
  auto* args = from<CertificateArgs>(self);
  // Returns null when usable rejects the call, and each accessor then answers E_ACCESSDENIED
  // before touching its out pointer.
  return usable(&args->object, method) ? args : nullptr;
}
HRESULT STDMETHODCALLTYPE certificate_status(CertificateIface* self, wv2::Enum32* status) {
  auto* args = certificate_args(self, "ServerCertificateErrorDetected.get_ErrorStatus");
  if (args == nullptr) return E_ACCESSDENIED;
  if (status == nullptr) return E_POINTER;
  *status = args->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE certificate_uri(CertificateIface* self, LPWSTR* uri) {
  auto* args = certificate_args(self, "ServerCertificateErrorDetected.get_RequestUri");
  return args != nullptr ? give_string(args->uri, uri) : E_ACCESSDENIED;
}
HRESULT STDMETHODCALLTYPE certificate_get_action(CertificateIface* self, wv2::Enum32* action) {
  auto* args = certificate_args(self, "ServerCertificateErrorDetected.get_Action");
  if (args == nullptr) return E_ACCESSDENIED;
  if (action == nullptr) return E_POINTER;
  *action = args->action;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE certificate_put_action(CertificateIface* self, wv2::Enum32 action) {
  auto* args = certificate_args(self, "ServerCertificateErrorDetected.put_Action");
  if (args == nullptr) return E_ACCESSDENIED;
  // Only values in the inclusive range from ALWAYS_ALLOW to DEFAULT are kept; any other value
  // leaves the action as it was.
  if (action < wv2::SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW ||
      action > wv2::SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT) {
    return E_INVALIDARG;
  }
  args->action = action;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE certificate_deferral(CertificateIface* self,
                                               wv2::ICoreWebView2Deferral** deferral) {
  auto* args = certificate_args(self, "ServerCertificateErrorDetected.GetDeferral");
  return args != nullptr ? take_deferral(args, deferral) : E_ACCESSDENIED;
}

const wv2::ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl CERTIFICATE_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl>();
  table.get_ErrorStatus = &certificate_status;
  table.get_RequestUri = &certificate_uri;
  table.get_Action = &certificate_get_action;
  table.put_Action = &certificate_put_action;
  table.GetDeferral = &certificate_deferral;
  return table;
}();

const char* action_name(wv2::Enum32 action) {
  switch (action) {
    case wv2::SERVER_CERTIFICATE_ERROR_ACTION_CANCEL:
      return "cancelled";
    case wv2::SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW:
      return "allowed";
    default:
      return "default";
  }
}

}  // namespace

void ask_about_certificate(WebView* view, std::wstring uri, wv2::Enum32 status) {
  auto* args =
      new CertificateArgs{.object = {&CERTIFICATE_TABLE}, .uri = std::move(uri), .status = status};
  track(&args->object, "ServerCertificateErrorDetectedEventArgs",
        wv2::IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs,
        &destroy_as<CertificateArgs>);
  // The extra reference keeps the view alive until conclude runs, which releases it as its last
  // step, even if the host drops its own references meanwhile.
  ++reinterpret_cast<Object*>(view)->refs;
  args->conclude = [args, view] {
    note({"certificate-outcome", shell::win32::to_utf8(args->uri), number(args->status),
          action_name(args->action)});
    // Only an action left at default shows the warning page; cancel and always-allow are just
    // noted.
    if (args->action == wv2::SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT) {
      show_certificate_warning(view, args->uri);
    }
    reinterpret_cast<IUnknown*>(view)->Release();
  };
  ask_on(view, QuestionEvent::certificate_error_detected, args);
}

}  // namespace standin
