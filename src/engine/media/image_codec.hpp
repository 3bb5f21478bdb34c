// The still-image decoders and the JPEG encoder of the media engine, over libjpeg-turbo and
// libpng. Decoders return the ICC profile that came with the picture and refuse, from the header
// and before any pixel buffer exists, a picture of more than 2^28 pixels. The JPEG encoder writes
// baseline 8-bit RGB with every component sampled 1 × 1.
//
// Pure functions over memory; any thread, each call with its own decoder. Errors carry the
// decoder's message; nothing is logged (libjpeg's and libpng's warnings are dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/media/image.hpp"
#include "engine/util/error.hpp"

namespace korvel::media::codec {

bool is_jpeg(std::string_view head);  // begins with FF D8 FF
bool is_png(std::string_view head);   // begins with the PNG signature

// A JPEG in memory: grey gives Gray8, every other colour space Rgb8 (CMYK and YCCK converted
// here, Adobe CMYK being stored inverted). The profile is the APP2 "ICC_PROFILE" segments joined.
// With `at_least` above 0 the picture may be decoded smaller with libjpeg's DCT scaling (1/8 to
// 8/8) as long as its longer side stays at least `at_least`; the pixel limit counts that size.
Result<Decoded> decode_jpeg(std::string_view bytes, uint32_t at_least = 0);

// Takes a JPEG's picture row by row while it decodes (`decode_jpeg_rows`).
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  // Once, after the header and before any row: the decoded size and the ICC profile (null and 0
  // when none). Returns where the rows go: `height` rows of `width` × 3 bytes; null when there is
  // no room for them, which ends the decode with "not enough memory for the picture".
  virtual uint8_t* begin(uint32_t width, uint32_t height, const char* icc, size_t icc_len) = 0;
  // Rows [0, `rows`) are decoded and stay as they are; called after every step of the decoder.
  virtual void decoded(uint32_t rows) = 0;
};

// The picture `decode_jpeg` followed by `to_rgb8` gives, the same bytes, handed to `sink` as packed
// 8-bit RGB rows as the decoder makes them, so the caller can work on the rows that are done while
// the rest decodes. The sink's calls come from the calling thread, never from inside the decoder.
// On an error the rows handed over so far stay valid and the rest is undefined.
Result<void> decode_jpeg_rows(std::string_view bytes, uint32_t at_least, JpegRowSink& sink);

// A PNG in memory: palettes and low bit depths expanded, transparency as alpha; 8- or 16-bit grey,
// grey with alpha, RGB or RGBA. The profile is the iCCP chunk's.
Result<Decoded> decode_png(std::string_view bytes);

// Baseline JPEG of an Rgb8 image at `quality`, every component sampled 1 × 1.
Result<std::string> encode_jpeg(const Image& rgb8, int quality);

}  // namespace korvel::media::codec
