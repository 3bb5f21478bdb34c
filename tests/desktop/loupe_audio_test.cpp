// The loupe's audio lanes: lanes from a recording's metadata and from the channels a scan finds,
// gains with mute and solo, the track switches, the window that follows the playhead, the ruler,
// the envelope paths, the rows written to a real loupe window, and the peaks job against the disk
// cache with a two-channel WAV made by FFmpeg.
#include <gtest/gtest.h>

#include <QtQml/QQmlExtensionPlugin>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "desktop/app/loupe_audio.hpp"
#include "desktop/app/loupe_window.hpp"
#include "engine/media/thumb_cache.hpp"
#include "main_window_harness.hpp"
#include "support/log_capture.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
namespace la = korvel::app::loupe_audio;
namespace fs = std::filesystem;

namespace {

project::MediaInfo info(std::vector<std::string> names, std::optional<uint32_t> channels,
                        std::optional<uint32_t> rate = {},
                        std::optional<std::pair<uint32_t, bool>> depth = {}) {
  project::MediaInfo m;
  m.track_names = std::move(names);
  m.channels = channels;
  m.sample_rate = rate;
  m.bit_depth = depth;
  return m;
}

std::vector<std::string> labels(const QList<bridge::RulerTick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) out.push_back(t.label.toStdString());
  return out;
}

std::vector<double> positions(const QList<bridge::RulerTick>& ticks) {
  std::vector<double> out;
  for (const auto& t : ticks) out.push_back(t.position);
  return out;
}

// The entry name of the recording's lanes, computed here on its own: FNV-1a 64 over
// "tracks1|path|size|mtime-ns".
std::string entry_name(const fs::path& media) {
  struct stat st {};
  EXPECT_EQ(::stat(media.c_str(), &st), 0);
  const uint64_t ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec);
  const std::string key = fmt::format("tracks1|{}|{}|{}", media.string(), st.st_size, ns);
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3u;
  }
  return fmt::format("{:016x}.peaks", h);
}

std::string lanes_entry(const std::vector<uint8_t>& levels) {
  std::string out(1, static_cast<char>(levels.size()));
  for (uint8_t l : levels) out.append(la::kBuckets, static_cast<char>(l));
  return out;
}

void age(const fs::path& p, std::chrono::hours by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

// A cache with room for everything and no reserve, so a write always lands.
std::shared_ptr<media::ThumbCache> cache_in(const fs::path& dir) {
  return std::make_shared<media::ThumbCache>(dir, media::CacheLimits{uint64_t{1} << 30, 0, {}});
}

// Every byte of each channel within [lo, hi].
void expect_levels(const la::Peaks& p, const std::vector<std::pair<int, int>>& bounds) {
  ASSERT_EQ(p.size(), bounds.size());
  for (size_t c = 0; c < p.size(); ++c) {
    ASSERT_EQ(p[c].size(), la::kBuckets) << c;
    const auto [lo, hi] = std::minmax_element(p[c].begin(), p[c].end());
    EXPECT_GE(*lo, bounds[c].first) << "channel " << c;
    EXPECT_LE(*hi, bounds[c].second) << "channel " << c;
  }
}

}  // namespace

TEST(LoupeAudio, LanesFromTheMetadata) {
  struct Row {
    project::MediaInfo m;
    std::vector<std::string> names;
    std::string detail;
  };
  const Row rows[] = {
      {info({"Boom", "Lav"}, 4, 48000, {{24, false}}),
       {"Boom", "Lav", "Track 3", "Track 4"},
       "48 kHz \u00b7 24"},
      {info({}, {}), {"Track 1"}, ""},
      {info({"", "Lav", "Mix"}, 2, 44100, {{32, true}}),
       {"Track 1", "Lav", "Mix"},
       "44.1 kHz \u00b7 32f"},
      {info({}, 0, 96000), {"Track 1"}, "96 kHz"},
      {info({}, 1, {}, {{16, false}}), {"Track 1"}, "16"},
      {info({}, 2, 22050), {"Track 1", "Track 2"}, "22.05 kHz"},
  };
  for (const auto& r : rows) {
    const la::AudioView v = la::view_of(r.m);
    EXPECT_EQ(v.names, r.names) << r.detail;
    EXPECT_EQ(v.detail, r.detail);
    const size_t n = r.names.size();
    EXPECT_EQ(v.on, std::vector<bool>(n, true));
    EXPECT_EQ(v.mute, std::vector<bool>(n, false));
    EXPECT_EQ(v.solo, std::vector<bool>(n, false));
    EXPECT_FALSE(v.peaks);
    EXPECT_EQ(v.offset, 0);
  }
}

TEST(LoupeAudio, ChannelsFoundByTheScanBecomeLanes) {
  la::AudioView v = la::view_of(info({}, {}));
  v.mute[0] = true;
  v.names[0] = "Kept";
  ASSERT_TRUE(la::peaks_arrived(&v, la::Peaks{{1, 2}, {3}}));
  EXPECT_EQ(v.names, (std::vector<std::string>{"Kept", "Track 2"}));
  EXPECT_EQ(v.on, (std::vector<bool>{true, true}));
  EXPECT_EQ(v.mute, (std::vector<bool>{true, false}));
  EXPECT_EQ(v.solo, (std::vector<bool>{false, false}));
  EXPECT_EQ(v.peaks, (la::Peaks{{1, 2}, {3}}));

  // Fewer channels than the metadata promised: the lanes shrink to what is there.
  la::AudioView four = la::view_of(info({"A", "B"}, 4));
  four.solo[3] = true;
  ASSERT_TRUE(la::peaks_arrived(&four, la::Peaks{{0}, {0}, {0}}));
  EXPECT_EQ(four.names, (std::vector<std::string>{"A", "B", "Track 3"}));
  EXPECT_EQ(four.solo, (std::vector<bool>{false, false, false}));

  // A failed job is logged and changes nothing; a result without a view is dropped.
  test::LogCapture log;
  la::AudioView before = v;
  EXPECT_FALSE(la::peaks_arrived(&v, std::unexpected(std::string("No such file"))));
  EXPECT_EQ(v, before);
  EXPECT_NE(log.text().find("waveform failed: No such file"), std::string::npos) << log.text();
  EXPECT_FALSE(la::peaks_arrived(nullptr, la::Peaks{{1}}));
}

// A damaged header's channel count does not become billions of lanes; the scan gives the real
// count later.
TEST(LoupeAudio, AnImplausibleChannelCountIsCapped) {
  EXPECT_EQ(la::view_of(info({}, 4'000'000'000u)).on.size(), la::kMaxLanes);
  EXPECT_EQ(la::view_of(info({"A", "B"}, static_cast<uint32_t>(la::kMaxLanes) + 1)).names.size(),
            la::kMaxLanes);
}

TEST(LoupeAudio, GainsWithMuteAndSolo) {
  struct Row {
    std::vector<bool> on, mute, solo;
    std::vector<float> want;
  };
  const Row rows[] = {
      {{true, true, true}, {false, false, false}, {false, false, false}, {1, 1, 1}},
      {{true, false, true}, {false, false, true}, {false, false, false}, {1, 0, 0}},
      // Solo on a lane that is switched off: no solo mode; off and mute decide.
      {{true, false, true}, {false, false, true}, {false, true, false}, {1, 0, 0}},
      // Solo mode ignores mute.
      {{true, true, true}, {false, true, false}, {false, true, false}, {0, 1, 0}},
      // Shorter mute and solo lists: missing entries are not muted, not soloed.
      {{true, true, true}, {true}, {}, {0, 1, 1}},
      {{true, true, true}, {}, {false, false, true, true}, {0, 0, 1}},
      {{}, {true}, {true}, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(la::gains(r.on, r.mute, r.solo), r.want);
}

TEST(LoupeAudio, TrackSwitches) {
  la::AudioView v = la::view_of(info({}, 3));
  la::track_solo(v, 1);
  EXPECT_EQ(v.solo, (std::vector<bool>{false, true, false}));
  la::track_solo(v, 2);
  EXPECT_EQ(v.solo, (std::vector<bool>{false, false, true}));
  la::track_solo(v, 2);
  EXPECT_EQ(v.solo, (std::vector<bool>{false, false, false}));
  la::track_solo(v, 1);
  la::track_solo(v, 1);
  EXPECT_EQ(v.solo, (std::vector<bool>{false, false, false}));

  la::track_mute(v, 0);
  la::track_on(v, 2, false);
  EXPECT_EQ(v.mute, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(v.on, (std::vector<bool>{true, true, false}));
  la::track_mute(v, 0);
  EXPECT_EQ(v.mute, (std::vector<bool>{false, false, false}));

  const la::AudioView before = v;
  for (int lane : {-1, 3, 1000}) {
    la::track_on(v, lane, false);
    la::track_mute(v, lane);
    la::track_solo(v, lane);
  }
  EXPECT_EQ(v, before);

  v.offset = 0.3;
  la::wave_changed(v);
  EXPECT_EQ(v.offset, 0);
}

TEST(LoupeAudio, WindowFollowsThePlayhead) {
  struct Row {
    double offset, position, duration;
    int zoom;
    double want;
    bool moved;
  };
  const Row rows[] = {
      {0, 50, 100, 2, 0.4875, true},       // 4×: the playhead 5 % into the window
      {0, 20, 100, 2, 0, false},           // within the first 95 %
      {0, 23.75, 100, 2, 0, false},        // exactly at 95 %
      {0.4875, 40, 100, 2, 0.3875, true},  // before the window
      {0, 100, 100, 3, 0.875, true},       // at the end: kept within the recording
      {0, 150, 100, 9, 0.875, true},       // zoom step clamped to 8×
      {0.5, 50, 100, 0, 0, true},          // 1×: always 0
      {0.5, 50, 100, -4, 0, true},        {0.3, 50, 0, 1, 0, true},  // no duration: playhead at 0
  };
  for (const auto& r : rows) {
    la::AudioView v;
    v.offset = r.offset;
    EXPECT_EQ(la::follow(v, r.position, r.duration, r.zoom), r.moved)
        << r.offset << " " << r.position;
    EXPECT_NEAR(v.offset, r.want, 1e-12) << r.offset << " " << r.position;
  }
}

TEST(LoupeAudio, Ruler) {
  auto t600 = la::ruler(600, 0, 1);
  EXPECT_EQ(labels(t600), (std::vector<std::string>{"0:00", "2:00", "4:00", "6:00", "8:00"}));
  EXPECT_EQ(positions(t600), (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8}));

  auto t4000 = la::ruler(4000, 0, 1);
  EXPECT_EQ(labels(t4000), (std::vector<std::string>{"0:00", "10:00", "20:00", "30:00", "40:00",
                                                     "50:00", "1:00:00"}));
  ASSERT_EQ(t4000.size(), 7);
  EXPECT_DOUBLE_EQ(t4000.back().position, 0.9);

  // 4× into a ten-minute take: a 150 s window from 292.5 s, 30 s steps.
  auto zoomed = la::ruler(600, 0.4875, 0.25);
  EXPECT_EQ(labels(zoomed), (std::vector<std::string>{"5:00", "5:30", "6:00", "6:30", "7:00"}));
  const std::vector<double> want{0.05, 0.25, 0.45, 0.65, 0.85};
  const auto got = positions(zoomed);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12);

  EXPECT_EQ(labels(la::ruler(5, 0, 1)),
            (std::vector<std::string>{"0:00", "0:01", "0:02", "0:03", "0:04"}));
  EXPECT_EQ(labels(la::ruler(30000, 0, 1)),
            (std::vector<std::string>{"0:00", "2:00:00", "4:00:00", "6:00:00"}));
  EXPECT_TRUE(la::ruler(0, 0, 1).isEmpty());
  EXPECT_TRUE(la::ruler(-3, 0, 1).isEmpty());
}

TEST(LoupeAudio, EnvelopeHeights) {
  EXPECT_DOUBLE_EQ(la::amplitude(255, false), 1.0);
  EXPECT_DOUBLE_EQ(la::amplitude(0, false), 0.0);
  EXPECT_NEAR(la::amplitude(25, true), 0.66, 0.005);
  EXPECT_DOUBLE_EQ(la::amplitude(0, true), 0.0);
  EXPECT_DOUBLE_EQ(la::amplitude(255, true), 1.0);
  EXPECT_NEAR(la::amplitude(1, true), (20 * std::log10(1 / 255.0) + 60) / 60, 1e-12);

  // A full-scale peak reaches y = 2, silence keeps 0.4 either side of the middle.
  const std::string loud = la::lane_path({255}, 0, 1, 600, false);
  EXPECT_TRUE(loud.starts_with("M 0 50 L 0.0 2.0 L 1.0 2.0")) << loud.substr(0, 40);
  EXPECT_TRUE(loud.ends_with(" L 1.0 98.0 L 0.0 98.0 Z"));
  const std::string quiet = la::lane_path({0}, 0, 1, 600, true);
  EXPECT_TRUE(quiet.starts_with("M 0 50 L 0.0 49.6 L 1.0 49.6"));
  EXPECT_TRUE(quiet.ends_with(" L 0.0 50.4 Z"));
  EXPECT_EQ(la::lane_path({}, 0, 1, 600, false), "");
}

TEST(LoupeAudio, PathGoldenText) {
  // Two buckets, silent then full scale, in a box 600 wide: point k covers buckets
  // ⌊2k/600⌋ … ⌈2(k+1)/600⌉ − 1, so points 0–299 are silent and 300–600 loud.
  std::string want = "M 0 50";
  for (int k = 0; k <= 600; ++k) want += fmt::format(" L {}.0 {}", k, k <= 299 ? "49.6" : "2.0");
  for (int k = 600; k >= 0; --k) want += fmt::format(" L {}.0 {}", k, k <= 299 ? "50.4" : "98.0");
  want += " Z";
  EXPECT_EQ(la::lane_path({0, 255}, 0, 1, 600, false), want);

  // The same shape in a box 3 wide, on the dB scale at half scale (−6 dB: 0.9 × 48).
  const std::string small = la::lane_path({0, 128}, 0, 1, 3, true);
  EXPECT_TRUE(small.starts_with("M 0 50 L 0.0 49.6 L 0.0 49.6 L 0.0 49.6 L 0.0 49.6"));
  EXPECT_NE(small.find(" L 1.5 49.6 L 1.5 6.8 L 1.5 6.8"), std::string::npos);
  EXPECT_NE(small.find(" L 1.5 93.2 L 1.5 50.4"), std::string::npos);
  EXPECT_TRUE(small.ends_with(" L 0.0 50.4 L 0.0 50.4 Z"));
  // Zoomed to the second quarter: a peak before the window is not drawn, one at its start is.
  std::vector<uint8_t> p(4096, 0);
  p[100] = 255;
  EXPECT_EQ(la::lane_path(p, 0.25, 0.25, 600, false),
            la::lane_path(std::vector<uint8_t>(4096, 0), 0.25, 0.25, 600, false));
  p[1024] = 255;
  EXPECT_TRUE(la::lane_path(p, 0.25, 0.25, 600, false).starts_with("M 0 50 L 0.0 2.0 L 1.0 49.6"));
}

TEST(LoupeAudio, ShowWritesTheLoupeWindow) {
  auto w = app::LoupeWindow::create(test::engine());
  ASSERT_TRUE(w);
  w->set_wave_aspect(5);
  w->set_wave_zoom(1);
  w->set_wave_db(false);

  la::AudioView v = la::view_of(info({"Boom", "Lav"}, 3, 48000, {{24, false}}));
  v.peaks = la::Peaks{{255}, {0}};  // no peaks for the third lane
  v.offset = 0.25;
  la::track_on(v, 1, false);
  la::track_mute(v, 2);
  la::show(*w, &v, 600);

  const auto& all = w->all_lanes().rows();
  ASSERT_EQ(all.size(), 3);
  const QString detail = QStringLiteral("48 kHz \u00b7 24");
  struct Want {
    const char* name;
    bool audible, muted, on;
  };
  const Want want[] = {
      {"Boom", true, false, true}, {"Lav", false, false, false}, {"Track 3", false, true, true}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].take, detail);
    EXPECT_EQ(all[i].name, QString::fromUtf8(want[i].name));
    EXPECT_EQ(all[i].track, i);
    EXPECT_EQ(all[i].audible, want[i].audible) << i;
    EXPECT_EQ(all[i].muted, want[i].muted) << i;
    EXPECT_EQ(all[i].on, want[i].on) << i;
    EXPECT_FALSE(all[i].solo);
  }
  EXPECT_EQ(all[0].wave_path.toStdString(), la::lane_path({255}, 0.25, 0.5, 500, false));
  EXPECT_TRUE(all[0].wave_path.endsWith(QStringLiteral(" L 0.0 98.0 Z")));
  EXPECT_TRUE(all[0].wave_path.contains(QStringLiteral(" L 500.0 2.0 ")));
  EXPECT_TRUE(all[1].wave_path.contains(QStringLiteral(" L 500.0 49.6 ")));
  EXPECT_TRUE(all[2].wave_path.isEmpty());

  const auto& shown = w->lanes().rows();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], all[0]);
  EXPECT_EQ(shown[1], all[2]);

  // 2× from 150 s: a 300 s window in 60 s steps, the first at 180 s.
  EXPECT_EQ(labels(w->ruler().rows()),
            (std::vector<std::string>{"3:00", "4:00", "5:00", "6:00", "7:00"}));
  EXPECT_DOUBLE_EQ(w->wave_width(), 500);
  EXPECT_DOUBLE_EQ(w->wave_start(), 0.25);
  EXPECT_DOUBLE_EQ(w->wave_span(), 0.5);

  // The aspect is kept within 1..100; soloing lane 2 silences the rest.
  w->set_wave_aspect(1000);
  la::track_solo(v, 2);
  la::show(*w, &v, 0);
  EXPECT_DOUBLE_EQ(w->wave_width(), 10000);
  EXPECT_TRUE(w->ruler().rows().isEmpty());
  EXPECT_FALSE(w->all_lanes().rows()[0].audible);
  EXPECT_TRUE(w->all_lanes().rows()[2].audible);
  EXPECT_TRUE(w->all_lanes().rows()[2].solo);

  la::show(*w, nullptr, 600);
  EXPECT_TRUE(w->all_lanes().rows().isEmpty());
  EXPECT_TRUE(w->lanes().rows().isEmpty());
  EXPECT_TRUE(w->ruler().rows().isEmpty());
}

TEST(LoupeAudioPeaks, ScannedCachedAndReadBack) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const fs::path wav = test::level_wav(dir / "take.wav", {0.5, 0.25}, 8000, 1.0);
  auto cache = cache_in(dir / "cache");

  auto first = la::load_peaks(wav, *cache);
  ASSERT_TRUE(first) << first.error();
  expect_levels(*first, {{127, 128}, {63, 64}});
  // A recording whose metadata names no tracks and no channel count starts with one lane and
  // gets one per channel found.
  la::AudioView view = la::view_of(info({}, {}));
  ASSERT_EQ(view.on.size(), 1u);
  ASSERT_TRUE(la::peaks_arrived(&view, *first));
  EXPECT_EQ(view.names, (std::vector<std::string>{"Track 1", "Track 2"}));
  EXPECT_EQ(view.on, (std::vector<bool>{true, true}));

  const fs::path entry = dir / "cache" / entry_name(wav);
  ASSERT_TRUE(fs::is_regular_file(entry)) << entry;
  std::string bytes = test::read_file(entry);
  ASSERT_EQ(bytes.size(), 1 + 2 * la::kBuckets);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 1 + la::kBuckets),
            std::string((*first)[0].begin(), (*first)[0].end()));

  // Other levels in the entry prove that the second read takes the entry, not a scan; an entry
  // last used two hours ago is marked as used again.
  const std::string planted = lanes_entry({7, 9});
  std::ofstream(entry, std::ios::binary | std::ios::trunc) << planted;
  age(entry, std::chrono::hours(2));
  const auto aged = fs::last_write_time(entry);
  auto second = la::load_peaks(wav, *cache);
  ASSERT_TRUE(second) << second.error();
  expect_levels(*second, {{7, 7}, {9, 9}});
  EXPECT_EQ(test::read_file(entry), planted);
  EXPECT_GT(fs::last_write_time(entry), aged + std::chrono::hours(1));
}

TEST(LoupeAudioPeaks, MalformedEntriesAreRebuilt) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  const fs::path wav = test::level_wav(dir / "take.wav", {0.5, 0.25}, 8000, 1.0);
  auto cache = cache_in(dir / "cache");
  fs::create_directories(dir / "cache");
  const fs::path entry = dir / "cache" / entry_name(wav);

  const std::string whole = lanes_entry({7, 9});
  const std::string rows[] = {
      whole.substr(0, whole.size() - 1),       // one byte short
      whole + "x",                             // one byte too many
      std::string(1, '\0') + whole.substr(1),  // channel count 0
      std::string(1, '\3') + whole.substr(1),  // count says 3, holds 2
      "",
  };
  for (const auto& bad : rows) {
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << bad;
    auto got = la::load_peaks(wav, *cache);
    ASSERT_TRUE(got) << got.error();
    expect_levels(*got, {{127, 128}, {63, 64}});
    const std::string now = test::read_file(entry);
    ASSERT_EQ(now.size(), 1 + 2 * la::kBuckets) << bad.size();
    EXPECT_EQ(now[0], 2);
  }
}

TEST(LoupeAudioPeaks, FailuresOfTheFileAndTheCache) {
  KORVEL_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  auto cache = cache_in(dir / "cache");

  auto missing = la::load_peaks(dir / "gone.wav", *cache);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());

  const fs::path text = dir.write("notes.wav", "not audio at all");
  auto undecodable = la::load_peaks(text, *cache);
  ASSERT_FALSE(undecodable);
  EXPECT_FALSE(undecodable.error().empty());

  // A cache folder that is a file: the write fails, is logged at debug level, and the peaks are
  // still used.
  log::init(std::nullopt, log::Filter::parse("warn,korvel::thumbs=debug"), log::Style::Never);
  test::LogCapture log;
  const fs::path wav = test::level_wav(dir / "take.wav", {0.5, 0.25}, 8000, 1.0);
  const fs::path blocked = dir.write("blocked", "a file where the folder should be");
  auto unwritable = cache_in(blocked);
  auto got = la::load_peaks(wav, *unwritable);
  log::init(std::nullopt, {}, log::Style::Never);
  ASSERT_TRUE(got) << got.error();
  expect_levels(*got, {{127, 128}, {63, 64}});
  EXPECT_NE(log.text().find("waveform cache write failed ("), std::string::npos) << log.text();
}
