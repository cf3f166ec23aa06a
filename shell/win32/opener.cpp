/*
 * Opens an address with the system's handler. A plain directory is first shown selected in a file
 * manager window, with "explore" on the folder class as the fallback; any other address goes to
 * ShellExecuteExW with the default record.
 */
#include "shell/win32/opener.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "shell/win32/text.h"

namespace shell::win32 {

// A build where the record has another size, such as a 32-bit one, stops here.
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the x86-64 record is 112 bytes");

SHELLEXECUTEINFOW shell_execute_record(const wchar_t* file) {
  SHELLEXECUTEINFOW record{};
  record.cbSize = sizeof record;
  record.fMask = 0;
  record.hwnd = nullptr;
  record.lpVerb = nullptr;
  record.lpFile = file;
  record.lpParameters = nullptr;
  record.lpDirectory = nullptr;
  record.nShow = SW_SHOWNORMAL;
  record.lpClass = nullptr;
  return record;
}

SHELLEXECUTEINFOW explore_folder_record(const wchar_t* file) {
  SHELLEXECUTEINFOW record = shell_execute_record(file);
  record.fMask = SEE_MASK_CLASSNAME;
  record.lpVerb = L"explore";
  record.lpClass = L"folder";
  return record;
}

namespace {

bool is_plain_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Reparse points such as junctions and links are left out, so they go to ShellExecuteExW
  // unchanged.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool reveal_directory(const std::wstring& path) {
  // An already initialised thread gets S_FALSE, which still counts as success and is balanced
  // below; a failure such as a different apartment mode is not uninitialised.
  const HRESULT init = CoInitialize(nullptr);
  bool shown = false;
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n != 0) {
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    // The first call counts the terminating null and the second does not, so written < n shows the
    // path fitted.
    if (written != 0 && written < n) {
      full.resize(written);
      if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(full.c_str()); item != nullptr) {
        // The folder itself is the one item to select.
        PCUITEMID_CHILD selection[] = {item};
        shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 1, selection, 0));
        ILFree(item);
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return shown;
}

}  // namespace

Status open_with_system(std::string_view address) {
  const std::wstring file = to_wide(address);
  SHELLEXECUTEINFOW record{};
  if (is_plain_directory(file)) {
    if (reveal_directory(file)) return {};
    record = explore_folder_record(file.c_str());
  } else {
    record = shell_execute_record(file.c_str());
  }
  if (!ShellExecuteExW(&record)) return std::unexpected(last_error("ShellExecuteExW"));
  return {};
}

}  // namespace shell::win32
