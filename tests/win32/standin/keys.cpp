/*
 * Stands in for the runtime's AcceleratorKeyPressed event. Controllers register here as key
 * targets, and hosts add and remove handlers by token. A scenario's press_key builds one arguments
 * object and runs every handler with the requested modifiers held. It then notes whether the key
 * was handled and, if not, what the browser itself would do. A hook on this thread also notes each
 * menu popup that opens and closes it at once.
 */
#include "keys.h"

#include <algorithm>

#include "event_args.h"
#include "settings.h"
#include "shell/win32/engine/webview2_abi_window.h"
#include "shell/win32/proc_address.h"
#include "web_view.h"

namespace standin {
namespace {

std::vector<KeyTarget*> targets;  // every controller not yet closed, oldest first
// Installed once, with the first key target, and never replaced.
HHOOK menu_watch = nullptr;

using ArgsIface = wv2::ICoreWebView2AcceleratorKeyPressedEventArgs;

// The interface pointer handed to handlers is this struct's address, so object must stay its first
// member.
struct KeyArgs {
  Object object;
  wv2::KeyEventKind kind;
  UINT key;
  INT lparam;
  wv2::PhysicalKeyStatus status;
  BOOL handled = FALSE;
};

KeyArgs* args_of(ArgsIface* self) {
  return from<KeyArgs>(self);
}

// Each getter first asks usable whether the arguments are still live, so a handler that kept them
// past expire gets E_ACCESSDENIED; a null out pointer then gives E_POINTER.
HRESULT STDMETHODCALLTYPE get_kind(ArgsIface* self, wv2::KeyEventKind* kind) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.get_KeyEventKind"))
    return E_ACCESSDENIED;
  if (kind == nullptr) return E_POINTER;
  *kind = args_of(self)->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_key(ArgsIface* self, UINT* key) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.get_VirtualKey"))
    return E_ACCESSDENIED;
  if (key == nullptr) return E_POINTER;
  *key = args_of(self)->key;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_lparam(ArgsIface* self, INT* lparam) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.get_KeyEventLParam"))
    return E_ACCESSDENIED;
  if (lparam == nullptr) return E_POINTER;
  *lparam = args_of(self)->lparam;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_status(ArgsIface* self, wv2::PhysicalKeyStatus* status) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.get_PhysicalKeyStatus"))
    return E_ACCESSDENIED;
  if (status == nullptr) return E_POINTER;
  *status = args_of(self)->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_handled(ArgsIface* self, BOOL* handled) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.get_Handled")) return E_ACCESSDENIED;
  if (handled == nullptr) return E_POINTER;
  *handled = args_of(self)->handled;
  return S_OK;
}
// Handled is the only field a handler can change; press_key reads it after all handlers have run,
// so the last writer wins.
HRESULT STDMETHODCALLTYPE put_handled(ArgsIface* self, BOOL handled) {
  if (!usable(&args_of(self)->object, "AcceleratorKeyPressed.put_Handled")) return E_ACCESSDENIED;
  args_of(self)->handled = handled;
  return S_OK;
}

const wv2::ICoreWebView2AcceleratorKeyPressedEventArgsVtbl ARGS_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
  table.get_KeyEventKind = &get_kind;
  table.get_VirtualKey = &get_key;
  table.get_KeyEventLParam = &get_lparam;
  table.get_PhysicalKeyStatus = &get_status;
  table.get_Handled = &get_handled;
  table.put_Handled = &put_handled;
  return table;
}();

struct Key {
  const char* name;
  UINT code;
  UINT scan;
};
// Each name maps to a virtual-key code and a hardware scan code; the scan code goes into the
// lParam and the physical status.
constexpr Key KEYS[] = {{"space", VK_SPACE, 0x39},
                        {"f4", VK_F4, 0x3E},
                        {"f5", VK_F5, 0x3F},
                        {"f12", VK_F12, 0x58},
                        {"i", 'I', 0x17},
                        {"r", 'R', 0x13},
                        {"plus", VK_OEM_PLUS, 0x0D},
                        {"minus", VK_OEM_MINUS, 0x0C},
                        {"0", '0', 0x0B},
                        {"s", 'S', 0x1F},
                        {"p", 'P', 0x19}};

// What the runtime's browser does with a key the host left alone.
const char* browser_action(const WebView* view, UINT key, bool ctrl, bool shift, bool alt) {
  // With Alt held the browser acts on none of these keys.
  if (alt) return nullptr;
  // Example: F5 alone or with Shift reloads but Ctrl+F5 does not; Ctrl+R reloads but Ctrl+Shift+R
  // does not.
  if ((key == VK_F5 && !ctrl) || (key == 'R' && ctrl && !shift)) return "reload";
  if (ctrl && !shift && (key == VK_OEM_PLUS || key == VK_OEM_MINUS || key == '0')) return "zoom";
  // "Save page as" writes the page with no download event; print asks the player first.
  if (ctrl && key == 'S') return "save-page";
  if (ctrl && !shift && key == 'P') return "print";
  // Developer tools open only when the view's settings allow them; otherwise the key does nothing.
  if (key == VK_F12 || (key == 'I' && ctrl && shift)) {
    return view_settings(const_cast<WebView*>(view)).dev_tools ? "devtools-opened" : nullptr;
  }
  return nullptr;
}

KeyTarget* target_for(const std::string& where) {
  const bool popup = where == "popup";
  // Dropping targets from another browser generation first means their controllers are never
  // chosen.
  std::erase_if(targets, [](const KeyTarget* t) { return t->generation != browser_generation(); });
  // The main window's controller is its oldest; a popup's the newest given as a new window.
  if (popup) {
    // Searched newest first; a view whose tag is neither empty nor exactly "popup-" matches
    // neither kind.
    for (auto at = targets.rbegin(); at != targets.rend(); ++at)
      if (view_tag((*at)->view) == "popup-") return *at;
    return nullptr;
  }
  for (KeyTarget* target : targets)
    if (view_tag(target->view).empty()) return target;
  return nullptr;
}

std::string window_of_menu(HWND window) {
  for (KeyTarget* target : targets) {
    // The first target whose child window has this top-level ancestor decides the answer.
    if (GetAncestor(target->child, GA_ROOT) == window) {
      return view_tag(target->view) == "popup-" ? "popup" : "main";
    }
  }
  return "other";
}

// A menu a window of this thread opens; the system menu is taken away again at once, so that
// the test goes on (its loop would hold the thread).
LRESULT CALLBACK watch_menus(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* sent = shell::win32::message_data<const CWPSTRUCT>(lparam);
    if (sent->message == WM_INITMENUPOPUP) {
      // A nonzero high word of WM_INITMENUPOPUP's lParam marks the window menu.
      const bool system = HIWORD(sent->lParam) != 0;
      note({"menu-opened", window_of_menu(sent->hwnd), system ? "system" : "other"});
      // Posted rather than called, so EndMenu runs later from the message loop, outside this hook.
      post([] { EndMenu(); });
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void key_target_made(KeyTarget* target) {
  targets.push_back(target);
  // One hook watches the whole thread, so later targets reuse it.
  if (menu_watch == nullptr) {
    menu_watch = SetWindowsHookExW(WH_CALLWNDPROC, &watch_menus, nullptr, GetCurrentThreadId());
  }
}

void key_target_gone(KeyTarget* target) {
  std::erase(targets, target);
  // The list is emptied before any Release, so a Release that reenters finds no handlers.
  for (const auto& handler : std::exchange(target->handlers, {})) handler.second->Release();
}

HRESULT add_key_handler(KeyTarget& target, void* handler, wv2::EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto* unknown = static_cast<IUnknown*>(handler);
  unknown->AddRef();
  // Tokens count up per target, so each handler added to one target gets a distinct value.
  token->value = ++target.next_token;
  target.handlers.emplace_back(token->value, unknown);
  note({"handler-added", "add_AcceleratorKeyPressed"});
  return S_OK;
}

HRESULT remove_key_handler(KeyTarget& target, wv2::EventRegistrationToken token) {
  // An unknown or already removed token is noted as a fault and refused.
  const auto found =
      std::ranges::find(target.handlers, token.value, &std::pair<std::int64_t, IUnknown*>::first);
  if (found == target.handlers.end()) {
    note({"fault", "unknown-token", "remove_AcceleratorKeyPressed"});
    return E_INVALIDARG;
  }
  IUnknown* handler = found->second;
  target.handlers.erase(found);
  handler->Release();
  note({"handler-removed", "remove_AcceleratorKeyPressed"});
  return S_OK;
}

void press_key(const std::string& where, const std::string& modifiers, const std::string& name) {
  KeyTarget* target = target_for(where);
  const auto key = std::ranges::find_if(KEYS, [&](const Key& k) { return name == k.name; });
  // No arguments are made when the key name or the target is unknown.
  if (target == nullptr || key == std::end(KEYS)) {
    note({"fault", "no-key-target", where, name});
    return;
  }
  // Modifiers are matched by substring, so "ctrl+shift" and "shift ctrl" both hold Ctrl and Shift.
  const bool ctrl = modifiers.find("ctrl") != std::string::npos;
  const bool shift = modifiers.find("shift") != std::string::npos;
  // Example for Alt+F4: the lParam is 1 | 0x3E << 16 | 1 << 29 = 0x203E0001, a repeat count of 1,
  // the scan code and the context bit.
  const bool alt = modifiers.find("alt") != std::string::npos;
  // As the window would have had it: WM_SYSKEYDOWN while Alt is held, WM_KEYDOWN otherwise.
  auto* args = new KeyArgs{{&ARGS_TABLE},
                           alt ? wv2::KEY_EVENT_KIND_SYSTEM_KEY_DOWN : wv2::KEY_EVENT_KIND_KEY_DOWN,
                           key->code,
                           static_cast<INT>(1 | key->scan << 16 | (alt ? 1u << 29 : 0u)),
                           {1, key->scan, FALSE, alt ? TRUE : FALSE, FALSE, FALSE}};
  // Tracked with destroy_as<KeyArgs> for its teardown before any handler can see it.
  track(&args->object, "AcceleratorKeyPressedEventArgs",
        wv2::IID_ICoreWebView2AcceleratorKeyPressedEventArgs, &destroy_as<KeyArgs>);
  // Each handler gets its own reference in a copied list, so one that removes a handler during
  // Invoke neither disturbs this loop nor is freed mid-call.
  std::vector<IUnknown*> handlers;
  for (const auto& handler : target->handlers) {
    handler.second->AddRef();
    handlers.push_back(handler.second);
  }
  // The modifiers are held while the handlers run, as GetKeyState tells a host of them.
  BYTE before[256] = {};
  // The thread's real keyboard state is saved here and put back after the handlers.
  GetKeyboardState(before);
  BYTE held[256];
  std::copy(std::begin(before), std::end(before), std::begin(held));
  constexpr BYTE DOWN = 0x80;
  // The generic and left-hand codes are set, and any modifier not asked for is forced up, whatever
  // was held before.
  held[VK_CONTROL] = held[VK_LCONTROL] = ctrl ? DOWN : 0;
  held[VK_SHIFT] = held[VK_LSHIFT] = shift ? DOWN : 0;
  held[VK_MENU] = held[VK_LMENU] = alt ? DOWN : 0;
  SetKeyboardState(held);
  for (IUnknown* handler : handlers) {
    {
      // InHandler's scope covers this one Invoke and closes before the Release below.
      const InHandler running("AcceleratorKeyPressed");
      auto* typed = reinterpret_cast<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler*>(handler);
      // Invoke's result is ignored; the outcome comes from handled alone.
      typed->lpVtbl->Invoke(typed, static_cast<wv2::ICoreWebView2Controller*>(target->controller),
                            reinterpret_cast<ArgsIface*>(args));
    }
    handler->Release();
  }
  SetKeyboardState(before);
  const bool handled = args->handled != FALSE;
  note({"key", where, modifiers, name, handled ? "handled" : "unhandled"});
  if (!handled) {
    // Example: an unhandled Ctrl+R in the main window notes "browser-key main reload".
    if (const char* action = browser_action(target->view, key->code, ctrl, shift, alt)) {
      note({"browser-key", where, action});
    }
  }
  // Expired even when no handler ran, so arguments a handler kept refuse later calls.
  expire(&args->object);
}

}  // namespace standin
