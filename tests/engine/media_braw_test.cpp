#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/media/braw.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media {
namespace {

namespace fs = std::filesystem;
using braw::Code;
using braw::Variant;
using test::TempDir;

constexpr Code kFail = static_cast<Code>(0x80004005u);

// A Blackmagic RAW backend that decodes a synthetic picture. Every submitted job runs on a thread
// of its own, and a decode job submitted from inside the read notification runs on yet another,
// as the SDK does; the codec's flush waits for all of them. Each object counts itself alive until
// released, and the names of released clips, codecs and factories are logged in order.
class FakeSdk final : public braw::Backend {
 public:
  // What the fake answers.
  bool no_factory = false;
  Code codec_code = 0, open_code = 0, callback_code = 0, read_job_code = 0, submit_code = 0;
  Code read_result = 0, decode_job_code = 0, decode_submit_code = 0, process_result = 0;
  bool short_image = false;
  uint32_t width = 6144;
  float rate = 24;
  uint64_t frames = 100;
  std::map<std::string, Variant> metadata;

  // What it saw (guarded by mu).
  std::mutex mu;
  std::vector<uint64_t> reads;
  std::vector<uint32_t> decode_scales;
  std::vector<uint32_t> decode_formats;
  std::vector<std::string> released;
  std::set<std::thread::id> callback_threads;
  std::atomic<int> alive{0};
  std::atomic<int> clears{0};

  ~FakeSdk() override { join_all(); }

  braw::Factory* create_factory() override;
  void clear_variant(Variant* v) override {
    ++clears;
    *v = Variant{};
  }

  // Job threads.
  void start(std::function<void()> body) {
    std::lock_guard lock(mu);
    ++pending_;
    threads_.emplace_back([this, body = std::move(body)] {
      {
        std::lock_guard l(mu);
        callback_threads.insert(std::this_thread::get_id());
      }
      body();
      std::lock_guard l(mu);
      if (--pending_ == 0) idle_.notify_all();
    });
  }
  void flush() {
    std::unique_lock lock(mu);
    idle_.wait(lock, [&] { return pending_ == 0; });
    lock.unlock();
    join_all();
  }
  void join_all() {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(mu);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }
  void log_release(const std::string& what) {
    std::lock_guard lock(mu);
    released.push_back(what);
  }

  braw::Notifications* callback = nullptr;

 private:
  int pending_ = 0;
  std::condition_variable idle_;
  std::vector<std::thread> threads_;
};

struct Counted {
  explicit Counted(FakeSdk& s) : sdk(s) { ++sdk.alive; }
  virtual ~Counted() { --sdk.alive; }
  FakeSdk& sdk;
};

// Released by the program and by the thread that ran it: deleted when both let go.
struct FakeJob : braw::Job, Counted {
  FakeJob(FakeSdk& s, Code FakeSdk::*submit_code, std::function<void(FakeJob*)> run)
      : Counted(s), submit_code_(submit_code), run_(std::move(run)) {}
  void release() override {
    if (--refs_ == 0) delete this;
  }
  Code submit() override;
  std::atomic<int> refs_{1};
  Code FakeSdk::*submit_code_;
  std::function<void(FakeJob*)> run_;
};

struct FakeImage final : braw::ProcessedImage {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  bool short_size = false;
  uint32_t width() override { return w; }
  uint32_t height() override { return h; }
  uint32_t resource_size() override {
    return static_cast<uint32_t>(rgba.size()) - (short_size ? 1 : 0);
  }
  const void* resource() override { return rgba.data(); }
};

struct FakeFrame final : braw::Frame {
  explicit FakeFrame(FakeSdk& s) : sdk(s) {}
  FakeSdk& sdk;
  uint32_t scale = 0, format = 0;
  void set_resolution_scale(uint32_t s) override { scale = s; }
  void set_resource_format(uint32_t f) override { format = f; }
  Code create_decode_job(braw::Job** out) override {
    if (sdk.decode_job_code < 0) return sdk.decode_job_code;
    const uint32_t sc = scale, fo = format;
    FakeSdk& sdk = this->sdk;  // the frame is gone by the time the job runs
    *out = new FakeJob(sdk, &FakeSdk::decode_submit_code, [&sdk, sc, fo](FakeJob* job) {
      {
        std::lock_guard lock(sdk.mu);
        sdk.decode_scales.push_back(sc);
        sdk.decode_formats.push_back(fo);
      }
      const uint32_t div = sc == braw::scale_eighth    ? 8
                           : sc == braw::scale_quarter ? 4
                           : sc == braw::scale_half    ? 2
                                                       : 1;
      FakeImage im;
      im.w = sdk.width / div;
      im.h = 2;
      im.short_size = sdk.short_image;
      for (uint32_t i = 0; i < im.w * im.h; ++i) {
        im.rgba.insert(im.rgba.end(), {uint8_t(i), uint8_t(i >> 8), 7, 255});
      }
      sdk.callback->process_complete(job, sdk.process_result, &im);
    });
    return 0;
  }
  Code metadata(std::string_view key, Variant* out) override {
    auto it = sdk.metadata.find(std::string(key));
    if (it == sdk.metadata.end()) return kFail;
    *out = it->second;
    return 0;
  }
};

Code FakeJob::submit() {
  if (Code c = sdk.*submit_code_; c < 0) return c;
  ++refs_;  // the running thread's reference
  sdk.start([this] {
    run_(this);
    release();
  });
  return 0;
}

struct FakeClip final : braw::Clip, Counted {
  using Counted::Counted;
  void release() override {
    sdk.log_release("clip");
    delete this;
  }
  Code width(uint32_t* out) override {
    *out = sdk.width;
    return 0;
  }
  Code frame_rate(float* out) override {
    *out = sdk.rate;
    return 0;
  }
  Code frame_count(uint64_t* out) override {
    *out = sdk.frames;
    return 0;
  }
  Code create_read_job(uint64_t index, braw::Job** out) override {
    if (sdk.read_job_code < 0) return sdk.read_job_code;
    *out = new FakeJob(sdk, &FakeSdk::submit_code, [this, index](FakeJob* job) {
      {
        std::lock_guard lock(sdk.mu);
        sdk.reads.push_back(index);
      }
      FakeFrame frame(sdk);
      sdk.callback->read_complete(job, sdk.read_result, &frame);
    });
    return 0;
  }
};

struct FakeCodec final : braw::Codec, Counted {
  using Counted::Counted;
  void release() override {
    sdk.log_release("codec");
    delete this;
  }
  Code open_clip(std::string_view, braw::Clip** out) override {
    if (sdk.open_code < 0) return sdk.open_code;
    *out = new FakeClip(sdk);
    return 0;
  }
  Code set_callback(braw::Notifications* cb) override {
    if (sdk.callback_code < 0) return sdk.callback_code;
    sdk.callback = cb;
    return 0;
  }
  void flush_jobs() override { sdk.flush(); }
};

struct FakeFactory final : braw::Factory, Counted {
  using Counted::Counted;
  void release() override {
    sdk.log_release("factory");
    delete this;
  }
  Code create_codec(braw::Codec** out) override {
    if (sdk.codec_code < 0) return sdk.codec_code;
    *out = new FakeCodec(sdk);
    return 0;
  }
};

braw::Factory* FakeSdk::create_factory() {
  return no_factory ? nullptr : new FakeFactory(*this);
}

struct BrawTest : ::testing::Test {
  TempDir dir;
  FakeSdk sdk;
  fs::path clip_path = dir.write("A001_0101.braw", "raw");
};

TEST(MediaBraw, ScaleTable) {
  struct Case {
    uint32_t width, max_side, scale;
  } cases[] = {
      {6144, 480, braw::scale_eighth},       {6144, 1920, braw::scale_quarter},
      {6144, native_size, braw::scale_full}, {1920, 480, braw::scale_quarter},
      {4096, 480, braw::scale_eighth},       {1920, 1920, braw::scale_full},
      {1920, 960, braw::scale_half},         {0, 480, braw::scale_full},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(braw::scale_for(c.width, c.max_side), c.scale) << c.width << " at " << c.max_side;
  }
  EXPECT_EQ(braw::scale_eighth, 0x65697468u);
}

TEST_F(BrawTest, ReadsTheFrameOfEachIndexFromTheSdksThreads) {
  {
    auto opened = BrawClip::open(sdk, clip_path, 480);
    ASSERT_TRUE(opened) << opened.error().text();
    BrawClip& clip = **opened;
    EXPECT_EQ(clip.callback().scale(), braw::scale_eighth);
    EXPECT_DOUBLE_EQ(clip.duration(), 100.0 / 24);
    EXPECT_TRUE(clip.intra_only());

    ASSERT_TRUE(clip.seek(2.5));
    auto f = clip.next_frame();
    ASSERT_TRUE(f) << f.error().text();
    ASSERT_TRUE(*f);
    EXPECT_DOUBLE_EQ((*f)->time, 2.5);
    EXPECT_EQ((*f)->width, 768u);
    EXPECT_EQ((*f)->height, 2u);
    ASSERT_EQ((*f)->pixels.size(), 768u * 2 * 3);
    // RGBA to RGB: pixel 300 was (300 & 255, 300 >> 8, 7, 255).
    EXPECT_EQ((*f)->pixels[300 * 3], 44);
    EXPECT_EQ((*f)->pixels[300 * 3 + 1], 1);
    EXPECT_EQ((*f)->pixels[300 * 3 + 2], 7);

    for (double to : {10.0, -1.0, std::nan(""), 1e300}) {
      ASSERT_TRUE(clip.seek(to));
      ASSERT_TRUE(clip.next_frame());
    }
    auto last = clip.next_frame();  // after 99 (from the 1e300 seek) the clip is exhausted
    ASSERT_TRUE(last);
    EXPECT_FALSE(*last);
    std::lock_guard lock(sdk.mu);
    EXPECT_EQ(sdk.reads, (std::vector<uint64_t>{60, 99, 0, 0, 99}));
    EXPECT_EQ(sdk.decode_formats.front(), braw::format_rgba);
    EXPECT_EQ(sdk.decode_scales.front(), braw::scale_eighth);
    EXPECT_FALSE(sdk.callback_threads.count(std::this_thread::get_id()));
  }
  EXPECT_EQ(sdk.released, (std::vector<std::string>{"clip", "codec", "factory"}));
  EXPECT_EQ(sdk.alive.load(), 0);
}

TEST_F(BrawTest, EmptyClip) {
  sdk.frames = 0;
  sdk.rate = 0;
  auto clip = BrawClip::open(sdk, clip_path, 480);
  ASSERT_TRUE(clip);
  EXPECT_EQ((*clip)->duration(), 0.0);
  ASSERT_TRUE((*clip)->seek(3));
  auto f = (*clip)->next_frame();
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
  EXPECT_TRUE(sdk.reads.empty());
}

TEST_F(BrawTest, FailureTextsAndCodes) {
  struct Case {
    const char* name;
    Code FakeSdk::*code;
    const char* text;
  } opening[] = {
      {"codec", &FakeSdk::codec_code, "creating the codec failed (0x80004005)"},
      {"open", &FakeSdk::open_code, "opening the clip failed (0x80004005)"},
      {"callback", &FakeSdk::callback_code, "setting the callback failed (0x80004005)"},
  };
  for (const auto& c : opening) {
    FakeSdk s;
    s.*c.code = kFail;
    auto clip = BrawClip::open(s, clip_path, 480);
    ASSERT_FALSE(clip) << c.name;
    EXPECT_EQ(clip.error().text(), std::string("Blackmagic RAW: ") + c.text);
    EXPECT_EQ(s.alive.load(), 0) << c.name;
  }
  Case reading[] = {
      {"read job", &FakeSdk::read_job_code, "creating the read job failed (0x80004005)"},
      {"submit", &FakeSdk::submit_code, "submitting the read job failed (0x80004005)"},
      {"read", &FakeSdk::read_result, "reading the frame failed (0x80004005)"},
      {"decode job", &FakeSdk::decode_job_code, "creating the decode job failed (0x80004005)"},
      {"decode submit", &FakeSdk::decode_submit_code,
       "submitting the decode job failed (0x80004005)"},
      {"decode", &FakeSdk::process_result, "decoding the frame failed (0x80004005)"},
  };
  for (const auto& c : reading) {
    FakeSdk s;
    {
      auto clip = BrawClip::open(s, clip_path, 1920);
      ASSERT_TRUE(clip) << c.name;
      ASSERT_TRUE((*clip)->seek(1));
      s.*c.code = kFail;
      auto f = (*clip)->next_frame();
      ASSERT_FALSE(f) << c.name;
      EXPECT_EQ(f.error().text(), std::string("Blackmagic RAW: ") + c.text);
      // The index stays: the same frame is read again once the SDK recovers.
      s.*c.code = 0;
      auto again = (*clip)->next_frame();
      ASSERT_TRUE(again) << c.name << ": " << again.error().text();
      EXPECT_DOUBLE_EQ((*again)->time, 1.0);
    }
    EXPECT_EQ(s.alive.load(), 0) << c.name;
  }
  {
    FakeSdk s;
    s.short_image = true;
    auto clip = BrawClip::open(s, clip_path, 480);
    ASSERT_TRUE(clip);
    auto f = (*clip)->next_frame();
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), "Blackmagic RAW: reading the decoded image failed (0xffffffff)");
  }
  sdk.no_factory = true;
  auto none = BrawClip::open(sdk, clip_path, 480);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Blackmagic RAW: the SDK library could not be loaded");
  auto missing = BrawClip::open(sdk, dir / "B001.braw", 480);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "Blackmagic RAW: " + (dir / "B001.braw").string() + " not found");
}

Variant whole(uint32_t type, int64_t v) {
  Variant x;
  x.type = type;
  x.whole = v;
  return x;
}
Variant real(uint32_t type, double v) {
  Variant x;
  x.type = type;
  x.real = v;
  return x;
}
Variant text(std::string v) {
  Variant x;
  x.type = Variant::String;
  x.text = std::move(v);
  return x;
}

TEST_F(BrawTest, ExposureRead) {
  sdk.metadata = {
      {"iso", whole(Variant::U32, 800)},
      {"aperture", text(" f2.8 ")},
      {"focal_length", text("35mm")},
      {"shutter_value", text(std::string("1/48\0junk", 9))},
      {"white_balance_kelvin", real(Variant::Float32, 5600.5)},
      {"white_balance_tint", whole(Variant::S16, -3)},
  };
  auto e = read_exposure(sdk, clip_path);
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->iso, 800u);
  EXPECT_EQ(e->aperture, "f2.8");
  EXPECT_EQ(e->focal_length, "35mm");
  EXPECT_EQ(e->shutter, "1/48");
  EXPECT_EQ(e->white_balance, (std::pair<uint32_t, int32_t>{5601, -3}));
  EXPECT_EQ(sdk.clears.load(), 6);
  EXPECT_TRUE(sdk.decode_scales.empty());  // an exposure read decodes nothing
  EXPECT_EQ(sdk.reads, std::vector<uint64_t>{0});
  EXPECT_EQ(sdk.alive.load(), 0);

  // ISO 0, no kelvin (the tint is then not asked for), a kelvin given as text, blank and
  // oversized texts: all absent.
  FakeSdk s;
  s.metadata = {
      {"iso", whole(Variant::S32, 0)},
      {"aperture", text("   ")},
      {"focal_length", text(std::string(600, '5'))},
      {"white_balance_tint", whole(Variant::S32, 12)},
  };
  auto none = read_exposure(s, clip_path);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, BrawExposure{});
  EXPECT_EQ(s.clears.load(), 5);
  s.metadata["white_balance_kelvin"] = text("5600");
  auto as_text = read_exposure(s, clip_path);
  ASSERT_TRUE(as_text);
  EXPECT_FALSE(as_text->white_balance);

  auto other = read_exposure(sdk, dir / "clip.mov");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(),
            "Blackmagic RAW: " + (dir / "clip.mov").string() + " is not a BRAW clip");
  FakeSdk failing;
  failing.read_result = kFail;
  auto bad = read_exposure(failing, clip_path);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "Blackmagic RAW: reading the frame failed (0x80004005)");
}

TEST(MediaBrawSdk, LoaderFindsTheLibraryButCannotBindIt) {
  TempDir dir;
  const fs::path clip = dir.write("A001.braw", "raw");
  auto missing = braw::load_sdk({dir / "libBlackmagicRawAPI.so"});
  EXPECT_FALSE(missing.loaded());
  EXPECT_FALSE(missing.reason.empty());

  auto found = braw::load_sdk({dir / "nothing.so", KORVEL_FAKE_BRAW_SDK});
  ASSERT_TRUE(found.loaded()) << found.reason;
  for (auto* lib : {&missing, &found}) {
    auto backend = braw::sdk_backend(std::move(*lib));
    auto opened = BrawClip::open(*backend, clip, 480);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "Blackmagic RAW: the SDK library could not be loaded");
  }
  EXPECT_EQ(braw::sdk_candidates().back(), fs::path("libBlackmagicRawAPI.so"));
}

}  // namespace
}  // namespace korvel::media
