// Reading part of a file: a read-only descriptor with positioned reads, a byte range read
// exactly, or the first bytes of a file. Each reader opens its own descriptor; any thread. Errors
// carry the system's text and errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/util/error.hpp"
#include "engine/util/fd.hpp"

namespace korvel::media {

// A file opened read-only, closed on destruction; one thread at a time.
class ReadFile {
 public:
  explicit ReadFile(const std::filesystem::path& p);

  bool ok() const { return bool(fd_); }
  std::optional<uint64_t> size() const;
  // Up to `n` bytes at `off` in one read (retried when interrupted); -1 on error (errno set).
  ssize_t read_some(uint64_t off, char* buf, size_t n) const;
  // Exactly `n` bytes at `off`; false at the end of the file or on an error.
  bool read_exact(uint64_t off, char* buf, size_t n) const;
  // Reads from `off` until `out` is full or the file ends; the bytes read.
  Result<size_t> read_into(uint64_t off, std::string& out) const;

 private:
  Fd fd_;
};

// Exactly `length` bytes from `offset`; a file that ends sooner is the error "the file ends
// before the {} bytes at offset {}" (errno EIO).
Result<std::string> read_range(const std::filesystem::path& path, uint64_t offset, uint64_t length);

// Up to `n` bytes from the start of the file (fewer when it is shorter).
Result<std::string> read_head(const std::filesystem::path& path, size_t n);

}  // namespace korvel::media
