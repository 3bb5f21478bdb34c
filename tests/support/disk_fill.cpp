/*
 * Uses up real disk space for out-of-space tests: one function writes until the file system takes
 * no more and then trims the filler, the other streams a requested number of bytes in blocks.
 */
#include "support/disk_fill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace korvel::test {

bool fill_leaving_pages(const std::filesystem::path& dir, size_t pages) {
  const std::filesystem::path filler = dir / "filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string page(4096, 'x');
  off_t size = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    size += static_cast<off_t>(page.size());
  }
  // With 10 whole pages written and 3 asked for, 28672 of 40960 bytes stay. Asking for more pages
  // than were written makes this negative, and the result false.
  const off_t keep = size - static_cast<off_t>(pages * page.size());
  const bool ok = keep >= 0 && ::ftruncate(fd, keep) == 0;
  return ::close(fd) == 0 && ok;
}

void write_bytes(const std::filesystem::path& file, uint64_t bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  const std::string block(1 << 20, 'o');
  for (uint64_t left = bytes; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

}  // namespace korvel::test
