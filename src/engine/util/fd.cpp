#include "engine/util/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace korvel {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<void> Fd::close() {
  const int f = release();
  if (f >= 0 && ::close(f) != 0 && errno != EINTR) return std::unexpected(Error::from_errno());
  return {};
}

}  // namespace korvel
