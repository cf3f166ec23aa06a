// The WebView2 COM interfaces the backend uses, declared by hand in the C layout (an interface is
// a pointer to a table of function pointers). Each table lists every slot up to the last one we
// call, in the runtime's order, so a call lands on the right method even though we name only a
// few. The static_asserts at the end pin the table index of every method the backend calls: a
// slot added, dropped or moved here breaks the build instead of calling the wrong method.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

#include "shell/win32/engine/webview2_abi_macros.h"

namespace shell::wv2 {

// Each add_ call writes one of these, and the matching remove_ takes it back by value. Its 8-byte
// size is asserted below so that it matches the runtime's struct.
struct EventRegistrationToken {
  std::int64_t value;
};

// The field order A, R, G, B is the runtime's. put_DefaultBackgroundColor takes the struct by
// value, so its size of 4 and the offsets of A and B are asserted below.
struct Color {  // COREWEBVIEW2_COLOR
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

using WebResourceContext = INT32;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT
// Passed as resourceContext to AddWebResourceRequestedFilter so that the filter matches requests
// of every context.
inline constexpr WebResourceContext WEB_RESOURCE_CONTEXT_ALL = 0;
using MoveFocusReason = INT32;  // COREWEBVIEW2_MOVE_FOCUS_REASON
// The reason given to MoveFocus when the host itself moves focus into the web view.
inline constexpr MoveFocusReason MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
using Enum32 = INT32;  // any other COREWEBVIEW2_* enum: all are 32-bit

// Interfaces named in parameter lists but never called through.
struct ICoreWebView2Settings;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2DevToolsProtocolEventReceiver;
// Event slots that are never subscribed take this incomplete type. A real handler pointer does not
// convert to it, so passing one to such a slot fails to compile.
struct AnyHandler;  // an event or completion handler of a kind we never register

// The macros take type names, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
KESTROVA_WV2_INTERFACE(ICoreWebView2);
// These come before the tables because the tables name one another in their parameter lists. For
// example, the controller's last slot hands out an ICoreWebView2.
KESTROVA_WV2_INTERFACE(ICoreWebView2Environment);
KESTROVA_WV2_INTERFACE(ICoreWebView2Controller);
KESTROVA_WV2_INTERFACE(ICoreWebView2Controller2);
KESTROVA_WV2_INTERFACE(ICoreWebView2NavigationStartingEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2NavigationStartingEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2NavigationCompletedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2NavigationCompletedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2WindowFeatures);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebResourceRequest);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebResourceResponse);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
// Completion handlers for the two asynchronous creations: the environment first, then a controller
// on a window.
KESTROVA_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2ProcessFailedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2ProcessFailedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2Deferral);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContentLoadingEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContentLoadingEventHandler);
// The runtime's questions: permissions, downloads, a page that closes its window.
KESTROVA_WV2_INTERFACE(ICoreWebView2_4);
KESTROVA_WV2_INTERFACE(ICoreWebView2PermissionRequestedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2PermissionRequestedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2DownloadStartingEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2DownloadStartingEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2DownloadOperation);

// IIDs, as the runtime's interface definitions give them.
inline constexpr IID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// QueryInterface compares these values. environment_.query passes one to reach a newer interface,
// and make_handler is given a handler's own IID together with its type. A wrong value makes the
// query fail instead of returning a table of a different layout.
inline constexpr IID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2WindowFeatures = {
    0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// COREWEBVIEW2_PROCESS_FAILED_KIND
using ProcessFailedKind = INT32;
// Compared with what get_ProcessFailedKind writes. The numbers are the runtime's enum values, in
// the runtime's order.
inline constexpr ProcessFailedKind PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0;
inline constexpr ProcessFailedKind PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1;
inline constexpr ProcessFailedKind PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2;
inline constexpr ProcessFailedKind PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3;
inline constexpr IID IID_ICoreWebView2Deferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventArgs = {
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};

// The base interface's five methods after IUnknown, which is the count asserted below. A newer
// version's table continues from the end of these, as ICoreWebView2Environment5Vtbl lays out.
struct ICoreWebView2EnvironmentVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Environment);
  // Asynchronous: the controller arrives later in the handler's Invoke together with an HRESULT.
  // The return value only says whether the request was accepted.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment* self, HWND parentWindow,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (ICoreWebView2Environment* self, IStream* content, int statusCode, LPCWSTR reasonPhrase,
   LPCWSTR headers, ICoreWebView2WebResourceResponse** response);
  // The runtime allocates the string it writes here. Under the COM convention the caller frees it
  // with CoTaskMemFree.
  HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)
  (ICoreWebView2Environment* self, LPWSTR* versionInfo);
  // The update event sits on the base interface, so EnvironmentWatch can register it on any
  // environment. The exit event needs Environment5.
  HRESULT(STDMETHODCALLTYPE* add_NewBrowserVersionAvailable)
  (ICoreWebView2Environment* self,
   struct ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_NewBrowserVersionAvailable)
  (ICoreWebView2Environment* self, EventRegistrationToken token);
};

// Lists the controller's slots once for both Controller and Controller2, so that their tables
// cannot drift apart. Controller2 appends its own slots after get_CoreWebView2, and the asserts
// pin get_CoreWebView2 at 3 + 22 in both.
#define KESTROVA_WV2_CONTROLLER_SLOTS(T)                                                         \
  HRESULT(STDMETHODCALLTYPE* get_IsVisible)(T * self, BOOL * isVisible);                         \
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(T * self, BOOL isVisible);                           \
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(T * self, RECT * bounds);                               \
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(T * self, RECT bounds);                                 \
  HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(T * self, double* zoomFactor);                      \
  HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(T * self, double zoomFactor);                       \
  HRESULT(STDMETHODCALLTYPE* add_ZoomFactorChanged)                                              \
  (T * self, AnyHandler * eventHandler, EventRegistrationToken * token);                         \
  HRESULT(STDMETHODCALLTYPE* remove_ZoomFactorChanged)(T * self, EventRegistrationToken token);  \
  HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(T * self, RECT bounds, double zoomFactor);  \
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(T * self, MoveFocusReason reason);                       \
  HRESULT(STDMETHODCALLTYPE* add_MoveFocusRequested)                                             \
  (T * self, AnyHandler * eventHandler, EventRegistrationToken * token);                         \
  HRESULT(STDMETHODCALLTYPE* remove_MoveFocusRequested)(T * self, EventRegistrationToken token); \
  HRESULT(STDMETHODCALLTYPE* add_GotFocus)                                                       \
  (T * self, AnyHandler * eventHandler, EventRegistrationToken * token);                         \
  HRESULT(STDMETHODCALLTYPE* remove_GotFocus)(T * self, EventRegistrationToken token);           \
  HRESULT(STDMETHODCALLTYPE* add_LostFocus)                                                      \
  (T * self, AnyHandler * eventHandler, EventRegistrationToken * token);                         \
  HRESULT(STDMETHODCALLTYPE* remove_LostFocus)(T * self, EventRegistrationToken token);          \
  HRESULT(STDMETHODCALLTYPE* add_AcceleratorKeyPressed)                                          \
  (T * self, AnyHandler * eventHandler, EventRegistrationToken * token);                         \
  HRESULT(STDMETHODCALLTYPE* remove_AcceleratorKeyPressed)                                       \
  (T * self, EventRegistrationToken token);                                                      \
  HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(T * self, HWND * parentWindow);                   \
  HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(T * self, HWND parentWindow);                     \
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(T * self);                       \
  HRESULT(STDMETHODCALLTYPE* Close)(T * self);                                                   \
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(T * self, ICoreWebView2 * *coreWebView2)

struct ICoreWebView2ControllerVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Controller);
  KESTROVA_WV2_CONTROLLER_SLOTS(ICoreWebView2Controller);
};

struct ICoreWebView2Controller2Vtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Controller2);
  KESTROVA_WV2_CONTROLLER_SLOTS(ICoreWebView2Controller2);
  // The getter has to be listed even though only the setter is pinned: it takes 3 + 23, which puts
  // put_DefaultBackgroundColor at 3 + 24.
  HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)
  (ICoreWebView2Controller2* self, Color* backgroundColor);
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)
  (ICoreWebView2Controller2* self, Color backgroundColor);
};

// An event pair add_X / remove_X of ICoreWebView2.
#define KESTROVA_WV2_EVENT(Name, Handler)                                         \
  HRESULT(STDMETHODCALLTYPE* add_##Name)                                          \
  (ICoreWebView2 * self, Handler * eventHandler, EventRegistrationToken * token); \
  HRESULT(STDMETHODCALLTYPE* remove_##Name)(ICoreWebView2 * self, EventRegistrationToken token)

// Each KESTROVA_WV2_EVENT takes two slots, add then remove. Together with the single methods that
// makes 58 slots after IUnknown, which is the size asserted below and the base that
// ICoreWebView2_4Vtbl embeds.
struct ICoreWebView2Vtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2);
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2* self, ICoreWebView2Settings** settings);
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2* self, LPCWSTR uri);
  HRESULT(STDMETHODCALLTYPE* NavigateToString)(ICoreWebView2* self, LPCWSTR htmlContent);
  // NavigationStarting sits at 3 + 4 and 3 + 5 because get_Settings, get_Source, Navigate and
  // NavigateToString take 3 + 0 to 3 + 3.
  KESTROVA_WV2_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  KESTROVA_WV2_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler);
  // SourceChanged and HistoryChanged take 3 + 8 to 3 + 11. That puts NavigationCompleted at 3 +
  // 12, the index asserted below.
  KESTROVA_WV2_EVENT(SourceChanged, AnyHandler);
  KESTROVA_WV2_EVENT(HistoryChanged, AnyHandler);
  KESTROVA_WV2_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  // The frame events take the same handler types as the top-level navigation events, so one
  // handler interface serves both registrations.
  KESTROVA_WV2_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  KESTROVA_WV2_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  KESTROVA_WV2_EVENT(ScriptDialogOpening, AnyHandler);
  KESTROVA_WV2_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler);
  // Counted on from NavigationCompleted: the frame events, ScriptDialogOpening and
  // PermissionRequested fill 3 + 14 to 3 + 21, which leaves ProcessFailed at 3 + 22 and 3 + 23.
  KESTROVA_WV2_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
  // The id of the added script comes back through the handler's Invoke, not through the return
  // value. That id is what RemoveScriptToExecuteOnDocumentCreated takes.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (ICoreWebView2* self, LPCWSTR javaScript,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  HRESULT(STDMETHODCALLTYPE* RemoveScriptToExecuteOnDocumentCreated)
  (ICoreWebView2* self, LPCWSTR id);
  // ExecuteScript is at 3 + 26, after RemoveScriptToExecuteOnDocumentCreated at 3 + 25. The
  // script's result arrives as JSON text in the handler's Invoke.
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)
  (ICoreWebView2* self, LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler);
  HRESULT(STDMETHODCALLTYPE* CapturePreview)
  (ICoreWebView2* self, Enum32 imageFormat, IStream* imageStream, AnyHandler* handler);
  HRESULT(STDMETHODCALLTYPE* Reload)(ICoreWebView2* self);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2* self, LPCWSTR webMessageAsJson);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)
  (ICoreWebView2* self, LPCWSTR webMessageAsString);
  // The two Post methods at 3 + 29 and 3 + 30 put this pair at 3 + 31 and 3 + 32.
  KESTROVA_WV2_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
  HRESULT(STDMETHODCALLTYPE* CallDevToolsProtocolMethod)
  (ICoreWebView2* self, LPCWSTR methodName, LPCWSTR parametersAsJson, AnyHandler* handler);
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)(ICoreWebView2* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* get_CanGoBack)(ICoreWebView2* self, BOOL* canGoBack);
  HRESULT(STDMETHODCALLTYPE* get_CanGoForward)(ICoreWebView2* self, BOOL* canGoForward);
  HRESULT(STDMETHODCALLTYPE* GoBack)(ICoreWebView2* self);
  HRESULT(STDMETHODCALLTYPE* GoForward)(ICoreWebView2* self);
  HRESULT(STDMETHODCALLTYPE* GetDevToolsProtocolEventReceiver)
  (ICoreWebView2* self, LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver);
  HRESULT(STDMETHODCALLTYPE* Stop)(ICoreWebView2* self);
  // The eight single methods from CallDevToolsProtocolMethod to Stop fill 3 + 33 to 3 + 40, which
  // puts NewWindowRequested at 3 + 41.
  KESTROVA_WV2_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
  KESTROVA_WV2_EVENT(DocumentTitleChanged, AnyHandler);
  HRESULT(STDMETHODCALLTYPE* get_DocumentTitle)(ICoreWebView2* self, LPWSTR* title);
  HRESULT(STDMETHODCALLTYPE* AddHostObjectToScript)
  (ICoreWebView2* self, LPCWSTR name, VARIANT* object);
  HRESULT(STDMETHODCALLTYPE* RemoveHostObjectFromScript)(ICoreWebView2* self, LPCWSTR name);
  HRESULT(STDMETHODCALLTYPE* OpenDevToolsWindow)(ICoreWebView2* self);
  KESTROVA_WV2_EVENT(ContainsFullScreenElementChanged, AnyHandler);
  HRESULT(STDMETHODCALLTYPE* get_ContainsFullScreenElement)
  (ICoreWebView2* self, BOOL* containsFullScreenElement);
  // After the title event pair, five single methods and the full-screen pair, this event lands at
  // 3 + 52. The filter methods follow at 3 + 54 and 3 + 55.
  KESTROVA_WV2_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler);
  // A request reaches the WebResourceRequested handler only when it matches a filter added here.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
  (ICoreWebView2* self, LPCWSTR uri, WebResourceContext resourceContext);
  HRESULT(STDMETHODCALLTYPE* RemoveWebResourceRequestedFilter)
  (ICoreWebView2* self, LPCWSTR uri, WebResourceContext resourceContext);
  // WindowCloseRequested ends the table at 3 + 56 and 3 + 57, which makes the 58 slots that the
  // size check expects.
  KESTROVA_WV2_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler);
};

struct ICoreWebView2NavigationStartingEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2NavigationStartingEventArgs);
  // get_Uri hands back a string that the runtime allocated, as every LPWSTR* getter here does.
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL* isUserInitiated);
  HRESULT(STDMETHODCALLTYPE* get_IsRedirected)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL* isRedirected);
  HRESULT(STDMETHODCALLTYPE* get_RequestHeaders)
  (ICoreWebView2NavigationStartingEventArgs* self,
   ICoreWebView2HttpRequestHeaders** requestHeaders);
  HRESULT(STDMETHODCALLTYPE* get_Cancel)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel);
  // Setting cancel to TRUE from inside the handler stops the navigation before it is made.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)
  (ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel);
  // The same id appears in the ContentLoading and NavigationCompleted args, which is how a
  // completion is paired with the start it belongs to.
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)
  (ICoreWebView2NavigationStartingEventArgs* self, UINT64* navigationId);
};

struct ICoreWebView2NavigationCompletedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2NavigationCompletedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_IsSuccess)
  (ICoreWebView2NavigationCompletedEventArgs* self, BOOL* isSuccess);
  // Written as Enum32 because the value is one of the runtime's 32-bit web error codes, which this
  // code does not list.
  HRESULT(STDMETHODCALLTYPE* get_WebErrorStatus)
  (ICoreWebView2NavigationCompletedEventArgs* self, Enum32* webErrorStatus);
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)
  (ICoreWebView2NavigationCompletedEventArgs* self, UINT64* navigationId);
};

struct ICoreWebView2ContentLoadingEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ContentLoadingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_IsErrorPage)
  (ICoreWebView2ContentLoadingEventArgs* self, BOOL* isErrorPage);
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)
  (ICoreWebView2ContentLoadingEventArgs* self, UINT64* navigationId);
};

struct ICoreWebView2DeferralVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Deferral);
  // Tells the runtime that the deferred event's answer is ready. Whatever the args hold at that
  // moment is what the runtime acts on.
  HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral* self);
};

// put_NewWindow hands the runtime a web view to open the requested window in. put_Handled with
// TRUE instead keeps the runtime from opening a window of its own.
struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2NewWindowRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* put_NewWindow)
  (ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2* newWindow);
  HRESULT(STDMETHODCALLTYPE* get_NewWindow)
  (ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2** newWindow);
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled);
  HRESULT(STDMETHODCALLTYPE* get_Handled)
  (ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* handled);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
  (ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* isUserInitiated);
  // Lets the answer come after Invoke returns. The new window is set later and then the deferral's
  // Complete is called.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2Deferral** deferral);
  HRESULT(STDMETHODCALLTYPE* get_WindowFeatures)
  (ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2WindowFeatures** value);
};

// Left, Top, Height and Width mean something only where HasPosition or HasSize says so. Height
// comes before Width in this table, so the two must not be swapped.
struct ICoreWebView2WindowFeaturesVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2WindowFeatures);
  HRESULT(STDMETHODCALLTYPE* get_HasPosition)(ICoreWebView2WindowFeatures* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* get_HasSize)(ICoreWebView2WindowFeatures* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* get_Left)(ICoreWebView2WindowFeatures* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* get_Top)(ICoreWebView2WindowFeatures* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* get_Height)(ICoreWebView2WindowFeatures* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* get_Width)(ICoreWebView2WindowFeatures* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* get_ShouldDisplayMenuBar)
  (ICoreWebView2WindowFeatures* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* get_ShouldDisplayStatus)
  (ICoreWebView2WindowFeatures* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* get_ShouldDisplayToolbar)
  (ICoreWebView2WindowFeatures* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* get_ShouldDisplayScrollBars)
  (ICoreWebView2WindowFeatures* self, BOOL* value);
};

// put_Response at 3 + 2 comes after get_Response. A response set there answers the request from
// the host instead of the network.
struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2WebResourceRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Request)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceRequest** request);
  HRESULT(STDMETHODCALLTYPE* get_Response)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse** response);
  HRESULT(STDMETHODCALLTYPE* put_Response)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse* response);
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** deferral);
  HRESULT(STDMETHODCALLTYPE* get_ResourceContext)
  (ICoreWebView2WebResourceRequestedEventArgs* self, WebResourceContext* context);
};

struct ICoreWebView2WebResourceRequestVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2WebResourceRequest);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* put_Uri)(ICoreWebView2WebResourceRequest* self, LPCWSTR uri);
  HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest* self, LPWSTR* method);
  HRESULT(STDMETHODCALLTYPE* put_Method)(ICoreWebView2WebResourceRequest* self, LPCWSTR method);
  HRESULT(STDMETHODCALLTYPE* get_Content)(ICoreWebView2WebResourceRequest* self, IStream** content);
  HRESULT(STDMETHODCALLTYPE* put_Content)(ICoreWebView2WebResourceRequest* self, IStream* content);
  HRESULT(STDMETHODCALLTYPE* get_Headers)
  (ICoreWebView2WebResourceRequest* self, ICoreWebView2HttpRequestHeaders** headers);
};

// Only held and handed back to the runtime.
struct ICoreWebView2WebResourceResponseVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2WebResourceResponse);
  HRESULT(STDMETHODCALLTYPE* get_Content)
  (ICoreWebView2WebResourceResponse* self, IStream** content);
  HRESULT(STDMETHODCALLTYPE* put_Content)(ICoreWebView2WebResourceResponse* self, IStream* content);
  HRESULT(STDMETHODCALLTYPE* get_Headers)
  (ICoreWebView2WebResourceResponse* self, ICoreWebView2HttpResponseHeaders** headers);
  HRESULT(STDMETHODCALLTYPE* get_StatusCode)
  (ICoreWebView2WebResourceResponse* self, int* statusCode);
  HRESULT(STDMETHODCALLTYPE* put_StatusCode)
  (ICoreWebView2WebResourceResponse* self, int statusCode);
  HRESULT(STDMETHODCALLTYPE* get_ReasonPhrase)
  (ICoreWebView2WebResourceResponse* self, LPWSTR* reasonPhrase);
  HRESULT(STDMETHODCALLTYPE* put_ReasonPhrase)
  (ICoreWebView2WebResourceResponse* self, LPCWSTR reasonPhrase);
};

// TryGetWebMessageAsString fails when the page posted anything other than a string.
// get_WebMessageAsJson returns any message as JSON text.
struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2WebMessageReceivedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Source)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* webMessageAsJson);
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)
  (ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* webMessageAsString);
};

// Only the kind is read. The slot after it is left out because this code never calls it.
struct ICoreWebView2ProcessFailedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ProcessFailedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)
  (ICoreWebView2ProcessFailedEventArgs* self, ProcessFailedKind* processFailedKind);
};

// Handlers: IUnknown and one Invoke. We implement these; the runtime calls them.
KESTROVA_WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2* sender,
                     ICoreWebView2NavigationStartingEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2NavigationCompletedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2ContentLoadingEventHandler, ICoreWebView2* sender,
                     ICoreWebView2ContentLoadingEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2NewWindowRequestedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2WebResourceRequestedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2WebMessageReceivedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT errorCode,
                     LPCWSTR resultObjectAsJson);
KESTROVA_WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     HRESULT errorCode, LPCWSTR id);
KESTROVA_WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT errorCode,
                     ICoreWebView2Environment* createdEnvironment);
KESTROVA_WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT errorCode,
                     ICoreWebView2Controller* createdController);
KESTROVA_WV2_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2ProcessFailedEventArgs* args);

// A long session: the runtime's update, and the end of the browser process of an environment.
KESTROVA_WV2_INTERFACE(ICoreWebView2NewBrowserVersionAvailableEventHandler);
// An environment only answers to Environment5 through a query, as EnvironmentWatch makes. A
// runtime that refuses the query leaves the watch with no exit event.
KESTROVA_WV2_INTERFACE(ICoreWebView2Environment5);
KESTROVA_WV2_INTERFACE(ICoreWebView2BrowserProcessExitedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2BrowserProcessExitedEventArgs);
inline constexpr IID IID_ICoreWebView2NewBrowserVersionAvailableEventHandler = {
    0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
inline constexpr IID IID_ICoreWebView2Environment5 = {
    0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
inline constexpr IID IID_ICoreWebView2BrowserProcessExitedEventHandler = {
    0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
inline constexpr IID IID_ICoreWebView2BrowserProcessExitedEventArgs = {
    0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};
// COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND
inline constexpr Enum32 BROWSER_PROCESS_EXIT_KIND_NORMAL = 0;
inline constexpr Enum32 BROWSER_PROCESS_EXIT_KIND_FAILED = 1;

// The update event carries a bare IUnknown as its args, and the handler in EnvironmentWatch
// ignores it.
KESTROVA_WV2_HANDLER(ICoreWebView2NewBrowserVersionAvailableEventHandler,
                     ICoreWebView2Environment* sender, IUnknown* args);
KESTROVA_WV2_HANDLER(ICoreWebView2BrowserProcessExitedEventHandler,
                     ICoreWebView2Environment* sender,
                     ICoreWebView2BrowserProcessExitedEventArgs* args);

// The slots of ICoreWebView2Environment (called through that interface), then those that
// Environment2 to Environment4 add, which we never call; Environment5 follows them.
struct ICoreWebView2Environment5Vtbl {
  // The slots before the two that are called are void* only to keep count. The base five plus four
  // from versions 2 to 4 put add_BrowserProcessExited at 3 + 9.
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Environment5);
  void* CreateCoreWebView2Controller;
  void* CreateWebResourceResponse;
  void* get_BrowserVersionString;
  void* add_NewBrowserVersionAvailable;
  void* remove_NewBrowserVersionAvailable;
  void* CreateWebResourceRequest;                 // Environment2
  void* CreateCoreWebView2CompositionController;  // Environment3
  void* CreateCoreWebView2PointerInfo;            // Environment3
  void* GetAutomationProviderForWindow;           // Environment4
  HRESULT(STDMETHODCALLTYPE* add_BrowserProcessExited)
  (ICoreWebView2Environment5* self, ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_BrowserProcessExited)
  (ICoreWebView2Environment5* self, EventRegistrationToken token);
};

struct ICoreWebView2BrowserProcessExitedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2BrowserProcessExitedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessExitKind)
  (ICoreWebView2BrowserProcessExitedEventArgs* self, Enum32* browserProcessExitKind);
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)
  (ICoreWebView2BrowserProcessExitedEventArgs* self, UINT32* value);
};

// ---- The runtime's questions: permission requests, downloads, window.close() ----

inline constexpr IID IID_ICoreWebView2_4 = {
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventArgs = {
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventArgs2 = {
    0x74d7127f, 0x9de6, 0x4200, {0x87, 0x34, 0x42, 0xd6, 0xfb, 0x4f, 0xf7, 0x41}};
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventArgs3 = {
    0xe61670bc, 0x3dce, 0x4177, {0x86, 0xd2, 0xc6, 0x29, 0xae, 0x3c, 0xb6, 0xac}};
inline constexpr IID IID_ICoreWebView2WindowCloseRequestedEventHandler = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
inline constexpr IID IID_ICoreWebView2DownloadStartingEventHandler = {
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr IID IID_ICoreWebView2DownloadStartingEventArgs = {
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
inline constexpr IID IID_ICoreWebView2DownloadOperation = {
    0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};

// COREWEBVIEW2_PERMISSION_KIND: a runtime newer than this list may send a value it lacks.
using PermissionKind = INT32;
inline constexpr PermissionKind PERMISSION_KIND_UNKNOWN_PERMISSION = 0;
inline constexpr PermissionKind PERMISSION_KIND_MICROPHONE = 1;
inline constexpr PermissionKind PERMISSION_KIND_CAMERA = 2;
inline constexpr PermissionKind PERMISSION_KIND_GEOLOCATION = 3;
inline constexpr PermissionKind PERMISSION_KIND_NOTIFICATIONS = 4;
inline constexpr PermissionKind PERMISSION_KIND_OTHER_SENSORS = 5;
inline constexpr PermissionKind PERMISSION_KIND_CLIPBOARD_READ = 6;
inline constexpr PermissionKind PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7;
// COREWEBVIEW2_PERMISSION_STATE
using PermissionState = INT32;
inline constexpr PermissionState PERMISSION_STATE_DEFAULT = 0;
inline constexpr PermissionState PERMISSION_STATE_ALLOW = 1;
inline constexpr PermissionState PERMISSION_STATE_DENY = 2;

// ICoreWebView2 with the slots of its versions 2 to 4 after it; only version 4's downloads are
// called.
struct ICoreWebView2_4Vtbl {
  // Indexes in these notes count from the first slot after IUnknown, as the asserts do. 58 + 7 + 5
  // = 70 puts add_FrameCreated at 3 + 70 and add_DownloadStarting at 3 + 72, so the array lengths
  // must match the runtime's counts for versions 2 and 3.
  ICoreWebView2Vtbl base;  // slots 0-57
  void* version_2[7];      // 58-64
  void* version_3[5];      // 65-69
  // FrameCreated is never subscribed. It is listed so that DownloadStarting follows it at the
  // right index.
  HRESULT(STDMETHODCALLTYPE* add_FrameCreated)
  (ICoreWebView2_4* self, AnyHandler* eventHandler, EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_FrameCreated)
  (ICoreWebView2_4* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* add_DownloadStarting)
  (ICoreWebView2_4* self, ICoreWebView2DownloadStartingEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_DownloadStarting)
  (ICoreWebView2_4* self, EventRegistrationToken token);
};

// Versions 2 and 3 continue the same table (Handled, then SavesInProfile).
struct ICoreWebView2PermissionRequestedEventArgsVtbl {
  // get_Handled and put_Handled exist only where a query for
  // IID_ICoreWebView2PermissionRequestedEventArgs2 succeeds. SavesInProfile needs the query for
  // IID_ICoreWebView2PermissionRequestedEventArgs3. An older runtime's table ends before these
  // slots.
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2PermissionRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2PermissionRequestedEventArgs* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* get_PermissionKind)
  (ICoreWebView2PermissionRequestedEventArgs* self, PermissionKind* permissionKind);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)
  (ICoreWebView2PermissionRequestedEventArgs* self, BOOL* isUserInitiated);
  HRESULT(STDMETHODCALLTYPE* get_State)
  (ICoreWebView2PermissionRequestedEventArgs* self, PermissionState* state);
  // Setting ALLOW or DENY answers the request. DEFAULT leaves the decision to the runtime's own
  // handling.
  HRESULT(STDMETHODCALLTYPE* put_State)
  (ICoreWebView2PermissionRequestedEventArgs* self, PermissionState state);
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2PermissionRequestedEventArgs* self, ICoreWebView2Deferral** deferral);
  HRESULT(STDMETHODCALLTYPE* get_Handled)
  (ICoreWebView2PermissionRequestedEventArgs* self, BOOL* handled);
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2PermissionRequestedEventArgs* self, BOOL handled);
  HRESULT(STDMETHODCALLTYPE* get_SavesInProfile)
  (ICoreWebView2PermissionRequestedEventArgs* self, BOOL* value);
  HRESULT(STDMETHODCALLTYPE* put_SavesInProfile)
  (ICoreWebView2PermissionRequestedEventArgs* self, BOOL value);
};

// put_ResultFilePath chooses where the file is saved, and put_Cancel with TRUE drops the download.
// put_Handled with TRUE keeps the runtime's own download UI from showing.
struct ICoreWebView2DownloadStartingEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2DownloadStartingEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_DownloadOperation)
  (ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2DownloadOperation** operation);
  HRESULT(STDMETHODCALLTYPE* get_Cancel)
  (ICoreWebView2DownloadStartingEventArgs* self, BOOL* cancel);
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel);
  HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)
  (ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* resultFilePath);
  HRESULT(STDMETHODCALLTYPE* put_ResultFilePath)
  (ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR resultFilePath);
  HRESULT(STDMETHODCALLTYPE* get_Handled)
  (ICoreWebView2DownloadStartingEventArgs* self, BOOL* handled);
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2DownloadStartingEventArgs* self, BOOL handled);
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2Deferral** deferral);
};

// Only its address is read; the slots before it are its progress events.
struct ICoreWebView2DownloadOperationVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2DownloadOperation);
  // The six slots before get_Uri put it at 3 + 6, the index asserted below.
  void* progress_events[6];  // slots 0-5
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2DownloadOperation* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* get_ContentDisposition)
  (ICoreWebView2DownloadOperation* self, LPWSTR* contentDisposition);
  HRESULT(STDMETHODCALLTYPE* get_MimeType)(ICoreWebView2DownloadOperation* self, LPWSTR* mimeType);
};

KESTROVA_WV2_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2PermissionRequestedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2* sender,
                     IUnknown* args);
KESTROVA_WV2_HANDLER(ICoreWebView2DownloadStartingEventHandler, ICoreWebView2* sender,
                     ICoreWebView2DownloadStartingEventArgs* args);

// The public loader's export (WebView2Loader.dll) and the runtime client's own export
// (EmbeddedBrowserWebView.dll), both extern "C" and __stdcall.
using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// NOLINTEND(bugprone-macro-parentheses)
#undef KESTROVA_WV2_CONTROLLER_SLOTS
#undef KESTROVA_WV2_EVENT

// --- The ABI check: table index of every method the backend calls (IUnknown's three first). ---

KESTROVA_WV2_SLOT(ICoreWebView2Environment, QueryInterface, 0);
KESTROVA_WV2_SLOT(ICoreWebView2Environment, AddRef, 1);
KESTROVA_WV2_SLOT(ICoreWebView2Environment, Release, 2);
KESTROVA_WV2_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 3 + 1);
// The size check catches a slot added or dropped after the last pinned method, which none of the
// index checks would notice.
static_assert(sizeof(ICoreWebView2EnvironmentVtbl) == (3 + 5) * sizeof(void*));

KESTROVA_WV2_SLOT(ICoreWebView2Controller, put_IsVisible, 3 + 1);
// put_Bounds is at 3 + 3 because get_IsVisible, put_IsVisible and get_Bounds come before it. The
// zoom slots, focus events and parent window slots then run up to
// NotifyParentWindowPositionChanged at 3 + 20.
KESTROVA_WV2_SLOT(ICoreWebView2Controller, put_Bounds, 3 + 3);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, MoveFocus, 3 + 9);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 3 + 20);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, Close, 3 + 21);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, get_CoreWebView2, 3 + 22);
static_assert(sizeof(ICoreWebView2ControllerVtbl) == (3 + 23) * sizeof(void*));
// Controller2 is checked on its own because its prefix comes from a separate KESTROVA_WV2_IUNKNOWN
// line.
KESTROVA_WV2_SLOT(ICoreWebView2Controller2, get_CoreWebView2, 3 + 22);
KESTROVA_WV2_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 3 + 24);
// Color crosses the ABI by value, so its size and byte order must match the runtime's exactly.
static_assert(sizeof(Color) == 4 && offsetof(Color, A) == 0 && offsetof(Color, B) == 3);
static_assert(sizeof(EventRegistrationToken) == 8);

KESTROVA_WV2_SLOT(ICoreWebView2, get_Source, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2, Navigate, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2, add_NavigationStarting, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_NavigationStarting, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2, add_ContentLoading, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_ContentLoading, 3 + 7);
KESTROVA_WV2_SLOT(ICoreWebView2, add_NavigationCompleted, 3 + 12);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_NavigationCompleted, 3 + 13);
KESTROVA_WV2_SLOT(ICoreWebView2, add_FrameNavigationStarting, 3 + 14);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_FrameNavigationStarting, 3 + 15);
KESTROVA_WV2_SLOT(ICoreWebView2, add_ProcessFailed, 3 + 22);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_ProcessFailed, 3 + 23);
KESTROVA_WV2_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 3 + 24);
KESTROVA_WV2_SLOT(ICoreWebView2, ExecuteScript, 3 + 26);
KESTROVA_WV2_SLOT(ICoreWebView2, Reload, 3 + 28);
KESTROVA_WV2_SLOT(ICoreWebView2, PostWebMessageAsJson, 3 + 29);
KESTROVA_WV2_SLOT(ICoreWebView2, add_WebMessageReceived, 3 + 31);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_WebMessageReceived, 3 + 32);
KESTROVA_WV2_SLOT(ICoreWebView2, add_NewWindowRequested, 3 + 41);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_NewWindowRequested, 3 + 42);
KESTROVA_WV2_SLOT(ICoreWebView2, add_WebResourceRequested, 3 + 52);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_WebResourceRequested, 3 + 53);
KESTROVA_WV2_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 3 + 54);
// This size is also the offset at which ICoreWebView2_4Vtbl's version_2 slots begin.
static_assert(sizeof(ICoreWebView2Vtbl) == (3 + 58) * sizeof(void*));

KESTROVA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 3 + 3);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 3 + 7);
KESTROVA_WV2_SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2Deferral, Complete, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_HasPosition, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_HasSize, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_Left, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_Top, 3 + 3);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_Height, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2WindowFeatures, get_Width, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2WebResourceResponse, Release, 2);
KESTROVA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3 + 0);

// Our handlers: the runtime calls Invoke at index 3.
KESTROVA_WV2_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3);

// add_NewBrowserVersionAvailable is at 3 + 3 because it follows get_BrowserVersionString at 3 + 2.
KESTROVA_WV2_SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 3 + 3);
KESTROVA_WV2_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 3 + 4);
// Two slots of Environment5's leading part are checked against the base layout, one at each end,
// so the count of slots before add_BrowserProcessExited cannot drift unnoticed.
KESTROVA_WV2_SLOT(ICoreWebView2Environment5, CreateCoreWebView2Controller, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2Environment5, remove_NewBrowserVersionAvailable, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2Environment5, add_BrowserProcessExited, 3 + 9);
KESTROVA_WV2_SLOT(ICoreWebView2Environment5, remove_BrowserProcessExited, 3 + 10);
KESTROVA_WV2_SLOT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessExitKind, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2BrowserProcessExitedEventArgs, get_BrowserProcessId, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2NewBrowserVersionAvailableEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2BrowserProcessExitedEventHandler, Invoke, 3);

// The runtime's questions.
KESTROVA_WV2_SLOT(ICoreWebView2, add_PermissionRequested, 3 + 20);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_PermissionRequested, 3 + 21);
KESTROVA_WV2_SLOT(ICoreWebView2, add_WindowCloseRequested, 3 + 56);
KESTROVA_WV2_SLOT(ICoreWebView2, remove_WindowCloseRequested, 3 + 57);
// add_DownloadStarting is at 3 + 72, after the FrameCreated pair at 3 + 70 and 3 + 71.
KESTROVA_WV2_SLOT(ICoreWebView2_4, add_DownloadStarting, 3 + 72);
KESTROVA_WV2_SLOT(ICoreWebView2_4, remove_DownloadStarting, 3 + 73);
// 74 slots after IUnknown: the 58 of the base, 7 for version 2, 5 for version 3, then four for
// version 4.
static_assert(sizeof(ICoreWebView2_4Vtbl) == (3 + 74) * sizeof(void*));
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, 3 + 2);
// put_State is at 3 + 4, after get_State at 3 + 3.
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_Handled, 3 + 7);
// put_SavesInProfile is at 3 + 9 because get_Handled, put_Handled and get_SavesInProfile take 3 +
// 6 to 3 + 8.
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventArgs, put_SavesInProfile, 3 + 9);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral, 3 + 7);
// get_Uri is at 3 + 6, after the six progress slots that precede it.
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperation, get_Uri, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke, 3);

}  // namespace shell::wv2
