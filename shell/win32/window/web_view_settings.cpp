/*
 * Reads a web view's settings object and turns its developer tools off, passing any failure back
 * as an HRESULT.
 */
#include "shell/win32/window/web_view_settings.h"

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi_window.h"

namespace shell::win32 {

HRESULT apply_web_view_settings(wv2::ICoreWebView2* webview) {
  if (webview == nullptr) return E_POINTER;
  ComPtr<wv2::ICoreWebView2Settings> settings;
  const HRESULT got = webview->lpVtbl->get_Settings(webview, settings.put());
  if (FAILED(got)) return got;
  // A getter that succeeds but hands back no object still counts as a failure.
  if (!settings) return E_POINTER;
  return settings.get()->lpVtbl->put_AreDevToolsEnabled(settings.get(), FALSE);
}

}  // namespace shell::win32
