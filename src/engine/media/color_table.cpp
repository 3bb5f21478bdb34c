#include "engine/media/color_table.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVEL_TABLE_AVX2 1
#endif

namespace korvel::media::color {

namespace {

constexpr uint32_t n = Table3d::grid;
constexpr uint32_t stride_r = n * n, stride_g = n, stride_b = 1;
constexpr uint32_t corner = stride_r + stride_g + stride_b;
constexpr uint32_t weight_one = 64;  // a position within a cell in 64ths
// The nodes along an axis: one at every 8-bit value up to `fine` (where a display's curve is
// steepest and a coarse cell would be far off), then `n` − 1 − `fine` equal cells up to 255.
constexpr uint32_t fine = Table3d::fine_nodes;
constexpr uint32_t coarse_cells = Table3d::coarse_cells;
static_assert(coarse_cells == 32);

// The 8-bit value of node k along an axis.
double node_value(uint32_t k) {
  return k <= fine ? double(k) : fine + double(k - fine) * (255.0 - fine) / coarse_cells;
}

// A value's place above `fine` in 64ths of a coarse cell, round((v − fine) · 32 · 64 / 247), is
// ((v − fine) · place_scale + 32768) >> 16 for every 8-bit value.
constexpr uint32_t place_scale = 543392;

// Each 8-bit value's cell along an axis (bits 8 and up) and its place within it (bits 0–7, 0–64).
struct Axes {
  uint32_t at[256];
  Axes() {
    for (uint32_t v = 0; v < 256; ++v) {
      if (v < fine) {
        at[v] = v << 8;
        continue;
      }
      const uint32_t q = ((v - fine) * place_scale + 32768) >> 16;
      const uint32_t cell = std::min(fine + q / weight_one, n - 2);
      at[v] = (cell << 8) | (q - (cell - fine) * weight_one);
    }
  }
};
const Axes axes;

struct Axis {
  uint32_t cell;
  uint32_t frac;  // 0–64
};

inline Axis axis(uint32_t v) {
  return {axes.at[v] >> 8, axes.at[v] & 0xFF};
}

// A node's outputs are 16-bit (0–65535), stored less 32768; a weighted sum of four (weights
// summing to 64, each term with 32768 added back) is 64 · 65535 at full scale, and the output byte
// is the sum times this, rounded.
constexpr float byte_scale = 255.0f / (64.0f * 65535.0f);
constexpr int32_t offset_sum = 32768 * int32_t{weight_one};

inline uint8_t output(uint32_t sum) {
  return static_cast<uint8_t>(std::lrint(static_cast<float>(sum) * byte_scale));
}

void apply_portable(const uint64_t* nodes, uint8_t* p, uint64_t pixels) {
  for (uint64_t i = 0; i < pixels; ++i, p += 3) {
    const Axis r = axis(p[0]), g = axis(p[1]), b = axis(p[2]);
    const uint32_t base = r.cell * stride_r + g.cell * stride_g + b.cell * stride_b;
    const bool rg = r.frac >= g.frac, rb = r.frac >= b.frac, gb = g.frac >= b.frac;
    // The axis walked first (the largest fraction) and the one walked last (the smallest); ties
    // go red, green, blue, and whichever way they go the middle step's weight is then zero.
    const uint32_t first = rg && rb ? stride_r : gb ? stride_g : stride_b;
    const uint32_t last = rb && gb ? stride_b : rg ? stride_g : stride_r;
    const uint32_t hi = std::max({r.frac, g.frac, b.frac});
    const uint32_t lo = std::min({r.frac, g.frac, b.frac});
    const uint32_t mid = r.frac + g.frac + b.frac - hi - lo;
    const uint64_t c[4] = {nodes[base], nodes[base + first], nodes[base + corner - last],
                           nodes[base + corner]};
    const int32_t w[4] = {int32_t(weight_one - hi), int32_t(hi - mid), int32_t(mid - lo),
                          int32_t(lo)};
    for (unsigned ch = 0; ch < 3; ++ch) {
      int32_t sum = offset_sum;
      for (unsigned k = 0; k < 4; ++k)
        sum += w[k] * static_cast<int16_t>(static_cast<uint16_t>(c[k] >> (16 * ch)));
      p[ch] = output(static_cast<uint32_t>(sum));
    }
  }
}

#ifdef KORVEL_TABLE_AVX2

// The cells and the places in them of eight 8-bit values, computed as `Axes` computes them.
__attribute__((target("avx2"))) inline void position_avx2(__m256i v, __m256i& cell, __m256i& frac) {
  const __m256i f = _mm256_set1_epi32(static_cast<int>(fine));
  const __m256i below = _mm256_cmpgt_epi32(f, v);
  const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(v, f), _mm256_setzero_si256());
  const __m256i q = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(static_cast<int>(place_scale))),
                       _mm256_set1_epi32(32768)),
      16);
  const __m256i coarse = _mm256_min_epi32(_mm256_add_epi32(f, _mm256_srli_epi32(q, 6)),
                                          _mm256_set1_epi32(static_cast<int>(n - 2)));
  const __m256i place = _mm256_sub_epi32(q, _mm256_slli_epi32(_mm256_sub_epi32(coarse, f), 6));
  cell = _mm256_blendv_epi8(coarse, v, below);
  frac = _mm256_andnot_si256(below, place);
}

// Output bytes of weighted sums in 32-bit lanes, as `output` does (the same float steps).
__attribute__((target("avx2"))) inline __m256i output_avx2(__m256i sum, __m256 scale) {
  return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), scale));
}

// Eight pixels at a time: the three channels spread into 32-bit lanes; the four corners of each
// pixel's tetrahedron read as 64-bit nodes (plain loads: gather instructions are slower on some
// processors), interleaved in pairs and weighted with one multiply-add per pair; scaled to bytes
// in float; packed back to 24 bytes.
__attribute__((target("avx2"))) void apply_avx2(const uint64_t* nodes, uint8_t* p,
                                                uint64_t pixels) {
  const auto* table = reinterpret_cast<const long long*>(nodes);
  // Byte picks from the first 16 and the last 8 bytes of a block of eight pixels.
  const __m128i r_lo = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i r_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g_lo = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b_lo = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b_hi = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i one = _mm256_set1_epi32(static_cast<int>(weight_one));
  const __m256i sr = _mm256_set1_epi32(static_cast<int>(stride_r));
  const __m256i sg = _mm256_set1_epi32(static_cast<int>(stride_g));
  const __m256i sb = _mm256_set1_epi32(static_cast<int>(stride_b));
  const __m256i sc = _mm256_set1_epi32(static_cast<int>(corner));
  const __m256i all = _mm256_set1_epi32(-1);
  const __m256i offset = _mm256_set1_epi32(offset_sum);
  const __m256 to_byte = _mm256_set1_ps(byte_scale);
  // The pixels of the low and high interleaves of a half block: 0 and 2, 1 and 3 (4 more for the
  // second half).
  const __m256i pick[2][2] = {
      {_mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3)},
      {_mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6), _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7)}};
  // RGBx pixels to RGB, 12 bytes at the start of each 128-bit lane.
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  uint64_t i = 0;
  for (; i + 8 <= pixels; i += 8, p += 24) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m256i vr =
        _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, r_lo), _mm_shuffle_epi8(hi, r_hi)));
    const __m256i vg =
        _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, g_lo), _mm_shuffle_epi8(hi, g_hi)));
    const __m256i vb =
        _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, b_lo), _mm_shuffle_epi8(hi, b_hi)));

    __m256i cr, cg, cb, fr, fg, fb;
    position_avx2(vr, cr, fr);
    position_avx2(vg, cg, fg);
    position_avx2(vb, cb, fb);
    const __m256i base = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(cr, sr), _mm256_mullo_epi32(cg, sg)), cb);

    // Comparisons as all-ones masks: a >= b is not (b > a).
    const __m256i rg = _mm256_xor_si256(_mm256_cmpgt_epi32(fg, fr), all);
    const __m256i rb = _mm256_xor_si256(_mm256_cmpgt_epi32(fb, fr), all);
    const __m256i gb = _mm256_xor_si256(_mm256_cmpgt_epi32(fb, fg), all);
    const __m256i first =
        _mm256_blendv_epi8(_mm256_blendv_epi8(sb, sg, gb), sr, _mm256_and_si256(rg, rb));
    const __m256i last =
        _mm256_blendv_epi8(_mm256_blendv_epi8(sr, sg, rg), sb, _mm256_and_si256(rb, gb));
    const __m256i fhi = _mm256_max_epi32(fr, _mm256_max_epi32(fg, fb));
    const __m256i flo = _mm256_min_epi32(fr, _mm256_min_epi32(fg, fb));
    const __m256i fmid = _mm256_sub_epi32(_mm256_add_epi32(fr, _mm256_add_epi32(fg, fb)),
                                          _mm256_add_epi32(fhi, flo));
    // Weights of corners 0 and 1, 2 and 3, as 16-bit pairs.
    const __m256i w01 = _mm256_or_si256(_mm256_sub_epi32(one, fhi),
                                        _mm256_slli_epi32(_mm256_sub_epi32(fhi, fmid), 16));
    const __m256i w23 = _mm256_or_si256(_mm256_sub_epi32(fmid, flo), _mm256_slli_epi32(flo, 16));
    const __m256i at[4] = {base, _mm256_add_epi32(base, first),
                           _mm256_add_epi32(base, _mm256_sub_epi32(sc, last)),
                           _mm256_add_epi32(base, sc)};
    alignas(32) uint32_t index[4][8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(index[k]), at[k]);

    __m256i out[2];
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
      __m256i c[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const uint32_t* i4 = index[k] + 4 * h;
        c[k] = _mm256_setr_epi64x(table[i4[0]], table[i4[1]], table[i4[2]], table[i4[3]]);
      }
      __m256i sums[2];
#pragma GCC unroll 4
      for (int part = 0; part < 2; ++part) {
        const __m256i a =
            part == 0 ? _mm256_unpacklo_epi16(c[0], c[1]) : _mm256_unpackhi_epi16(c[0], c[1]);
        const __m256i b =
            part == 0 ? _mm256_unpacklo_epi16(c[2], c[3]) : _mm256_unpackhi_epi16(c[2], c[3]);
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(a, _mm256_permutevar8x32_epi32(w01, pick[h][part])),
                             _mm256_madd_epi16(b, _mm256_permutevar8x32_epi32(w23, pick[h][part])));
        sums[part] = output_avx2(_mm256_add_epi32(sum, offset), to_byte);
      }
      out[h] = _mm256_packus_epi32(sums[0], sums[1]);
    }
    // packus interleaves the halves by 128-bit lane: pixels 0 1 4 5 | 2 3 6 7, put back in order.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(out[0], out[1]), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i rgb = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, squeeze), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(rgb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(rgb, 1));
  }
  apply_portable(nodes, p, pixels - i);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

#endif

}  // namespace

Table3d::Table3d(const std::function<void(double* rgb, size_t count)>& sample) {
  const size_t count = size_t{n} * n * n;
  std::vector<double> rgb(count * 3);
  size_t at = 0;
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t g = 0; g < n; ++g) {
      for (uint32_t b = 0; b < n; ++b) {
        for (uint32_t k : {r, g, b}) rgb[at++] = node_value(k) / 255.0;
      }
    }
  }
  sample(rgb.data(), count);
  nodes_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The fourth lane holds a zero output, so that the kernels can weigh it with the others.
    uint64_t node = uint64_t{0x8000} << 48;
    for (unsigned c = 0; c < 3; ++c) {
      const double y = std::clamp(rgb[i * 3 + c], 0.0, 1.0);
      const auto value = static_cast<uint64_t>(std::lround(y * 65535.0));
      node |= ((value - 32768) & 0xFFFF) << (16 * c);
    }
    nodes_[i] = node;
  }
}

bool Table3d::runs(Kernel kernel) {
  switch (kernel) {
    case Kernel::Best:
    case Kernel::Portable:
      return true;
    case Kernel::Avx2:
#ifdef KORVEL_TABLE_AVX2
      return has_avx2();
#else
      return false;
#endif
  }
  return false;
}

std::vector<uint8_t> Table3d::texture() const {
  std::vector<uint8_t> out(size_t{texture_width} * n * 4);
  uint8_t* p = out.data();
  for (const uint64_t node : nodes_) {
    uint16_t value[3];
    for (unsigned c = 0; c < 3; ++c)
      value[c] = static_cast<uint16_t>(((node >> (16 * c)) & 0xFFFF) ^ 0x8000);
    for (unsigned c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(value[c] >> 8);
    p[3] = 255;
    for (unsigned c = 0; c < 3; ++c) p[4 + c] = static_cast<uint8_t>(value[c] & 0xFF);
    p[7] = 255;
    p += 8;
  }
  return out;
}

void Table3d::apply(uint8_t* rgb, uint64_t pixels, Kernel kernel) const {
#ifdef KORVEL_TABLE_AVX2
  if (kernel != Kernel::Portable && has_avx2()) {
    apply_avx2(nodes_.data(), rgb, pixels);
    return;
  }
#endif
  (void)kernel;
  apply_portable(nodes_.data(), rgb, pixels);
}

}  // namespace korvel::media::color
