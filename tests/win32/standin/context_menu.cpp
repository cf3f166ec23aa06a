/*
 * Stands in for the runtime's context menu. page_opens_context_menu builds an item tree from the
 * MENUS table, wraps it in ContextMenuRequested args and raises the question on the page or the
 * popup. Items and collections are reference-counted objects: a collection holds one reference per
 * item, a submenu item holds one on its child collection, and the args hold one on the top
 * collection, each released by its destroy function. The host may read or remove items and set
 * Handled. When the question concludes, either the handled line or the names left in the tree are
 * noted.
 */
#include "context_menu.h"

#include <map>
#include <vector>

#include "question_args.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "shell/win32/text.h"

namespace standin {
namespace {

struct MenuItem;
// A collection owns one reference per entry in items; destroy_items releases them all, and
// RemoveValueAtIndex releases the one it drops.
struct MenuItems {
  Object object;
  std::vector<MenuItem*> items;  // one reference each
};
struct MenuItem {
  Object object;
  std::wstring name;
  wv2::Enum32 kind;
  MenuItems* children = nullptr;  // one reference, for a submenu
};

MenuItems* make_items(const std::vector<std::string>& names);

// ---- ICoreWebView2ContextMenuItem -------------------------------------------------------------

using ItemIface = wv2::ICoreWebView2ContextMenuItem;
HRESULT STDMETHODCALLTYPE item_name(ItemIface* self, LPWSTR* name) {
  auto* item = from<MenuItem>(self);
  if (!on_owner_thread("ContextMenuItem.get_Name")) return E_ACCESSDENIED;
  return give_string(item->name, name);
}
HRESULT STDMETHODCALLTYPE item_kind(ItemIface* self, wv2::Enum32* kind) {
  if (!on_owner_thread("ContextMenuItem.get_Kind")) return E_ACCESSDENIED;
  if (kind == nullptr) return E_POINTER;
  *kind = from<MenuItem>(self)->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE item_children(ItemIface* self,
                                        wv2::ICoreWebView2ContextMenuItemCollection** children) {
  auto* item = from<MenuItem>(self);
  if (!on_owner_thread("ContextMenuItem.get_Children")) return E_ACCESSDENIED;
  if (children == nullptr) return E_POINTER;
  *children = nullptr;
  if (item->children == nullptr) return S_OK;
  // The caller gets its own reference; the item keeps the one it holds.
  ++item->children->object.refs;
  *children = reinterpret_cast<wv2::ICoreWebView2ContextMenuItemCollection*>(item->children);
  return S_OK;
}
const wv2::ICoreWebView2ContextMenuItemVtbl ITEM_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ContextMenuItemVtbl>();
  table.get_Name = &item_name;
  table.get_Kind = &item_kind;
  table.get_Children = &item_children;
  return table;
}();
void destroy_item(Object* self) {
  auto* item = reinterpret_cast<MenuItem*>(self);
  if (item->children != nullptr) reinterpret_cast<IUnknown*>(item->children)->Release();
  delete item;
}

// ---- ICoreWebView2ContextMenuItemCollection -----------------------------------------------------

using ItemsIface = wv2::ICoreWebView2ContextMenuItemCollection;
HRESULT STDMETHODCALLTYPE items_count(ItemsIface* self, UINT32* count) {
  if (!on_owner_thread("ContextMenuItemCollection.get_Count")) return E_ACCESSDENIED;
  if (count == nullptr) return E_POINTER;
  *count = static_cast<UINT32>(from<MenuItems>(self)->items.size());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE items_at(ItemsIface* self, UINT32 index, ItemIface** item) {
  auto* items = from<MenuItems>(self);
  if (!on_owner_thread("ContextMenuItemCollection.GetValueAtIndex")) return E_ACCESSDENIED;
  if (item == nullptr) return E_POINTER;
  // Valid indexes run from zero to Count-1; anything at or past Count gives E_INVALIDARG and
  // leaves the out pointer untouched.
  if (index >= items->items.size()) return E_INVALIDARG;
  ++items->items[index]->object.refs;
  *item = reinterpret_cast<ItemIface*>(items->items[index]);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE items_remove(ItemsIface* self, UINT32 index) {
  auto* items = from<MenuItems>(self);
  if (!on_owner_thread("ContextMenuItemCollection.RemoveValueAtIndex")) return E_ACCESSDENIED;
  if (index >= items->items.size()) return E_INVALIDARG;
  // This drops only the collection's reference, so an item the host still holds from
  // GetValueAtIndex lives on. Later entries move down by one, so removing index 0 twice from a
  // three-item list leaves only the last item.
  reinterpret_cast<IUnknown*>(items->items[index])->Release();
  items->items.erase(items->items.begin() + index);
  return S_OK;
}
const wv2::ICoreWebView2ContextMenuItemCollectionVtbl ITEMS_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ContextMenuItemCollectionVtbl>();
  table.get_Count = &items_count;
  table.GetValueAtIndex = &items_at;
  table.RemoveValueAtIndex = &items_remove;
  return table;
}();
void destroy_items(Object* self) {
  auto* items = reinterpret_cast<MenuItems*>(self);
  for (MenuItem* item : items->items) reinterpret_cast<IUnknown*>(item)->Release();
  delete items;
}

// A name with "[a|b]" after it is a submenu of those items.
MenuItems* make_items(const std::vector<std::string>& names) {
  // Each entry becomes one item, and an entry with no bracket keeps its whole text as the name.
  // For "writingDirection[default|leftToRight|rightToLeft]", bracket is 16, the name is
  // "writingDirection" and inner is the 31 characters between the brackets, which the loop splits
  // into three children.
  auto* items = new MenuItems{{&ITEMS_TABLE}, {}};
  track(&items->object, "ContextMenuItemCollection",
        wv2::IID_ICoreWebView2ContextMenuItemCollection, &destroy_items);
  for (const std::string& entry : names) {
    const std::size_t bracket = entry.find('[');
    auto* item = new MenuItem{{&ITEM_TABLE}, shell::win32::to_wide(entry.substr(0, bracket)), 0};
    track(&item->object, "ContextMenuItem", wv2::IID_ICoreWebView2ContextMenuItem, &destroy_item);
    // Separators are known by name alone; "other" followed by a bracket still becomes a submenu,
    // because the kind is set again below.
    if (entry.substr(0, bracket) == "other") item->kind = wv2::CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    if (bracket != std::string::npos) {
      item->kind = wv2::CONTEXT_MENU_ITEM_KIND_SUBMENU;
      std::vector<std::string> children;
      // Drops the opening bracket and the entry's last character, which is taken to be the closing
      // bracket.
      std::string inner = entry.substr(bracket + 1, entry.size() - bracket - 2);
      // Splits on every bar and keeps empty pieces: "a||b" gives "a", "" and "b", and an empty
      // list such as "x[]" gives one child with an empty name.
      for (std::size_t at = 0; at <= inner.size();) {
        const std::size_t bar = inner.find('|', at);
        children.push_back(inner.substr(at, bar == std::string::npos ? bar : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      item->children = make_items(children);
    }
    items->items.push_back(item);
  }
  return items;
}

// Joins the names left in the tree with commas and puts a submenu's children, also comma-joined,
// inside brackets. The untouched editable menu therefore prints
// writingDirection[default,leftToRight,rightToLeft], and removed items are simply missing.
std::string names_of(const MenuItems* items) {
  std::string out;
  for (const MenuItem* item : items->items) {
    if (!out.empty()) out += ',';
    out += shell::win32::to_utf8(item->name);
    if (item->children != nullptr) {
      out += '[';
      out += names_of(item->children);
      out += ']';
    }
  }
  return out;
}

// The runtime's items by target, as users report them (webview2-abi.md); "saveLinkAs" and
// "screenshot" have no source but are what the menu's labels say.
const std::map<std::string, std::vector<std::string>> MENUS = {
    {"page",
     {"back", "forward", "reload", "other", "saveAs", "print", "share", "other", "webCapture",
      "screenshot", "other", "inspectElement"}},
    {"image",
     {"saveImageAs", "copyImage", "copyImageLocation", "other", "share", "webSelect", "webCapture",
      "other", "inspectElement"}},
    {"link",
     {"openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "other", "webCapture", "other",
      "inspectElement"}},
    {"editable",
     {"spellCheck", "other", "cut", "copy", "paste", "selectAll", "other",
      "writingDirection[default|leftToRight|rightToLeft]", "print", "other", "inspectElement"}},
};

// The args hold one reference on the top collection, released by destroy_menu_args. References the
// host takes through get_MenuItems are separate, so the tree outlives the args while the host
// still holds it.
struct MenuArgs {
  Object object;
  MenuItems* items;  // one reference
  BOOL handled = FALSE;
  bool deferred = false;
  std::function<void()> conclude{};
};
using MenuIface = wv2::ICoreWebView2ContextMenuRequestedEventArgs;
MenuArgs* menu_args(MenuIface* self, const char* method) {
  auto* args = from<MenuArgs>(self);
  return usable(&args->object, method) ? args : nullptr;
}
HRESULT STDMETHODCALLTYPE menu_items(MenuIface* self, ItemsIface** items) {
  auto* args = menu_args(self, "ContextMenuRequested.get_MenuItems");
  if (args == nullptr) return E_ACCESSDENIED;
  if (items == nullptr) return E_POINTER;
  ++args->items->object.refs;
  *items = reinterpret_cast<ItemsIface*>(args->items);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_put_handled(MenuIface* self, BOOL handled) {
  auto* args = menu_args(self, "ContextMenuRequested.put_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  // Any nonzero BOOL is stored as given; conclude only tests it for truth.
  args->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_get_handled(MenuIface* self, BOOL* handled) {
  auto* args = menu_args(self, "ContextMenuRequested.get_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  if (handled == nullptr) return E_POINTER;
  *handled = args->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE menu_deferral(MenuIface* self, wv2::ICoreWebView2Deferral** deferral) {
  auto* args = menu_args(self, "ContextMenuRequested.GetDeferral");
  return args != nullptr ? take_deferral(args, deferral) : E_ACCESSDENIED;
}
const wv2::ICoreWebView2ContextMenuRequestedEventArgsVtbl MENU_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ContextMenuRequestedEventArgsVtbl>();
  table.get_MenuItems = &menu_items;
  table.put_Handled = &menu_put_handled;
  table.get_Handled = &menu_get_handled;
  table.GetDeferral = &menu_deferral;
  return table;
}();
void destroy_menu_args(Object* self) {
  auto* args = reinterpret_cast<MenuArgs*>(self);
  reinterpret_cast<IUnknown*>(args->items)->Release();
  delete args;
}

}  // namespace

void page_opens_context_menu(bool popup, const std::string& target) {
  const auto menu = MENUS.find(target);
  // An unknown target notes a fault and raises no event.
  if (menu == MENUS.end()) {
    note({"fault", "unknown-menu-target", target});
    return;
  }
  const std::string tag = popup ? "popup-" : "";
  note({tag + "context-menu-requested", target});
  auto* args = new MenuArgs{{&MENU_TABLE}, make_items(menu->second)};
  track(&args->object, "ContextMenuRequestedEventArgs",
        wv2::IID_ICoreWebView2ContextMenuRequestedEventArgs, &destroy_menu_args);
  // tag and target are captured by value because conclude runs after this function returns.
  // names_of then reads the tree as the host left it.
  args->conclude = [args, tag, target] {
    if (args->handled) {
      note({tag + "context-menu-handled", target});
    } else {
      note({tag + "context-menu-shown", target, names_of(args->items)});
    }
  };
  ask(popup, QuestionEvent::context_menu_requested, args);
}

}  // namespace standin
