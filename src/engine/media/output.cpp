#include "engine/media/output.hpp"

#include <alsa/error.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "engine/util/log.hpp"

namespace korvel::media::output {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  return log::get("korvel::video::output");
}

// One frame of `count` values (fewer than `channels` only for a short last frame).
template <typename T>
void write_frame(T* out, size_t channels, size_t count, float left, float right,
                 T (*convert)(float)) {
  if (channels == 1) {
    out[0] = convert((left + right) * 0.5f);
    return;
  }
  const T zero = convert(0.0f);
  for (size_t c = 0; c < count; ++c)
    out[c] = c == 0 ? convert(left) : c == 1 ? convert(right) : zero;
}

float to_f32(float x) {
  return x;
}

template <typename T>
uint64_t render_as(SampleQueue& queue, float volume, size_t channels, T* out, size_t samples,
                   T (*convert)(float)) {
  uint64_t played = 0;
  for (size_t at = 0; at < samples; at += channels) {
    const size_t count = std::min(channels, samples - at);
    float left = 0.0f, right = 0.0f;
    if (queue.size() >= 2) {
      left = queue.pop() * volume;
      right = queue.pop() * volume;
      ++played;
    } else if (queue.size() == 1) {
      queue.pop();  // a lone sample: thrown away, the frame is silent
    }
    write_frame(out + at, channels, count, left, right, convert);
  }
  return played;
}

}  // namespace

int16_t to_i16(float x) {
  if (std::isnan(x)) return 0;
  const float v = std::trunc(x * 32768.0f);
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

int32_t to_i32(float x) {
  if (std::isnan(x)) return 0;
  const double v = std::trunc(double(x) * 2147483648.0);
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

uint16_t to_u16(float x) {
  return static_cast<uint16_t>(int32_t(to_i16(x)) + 32768);
}

void SampleQueue::push(std::span<const float> samples) {
  if (samples.empty()) return;
  if (size_ + samples.size() > ring_.size()) {
    // Grow, keeping the queued samples in order from the start of the new ring.
    std::vector<float> bigger(std::max<size_t>({ring_.size() * 2, size_ + samples.size(), 4096}));
    for (size_t i = 0; i < size_; ++i) bigger[i] = ring_[(head_ + i) % ring_.size()];
    ring_ = std::move(bigger);
    head_ = 0;
  }
  size_t tail = (head_ + size_) % ring_.size();
  for (float s : samples) {
    ring_[tail] = s;
    if (++tail == ring_.size()) tail = 0;
  }
  size_ += samples.size();
}

float SampleQueue::pop() {
  const float v = ring_[head_];
  if (++head_ == ring_.size()) head_ = 0;
  --size_;
  return v;
}

uint64_t render(SampleQueue& queue, float volume, unsigned channels, SampleFormat format, void* out,
                size_t samples) {
  const size_t ch = std::max(channels, 1u);
  switch (format) {
    case SampleFormat::F32:
      return render_as(queue, volume, ch, static_cast<float*>(out), samples, to_f32);
    case SampleFormat::I16:
      return render_as(queue, volume, ch, static_cast<int16_t*>(out), samples, to_i16);
    case SampleFormat::U16:
      return render_as(queue, volume, ch, static_cast<uint16_t*>(out), samples, to_u16);
    case SampleFormat::I32:
      return render_as(queue, volume, ch, static_cast<int32_t*>(out), samples, to_i32);
  }
  return 0;
}

void Shared::push(std::span<const float> samples) {
  std::lock_guard lock(mu_);
  queue_.push(samples);
}

void Shared::clear() {
  {
    std::lock_guard lock(mu_);
    queue_.clear();
  }
  played_.store(0, std::memory_order_relaxed);
}

uint64_t Shared::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size() / 2;
}

void Shared::set_volume(float volume) {
  const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  volume_bits_.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed);
}

float Shared::volume() const {
  return std::bit_cast<float>(volume_bits_.load(std::memory_order_relaxed));
}

void Shared::render(unsigned channels, SampleFormat format, void* out, size_t samples) {
  const float v = volume();
  std::lock_guard lock(mu_);
  const uint64_t n = output::render(queue_, v, channels, format, out, samples);
  played_.fetch_add(n, std::memory_order_relaxed);
}

// The PortAudio stream and what its callbacks read. Destroying it closes the stream first, which
// stops the callbacks, and only then lets go of the shared state.
struct DeviceSink::Stream {
  PaStream* handle = nullptr;
  std::shared_ptr<Shared> shared;
  unsigned channels = 2;
  SampleFormat format = SampleFormat::F32;
  std::atomic<bool> finished{false};  // set by PortAudio when the stream became inactive
  mutable bool reported = false;      // engine thread only

  ~Stream() {
    if (handle) Pa_CloseStream(handle);
  }

  static int render(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
    auto* s = static_cast<Stream*>(user);
    s->shared->render(s->channels, s->format, out, size_t(frames) * s->channels);
    return paContinue;
  }
  static void on_finished(void* user) {
    static_cast<Stream*>(user)->finished.store(true, std::memory_order_relaxed);
  }
};

namespace {

std::shared_ptr<spdlog::logger> sound_stack_logger() {
  return log::get("korvel::media::output::sound");
}

// A function of a library PortAudio brought into the process (libasound, libjack), or null when
// it is not there (a PortAudio built without that host API).
template <typename Fn>
Fn* loaded(const char* name) {
  return reinterpret_cast<Fn*>(::dlsym(RTLD_DEFAULT, name));
}

// ALSA's messages (its probes of the PCM plugins and cards a machine lacks) would go to standard
// error; they are kept in the program log at debug level. Called on whichever thread ALSA runs.
__attribute__((format(printf, 5, 6))) void alsa_message(const char* file, int line,
                                                        const char* function, int err,
                                                        const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static auto* const error_text = loaded<decltype(snd_strerror)>("snd_strerror");
  sound_stack_logger()->debug("ALSA {}:{} {}: {}{}{}", file ? file : "", line,
                              function ? function : "", text, err != 0 ? ": " : "",
                              err != 0 && error_text ? error_text(err) : "");
}

// JACK's messages ("Cannot connect to server socket", "jack server is not running") likewise.
void jack_message(const char* text) {
  sound_stack_logger()->debug("JACK: {}", text ? text : "");
}

// PortAudio is set up once per process and stays up. ALSA's and JACK's message handlers are
// installed before it probes its host APIs, so nothing of the probe reaches standard error. The
// two libraries are PortAudio's own dependencies, already loaded with it: their installers are
// looked up rather than linked. PortAudio opens its JACK client with JackNoStartServer, so a
// JACK server that is not running is not started for us.
bool portaudio_ready() {
  static const PaError init = [] {
    if (auto* set = loaded<decltype(snd_lib_error_set_handler)>("snd_lib_error_set_handler")) {
      set(alsa_message);
    }
    if (auto* set = loaded<decltype(jack_set_error_function)>("jack_set_error_function")) {
      set(jack_message);
    }
    if (auto* set = loaded<decltype(jack_set_info_function)>("jack_set_info_function")) {
      set(jack_message);
    }
    return Pa_Initialize();
  }();
  return init == paNoError;
}

}  // namespace

std::unique_ptr<DeviceSink> DeviceSink::open() {
  if (!portaudio_ready()) return nullptr;
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return nullptr;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (!info) return nullptr;
  // The ALSA and PulseAudio default devices report dozens of channels; stereo is what we play.
  const int channels = std::min(info->maxOutputChannels, 2);
  const double rate = info->defaultSampleRate;
  if (channels <= 0 || !(rate >= 1.0) || rate > double(std::numeric_limits<uint32_t>::max()))
    return nullptr;

  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.suggestedLatency = info->defaultLowOutputLatency;
  struct Choice {
    PaSampleFormat pa;
    SampleFormat ours;
  };
  constexpr Choice choices[] = {
      {paFloat32, SampleFormat::F32}, {paInt32, SampleFormat::I32}, {paInt16, SampleFormat::I16}};
  const Choice* chosen = nullptr;
  bool format_refused = true;
  for (const Choice& c : choices) {
    params.sampleFormat = c.pa;
    const PaError r = Pa_IsFormatSupported(nullptr, &params, rate);
    if (r == paFormatIsSupported) {
      chosen = &c;
      break;
    }
    if (r != paSampleFormatNotSupported) format_refused = false;
  }
  if (!chosen) {
    if (format_refused) {
      logger()->warn("audio output: unsupported sample format {}",
                     "(float32, int32 and int16 refused)");
    }
    return nullptr;
  }

  auto shared = std::make_shared<Shared>();
  auto stream = std::make_unique<Stream>();
  stream->shared = shared;
  stream->channels = static_cast<unsigned>(channels);
  stream->format = chosen->ours;
  params.sampleFormat = chosen->pa;
  if (Pa_OpenStream(&stream->handle, nullptr, &params, rate, paFramesPerBufferUnspecified, paNoFlag,
                    &Stream::render, stream.get()) != paNoError) {
    stream->handle = nullptr;
    return nullptr;
  }
  Pa_SetStreamFinishedCallback(stream->handle, &Stream::on_finished);
  if (Pa_StartStream(stream->handle) != paNoError) return nullptr;
  const auto rate_hz = static_cast<uint32_t>(std::lround(rate));
  return std::unique_ptr<DeviceSink>(new DeviceSink(std::move(stream), std::move(shared), rate_hz));
}

DeviceSink::DeviceSink(std::unique_ptr<Stream> stream, std::shared_ptr<Shared> shared,
                       uint32_t rate)
    : stream_(std::move(stream)), shared_(std::move(shared)), rate_(rate) {}

DeviceSink::~DeviceSink() = default;

void DeviceSink::check_stream() const {
  if (stream_->reported || !stream_->finished.load(std::memory_order_relaxed)) return;
  stream_->reported = true;
  const PaError active = Pa_IsStreamActive(stream_->handle);
  logger()->warn("audio output: {}", active < 0 ? std::string(Pa_GetErrorText(active))
                                                : std::string("the output stream stopped"));
}

void DeviceSink::push(std::span<const float> samples) {
  check_stream();
  shared_->push(samples);
}

uint64_t DeviceSink::played() const {
  check_stream();
  return shared_->played();
}

}  // namespace korvel::media::output
