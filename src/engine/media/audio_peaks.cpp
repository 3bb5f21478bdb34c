#include "engine/media/audio_peaks.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/media/ff.hpp"

namespace korvel::media::audio {

namespace {

using media::VideoError;
using media::VideoResult;

// The largest magnitude of each of the frame's channels over samples [from, from + len); channels
// the frame holds no (complete) sample for stay 0.
class FrameMagnitudes {
 public:
  explicit FrameMagnitudes(const AVFrame* f)
      : f_(f),
        format_(static_cast<AVSampleFormat>(f->format)),
        planar_(f->format >= 0 && av_sample_fmt_is_planar(format_)),
        bps_(f->format >= 0 ? static_cast<size_t>(av_get_bytes_per_sample(format_)) : 0),
        channels_(std::max<size_t>(static_cast<size_t>(f->ch_layout.nb_channels) & 0xFFFF, 1)),
        samples_(static_cast<size_t>(std::max(f->nb_samples, 0))),
        line_(static_cast<size_t>(std::max(f->linesize[0], 0))) {}

  size_t channels() const { return channels_; }
  size_t samples() const { return samples_; }

  void range_max(size_t from, size_t len, float* out) const {
    std::fill(out, out + channels_, 0.0f);
    if (bps_ == 0 || line_ == 0 || !f_->extended_data) return;
    switch (format_) {
      case AV_SAMPLE_FMT_U8:
      case AV_SAMPLE_FMT_U8P:
        return scan<uint8_t>(
            from, len, out, [](uint8_t x) { return std::abs(int(x) - 128); }, 1.0f / 128.0f);
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P:
        return scan<int16_t>(
            from, len, out, [](int16_t x) { return std::abs(int(x)); }, 1.0f / 32768.0f);
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P:
        return scan<int32_t>(
            from, len, out, [](int32_t x) { return std::llabs(static_cast<long long>(x)); },
            1.0f / 2147483648.0f);
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP:
        return scan<float>(
            from, len, out, [](float x) { return std::fabs(x); }, 1.0f);
      case AV_SAMPLE_FMT_DBL:
      case AV_SAMPLE_FMT_DBLP:
        return scan<double>(
            from, len, out, [](double x) { return static_cast<float>(std::fabs(x)); }, 1.0f);
      default:
        return;  // 64-bit integers and unknown formats count as silence
    }
  }

 private:
  // The number of samples of `channel` whose bytes lie within the first plane's line size.
  size_t valid(size_t channel) const {
    const size_t count = line_ / bps_;
    if (planar_) return std::min(samples_, count);
    if (count <= channel) return 0;
    return std::min(samples_, (count - channel - 1) / channels_ + 1);
  }

  template <typename T, typename Mag>
  void scan(size_t from, size_t len, float* out, Mag mag, float unit) const {
    using M = decltype(mag(T{}));
    for (size_t k = 0; k < channels_; ++k) {
      const size_t end = std::min(from + len, valid(k));
      if (end <= from) continue;
      const uint8_t* base = planar_ ? f_->extended_data[k] : f_->extended_data[0];
      if (!base) continue;
      const T* p = reinterpret_cast<const T*>(base);
      const size_t step = planar_ ? 1 : channels_;
      const size_t off = planar_ ? 0 : k;
      M m{};
      for (size_t s = from; s < end; ++s) {
        const M v = mag(p[s * step + off]);
        if (v > m) m = v;
      }
      out[k] = static_cast<float>(m) * unit;
    }
  }

  const AVFrame* f_;
  AVSampleFormat format_;
  bool planar_;
  size_t bps_;
  size_t channels_;
  size_t samples_;
  size_t line_;
};

// Merges one frame range's channel maxima into `into` (per channel, or all into one).
void merge(const std::vector<float>& maxima, size_t frame_channels, bool per_channel,
           size_t channels, float* into) {
  if (!per_channel) {
    float m = 0;
    for (size_t k = 0; k < frame_channels; ++k) m = maxima[k] > m ? maxima[k] : m;
    if (m > into[0]) into[0] = m;
    return;
  }
  for (size_t k = 0; k < std::min(frame_channels, channels); ++k)
    if (maxima[k] > into[k]) into[k] = maxima[k];
}

struct Source {
  ff::Input input;
  ff::Codec decoder;
  int stream = -1;
  double duration = 0;
  size_t channels = 1;
  uint64_t rate = 1;
  bool eof = false;
};

// One step of the decoding loop: a frame in `frame` (true), or false at the end of the input.
VideoResult<bool> next(Source& src, AVFrame* frame, AVPacket* packet) {
  const int got =
      ff::decode_next(src.input.get(), src.decoder.get(), src.stream, frame, packet, src.eof);
  if (got < 0) return std::unexpected(VideoError::ffmpeg(got));
  return got == 1;
}

VideoResult<std::vector<std::vector<float>>> whole_file(Source& src, size_t bins,
                                                        bool per_channel) {
  const double total = std::max(src.duration * double(src.rate), 1.0);
  const auto chunk =
      static_cast<uint64_t>(std::ceil(total / (double(std::max<size_t>(bins, 1)) * 8.0)));
  Pieces pieces(src.channels, std::max<uint64_t>(chunk, 1), bins);
  ff::Frame frame = ff::make_frame();
  ff::Packet packet = ff::make_packet();
  if (!frame || !packet) return std::unexpected(VideoError::ffmpeg(AVERROR(ENOMEM)));
  std::vector<float> maxima;
  for (;;) {
    auto got = next(src, frame.get(), packet.get());
    if (!got) return std::unexpected(got.error());
    if (!*got) break;
    const FrameMagnitudes mags(frame.get());
    maxima.resize(mags.channels());
    for (size_t s = 0; s < mags.samples();) {
      const auto len = static_cast<size_t>(std::min<uint64_t>(mags.samples() - s, pieces.room()));
      mags.range_max(s, len, maxima.data());
      merge(maxima, mags.channels(), per_channel, src.channels, &pieces.running(0));
      pieces.advance(len);
      s += len;
    }
    av_frame_unref(frame.get());
  }
  pieces.finish();
  if (pieces.count() == 0) return std::unexpected(VideoError::of(VideoError::Kind::NoFrame));
  return pieces.reduce();
}

VideoResult<std::vector<std::vector<float>>> sampled(Source& src, size_t bins, uint64_t probe,
                                                     bool per_channel) {
  std::vector<std::vector<float>> rows(src.channels, std::vector<float>(bins, 0.0f));
  ff::Frame frame = ff::make_frame();
  ff::Packet packet = ff::make_packet();
  if (!frame || !packet) return std::unexpected(VideoError::ffmpeg(AVERROR(ENOMEM)));
  std::vector<float> maxima, bin(src.channels);
  for (size_t i = 0; i < bins; ++i) {
    const double us = src.duration * double(i) / double(bins) * 1000000.0;
    if (int r = ff::seek_micros(src.input.get(), static_cast<int64_t>(us)); r < 0)
      return std::unexpected(VideoError::ffmpeg(r));
    avcodec_flush_buffers(src.decoder.get());
    src.eof = false;
    uint64_t count = 0;
    std::fill(bin.begin(), bin.end(), 0.0f);
    while (count < probe) {
      auto got = next(src, frame.get(), packet.get());
      if (!got) return std::unexpected(got.error());
      if (!*got) break;
      const FrameMagnitudes mags(frame.get());
      maxima.resize(mags.channels());
      mags.range_max(0, mags.samples(), maxima.data());
      merge(maxima, mags.channels(), per_channel, src.channels, bin.data());
      count += mags.samples();
      av_frame_unref(frame.get());
    }
    for (size_t k = 0; k < src.channels; ++k) rows[k][i] = std::max(rows[k][i], bin[k]);
  }
  return rows;
}

}  // namespace

Pieces::Pieces(size_t channels, uint64_t chunk, size_t bins)
    : bins_(bins),
      chunk_(std::max<uint64_t>(chunk, 1)),
      running_(channels, 0.0f),
      lists_(channels) {}

void Pieces::advance(uint64_t samples) {
  counter_ += samples;
  if (counter_ < chunk_) return;
  for (size_t k = 0; k < lists_.size(); ++k) {
    lists_[k].push_back(running_[k]);
    running_[k] = 0;
  }
  counter_ = 0;
  if (count() > 16 * std::max<size_t>(bins_, 1)) fold();
}

void Pieces::fold() {
  const size_t m = count();
  for (size_t k = 0; k < lists_.size(); ++k) {
    auto& l = lists_[k];
    for (size_t i = 0; i + 1 < m; i += 2) l[i / 2] = std::max(l[i], l[i + 1]);
    if (m % 2 == 1) {
      // The odd piece becomes the first half of the piece now being filled.
      running_[k] = std::max(running_[k], l[m - 1]);
    }
    l.resize(m / 2);
  }
  if (m % 2 == 1) counter_ += chunk_;
  chunk_ *= 2;
}

void Pieces::finish() {
  if (counter_ == 0) return;
  for (size_t k = 0; k < lists_.size(); ++k) {
    lists_[k].push_back(running_[k]);
    running_[k] = 0;
  }
  counter_ = 0;
}

std::vector<std::vector<float>> Pieces::reduce() const {
  std::vector<std::vector<float>> out;
  for (const auto& l : lists_) {
    const size_t m = l.size();
    std::vector<float> row(bins_, 0.0f);
    for (size_t i = 0; i < bins_ && m > 0; ++i) {
      const size_t a = std::min(m * i / bins_, m - 1);
      const size_t b = std::min(std::max(m * i / bins_ + 1, m * (i + 1) / bins_), m);
      row[i] = *std::max_element(l.begin() + static_cast<ptrdiff_t>(a),
                                 l.begin() + static_cast<ptrdiff_t>(std::max(a + 1, b)));
    }
    out.push_back(std::move(row));
  }
  return out;
}

uint8_t peak_byte(float v) {
  if (!(v > 0.0f)) return 0;
  const float c = std::min(v, 1.0f);
  return static_cast<uint8_t>(std::min<long>(std::lround(c * 255.0f), 255));
}

VideoResult<Rows> scan(const fs::path& path, size_t bins, uint64_t size_limit, uint64_t probe,
                       bool per_channel) {
  ff::init();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(VideoError::io(errno));
  const auto size = static_cast<uint64_t>(st.st_size);

  Source src;
  auto input = ff::open_input(path);
  if (!input) return std::unexpected(VideoError::ffmpeg(input.error()));
  src.input = std::move(*input);
  AVFormatContext* fmt = src.input.get();
  src.stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (src.stream < 0) return std::unexpected(VideoError::of(VideoError::Kind::NoAudioStream));
  const AVStream* stream = fmt->streams[src.stream];
  if (stream->duration > 0) {
    const int den = std::max(stream->time_base.den, 1);
    src.duration = double(stream->duration) * stream->time_base.num / den;
  } else if (fmt->duration > 0) {
    src.duration = double(fmt->duration) / 1000000.0;
  }
  auto decoder = ff::open_decoder(stream, false);
  if (!decoder) return std::unexpected(VideoError::ffmpeg(decoder.error()));
  src.decoder = std::move(*decoder);
  ff::discard_others(fmt, src.stream);
  src.rate = static_cast<uint64_t>(std::max(src.decoder->sample_rate, 1));
  src.channels =
      per_channel
          ? std::max<size_t>(static_cast<size_t>(src.decoder->ch_layout.nb_channels) & 0xFFFF, 1)
          : 1;

  VideoResult<std::vector<std::vector<float>>> peaks = size > size_limit && src.duration > 0
                                                           ? sampled(src, bins, probe, per_channel)
                                                           : whole_file(src, bins, per_channel);
  if (!peaks) return std::unexpected(peaks.error());
  Rows rows;
  for (const auto& r : *peaks) {
    std::vector<uint8_t> bytes(r.size());
    std::transform(r.begin(), r.end(), bytes.begin(), peak_byte);
    rows.push_back(std::move(bytes));
  }
  return rows;
}

}  // namespace korvel::media::audio
