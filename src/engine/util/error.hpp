// Error and Result: the failure type of every engine operation that can fail.
//
// An `Error` carries the sentence a user may read (`text()`), and optionally the errno of the
// system call behind it so callers can tell "missing" from other failures. Any thread.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace korvel {

struct Error {
  std::string message;
  int code = 0;  // errno of the failed system call, 0 when the error is not a system error

  Error() = default;
  explicit Error(std::string msg, int errno_code = 0) : message(std::move(msg)), code(errno_code) {}

  const std::string& text() const { return message; }

  // The system's text for an errno value, e.g. "No such file or directory (os error 2)".
  static std::string system_text(int errno_code);
  // An error from the current errno with the system's text.
  static Error from_errno(int errno_code = errno);
  // "{context}: {system text}".
  static Error from_errno(std::string_view context, int errno_code);
  bool is_not_found() const { return code == ENOENT; }
};

template <typename T>
using Result = std::expected<T, Error>;

// `return fail("Not enough space: {} needed", n);`
template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

}  // namespace korvel
