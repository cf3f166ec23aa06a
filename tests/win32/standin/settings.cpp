/*
 * Serves the web view's settings object, whose function table answers only the developer-tools
 * getter and setter; both read or write the flag held in the view's own ViewSettings, so every
 * settings object of one view shares its values. A change is also noted in the record under the
 * view's tag.
 */
#include "settings.h"

#include <string>

#include "web_view.h"

namespace standin {
namespace {

using SettingsIface = wv2::ICoreWebView2Settings;

struct Settings {
  // Must stay first: make_settings and destroy_settings cast between Settings, its Object and the
  // interface pointer.
  Object object;
  WebView* view;  // one reference of ours
};

Settings* settings_of(SettingsIface* self) {
  return from<Settings>(self);
}

HRESULT STDMETHODCALLTYPE get_dev_tools(SettingsIface* self, BOOL* enabled) {
  Settings* settings = settings_of(self);
  if (!usable(&settings->object, "get_AreDevToolsEnabled")) return CLOSED;
  if (enabled == nullptr) return E_POINTER;
  *enabled = view_settings(settings->view).dev_tools ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE put_dev_tools(SettingsIface* self, BOOL enabled) {
  Settings* settings = settings_of(self);
  if (!usable(&settings->object, "put_AreDevToolsEnabled")) return CLOSED;
  // Any nonzero BOOL counts as enabled: 2 is stored as true and noted as "1".
  view_settings(settings->view).dev_tools = enabled != FALSE;
  note({view_tag(settings->view) + "setting", "AreDevToolsEnabled", enabled ? "1" : "0"});
  return S_OK;
}

const wv2::ICoreWebView2SettingsVtbl SETTINGS_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2SettingsVtbl>();
  table.get_AreDevToolsEnabled = &get_dev_tools;
  table.put_AreDevToolsEnabled = &put_dev_tools;
  return table;
}();

void destroy_settings(Object* self) {
  auto* settings = reinterpret_cast<Settings*>(self);
  reinterpret_cast<IUnknown*>(settings->view)->Release();
  delete settings;
}

}  // namespace

wv2::ICoreWebView2Settings* make_settings(WebView* view) {
  // Taken before the object exists; destroy_settings gives it back, so the view outlives each
  // settings object.
  reinterpret_cast<IUnknown*>(view)->AddRef();
  auto* settings = new Settings{{&SETTINGS_TABLE}, view};
  track(&settings->object, "CoreWebView2Settings", wv2::IID_ICoreWebView2Settings,
        &destroy_settings);
  return reinterpret_cast<SettingsIface*>(settings);
}

}  // namespace standin
