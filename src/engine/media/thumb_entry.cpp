#include "engine/media/thumb_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "engine/media/color.hpp"
#include "engine/media/image_codec.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/util/files.hpp"
#include "engine/util/media_kind.hpp"
#include "engine/util/text.hpp"

namespace korvel::media::thumbs {

namespace {

std::string path_text(const fs::path& p) {
  return text::lossy_utf8(p.native());
}

bool is_app_or_comment(uint8_t m) {
  return (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

uint8_t byte_at(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

}  // namespace

Result<Stamp> stamp_of(const fs::path& media) {
  struct stat st {};
  if (::stat(media.c_str(), &st) != 0) return std::unexpected(Error::from_errno());
  Stamp s;
  s.size = static_cast<uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    s.mtime_ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                 static_cast<uint64_t>(st.st_mtim.tv_nsec);
  }
  return s;
}

std::string thumb_key(const fs::path& media, const Stamp& stamp, uint8_t orientation) {
  const bool video = kind_from_path(media) == MediaKind::Video;
  return fmt::format("v2|{}|{}|{}|{}|{}{}", path_text(media), stamp.size, stamp.mtime_ns,
                     orientation, thumb_size, video ? "|t1" : "");
}

std::string peaks_key(const fs::path& media, const Stamp& stamp) {
  return fmt::format("peaks1|{}|{}|{}", path_text(media), stamp.size, stamp.mtime_ns);
}

std::string tracks_key(const fs::path& media, const Stamp& stamp) {
  return fmt::format("tracks1|{}|{}|{}", path_text(media), stamp.size, stamp.mtime_ns);
}

std::string thumb_name(std::string_view key) {
  return fnv1a64_hex(key) + ".jpg";
}

std::string peaks_name(std::string_view key) {
  return fnv1a64_hex(key) + ".peaks";
}

Image fit_thumbnail(Image picture) {
  Image rgb = to_rgb8(std::move(picture));
  const auto [w, h] = box_size(rgb.width, rgb.height, thumb_size);
  return resampled(rgb, w, h);
}

Result<std::string> embed_profile(std::string_view jpeg, std::string_view segments) {
  if (jpeg.size() < 2 || byte_at(jpeg, 0) != 0xFF || byte_at(jpeg, 1) != 0xD8)
    return std::unexpected(Error("not a JPEG", EINVAL));
  size_t pos = 2, insert = 2;
  bool leading = true, has_profile = false;
  while (jpeg.size() - pos >= 2 && byte_at(jpeg, pos) == 0xFF &&
         is_app_or_comment(byte_at(jpeg, pos + 1))) {
    const uint8_t marker = byte_at(jpeg, pos + 1);
    if (jpeg.size() - pos < 4) return std::unexpected(Error("malformed JPEG segment", EINVAL));
    const size_t len = (size_t{byte_at(jpeg, pos + 2)} << 8) | byte_at(jpeg, pos + 3);
    if (len < 2 || jpeg.size() - pos - 2 < len)
      return std::unexpected(Error("malformed JPEG segment", EINVAL));
    if (marker == 0xE2 && len >= 14 &&
        jpeg.substr(pos + 4, 12) == std::string_view("ICC_PROFILE\0", 12))
      has_profile = true;
    pos += 2 + len;
    if (leading && (marker == 0xE0 || marker == 0xE1)) {
      insert = pos;
    } else {
      leading = false;
    }
  }
  if (has_profile) return std::string(jpeg);
  std::string out;
  out.reserve(jpeg.size() + segments.size());
  out.append(jpeg.substr(0, insert));
  out.append(segments);
  out.append(jpeg.substr(insert));
  return out;
}

ThumbResult<std::string> encode_thumbnail(const Image& fitted,
                                          const std::optional<std::string>& icc) {
  std::string segments;
  if (icc && !icc->empty()) {
    auto segs = color::icc_segments(*icc);
    if (!segs) return std::unexpected(ThumbError::io(segs.error().text()));
    segments = std::move(*segs);
  }
  auto jpeg = codec::encode_jpeg(fitted, thumb_quality);
  if (!jpeg) return std::unexpected(ThumbError::io(jpeg.error().text()));
  auto out = embed_profile(*jpeg, segments);
  if (!out) return std::unexpected(ThumbError::io(out.error()));
  return std::move(*out);
}

std::optional<std::string> peaks_entry(const audio::Rows& rows) {
  if (rows.empty() || rows.back().size() != peaks_bytes) return std::nullopt;
  return std::string(rows.back().begin(), rows.back().end());
}

std::optional<std::string> tracks_entry(const audio::Rows& rows) {
  if (rows.empty() || rows.size() > 255) return std::nullopt;
  std::string out(1, static_cast<char>(rows.size()));
  out.reserve(1 + rows.size() * lane_bytes);
  for (const auto& r : rows) {
    if (r.size() != lane_bytes) return std::nullopt;
    out.append(r.begin(), r.end());
  }
  return out;
}

std::optional<Decoded> read_thumbnail(const fs::path& entry) {
  auto bytes = files::read_all(entry);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  // libjpeg decodes a cut-off file with a warning; without its end-of-image marker the entry was
  // not written whole.
  if (byte_at(*bytes, bytes->size() - 2) != 0xFF || byte_at(*bytes, bytes->size() - 1) != 0xD9)
    return std::nullopt;
  auto d = codec::decode_jpeg(*bytes);
  if (!d) return std::nullopt;
  touch(entry);
  return std::move(*d);
}

std::optional<std::vector<uint8_t>> read_peaks(const fs::path& entry) {
  auto bytes = files::read_all(entry);
  if (!bytes || bytes->size() != peaks_bytes) return std::nullopt;
  touch(entry);
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::optional<audio::Rows> read_tracks(const fs::path& entry) {
  auto bytes = files::read_all(entry);
  if (!bytes || bytes->empty()) return std::nullopt;
  const size_t n = byte_at(*bytes, 0);
  if (n == 0 || bytes->size() != 1 + n * lane_bytes) return std::nullopt;
  audio::Rows rows(n);
  for (size_t k = 0; k < n; ++k) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes->data()) + 1 + k * lane_bytes;
    rows[k].assign(p, p + lane_bytes);
  }
  touch(entry);
  return rows;
}

void touch(const fs::path& entry) {
  struct stat st {};
  if (::stat(entry.c_str(), &st) != 0) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto age = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
                   std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  if (age <= std::chrono::seconds(3600)) return;
  const int fd = ::open(entry.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(fd, times);
  ::close(fd);
}

}  // namespace korvel::media::thumbs
