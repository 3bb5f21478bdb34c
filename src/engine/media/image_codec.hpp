// The still-image decoders and the JPEG encoder of the media engine, over libjpeg-turbo and
// libpng. Decoders return the ICC profile that came with the picture and refuse, from the header
// and before any pixel buffer exists, a picture of more than 2^28 pixels. The JPEG encoder writes
// baseline 8-bit RGB with every component sampled 1 × 1.
//
// Pure functions over memory; any thread, each call with its own decoder. Errors carry the
// decoder's message; nothing is logged (libjpeg's and libpng's warnings are dropped).
#pragma once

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

// A PNG in memory: palettes and low bit depths expanded, transparency as alpha; 8- or 16-bit grey,
// grey with alpha, RGB or RGBA. The profile is the iCCP chunk's.
Result<Decoded> decode_png(std::string_view bytes);

// Baseline JPEG of an Rgb8 image at `quality`, every component sampled 1 × 1.
Result<std::string> encode_jpeg(const Image& rgb8, int quality);

}  // namespace korvel::media::codec
