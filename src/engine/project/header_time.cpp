#include "engine/project/header_time.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace korvel::project {

namespace {

using ingest::clock::LocalTime;

// The first bytes of a file, read at once, and any further range read when asked. Closes the
// file when it goes.
class Header {
 public:
  explicit Header(const fs::path& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return;
    head_.resize(kHead);
    const ssize_t n = read_at(0, head_.data(), head_.size());
    head_.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ~Header() {
    if (fd_ >= 0) ::close(fd_);
  }
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  bool open() const { return fd_ >= 0; }

  // `n` bytes at `offset` into `out`; false when the file is shorter or cannot be read.
  bool read(uint64_t offset, size_t n, uint8_t* out) const {
    if (offset + n < offset) return false;
    if (offset + n <= head_.size()) {
      std::memcpy(out, head_.data() + offset, n);
      return true;
    }
    return read_at(offset, out, n) == static_cast<ssize_t>(n);
  }

 private:
  static constexpr size_t kHead = 64 * 1024;

  ssize_t read_at(uint64_t offset, uint8_t* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }

  int fd_ = -1;
  std::vector<uint8_t> head_;
};

// What a walk through one file's metadata found: the DateTimeOriginal values in the standard
// form, and whether anything was seen that leaves the value ExifTool gives in doubt.
struct Found {
  std::vector<LocalTime> times;
  bool doubt = false;
};

bool contains(const std::vector<uint8_t>& bytes, std::string_view what) {
  return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

// A TIFF structure of `size` bytes at `base` in the file: a JPEG's EXIF block, or the whole of a
// TIFF-based raw file. Offsets inside it count from `base`.
class Tiff {
 public:
  Tiff(const Header& file, uint64_t base, uint64_t size, Found& found)
      : file_(file), base_(base), size_(size), found_(found) {}

  void walk() {
    std::array<uint8_t, 8> h{};
    if (!get(0, h.size(), h.data())) return doubt();
    if (h[0] == 'I' && h[1] == 'I') {
      little_ = true;
    } else if (h[0] == 'M' && h[1] == 'M') {
      little_ = false;
    } else {
      return doubt();
    }
    if (u16(h.data() + 2) != 42) return doubt();
    // IFD0 and the chain after it (IFD1, and the further images of raw files).
    uint64_t next = u32(h.data() + 4);
    for (int n = 0; next != 0 && !found_.doubt; ++n) {
      if (n >= kMaxIfds) return doubt();
      next = ifd(next, 0);
    }
  }

 private:
  static constexpr int kMaxIfds = 32;
  static constexpr int kMaxDepth = 4;
  static constexpr uint16_t kMaxEntries = 1000;

  // Tags whose value is, or points to, more IFDs read with the EXIF tag table.
  static bool sub_ifd(uint16_t tag) {
    return tag == 0x8769 /* ExifIFD */ || tag == 0x014A /* SubIFDs */ ||
           tag == 0xA005 /* InteropIFD */;
  }

  void doubt() { found_.doubt = true; }

  bool get(uint64_t offset, size_t n, uint8_t* out) const {
    if (offset > size_ || n > size_ - offset) return false;
    return file_.read(base_ + offset, n, out);
  }
  uint16_t u16(const uint8_t* p) const {
    return little_ ? static_cast<uint16_t>(p[0] | p[1] << 8)
                   : static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  uint32_t u32(const uint8_t* p) const {
    return little_ ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                   : static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
  }

  // Reads the IFD at `offset`; gives the offset of the next IFD in its chain (0: none).
  uint64_t ifd(uint64_t offset, int depth) {
    if (depth > kMaxDepth || !seen_.insert(offset).second) {
      doubt();
      return 0;
    }
    std::array<uint8_t, 2> count_bytes{};
    if (!get(offset, 2, count_bytes.data())) {
      doubt();
      return 0;
    }
    const uint16_t count = u16(count_bytes.data());
    if (count > kMaxEntries) {
      doubt();
      return 0;
    }
    std::vector<uint8_t> entries(size_t{count} * 12 + 4);
    if (!get(offset + 2, entries.size(), entries.data())) {
      doubt();
      return 0;
    }
    for (uint16_t i = 0; i < count && !found_.doubt; ++i) {
      const uint8_t* e = entries.data() + size_t{i} * 12;
      const uint16_t tag = u16(e);
      const uint16_t type = u16(e + 2);
      const uint32_t n = u32(e + 4);
      if (tag == 0x9003) {
        date(type, n, e + 8);
      } else if (tag == 0x02BC) {
        xmp(n, e + 8);
      } else if (sub_ifd(tag)) {
        // A LONG or IFD offset, or a list of them (SubIFDs).
        if ((type != 4 && type != 13) || n == 0 || n > 16) {
          doubt();
          continue;
        }
        std::vector<uint8_t> list(size_t{n} * 4);
        if (n == 1) {
          std::memcpy(list.data(), e + 8, 4);
        } else if (!get(u32(e + 8), list.size(), list.data())) {
          doubt();
          continue;
        }
        for (uint32_t k = 0; k < n && !found_.doubt; ++k) {
          uint64_t chained = u32(list.data() + size_t{k} * 4);
          for (int m = 0; chained != 0 && !found_.doubt; ++m) {
            if (m >= kMaxIfds) {
              doubt();
              break;
            }
            chained = ifd(chained, depth + 1);
            // Only SubIFDs chain on; an EXIF or interoperability IFD's next pointer is unused.
            if (tag != 0x014A) break;
          }
        }
      }
    }
    return u32(entries.data() + size_t{count} * 12);
  }

  // A DateTimeOriginal entry: ASCII, the 19 bytes of "YYYY:MM:DD HH:MM:SS", and nothing after
  // them but NUL bytes.
  void date(uint16_t type, uint32_t n, const uint8_t* value) {
    if (type != 2 || n < 19 || n > 64) return doubt();
    std::array<uint8_t, 64> text{};
    if (!get(u32(value), n, text.data())) return doubt();
    for (uint32_t k = 19; k < n; ++k)
      if (text[k] != 0) return doubt();
    const auto t = ingest::clock::parse_exif_time(
        std::string_view(reinterpret_cast<const char*>(text.data()), 19));
    if (!t) return doubt();
    found_.times.push_back(*t);
  }

  // An XMP packet inside the TIFF structure: doubtful when it names a DateTimeOriginal.
  void xmp(uint32_t n, const uint8_t* value) {
    if (n <= 4) return;
    if (n > (4u << 20)) return doubt();
    std::vector<uint8_t> packet(n);
    if (!get(u32(value), n, packet.data())) return doubt();
    if (contains(packet, "DateTimeOriginal")) doubt();
  }

  const Header& file_;
  uint64_t base_;
  uint64_t size_;
  Found& found_;
  bool little_ = true;
  std::set<uint64_t> seen_;
};

void walk_jpeg(const Header& file, Found& found) {
  static constexpr std::string_view exif("Exif\0\0", 6);
  static constexpr std::string_view xmp("http://ns.adobe.com/xap/1.0/\0", 29);
  uint64_t at = 2;
  bool had_exif = false;
  for (int segments = 0; !found.doubt; ++segments) {
    if (segments > 256) return void(found.doubt = true);
    std::array<uint8_t, 4> m{};
    if (!file.read(at, 2, m.data())) return void(found.doubt = true);
    if (m[0] != 0xFF) return void(found.doubt = true);
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint8_t marker = m[1];
    // The image data or its end: no more metadata segments before it.
    if (marker == 0xDA || marker == 0xD9) return;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (!file.read(at + 2, 2, m.data() + 2)) return void(found.doubt = true);
    const uint32_t length = static_cast<uint32_t>(m[2]) << 8 | m[3];
    if (length < 2) return void(found.doubt = true);
    const uint64_t payload = at + 4;
    const uint32_t size = length - 2;
    if (marker == 0xE1) {
      std::array<uint8_t, 29> id{};
      const size_t have = std::min<size_t>(size, id.size());
      if (!file.read(payload, have, id.data())) return void(found.doubt = true);
      const std::string_view head(reinterpret_cast<const char*>(id.data()), have);
      if (head.starts_with(exif)) {
        // A second EXIF block could carry another value; which one ExifTool keeps is its own
        // rule, so such a file waits for it.
        if (had_exif) return void(found.doubt = true);
        had_exif = true;
        Tiff(file, payload + exif.size(), size - exif.size(), found).walk();
      } else if (head.starts_with(xmp)) {
        std::vector<uint8_t> packet(size);
        if (!file.read(payload, size, packet.data())) return void(found.doubt = true);
        if (contains(packet, "DateTimeOriginal")) found.doubt = true;
      } else if (head.starts_with("http://ns.adobe.com/xmp/extension/")) {
        found.doubt = true;  // an extended XMP packet, whose parts may hold one
      }
    } else if (marker == 0xED) {
      found.doubt = true;  // a Photoshop block may hold EXIF or XMP of its own
    }
    at = payload + size;
  }
}

}  // namespace

std::optional<LocalTime> header_capture_time(const fs::path& path, MediaKind kind) {
  if (kind != MediaKind::Jpeg && kind != MediaKind::Raw) return std::nullopt;
  Header file(path);
  if (!file.open()) return std::nullopt;
  std::array<uint8_t, 4> magic{};
  if (!file.read(0, magic.size(), magic.data())) return std::nullopt;
  Found found;
  if (magic[0] == 0xFF && magic[1] == 0xD8) {
    walk_jpeg(file, found);
  } else if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
             (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)) {
    Tiff(file, 0, UINT64_MAX / 2, found).walk();
  } else {
    return std::nullopt;
  }
  if (found.doubt || found.times.empty()) return std::nullopt;
  // The same value written in several IFDs is one value; different ones leave it in doubt.
  if (std::any_of(found.times.begin(), found.times.end(),
                  [&](const LocalTime& t) { return t != found.times.front(); }))
    return std::nullopt;
  return found.times.front();
}

std::vector<std::optional<LocalTime>> header_capture_times(
    size_t count, const std::function<HeaderFile(size_t)>& file_of, unsigned threads,
    const std::function<bool()>& stop) {
  std::vector<std::optional<LocalTime>> out(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    while (!(stop && stop())) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      const HeaderFile f = file_of(i);
      if (f.path) out[i] = header_capture_time(*f.path, f.kind);
    }
  };
  // A thread for every 64 files at most: a small folder is read on the caller's thread alone.
  const size_t useful = std::max<size_t>(1, count / 64);
  const unsigned n = static_cast<unsigned>(std::clamp<size_t>(useful, 1, std::max(1u, threads)));
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < n; ++t) helpers.emplace_back(work);
    work();
  }
  return out;
}

std::vector<std::optional<LocalTime>> header_capture_times(const std::vector<Bundle>& bundles,
                                                           unsigned threads,
                                                           const std::function<bool()>& stop) {
  return header_capture_times(
      bundles.size(),
      [&](size_t i) {
        const Bundle& b = bundles[i];
        return HeaderFile{b.files.empty() ? nullptr : &b.files.front(), b.kind};
      },
      threads, stop);
}

}  // namespace korvel::project
