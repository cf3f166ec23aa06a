// Stands in for an installed runtime's client DLL in the backend test: it has the client's export
// and says what it was called with (in the process environment, as it runs in the caller's
// process). KESTROVA_FAKE_RUNTIME_MODE picks the answer:
//   environment-fails   the environment is refused with E_ACCESSDENIED
//   controller-fails    an environment is made; its controller is refused with E_FAIL
#include <windows.h>

#include <atomic>
#include <cwchar>

#include "shell/win32/webview2_abi.h"

namespace {

namespace wv2 = shell::wv2;

struct FakeEnvironment {
  wv2::ICoreWebView2Environment iface;
  std::atomic<ULONG> refs;
};

HRESULT STDMETHODCALLTYPE query_interface(wv2::ICoreWebView2Environment* self, REFIID riid,
                                          void** object) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, wv2::IID_ICoreWebView2Environment)) {
    self->lpVtbl->AddRef(self);
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(wv2::ICoreWebView2Environment* self) {
  return ++reinterpret_cast<FakeEnvironment*>(self)->refs;
}
ULONG STDMETHODCALLTYPE release(wv2::ICoreWebView2Environment* self) {
  auto* environment = reinterpret_cast<FakeEnvironment*>(self);
  const ULONG left = --environment->refs;
  if (left == 0) delete environment;
  return left;
}
HRESULT STDMETHODCALLTYPE
create_controller(wv2::ICoreWebView2Environment*, HWND parent,
                  wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  SetEnvironmentVariableW(L"KESTROVA_FAKE_RUNTIME_PARENT", IsWindow(parent) ? L"window" : L"none");
  return handler->lpVtbl->Invoke(handler, E_FAIL, nullptr);
}
const wv2::ICoreWebView2EnvironmentVtbl ENVIRONMENT_TABLE = {
    query_interface, add_ref, release, create_controller,
    nullptr,  // never called by the backend before it has a controller
    nullptr,         nullptr, nullptr,
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
        wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  wchar_t call[1024];
  std::swprintf(call, 1024, L"%d|%d|%ls|%ls", check_running_instance ? 1 : 0, runtime_type,
                user_data_folder != nullptr ? user_data_folder : L"(null)",
                options != nullptr ? L"options" : L"(null)");
  SetEnvironmentVariableW(L"KESTROVA_FAKE_RUNTIME_CALL", call);

  wchar_t mode[64] = {};
  GetEnvironmentVariableW(L"KESTROVA_FAKE_RUNTIME_MODE", mode, 64);
  if (std::wcscmp(mode, L"controller-fails") == 0) {
    auto* environment = new FakeEnvironment{{&ENVIRONMENT_TABLE}, {1}};
    const HRESULT result = handler->lpVtbl->Invoke(handler, S_OK, &environment->iface);
    environment->iface.lpVtbl->Release(&environment->iface);  // the caller keeps its own
    return result;
  }
  return handler->lpVtbl->Invoke(handler, E_ACCESSDENIED, nullptr);
}
