#include "engine/media/qt_atoms.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "engine/media/file_range.hpp"
#include "engine/util/text.hpp"

namespace korvel::media {

namespace {

constexpr size_t max_top_atoms = 64;
constexpr uint64_t max_moov = 64ull * 1024 * 1024;

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

uint64_t be64(const char* p) {
  return (uint64_t{be32(p)} << 32) | be32(p + 4);
}

bool printable(const char* type) {
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(type[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// One atom inside a space that ends at `end`: its header length and total size, or nothing when
// it is malformed (shorter than its header, overflowing, or reaching beyond `end`).
struct Header {
  uint64_t header = 8;
  uint64_t size = 0;
};

std::optional<Header> parse_header(std::string_view space, size_t pos) {
  if (space.size() - pos < 8) return std::nullopt;
  const char* p = space.data() + pos;
  Header h;
  const uint32_t s32 = be32(p);
  const uint64_t room = space.size() - pos;
  if (s32 == 1) {
    if (room < 16) return std::nullopt;
    h.header = 16;
    h.size = be64(p + 8);
  } else if (s32 == 0) {
    h.size = room;
  } else {
    h.size = s32;
  }
  if (h.size < h.header || h.size > room) return std::nullopt;
  return h;
}

}  // namespace

std::vector<Atom> top_atoms(const std::filesystem::path& path) {
  std::vector<Atom> out;
  ReadFile fd(path);
  if (!fd.ok()) return out;
  const auto file_size = fd.size();
  if (!file_size || *file_size < 8) return out;
  uint64_t off = 0;
  while (out.size() < max_top_atoms) {
    char buf[16];
    const ssize_t got = fd.read_some(off, buf, sizeof buf);
    if (got < 8) break;
    uint64_t size = be32(buf);
    if (size == 1) {
      // The 64-bit size must have been read in full; never compute it from missing bytes.
      if (got < 16) break;
      size = be64(buf + 8);
    } else if (size == 0) {
      size = *file_size - off;
    }
    if (!printable(buf + 4) || size < 8) break;
    Atom a;
    a.offset = off;
    std::memcpy(a.type.data(), buf + 4, 4);
    a.size = size;
    out.push_back(a);
    if (size > UINT64_MAX - off) break;
    off += size;
    if (off > *file_size || *file_size - off < 8) break;
  }
  return out;
}

namespace tmcd {

std::optional<std::string_view> child(std::string_view payload, std::string_view type) {
  size_t pos = 0;
  while (pos < payload.size()) {
    const auto h = parse_header(payload, pos);
    if (!h) return std::nullopt;
    if (payload.substr(pos + 4, 4) == type)
      return payload.substr(pos + h->header, h->size - h->header);
    pos += h->size;
  }
  return std::nullopt;
}

namespace {

// The frame numbers drop-frame numbering skips at the start of each minute but every tenth
// (2 at 30 frames per second, 4 at 60); 0 below 15 frames per second, where it is not used.
uint64_t dropped_per_minute(uint64_t fps) {
  return fps > 14 ? ((fps * 137) >> 11) % 32 : 0;
}

}  // namespace

std::string format_tc(uint32_t frame_in, uint32_t fps, bool drop) {
  const uint64_t r = fps == 0 ? 1 : fps;
  uint64_t frame = frame_in;
  auto div = [](uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; };
  if (drop && fps > 14) {
    const uint64_t d = dropped_per_minute(r);
    const uint64_t f10 = r * 600 - 9 * d;
    const uint64_t tens = div(frame, f10);
    const uint64_t rest = frame - tens * f10;
    uint64_t add = 9 * d * tens;
    if (rest >= d) add += d * div(rest - d, r * 60 - d);
    frame += add;
  }
  const uint64_t ff = frame % r;
  const uint64_t s = frame / r;
  return fmt::format("{:02}:{:02}:{:02}{}{:02}", (s / 3600) % 24, (s / 60) % 60, s % 60,
                     drop ? ';' : ':', ff);
}

std::optional<Timecode> parse_tc(std::string_view text, uint32_t fps) {
  std::array<uint64_t, 4> parts{};
  size_t count = 0;
  bool drop = false;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of(":;", start);
    const std::string_view part =
        korvel::text::trim(text.substr(start, end == std::string_view::npos ? end : end - start));
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || count == 4)
      return std::nullopt;
    parts[count++] = value;
    if (end == std::string_view::npos) break;
    drop = drop || text[end] == ';';
    start = end + 1;
  }
  if (count != 4) return std::nullopt;
  const uint64_t r = fps == 0 ? 1 : fps;
  const uint64_t minutes = parts[0] * 60 + parts[1];
  uint64_t frame = (minutes * 60 + parts[2]) * r + parts[3];
  if (drop) frame -= dropped_per_minute(r) * (minutes - minutes / 10);
  return Timecode{frame, drop};
}

std::optional<std::string> start_timecode(const std::filesystem::path& path) {
  ReadFile fd(path);
  if (!fd.ok()) return std::nullopt;
  const auto file_size = fd.size();
  if (!file_size || *file_size <= 7) return std::nullopt;

  // The top-level walk up to the first `moov`.
  uint64_t off = 0;
  uint64_t moov_payload = 0;
  uint64_t moov_size = 0;
  while (true) {
    if (*file_size - off < 8) return std::nullopt;
    char h[16];
    if (!fd.read_exact(off, h, 8)) return std::nullopt;
    uint64_t size = be32(h);
    uint64_t header = 8;
    if (size == 1) {
      if (*file_size - off < 16 || !fd.read_exact(off + 8, h + 8, 8)) return std::nullopt;
      size = be64(h + 8);
      header = 16;
      if (size < 16) return std::nullopt;
    } else if (size == 0) {
      size = *file_size - off;
    } else if (size < 8) {
      return std::nullopt;
    }
    if (size > *file_size - off) return std::nullopt;
    if (std::string_view(h + 4, 4) == "moov") {
      moov_payload = off + header;
      moov_size = size;
      break;
    }
    off += size;
  }
  if (moov_size > max_moov) return std::nullopt;
  std::string moov(moov_size - (moov_payload - off), '\0');
  if (!moov.empty() && !fd.read_exact(moov_payload, moov.data(), moov.size())) return std::nullopt;

  size_t pos = 0;
  const std::string_view children(moov);
  while (pos < children.size()) {
    const auto h = parse_header(children, pos);
    if (!h) return std::nullopt;
    const std::string_view type = children.substr(pos + 4, 4);
    const std::string_view payload = children.substr(pos + h->header, h->size - h->header);
    pos += h->size;
    if (type != "trak") continue;

    const auto mdia = child(payload, "mdia");
    if (!mdia) return std::nullopt;
    const auto hdlr = child(*mdia, "hdlr");
    if (!hdlr) return std::nullopt;
    if (hdlr->size() < 12 || hdlr->substr(8, 4) != "tmcd") continue;

    const auto minf = child(*mdia, "minf");
    if (!minf) return std::nullopt;
    const auto stbl = child(*minf, "stbl");
    if (!stbl) return std::nullopt;
    const auto stsd = child(*stbl, "stsd");
    if (!stsd || stsd->size() < 8 || stsd->size() - 8 < 33) return std::nullopt;
    if (stsd->substr(12, 4) != "tmcd") return std::nullopt;
    const uint32_t flags = be32(stsd->data() + 28);
    const auto frames = static_cast<uint8_t>((*stsd)[40]);

    uint64_t chunk = 0;
    if (auto stco = child(*stbl, "stco"); stco && stco->size() >= 12) {
      chunk = be32(stco->data() + 8);
    } else if (auto co64 = child(*stbl, "co64"); co64 && co64->size() >= 16) {
      chunk = be64(co64->data() + 8);
    } else {
      return std::nullopt;
    }
    char sample[4];
    if (!fd.read_exact(chunk, sample, 4)) return std::nullopt;
    if (frames == 0) return std::nullopt;
    return format_tc(be32(sample), frames, (flags & 1) != 0);
  }
  return std::nullopt;
}

}  // namespace tmcd

}  // namespace korvel::media
