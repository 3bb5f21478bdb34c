#include "engine/util/error.hpp"

#include <cstring>

namespace korvel {

std::string Error::system_text(int errno_code) {
  // The message style of the system's own tools, with the number for support.
  return fmt::format("{} (os error {})", std::strerror(errno_code), errno_code);
}

Error Error::from_errno(int errno_code) {
  return Error(system_text(errno_code), errno_code);
}

Error Error::from_errno(std::string_view context, int errno_code) {
  return Error(fmt::format("{}: {}", context, system_text(errno_code)), errno_code);
}

}  // namespace korvel
