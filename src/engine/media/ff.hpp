// The FFmpeg side of the media engine: the one-time set-up every FFmpeg path runs first, owners of
// FFmpeg's objects, and the steps the FFmpeg clip and the audio peak scan share (opening a
// container, choosing a stream, opening its decoder, seeking by microseconds).
//
// Any thread; every object belongs to the one thread that made it. Errors are FFmpeg's negative
// codes; nothing here logs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace korvel::media::ff {

namespace fs = std::filesystem;

// FFmpeg's sticky "exit requested" error of an I/O context.
inline constexpr int exit_requested = -1414092869;

// Once per process, whichever thread comes first (the others wait): FFmpeg logs fatal messages
// only.
void init();

// FFmpeg's description of an error code.
std::string error_text(int code);

struct InputClose {
  void operator()(AVFormatContext* c) const;
};
struct CodecFree {
  void operator()(AVCodecContext* c) const;
};
struct FrameFree {
  void operator()(AVFrame* f) const;
};
struct PacketFree {
  void operator()(AVPacket* p) const;
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Runs `init`, opens the container and reads its stream information (the input is closed again
// when that fails).
std::expected<Input, int> open_input(const fs::path& path);

// A decoder for `stream`, opened; with `frame_threads`, frame threading with FFmpeg's automatic
// thread count.
std::expected<Codec, int> open_decoder(const AVStream* stream, bool frame_threads);

// Sets every stream but `keep` to discard everything.
void discard_others(AVFormatContext* input, int keep);

// Moves the input to the nearest key position at or before `micros` (all streams, FFmpeg's time
// base). An input whose I/O carries the sticky exit request has it cleared first, and put back
// when the seek fails. 0 or FFmpeg's negative code.
int seek_micros(AVFormatContext* input, int64_t micros);

Frame make_frame();
Packet make_packet();

// A decoded frame's timestamp in its stream's time base: the best-effort one, else the
// presentation one, else 0.
int64_t frame_stamp(const AVFrame* frame);

// The decoding loop every reader shares: asks `decoder` for its next frame, feeding it the
// packets of `stream` read from `input` (other packets are dropped) and, once the demuxer reports
// the end of the file, setting `eof` and telling the decoder to drain. 1 with a frame in `frame`,
// 0 when the decoder has nothing left after the end, or the negative code of a failed read.
// Packets the decoder rejects are skipped.
int decode_next(AVFormatContext* input, AVCodecContext* decoder, int stream, AVFrame* frame,
                AVPacket* packet, bool& eof);

}  // namespace korvel::media::ff
