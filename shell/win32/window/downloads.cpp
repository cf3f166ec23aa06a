#include "shell/win32/window/downloads.h"

#include <commdlg.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "shell/event_log.h"
#include "shell/win32/text.h"
#include "shell/win32/window/run_later.h"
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

void finish(Waiting& waiting) {
  waiting.deferral.get()->lpVtbl->Complete(waiting.deferral.get());
}

// The file name the runtime proposes, without any folder part a server may have put into it.
std::wstring plain_name(const std::wstring& proposed) {
  std::wstring name = proposed.substr(proposed.find_last_of(L"\\/") + 1);
  if (name.empty() || name == L"." || name == L"..") name = L"download";
  return name;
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
  // The dialog asks before replacing a file the player picked.
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                 OFN_NOREADONLYRETURN | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&dialog)) return {};
  return file.data();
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
    if (chosen.empty()) {
      log_event("download.refused", {{"reason", "player-cancelled"}});
      cancel(args);
    } else {
      log_event("download.allowed");
      args->lpVtbl->put_ResultFilePath(args, chosen.c_str());
      args->lpVtbl->put_Handled(args, TRUE);
    }
    finish(next);
    break;
  }
  if (!question.waiting.empty()) post_next_question();
}

void post_next_question() {
  SaveQuestion& question = save_question();
  if (question.posted || question.showing) return;
  question.posted = run_later(&show_next_question);
}

}  // namespace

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
  if (!webview_) return;
  auto* four = reinterpret_cast<wv2::ICoreWebView2_4*>(webview_.get());
  four->lpVtbl->remove_DownloadStarting(four, token_);
  token_ = {};
  webview_.reset();
}

// The event names neither the frame that started the download nor a gesture: a download is tied
// to what this window's navigation handlers saw before it, by its address. The main frame's
// navigation to an address its rule showed, or a navigation (main frame or frame) the player
// started (IsUserInitiated) that went ahead, granted its address one download; a download whose
// address holds no grant (an advert frame's script, a page's script building a file) is
// cancelled.
HRESULT Downloads::on_download(wv2::ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<wv2::ICoreWebView2DownloadOperation> operation;
  std::string uri;
  if (SUCCEEDED(args->lpVtbl->get_DownloadOperation(args, operation.put())) && operation) {
    uri = read_string(operation.get(), &wv2::ICoreWebView2DownloadOperationVtbl::get_Uri);
  }
  if (uri.empty() || !permits_.take(uri)) {
    log_event("download.refused", {{"reason", "not-asked-by-the-page"}, {"address", uri}});
    cancel(args);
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
