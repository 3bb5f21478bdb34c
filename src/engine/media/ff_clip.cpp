#include "engine/media/ff_clip.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/media/ff.hpp"
#include "engine/media/image.hpp"

namespace korvel::media {

namespace {

// The scaler's threads for frames of `pixels`: a 4K frame fitted into 1920 takes some 20 ms on one
// thread, longer than a 50 fps frame lasts, so frames as large as the loupe's are scaled in slices
// on a few threads to keep up with the decoder. Thumbnails, small and made on several workers at
// once, stay on one.
int scaler_threads(uint64_t pixels) {
  static const int n =
      static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
  return pixels >= 500'000 ? n : 1;
}

// Rows handed to the threaded scaler start on 64-byte boundaries: its vector stores run past the
// end of a row, which on one thread the next row overwrites again but in slices can land on a row
// another thread has already written.
size_t padded_stride(size_t row_bytes) {
  return (row_bytes + 63) / 64 * 64;
}

void no_free(void*, uint8_t*) {}

class FfClip final : public Clip {
 public:
  FfClip(ff::Input input, int stream, ff::Codec decoder, double duration, double fps,
         uint32_t rotation, uint32_t max_side)
      : input_(std::move(input)),
        stream_(stream),
        decoder_(std::move(decoder)),
        time_base_(input_->streams[stream]->time_base),
        duration_(duration),
        fps_(fps),
        rotation_(rotation),
        max_side_(max_side) {}
  ~FfClip() override { sws_freeContext(scaler_); }

  double duration() const override { return duration_; }
  double fps() const override { return fps_; }

  VideoResult<void> seek(double seconds) override {
    const double t = std::isnan(seconds) || seconds < 0 ? 0.0 : seconds;
    const double us = t * 1000000.0;
    const int64_t ts =
        us >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(us);
    if (int r = ff::seek_micros(input_.get(), ts); r < 0)
      return std::unexpected(VideoError::ffmpeg(r));
    avcodec_flush_buffers(decoder_.get());
    end_of_input_ = false;
    return {};
  }

  VideoResult<std::optional<VideoFrame>> next_frame() override {
    ff::Frame frame = ff::make_frame();
    ff::Packet packet = ff::make_packet();
    if (!frame || !packet) return std::unexpected(VideoError::ffmpeg(AVERROR(ENOMEM)));
    const int got = ff::decode_next(input_.get(), decoder_.get(), stream_, frame.get(),
                                    packet.get(), end_of_input_);
    if (got < 0) return std::unexpected(VideoError::ffmpeg(got));
    if (got == 0) return std::nullopt;

    const int64_t stamp = ff::frame_stamp(frame.get());
    const double unit = time_base_.den == 0 ? 0.0 : double(time_base_.num) / time_base_.den;
    const double time = double(stamp) * unit;

    if (auto made = ensure_scaler(frame.get()); !made) return std::unexpected(made.error());
    // Scaled straight into the frame's own buffer, in slices on the scaler's threads, with each
    // row padded to 64 bytes; the rows are then closed up in place (each moves towards the start,
    // so none is overwritten before it has moved) and the padding cut off. The spare bytes past
    // the end are room for the scaler's last vector write.
    const size_t w = static_cast<size_t>(out_w_), h = static_cast<size_t>(out_h_);
    const size_t row = w * 3, stride = padded_stride(row);
    std::vector<uint8_t> packed(stride * h + 64);
    if (int r = scale_into(frame.get(), packed, stride); r < 0)
      return std::unexpected(VideoError::ffmpeg(r));
    if (stride != row) {
      for (size_t y = 1; y < h; ++y) std::memmove(&packed[y * row], &packed[y * stride], row);
    }
    packed.resize(row * h);

    VideoFrame vf;
    vf.time = time;
    vf.width = static_cast<uint32_t>(w);
    vf.height = static_cast<uint32_t>(h);
    if (rotation_ == 0) {
      vf.pixels = std::move(packed);
    } else {
      vf.pixels = turn_pixels(packed.data(), vf.width, vf.height, 3, rotation_);
      if (rotation_ % 2 == 1) std::swap(vf.width, vf.height);
    }
    return vf;
  }

  bool intra_only() const override {
    const AVCodecDescriptor* d = avcodec_descriptor_get(decoder_->codec_id);
    return d && (d->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
  }

 private:
  // Scales `src` into `out` (rows `stride` bytes apart); FFmpeg's error code, or 0.
  int scale_into(const AVFrame* src, std::vector<uint8_t>& out, size_t stride) {
    AVFrame* dst = av_frame_alloc();
    if (!dst) return AVERROR(ENOMEM);
    dst->width = out_w_;
    dst->height = out_h_;
    dst->format = AV_PIX_FMT_RGB24;
    // The frame borrows the vector's bytes: its buffer frees nothing.
    dst->buf[0] = av_buffer_create(out.data(), out.size(), no_free, nullptr, 0);
    dst->data[0] = out.data();
    dst->linesize[0] = static_cast<int>(stride);
    const int r = dst->buf[0] ? sws_scale_frame(scaler_, dst, src) : AVERROR(ENOMEM);
    av_frame_free(&dst);
    return r < 0 ? r : 0;
  }

  VideoResult<void> ensure_scaler(const AVFrame* f) {
    if (scaler_ && f->width == key_w_ && f->height == key_h_ && f->format == key_format_) return {};
    const auto [w, h] = fit_to(static_cast<uint32_t>(std::max(f->width, 0)),
                               static_cast<uint32_t>(std::max(f->height, 0)), max_side_);
    SwsContext* made = nullptr;
    if (f->width > 0 && f->height > 0 && f->format >= 0) made = sws_alloc_context();
    if (made) {
      const bool set = av_opt_set_int(made, "srcw", f->width, 0) >= 0 &&
                       av_opt_set_int(made, "srch", f->height, 0) >= 0 &&
                       av_opt_set_int(made, "src_format", f->format, 0) >= 0 &&
                       av_opt_set_int(made, "dstw", w, 0) >= 0 &&
                       av_opt_set_int(made, "dsth", h, 0) >= 0 &&
                       av_opt_set_int(made, "dst_format", AV_PIX_FMT_RGB24, 0) >= 0 &&
                       av_opt_set_int(made, "sws_flags", SWS_AREA, 0) >= 0 &&
                       av_opt_set_int(made, "threads", scaler_threads(uint64_t{w} * h), 0) >= 0;
      if (!set || sws_init_context(made, nullptr, nullptr) < 0) {
        sws_freeContext(made);
        made = nullptr;
      }
    }
    if (!made) return std::unexpected(VideoError::ffmpeg(AVERROR_INVALIDDATA));
    sws_freeContext(scaler_);
    scaler_ = made;
    key_w_ = f->width;
    key_h_ = f->height;
    key_format_ = f->format;
    out_w_ = static_cast<int>(w);
    out_h_ = static_cast<int>(h);
    return {};
  }

  ff::Input input_;
  int stream_;
  ff::Codec decoder_;
  AVRational time_base_;
  double duration_;
  double fps_;
  uint32_t rotation_;
  uint32_t max_side_;
  bool end_of_input_ = false;
  SwsContext* scaler_ = nullptr;
  int key_w_ = 0, key_h_ = 0, key_format_ = -1;
  int out_w_ = 0, out_h_ = 0;
};

uint32_t rotation_of(const AVStream* st) {
  size_t size = 0;
  const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!m || size < 36) return 0;
  int32_t matrix[9];
  std::memcpy(matrix, m, sizeof matrix);
  return quarter_turns(av_display_rotation_get(matrix));
}

}  // namespace

uint32_t quarter_turns(double degrees) {
  if (std::isnan(degrees)) return 0;
  double r = std::fmod(-degrees, 360.0);
  if (r < 0) r += 360.0;
  return static_cast<uint32_t>(std::llround(r / 90.0) % 4);
}

VideoResult<ClipPtr> open_ffmpeg(const fs::path& path, uint32_t max_side) {
  auto input = ff::open_input(path);
  if (!input) return std::unexpected(VideoError::ffmpeg(input.error()));
  AVFormatContext* fmt = input->get();
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return std::unexpected(VideoError::of(VideoError::Kind::NoVideoStream));
  const AVStream* st = fmt->streams[stream];
  auto decoder = ff::open_decoder(st, true);
  if (!decoder) return std::unexpected(VideoError::ffmpeg(decoder.error()));

  double duration = 0;
  if (st->duration > 0) {
    duration =
        st->time_base.den == 0 ? 0.0 : double(st->duration) * st->time_base.num / st->time_base.den;
  } else if (fmt->duration > 0) {
    duration = double(fmt->duration) / 1000000.0;
  }
  const double fps =
      st->avg_frame_rate.den == 0 ? 0.0 : double(st->avg_frame_rate.num) / st->avg_frame_rate.den;
  const uint32_t rotation = rotation_of(st);
  ff::discard_others(fmt, stream);
  return std::make_unique<FfClip>(std::move(*input), stream, std::move(*decoder), duration, fps,
                                  rotation, max_side);
}

}  // namespace korvel::media
