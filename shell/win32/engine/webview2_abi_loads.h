// The WebView2 interfaces of a load's outcome beyond webview2_abi.h: the HTTP status of a
// completed navigation, the server-certificate question (ICoreWebView2_14), the context menu
// (ICoreWebView2_11) and a download's state. Declared the same way (the C layout, every slot up
// to the last one called) and pinned the same way by static_asserts at the end.
#pragma once

#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/engine/webview2_abi_macros.h"

namespace shell::wv2 {

// Declares the C-layout COM tables used to read a finished navigation's HTTP status, answer a
// server-certificate error, walk and prune the context menu, and follow a download to its end, on
// top of the tables in webview2_abi.h. The interfaces are forward-declared and given IIDs for
// QueryInterface, and each method table lists its members in the runtime's slot order, with
// untyped void* entries only holding a place. Handlers come from KESTROVA_WV2_HANDLER, and the
// slot indices and table sizes are checked at the end, so a miscounted placeholder stops the build
// rather than calling the wrong function at run time.
KESTROVA_WV2_INTERFACE(ICoreWebView2NavigationCompletedEventArgs2);
KESTROVA_WV2_INTERFACE(ICoreWebView2_11);
KESTROVA_WV2_INTERFACE(ICoreWebView2_14);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContextMenuRequestedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContextMenuRequestedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContextMenuItemCollection);
KESTROVA_WV2_INTERFACE(ICoreWebView2ContextMenuItem);
KESTROVA_WV2_INTERFACE(ICoreWebView2ServerCertificateErrorDetectedEventHandler);
KESTROVA_WV2_INTERFACE(ICoreWebView2ServerCertificateErrorDetectedEventArgs);
KESTROVA_WV2_INTERFACE(ICoreWebView2StateChangedEventHandler);

// These IIDs are passed to QueryInterface to reach the newer interfaces from objects the base
// header already covers; the values must match the runtime byte for byte, or the query fails.
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs2 = {
    0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
inline constexpr IID IID_ICoreWebView2_11 = {
    0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
inline constexpr IID IID_ICoreWebView2_14 = {
    0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
inline constexpr IID IID_ICoreWebView2ContextMenuRequestedEventHandler = {
    0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
inline constexpr IID IID_ICoreWebView2ContextMenuRequestedEventArgs = {
    0xa1d309ee, 0xc03f, 0x11eb, {0x85, 0x29, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
inline constexpr IID IID_ICoreWebView2ContextMenuItemCollection = {
    0xf562a2f5, 0xc415, 0x45cf, {0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2, 0x76, 0xd3}};
inline constexpr IID IID_ICoreWebView2ContextMenuItem = {
    0x7aed49e3, 0xa93f, 0x497a, {0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c, 0x65}};
inline constexpr IID IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler = {
    0x969b3a26, 0xd85e, 0x4795, {0x81, 0x99, 0xfe, 0xf5, 0x73, 0x44, 0xda, 0x22}};
inline constexpr IID IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs = {
    0x012193ed, 0x7c13, 0x48ff, {0x96, 0x9d, 0xa8, 0x4c, 0x1f, 0x43, 0x2a, 0x14}};
inline constexpr IID IID_ICoreWebView2StateChangedEventHandler = {
    0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};

// COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION
inline constexpr Enum32 SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW = 0;
// The value written with put_Action; the numbers are the runtime's own, so they cannot be
// renumbered or reordered here.
inline constexpr Enum32 SERVER_CERTIFICATE_ERROR_ACTION_CANCEL = 1;
inline constexpr Enum32 SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT = 2;
// COREWEBVIEW2_DOWNLOAD_STATE
inline constexpr Enum32 DOWNLOAD_STATE_IN_PROGRESS = 0;
// Compared with what get_State writes on a download.
inline constexpr Enum32 DOWNLOAD_STATE_INTERRUPTED = 1;
inline constexpr Enum32 DOWNLOAD_STATE_COMPLETED = 2;
// COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON: the values the program tells apart (0-29 exist).
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE = 3;
// The gaps between these values are reasons that exist but are not told apart; an unlisted reason
// simply matches none of these names.
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS = 6;
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY = 8;
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED = 9;
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_USER_CANCELED = 26;
inline constexpr Enum32 DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN = 27;
// COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND
inline constexpr Enum32 CONTEXT_MENU_ITEM_KIND_SEPARATOR = 3;
inline constexpr Enum32 CONTEXT_MENU_ITEM_KIND_SUBMENU = 4;

// Obtained by QueryInterface on the navigation-completed args with
// IID_ICoreWebView2NavigationCompletedEventArgs2; the first three slots are the base args'
// methods.
struct ICoreWebView2NavigationCompletedEventArgs2Vtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2NavigationCompletedEventArgs2);
  void* version_1[3];  // slots 0-2: IsSuccess, WebErrorStatus, NavigationId
  HRESULT(STDMETHODCALLTYPE* get_HttpStatusCode)
  (ICoreWebView2NavigationCompletedEventArgs2* self, int* httpStatusCode);
};

// ICoreWebView2 through version 11: the context menu.
struct ICoreWebView2_11Vtbl {
  // Embedding the whole earlier table keeps every later member's offset counted from the start of
  // the object's table.
  ICoreWebView2_4Vtbl base;                    // slots 0-73
  // 2 + 1 + 1 + 7 + 9 + 2 = 22, which moves the next member to slot 96.
  void* versions_5_to_10[22];                  // 74-95: 5 [2], 6 [1], 7 [1], 8 [7], 9 [9], 10 [2]
  void* CallDevToolsProtocolMethodForSession;  // 96
  // The token written here is the only way to unregister with remove_ContextMenuRequested, so it
  // has to be kept for as long as the handler stays registered.
  HRESULT(STDMETHODCALLTYPE* add_ContextMenuRequested)
  (ICoreWebView2_11* self, ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ContextMenuRequested)
  (ICoreWebView2_11* self, EventRegistrationToken token);
};

// Through version 14: the server-certificate question.
struct ICoreWebView2_14Vtbl {
  // 74 slots from the version-4 table, 22 placeholders, one at 96 and the add/remove pair at 97-98
  // give 99 slots.
  ICoreWebView2_11Vtbl base;    // slots 0-98
  void* versions_12_and_13[4];  // 99-102
  HRESULT(STDMETHODCALLTYPE* add_ServerCertificateErrorDetected)
  (ICoreWebView2_14* self, ICoreWebView2ServerCertificateErrorDetectedEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_ServerCertificateErrorDetected)
  (ICoreWebView2_14* self, EventRegistrationToken token);
  // Listed even though it is never called, so the table's size check at the end counts it: 99 + 4
  // + 2 + 1 = 106.
  void* ClearServerCertificateErrorActions;  // 105
};

// The event args handed to the context-menu handler; get_MenuItems gives the live menu collection,
// so changes made through it show up in the menu that is displayed.
struct ICoreWebView2ContextMenuRequestedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ContextMenuRequestedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_MenuItems)
  (ICoreWebView2ContextMenuRequestedEventArgs* self,
   ICoreWebView2ContextMenuItemCollection** value);
  void* get_ContextMenuTarget;  // 1
  void* get_Location;           // 2
  void* put_SelectedCommandId;  // 3
  void* get_SelectedCommandId;  // 4
  // TRUE tells the runtime that the host has handled the menu itself.
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2ContextMenuRequestedEventArgs* self, BOOL value);
  HRESULT(STDMETHODCALLTYPE* get_Handled)
  (ICoreWebView2ContextMenuRequestedEventArgs* self, BOOL* value);
  // Taking a deferral lets the handler return before its answer is ready; the event stays pending
  // until the deferral is completed.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2ContextMenuRequestedEventArgs* self, ICoreWebView2Deferral** deferral);
};

// The index passed to GetValueAtIndex or RemoveValueAtIndex has to be below the count that
// get_Count returns.
struct ICoreWebView2ContextMenuItemCollectionVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ContextMenuItemCollection);
  HRESULT(STDMETHODCALLTYPE* get_Count)
  (ICoreWebView2ContextMenuItemCollection* self, UINT32* value);
  HRESULT(STDMETHODCALLTYPE* GetValueAtIndex)
  (ICoreWebView2ContextMenuItemCollection* self, UINT32 index,
   ICoreWebView2ContextMenuItem** value);
  HRESULT(STDMETHODCALLTYPE* RemoveValueAtIndex)
  (ICoreWebView2ContextMenuItemCollection* self, UINT32 index);
  HRESULT(STDMETHODCALLTYPE* InsertValueAtIndex)
  (ICoreWebView2ContextMenuItemCollection* self, UINT32 index, ICoreWebView2ContextMenuItem* value);
};

struct ICoreWebView2ContextMenuItemVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ContextMenuItem);
  // Under WebView2's rule, strings returned through LPWSTR out-parameters belong to the caller and
  // are freed with CoTaskMemFree.
  HRESULT(STDMETHODCALLTYPE* get_Name)(ICoreWebView2ContextMenuItem* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* get_Label)(ICoreWebView2ContextMenuItem* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* get_CommandId)(ICoreWebView2ContextMenuItem* self, INT32* value);
  HRESULT(STDMETHODCALLTYPE* get_ShortcutKeyDescription)
  (ICoreWebView2ContextMenuItem* self, LPWSTR* value);
  void* get_Icon;  // 4
  // Writes one of the CONTEXT_MENU_ITEM_KIND values; only SEPARATOR and SUBMENU are named above.
  HRESULT(STDMETHODCALLTYPE* get_Kind)(ICoreWebView2ContextMenuItem* self, Enum32* value);
  void* put_IsEnabled;  // 6
  void* get_IsEnabled;  // 7
  void* put_IsChecked;  // 8
  void* get_IsChecked;  // 9
  // Slot 10, after four enable and check placeholders; the child collection has the same layout as
  // the top-level menu.
  HRESULT(STDMETHODCALLTYPE* get_Children)
  (ICoreWebView2ContextMenuItem* self, ICoreWebView2ContextMenuItemCollection** value);
  void* add_CustomItemSelected;     // 11
  void* remove_CustomItemSelected;  // 12
};

// The args of the server-certificate event: the error status and URI describe the failure, and
// put_Action plus a deferral carry the answer.
struct ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2ServerCertificateErrorDetectedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_ErrorStatus)
  (ICoreWebView2ServerCertificateErrorDetectedEventArgs* self, Enum32* value);
  HRESULT(STDMETHODCALLTYPE* get_RequestUri)
  (ICoreWebView2ServerCertificateErrorDetectedEventArgs* self, LPWSTR* value);
  void* get_ServerCertificate;  // 2
  HRESULT(STDMETHODCALLTYPE* get_Action)
  (ICoreWebView2ServerCertificateErrorDetectedEventArgs* self, Enum32* value);
  // Takes one of the SERVER_CERTIFICATE_ERROR_ACTION values; DEFAULT leaves the decision to the
  // runtime.
  HRESULT(STDMETHODCALLTYPE* put_Action)
  (ICoreWebView2ServerCertificateErrorDetectedEventArgs* self, Enum32 value);
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2ServerCertificateErrorDetectedEventArgs* self, ICoreWebView2Deferral** deferral);
};

// The download operation's whole table: its state and why it was interrupted.
struct ICoreWebView2DownloadOperationFullVtbl {
  // The IUnknown slots are typed on ICoreWebView2DownloadOperation so that the functions take the
  // same object pointer as elsewhere in the program.
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2DownloadOperation);
  void* add_BytesReceivedChanged;        // 0
  void* remove_BytesReceivedChanged;     // 1
  void* add_EstimatedEndTimeChanged;     // 2
  void* remove_EstimatedEndTimeChanged;  // 3
  // Slot 4, after the two add/remove pairs for the bytes-received and end-time events, which are
  // never registered.
  HRESULT(STDMETHODCALLTYPE* add_StateChanged)
  (ICoreWebView2DownloadOperation* self, ICoreWebView2StateChangedEventHandler* eventHandler,
   EventRegistrationToken* token);
  HRESULT(STDMETHODCALLTYPE* remove_StateChanged)
  (ICoreWebView2DownloadOperation* self, EventRegistrationToken token);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2DownloadOperation* self, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* get_ContentDisposition)
  (ICoreWebView2DownloadOperation* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* get_MimeType)(ICoreWebView2DownloadOperation* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* get_TotalBytesToReceive)
  (ICoreWebView2DownloadOperation* self, INT64* value);
  HRESULT(STDMETHODCALLTYPE* get_BytesReceived)(ICoreWebView2DownloadOperation* self, INT64* value);
  HRESULT(STDMETHODCALLTYPE* get_EstimatedEndTime)
  (ICoreWebView2DownloadOperation* self, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* get_ResultFilePath)
  (ICoreWebView2DownloadOperation* self, LPWSTR* value);
  // Read inside the state-changed handler, because that event's args carry nothing typed.
  HRESULT(STDMETHODCALLTYPE* get_State)(ICoreWebView2DownloadOperation* self, Enum32* value);
  // Meaningful once get_State reports DOWNLOAD_STATE_INTERRUPTED; compare against the
  // interrupt-reason names above.
  HRESULT(STDMETHODCALLTYPE* get_InterruptReason)
  (ICoreWebView2DownloadOperation* self, Enum32* value);
  // Control slots 15-18 follow, with no callers, but they are typed and fill out the table to its
  // full 19 slots.
  HRESULT(STDMETHODCALLTYPE* Cancel)(ICoreWebView2DownloadOperation* self);
  HRESULT(STDMETHODCALLTYPE* Pause)(ICoreWebView2DownloadOperation* self);
  HRESULT(STDMETHODCALLTYPE* Resume)(ICoreWebView2DownloadOperation* self);
  HRESULT(STDMETHODCALLTYPE* get_CanResume)(ICoreWebView2DownloadOperation* self, BOOL* value);
};

// The context-menu handler receives the web view as sender and the args declared above.
KESTROVA_WV2_HANDLER(ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2ContextMenuRequestedEventArgs* args);
KESTROVA_WV2_HANDLER(ICoreWebView2ServerCertificateErrorDetectedEventHandler, ICoreWebView2* sender,
                     ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
// The args here are only an IUnknown, so the state and interrupt reason are read from the sender
// download.
KESTROVA_WV2_HANDLER(ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation* sender,
                     IUnknown* args);

// Each index counts the three IUnknown slots first: get_HttpStatusCode follows three version-1
// slots, giving 3 + 3 = 6.
KESTROVA_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode, 3 + 3);
// 3 IUnknown slots plus the 97 that come before it (74 + 22 + 1) gives 100.
KESTROVA_WV2_SLOT(ICoreWebView2_11, add_ContextMenuRequested, 3 + 97);
KESTROVA_WV2_SLOT(ICoreWebView2_11, remove_ContextMenuRequested, 3 + 98);
// 3 + 99 pointers: the 74 base slots, 22 placeholders, one more placeholder and the add/remove
// pair.
static_assert(sizeof(ICoreWebView2_11Vtbl) == (3 + 99) * sizeof(void*));
KESTROVA_WV2_SLOT(ICoreWebView2_14, add_ServerCertificateErrorDetected, 3 + 103);
KESTROVA_WV2_SLOT(ICoreWebView2_14, remove_ServerCertificateErrorDetected, 3 + 104);
// 3 + 106 pointers, with ClearServerCertificateErrorActions as the last slot, 105.
static_assert(sizeof(ICoreWebView2_14Vtbl) == (3 + 106) * sizeof(void*));
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuRequestedEventArgs, put_Handled, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuRequestedEventArgs, GetDeferral, 3 + 7);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItemCollection, get_Count, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex, 3 + 2);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItem, get_Name, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItem, get_Kind, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuItem, get_Children, 3 + 10);
// Thirteen item slots, 0 through 12, so the trailing event placeholders are counted.
static_assert(sizeof(ICoreWebView2ContextMenuItemVtbl) == (3 + 13) * sizeof(void*));
KESTROVA_WV2_SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_ErrorStatus, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, get_RequestUri, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, put_Action, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2ServerCertificateErrorDetectedEventArgs, GetDeferral, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, add_StateChanged, 3 + 4);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, get_Uri, 3 + 6);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, get_MimeType, 3 + 8);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, get_ResultFilePath, 3 + 12);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, get_State, 3 + 13);
KESTROVA_WV2_SLOT(ICoreWebView2DownloadOperationFull, get_InterruptReason, 3 + 14);
// Nineteen download slots: four placeholders, the state-changed pair, nine getters and four
// control methods.
static_assert(sizeof(ICoreWebView2DownloadOperationFullVtbl) == (3 + 19) * sizeof(void*));
// Invoke sits right after the IUnknown slots, so every handler's table is four pointers long.
KESTROVA_WV2_SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2ServerCertificateErrorDetectedEventHandler, Invoke, 3);
KESTROVA_WV2_SLOT(ICoreWebView2StateChangedEventHandler, Invoke, 3);

}  // namespace shell::wv2
