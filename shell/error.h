// Errors cross every shell boundary as values, never as exceptions.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace shell {

struct Error {
  std::string message;  // names the cause, e.g. "window 'main': WebView2 runtime not found"
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace shell
