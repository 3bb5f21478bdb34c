// A colour transform of packed 8-bit RGB as a 3D table: 41 × 41 × 41 nodes sampled once from the
// exact transform, applied with tetrahedral interpolation. It is how video frames are turned into
// display colours: a frame costs a few table reads per pixel instead of the whole transform.
//
// Along each axis there is a node at every value from 0 to 8, where a display's curve is steepest
// (a saturated colour's dark channel), then 32 equal cells up to 255. Each node holds its three
// outputs in 16 bits; a pixel's place in its cell is counted in 64ths. The sums are exact integers
// and the scaling the same float steps in both kernels: the portable one and the AVX2 one (chosen
// at run time where the processor has it) give the same bytes.
//
// Immutable once made: any number of threads apply one table at once. Nothing here fails or logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvel::media::color {

class Table3d {
 public:
  static constexpr uint32_t grid = 41;

  // The ways to apply a table; `Best` is the fastest the processor has.
  enum class Kernel : uint8_t { Best, Portable, Avx2 };

  // Samples the transform at every node: `sample` converts `count` packed RGB triples of doubles
  // in place (0–1 full scale; outputs outside it are clipped).
  explicit Table3d(const std::function<void(double* rgb, size_t count)>& sample);

  // Whether this processor runs `kernel`.
  static bool runs(Kernel kernel);

  // Converts `pixels` packed RGB pixels in place; a kernel the processor lacks falls back to the
  // portable one.
  void apply(uint8_t* rgb, uint64_t pixels, Kernel kernel = Kernel::Best) const;

  // The table for a GPU: `grid` rows (red) of `grid` × `grid` nodes (green, then blue), two RGBA
  // texels a node, the high bytes of its 16-bit red, green and blue outputs, then the low bytes
  // (alpha 255). A shader finds a value's cell along an axis as `apply` does: one node at every
  // 8-bit value up to `fine_nodes`, then `coarse_cells` equal cells up to 255.
  static constexpr uint32_t fine_nodes = 8;
  static constexpr uint32_t coarse_cells = grid - 1 - fine_nodes;
  static constexpr uint32_t texture_width = grid * grid * 2;
  std::vector<uint8_t> texture() const;

 private:
  // Node (r, g, b) at r·grid² + g·grid + b: red, green and blue (0–65535, less 32768, as signed
  // 16 bits) in lanes 0–2, a zero output in lane 3.
  std::vector<uint64_t> nodes_;
};

}  // namespace korvel::media::color
