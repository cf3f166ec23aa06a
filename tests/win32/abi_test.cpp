// The WebView2 declarations: their slot checks are static_asserts, so this compiling is the ABI
// test. At run time: the handler objects we give the runtime behave as COM objects must.
#include <gtest/gtest.h>

#include <memory>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace {

using namespace shell::win32;
namespace wv2 = shell::wv2;

using Handler = wv2::ICoreWebView2ExecuteScriptCompletedHandler;
constexpr const IID& HANDLER_IID = wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler;

// Calls through the raw table, as the runtime does: index 3 is Invoke.
HRESULT call_invoke(Handler* handler, HRESULT code, LPCWSTR json) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(Handler*, HRESULT, LPCWSTR);
  void* const* table = *reinterpret_cast<void* const* const*>(handler);
  return reinterpret_cast<Invoke>(table[3])(handler, code, json);
}

TEST(ComHandler, InvokeReachesTheFunctionWithItsArguments) {
  HRESULT seen_code = S_OK;
  std::wstring seen_json;
  auto handler = make_handler<Handler, HANDLER_IID>([&](HRESULT code, LPCWSTR json) {
    seen_code = code;
    seen_json = json;
    return S_FALSE;
  });
  EXPECT_EQ(call_invoke(handler.get(), E_ABORT, L"{\"a\":1}"), S_FALSE);
  EXPECT_EQ(seen_code, E_ABORT);
  EXPECT_EQ(seen_json, L"{\"a\":1}");
}

TEST(ComHandler, AnswersItsOwnInterfaceAndIUnknownOnly) {
  auto handler = make_handler<Handler, HANDLER_IID>([](HRESULT, LPCWSTR) { return S_OK; });
  Handler* raw = handler.get();
  void* object = nullptr;
  ASSERT_EQ(raw->lpVtbl->QueryInterface(raw, HANDLER_IID, &object), S_OK);
  EXPECT_EQ(object, raw);
  raw->lpVtbl->Release(raw);
  ASSERT_EQ(raw->lpVtbl->QueryInterface(raw, IID_IUnknown, &object), S_OK);
  raw->lpVtbl->Release(raw);
  object = raw;
  EXPECT_EQ(raw->lpVtbl->QueryInterface(raw, wv2::IID_ICoreWebView2, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(raw->lpVtbl->QueryInterface(raw, HANDLER_IID, nullptr), E_POINTER);
}

TEST(ComHandler, LivesUntilTheLastReferenceIsReleased) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  Handler* raw = nullptr;
  {
    auto handler = make_handler<Handler, HANDLER_IID>(
        [alive = std::move(alive)](HRESULT, LPCWSTR) { return S_OK; });
    raw = handler.get();
    EXPECT_EQ(raw->lpVtbl->AddRef(raw), 2u);  // the runtime keeps one
  }
  EXPECT_FALSE(watch.expired()) << "released while the runtime still holds it";
  EXPECT_EQ(call_invoke(raw, S_OK, L""), S_OK);
  EXPECT_EQ(raw->lpVtbl->Release(raw), 0u);
  EXPECT_TRUE(watch.expired());
}

TEST(ComHandler, NothingThrownEscapesIntoTheRuntime) {
  auto handler = make_handler<Handler, HANDLER_IID>(
      [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no"); });
  EXPECT_EQ(call_invoke(handler.get(), S_OK, L""), E_FAIL);
}

TEST(ComPtrTest, MovesAndQueriesWithoutLeakingReferences) {
  auto handler = make_handler<Handler, HANDLER_IID>([](HRESULT, LPCWSTR) { return S_OK; });
  Handler* raw = handler.get();
  auto same = handler.query<Handler>(HANDLER_IID);
  ASSERT_TRUE(same);
  ComPtr<Handler> moved = std::move(same);
  EXPECT_FALSE(same);  // NOLINT(bugprone-use-after-move): a moved-from pointer owns nothing
  EXPECT_EQ(moved.get(), raw);
  auto none = handler.query<wv2::ICoreWebView2>(wv2::IID_ICoreWebView2);
  EXPECT_FALSE(none);
  moved.reset();
  EXPECT_EQ(raw->lpVtbl->AddRef(raw), 2u) << "only the original reference is left";
  raw->lpVtbl->Release(raw);
}

}  // namespace
