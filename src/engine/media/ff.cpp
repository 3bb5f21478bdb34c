#include "engine/media/ff.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <limits>
#include <mutex>

namespace korvel::media::ff {

void init() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buf, sizeof buf) < 0 && buf[0] == '\0')
    return "Error number " + std::to_string(code) + " occurred";
  return buf;
}

void InputClose::operator()(AVFormatContext* c) const {
  avformat_close_input(&c);
}
void CodecFree::operator()(AVCodecContext* c) const {
  avcodec_free_context(&c);
}
void FrameFree::operator()(AVFrame* f) const {
  av_frame_free(&f);
}
void PacketFree::operator()(AVPacket* p) const {
  av_packet_free(&p);
}

Frame make_frame() {
  return Frame(av_frame_alloc());
}
Packet make_packet() {
  return Packet(av_packet_alloc());
}

int64_t frame_stamp(const AVFrame* frame) {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) return frame->best_effort_timestamp;
  if (frame->pts != AV_NOPTS_VALUE) return frame->pts;
  return 0;
}

int decode_next(AVFormatContext* input, AVCodecContext* decoder, int stream, AVFrame* frame,
                AVPacket* packet, bool& eof) {
  while (avcodec_receive_frame(decoder, frame) < 0) {
    if (eof) return 0;
    const int r = av_read_frame(input, packet);
    if (r == AVERROR_EOF) {
      eof = true;
      avcodec_send_packet(decoder, nullptr);
    } else if (r < 0) {
      return r;
    } else {
      if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  }
  return 1;
}

std::expected<Input, int> open_input(const fs::path& path) {
  init();
  AVFormatContext* raw = nullptr;
  if (int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); r < 0)
    return std::unexpected(r);
  Input input(raw);
  if (int r = avformat_find_stream_info(input.get(), nullptr); r < 0) return std::unexpected(r);
  return input;
}

std::expected<Codec, int> open_decoder(const AVStream* stream, bool frame_threads) {
  Codec ctx(avcodec_alloc_context3(nullptr));
  if (!ctx) return std::unexpected(AVERROR(ENOMEM));
  if (int r = avcodec_parameters_to_context(ctx.get(), stream->codecpar); r < 0)
    return std::unexpected(r);
  if (frame_threads) {
    ctx->thread_type = FF_THREAD_FRAME;
    ctx->thread_count = 0;
  }
  const AVCodec* codec = avcodec_find_decoder(ctx->codec_id);
  if (!codec) return std::unexpected(AVERROR_DECODER_NOT_FOUND);
  if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0) return std::unexpected(r);
  return ctx;
}

void discard_others(AVFormatContext* input, int keep) {
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != keep) input->streams[i]->discard = AVDISCARD_ALL;
  }
}

int seek_micros(AVFormatContext* input, int64_t micros) {
  AVIOContext* pb = input->pb;
  const bool sticky = pb && pb->error == exit_requested;
  if (sticky) {
    pb->eof_reached = 0;
    pb->error = 0;
  }
  const int r =
      avformat_seek_file(input, -1, std::numeric_limits<int64_t>::min(), micros, micros, 0);
  if (r < 0 && sticky) {
    pb->eof_reached = 1;
    pb->error = exit_requested;
  }
  return r < 0 ? r : 0;
}

}  // namespace korvel::media::ff
