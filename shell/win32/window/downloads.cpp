#include "shell/win32/window/downloads.h"

#include <commdlg.h>

#include <cwctype>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "shell/ui_text.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"
#include "shell/win32/window/question_queue.h"
#include "shell/win32/window/web_view_messages.h"

namespace shell::win32 {
namespace {

// A download waiting for the save question, its runtime event held open by the deferral.
struct Waiting {
  std::weak_ptr<Downloads> window;
  const Downloads* owner = nullptr;  // to find the window's own after it has gone
  ComPtr<wv2::ICoreWebView2DownloadStartingEventArgs> args;
  ComPtr<wv2::ICoreWebView2Deferral> deferral;
};

// One save question at a time, for the whole program.
struct SaveQuestion {
  std::deque<Waiting> waiting;
  bool showing = false;
  bool posted = false;
};
SaveQuestion& save_question() {
  static SaveQuestion question;
  return question;
}

// Cancelled: no dialog, nothing written; Handled keeps the runtime's own flow away as well.
void cancel(wv2::ICoreWebView2DownloadStartingEventArgs* args) {
  args->lpVtbl->put_Cancel(args, TRUE);
  args->lpVtbl->put_Handled(args, TRUE);
}

std::string address_of(wv2::ICoreWebView2DownloadOperation* operation) {
  return read_string(operation, &wv2::ICoreWebView2DownloadOperationVtbl::get_Uri);
}

void finish(Waiting& waiting) {
  waiting.deferral.get()->lpVtbl->Complete(waiting.deferral.get());
}

// The file name the runtime proposes, without any folder part a server may have put into it.
std::wstring plain_name(const std::wstring& proposed) {
  std::wstring name = proposed.substr(proposed.find_last_of(L"\\/") + 1);
  if (name.empty() || name == L"." || name == L"..") name = L"download";
  return name;
}
// "csv" of "hands.csv"; nothing for a name without one, or one that could not be a type's.
std::wstring extension_of(const std::wstring& name) {
  const std::size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::wstring extension = name.substr(dot + 1);
  for (const wchar_t c : extension) {
    if (!std::iswalnum(c)) return {};  // no pattern characters in the dialog's filter
  }
  return extension;
}
std::wstring folder_of(const std::wstring& proposed) {
  const std::size_t slash = proposed.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : proposed.substr(0, slash);
}

// The save dialog, owned by the window; the chosen path, or empty when the player cancelled.
std::wstring ask_where_to_save(HWND owner, const std::wstring& proposed) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring name = plain_name(proposed);
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  const std::wstring folder = folder_of(proposed);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // The file keeps its type: the dialog lists files of its extension, and adds the extension to
  // a name the player typed without one.
  const std::wstring extension = extension_of(name);
  std::wstring filter;
  if (!extension.empty()) {
    std::wstring upper = extension;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    filter = upper + L" (*." + extension + L")" + L'\0' + L"*." + extension + L'\0' + L'\0';
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrDefExt = extension.c_str();
  }
  // The dialog asks before replacing a file the player picked.
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                 OFN_NOREADONLYRETURN | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&dialog)) return {};
  return file.data();
}

// The line about a saved download that failed, by what the runtime says of it.
UiText failure_text(wv2::Enum32 reason) {
  switch (reason) {
    case wv2::DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return UiText::download_no_space;
    case wv2::DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case wv2::DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case wv2::DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return UiText::download_blocked;
    default:
      return UiText::download_failed;
  }
}

// Told in a message box of the window's, in its turn among the program's questions (never inside
// the runtime's handler, nor on top of another window's question).
void tell_failure(HWND owner, const std::wstring& path, wv2::Enum32 reason) {
  const std::string_view language = system_ui_language();
  const std::string name = to_utf8(path.substr(path.find_last_of(L"\\/") + 1));
  const std::pair<std::string_view, std::string_view> values[] = {{"file", name}};
  const std::wstring text = to_wide(fill_text(ui_text(failure_text(reason), language), values));
  const std::wstring title = to_wide(ui_text(UiText::save_file_title, language));
  questions().ask_in_turn(owner, [owner, text, title] {
    UINT flags = MB_OK | MB_ICONWARNING;
    if (is_right_to_left(system_ui_language())) flags |= MB_RTLREADING | MB_RIGHT;
    MessageBoxW(owner, text.c_str(), title.c_str(), flags);
  });
}

void post_next_question();

void show_next_question() {
  SaveQuestion& question = save_question();
  question.posted = false;
  if (question.showing) return;
  while (!question.waiting.empty()) {
    Waiting next = std::move(question.waiting.front());
    question.waiting.pop_front();
    const std::shared_ptr<Downloads> window = next.window.lock();
    if (!window || !IsWindow(window->owner())) {
      cancel(next.args.get());
      finish(next);
      continue;
    }
    const std::wstring proposed = [&] {
      CoTaskMemString path;
      wv2::ICoreWebView2DownloadStartingEventArgs* args = next.args.get();
      if (FAILED(args->lpVtbl->get_ResultFilePath(args, path.put())) || path.get() == nullptr) {
        return std::wstring();
      }
      return std::wstring(path.get());
    }();
    // The dialog runs a loop of its own, in which more downloads may come and wait.
    question.showing = true;
    const std::wstring chosen = ask_where_to_save(window->owner(), proposed);
    question.showing = false;
    wv2::ICoreWebView2DownloadStartingEventArgs* args = next.args.get();
    ComPtr<wv2::ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->lpVtbl->get_DownloadOperation(args, operation.put()))) operation.reset();
    const std::string address = operation ? address_of(operation.get()) : std::string();
    if (chosen.empty()) {
      cancel(args);
      log_download("cancelled", address);
    } else {
      args->lpVtbl->put_ResultFilePath(args, chosen.c_str());
      args->lpVtbl->put_Handled(args, TRUE);
      log_download("saved", address);
      if (operation) watch_saved(window, operation.get());
    }
    finish(next);
    break;
  }
  if (!question.waiting.empty()) post_next_question();
}

// Downloads whose window has gone are cancelled: nobody is left to ask.
void cancel_orphans() {
  SaveQuestion& question = save_question();
  std::erase_if(question.waiting, [](Waiting& waiting) {
    const std::shared_ptr<Downloads> window = waiting.window.lock();
    if (window && IsWindow(window->owner())) return false;
    cancel(waiting.args.get());
    finish(waiting);
    return true;
  });
}

void post_next_question() {
  SaveQuestion& question = save_question();
  if (question.posted || question.showing) return;
  cancel_orphans();
  if (question.waiting.empty()) return;
  const std::shared_ptr<Downloads> window = question.waiting.front().window.lock();
  // In its turn, after the questions of every window asked before it.
  question.posted = true;
  questions().ask_in_turn(window->owner(), &show_next_question, [] {
    SaveQuestion& dropped = save_question();
    dropped.posted = false;
    // Dropped again at once: there is no loop to ask from, and nobody will answer.
    static bool again = false;
    if (again) {
      for (Waiting& waiting : std::exchange(dropped.waiting, {})) {
        cancel(waiting.args.get());
        finish(waiting);
      }
      return;
    }
    again = true;
    post_next_question();  // the next one of a window still there
    again = false;
  });
}

}  // namespace

// Watches a saved download until it ends: one that fails is told to the player.
void watch_saved(const std::shared_ptr<Downloads>& downloads,
                 wv2::ICoreWebView2DownloadOperation* operation) {
  std::weak_ptr<Downloads> weak = downloads;
  auto handler = make_handler<wv2::ICoreWebView2StateChangedEventHandler,
                              wv2::IID_ICoreWebView2StateChangedEventHandler>(
      [weak](wv2::ICoreWebView2DownloadOperation* sender, IUnknown*) {
        if (const auto window = weak.lock()) window->on_state_changed(sender);
        return S_OK;
      });
  const auto* table =
      reinterpret_cast<const wv2::ICoreWebView2DownloadOperationFullVtbl*>(operation->lpVtbl);
  Downloads::Saving saving{ComPtr<wv2::ICoreWebView2DownloadOperation>::retain(operation), {}};
  if (SUCCEEDED(table->add_StateChanged(operation, handler.get(), &saving.token))) {
    downloads->saving_.push_back(std::move(saving));
  }
}

void Downloads::on_state_changed(wv2::ICoreWebView2DownloadOperation* operation) {
  const auto* table =
      reinterpret_cast<const wv2::ICoreWebView2DownloadOperationFullVtbl*>(operation->lpVtbl);
  wv2::Enum32 state = wv2::DOWNLOAD_STATE_IN_PROGRESS;
  if (FAILED(table->get_State(operation, &state)) || state == wv2::DOWNLOAD_STATE_IN_PROGRESS) {
    return;
  }
  wv2::Enum32 reason = 0;
  if (state == wv2::DOWNLOAD_STATE_INTERRUPTED &&
      SUCCEEDED(table->get_InterruptReason(operation, &reason))) {
    log_download("failed", address_of(operation), std::to_string(reason));
  } else if (state == wv2::DOWNLOAD_STATE_COMPLETED) {
    log_download("written", address_of(operation));
  }
  if (state == wv2::DOWNLOAD_STATE_INTERRUPTED &&
      SUCCEEDED(table->get_InterruptReason(operation, &reason)) &&
      reason != wv2::DOWNLOAD_INTERRUPT_REASON_USER_CANCELED &&
      reason != wv2::DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN) {
    CoTaskMemString path;
    std::wstring file;
    if (SUCCEEDED(table->get_ResultFilePath(operation, path.put())) && path.get() != nullptr) {
      file = path.get();
    }
    tell_failure(owner_, file.empty() ? L"download" : file, reason);
  }
  stop_watching(operation);
}

void Downloads::stop_watching(wv2::ICoreWebView2DownloadOperation* operation) {
  for (auto at = saving_.begin(); at != saving_.end(); ++at) {
    if (at->operation.get() != operation) continue;
    const auto* table =
        reinterpret_cast<const wv2::ICoreWebView2DownloadOperationFullVtbl*>(operation->lpVtbl);
    table->remove_StateChanged(operation, at->token);
    saving_.erase(at);
    return;
  }
}

bool Downloads::answered_with_download(std::string_view uri) const {
  const std::optional<std::string> key = download_key(uri);
  return key && answered_.contains(*key);
}

Downloads::~Downloads() {
  detach();
}

HRESULT Downloads::attach(wv2::ICoreWebView2* webview) {
  detach();
  void* newer = nullptr;
  if (FAILED(webview->lpVtbl->QueryInterface(webview, wv2::IID_ICoreWebView2_4, &newer)) ||
      newer == nullptr) {
    return S_OK;
  }
  // Held by its first table, which is ICoreWebView2's: the same object, version 4 on top.
  webview_ = ComPtr<wv2::ICoreWebView2>::adopt(static_cast<wv2::ICoreWebView2*>(newer));
  std::weak_ptr<Downloads> weak = weak_from_this();
  auto handler = make_handler<wv2::ICoreWebView2DownloadStartingEventHandler,
                              wv2::IID_ICoreWebView2DownloadStartingEventHandler>(
      [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2DownloadStartingEventArgs* args) {
        const auto downloads = weak.lock();
        try {
          if (downloads) return downloads->on_download(args);
        } catch (...) {
          // Cancelled, never left to the runtime's own flow.
        }
        cancel(args);
        return S_OK;
      });
  auto* four = reinterpret_cast<wv2::ICoreWebView2_4*>(webview_.get());
  const HRESULT hr = four->lpVtbl->add_DownloadStarting(four, handler.get(), &token_);
  if (FAILED(hr)) webview_.reset();
  return hr;
}

void Downloads::detach() {
  // Its downloads still waiting end cancelled; one whose question shows ends with it.
  std::deque<Waiting> kept;
  for (Waiting& waiting : std::exchange(save_question().waiting, {})) {
    if (waiting.owner == this) {
      cancel(waiting.args.get());
      finish(waiting);
    } else {
      kept.push_back(std::move(waiting));
    }
  }
  save_question().waiting = std::move(kept);
  // Saved downloads go on in the runtime; this window no longer hears of them.
  while (!saving_.empty()) stop_watching(saving_.back().operation.get());
  if (!webview_) return;
  auto* four = reinterpret_cast<wv2::ICoreWebView2_4*>(webview_.get());
  four->lpVtbl->remove_DownloadStarting(four, token_);
  token_ = {};
  webview_.reset();
}

// The event names neither the frame that started the download nor a gesture: a download is tied
// to what this window's navigation handlers saw before it, by its address, or (one that raised no
// navigation) to the player's click its page told of just before (page_gestures.h). The main
// frame's navigation to an address its rule showed, or a navigation (main frame or frame) the
// player started (IsUserInitiated) that went ahead, granted its address one download; a download
// whose address holds no grant (an advert frame's script, a page's script building a file) is
// cancelled.
HRESULT Downloads::on_download(wv2::ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<wv2::ICoreWebView2DownloadOperation> operation;
  std::string uri;
  if (SUCCEEDED(args->lpVtbl->get_DownloadOperation(args, operation.put())) && operation) {
    uri = read_string(operation.get(), &wv2::ICoreWebView2DownloadOperationVtbl::get_Uri);
  }
  // Remembered, granted or not, so that the window never loads the address again by itself.
  constexpr std::size_t KEPT_ADDRESSES = 32;
  if (std::optional<std::string> key = download_key(uri)) {
    if (answered_.size() == KEPT_ADDRESSES) answered_.erase(answered_.begin());
    answered_.insert(std::move(*key));
  }
  if (uri.empty() || (!permits_.take(uri) && !permits_.take_clicked(uri, GetTickCount64()))) {
    cancel(args);
    log_download("refused", uri);
    return S_OK;
  }
  Waiting waiting{weak_from_this(),
                  this,
                  ComPtr<wv2::ICoreWebView2DownloadStartingEventArgs>::retain(args),
                  {}};
  if (FAILED(args->lpVtbl->GetDeferral(args, waiting.deferral.put())) || !waiting.deferral) {
    cancel(args);
    return S_OK;
  }
  save_question().waiting.push_back(std::move(waiting));
  post_next_question();
  return S_OK;
}

}  // namespace shell::win32
