// The sound path of the loupe playback engine. An `AudioReader` opens the audio stream of a
// clip's file with FFmpeg (its own opening, independent of the video decoder's; every other stream
// discarded), decodes it and resamples it to planar 32-bit float at the rate the sink needs, in
// blocks of one decoded frame each. After a seek it remembers the exact start position, so the
// engine can drop the sound before it (`skip_block`). `stereo_mix` turns a block into interleaved
// stereo with per-track gains: each channel of the stream is one track.
//
// A reader belongs to the engine thread. Failures are values: no reader when the file has no
// usable audio, a block failure carrying FFmpeg's code, a failed seek that leaves the reader
// reading on from where it was. Nothing here logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/media/ff.hpp"
#include "engine/media/video.hpp"

extern "C" {
struct SwrContext;
}

namespace korvel::media::sound {

namespace fs = std::filesystem;

// What one decoded frame becomes: its start time and, per channel, samples at the reader's rate
// (the lists of one block are equally long).
struct Block {
  double start = 0;
  std::vector<std::vector<float>> channels;

  size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};

class AudioReader {
 public:
  struct Opened;

  // The reader of the file's best audio stream producing `rate` Hz (at least 1), with the
  // stream's duration in seconds; nothing when the file has no usable audio.
  static std::optional<Opened> open(const fs::path& path, uint32_t rate);

  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;
  ~AudioReader();

  // Repositions for sound starting exactly at `pos` seconds, produced at `rate` Hz. On a failed
  // seek the reader reads on from where it was and no skip position is set; false then.
  bool seek(double pos, uint32_t rate);

  // The next block; nothing once the stream is finished; an FFmpeg error when reading,
  // resampling or converting fails.
  media::VideoResult<std::optional<Block>> next_block();

  // After a seek: the position where sound must start (cleared by `skip_block`).
  std::optional<double>& skip() { return skip_; }
  uint32_t out_rate() const { return out_rate_; }

 private:
  AudioReader() = default;
  media::VideoResult<void> make_resampler(const AVFrame* frame);
  void drop_resampler();

  std::optional<double> skip_;
  SwrContext* resampler_ = nullptr;
  struct Description;
  std::unique_ptr<Description> made_for_;  // the input the resampler was made for
  ff::Input input_;
  int stream_index_ = -1;
  double time_base_ = 0;
  ff::Codec decoder_;
  uint32_t out_rate_ = 1;
  bool eof_ = false;
};

struct AudioReader::Opened {
  AudioReader reader;
  double duration = 0;
};

// Drops the sound of `block` before `skip` (samples at `rate` Hz): when the block reaches past
// `skip`, its first min(trunc(max(skip − start, 0) × rate), length) samples go, `skip` is cleared
// and true is returned; a block that ends before `skip` is to be thrown away whole (false). Without
// a skip position, true.
bool skip_block(Block& block, std::optional<double>& skip, uint32_t rate);

// Interleaved stereo (left, right, …) for the shortest channel's length, with gain i the list's
// entry i, or 1.0 past its end: one channel plays on both sides, two keep their sides, three or
// more play on both sides as the sum of the gained channels divided by the number of channels
// whose gain is above 0 (at least 1).
std::vector<float> stereo_mix(const Block& block, std::span<const float> gains);

}  // namespace korvel::media::sound
