// Audio output for the loupe playback engine. `Sink` is the interface the engine feeds:
// interleaved stereo 32-bit float samples at the sink's rate go into a shared queue; the device's
// render callback, on the system's audio thread, takes them out, applies the volume, converts
// them to the device's sample format and counts the frames it has played, which the engine reads
// back to run its playback clock. `DeviceSink` is the sink on the default output device, built on
// PortAudio.
//
// Threads: the engine thread calls every `Sink` operation; the audio thread runs `Shared::render`
// once per device buffer. One mutex guards the queue (held by the callback for one buffer, by
// `push`, `clear` and `queued` for their own step); `played` and `volume` are atomics. The render
// step never allocates: the queue is a ring that grows only in `push`. No output device, or one
// that cannot be opened, means no sink (never a failure); a stream that stops by itself is logged
// ("audio output: {}") from the engine thread, never from the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace korvel::media::output {

class Sink {
 public:
  virtual ~Sink() = default;

  // The device's sample rate in Hz, fixed for the sink's life.
  virtual uint32_t rate() const = 0;
  // Appends interleaved stereo samples (whole pairs) to the queue.
  virtual void push(std::span<const float> samples) = 0;
  // Empties the queue, then sets the played count to 0.
  virtual void clear() = 0;
  // Frames handed to the device since opening or the last `clear`.
  virtual uint64_t played() const = 0;
  // Whole stereo frames waiting in the queue.
  virtual uint64_t queued() const = 0;
  // The output gain, clamped to 0.0–1.0.
  virtual void set_volume(float volume) = 0;
};

using SinkPtr = std::unique_ptr<Sink>;
// Called at most once, on the engine thread, the first time sound is wanted; nothing when no
// output could be opened.
using SinkOpener = std::function<SinkPtr()>;

// The device sample formats the render step writes.
enum class SampleFormat : uint8_t { F32, I16, U16, I32 };

// A value after the volume in a device format; truncation is toward zero and a value that is not
// a number is silence in the integer formats.
int16_t to_i16(float x);   // × 32768, clamped to −32768…32767
int32_t to_i32(float x);   // × 2147483648, saturated
uint16_t to_u16(float x);  // the 16-bit signed value + 32768 (silence is 32768)

// Interleaved float samples in a ring: `push` grows it when needed (engine thread); taking
// samples out never allocates (audio thread). Not locked; `Shared` guards it.
class SampleQueue {
 public:
  void push(std::span<const float> samples);
  void clear() { head_ = size_ = 0; }
  size_t size() const { return size_; }
  // The front sample, removed. Only when not empty.
  float pop();

 private:
  std::vector<float> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
};

// One device buffer from the queue: `samples` values in frames of `channels` (the last frame may
// be shorter). A frame takes a stereo pair when two samples are queued (counted as played), throws
// a lone sample away (silent), and is silent when the queue is empty; one channel plays
// (left + right) × 0.5, more channels play left, right and zeros. Returns the frames played.
uint64_t render(SampleQueue& queue, float volume, unsigned channels, SampleFormat format, void* out,
                size_t samples);

// What the engine thread and the audio thread share.
class Shared {
 public:
  void push(std::span<const float> samples);
  void clear();
  uint64_t played() const { return played_.load(std::memory_order_relaxed); }
  uint64_t queued() const;
  void set_volume(float volume);
  float volume() const;

  // The render callback's work for one device buffer (audio thread).
  void render(unsigned channels, SampleFormat format, void* out, size_t samples);

 private:
  mutable std::mutex mu_;
  SampleQueue queue_;
  std::atomic<uint64_t> played_{0};
  std::atomic<uint32_t> volume_bits_{0x3F800000u};  // 1.0f
};

// The sink on the default output device.
class DeviceSink final : public Sink {
 public:
  // The default output device with its default sample rate, min(its channels, 2) channels, the
  // system's buffer size and the first of float32, int32 and int16 it takes, started. Nothing
  // when there is no device or any step fails (only a device that takes none of the three
  // formats is logged).
  static std::unique_ptr<DeviceSink> open();
  ~DeviceSink() override;

  uint32_t rate() const override { return rate_; }
  void push(std::span<const float> samples) override;
  void clear() override { shared_->clear(); }
  uint64_t played() const override;
  uint64_t queued() const override { return shared_->queued(); }
  void set_volume(float volume) override { shared_->set_volume(volume); }

  struct Stream;

 private:
  DeviceSink(std::unique_ptr<Stream> stream, std::shared_ptr<Shared> shared, uint32_t rate);
  void check_stream() const;

  std::unique_ptr<Stream> stream_;
  std::shared_ptr<Shared> shared_;
  uint32_t rate_;
};

}  // namespace korvel::media::output
