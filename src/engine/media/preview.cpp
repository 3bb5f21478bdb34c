#include "engine/media/preview.hpp"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "engine/media/file_range.hpp"
#include "engine/media/image_codec.hpp"
#include "engine/media/qt_atoms.hpp"
#include "engine/media/thumbs_preview.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/util/files.hpp"
#include "engine/util/media_kind.hpp"
#include "engine/util/text.hpp"

namespace korvel::media::thumbs {

namespace {

using media::VideoError;

const std::vector<std::string>& preview_tags() {
  static const std::vector<std::string> tags = {
      "PreviewImageStart", "PreviewImageLength", "JpgFromRawStart", "JpgFromRawLength",
      "OtherImageStart",   "OtherImageLength",   "ThumbnailOffset", "ThumbnailLength",
  };
  return tags;
}

ThumbResult<Decoded> jpeg_picture(std::string_view bytes, uint8_t orientation, uint32_t at_least) {
  auto d = codec::decode_jpeg(bytes, at_least);
  if (!d) return std::unexpected(ThumbError::image(d.error().text()));
  d->image = oriented(std::move(d->image), orientation);
  return std::move(*d);
}

ThumbResult<Source> raw_preview(const fs::path& path, std::optional<PreviewLocation> known,
                                metadata::ExifTool* exiftool) {
  PreviewLocation at;
  if (known) {
    if (known->second < 1 || known->second > max_embedded_preview)
      return std::unexpected(ThumbError::no_preview());
    at = *known;
  } else {
    if (!exiftool) return std::unexpected(ThumbError::no_preview());
    auto read = exiftool->read({path}, preview_tags());
    if (!read) return std::unexpected(ThumbError::io(read.error().text()));
    if (read->empty()) return std::unexpected(ThumbError::no_preview());
    const metadata::ReadEntry& entry = read->back();
    if (entry.error) return std::unexpected(ThumbError::io(entry.error->text()));
    if (!entry.tags) return std::unexpected(ThumbError::no_preview());
    auto best = largest_preview(&*entry.tags);
    if (!best) return std::unexpected(ThumbError::no_preview());
    at = *best;
  }
  auto bytes = read_range(path, at.first, at.second);
  if (!bytes) return std::unexpected(ThumbError::io(bytes.error()));
  return Source(std::move(*bytes));
}

// The picture of the first top-level "jpeg" atom, fitted to 480 pixels.
std::optional<Decoded> jpeg_atom(const fs::path& path, const std::vector<media::Atom>& atoms,
                                 uint8_t orientation) {
  for (const auto& a : atoms) {
    if (a.type_text() != "jpeg") continue;
    if (a.size > max_jpeg_atom) return std::nullopt;
    auto payload = read_range(path, a.offset + 8, a.size - 8);
    if (!payload || payload->size() < 3) return std::nullopt;
    const std::string_view p = *payload;
    const size_t start = p.find(std::string_view("\xFF\xD8\xFF", 3));
    if (start == std::string_view::npos) return std::nullopt;
    const size_t last = p.rfind(std::string_view("\xFF\xD9", 2));
    size_t end = p.size();
    if (last != std::string_view::npos) {
      if (last < start) return std::nullopt;
      end = last + 2;
    }
    auto d = codec::decode_jpeg(p.substr(start, end - start), 480);
    if (!d) return std::nullopt;
    Image rgb = to_rgb8(std::move(d->image));
    const auto [w, h] = media::fit(rgb.width, rgb.height);
    return Decoded{oriented(resampled(rgb, w, h), orientation), std::nullopt};
  }
  return std::nullopt;
}

VideoError video_frame(const fs::path& path, std::optional<media::VideoFrame>& out) {
  auto clip = media::open_sized(path, 480);
  if (!clip) return clip.error();
  const double d = (*clip)->duration();
  const double t = d > 0 && d < 2 ? d / 2 : 1.0;
  if (auto s = (*clip)->seek(t); !s) return s.error();
  const double fps = (*clip)->fps();
  const double half = fps > 0 ? 0.5 / fps : 0.02;
  for (;;) {
    auto f = (*clip)->next_frame();
    if (!f) {
      out.reset();
      return f.error();
    }
    if (!*f) break;
    out = std::move(**f);
    if (out->time + half >= t) break;
  }
  return VideoError::of(VideoError::Kind::NoFrame);
}

ThumbResult<Decoded> video_preview(const fs::path& path, uint8_t orientation) {
  std::optional<media::VideoFrame> frame;
  const VideoError err = video_frame(path, frame);
  if (frame) {
    Image im{frame->width, frame->height, PixelLayout::Rgb8, std::move(frame->pixels)};
    return Decoded{oriented(std::move(im), orientation), std::nullopt};
  }
  if (media::is_braw(path)) return std::unexpected(ThumbError::of_video(err));
  const auto atoms = media::top_atoms(path);
  if (auto pic = jpeg_atom(path, atoms, orientation)) return std::move(*pic);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    bool mdat = false, moov = false;
    for (const auto& a : atoms) {
      mdat = mdat || a.type_text() == "mdat";
      moov = moov || a.type_text() == "moov";
    }
    if (mdat && !moov)
      return std::unexpected(ThumbError::of_video(VideoError::of(VideoError::Kind::Unfinalized)));
  }
  return std::unexpected(ThumbError::of_video(err));
}

ThumbResult<Source> still(const fs::path& path, uint8_t orientation) {
  auto head = read_head(path, 8);
  if (!head) return std::unexpected(ThumbError::io(head.error()));
  bool png = codec::is_png(*head), jpeg = codec::is_jpeg(*head);
  if (!png && !jpeg) {
    const fs::path name = path.filename();  // the extension's view points into it
    const auto ext = split_name(name.native()).ext;
    const std::string e = ext ? text::ascii_lower(*ext) : std::string();
    png = e == "png";
    jpeg = e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif";
  }
  if (!png && !jpeg) return std::unexpected(ThumbError::image("unknown image format"));
  auto bytes = files::read_all(path);
  if (!bytes) return std::unexpected(ThumbError::io(bytes.error()));
  if (jpeg) return Source(std::move(*bytes));
  auto d = codec::decode_png(*bytes);
  if (!d) return std::unexpected(ThumbError::image(d.error().text()));
  d->image = oriented(std::move(d->image), orientation);
  return Source(std::move(*d));
}

}  // namespace

ThumbResult<Source> load_source(const fs::path& path, std::optional<PreviewLocation> known,
                                uint8_t orientation, metadata::ExifTool* exiftool) {
  switch (kind_from_path(path).value_or(static_cast<MediaKind>(255))) {
    case MediaKind::Audio:
      return std::unexpected(ThumbError::no_preview());
    case MediaKind::Raw:
      return raw_preview(path, known, exiftool);
    case MediaKind::Jpeg: {
      auto bytes = files::read_all(path);
      if (!bytes) return std::unexpected(ThumbError::io(bytes.error()));
      return Source(std::move(*bytes));
    }
    case MediaKind::Video: {
      auto d = video_preview(path, orientation);
      if (!d) return std::unexpected(std::move(d.error()));
      return Source(std::move(*d));
    }
    default:
      return still(path, orientation);
  }
}

ThumbResult<Decoded> load_preview(const fs::path& path, std::optional<PreviewLocation> known,
                                  uint8_t orientation, metadata::ExifTool* exiftool,
                                  uint32_t at_least) {
  auto source = load_source(path, known, orientation, exiftool);
  if (!source) return std::unexpected(std::move(source.error()));
  if (auto* jpeg = std::get_if<std::string>(&*source)) {
    return jpeg_picture(*jpeg, orientation, at_least);
  }
  return std::move(std::get<Decoded>(*source));
}

Result<Decoded> decode_jpeg(std::string_view bytes, uint32_t at_least) {
  return codec::decode_jpeg(bytes, at_least);
}

}  // namespace korvel::media::thumbs
