// The Blackmagic RAW clip: the `Clip` of "braw" files, driven through `braw::Backend`, a small
// interface of our own with the roles of the maker's SDK (factory, codec, clip, jobs, frames,
// processed images, metadata values), and the exposure read of the loupe's Info tab.
//
// Reading a frame is synchronous: the reader submits a read job, waits in the codec's flush until
// every job has finished, and takes the outcome that the callbacks left in the `braw::Callback`.
// The backend calls `read_complete` and `process_complete` on threads of its own while the reader
// waits; the outcome, guarded by the callback's mutex, is the only state they share. Only those two
// notifications do work; every other notification does nothing. A clip is used by one reading
// thread at a time. Nothing here logs.
//
// The run-time backend loads libBlackmagicRawAPI.so and looks up its factory entry point. Calling
// the SDK's interfaces needs the maker's header, which this build does not have, so it never
// hands out a factory: opening fails with "the SDK library could not be loaded" whether or not the
// library is installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/media/video.hpp"

namespace korvel::media::braw {

namespace fs = std::filesystem;

// Result codes: negative is a failure (the SDK's convention).
using Code = int32_t;

// A four-character code read as a big-endian number ("eith" → 0x65697468).
constexpr uint32_t fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t scale_eighth = fourcc("eith");
inline constexpr uint32_t scale_quarter = fourcc("qrtr");
inline constexpr uint32_t scale_half = fourcc("half");
inline constexpr uint32_t scale_full = fourcc("full");
inline constexpr uint32_t format_rgba = fourcc("rgba");

// A backend object the program holds a reference on; `release` drops it.
class Object {
 public:
  virtual void release() = 0;

 protected:
  ~Object() = default;
};

template <typename T>
struct Releaser {
  void operator()(T* p) const {
    if (p) p->release();
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Releaser<T>>;

// A metadata value as the SDK's variant gives it: a type tag and the value for that tag.
struct Variant {
  enum Type : uint32_t {
    Empty = 0,
    U8 = 1,
    S16 = 2,
    U16 = 3,
    S32 = 4,
    U32 = 5,
    Float32 = 6,
    String = 7,
    Float64 = 9,
  };
  uint32_t type = Empty;
  int64_t whole = 0;  // U8 … U32
  double real = 0;    // Float32, Float64
  std::string text;   // String: the bytes as the SDK converts them
};

class Job : public Object {
 public:
  virtual Code submit() = 0;
};

class ProcessedImage {
 public:
  virtual uint32_t width() = 0;
  virtual uint32_t height() = 0;
  virtual uint32_t resource_size() = 0;  // bytes
  virtual const void* resource() = 0;    // 8-bit RGBA, rows without gaps; may be null

 protected:
  ~ProcessedImage() = default;
};

class Frame {
 public:
  virtual void set_resolution_scale(uint32_t scale) = 0;
  virtual void set_resource_format(uint32_t format) = 0;
  // A decode-and-process job without clip or frame processing settings.
  virtual Code create_decode_job(Job** out) = 0;
  virtual Code metadata(std::string_view key, Variant* out) = 0;

 protected:
  ~Frame() = default;
};

// The SDK's notifications, which the program implements.
class Notifications {
 public:
  virtual void read_complete(Job* job, Code result, Frame* frame) = 0;
  virtual void decode_complete(Job* job, Code result) = 0;
  virtual void process_complete(Job* job, Code result, ProcessedImage* image) = 0;
  virtual void trim_progress(Job* job, float progress) = 0;
  virtual void trim_complete(Job* job, Code result) = 0;
  virtual void sidecar_warning(std::string_view file, uint32_t line, std::string_view text) = 0;
  virtual void sidecar_error(std::string_view file, uint32_t line, std::string_view text) = 0;
  virtual void pipeline_ready(Code result) = 0;

 protected:
  ~Notifications() = default;
};

class Clip : public Object {
 public:
  // A failed query leaves its value as it is (0); result codes are not examined.
  virtual Code width(uint32_t* out) = 0;
  virtual Code frame_rate(float* out) = 0;
  virtual Code frame_count(uint64_t* out) = 0;
  virtual Code create_read_job(uint64_t index, Job** out) = 0;
};

class Codec : public Object {
 public:
  virtual Code open_clip(std::string_view utf8_path, Clip** out) = 0;
  virtual Code set_callback(Notifications* callback) = 0;
  // Returns once every submitted job, including jobs submitted from inside notifications, has
  // completed and its notifications have returned.
  virtual void flush_jobs() = 0;
};

class Factory : public Object {
 public:
  virtual Code create_codec(Codec** out) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A factory, or null when the SDK cannot start.
  virtual Factory* create_factory() = 0;
  // Releases a variant's contents.
  virtual void clear_variant(Variant* v) = 0;
};

// The run-time backend, set up on first use.
Backend& runtime_backend();

// The SDK library as the run-time backend finds it.
struct SdkLibrary {
  void* handle = nullptr;          // from dlopen, kept for the life of the process
  void* create_factory = nullptr;  // CreateBlackmagicRawFactoryInstance
  std::string reason;              // why it is not usable, when it is not
  bool loaded() const { return handle && create_factory; }
};
// The first candidate that dlopen loads and that exports the factory entry point.
SdkLibrary load_sdk(const std::vector<fs::path>& candidates);
// libBlackmagicRawAPI.so beside the running executable, then by name on the library search path.
std::vector<fs::path> sdk_candidates();
// The backend over a loaded (or missing) library; see the header comment for what it can do.
std::unique_ptr<Backend> sdk_backend(SdkLibrary library);

// "{} failed ({:#010x})": the step and the result code as eight hexadecimal digits.
std::string failure_text(std::string_view step, Code code);

// The decoding scale for a clip `width` pixels wide and a target of `max_side`: the smallest of
// eighth, quarter, half and full whose width is still at least three quarters of the wanted one.
uint32_t scale_for(uint32_t width, uint32_t max_side);

struct Exposure {
  std::optional<std::string> shutter;
  std::optional<std::string> aperture;
  std::optional<std::string> focal_length;
  std::optional<uint32_t> iso;
  std::optional<std::pair<uint32_t, int32_t>> white_balance;  // kelvin, tint

  bool operator==(const Exposure&) const = default;
};

// A decoded frame in packed 8-bit RGB.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// What one read leaves behind.
struct Outcome {
  std::optional<RgbImage> image;
  std::optional<std::string> error;
  std::optional<Exposure> exposure;
};

// The exposure values of a frame's metadata ("shutter_value", "aperture", "focal_length", "iso",
// "white_balance_kelvin", "white_balance_tint"); each variant is cleared through `backend`.
Exposure read_exposure_of(Frame& frame, Backend& backend);

// The program's side of the notifications: decodes at `scale` into the outcome, or with
// `exposure_only` takes the frame's exposure instead.
class Callback final : public Notifications {
 public:
  Callback(Backend& backend, uint32_t scale) : backend_(backend), scale_(scale) {}

  uint32_t scale() const { return scale_; }
  void set_exposure_only(bool on) { exposure_only_.store(on); }
  // Records "{} failed ({:#010x})" as the outcome's error.
  void fail(std::string_view what, Code code);
  // Replaces the outcome by an empty one.
  void reset();
  // Takes the outcome out, leaving it empty.
  Outcome take();

  void read_complete(Job* job, Code result, Frame* frame) override;
  void process_complete(Job* job, Code result, ProcessedImage* image) override;
  void decode_complete(Job*, Code) override {}
  void trim_progress(Job*, float) override {}
  void trim_complete(Job*, Code) override {}
  void sidecar_warning(std::string_view, uint32_t, std::string_view) override {}
  void sidecar_error(std::string_view, uint32_t, std::string_view) override {}
  void pipeline_ready(Code) override {}

 private:
  Backend& backend_;
  const uint32_t scale_;
  std::atomic<bool> exposure_only_{false};
  std::mutex mu_;
  Outcome outcome_;  // guarded by mu_
};

}  // namespace korvel::media::braw

namespace korvel::media {

using BrawExposure = braw::Exposure;

class BrawClip final : public Clip {
 public:
  // Opens through the run-time backend.
  static VideoResult<std::unique_ptr<BrawClip>> open(const fs::path& path, uint32_t max_side);
  static VideoResult<std::unique_ptr<BrawClip>> open(braw::Backend& backend, const fs::path& path,
                                                     uint32_t max_side);
  ~BrawClip() override;

  // One read cycle for frame `index`: the outcome, or the text of a step that failed.
  std::expected<braw::Outcome, std::string> submit_read(uint64_t index);
  braw::Callback& callback() { return *callback_; }

  double duration() const override;
  double fps() const override { return fps_; }
  VideoResult<void> seek(double seconds) override;
  VideoResult<std::optional<VideoFrame>> next_frame() override;
  bool intra_only() const override { return true; }

 private:
  BrawClip() = default;

  // Released in reverse order: clip, codec, factory, and only then the callback is freed.
  std::unique_ptr<braw::Callback> callback_;
  braw::Ref<braw::Factory> factory_;
  braw::Ref<braw::Codec> codec_;
  braw::Ref<braw::Clip> clip_;
  double fps_ = 0;
  uint64_t frame_count_ = 0;
  uint64_t next_index_ = 0;
};

// The exposure read of the loupe's Info tab (a background job): "{} is not a BRAW clip" for other
// files; otherwise the exposure metadata of frame 0 of the clip opened at 480 pixels.
VideoResult<BrawExposure> read_exposure(const fs::path& path);
VideoResult<BrawExposure> read_exposure(braw::Backend& backend, const fs::path& path);

}  // namespace korvel::media
