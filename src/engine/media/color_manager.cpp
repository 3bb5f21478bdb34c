/*
 * Moves packed 8-bit RGB from a source colour space to the display's by way of cached LittleCMS
 * transforms. A request is reduced to a source key, looked up, and on a miss built outside the
 * locks; the result, null included, is stored only if the settings epoch has not moved since the
 * build read the display profile. Pixels then go through the exact transform or its sampled table,
 * split into bands when there are many. Replacing the settings swaps the cache out and advances
 * the epoch, while conversions under way keep their transform through shared ownership.
 */
#include "engine/media/color_manager.hpp"

#include <lcms2.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "engine/media/color_table.hpp"
#include "engine/media/sort_cache.hpp"
#include "engine/util/band_pool.hpp"
#include "engine/util/log.hpp"

namespace korvel::media::color {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  return log::get("korvel::color");
}

// LittleCMS reports problems through a handler of its context; ours keeps the first one of the
// current step on the calling thread, so each worker sees its own.
struct EngineComplaint {
  cmsUInt32Number code = 0;
  std::string text;
};
thread_local EngineComplaint complaint;

void keep_complaint(cmsContext, cmsUInt32Number code, const char* text) {
  // Later messages are dropped until `complaint` is reset, so a step whose message matters must
  // clear it first.
  if (!complaint.text.empty()) return;
  complaint.code = code;
  complaint.text = text ? text : "";
}

// One context for every profile and transform the manager makes; it lives as long as the process
// because shared transforms may outlive any one manager.
cmsContext engine() {
  static const cmsContext ctx = [] {
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    if (c) cmsSetLogErrorHandlerTHR(c, keep_complaint);
    return c;
  }();
  return ctx;
}

// Complaints that mean the profile's data could not be read (as opposed to a refusal to convert).
bool is_parse_failure(cmsUInt32Number code) {
  // Code 0, meaning nothing was reported, falls to the default and so counts as a refusal, which
  // `build` logs.
  switch (code) {
    case cmsERROR_FILE:
    case cmsERROR_RANGE:
    case cmsERROR_READ:
    case cmsERROR_SEEK:
    case cmsERROR_CORRUPTION_DETECTED:
    case cmsERROR_UNKNOWN_EXTENSION:
    case cmsERROR_BAD_SIGNATURE:
      return true;
    default:
      return false;
  }
}

// Gives an empty profile for empty or oversized input. LittleCMS copies a block it opens for
// reading, so `bytes` need not outlive the call.
Profile open_bytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > max_profile_bytes) return {};
  return Profile(
      cmsOpenProfileFromMemTHR(engine(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

bool same_default(const DefaultProfile& a, const DefaultProfile& b) {
  if (a.is_builtin() != b.is_builtin()) return false;
  if (a.is_builtin()) return std::get<Space>(a.value) == std::get<Space>(b.value);
  const auto& ca = std::get<DefaultProfile::Custom>(a.value);
  const auto& cb = std::get<DefaultProfile::Custom>(b.value);
  if (ca.name != cb.name) return false;
  // Also covers two custom profiles that both lack bytes; past this line, bytes missing on one
  // side only mean a difference.
  if (ca.bytes == cb.bytes) return true;
  if (!ca.bytes || !cb.bytes) return false;
  return *ca.bytes == *cb.bytes;
}

// Pictures of this many pixels and more are converted in bands on several threads; the table is
// cheaper per pixel, so its bands are made larger. 1080p frames are eight bands.
constexpr uint64_t band_threshold = uint64_t{1} << 20;
constexpr uint64_t table_band = uint64_t{1} << 18;
constexpr unsigned max_bands = 8;

unsigned band_workers() {
  // The calling thread takes a band too, hence one less than the cores: 4 cores give 3 workers, 16
  // give 7. An unknown count is reported as 0, which becomes 1 and gives no workers.
  return std::min(std::max(std::thread::hardware_concurrency(), 1u) - 1, max_bands - 1);
}

// LittleCMS converts in place when both sides have the same pixel size, so no copy is needed.
void convert_run(cmsHTRANSFORM t, uint8_t* data, uint64_t pixels) {
  // A third of the 32-bit maximum, 1,431,655,765 pixels, keeps both the pixel count and its bytes
  // at 3 per pixel within 32 bits.
  constexpr uint64_t chunk = std::numeric_limits<cmsUInt32Number>::max() / 3;
  for (uint64_t done = 0; done < pixels;) {
    const uint64_t n = std::min(chunk, pixels - done);
    cmsDoTransform(t, data + done * 3, data + done * 3, static_cast<cmsUInt32Number>(n));
    done += n;
  }
}

}  // namespace

// Owns the handle, so it cannot be copied, and keeps both profiles because `table` builds a second
// transform from them later.
class ColorManager::Transform {
 public:
  Transform(cmsHTRANSFORM handle, Profile source, Profile target)
      : handle_(handle), source_(std::move(source)), target_(std::move(target)) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform() { cmsDeleteTransform(handle_); }
  cmsHTRANSFORM get() const { return handle_; }

  // The 3D table of the same conversion, sampled on first use from LittleCMS's unoptimised
  // floating-point transform of the same profiles and intent; null when LittleCMS refuses that.
  const Table3d* table() const {
    // Workers arriving together wait for the first to finish sampling. A refusal also completes
    // the call, so the table stays null and is not attempted again.
    std::call_once(table_once_, [this] {
      cmsHTRANSFORM t =
          cmsCreateTransformTHR(engine(), source_.get(), TYPE_RGB_DBL, target_.get(), TYPE_RGB_DBL,
                                INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
      if (!t) return;
      // The table's constructor does all its sampling before it returns, so `t` can be deleted
      // right after.
      table_ = std::make_unique<const Table3d>([t](double* rgb, size_t count) {
        cmsDoTransform(t, rgb, rgb, static_cast<cmsUInt32Number>(count));
      });
      cmsDeleteTransform(t);
    });
    return table_.get();
  }

 private:
  cmsHTRANSFORM handle_;
  Profile source_, target_;
  mutable std::once_flag table_once_;
  mutable std::unique_ptr<const Table3d> table_;
};

void ColorManager::convert_in_place(const Transform& transform, uint8_t* data, uint64_t pixels,
                                    Method method) {
  const Table3d* table = method == Method::Table ? transform.table() : nullptr;
  const uint64_t band_size = table ? table_band : band_threshold / 4;
  // An exact 1920×1080 picture has 2,073,600 pixels, above the threshold of 1,048,576; divided by
  // 262,144 that gives 7 bands of up to 296,229 pixels. Past the threshold the quotient is at
  // least 1, so `bands` is never zero.
  const unsigned bands =
      pixels < (table ? table_band : band_threshold)
          ? 1
          : static_cast<unsigned>(std::min<uint64_t>(max_bands, pixels / band_size));
  // The transform and the table are shared read-only; each band is a separate stretch of pixels.
  const uint64_t per = (pixels + bands - 1) / bands;
  bands_->run(bands, [&](unsigned band) {
    const uint64_t from = per * band;
    // Reached by an empty picture, where `per` is 0 and the single band has nothing to do.
    if (from >= pixels) return;
    const uint64_t n = std::min(per, pixels - from);
    if (table) {
      table->apply(data + from * 3, n);
    } else {
      convert_run(transform.get(), data + from * 3, n);
    }
  });
}

SourceKey SourceKey::of_icc(std::string_view bytes) {
  return SourceKey{Icc{fnv1a64(bytes), bytes.size()}};
}

size_t SourceKeyHash::operator()(const SourceKey& key) const {
  if (const Space* s = std::get_if<Space>(&key.value)) return static_cast<size_t>(*s);
  const auto& icc = std::get<SourceKey::Icc>(key.value);
  return static_cast<size_t>(icc.hash ^ (icc.len * 0x9E3779B97F4A7C15ull));
}

// `update` ignores a state this calls equal, so a new setting must be compared here to take
// effect.
bool State::same_as(const State& other) const {
  return manage_thumbnails == other.manage_thumbnails && manage_previews == other.manage_previews &&
         same_default(default_profile, other.default_profile) && display == other.display;
}

ColorManager::ColorManager(State state)
    : state_(std::move(state)), bands_(std::make_unique<BandPool>(band_workers(), "colour")) {}

// Defined here because deleting the pool needs the complete `BandPool`, which the header only
// declares.
ColorManager::~ColorManager() = default;

std::unique_ptr<ColorManager> ColorManager::create(DefaultProfile default_profile,
                                                   bool manage_thumbnails, bool manage_previews) {
  State state{std::move(default_profile), display_icc(), manage_thumbnails, manage_previews};
  auto log = logger();
  if (!state.display) {
    log->info("display profile unknown: assuming sRGB");
  } else if (log->should_log(spdlog::level::info)) {
    // Opened just to log its name; `build` opens the display profile again for each transform.
    const Profile p = open_bytes(*state.display);
    log->info("display profile: {} ({} bytes)", profile_name(p).value_or("unnamed"),
              state.display->size());
  }
  return std::make_unique<ColorManager>(std::move(state));
}

// Counts remembered failures as well as usable transforms.
size_t ColorManager::cached() const {
  std::lock_guard lock(cache_mu_);
  return cache_.size();
}

std::pair<std::shared_ptr<const ColorManager::Transform>, uint64_t> ColorManager::build(
    const SourceKey& key, std::string_view icc) {
  complaint = {};
  Profile source;
  if (const Space* s = std::get_if<Space>(&key.value)) {
    source = space_profile(*s);
  } else {
    source = open_bytes(icc);
  }
  std::optional<std::string> display;
  uint64_t epoch = 0;
  {
    // Display and epoch are read under one lock so that they belong together; a newer epoch paired
    // with an older display would let a stale transform into the cache.
    std::shared_lock lock(state_mu_);
    display = state_.display;
    epoch = epoch_.load();
  }
  if (!source) return {nullptr, epoch};  // does not parse: silently unconverted

  Profile target;
  if (display) target = open_bytes(*display);
  // sRGB stands in both for an absent display profile and for one that does not open.
  if (!target) target = Profile(cmsCreate_sRGBProfileTHR(engine()));
  if (!target) return {nullptr, epoch};

  // Opening the profiles may have left a complaint, which would otherwise hide the reason the
  // transform fails.
  complaint = {};
  cmsHTRANSFORM h = cmsCreateTransformTHR(engine(), source.get(), TYPE_RGB_8, target.get(),
                                          TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (!h) {
    // LittleCMS reads a profile's tags only now: a damaged one is a parse failure, not a refusal.
    if (!is_parse_failure(complaint.code)) {
      logger()->warn(
          "cannot convert to the display: {}",
          complaint.text.empty() ? std::string("the profiles cannot be combined") : complaint.text);
    }
    return {nullptr, epoch};
  }
  builds_.fetch_add(1, std::memory_order_relaxed);
  return {std::make_shared<const Transform>(h, std::move(source), std::move(target)), epoch};
}

ColorManager::Conversion ColorManager::conversion(std::optional<std::string_view> icc,
                                                  std::optional<Space> space, bool preview) {
  // Declared outside the lock because `bytes` may point into this copy until `build` returns.
  DefaultProfile fallback;
  {
    std::shared_lock lock(state_mu_);
    if (!(preview ? state_.manage_previews : state_.manage_thumbnails)) return {};
    fallback = state_.default_profile;
  }

  SourceKey key;
  std::string_view bytes;
  // An embedded profile wins even if it turns out to be unreadable: the picture then stays
  // unconverted rather than falling back to `space` or the default.
  if (icc) {
    bytes = *icc;
    key = SourceKey::of_icc(bytes);
  } else if (space) {
    key = SourceKey{*space};
  } else if (fallback.is_builtin()) {
    key = SourceKey{std::get<Space>(fallback.value)};
  } else {
    const auto& custom = std::get<DefaultProfile::Custom>(fallback.value);
    if (custom.bytes) bytes = *custom.bytes;
    key = SourceKey::of_icc(bytes);
  }

  Conversion c;
  // Kept apart from the pointer, since a cached null is a hit that means "do not try again".
  bool found = false;
  {
    std::lock_guard lock(cache_mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      found = true;
      c.transform_ = it->second;
    }
  }
  if (!found) {
    auto [made, epoch] = build(key, bytes);
    c.transform_ = std::move(made);
    std::lock_guard lock(cache_mu_);
    // If `update` ran during the build, say from epoch 4 to 5, the result still serves this
    // picture but is not stored.
    if (epoch == epoch_.load()) cache_[key] = c.transform_;
  }
  return c;
}

std::shared_ptr<const Table3d> ColorManager::table(std::optional<std::string_view> icc,
                                                   std::optional<Space> space, bool preview) {
  const Conversion c = conversion(icc, space, preview);
  if (!c) return nullptr;
  const Table3d* table = c.transform_->table();
  if (!table) return nullptr;
  // Shares the transform's reference count while pointing at the table inside it.
  return std::shared_ptr<const Table3d>(c.transform_, table);
}

void ColorManager::Conversion::apply(uint8_t* rgb, uint64_t pixels) const {
  if (transform_) convert_run(transform_->get(), rgb, pixels);
}

void ColorManager::to_display(Image& image, std::optional<std::string_view> icc,
                              std::optional<Space> space, bool preview, Method method) {
  const Conversion c = conversion(icc, space, preview);
  if (!c) return;
  // Widened before multiplying so that large dimensions do not overflow 32 bits.
  const uint64_t pixels = uint64_t(image.width) * image.height;
  if (image.layout != PixelLayout::Rgb8 || image.pixels.size() != pixels * 3) {
    logger()->warn("colour transform failed: {}",
                   "the picture is not packed 8-bit RGB of its stated size");
    return;
  }
  convert_in_place(*c.transform_, image.pixels.data(), pixels, method);
}

bool ColorManager::update(State state) {
  std::unique_lock write(state_mu_);
  if (state_.same_as(state)) return false;
  state_ = std::move(state);
  // Destroyed after the cache lock is released, so lookups do not wait while old transforms are
  // freed.
  decltype(cache_) old;
  {
    std::lock_guard lock(cache_mu_);
    old.swap(cache_);
    // Advanced under the same cache lock as the swap, so an insertion comes either before it and
    // is swapped out, or after it and sees the new epoch.
    epoch_.fetch_add(1);
  }
  return true;
}

}  // namespace korvel::media::color
