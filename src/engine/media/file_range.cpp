#include "engine/media/file_range.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

namespace korvel::media {

ReadFile::ReadFile(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}

std::optional<uint64_t> ReadFile::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

ssize_t ReadFile::read_some(uint64_t off, char* buf, size_t n) const {
  while (true) {
    const ssize_t got = ::pread(fd_.get(), buf, n, static_cast<off_t>(off));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool ReadFile::read_exact(uint64_t off, char* buf, size_t n) const {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = read_some(off + done, buf + done, n - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

Result<size_t> ReadFile::read_into(uint64_t off, std::string& out) const {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read_some(off + done, out.data() + done, out.size() - done);
    if (n < 0) return std::unexpected(Error::from_errno());
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<std::string> read_range(const std::filesystem::path& path, uint64_t offset,
                               uint64_t length) {
  const auto max_off = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > max_off || length > max_off - offset || length > SIZE_MAX)
    return std::unexpected(Error::from_errno(EINVAL));
  ReadFile f(path);
  if (!f.ok()) return std::unexpected(Error::from_errno());
  std::string out(static_cast<size_t>(length), '\0');
  auto got = f.read_into(offset, out);
  if (!got) return std::unexpected(got.error());
  if (*got != out.size()) {
    return std::unexpected(
        Error(fmt::format("the file ends before the {} bytes at offset {}", length, offset), EIO));
  }
  return out;
}

Result<std::string> read_head(const std::filesystem::path& path, size_t n) {
  ReadFile f(path);
  if (!f.ok()) return std::unexpected(Error::from_errno());
  std::string out(n, '\0');
  auto got = f.read_into(0, out);
  if (!got) return std::unexpected(got.error());
  out.resize(*got);
  return out;
}

}  // namespace korvel::media
