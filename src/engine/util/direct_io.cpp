#include "engine/util/direct_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace korvel::direct_io {

AlignedBuffer::AlignedBuffer(size_t size)
    : p_(static_cast<char*>(
          std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))),
      size_(size) {
  if (!p_) throw std::bad_alloc();
  std::memset(p_, 0, size);
}

AlignedBuffer::~AlignedBuffer() {
  std::free(p_);
}

Result<File> open(const std::filesystem::path& path, int flags, unsigned mode) {
  File f;
  int fd = ::open(path.c_str(), flags | O_DIRECT | O_CLOEXEC, mode);
  if (fd >= 0) {
    f.fd = process::Fd(fd);
    f.direct = true;
    return f;
  }
  if (errno != EINVAL) return std::unexpected(Error::from_errno(errno));
  // The kernel creates the file before the file system refuses O_DIRECT; under O_EXCL it would
  // now count as taken, and it is ours (an existing file fails with EEXIST before that).
  if ((flags & O_CREAT) && (flags & O_EXCL)) ::unlink(path.c_str());
  fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));
  f.fd = process::Fd(fd);
  return f;
}

Result<void> stop_direct(File& file) {
  if (!file.direct) return {};
  const int flags = ::fcntl(file.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd.get(), F_SETFL, flags & ~O_DIRECT) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  file.direct = false;
  return {};
}

void drop_cache(int fd) {
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace korvel::direct_io
