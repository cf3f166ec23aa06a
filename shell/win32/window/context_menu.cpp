/*
 * The runtime's context menu is filtered before it shows. attach queries version 11 of the web
 * view and registers a handler that walks the menu items, recursing into submenus. It removes each
 * item saves_a_file matches and the separators left over at the start or doubled. detach removes
 * the handler by its token, and forget drops both without a call.
 */
#include "shell/win32/window/context_menu.h"

#include "shell/win32/handles.h"

namespace shell::win32 {
namespace {

// Removes the items that save a file, in submenus too, and the separators the removal leaves
// first, last or doubled.
void trim(wv2::ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  if (FAILED(items->lpVtbl->get_Count(items, &count))) return;
  bool after_separator = true;  // a separator first goes
  // at advances only when an item stays; after a removal the same index holds the next item and
  // count shrinks.
  for (UINT32 at = 0; at < count;) {
    ComPtr<wv2::ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->lpVtbl->GetValueAtIndex(items, at, item.put())) || !item) return;
    wv2::ICoreWebView2ContextMenuItem* raw = item.get();
    CoTaskMemString name;
    const bool named = SUCCEEDED(raw->lpVtbl->get_Name(raw, name.put())) && name.get() != nullptr;
    wv2::Enum32 kind = 0;
    if (FAILED(raw->lpVtbl->get_Kind(raw, &kind))) kind = 0;
    const bool separator = kind == wv2::CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    const bool last = at + 1 == count;
    // Example with separator, "Save as", separator, Copy: the first separator goes because
    // after_separator starts true, then "Save as" goes, then the second separator goes at index 0
    // as well, and Copy stays.
    if ((named && saves_a_file(name.get())) || (separator && (after_separator || last))) {
      if (FAILED(items->lpVtbl->RemoveValueAtIndex(items, at))) return;
      --count;
      // A separator left last once its follower went.
      if (at == count && at > 0 && !after_separator) {
        ComPtr<wv2::ICoreWebView2ContextMenuItem> previous;
        wv2::Enum32 previous_kind = 0;
        if (SUCCEEDED(items->lpVtbl->GetValueAtIndex(items, at - 1, previous.put())) && previous &&
            SUCCEEDED(previous.get()->lpVtbl->get_Kind(previous.get(), &previous_kind)) &&
            previous_kind == wv2::CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
          items->lpVtbl->RemoveValueAtIndex(items, at - 1);
          --count;
        }
      }
      continue;
    }
    if (kind == wv2::CONTEXT_MENU_ITEM_KIND_SUBMENU) {
      ComPtr<wv2::ICoreWebView2ContextMenuItemCollection> children;
      if (SUCCEEDED(raw->lpVtbl->get_Children(raw, children.put())) && children) {
        trim(children.get());
      }
    }
    // Set only for kept items, so after_separator tells whether the last item still in the menu is
    // a separator.
    after_separator = separator;
    ++at;
  }
}

}  // namespace

bool saves_a_file(std::wstring_view name) {
  // A name beginning with "save" matches by prefix, while "webCapture" and "screenshot" must match
  // whole; case counts.
  return name.starts_with(L"save") || name == L"webCapture" || name == L"screenshot";
}

void ContextMenu::attach(wv2::ICoreWebView2* webview) {
  detach();
  void* newer = nullptr;
  if (FAILED(webview->lpVtbl->QueryInterface(webview, wv2::IID_ICoreWebView2_11, &newer)) ||
      newer == nullptr) {
    return;
  }
  // Held by its first table, which is ICoreWebView2's: the same object, version 11 on top.
  webview_ = ComPtr<wv2::ICoreWebView2>::adopt(static_cast<wv2::ICoreWebView2*>(newer));
  auto handler = make_handler<wv2::ICoreWebView2ContextMenuRequestedEventHandler,
                              wv2::IID_ICoreWebView2ContextMenuRequestedEventHandler>(
      [](wv2::ICoreWebView2*, wv2::ICoreWebView2ContextMenuRequestedEventArgs* args) {
        ComPtr<wv2::ICoreWebView2ContextMenuItemCollection> items;
        if (SUCCEEDED(args->lpVtbl->get_MenuItems(args, items.put())) && items) {
          trim(items.get());
        }
        // S_OK even when the items cannot be read, so the menu then shows untrimmed.
        return S_OK;
      });
  auto* eleven = reinterpret_cast<wv2::ICoreWebView2_11*>(webview_.get());
  // On failure webview_ is emptied, so detach later returns early.
  if (FAILED(eleven->lpVtbl->add_ContextMenuRequested(eleven, handler.get(), &token_))) {
    webview_.reset();
  }
}

void ContextMenu::detach() {
  if (!webview_) return;
  auto* eleven = reinterpret_cast<wv2::ICoreWebView2_11*>(webview_.get());
  eleven->lpVtbl->remove_ContextMenuRequested(eleven, token_);
  token_ = {};
  webview_.reset();
}

void ContextMenu::forget() {
  token_ = {};
  webview_.reset();
}

}  // namespace shell::win32
