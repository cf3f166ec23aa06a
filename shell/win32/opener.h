// Hands an address to the system's default handler (ShellExecuteExW), or reveals a directory.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string_view>

#include "shell/error.h"

namespace shell::win32 {

// The record for one address: no mask, no owner, default verb, no parameters or directory,
// shown normally. The directory fallback opens the address as a folder with "explore"; for
// lpClass to be read at all, fMask then has to carry SEE_MASK_CLASSNAME.
SHELLEXECUTEINFOW shell_execute_record(const wchar_t* file);
SHELLEXECUTEINFOW explore_folder_record(const wchar_t* file);

// A directory (not a reparse point) is shown in the file manager; anything else goes to
// ShellExecuteExW unchanged.
Status open_with_system(std::string_view address);

}  // namespace shell::win32
