// Decoded pictures and the pixel operations the media engine applies to them: quarter turns and
// mirrors (EXIF orientation, display matrices), conversion to packed 8-bit RGB, and the box
// resampling that fits a picture into a square.
//
// Plain values and pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::media {

enum class PixelLayout : uint8_t { Gray8, GrayA8, Rgb8, Rgba8, Gray16, GrayA16, Rgb16, Rgba16 };

size_t channels_of(PixelLayout layout);
size_t bytes_per_pixel(PixelLayout layout);

// Rows top to bottom without padding; 16-bit samples in the machine's byte order.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  std::vector<uint8_t> pixels;

  bool operator==(const Image&) const = default;
};

// A picture with the ICC profile that came with it (none when absent or empty).
struct Decoded {
  Image image;
  std::optional<std::string> icc;
};

// The most pixels a decoder may produce for one picture (2^28): checked against the header
// before any pixel buffer exists.
inline constexpr uint64_t max_decoded_pixels = uint64_t{1} << 28;

// Quarter turns clockwise (0–3) of packed pixels of `bpp` bytes; width and height are exchanged
// for odd turns. Source (x, y) goes to (H−1−y, x) for one turn, (W−1−x, H−1−y) for two,
// (y, W−1−x) for three.
std::vector<uint8_t> turn_pixels(const uint8_t* src, uint32_t width, uint32_t height, size_t bpp,
                                 uint32_t turns);

// The EXIF orientation applied: 2 mirror left-right, 3 rotate 180°, 4 mirror top-bottom, 5 rotate
// 90° clockwise then mirror left-right, 6 rotate 90° clockwise, 7 rotate 270° clockwise then
// mirror left-right, 8 rotate 270° clockwise; 0, 1 and values above 8 leave it as it is.
Image oriented(Image image, uint8_t orientation);

// Packed 8-bit RGB: grey is repeated, alpha dropped, 16-bit samples reduced to 8 bits as
// v × 255 / 65535 rounded down.
Image to_rgb8(Image image);

// The size that fits `width` × `height` into `box` × `box` keeping the aspect ratio, down or up:
// factor min(box / width, box / height), each side rounded half away from zero, at least 1.
std::pair<uint32_t, uint32_t> box_size(uint32_t width, uint32_t height, uint32_t box);

// Resamples to `width` × `height` by box averaging: when shrinking every source pixel counts
// towards exactly one target pixel; when enlarging pixels repeat. Any layout; 16-bit samples are
// averaged as such.
Image resampled(const Image& image, uint32_t width, uint32_t height);

}  // namespace korvel::media
