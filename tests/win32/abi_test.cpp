// The WebView2 declarations: their slot checks are static_asserts, so this compiling is the ABI
// test. At run time: the handler objects we give the runtime behave as COM objects must, the ids
// written out by hand are the runtime's, and its enum values mean to the program what they say.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/window/permission_question.h"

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

// The interface ids written out by hand, against the ids as the runtime's definitions print them:
// one wrong byte and the runtime answers E_NOINTERFACE, or never calls our handler.
struct IidCase {
  const IID* iid;
  const wchar_t* text;
  std::string_view name;
};
void PrintTo(const IidCase& c, std::ostream* out) {
  *out << c.name;
}
class InterfaceIds : public testing::TestWithParam<IidCase> {};

TEST_P(InterfaceIds, MatchTheRuntimesText) {
  IID parsed{};
  ASSERT_EQ(IIDFromString(GetParam().text, &parsed), S_OK);
  EXPECT_TRUE(IsEqualIID(parsed, *GetParam().iid));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Questions, InterfaceIds, testing::Values(
    IidCase{&wv2::IID_ICoreWebView2_4, L"{20d02d59-6df2-42dc-bd06-f98a694b1302}", "ICoreWebView2_4"},
    IidCase{&wv2::IID_ICoreWebView2PermissionRequestedEventHandler,
            L"{15e1c6a3-c72a-4df3-91d7-d097fbec6bfd}", "PermissionRequestedEventHandler"},
    IidCase{&wv2::IID_ICoreWebView2PermissionRequestedEventArgs,
            L"{973ae2ef-ff18-4894-8fb2-3c758f046810}", "PermissionRequestedEventArgs"},
    IidCase{&wv2::IID_ICoreWebView2PermissionRequestedEventArgs2,
            L"{74d7127f-9de6-4200-8734-42d6fb4ff741}", "PermissionRequestedEventArgs2"},
    IidCase{&wv2::IID_ICoreWebView2PermissionRequestedEventArgs3,
            L"{e61670bc-3dce-4177-86d2-c629ae3cb6ac}", "PermissionRequestedEventArgs3"},
    IidCase{&wv2::IID_ICoreWebView2WindowCloseRequestedEventHandler,
            L"{5c19e9e0-092f-486b-affa-ca8231913039}", "WindowCloseRequestedEventHandler"},
    IidCase{&wv2::IID_ICoreWebView2DownloadStartingEventHandler,
            L"{efedc989-c396-41ca-83f7-07f845a55724}", "DownloadStartingEventHandler"},
    IidCase{&wv2::IID_ICoreWebView2DownloadStartingEventArgs,
            L"{e99bbe21-43e9-4544-a732-282764eafa60}", "DownloadStartingEventArgs"},
    IidCase{&wv2::IID_ICoreWebView2DownloadOperation,
            L"{3d6b6cf2-afe1-44c7-a995-c65117714336}", "DownloadOperation"}));
// clang-format on

// Only the runtime's notifications kind can reach the player's question: every other kind, and a
// value a newer runtime sends that this program does not know, is "other" and refused.
struct KindCase {
  wv2::PermissionKind runtime;
  shell::PermissionKind program;
};
class PermissionKinds : public testing::TestWithParam<KindCase> {};

TEST_P(PermissionKinds, MapToTheProgramsKinds) {
  EXPECT_EQ(permission_kind_of(GetParam().runtime), GetParam().program)
      << "runtime kind " << GetParam().runtime;
}

constexpr auto OTHER = shell::PermissionKind::other;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Runtime, PermissionKinds, testing::Values(
    KindCase{wv2::PERMISSION_KIND_NOTIFICATIONS, shell::PermissionKind::notifications},
    KindCase{wv2::PERMISSION_KIND_UNKNOWN_PERMISSION, OTHER},
    KindCase{wv2::PERMISSION_KIND_MICROPHONE, OTHER},
    KindCase{wv2::PERMISSION_KIND_CAMERA, OTHER},
    KindCase{wv2::PERMISSION_KIND_GEOLOCATION, OTHER},
    KindCase{wv2::PERMISSION_KIND_OTHER_SENSORS, OTHER},
    KindCase{wv2::PERMISSION_KIND_CLIPBOARD_READ, OTHER},
    KindCase{wv2::PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
             shell::PermissionKind::automatic_downloads},
    KindCase{12, OTHER},    // window management, newest in the sheet
    KindCase{13, OTHER},    // newer than this program
    KindCase{-1, OTHER}));  // not a value at all
// clang-format on

}  // namespace
