// The Atomos test: a small, bounded QuickTime box reader. It reads box headers with positioned
// reads and at most two user-data payloads of at most 256 KiB; every malformed size, truncation
// or read error ends the walk with "no". No state; any thread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/camera/layout.hpp"

namespace korvel::camera {

namespace {

constexpr uint64_t kMaxPayload = 262'144;
// A real movie has a handful of boxes per level; a file with more is not walked any further.
constexpr int kMaxBoxesPerLevel = 10'000;
constexpr std::string_view kTag = "Atomos";

class File {
 public:
  explicit File(const std::filesystem::path& p)
      : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::optional<uint64_t> size() const {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
  }
  // Reads exactly n bytes at off.
  bool read_at(uint64_t off, void* buf, size_t n) const {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
      const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(off));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
      off += static_cast<uint64_t>(r);
    }
    return true;
  }

 private:
  int fd_;
};

uint32_t be32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

struct Box {
  char type[4];
  uint64_t start;    // offset of the header
  uint64_t payload;  // offset of the payload
  uint64_t end;      // offset just past the box
};

// The box header at `off` inside a container ending at `limit`; nothing when it cannot be read,
// is smaller than its header or reaches past the container.
std::optional<Box> header_at(const File& f, uint64_t off, uint64_t limit) {
  if (off > limit || limit - off < 8) return std::nullopt;
  uint8_t h[16];
  if (!f.read_at(off, h, 8)) return std::nullopt;
  Box b{};
  std::memcpy(b.type, h + 4, 4);
  b.start = off;
  uint64_t size = be32(h);
  uint64_t header = 8;
  if (size == 1) {
    if (limit - off < 16 || !f.read_at(off + 8, h + 8, 8)) return std::nullopt;
    size = (uint64_t{be32(h + 8)} << 32) | be32(h + 12);
    header = 16;
  } else if (size == 0) {
    size = limit - off;
  }
  if (size < header || size > limit - off) return std::nullopt;
  b.payload = off + header;
  b.end = off + size;
  return b;
}

// The first box of `type` among the boxes from `first` to `limit`.
std::optional<Box> find_child(const File& f, uint64_t first, uint64_t limit, const char* type) {
  uint64_t off = first;
  for (int n = 0; n < kMaxBoxesPerLevel; ++n) {
    auto b = header_at(f, off, limit);
    if (!b) return std::nullopt;
    if (std::memcmp(b->type, type, 4) == 0) return b;
    off = b->end;
    if (limit - off < 8) return std::nullopt;
  }
  return std::nullopt;
}

// Reads a payload of at most 256 KiB and looks for the tag; nothing when it is larger or fails.
std::optional<bool> payload_has_tag(const File& f, const Box& b) {
  const uint64_t len = b.end - b.payload;
  if (len > kMaxPayload) return std::nullopt;
  std::vector<char> buf(len);
  if (len > 0 && !f.read_at(b.payload, buf.data(), len)) return std::nullopt;
  return std::search(buf.begin(), buf.end(), kTag.begin(), kTag.end()) != buf.end();
}

}  // namespace

bool has_atomos_tag(const std::filesystem::path& path) {
  File f(path);
  if (!f.ok()) return false;
  const auto size = f.size();
  if (!size || *size < 8) return false;
  const auto moov = find_child(f, 0, *size, "moov");
  if (!moov) return false;
  if (auto udta = find_child(f, moov->payload, moov->end, "udta")) {
    if (payload_has_tag(f, *udta).value_or(false)) return true;
  }
  const auto meta = find_child(f, moov->payload, moov->end, "meta");
  if (!meta) return false;
  return payload_has_tag(f, *meta).value_or(false);
}

}  // namespace korvel::camera
