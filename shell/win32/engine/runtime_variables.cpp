/*
 * Deletes each listed variable from this process's environment by setting it to null.
 */
#include "shell/win32/engine/runtime_variables.h"

#include <windows.h>

namespace shell::win32 {

void clear_widening_runtime_variables() {
  for (const wchar_t* name : CLEARED_RUNTIME_VARIABLES) SetEnvironmentVariableW(name, nullptr);
}

}  // namespace shell::win32
