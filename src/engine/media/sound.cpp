#include "engine/media/sound.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvel::media::sound {

using media::VideoError;
using media::VideoResult;

struct AudioReader::Description {
  int format = -1;
  bool planar = false;
  int rate = 0;
  int channels = 0;
  AVChannelLayout layout{};

  explicit Description(const AVFrame* f)
      : format(f->format),
        planar(f->format >= 0 && av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format))),
        rate(f->sample_rate),
        channels(f->ch_layout.nb_channels) {
    av_channel_layout_copy(&layout, &f->ch_layout);
  }
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;
  ~Description() { av_channel_layout_uninit(&layout); }

  bool matches(const AVFrame* f) const {
    return format == f->format && rate == f->sample_rate && channels == f->ch_layout.nb_channels &&
           av_channel_layout_compare(&layout, &f->ch_layout) == 0;
  }
};

AudioReader::AudioReader(AudioReader&& o) noexcept
    : skip_(o.skip_),
      resampler_(std::exchange(o.resampler_, nullptr)),
      made_for_(std::move(o.made_for_)),
      input_(std::move(o.input_)),
      stream_index_(o.stream_index_),
      time_base_(o.time_base_),
      decoder_(std::move(o.decoder_)),
      out_rate_(o.out_rate_),
      eof_(o.eof_) {}

AudioReader& AudioReader::operator=(AudioReader&& o) noexcept {
  if (this != &o) {
    drop_resampler();
    skip_ = o.skip_;
    resampler_ = std::exchange(o.resampler_, nullptr);
    made_for_ = std::move(o.made_for_);
    input_ = std::move(o.input_);
    stream_index_ = o.stream_index_;
    time_base_ = o.time_base_;
    decoder_ = std::move(o.decoder_);
    out_rate_ = o.out_rate_;
    eof_ = o.eof_;
  }
  return *this;
}

AudioReader::~AudioReader() {
  drop_resampler();
}

void AudioReader::drop_resampler() {
  swr_free(&resampler_);
  made_for_.reset();
}

std::optional<AudioReader::Opened> AudioReader::open(const fs::path& path, uint32_t rate) {
  auto input = ff::open_input(path);
  if (!input) return std::nullopt;
  AVFormatContext* fmt = input->get();
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return std::nullopt;
  const AVStream* st = fmt->streams[stream];
  const int den = st->time_base.den < 2 ? 1 : st->time_base.den;
  const double time_base = double(st->time_base.num) / den;
  double duration = 0;
  if (st->duration >= 1) {
    duration = double(st->duration) * time_base;
  } else {
    duration = std::max(double(fmt->duration) / 1000000.0, 0.0);
  }
  auto decoder = ff::open_decoder(st, false);
  if (!decoder) return std::nullopt;
  ff::discard_others(fmt, stream);

  AudioReader r;
  r.input_ = std::move(*input);
  r.stream_index_ = stream;
  r.time_base_ = time_base;
  r.decoder_ = std::move(*decoder);
  r.out_rate_ = std::max(rate, 1u);
  return Opened{std::move(r), duration};
}

bool AudioReader::seek(double pos, uint32_t rate) {
  const uint32_t r = std::max(rate, 1u);
  if (r != out_rate_) {
    out_rate_ = r;
    drop_resampler();
  }
  const double p = std::isnan(pos) ? 0.0 : std::max(pos, 0.0);
  const double us = p * 1000000.0;
  const int64_t target =
      us >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(us);
  // Puts back the input's sticky exit request only when it had one to clear, so a failed seek
  // never stops a reader that was reading well.
  if (ff::seek_micros(input_.get(), target) < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  drop_resampler();
  eof_ = false;
  skip_ = p;
  return true;
}

VideoResult<void> AudioReader::make_resampler(const AVFrame* frame) {
  drop_resampler();
  SwrContext* swr = nullptr;
  // FFmpeg 5.1 takes the layouts as non-const pointers; it only reads them.
  auto* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
  int r = swr_alloc_set_opts2(&swr, layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(out_rate_), layout,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                              nullptr);
  if (r >= 0) r = swr_init(swr);
  if (r < 0) {
    swr_free(&swr);
    return std::unexpected(VideoError::ffmpeg(r));
  }
  resampler_ = swr;
  made_for_ = std::make_unique<Description>(frame);
  return {};
}

VideoResult<std::optional<Block>> AudioReader::next_block() {
  ff::Frame frame = ff::make_frame();
  ff::Packet packet = ff::make_packet();
  if (!frame || !packet) return std::unexpected(VideoError::ffmpeg(AVERROR(ENOMEM)));
  const int got =
      ff::decode_next(input_.get(), decoder_.get(), stream_index_, frame.get(), packet.get(), eof_);
  if (got < 0) return std::unexpected(VideoError::ffmpeg(got));
  if (got == 0) return std::nullopt;

  const int64_t stamp = ff::frame_stamp(frame.get());
  Block block;
  block.start = double(stamp) * time_base_;

  // A frame whose layout has no defined order is taken as FFmpeg's default layout for its count.
  const int channels = std::max(frame->ch_layout.nb_channels, 1);
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
    av_channel_layout_uninit(&frame->ch_layout);
    av_channel_layout_default(&frame->ch_layout, channels);
  }

  if (!resampler_ || !made_for_->matches(frame.get())) {
    if (auto made = make_resampler(frame.get()); !made) return std::unexpected(made.error());
  }
  auto convert = [&](ff::Frame& out) -> int {
    out = ff::make_frame();
    if (!out) return AVERROR(ENOMEM);
    out->format = AV_SAMPLE_FMT_FLTP;
    out->sample_rate = static_cast<int>(out_rate_);
    if (int r = av_channel_layout_copy(&out->ch_layout, &frame->ch_layout); r < 0) return r;
    out->nb_samples = static_cast<int>(
        int64_t(frame->nb_samples) * out_rate_ / std::max(frame->sample_rate, 1) + 256);
    if (int r = av_frame_get_buffer(out.get(), 0); r < 0) return r;
    return swr_convert_frame(resampler_, out.get(), frame.get());
  };
  ff::Frame out;
  if (convert(out) < 0) {
    if (auto made = make_resampler(frame.get()); !made) return std::unexpected(made.error());
    if (int r = convert(out); r < 0) return std::unexpected(VideoError::ffmpeg(r));
  }

  const auto n = static_cast<size_t>(std::max(out->nb_samples, 0));
  const auto outs = static_cast<size_t>(std::max(out->ch_layout.nb_channels, 0));
  block.channels.resize(outs);
  for (size_t c = 0; c < outs; ++c) {
    const auto* p = reinterpret_cast<const float*>(out->extended_data[c]);
    block.channels[c].assign(p, p + n);
  }
  return block;
}

bool skip_block(Block& block, std::optional<double>& skip, uint32_t rate) {
  if (!skip) return true;
  const size_t n = block.length();
  const double r = std::max(rate, 1u);
  if (!(*skip < block.start + double(n) / r)) return false;
  const double drop = std::trunc(std::max(*skip - block.start, 0.0) * r);
  const size_t k = std::min(static_cast<size_t>(drop), n);
  for (auto& ch : block.channels) ch.erase(ch.begin(), ch.begin() + static_cast<ptrdiff_t>(k));
  skip.reset();
  return true;
}

std::vector<float> stereo_mix(const Block& block, std::span<const float> gains) {
  const size_t channels = block.channels.size();
  if (channels == 0) return {};
  size_t n = block.channels[0].size();
  for (const auto& ch : block.channels) n = std::min(n, ch.size());
  auto gain = [&](size_t i) { return i < gains.size() ? gains[i] : 1.0f; };
  std::vector<float> out(2 * n);
  if (channels == 1) {
    const float g = gain(0);
    for (size_t s = 0; s < n; ++s) out[2 * s] = out[2 * s + 1] = block.channels[0][s] * g;
  } else if (channels == 2) {
    const float g0 = gain(0), g1 = gain(1);
    for (size_t s = 0; s < n; ++s) {
      out[2 * s] = block.channels[0][s] * g0;
      out[2 * s + 1] = block.channels[1][s] * g1;
    }
  } else {
    size_t audible = 0;
    for (size_t i = 0; i < channels; ++i) audible += gain(i) > 0.0f ? 1 : 0;
    const float k = static_cast<float>(std::max<size_t>(audible, 1));
    for (size_t s = 0; s < n; ++s) {
      float sum = 0.0f;
      for (size_t i = 0; i < channels; ++i) sum += block.channels[i][s] * gain(i);
      out[2 * s] = out[2 * s + 1] = sum / k;
    }
  }
  return out;
}

}  // namespace korvel::media::sound
