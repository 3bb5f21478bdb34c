// Reads and writes past the page cache: `O_DIRECT` with page-aligned buffers where the file system
// takes it, and where it refuses (`open` or the first transfer fails with EINVAL: some FUSE file
// systems, older tmpfs) plain I/O with the file's cached pages flushed and dropped before it is
// read, so the bytes still come from the device.
//
// Any thread; no shared state.
#pragma once

#include <cstddef>
#include <filesystem>

#include "engine/util/error.hpp"
#include "engine/util/process.hpp"

namespace korvel::direct_io {

// Alignment of buffers, file offsets and transfer lengths under O_DIRECT (a page; at least the
// logical block size of every device in use).
inline constexpr size_t alignment = 4096;

// A zero-filled buffer whose start is page-aligned. Throws std::bad_alloc when memory runs out.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size);
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  char* data() const { return p_; }
  size_t size() const { return size_; }

 private:
  char* p_;
  size_t size_;
};

// An open file and whether it bypasses the cache.
struct File {
  process::Fd fd;
  bool direct = false;
};

// `open(path, flags | O_DIRECT | O_CLOEXEC, mode)`; where the file system refuses O_DIRECT, the
// same open without it. With O_CREAT | O_EXCL the file that the refused open created is removed
// before the second open, so create-new semantics hold. Errors carry the system's errno.
Result<File> open(const std::filesystem::path& path, int flags, unsigned mode = 0666);

// Turns O_DIRECT off on an open file (before a transfer whose length is not a multiple of
// `alignment`, or after the file system refused one). Clears `file.direct`.
Result<void> stop_direct(File& file);

// Writes dirty pages of the file to the device and drops its cached pages, so the next reads come
// from the device (DONTNEED drops only clean pages). On tmpfs the pages are the data; nothing can
// be dropped there.
void drop_cache(int fd);

}  // namespace korvel::direct_io
