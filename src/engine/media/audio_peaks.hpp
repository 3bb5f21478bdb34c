// Audio peaks for waveforms: `audio::scan` decodes a media file's audio with FFmpeg and reduces it
// to `bins` peak bytes per channel (0 silence, 255 full scale). Files up to `size_limit` bytes, or
// of unknown duration, are decoded whole; larger files are sampled with one seek per bin and about
// `probe` samples after each position, so the work does not grow with the file's length.
//
// Runs on the calling worker thread; every call opens its own file and decoder. Packets that fail
// to decode are skipped; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/media/video.hpp"

namespace korvel::media::audio {

namespace fs = std::filesystem;

// One row of `bins` bytes per channel, or a single row when the channels are not kept apart.
using Rows = std::vector<std::vector<uint8_t>>;

// Errors: Io (the file's status cannot be read: the system's text), Ffmpeg (opening, a decoder,
// a seek or a read), NoAudioStream, NoFrame (the whole-file pass decoded no sample).
media::VideoResult<Rows> scan(const fs::path& path, size_t bins, uint64_t size_limit,
                              uint64_t probe, bool per_channel);

// The whole-file reduction: the running maximum of each channel is cut into pieces of `chunk`
// samples. Past 16 × `bins` pieces, neighbouring pieces are folded pairwise and the chunk doubles,
// so a file of unknown length (chunk 1) keeps memory bounded; the pieces always cover equal spans.
class Pieces {
 public:
  Pieces(size_t channels, uint64_t chunk, size_t bins);

  // Samples left until the current piece is complete (at least 1).
  uint64_t room() const { return chunk_ - counter_; }
  // The running maximum of one channel; the caller raises it for the samples it counts next.
  float& running(size_t channel) { return running_[channel]; }
  // Counts `samples` (at most `room()`) and closes the piece when it is complete.
  void advance(uint64_t samples);
  // Closes the last, partial piece.
  void finish();

  size_t count() const { return lists_.empty() ? 0 : lists_[0].size(); }
  uint64_t chunk() const { return chunk_; }
  // Each channel's pieces reduced to `bins` values: value i is the largest piece from
  // ⌊m·i/bins⌋ up to max(⌊m·i/bins⌋ + 1, ⌊m·(i+1)/bins⌋), m pieces.
  std::vector<std::vector<float>> reduce() const;

 private:
  void fold();

  size_t bins_;
  uint64_t chunk_;
  uint64_t counter_ = 0;
  std::vector<float> running_;
  std::vector<std::vector<float>> lists_;
};

// A peak in 0.0–1.0 as a byte: clamped, × 255, rounded half away from zero.
uint8_t peak_byte(float v);

}  // namespace korvel::media::audio
