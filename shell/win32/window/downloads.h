// Downloads a page starts (an attachment, a file the engine cannot show) are saved only where the
// player chooses in a save dialog; nothing is written before that, and cancelling saves nothing.
// A download needs the main frame's own navigation (to an address the rule showed) or the
// player's gesture (download_permits.h): an advert's frame or a script alone opens no save dialog
// and is cancelled without a word. Only one save question shows at a time, for the whole program;
// a download asked for meanwhile waits for its turn. The runtime's own download flow never runs,
// so its flyout never tells of a download that fails once saved (blocked by a virus scan or a
// policy, a full disk, a locked file): the player is told in one line instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/download_permits.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

class Downloads : public std::enable_shared_from_this<Downloads> {
 public:
  explicit Downloads(HWND owner) : owner_(owner) {}
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // What the window's navigation handlers saw go ahead: the grants of later downloads.
  void saw(std::string_view uri, NavigationSeen seen,
           std::optional<std::uint64_t> navigation = std::nullopt) {
    permits_.saw(uri, seen, navigation);
  }
  // The page's document told of the player's click (page_gestures.h), in a page of that origin.
  void player_clicked(std::string page_origin) {
    permits_.player_clicked(std::move(page_origin), GetTickCount64());
  }
  // Whether that address ever answered with a download in this window (granted or not): such an
  // address is never loaded again by itself.
  bool answered_with_download(std::string_view uri) const;
  // Takes the web view's downloads. A runtime too old to report them (before 1.0.902) leaves
  // them to its own flow: nothing to take.
  HRESULT attach(wv2::ICoreWebView2* webview);
  // Lets go of the web view; its downloads waiting for the save question are cancelled.
  void detach();

  HWND owner() const { return owner_; }

 private:
  HRESULT on_download(wv2::ICoreWebView2DownloadStartingEventArgs* args);
  friend void watch_saved(const std::shared_ptr<Downloads>& downloads,
                          wv2::ICoreWebView2DownloadOperation* operation);
  void on_state_changed(wv2::ICoreWebView2DownloadOperation* operation);
  void stop_watching(wv2::ICoreWebView2DownloadOperation* operation);

  // A saved download, watched until it ends.
  struct Saving {
    ComPtr<wv2::ICoreWebView2DownloadOperation> operation;
    wv2::EventRegistrationToken token{};
  };

  HWND owner_;
  DownloadPermits permits_;
  std::set<std::string> answered_;  // download_key of the addresses that answered with one
  std::vector<Saving> saving_;
  ComPtr<wv2::ICoreWebView2> webview_;  // answered ICoreWebView2_4
  wv2::EventRegistrationToken token_{};
};

}  // namespace shell::win32
