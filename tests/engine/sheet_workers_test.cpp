// The contact sheet's thumbnail and waveform workers and the loupe's preview fitting, on files made
// by ImageMagick and FFmpeg: sizes, cache hits and misses, broken waveform entries, staleness
// decided before any file is touched, and the four threads answering through their channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/media/color_manager.hpp"
#include "engine/media/histogram.hpp"
#include "engine/media/image_codec.hpp"
#include "engine/media/preview.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/sheet/preview_loader.hpp"
#include "engine/sheet/thumb_loader.hpp"
#include "engine/util/band_pool.hpp"
#include "engine/util/files.hpp"
#include "support/log_capture.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::sheet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Workers : ::testing::Test {
  test::TempDir dir;
  ThumbDeps deps;

  void SetUp() override {
    KORVEL_REQUIRE_TOOLS("convert", "ffmpeg");
    deps.cache = std::make_shared<media::ThumbCache>(
        dir / "cache", media::CacheLimits{uint64_t{1} << 30, 0, std::nullopt});
    deps.exiftool.mark_failed();
  }

  fs::path picture(const std::string& name, const std::string& size, const std::string& colour) {
    const fs::path p = dir / name;
    EXPECT_TRUE(test::run_tool({"convert", "-size", size, "xc:" + colour, p.string()}));
    return p;
  }
  ThumbJob job(const fs::path& p, uint64_t generation = 1) {
    ThumbJob j;
    j.path = p;
    j.generation = generation;
    j.bundle = 3;
    j.tab = 2;
    return j;
  }
  fs::path thumb_entry(const fs::path& p, uint8_t orientation = 1) {
    auto stamp = media::thumbs::stamp_of(p);
    EXPECT_TRUE(stamp);
    return deps.cache->entry_path(
        media::thumbs::thumb_name(media::thumbs::thumb_key(p, *stamp, orientation)));
  }
};

TEST_F(Workers, ThumbnailsFitInto480AndComeBackFromTheCache) {
  struct Case {
    std::string size;
    uint32_t w, h;
  };
  for (const Case& c : {Case{"6000x4000", 480, 320}, Case{"100x50", 480, 240}}) {
    const fs::path src = picture("p" + c.size + ".jpg", c.size, "rgb(20,200,40)");
    auto r = process(job(src), 1, deps);
    ASSERT_TRUE(r && r->image) << c.size;
    EXPECT_EQ(r->image->width, c.w);
    EXPECT_EQ(r->image->height, c.h);
    EXPECT_FALSE(r->audio);
    EXPECT_EQ(r->tab, 2u);
    EXPECT_EQ(r->bundle, 3u);
    EXPECT_TRUE(fs::exists(thumb_entry(src))) << c.size;
  }

  // A second request reads the entry: an entry replaced by a red picture comes back red.
  const fs::path src = picture("green.jpg", "600x400", "rgb(20,200,40)");
  ASSERT_TRUE(process(job(src), 1, deps));
  media::Image red{480, 320, media::PixelLayout::Rgb8,
                   std::vector<uint8_t>(size_t{480} * 320 * 3, 0)};
  for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i] = 250;
  auto bytes = media::codec::encode_jpeg(red, 85);
  ASSERT_TRUE(bytes);
  {
    std::FILE* f = std::fopen(thumb_entry(src).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
  }
  auto hit = process(job(src), 1, deps);
  ASSERT_TRUE(hit && hit->image);
  EXPECT_GT(hit->image->pixels[0], 200);
  EXPECT_LT(hit->image->pixels[1], 60);

  // A new modification time is a new key: the source is decoded again (green) and stored anew.
  fs::last_write_time(src, fs::last_write_time(src) + 5s);
  auto miss = process(job(src), 1, deps);
  ASSERT_TRUE(miss && miss->image);
  EXPECT_LT(miss->image->pixels[0], 60);
  EXPECT_GT(miss->image->pixels[1], 150);
  EXPECT_TRUE(fs::exists(thumb_entry(src)));

  // Another orientation is another entry too.
  auto turned = job(src);
  turned.orientation = 6;
  auto t = process(turned, 1, deps);
  ASSERT_TRUE(t && t->image);
  EXPECT_EQ(t->image->width, 320u);
  EXPECT_EQ(t->orientation, 6);
  EXPECT_TRUE(fs::exists(thumb_entry(src, 6)));
}

TEST_F(Workers, WaveformsAreRebuiltFromABrokenEntry) {
  const fs::path wav = test::level_wav(dir / "take.wav", {0.5, 0.25}, 8000, 2.0);
  auto r = process(job(wav), 1, deps);
  ASSERT_TRUE(r && r->peaks);
  EXPECT_TRUE(r->audio);
  ASSERT_EQ(r->peaks->size(), 64u);
  // The last channel (0.25) normalised to full scale.
  for (float v : *r->peaks) EXPECT_NEAR(v, 1.0f, 0.02f);
  auto stamp = media::thumbs::stamp_of(wav);
  ASSERT_TRUE(stamp);
  const fs::path entry =
      deps.cache->entry_path(media::thumbs::peaks_name(media::thumbs::peaks_key(wav, *stamp)));
  ASSERT_EQ(fs::file_size(entry), 512u);

  // A 511-byte entry is no entry: the recording is scanned again and the entry rewritten.
  fs::resize_file(entry, 511);
  auto again = process(job(wav), 1, deps);
  ASSERT_TRUE(again && again->peaks);
  EXPECT_EQ(fs::file_size(entry), 512u);

  // A recording that cannot be read is a failure: audio, no peaks.
  test::LogCapture log;
  auto broken = process(job(dir.write("bad.wav", "not audio")), 1, deps);
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->audio);
  EXPECT_FALSE(broken->peaks);
  EXPECT_NE(log.text().find("waveform failed for"), std::string::npos);
}

TEST_F(Workers, AStaleJobOpensNoFile) {
  test::LogCapture log;
  // Files that do not exist: a job that touched them would fail and say so.
  auto photo = process(job(dir / "gone.jpg", 5), 6, deps);
  EXPECT_FALSE(photo);
  auto audio = process(job(dir / "gone.wav", 5), 6, deps);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->stale);
  EXPECT_TRUE(audio->audio);
  EXPECT_FALSE(audio->peaks);
  EXPECT_EQ(log.text().find("failed"), std::string::npos) << log.text();
  EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
}

TEST(CellPeaks, ReducedTo64AndNormalised) {
  struct Case {
    std::vector<uint8_t> levels;
    float first, last;
  };
  std::vector<uint8_t> quiet(512, 0);
  quiet[0] = 4;
  quiet[511] = 2;
  std::vector<uint8_t> loud(512, 51);
  loud[300] = 255;
  for (const Case& c :
       {Case{std::vector<uint8_t>(512, 0), 0.0f, 0.0f},
        Case{quiet, std::min(4.0f / 255 * 32, 1.0f), 2.0f / 255 * 32}, Case{loud, 0.2f, 0.2f}}) {
    const auto v = cell_peaks(c.levels);
    ASSERT_EQ(v.size(), 64u);
    EXPECT_NEAR(v.front(), c.first, 1e-5);
    EXPECT_NEAR(v.back(), c.last, 1e-5);
  }
  EXPECT_FLOAT_EQ(cell_peaks(loud)[300 * 64 / 512], 1.0f);
  // Fewer levels than values: each value takes one level; no levels give zeros.
  const auto few = cell_peaks({255, 0});
  EXPECT_FLOAT_EQ(few[0], 1.0f);
  EXPECT_FLOAT_EQ(few[63], 0.0f);
  EXPECT_EQ(cell_peaks({}), std::vector<float>(64, 0.0f));
}

TEST_F(Workers, FourThreadsAnswerAndAdvancingTheGenerationDropsQueuedJobs) {
  auto results = std::make_shared<Channel<ThumbResult>>();
  auto loader = ThumbLoader::create(deps, [results](ThumbResult r) { return results->send(r); });
  ASSERT_TRUE(loader);
  const fs::path src = picture("a.png", "64x64", "white");
  const uint64_t g = loader->next_generation();
  EXPECT_EQ(g, 1u);
  loader->send(job(src, g));
  auto r = results->recv_for(30s);
  ASSERT_TRUE(r && r->image);
  EXPECT_EQ(r->image->width, 480u);

  // Jobs of an older request that are still queued are taken and dropped; a waveform job answers
  // stale.
  EXPECT_EQ(loader->next_generation(), 2u);
  loader->send(job(dir / "old.wav", g));
  auto stale = results->recv_for(30s);
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->stale);
}

TEST_F(Workers, PreviewsFitInto2560WithHistogramsOfTheSource) {
  media::Image big{6000, 4000, media::PixelLayout::Rgb8,
                   std::vector<uint8_t>(size_t{6000} * 4000 * 3, 255)};
  auto fitted = fit_preview(big);
  EXPECT_EQ(fitted.width, 2560u);
  EXPECT_EQ(fitted.height, 1707u);
  EXPECT_EQ(fitted.pixels[0], 255);
  media::Image wide{2560, 1440, media::PixelLayout::Rgb8,
                    std::vector<uint8_t>(size_t{2560} * 1440 * 3, 7)};
  EXPECT_EQ(fit_preview(wide), wide);

  const fs::path white = picture("white.png", "300x200", "white");
  PreviewJob j;
  j.path = white;
  j.tab = 4;
  j.bundle = 1;
  auto r = load(j, nullptr, deps.exiftool);
  ASSERT_TRUE(r.preview);
  const auto counts = media::histogram::count(r.preview->first);
  EXPECT_EQ(counts.red[255], 300u * 200u);
  EXPECT_EQ(counts.luma[255], 300u * 200u);
  EXPECT_EQ(r.preview->second.luma, media::histogram::paths(counts).luma);

  test::LogCapture log;
  j.path = dir / "missing.jpg";
  EXPECT_FALSE(load(j, nullptr, deps.exiftool).preview);
  EXPECT_NE(log.text().find("preview failed for"), std::string::npos);
}

// The triangle filter in double precision, rounded once at the end: what the fitted picture is
// measured against.
std::vector<double> exact_pass(const std::vector<double>& src, uint32_t w, uint32_t h,
                               uint32_t out_len, bool horizontal) {
  const uint32_t in_len = horizontal ? w : h, other = horizontal ? h : w;
  const double scale = double(in_len) / out_len, support = std::max(1.0, scale);
  const uint32_t out_w = horizontal ? out_len : w;
  std::vector<double> out(size_t{out_len} * other * 3);
  for (uint32_t o = 0; o < out_len; ++o) {
    const double centre = (o + 0.5) * scale;
    for (uint32_t k = 0; k < other; ++k) {
      double sum = 0, acc[3] = {0, 0, 0};
      for (int64_t i = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
           i <= std::min<int64_t>(in_len - 1, int64_t(std::ceil(centre + support))); ++i) {
        const double wgt = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / support));
        const size_t at = horizontal ? (size_t{k} * w + size_t(i)) * 3 : (size_t(i) * w + k) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += wgt * src[at + size_t(c)];
        sum += wgt;
      }
      const size_t to = horizontal ? (size_t{k} * out_w + o) * 3 : (size_t{o} * w + k) * 3;
      for (int c = 0; c < 3; ++c) out[to + size_t(c)] = acc[c] / sum;
    }
  }
  return out;
}

// The fit is fixed point: every sample within 1 of the filter computed in double precision and
// rounded once, on grain (the worst case for rounding), for a slight and a strong reduction; fitted
// in bands on a pool's workers it is the same picture.
TEST(FitPreview, StaysWithinOneOfTheExactFilter) {
  BandPool bands(3, "fit");
  struct Case {
    uint32_t w, h;
  };
  for (const Case c : {Case{3000, 200}, Case{7000, 400}, Case{300, 2700}}) {
    std::vector<uint8_t> grain(size_t{c.w} * c.h * 3);
    uint32_t seed = 12345;
    for (auto& v : grain) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const auto [w, h] = media::box_size(c.w, c.h, 2560);
    const media::Image fitted =
        fit_preview(media::Image{c.w, c.h, media::PixelLayout::Rgb8, grain});
    ASSERT_EQ(fitted.width, w);
    ASSERT_EQ(fitted.height, h);
    const auto across = exact_pass({grain.begin(), grain.end()}, c.w, c.h, w, true);
    const auto exact = exact_pass(across, w, c.h, h, false);
    int worst = 0;
    for (size_t i = 0; i < exact.size(); ++i) {
      worst = std::max(worst, std::abs(int(fitted.pixels[i]) - int(std::lround(exact[i]))));
    }
    EXPECT_LE(worst, 1) << c.w << " x " << c.h;
    EXPECT_EQ(fit_preview(media::Image{c.w, c.h, media::PixelLayout::Rgb8, grain}, &bands), fitted)
        << c.w << " x " << c.h;
  }
}

// A large JPEG is decoded at the smallest scale that still covers 2560 (3000 × 2000 here), and
// fits to the same size and nearly the same pixels as the whole picture fitted.
TEST_F(Workers, ALargeJpegPreviewDecodesNoLargerThanItFits) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  const fs::path big = dir / "DSC_0001.JPG";
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=6000x4000", "-frames:v", "1",
                            "-q:v", "2", big.string()}));
  PreviewJob j;
  j.path = big;
  auto r = load(j, nullptr, deps.exiftool);
  ASSERT_TRUE(r.preview);
  const media::Image& shown = r.preview->first;
  EXPECT_EQ(shown.width, 2560u);
  EXPECT_EQ(shown.height, 1707u);
  auto whole = media::thumbs::load_preview(big, std::nullopt, 1, nullptr, 0);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->image.width, 6000u);
  const media::Image from_whole = fit_preview(std::move(whole->image));
  const auto d = test::difference(shown.pixels, from_whole.pixels);
  EXPECT_LT(d.mean, 1.5);
}

// The loupe's picture as the loader made it before it streamed its JPEGs: decoded whole at the DCT
// scale, oriented, then fitted, counted and converted.
std::optional<std::pair<media::Image, media::histogram::Paths>> decoded_then_fitted(
    const fs::path& p, uint8_t orientation, media::color::ColorManager* colours) {
  auto d = media::thumbs::load_preview(p, std::nullopt, orientation, nullptr, preview_size);
  if (!d) return std::nullopt;
  media::Image rgb = fit_preview(std::move(d->image));
  auto paths = media::histogram::paths(media::histogram::count(rgb));
  if (colours) {
    std::optional<std::string_view> icc;
    if (d->icc) icc = *d->icc;
    colours->to_display(rgb, icc, std::nullopt, true);
  }
  return std::pair{std::move(rgb), std::move(paths)};
}

// A JPEG is fitted, counted and converted in stretches while it decodes: the same bytes and
// histograms as the whole picture decoded first, for colour, grey and CMYK pictures, one that needs
// no fit, and a truncated file (the decoder fills in what is missing), on the workers or on the
// loader's thread alone. A file whose error comes after its last row, or before its first, gives
// no picture, as before.
TEST_F(Workers, AStreamedJpegIsThePictureOfTheWholeDecode) {
  KORVEL_REQUIRE_TOOLS("ffmpeg", "convert");
  const fs::path grain = dir / "grain.jpg", small = dir / "small.jpg";
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3000x2000,noise=alls=24:allf=u",
                            "-frames:v", "1", "-q:v", "2", grain.string()}));
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1200x800", "-frames:v", "1", "-q:v",
                            "2", small.string()}));
  const fs::path grey = dir / "grey.jpg", cmyk = dir / "cmyk.jpg";
  ASSERT_TRUE(test::run_tool({"convert", grain.string(), "-colorspace", "Gray", grey.string()}));
  ASSERT_TRUE(test::run_tool({"convert", grain.string(), "-colorspace", "CMYK", cmyk.string()}));
  auto bytes = files::read_all(grain);
  ASSERT_TRUE(bytes);
  const fs::path cut = dir / "cut.jpg", late = dir / "late.jpg";
  auto write = [](const fs::path& to, const std::string& b) {
    std::ofstream(to, std::ios::binary).write(b.data(), std::streamsize(b.size()));
  };
  write(cut, bytes->substr(0, bytes->size() * 3 / 5));
  // An unsupported marker in place of the end: the decoder fails once every row is out.
  ASSERT_EQ(bytes->substr(bytes->size() - 2), "\xFF\xD9");
  write(late, bytes->substr(0, bytes->size() - 2) + std::string("\xFF\x02\xFF\xD9", 4));

  media::color::ColorManager colours(media::color::State{
      media::color::DefaultProfile::builtin(media::color::Space::Srgb),
      media::color::space_icc(media::color::Space::DisplayP3).value(), true, true});
  BandPool bands(3, "fit");
  for (const fs::path& p : {grain, grey, cmyk, small, cut}) {
    const auto expected = decoded_then_fitted(p, 1, &colours);
    ASSERT_TRUE(expected) << p;
    for (BandPool* pool : {&bands, static_cast<BandPool*>(nullptr)}) {
      PreviewJob j;
      j.path = p;
      const PreviewResult r = load(j, &colours, deps.exiftool, pool);
      ASSERT_TRUE(r.preview) << p;
      EXPECT_TRUE(r.preview->first == expected->first) << p << (pool ? " in bands" : "");
      EXPECT_EQ(r.preview->second.luma, expected->second.luma) << p;
      EXPECT_EQ(r.preview->second.red, expected->second.red) << p;
      EXPECT_EQ(r.preview->second.blue, expected->second.blue) << p;
    }
  }

  // And one whose header is garbage: the decoder fails before any row.
  const fs::path garbage = dir / "garbage.jpg";
  write(garbage, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(4000, '\x5A'));
  for (const fs::path& p : {late, garbage}) {
    ASSERT_FALSE(decoded_then_fitted(p, 1, nullptr)) << p;
    for (BandPool* pool : {&bands, static_cast<BandPool*>(nullptr)}) {
      test::LogCapture log;
      PreviewJob j;
      j.path = p;
      EXPECT_FALSE(load(j, &colours, deps.exiftool, pool).preview) << p;
      EXPECT_NE(log.text().find("preview failed for"), std::string::npos) << log.text();
      EXPECT_NE(log.text().find("cannot decode image: "), std::string::npos) << log.text();
    }
  }
}

// The streamed picture is fitted as stored and turned afterwards: within 1 of every sample of the
// picture turned first and then fitted.
TEST_F(Workers, AStreamedJpegTurnedAfterItsFitIsWithinOneOfTurnedFirst) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  const fs::path grain = dir / "grain.jpg";
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3000x2000,noise=alls=24:allf=u",
                            "-frames:v", "1", "-q:v", "2", grain.string()}));
  BandPool bands(3, "fit");
  for (const uint8_t orientation : {2, 3, 6, 8}) {
    const auto expected = decoded_then_fitted(grain, orientation, nullptr);
    ASSERT_TRUE(expected);
    PreviewJob j;
    j.path = grain;
    j.orientation = orientation;
    const PreviewResult r = load(j, nullptr, deps.exiftool, &bands);
    ASSERT_TRUE(r.preview);
    const media::Image& shown = r.preview->first;
    ASSERT_EQ(shown.width, expected->first.width) << int(orientation);
    ASSERT_EQ(shown.height, expected->first.height) << int(orientation);
    int worst = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(int(shown.pixels[i]) - int(expected->first.pixels[i])));
    }
    EXPECT_LE(worst, 1) << int(orientation);
  }
}

// The loader holds its first answer back until the test has sent newer batches: what follows is
// the newest batch alone, or nothing after an empty one.
TEST_F(Workers, OnlyTheNewestBatchIsLoaded) {
  const fs::path a = picture("a.png", "8x8", "white");
  struct Case {
    std::vector<std::vector<std::string>> later;
    std::vector<std::string> expected;
  };
  for (const Case& c :
       {Case{{{"c"}, {"d", "e"}}, {"a", "d", "e"}}, Case{{{}}, {"a"}}, Case{{{"c"}, {}}, {"a"}}}) {
    auto gate = std::make_shared<Channel<int>>();
    auto results = std::make_shared<Channel<std::string>>();
    auto held = std::make_shared<Channel<int>>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto loader = PreviewLoader::create(nullptr, deps.exiftool, [=](PreviewResult r) {
      if (first->exchange(false)) {
        held->send(1);
        (void)gate->recv();
      }
      return results->send(r.path.stem().string());
    });
    ASSERT_TRUE(loader);
    auto batch = [&](const std::vector<std::string>& names) {
      std::vector<PreviewJob> jobs;
      for (const auto& n : names) {
        PreviewJob j;
        j.path = n == "a" ? a : dir / (n + ".png");
        jobs.push_back(j);
      }
      return jobs;
    };
    loader->send(batch({"a", "b"}));
    ASSERT_TRUE(held->recv_for(30s));  // "a" is being answered
    for (const auto& later : c.later) loader->send(batch(later));
    gate->send(1);
    std::vector<std::string> got;
    while (got.size() < c.expected.size()) {
      auto r = results->recv_for(30s);
      ASSERT_TRUE(r) << ::testing::PrintToString(got);
      got.push_back(*r);
    }
    EXPECT_EQ(got, c.expected);
    // Nothing of the replaced batches follows: the next answer is the next batch's.
    loader->send(batch({"z"}));
    EXPECT_EQ(results->recv_for(30s), std::optional<std::string>("z"));
  }
}

// The last handle cancels and joins the loader: once the handle is gone, while a job was being
// answered and more were pending, the thread has ended (its copy of `deliver` with it).
TEST_F(Workers, TheLoaderIsCancelledAndJoinedWithItsLastHandle) {
  const fs::path a = picture("a.png", "8x8", "white");
  auto entered = std::make_shared<Channel<int>>();
  auto gate = std::make_shared<Channel<int>>();
  auto delivered = std::make_shared<std::atomic<int>>(0);
  auto token = std::make_shared<int>(0);
  std::optional<PreviewLoader> loader;
  {
    auto made = PreviewLoader::create(nullptr, deps.exiftool, [=](PreviewResult) {
      (void)token;
      if (delivered->fetch_add(1) == 0) {
        entered->send(1);
        (void)gate->recv();
      }
      return true;
    });
    ASSERT_TRUE(made);
    loader.emplace(std::move(*made));
  }
  std::vector<PreviewJob> jobs(3);
  for (auto& j : jobs) j.path = a;
  loader->send(jobs);
  ASSERT_TRUE(entered->recv_for(30s));  // the first job is being answered
  std::thread closer([&] { loader.reset(); });
  gate->send(1);
  closer.join();
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace korvel::sheet
