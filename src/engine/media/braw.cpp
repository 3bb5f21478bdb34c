#include "engine/media/braw.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::media::braw {

namespace {

constexpr size_t variant_text_buffer = 512;

// A whole or real value as a number; text and other tags are none.
std::optional<double> number_of(const Variant& v) {
  switch (v.type) {
    case Variant::U8:
    case Variant::S16:
    case Variant::U16:
    case Variant::S32:
    case Variant::U32:
      return double(v.whole);
    case Variant::Float32:
    case Variant::Float64:
      return v.real;
    default:
      return std::nullopt;
  }
}

// The variant's text as the SDK would convert it into a 512-byte buffer: cut at the first zero
// byte, empty when it does not fit, invalid UTF-8 replaced.
std::optional<std::string> text_of(const Variant& v) {
  if (v.type != Variant::String) return std::nullopt;
  std::string_view s = v.text;
  s = s.substr(0, s.find('\0'));
  if (s.size() >= variant_text_buffer) return std::string();
  return text::lossy_utf8(s);
}

struct Value {
  std::optional<double> number;
  std::optional<std::string> text;
};

Value read_value(Frame& frame, Backend& backend, std::string_view key) {
  Variant v;
  Value out;
  if (frame.metadata(key, &v) >= 0) {
    out.number = number_of(v);
    out.text = text_of(v);
  }
  backend.clear_variant(&v);
  return out;
}

// Whole numbers as they are, reals rounded half away from zero, clamped to the type's range.
template <typename T>
std::optional<T> whole(const std::optional<double>& n) {
  if (!n || std::isnan(*n)) return std::nullopt;
  const double r = std::round(*n);
  const double lo = double(std::numeric_limits<T>::min());
  const double hi = double(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(r, lo, hi));
}

std::optional<std::string> trimmed_text(std::optional<std::string> t) {
  if (!t) return std::nullopt;
  std::string s(text::trim(*t));
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::string failure_text(std::string_view step, Code code) {
  return fmt::format("{} failed ({:#010x})", step, static_cast<uint32_t>(code));
}

uint32_t scale_for(uint32_t width, uint32_t max_side) {
  const uint64_t w = std::max(width, 1u);
  uint64_t t = 0;
  if (w <= max_side) {
    t = std::max(width, 2u);
  } else {
    t = std::max<uint64_t>(
        static_cast<uint64_t>(std::llround(double(max_side) / double(w) * double(width))), 2);
  }
  const uint64_t d = std::min<uint64_t>(3 * t, 4294967295u) / 4;
  if (width / 8 >= d) return scale_eighth;
  if (width / 4 >= d) return scale_quarter;
  if (width / 2 >= d) return scale_half;
  return scale_full;
}

Exposure read_exposure_of(Frame& frame, Backend& backend) {
  Exposure e;
  const auto kelvin = whole<int64_t>(read_value(frame, backend, "white_balance_kelvin").number);
  if (auto iso = whole<int64_t>(read_value(frame, backend, "iso").number); iso && *iso > 0)
    e.iso = static_cast<uint32_t>(std::min<int64_t>(*iso, std::numeric_limits<uint32_t>::max()));
  e.shutter = trimmed_text(read_value(frame, backend, "shutter_value").text);
  e.aperture = trimmed_text(read_value(frame, backend, "aperture").text);
  e.focal_length = trimmed_text(read_value(frame, backend, "focal_length").text);
  if (kelvin && *kelvin > 0) {
    const auto tint = whole<int32_t>(read_value(frame, backend, "white_balance_tint").number);
    e.white_balance = std::pair{
        static_cast<uint32_t>(std::min<int64_t>(*kelvin, std::numeric_limits<uint32_t>::max())),
        tint.value_or(0)};
  }
  return e;
}

void Callback::fail(std::string_view what, Code code) {
  std::string text = failure_text(what, code);
  std::lock_guard lock(mu_);
  outcome_.error = std::move(text);
}

void Callback::reset() {
  std::lock_guard lock(mu_);
  outcome_ = Outcome{};
}

Outcome Callback::take() {
  std::lock_guard lock(mu_);
  return std::exchange(outcome_, Outcome{});
}

void Callback::read_complete(Job* job, Code result, Frame* frame) {
  if (result < 0 || !frame) {
    fail("reading the frame", result < 0 ? result : -1);
  } else if (exposure_only_.load()) {
    Exposure e = read_exposure_of(*frame, backend_);
    std::lock_guard lock(mu_);
    outcome_.exposure = std::move(e);
  } else {
    frame->set_resolution_scale(scale_);
    frame->set_resource_format(format_rgba);
    Job* decode = nullptr;
    if (Code c = frame->create_decode_job(&decode); c < 0 || !decode) {
      fail("creating the decode job", c < 0 ? c : -1);
    } else if (Code s = decode->submit(); s < 0) {
      decode->release();
      fail("submitting the decode job", s);
    }
  }
  if (job) job->release();
}

void Callback::process_complete(Job* job, Code result, ProcessedImage* image) {
  if (result < 0 || !image) {
    fail("decoding the frame", result < 0 ? result : -1);
  } else {
    const uint32_t w = image->width(), h = image->height();
    const uint64_t size = image->resource_size();
    const auto* src = static_cast<const uint8_t*>(image->resource());
    const uint64_t pixels = uint64_t{w} * h;
    if (src && size >= pixels * 4) {
      RgbImage out{w, h, std::vector<uint8_t>(pixels * 3)};
      for (uint64_t i = 0; i < pixels; ++i) std::memcpy(&out.pixels[i * 3], src + i * 4, 3);
      std::lock_guard lock(mu_);
      outcome_.image = std::move(out);
    } else {
      fail("reading the decoded image", -1);
    }
  }
  if (job) job->release();
}

}  // namespace korvel::media::braw

namespace korvel::media {

using braw::failure_text;

VideoResult<std::unique_ptr<BrawClip>> BrawClip::open(const fs::path& path, uint32_t max_side) {
  return open(braw::runtime_backend(), path, max_side);
}

VideoResult<std::unique_ptr<BrawClip>> BrawClip::open(braw::Backend& backend, const fs::path& path,
                                                      uint32_t max_side) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(VideoError::braw(fmt::format("{} not found", files::path_lossy(path))));

  braw::Ref<braw::Factory> factory(backend.create_factory());
  if (!factory) return std::unexpected(VideoError::braw("the SDK library could not be loaded"));

  braw::Codec* codec_raw = nullptr;
  if (braw::Code c = factory->create_codec(&codec_raw); c < 0 || !codec_raw) {
    braw::Ref<braw::Codec> drop(codec_raw);
    return std::unexpected(VideoError::braw(failure_text("creating the codec", c < 0 ? c : -1)));
  }
  braw::Ref<braw::Codec> codec(codec_raw);

  braw::Clip* clip_raw = nullptr;
  if (braw::Code c = codec->open_clip(files::path_lossy(path), &clip_raw); c < 0 || !clip_raw) {
    braw::Ref<braw::Clip> drop(clip_raw);
    return std::unexpected(VideoError::braw(failure_text("opening the clip", c < 0 ? c : -1)));
  }
  braw::Ref<braw::Clip> clip(clip_raw);

  uint32_t width = 0;
  float rate = 0;
  uint64_t count = 0;
  clip->width(&width);
  clip->frame_rate(&rate);
  clip->frame_count(&count);

  auto callback = std::make_unique<braw::Callback>(backend, braw::scale_for(width, max_side));
  if (braw::Code c = codec->set_callback(callback.get()); c < 0)
    return std::unexpected(VideoError::braw(failure_text("setting the callback", c)));

  std::unique_ptr<BrawClip> out(new BrawClip());
  out->callback_ = std::move(callback);
  out->factory_ = std::move(factory);
  out->codec_ = std::move(codec);
  out->clip_ = std::move(clip);
  out->fps_ = double(rate);
  out->frame_count_ = count;
  return out;
}

BrawClip::~BrawClip() {
  clip_.reset();
  codec_.reset();
  factory_.reset();
  callback_.reset();
}

std::expected<braw::Outcome, std::string> BrawClip::submit_read(uint64_t index) {
  callback_->reset();
  braw::Job* job = nullptr;
  if (braw::Code c = clip_->create_read_job(index, &job); c < 0 || !job) {
    braw::Ref<braw::Job> drop(job);
    return std::unexpected(failure_text("creating the read job", c < 0 ? c : -1));
  }
  if (braw::Code c = job->submit(); c < 0) {
    job->release();
    return std::unexpected(failure_text("submitting the read job", c));
  }
  codec_->flush_jobs();
  return callback_->take();
}

double BrawClip::duration() const {
  return fps_ > 0 ? double(frame_count_) / fps_ : 0.0;
}

VideoResult<void> BrawClip::seek(double seconds) {
  const double s = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  const double v = std::floor(s * fps_);
  const uint64_t last = frame_count_ == 0 ? 0 : frame_count_ - 1;
  const uint64_t index = std::isnan(v) || v <= 0 ? 0 : v >= 1.8e19 ? last : uint64_t(v);
  next_index_ = std::min(index, last);
  return {};
}

VideoResult<std::optional<VideoFrame>> BrawClip::next_frame() {
  if (next_index_ >= frame_count_) return std::nullopt;
  auto outcome = submit_read(next_index_);
  if (!outcome) return std::unexpected(VideoError::braw(outcome.error()));
  if (!outcome->image) {
    if (outcome->error) return std::unexpected(VideoError::braw(*outcome->error));
    return std::unexpected(VideoError::of(VideoError::Kind::NoFrame));
  }
  VideoFrame f;
  f.time = fps_ > 0 ? double(next_index_) / fps_ : 0.0;
  f.width = outcome->image->width;
  f.height = outcome->image->height;
  f.pixels = std::move(outcome->image->pixels);
  ++next_index_;
  return f;
}

VideoResult<BrawExposure> read_exposure(const fs::path& path) {
  return read_exposure(braw::runtime_backend(), path);
}

VideoResult<BrawExposure> read_exposure(braw::Backend& backend, const fs::path& path) {
  if (!is_braw(path)) {
    return std::unexpected(
        VideoError::braw(fmt::format("{} is not a BRAW clip", files::path_lossy(path))));
  }
  auto clip = BrawClip::open(backend, path, 480);
  if (!clip) return std::unexpected(clip.error());
  (*clip)->callback().set_exposure_only(true);
  auto outcome = (*clip)->submit_read(0);
  (*clip)->callback().set_exposure_only(false);
  clip->reset();
  if (!outcome) return std::unexpected(VideoError::braw(outcome.error()));
  if (outcome->exposure) return std::move(*outcome->exposure);
  if (outcome->error) return std::unexpected(VideoError::braw(*outcome->error));
  return std::unexpected(VideoError::of(VideoError::Kind::NoFrame));
}

}  // namespace korvel::media
