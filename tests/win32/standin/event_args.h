// The argument objects of the web view's events, and the request and response of a resource.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runtime.h"

namespace standin {

struct NavigationStartingArgs {
  Object object;
  std::wstring uri;
  BOOL user_initiated;
  UINT64 id;
  BOOL cancel = FALSE;
  BOOL redirected = FALSE;  // a hop of a redirect, under the navigation's id
};
NavigationStartingArgs* make_navigation_starting_args(std::wstring uri, bool user_initiated,
                                                      UINT64 id);

struct NavigationCompletedArgs {
  Object object;
  BOOL success;
  wv2::Enum32 status;
  UINT64 id;
  int http_status;  // HttpStatusCode (version 2): 0 when no HTTP answer came
};
NavigationCompletedArgs* make_navigation_completed_args(bool success, wv2::Enum32 status, UINT64 id,
                                                        int http_status);

struct ContentLoadingArgs {
  Object object;
  BOOL error_page;
  UINT64 id;
};
ContentLoadingArgs* make_content_loading_args(bool error_page, UINT64 id);

// A deferral: the event's outcome waits for Complete, which runs `then` later, once.
struct Deferral {
  Object object;
  std::function<void()> then;
  bool completed = false;
};
Deferral* make_deferral(std::function<void()> then);

// What a page's window.open asked for: a place and a size, each optional.
struct RequestedFeatures {
  std::optional<POINT> position;
  std::optional<SIZE> size;
};

struct NewWindowArgs {
  Object object;
  std::wstring uri;
  BOOL user_initiated;
  RequestedFeatures features;
  BOOL handled = FALSE;
  IUnknown* new_window = nullptr;  // the host's web view (one reference of ours), or null
  bool deferred = false;           // a deferral was taken: the outcome waits for its Complete
  std::function<void()> conclude;  // the outcome, run at once or on the deferral's Complete
  int opener_environment = 0;      // the serial number of the opener's environment
};
NewWindowArgs* make_new_window_args(std::wstring uri, bool user_initiated,
                                    RequestedFeatures features = {});

struct WebMessageArgs {
  Object object;
  std::wstring source;
  std::wstring json;
  std::optional<std::wstring> text;  // the message when it is a JSON string
};
WebMessageArgs* make_web_message_args(std::wstring source, std::wstring json,
                                      std::optional<std::wstring> text);

struct WebResourceResponse {
  Object object;
  IStream* content = nullptr;  // one reference of ours, or null
  int status = 0;
  std::wstring reason;
  std::wstring headers;
};
WebResourceResponse* make_web_resource_response(IStream* content, int status, std::wstring reason,
                                                std::wstring headers);

struct WebResourceRequestedArgs {
  Object object;
  Object* request;
  WebResourceResponse* response = nullptr;  // one reference of ours, or null
};
WebResourceRequestedArgs* make_web_resource_requested_args(std::wstring uri);

struct ProcessFailedArgs {
  Object object;
  wv2::ProcessFailedKind kind;
};
ProcessFailedArgs* make_process_failed_args(wv2::ProcessFailedKind kind);

// After the handlers have run: later calls on the arguments are refused, and the stand-in lets
// go of its own reference.
void expire(Object* args);

}  // namespace standin
