/*
 * Decodes JPEG and PNG bytes held in memory into pictures, and encodes 8-bit RGB pictures as JPEG.
 * Each public function makes a state object on the heap and passes it to a runner that sets the
 * jump target, drives the library and returns false on failure. The caller then builds its error
 * from the message or pixel limit left in the state. A JPEG decode reads the header, picks a
 * reduced size and checks the limit before any rows are read, either into the state's image or
 * straight into a caller's sink. CMYK pictures become RGB on the way out.
 */
#include "engine/media/image_codec.hpp"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

// libjpeg and libpng report errors by longjmp. Every function that calls setjmp below keeps the
// objects it needs in a heap-allocated state made before setjmp and holds no local with a
// destructor, so a jump never skips one.

namespace korvel::media::codec {

namespace {

std::string too_large(uint64_t w, uint64_t h) {
  return fmt::format("{} × {} pixels is more than the {} pixels a picture may have", w, h,
                     max_decoded_pixels);
}

// ---- JPEG decoding

struct JpegError {
  // Must stay the first member: libjpeg knows only a pointer to it, and jpeg_fail casts that
  // pointer back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's default handler ends the process, so this one keeps the text and jumps to the setjmp
// of the running decode or encode. The message is formatted first because the landing code
// destroys the library object.
[[noreturn]] void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// Keeps the library's messages off stderr.
void jpeg_quiet(j_common_ptr) {}

// The destructor frees only the profile, which libjpeg allocates with malloc. cinfo is destroyed
// by hand on each way out of run_jpeg, and its zeroed start lets that work even if creating the
// decoder failed.
struct JpegDecode {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  // The whole picture in a plain decode; in a streamed one its pixels hold just the rows of one
  // step, and width and height stay unset.
  Image image;
  JOCTET* icc = nullptr;
  unsigned int icc_len = 0;
  bool cmyk = false;
  bool inverted = false;
  bool limit_hit = false;
  uint64_t limit_w = 0, limit_h = 0;
  std::vector<JSAMPROW> rows;

  ~JpegDecode() { std::free(icc); }
};

// The header read, the output size chosen and the pixel limit checked; false when the picture is
// over the limit (the decoder destroyed). A decoder error jumps to the caller's setjmp.
bool start_jpeg(JpegDecode* s, const uint8_t* data, size_t len, uint32_t at_least) {
  jpeg_create_decompress(&s->cinfo);
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(len));
  // ICC profiles travel in APP2 markers, which libjpeg discards unless told to keep them before
  // the header is read.
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  if (!jpeg_read_icc_profile(&s->cinfo, &s->icc, &s->icc_len)) {
    std::free(s->icc);
    s->icc = nullptr;
    s->icc_len = 0;
  }
  switch (s->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      s->cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so four channels come out here and are
    // converted later. An Adobe marker is taken to mean that the inks are stored inverted.
    case JCS_CMYK:
    case JCS_YCCK:
      s->cinfo.out_color_space = JCS_CMYK;
      s->cmyk = true;
      s->inverted = s->cinfo.saw_Adobe_marker;
      break;
    default:
      s->cinfo.out_color_space = JCS_RGB;
      break;
  }
  s->cinfo.scale_num = 8;
  s->cinfo.scale_denom = 8;
  // Tries eighths of the full size from the smallest up and stops once the longer side reaches
  // at_least. For 4000 × 3000 and 1000, 1/8 gives 500 and 2/8 gives 1000, so 2/8 is used. If no
  // step reaches it, the full size remains.
  if (at_least > 0) {
    for (unsigned num = 1; num <= 8; ++num) {
      s->cinfo.scale_num = num;
      jpeg_calc_output_dimensions(&s->cinfo);
      if (std::max(s->cinfo.output_width, s->cinfo.output_height) >= at_least) break;
    }
  }
  jpeg_calc_output_dimensions(&s->cinfo);
  const uint64_t ow = s->cinfo.output_width, oh = s->cinfo.output_height;
  // A progressive picture keeps the coefficients of its full size while it decodes.
  const uint64_t iw = s->cinfo.image_width, ih = s->cinfo.image_height;
  // Checked before jpeg_start_decompress sets up its working buffers. A progressive picture over
  // the limit at full size is refused even when the reduced output would fit.
  if (ow * oh > max_decoded_pixels || (s->cinfo.progressive_mode && iw * ih > max_decoded_pixels)) {
    s->limit_hit = true;
    s->limit_w = s->cinfo.progressive_mode ? iw : ow;
    s->limit_h = s->cinfo.progressive_mode ? ih : oh;
    jpeg_destroy_decompress(&s->cinfo);
    return false;
  }
  jpeg_start_decompress(&s->cinfo);
  return true;
}

void set_jpeg_errors(JpegDecode* s) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = jpeg_fail;
  s->err.pub.output_message = jpeg_quiet;
}

// CMYK samples to RGB: R = (255 − C)(255 − K) / 255, with Adobe's inverted storage
// R = C′ · K′ / 255.
void cmyk_pixels_to_rgb(const uint8_t* cmyk, size_t n, bool inverted, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = cmyk + i * 4;
    // Returns the light an ink lets through, 0 to 255, whichever way it is stored.
    auto ink = [&](size_t c) { return inverted ? unsigned(p[c]) : 255u - p[c]; };
    const unsigned k = ink(3);
    // Adding 127 rounds to nearest. With C = 100 and K = 55, not inverted, 155 × 200 = 31000, and
    // 31127 / 255 gives 122.
    for (size_t c = 0; c < 3; ++c) out[i * 3 + c] = static_cast<uint8_t>((ink(c) * k + 127) / 255);
  }
}

void cmyk_to_rgb(Image& im, bool inverted) {
  const size_t n = size_t{im.width} * im.height;
  std::vector<uint8_t> out(n * 3);
  cmyk_pixels_to_rgb(im.pixels.data(), n, inverted, out.data());
  im.pixels = std::move(out);
  im.layout = PixelLayout::Rgb8;
}

// The whole picture in the decoder's own layout, into `s->image`.
void read_rows(JpegDecode* s) {
  const size_t comps = static_cast<size_t>(s->cinfo.output_components);
  const size_t stride = size_t{s->cinfo.output_width} * comps;
  s->image.width = s->cinfo.output_width;
  s->image.height = s->cinfo.output_height;
  // Four components are CMYK samples that only borrow the Rgba8 label for its four bytes per
  // pixel; decode_jpeg converts them when the cmyk flag is set.
  s->image.layout = comps == 1   ? PixelLayout::Gray8
                    : comps == 4 ? PixelLayout::Rgba8
                                 : PixelLayout::Rgb8;
  s->image.pixels.resize(stride * s->cinfo.output_height);
  // Offers as many rows per call as the decoder prefers to put out at once. It may fill fewer, so
  // the loop takes its position from output_scanline and not from n.
  s->rows.resize(std::max<size_t>(s->cinfo.rec_outbuf_height, 1));
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    const size_t y = s->cinfo.output_scanline;
    const size_t n = std::min<size_t>(s->rows.size(), s->cinfo.output_height - y);
    for (size_t i = 0; i < n; ++i) s->rows[i] = s->image.pixels.data() + (y + i) * stride;
    jpeg_read_scanlines(&s->cinfo, s->rows.data(), static_cast<JDIMENSION>(n));
  }
}

// The rows handed to `sink` as RGB: RGB output straight into the sink's rows, grey and CMYK
// through `s->image.pixels` (one step's rows) and converted into them. False when the sink has
// no room.
bool stream_rows(JpegDecode* s, JpegRowSink* sink) {
  const size_t comps = static_cast<size_t>(s->cinfo.output_components);
  const size_t w = s->cinfo.output_width;
  const size_t stride = w * 3;
  s->rows.resize(std::max<size_t>(s->cinfo.rec_outbuf_height, 1));
  if (comps != 3) s->image.pixels.resize(w * comps * s->rows.size());
  // Called once, when the final size and profile are known. The memory returned must hold width ×
  // height × 3 bytes and stay valid until the decode ends. A decoder error after this point leaves
  // the picture partly filled, and the sink gets no further call.
  uint8_t* out = sink->begin(s->cinfo.output_width, s->cinfo.output_height,
                             reinterpret_cast<const char*>(s->icc), s->icc_len);
  if (!out) {
    std::snprintf(s->err.message, sizeof s->err.message, "not enough memory for the picture");
    return false;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    const size_t y = s->cinfo.output_scanline;
    const size_t n = std::min<size_t>(s->rows.size(), s->cinfo.output_height - y);
    for (size_t i = 0; i < n; ++i) {
      s->rows[i] = comps == 3 ? out + (y + i) * stride : s->image.pixels.data() + i * w * comps;
    }
    const size_t got = jpeg_read_scanlines(&s->cinfo, s->rows.data(), static_cast<JDIMENSION>(n));
    // RGB rows are already in place, so the loop runs only for grey and CMYK, and only over the
    // rows actually delivered.
    for (size_t i = 0; comps != 3 && i < got; ++i) {
      uint8_t* to = out + (y + i) * stride;
      if (comps == 4) {
        cmyk_pixels_to_rgb(s->rows[i], w, s->inverted, to);
      } else {
        for (size_t x = 0; x < w; ++x) to[x * 3] = to[x * 3 + 1] = to[x * 3 + 2] = s->rows[i][x];
      }
    }
    // Reported after conversion, so the rows above this count are final when the sink hears of
    // them. The count rises to the full height.
    sink->decoded(s->cinfo.output_scanline);
  }
  return true;
}

// A whole decode into `s->image`, or with `sink` a streamed one. The helpers called below jump
// back here on a decoder error; none of them holds a local with a destructor.
bool run_jpeg(JpegDecode* s, const uint8_t* data, size_t len, uint32_t at_least,
              JpegRowSink* sink) {
  set_jpeg_errors(s);
  // An error in any libjpeg call below returns here a second time. s is not changed after setjmp,
  // so it is still valid to use.
  if (setjmp(s->err.jump)) {
    jpeg_destroy_decompress(&s->cinfo);
    return false;
  }
  // start_jpeg has already destroyed the decoder when it returns false; when it fails by an error
  // it jumps instead.
  if (!start_jpeg(s, data, len, at_least)) return false;
  if (!sink) {
    read_rows(s);
  } else if (!stream_rows(s, sink)) {
    jpeg_destroy_decompress(&s->cinfo);
    return false;
  }
  // An error while finishing also jumps back, so a decode can fail after its last row was
  // delivered.
  jpeg_finish_decompress(&s->cinfo);
  jpeg_destroy_decompress(&s->cinfo);
  return true;
}

// ---- PNG decoding

struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t len = 0;
  size_t pos = 0;
  char message[256] = {};
  Image image;
  std::string icc;
  std::vector<png_bytep> rows;
  bool limit_hit = false;

  // Frees the libpng structs on every way out, so run_png can simply return, including after a
  // jump.
  ~PngDecode() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// The error pointer is the state given to png_create_read_struct. libpng requires that this
// handler does not return.
[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngDecode*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// pos never exceeds len, so the subtraction cannot wrap, whereas pos + n could overflow. png_error
// jumps, so the copy runs only when enough bytes are left.
void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngDecode*>(png_get_io_ptr(png));
  if (s->len - s->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

bool run_png(PngDecode* s) {
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, png_fail, png_quiet);
  if (!s->png) {
    std::snprintf(s->message, sizeof s->message, "out of memory");
    return false;
  }
  s->info = png_create_info_struct(s->png);
  if (!s->info) {
    std::snprintf(s->message, sizeof s->message, "out of memory");
    return false;
  }
  // libpng errors from here on land on this line. The structs are already stored in s, so its
  // destructor can release them.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, png_read_mem);
  png_read_info(s->png, s->info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(s->png, s->info, &name, &compression, &profile, &profile_len) && profile &&
      profile_len > 0) {
    // The profile's memory belongs to the info struct, so it is copied.
    s->icc.assign(reinterpret_cast<const char*>(profile), profile_len);
  }
  const png_uint_32 w = png_get_image_width(s->png, s->info);
  const png_uint_32 h = png_get_image_height(s->png, s->info);
  if (uint64_t{w} * h > max_decoded_pixels) {
    s->limit_hit = true;
    std::snprintf(s->message, sizeof s->message, "%s", too_large(w, h).c_str());
    return false;
  }
  // Palettes become RGB, grey below 8 bits becomes 8, and a transparency chunk becomes an alpha
  // channel, which leaves only layouts that Image can hold.
  png_set_expand(s->png);
  // PNG stores 16-bit samples high byte first, while Image wants the machine's order.
  if (png_get_bit_depth(s->png, s->info) == 16 && std::endian::native == std::endian::little)
    png_set_swap(s->png);
  png_set_interlace_handling(s->png);
  // Must follow the transformations above: the channels, depth and row size read below then
  // describe the rows as they will be delivered.
  png_read_update_info(s->png, s->info);
  const int channels = png_get_channels(s->png, s->info);
  const bool wide = png_get_bit_depth(s->png, s->info) == 16;
  static constexpr PixelLayout narrow_layouts[] = {PixelLayout::Gray8, PixelLayout::GrayA8,
                                                   PixelLayout::Rgb8, PixelLayout::Rgba8};
  static constexpr PixelLayout wide_layouts[] = {PixelLayout::Gray16, PixelLayout::GrayA16,
                                                 PixelLayout::Rgb16, PixelLayout::Rgba16};
  // Guards the table index below. Three channels at 16 bits pick wide_layouts[2], Rgb16.
  if (channels < 1 || channels > 4) png_error(s->png, "unsupported PNG layout");
  s->image.layout = (wide ? wide_layouts : narrow_layouts)[channels - 1];
  s->image.width = w;
  s->image.height = h;
  const size_t stride = png_get_rowbytes(s->png, s->info);
  // Image has no row padding, so a row of any other length would not match the buffer.
  if (stride != size_t{w} * bytes_per_pixel(s->image.layout))
    png_error(s->png, "unexpected PNG row size");
  s->image.pixels.resize(stride * h);
  s->rows.resize(h);
  // The row pointers point into pixels, which must not be resized until the read is over.
  for (size_t y = 0; y < h; ++y) s->rows[y] = s->image.pixels.data() + y * stride;
  png_read_image(s->png, s->rows.data());
  // Reads the chunks after the pixels; an error there fails the decode too.
  png_read_end(s->png, nullptr);
  return true;
}

// ---- JPEG encoding

struct JpegEncode {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  // Allocated by libjpeg as the output grows and released by the destructor, so the result must be
  // copied out first.
  unsigned char* out = nullptr;
  unsigned long out_len = 0;

  ~JpegEncode() { std::free(out); }
};

// Expects packed RGB of exactly width × height × 3 bytes, which encode_jpeg checks, because rows
// are addressed without any further test.
bool run_encode(JpegEncode* s, const Image& im, int quality) {
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = jpeg_fail;
  s->err.pub.output_message = jpeg_quiet;
  if (setjmp(s->err.jump)) {
    jpeg_destroy_compress(&s->cinfo);
    return false;
  }
  jpeg_create_compress(&s->cinfo);
  jpeg_mem_dest(&s->cinfo, &s->out, &s->out_len);
  s->cinfo.image_width = im.width;
  s->cinfo.image_height = im.height;
  s->cinfo.input_components = 3;
  s->cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they would also overwrite the
  // quality and sampling factors, so those come after.
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, quality, TRUE);
  // Equal factors keep the colour channels at full resolution.
  for (int c = 0; c < s->cinfo.num_components; ++c) {
    s->cinfo.comp_info[c].h_samp_factor = 1;
    s->cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&s->cinfo, TRUE);
  const size_t stride = size_t{im.width} * 3;
  while (s->cinfo.next_scanline < s->cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(im.pixels.data() + s->cinfo.next_scanline * stride);
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  jpeg_destroy_compress(&s->cinfo);
  return true;
}

}  // namespace

bool is_jpeg(std::string_view head) {
  return head.size() >= 3 && head.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3);
}

bool is_png(std::string_view head) {
  return head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

Result<Decoded> decode_jpeg(std::string_view bytes, uint32_t at_least) {
  auto s = std::make_unique<JpegDecode>();
  if (!run_jpeg(s.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_least,
                nullptr)) {
    // The limit is tested first because a refused size leaves no text in err.message.
    if (s->limit_hit) return fail("{}", too_large(s->limit_w, s->limit_h));
    return fail("{}", s->err.message);
  }
  Decoded out;
  if (s->cmyk) cmyk_to_rgb(s->image, s->inverted);
  out.image = std::move(s->image);
  if (s->icc && s->icc_len > 0) out.icc = std::string(reinterpret_cast<char*>(s->icc), s->icc_len);
  return out;
}

// The pixels and the profile reach the caller through the sink, so success carries no value.
Result<void> decode_jpeg_rows(std::string_view bytes, uint32_t at_least, JpegRowSink& sink) {
  auto s = std::make_unique<JpegDecode>();
  if (!run_jpeg(s.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_least,
                &sink)) {
    if (s->limit_hit) return fail("{}", too_large(s->limit_w, s->limit_h));
    return fail("{}", s->err.message);
  }
  return {};
}

Result<Decoded> decode_png(std::string_view bytes) {
  auto s = std::make_unique<PngDecode>();
  s->data = reinterpret_cast<const uint8_t*>(bytes.data());
  s->len = bytes.size();
  if (!run_png(s.get())) return fail("{}", s->message);
  Decoded out;
  out.image = std::move(s->image);
  if (!s->icc.empty()) out.icc = std::move(s->icc);
  return out;
}

Result<std::string> encode_jpeg(const Image& rgb8, int quality) {
  if (rgb8.layout != PixelLayout::Rgb8 || rgb8.width == 0 || rgb8.height == 0 ||
      rgb8.pixels.size() != size_t{rgb8.width} * rgb8.height * 3) {
    return fail("cannot encode a JPEG of this picture");
  }
  auto s = std::make_unique<JpegEncode>();
  if (!run_encode(s.get(), rgb8, quality)) return fail("{}", s->err.message);
  // The length is final only after jpeg_finish_compress, which run_encode has called by now.
  return std::string(reinterpret_cast<const char*>(s->out), s->out_len);
}

}  // namespace korvel::media::codec
