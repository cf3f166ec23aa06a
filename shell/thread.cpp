/*
 * Runs a callable on a new thread whose stack size the caller picks, and blocks until it finishes.
 * The platform entry function gets a pointer to the std::function and calls it; because the caller
 * joins before returning, the function object can live on the caller's stack. When creation fails,
 * the system's error text or code comes back as a Status.
 */
#include "shell/thread.h"

#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>

#include <cstring>
#endif

namespace shell {
namespace {

#ifdef _WIN32
// Casts the opaque argument back to the std::function passed at creation and runs it.
DWORD WINAPI thread_main(LPVOID context) {
  (*static_cast<std::function<void()>*>(context))();
  return 0;
}
#else
void* thread_main(void* context) {
  (*static_cast<std::function<void()>*>(context))();
  return nullptr;
}
#endif

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // The caller waits for the thread, so the work can stay in this frame.
#ifdef _WIN32
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, &work,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return fail("CreateThread failed with error " + std::to_string(GetLastError()));
  }
  // Waits with no timeout; the handle is closed only after the thread has ended.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return fail(std::string("pthread_attr_init: ") + std::strerror(error));
  }
  // Destroys the attributes on every return path, including the errors below.
  const std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attributes_guard(
      &attributes, pthread_attr_destroy);
  // Fails, e.g. with EINVAL, when the size is below the system's minimum stack.
  if (const int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
    return fail(std::string("pthread_attr_setstacksize: ") + std::strerror(error));
  }
  pthread_t thread{};
  if (const int error = pthread_create(&thread, &attributes, thread_main, &work);
      error != 0) {
    return fail(std::string("pthread_create: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
#endif
  return {};
}

}  // namespace shell
