// How the runtime's questions to the host go, shared by their argument objects: each has an
// `object`, a `deferred` flag and a `conclude` step that records the host's answer.
#pragma once

#include <functional>
#include <utility>

#include "event_args.h"
#include "runtime.h"
#include "web_view.h"

namespace standin {

// The deferral of a question: its outcome waits for Complete, and the arguments stay usable.
template <class Args>
HRESULT take_deferral(Args* args, wv2::ICoreWebView2Deferral** deferral) {
  if (deferral == nullptr) return E_POINTER;
  if (args->deferred) {
    note({"fault", "second-deferral"});
    return E_UNEXPECTED;
  }
  args->deferred = true;
  ++args->object.refs;  // the deferral keeps them
  Deferral* made = make_deferral([args] {
    if (args->conclude) std::exchange(args->conclude, nullptr)();
    expire(&args->object);
  });
  *deferral = reinterpret_cast<wv2::ICoreWebView2Deferral*>(made);
  return S_OK;
}

// Raises the event; the outcome follows at once, or when the deferral the host took completes.
template <class Args>
void ask(bool popup, QuestionEvent event, Args* args) {
  raise_question(popup, event, &args->object);
  if (args->deferred) {
    reinterpret_cast<IUnknown*>(args)->Release();  // the deferral keeps them until Complete
    return;
  }
  if (args->conclude) std::exchange(args->conclude, nullptr)();
  expire(&args->object);
}

// The same, raised on that web view.
template <class Args>
void ask_on(WebView* view, QuestionEvent event, Args* args) {
  raise_on(view, event, &args->object);
  if (args->deferred) {
    reinterpret_cast<IUnknown*>(args)->Release();
    return;
  }
  if (args->conclude) std::exchange(args->conclude, nullptr)();
  expire(&args->object);
}

}  // namespace standin
