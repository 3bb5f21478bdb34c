// The colour manager: converts 8-bit RGB pictures from the colour space they were made in to the
// main display's, just before they are shown (contact-sheet thumbnails, loupe previews and zoomed
// pictures, the frames of both players). Transforms are built with LittleCMS once per source and
// cached: a built-in space, or an ICC profile known by its FNV-1a 64 hash and length, so the same
// profile embedded in thousands of photos maps to one transform without keeping its bytes.
//
// Threads: any number of workers call `to_display` at once; the UI thread calls `update`. The
// settings (`color::State`) sit behind a reader-writer lock held only to copy them; the cache
// behind a mutex held only for a lookup or an insertion; building and converting run without
// locks on shared transforms (a picture of a megapixel or more, a video frame of a quarter
// megapixel or more, is converted in bands by the calling thread and the manager's workers
// "colour-0…6", which it waits for). A video frame goes through the transform's 3D table
// (`Method::Table`, or `table` for a frame converted where it is drawn), made once per source on
// first use. `to_display` never holds both locks; `update` takes the state's write lock, then the
// cache lock. Two workers that miss the same source both build; the later insertion wins. Failures
// leave the picture unchanged: a profile that does not parse silently (remembered, so it is not
// tried again), a transform LittleCMS refuses with one warning per source ("cannot convert to the
// display: {}", target korvel::color).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "engine/media/color.hpp"
#include "engine/media/image.hpp"

namespace korvel {
class BandPool;
}

namespace korvel::media::color {

class Table3d;

// What identifies a source profile in the cache.
struct SourceKey {
  struct Icc {
    uint64_t hash = 0;  // FNV-1a 64 of the profile's bytes
    uint64_t len = 0;
    bool operator==(const Icc&) const = default;
  };
  std::variant<Space, Icc> value = Space::Srgb;

  static SourceKey of_icc(std::string_view bytes);
  bool operator==(const SourceKey&) const = default;
};

struct SourceKeyHash {
  size_t operator()(const SourceKey& key) const;
};

// The colour settings as the manager applies them.
struct State {
  DefaultProfile default_profile;      // for pictures with neither a profile nor a space
  std::optional<std::string> display;  // the display's ICC profile; absent means sRGB
  bool manage_thumbnails = true;       // convert contact-sheet pictures
  bool manage_previews = true;         // convert loupe pictures

  // The display's profile now, the default profile of the settings (its warning dropped) and the
  // two flags.
  template <typename ColorSettings>
  static State read(const ColorSettings& color) {
    return State{DefaultProfile::from_settings(color).first, display_icc(), color.manage_thumbnails,
                 color.manage_previews};
  }

  // Equal flags, equal default profiles (the same space, or the same name and bytes) and equal
  // display profiles.
  bool same_as(const State& other) const;
};

// How a picture is converted: `Exact` through LittleCMS's transform (photos, thumbnails),
// `Table` through the transform's 3D table (video frames: a few times faster per pixel, within a
// ΔE2000 of 1 of the exact transform).
enum class Method : uint8_t { Exact, Table };

class ColorManager {
 public:
  explicit ColorManager(State state);
  ~ColorManager();
  ColorManager(const ColorManager&) = delete;
  ColorManager& operator=(const ColorManager&) = delete;

  // The manager of the application: reads the display's profile and logs it ("display profile:
  // {} ({} bytes)", or "display profile unknown: assuming sRGB").
  template <typename ColorSettings>
  static std::unique_ptr<ColorManager> create(const ColorSettings& color) {
    return create(DefaultProfile::from_settings(color).first, color.manage_thumbnails,
                  color.manage_previews);
  }
  static std::unique_ptr<ColorManager> create(DefaultProfile default_profile,
                                              bool manage_thumbnails, bool manage_previews);

  // Converts `image` (packed 8-bit RGB, in place) to the display. The source is the picture's own
  // profile `icc`, else its colour space `space`, else the default profile. `preview` is true for
  // loupe pictures (governed by `manage_previews`), false for contact-sheet pictures
  // (`manage_thumbnails`). Any failure leaves the picture as it was; a `Table` conversion whose
  // table cannot be made is done exactly.
  void to_display(Image& image, std::optional<std::string_view> icc, std::optional<Space> space,
                  bool preview, Method method = Method::Exact);

  class Transform;

  // The exact conversion `to_display` would apply to a picture of this source, for a picture
  // converted in pieces as it is made (on any threads, each piece on the calling thread alone);
  // empty when `to_display` would leave the picture as it is.
  class Conversion {
   public:
    explicit operator bool() const { return transform_ != nullptr; }
    // `pixels` packed 8-bit RGB pixels, in place.
    void apply(uint8_t* rgb, uint64_t pixels) const;

   private:
    friend class ColorManager;
    std::shared_ptr<const Transform> transform_;
  };
  Conversion conversion(std::optional<std::string_view> icc, std::optional<Space> space,
                        bool preview);

  // The 3D table `Method::Table` would convert a picture of this source with, for a picture that
  // is converted where it is drawn (the loupe's video frames, on the GPU); null when `to_display`
  // would leave the picture as it is or the table cannot be made. It keeps its transform alive.
  std::shared_ptr<const Table3d> table(std::optional<std::string_view> icc,
                                       std::optional<Space> space, bool preview);

  // Replaces the settings; when anything changed the cache is emptied and true returned.
  bool update(State state);

  // Sources in the cache, and transforms built since the manager was made (diagnostics, tests).
  size_t cached() const;
  uint64_t builds() const { return builds_.load(std::memory_order_relaxed); }

 private:
  // Large pictures in bands on the calling thread and the band workers, small ones on the calling
  // thread alone.
  void convert_in_place(const Transform& transform, uint8_t* data, uint64_t pixels, Method method);
  // The transform for `key`, with the settings epoch it was built under.
  std::pair<std::shared_ptr<const Transform>, uint64_t> build(const SourceKey& key,
                                                              std::string_view icc);

  mutable std::shared_mutex state_mu_;
  State state_;  // guarded by state_mu_
  mutable std::mutex cache_mu_;
  // guarded by cache_mu_; a null transform marks a source that cannot be converted
  std::unordered_map<SourceKey, std::shared_ptr<const Transform>, SourceKeyHash> cache_;
  // Counts updates; changed only under both locks, so a transform built under an older display
  // is not stored after the cache was emptied.
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> builds_{0};
  std::unique_ptr<BandPool>
      bands_;  // "colour-0" …: up to seven, started by the first large picture
};

}  // namespace korvel::media::color
