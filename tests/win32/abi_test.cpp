// The WebView2 declarations: their slot checks are static_asserts, so this compiling is the ABI
// test. At run time: the handler objects we give the runtime behave as COM objects must, the ids
// written out by hand are the runtime's, and its enum values mean to the program what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "child_process.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "shell/win32/engine/webview2_abi_window.h"
#include "shell/win32/text.h"
#include "shell/win32/window/permission_question.h"

namespace {

using namespace shell::win32;
namespace wv2 = shell::wv2;

using Handler = wv2::ICoreWebView2ExecuteScriptCompletedHandler;
// A reference to the declared id, so it can be a non-type template argument of make_handler; every
// handler test here builds the script-completed handler with this id.
constexpr const IID& HANDLER_IID = wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler;

// Calls through the raw table, as the runtime does: index 3 is Invoke.
HRESULT call_invoke(Handler* handler, HRESULT code, LPCWSTR json) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(Handler*, HRESULT, LPCWSTR);
  // A COM object begins with a pointer to its table of functions, so the first pointer-sized word
  // of the handler is read as that table.
  void* const* table = *reinterpret_cast<void* const* const*>(handler);
  // Slot 3 is called directly, not through the named lpVtbl member, so a handler whose table put
  // Invoke anywhere but after QueryInterface, AddRef and Release would fail here.
  return reinterpret_cast<Invoke>(table[3])(handler, code, json);
}

// The handler must pass both arguments through unchanged and hand back whatever the function
// returns.
TEST(ComHandler, InvokeReachesTheFunctionWithItsArguments) {
  HRESULT seen_code = S_OK;
  std::wstring seen_json;
  // The function copies the text into a std::wstring while the call runs, and the test reads the
  // copy after the call has returned.
  auto handler = make_handler<Handler, HANDLER_IID>([&](HRESULT code, LPCWSTR json) {
    seen_code = code;
    seen_json = json;
    return S_FALSE;
  });
  // S_FALSE is returned, not S_OK, so a handler that answered a fixed S_OK instead of the
  // function's own result would fail this check.
  EXPECT_EQ(call_invoke(handler.get(), E_ABORT, L"{\"a\":1}"), S_FALSE);
  EXPECT_EQ(seen_code, E_ABORT);
  EXPECT_EQ(seen_json, L"{\"a\":1}");
}

// Each successful QueryInterface adds a reference, which is released at once to keep the handler's
// count where it was.
TEST(ComHandler, AnswersItsOwnInterfaceAndIUnknownOnly) {
  auto handler = make_handler<Handler, HANDLER_IID>([](HRESULT, LPCWSTR) { return S_OK; });
  Handler* raw = handler.get();
  void* object = nullptr;
  ASSERT_EQ(raw->lpVtbl->QueryInterface(raw, HANDLER_IID, &object), S_OK);
  EXPECT_EQ(object, raw);
  raw->lpVtbl->Release(raw);
  ASSERT_EQ(raw->lpVtbl->QueryInterface(raw, IID_IUnknown, &object), S_OK);
  raw->lpVtbl->Release(raw);
  // The out pointer is set to something non-null first, so the check below shows that a refused
  // query writes nullptr into it.
  object = raw;
  EXPECT_EQ(raw->lpVtbl->QueryInterface(raw, wv2::IID_ICoreWebView2, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // A null out pointer is answered with E_POINTER rather than written through.
  EXPECT_EQ(raw->lpVtbl->QueryInterface(raw, HANDLER_IID, nullptr), E_POINTER);
}

// The shared_ptr is moved into the function's captures, so the weak_ptr expires only when the
// function, and with it the handler, is destroyed.
TEST(ComHandler, LivesUntilTheLastReferenceIsReleased) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  Handler* raw = nullptr;
  {
    auto handler = make_handler<Handler, HANDLER_IID>(
        [alive = std::move(alive)](HRESULT, LPCWSTR) { return S_OK; });
    raw = handler.get();
    // make_handler's reference plus this one gives 2; the extra one plays the reference the
    // runtime would keep.
    EXPECT_EQ(raw->lpVtbl->AddRef(raw), 2u);  // the runtime keeps one
  }
  // The ComPtr's reference was dropped when the scope closed, and one reference is still held, so
  // the captured state must still be alive.
  EXPECT_FALSE(watch.expired()) << "released while the runtime still holds it";
  // The handler can still be called through the remaining reference.
  EXPECT_EQ(call_invoke(raw, S_OK, L""), S_OK);
  // Release returning 0 means the last reference is gone, which destroys the function and expires
  // the watched pointer.
  EXPECT_EQ(raw->lpVtbl->Release(raw), 0u);
  EXPECT_TRUE(watch.expired());
}

// An exception thrown by the function must be turned into a failing HRESULT at the call boundary.
TEST(ComHandler, NothingThrownEscapesIntoTheRuntime) {
  auto handler = make_handler<Handler, HANDLER_IID>(
      [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no"); });
  // The thrown runtime_error comes back as E_FAIL.
  EXPECT_EQ(call_invoke(handler.get(), S_OK, L""), E_FAIL);
}

TEST(ComPtrTest, MovesAndQueriesWithoutLeakingReferences) {
  auto handler = make_handler<Handler, HANDLER_IID>([](HRESULT, LPCWSTR) { return S_OK; });
  Handler* raw = handler.get();
  // query returns a new ComPtr that holds a reference of its own on the same object.
  auto same = handler.query<Handler>(HANDLER_IID);
  ASSERT_TRUE(same);
  // Moving hands the reference over without a further AddRef, which the count check below depends
  // on.
  ComPtr<Handler> moved = std::move(same);
  EXPECT_FALSE(same);  // NOLINT(bugprone-use-after-move): a moved-from pointer owns nothing
  EXPECT_EQ(moved.get(), raw);
  // A query for an interface the handler lacks gives an empty ComPtr, not an error thrown.
  auto none = handler.query<wv2::ICoreWebView2>(wv2::IID_ICoreWebView2);
  EXPECT_FALSE(none);
  // reset releases the reference the query took.
  moved.reset();
  // AddRef returns 2 only if the handler's own reference is the only one left; a reference leaked
  // by the query or the move would make it 3.
  EXPECT_EQ(raw->lpVtbl->AddRef(raw), 2u) << "only the original reference is left";
  raw->lpVtbl->Release(raw);
}

// The interface ids written out by hand: one wrong byte and the runtime answers E_NOINTERFACE, or
// never calls our handler. Every id the headers declare has a row (the headers are read to make
// sure), and each row's text must match both the constant and the id that the sheet of the
// runtime's definitions gives for that name, when the sheet is there: two typings from the same
// source must agree before a typo could stand.
struct IidCase {
  // Points at the constant the headers declare, so the test compares the row against the very
  // object the program uses.
  const IID* iid;
  // The id written out in braces, in the form IIDFromString parses.
  const wchar_t* text;
  // The interface name without its IID_ prefix; it is the key into the sheet and what PrintTo
  // shows.
  std::string_view name;
};
// GoogleTest names each parameterised case by this, instead of dumping the struct's bytes.
void PrintTo(const IidCase& c, std::ostream* out) {
  *out << c.name;
}

// The macro builds the constant's name and the row's name from one token, so a row can't pair one
// interface's constant with another's name.
#define IID_ROW(name, text)       \
  IidCase {                       \
    &wv2::IID_##name, text, #name \
  }
// clang-format off
const IidCase DECLARED_IIDS[] = {
    IID_ROW(ICoreWebView2, L"{76eceacb-0462-4d94-ac83-423a6793775e}"),
    IID_ROW(ICoreWebView2Environment, L"{b96d755e-0319-4e92-a296-23436f46a1fc}"),
    IID_ROW(ICoreWebView2Controller, L"{4d00c0d1-9434-4eb6-8078-8697a560334f}"),
    IID_ROW(ICoreWebView2Controller2, L"{c979903e-d4ca-4228-92eb-47ee3fa96eab}"),
    IID_ROW(ICoreWebView2NavigationStartingEventArgs, L"{5b495469-e119-438a-9b18-7604f25f2e49}"),
    IID_ROW(ICoreWebView2NavigationStartingEventHandler, L"{9adbe429-f36d-432b-9ddc-f8881fbd76e3}"),
    IID_ROW(ICoreWebView2NavigationCompletedEventArgs, L"{30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}"),
    IID_ROW(ICoreWebView2NavigationCompletedEventHandler, L"{d33a35bf-1c49-4f98-93ab-006e0533fe1c}"),
    IID_ROW(ICoreWebView2NewWindowRequestedEventArgs, L"{34acb11c-fc37-4418-9132-f9c21d1eafb9}"),
    IID_ROW(ICoreWebView2NewWindowRequestedEventHandler, L"{d4c185fe-c81c-4989-97af-2d3fa7ab5651}"),
    IID_ROW(ICoreWebView2WindowFeatures, L"{5eaf559f-b46e-4397-8860-e422f287ff1e}"),
    IID_ROW(ICoreWebView2WebResourceRequestedEventArgs, L"{453e667f-12c7-49d4-be6d-ddbe7956f57a}"),
    IID_ROW(ICoreWebView2WebResourceRequestedEventHandler, L"{ab00b74c-15f1-4646-80e8-e76341d25d71}"),
    IID_ROW(ICoreWebView2WebResourceRequest, L"{97055cd4-512c-4264-8b5f-e3f446cea6a5}"),
    IID_ROW(ICoreWebView2WebResourceResponse, L"{aafcc94f-fa27-48fd-97df-830ef75aaec9}"),
    IID_ROW(ICoreWebView2WebMessageReceivedEventArgs, L"{0f99a40c-e962-4207-9e92-e3d542eff849}"),
    IID_ROW(ICoreWebView2WebMessageReceivedEventHandler, L"{57213f19-00e6-49fa-8e07-898ea01ecbd2}"),
    IID_ROW(ICoreWebView2ExecuteScriptCompletedHandler, L"{49511172-cc67-4bca-9923-137112f4c4cc}"),
    IID_ROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, L"{b99369f3-9b11-47b5-bc6f-8e7895fcea17}"),
    IID_ROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, L"{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}"),
    IID_ROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, L"{6c4819f3-c9b7-4260-8127-c9f5bde7f68c}"),
    IID_ROW(ICoreWebView2ProcessFailedEventArgs, L"{8155a9a4-1474-4a86-8cae-151b0fa6b8ca}"),
    IID_ROW(ICoreWebView2ProcessFailedEventHandler, L"{79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}"),
    IID_ROW(ICoreWebView2Deferral, L"{c10e7f7b-b585-46f0-a623-8befbf3e4ee0}"),
    IID_ROW(ICoreWebView2ContentLoadingEventArgs, L"{0c8a1275-9b6b-4901-87ad-70df25bafa6e}"),
    IID_ROW(ICoreWebView2ContentLoadingEventHandler, L"{364471e7-f2be-4910-bdba-d72077d51c4b}"),
    IID_ROW(ICoreWebView2NewBrowserVersionAvailableEventHandler, L"{f9a2976e-d34e-44fc-adee-81b6b57ca914}"),
    IID_ROW(ICoreWebView2Environment5, L"{319e423d-e0d7-4b8d-9254-ae9475de9b17}"),
    IID_ROW(ICoreWebView2BrowserProcessExitedEventHandler, L"{fa504257-a216-4911-a860-fe8825712861}"),
    IID_ROW(ICoreWebView2BrowserProcessExitedEventArgs, L"{1f00663f-af8c-4782-9cdd-dd01c52e34cb}"),
    IID_ROW(ICoreWebView2_4, L"{20d02d59-6df2-42dc-bd06-f98a694b1302}"),
    IID_ROW(ICoreWebView2PermissionRequestedEventHandler, L"{15e1c6a3-c72a-4df3-91d7-d097fbec6bfd}"),
    IID_ROW(ICoreWebView2PermissionRequestedEventArgs, L"{973ae2ef-ff18-4894-8fb2-3c758f046810}"),
    IID_ROW(ICoreWebView2PermissionRequestedEventArgs2, L"{74d7127f-9de6-4200-8734-42d6fb4ff741}"),
    IID_ROW(ICoreWebView2PermissionRequestedEventArgs3, L"{e61670bc-3dce-4177-86d2-c629ae3cb6ac}"),
    IID_ROW(ICoreWebView2WindowCloseRequestedEventHandler, L"{5c19e9e0-092f-486b-affa-ca8231913039}"),
    IID_ROW(ICoreWebView2DownloadStartingEventHandler, L"{efedc989-c396-41ca-83f7-07f845a55724}"),
    IID_ROW(ICoreWebView2DownloadStartingEventArgs, L"{e99bbe21-43e9-4544-a732-282764eafa60}"),
    IID_ROW(ICoreWebView2DownloadOperation, L"{3d6b6cf2-afe1-44c7-a995-c65117714336}"),
    IID_ROW(ICoreWebView2Settings, L"{e562e4f0-d7fa-43ac-8d71-c05150499f00}"),
    IID_ROW(ICoreWebView2AcceleratorKeyPressedEventArgs, L"{9f760f8a-fb79-42be-9990-7b56900fa9c7}"),
    IID_ROW(ICoreWebView2AcceleratorKeyPressedEventHandler, L"{b29c7e28-fa79-41a8-8e44-65811c76dcb2}"),
    IID_ROW(ICoreWebView2NavigationCompletedEventArgs2, L"{fdf8b738-ee1e-4db2-a329-8d7d7b74d792}"),
    IID_ROW(ICoreWebView2_11, L"{0be78e56-c193-4051-b943-23b460c08bdb}"),
    IID_ROW(ICoreWebView2_14, L"{6daa4f10-4a90-4753-8898-77c5df534165}"),
    IID_ROW(ICoreWebView2ContextMenuRequestedEventHandler, L"{04d3fe1d-ab87-42fb-a898-da241d35b63c}"),
    IID_ROW(ICoreWebView2ContextMenuRequestedEventArgs, L"{a1d309ee-c03f-11eb-8529-0242ac130003}"),
    IID_ROW(ICoreWebView2ContextMenuItemCollection, L"{f562a2f5-c415-45cf-b909-d4b7c1e276d3}"),
    IID_ROW(ICoreWebView2ContextMenuItem, L"{7aed49e3-a93f-497a-811c-749c6b6b6c65}"),
    IID_ROW(ICoreWebView2ServerCertificateErrorDetectedEventHandler, L"{969b3a26-d85e-4795-8199-fef57344da22}"),
    IID_ROW(ICoreWebView2ServerCertificateErrorDetectedEventArgs, L"{012193ed-7c13-48ff-969d-a84c1f432a14}"),
    IID_ROW(ICoreWebView2StateChangedEventHandler, L"{81336594-7ede-4ba9-bf71-acf0a95b58dd}"),
};
// clang-format on
#undef IID_ROW

// The cast to unsigned char keeps std::tolower away from negative char values. Ids from the rows
// and from the sheet both pass through here, so hex case never decides a match.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The sheet's ids by interface name: each "ICoreWebView2… {id}" on one line, whether a heading,
// a table row or a sentence. Empty when the sheet is not beside the checkout.
const std::map<std::string, std::set<std::string>>& sheet_ids() {
  // Built once on first call and shared by every parameterised case.
  static const auto ids = [] {
    std::map<std::string, std::set<std::string>> found;
    // A missing file leaves the stream failed, getline reads nothing, and the map stays empty,
    // which is the skip condition below.
    std::ifstream sheet(std::filesystem::path(kestrova_test::windows_path(KESTROVA_ABI_SHEET)));
    // Matches an interface name, then the fewest characters that are not braces, then the first
    // braced 36-character id. Because braces are excluded in between, a name never pairs with an
    // id past another id. Example: "ICoreWebView2Settings interface {e562e4f0-…}" gives the key
    // ICoreWebView2Settings.
    const std::regex pair(R"((ICoreWebView2\w*)[^{}]*?(\{[0-9A-Fa-f-]{36}\}))");
    for (std::string line; std::getline(sheet, line);) {
      // Every match on the line is taken, so a line naming two interfaces with their ids records
      // both.
      for (std::sregex_iterator at(line.begin(), line.end(), pair), end; at != end; ++at) {
        // A set per name: if the sheet gives one name two different ids, the set has two entries
        // and the comparison in the test fails.
        found[(*at)[1]].insert(lower((*at)[2]));
      }
    }
    return found;
  }();
  return ids;
}

class InterfaceIds : public testing::TestWithParam<IidCase> {};

TEST_P(InterfaceIds, MatchTheRuntimesDefinitions) {
  IID parsed{};
  // A malformed row fails here, before any comparison.
  ASSERT_EQ(IIDFromString(GetParam().text, &parsed), S_OK);
  // This check runs even when no sheet is present, because the skip comes after it.
  EXPECT_TRUE(IsEqualIID(parsed, *GetParam().iid)) << "the constant differs from the row";
  if (sheet_ids().empty()) GTEST_SKIP() << "no sheet at " << KESTROVA_ABI_SHEET;
  const auto found = sheet_ids().find(std::string(GetParam().name));
  ASSERT_NE(found, sheet_ids().end()) << "the sheet names no id for it";
  // The row's text goes through the same lower-casing as the sheet's ids before they are compared.
  const std::string text = lower(shell::win32::to_utf8(GetParam().text));
  // The whole set is compared, so the sheet must give this name exactly one id, and it must be the
  // row's.
  EXPECT_EQ(found->second, std::set<std::string>{text});
}

// One test instance for each row of the table.
INSTANTIATE_TEST_SUITE_P(Declared, InterfaceIds, testing::ValuesIn(DECLARED_IIDS));

TEST(InterfaceIdTable, HasARowForEveryIdTheHeadersDeclare) {
  std::set<std::string> rows;
  // The names stored in the rows, without the IID_ prefix.
  for (const IidCase& row : DECLARED_IIDS) rows.emplace(row.name);
  // Matches declarations written as "IID IID_Name =". The word boundary keeps a longer type name
  // ending in IID from matching, and because the whole file is one string, \s+ can span line
  // breaks.
  const std::regex declared(R"(\bIID\s+IID_(\w+)\s*=)");
  int headers = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(kestrova_test::windows_path(KESTROVA_ABI_HEADERS))) {
    // Only .h files in the directory are read.
    if (entry.path().extension() != ".h") continue;
    ++headers;
    std::ifstream file(entry.path());
    // Reads the whole file into one string so a declaration split over lines is still found.
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    for (std::sregex_iterator at(text.begin(), text.end(), declared), end; at != end; ++at) {
      // Names the header and the id, so a new declaration without a row shows exactly what to add.
      EXPECT_TRUE(rows.contains((*at)[1])) << entry.path().filename().string() << " declares IID_"
                                           << (*at)[1] << ", which has no row here";
    }
  }
  // Without this count, a wrong or empty directory would let the test pass having checked nothing.
  EXPECT_GT(headers, 0) << "no headers at " << KESTROVA_ABI_HEADERS;
}

// Only the runtime's notifications kind can reach the player's question: every other kind, and a
// value a newer runtime sends that this program does not know, is "other" and refused.
struct KindCase {
  // The value the runtime passes in its permission event.
  wv2::PermissionKind runtime;
  // What permission_kind_of must turn it into.
  shell::PermissionKind program;
};
class PermissionKinds : public testing::TestWithParam<KindCase> {};

TEST_P(PermissionKinds, MapToTheProgramsKinds) {
  // The runtime value is printed so a failing case names its input.
  EXPECT_EQ(permission_kind_of(GetParam().runtime), GetParam().program)
      << "runtime kind " << GetParam().runtime;
}

// Most rows expect this, so it is spelled once.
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
