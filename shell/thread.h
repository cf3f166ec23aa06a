// Running a piece of work on a thread with a stack of a given size, and waiting for it.
#pragma once

#include <cstddef>
#include <functional>

#include "shell/error.h"

namespace shell {

// Fails (without running work) when the thread cannot be created.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace shell
