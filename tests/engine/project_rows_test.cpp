/*
 * Checks the text shown for a bundle: format_row replaces the {token} parts of a template with
 * values from token_value, which in turn rest on the number formatters tested here. A token has
 * three outcomes that must stay apart: a value, a known token with nothing to show (a dash), and
 * an unknown name (left in the row as typed). The make's spelling and the start timecode, worked
 * out from tags, are tested on their own.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/project/rows.hpp"

namespace korvel::project {
namespace {

// A clip with no metadata; the tests set fields one at a time so that each token's source is
// clear.
Bundle clip() {
  Bundle b;
  b.kind = MediaKind::Video;
  b.stem = "C0001";
  b.folder = "/f";
  b.files = {"/f/C0001.MP4", "/f/C0001M01.XML"};
  return b;
}

TEST(ProjectRows, Table) {
  const Bundle sample = sample_bundle();
  Bundle bare = sample;
  // Without a capture time, date and time each show their own dash.
  bare.captured.reset();
  struct Case {
    const char* row;
    const Bundle* bundle;
    const char* want;
  };
  // Names match exactly: {ISO}, { iso } and {} are unknown and stay as typed. A name runs from the
  // first opening brace to the next closing one, so "{{iso}" asks for "{iso" and is left alone. An
  // unset {circled} gives empty text, not a dash.
  const Case cases[] = {
      {"{filename}", &sample, "_QRT9011.ARW"},
      {"{date} {time}", &sample, "20-11-2026 16:23:48"},
      {"{lens}mm f/{aperture} ISO{iso}", &sample, "33mm f/8 ISO4000"},
      {"{ext} {shutter} {model} {stem}", &sample, "ARW+JPG 1/50 ILCE-7M3 _QRT9011"},
      {"{date} {time}", &bare, "– –"},
      {"{foo} {ISO} { iso } {}", &sample, "{foo} {ISO} { iso } {}"},
      {"x {iso", &sample, "x {iso"},
      {"ISO{iso}}", &sample, "ISO4000}"},
      {"{{iso}", &sample, "{{iso}"},
      {"a}b", &sample, "a}b"},
      {"{res}", &sample, "–"},
      {"{circled}|", &sample, "|"},
      {"", &sample, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_row(c.row, *c.bundle), c.want) << c.row;
}

TEST(ProjectRows, ClipTokens) {
  Bundle b = clip();
  EXPECT_EQ(format_row("{ext}", b), "MP4+XML");
  // Width alone does not decide: 1920x1080 is HD, but 1920x1200 is named by its height.
  const std::pair<std::pair<uint32_t, uint32_t>, const char*> res[] = {
      {{3840, 2160}, "4K"},   {{1920, 1080}, "HD"}, {{1920, 1200}, "1200p"}, {{2704, 1520}, "2.7K"},
      {{1280, 720}, "720p"},  {{8192, 4320}, "8K"}, {{6400, 3000}, "6K"},    {{5312, 2988}, "5.3K"},
      {{4608, 2592}, "4.6K"}, {{2048, 1080}, "2K"},
  };
  for (const auto& [wh, want] : res) {
    b.media.resolution = wh;
    EXPECT_EQ(format_row("{res}", b), want);
  }
  Bundle audio = b;
  audio.kind = MediaKind::Audio;
  // The copy still holds the last resolution from the loop, so the dash comes from the kind.
  EXPECT_EQ(format_row("{res}", audio), "–");

  b.media.scene = "1";
  b.media.take = "2";
  EXPECT_EQ(format_row("{scene}/{take}", b), "1/2");
  b.slate.scene = "12A";
  b.slate.take = "3";
  // The slate's scene and take win over those read from the file.
  EXPECT_EQ(format_row("{scene}/{take}", b), "12A/3");

  b.circled = true;
  EXPECT_EQ(format_row("{circled}", b), "Circled");
  b.slate.good_take = false;
  // Once good_take is set it decides in both directions: false hides a circle that the file
  // carries, and true below shows one that it lacks.
  EXPECT_EQ(format_row("{circled}", b), "");
  b.circled = false;
  b.slate.good_take = true;
  EXPECT_EQ(format_row("{circled}", b), "Circled");

  b.media.fps = 23.976;
  b.media.sample_rate = 44100;
  b.media.bit_depth = std::pair{32u, true};
  b.media.channels = 6;
  // 3725.9 seconds is 1 hour, 2 minutes and 5.9 seconds; the fraction is cut, giving 01:02:05.
  b.duration = 3725.9;
  b.media.shutter_angle = "180°";
  b.media.start_timecode = "01:00:00;00";
  EXPECT_EQ(format_row("{fps} {sample_rate} {bit_depth} {channels} {duration} {shutter_angle} "
                       "{tc_start}",
                       b),
            "23.98 44.1 kHz 32-bit float 6 01:02:05 180° 01:00:00;00");
  b.media.bit_depth = std::pair{24u, false};
  EXPECT_EQ(token_value("bit_depth", b), TokenValue::of("24-bit"));
  EXPECT_EQ(token_value("nope", b), TokenValue::unknown());
  EXPECT_EQ(token_value("iso", b), TokenValue::missing());
}

// Trailing zeros are dropped after rounding, to two decimals for frame rates and one for
// apertures, so f/1.95 becomes "2".
TEST(ProjectRows, NumberFormats) {
  EXPECT_EQ(format_fps(23.976), "23.98");
  EXPECT_EQ(format_fps(29.97), "29.97");
  EXPECT_EQ(format_fps(25), "25");
  EXPECT_EQ(format_fps(24.5), "24.5");
  EXPECT_EQ(format_fps(30), "30");
  EXPECT_EQ(format_aperture(8.0f), "8");
  EXPECT_EQ(format_aperture(7.1f), "7.1");
  EXPECT_EQ(format_aperture(2.8f), "2.8");
  EXPECT_EQ(format_aperture(1.95f), "2");
  EXPECT_EQ(format_duration(72), "00:01:12");
  // Hours run past 24 and are not wrapped into days.
  EXPECT_EQ(format_duration(360000), "100:00:00");
  EXPECT_EQ(format_duration(-3), "00:00:00");
  // NaN and infinity need a check before any cast, since converting them to an integer is
  // undefined.
  EXPECT_EQ(format_duration(std::nan("")), "00:00:00");
  EXPECT_EQ(format_duration(std::numeric_limits<double>::infinity()), "00:00:00");
  // Short times become a fraction with a rounded denominator: 1 / 0.0166 is 60.2, so 1/60. At 0.3
  // the value is already written as a decimal, and from 1 second it gets an "s".
  const std::pair<double, const char*> shutter[] = {
      {0.02, "1/50"}, {0.0166, "1/60"}, {0.25, "1/4"}, {0.3, "0.3"}, {1, "1s"},
      {2.5, "2.5s"},  {30, "30s"},      {0, "–"},      {-1, "–"},
  };
  for (const auto& [x, want] : shutter) EXPECT_EQ(format_shutter(x), want) << x;
  EXPECT_EQ(format_sample_rate(48000), "48 kHz");
  EXPECT_EQ(format_sample_rate(44100), "44.1 kHz");
  EXPECT_EQ(format_sample_rate(96000), "96 kHz");
  Bundle s = sample_bundle();
  s.exif.focal_length = 24.5f;
  EXPECT_EQ(format_row("{lens}", s), "24.5");
}

// The sizes are fixed here, so adding or removing a token means changing these numbers. An index
// outside 0 to 2 gives an empty list.
TEST(ProjectRows, TokenLists) {
  EXPECT_EQ(row_tokens(0).size(), 10u);
  EXPECT_EQ(row_tokens(1).size(), 14u);
  EXPECT_EQ(row_tokens(2).size(), 13u);
  EXPECT_TRUE(row_tokens(3).empty());
  EXPECT_TRUE(row_tokens(-1).empty());
  EXPECT_EQ(row_tokens(0).front(), (std::pair<std::string, std::string>{
                                       "filename", "File name with extension (_QRT9011.ARW)"}));
  EXPECT_EQ(row_tokens(2).back().first, "circled");
  // Every offered token is known.
  for (int k = 0; k < 3; ++k)
    for (const auto& [t, help] : row_tokens(k))
      EXPECT_NE(token_value(t, sample_bundle()).kind, TokenValue::Kind::Unknown) << t;
}

// Only a make with no lower-case letters is recased, judged on the whole string: "Zoom ÉCLAIR"
// stays as it is. É must count as the word's first letter, or the C after it would stay a capital.
TEST(ProjectRows, FriendlyMake) {
  const std::pair<const char*, const char*> cases[] = {
      {"SONY", "Sony"},
      {"NIKON CORPORATION", "Nikon Corporation"},
      {"FUJIFILM", "Fujifilm"},
      {"Canon", "Canon"},
      {"GoPro", "GoPro"},
      {"  BLACKMAGIC   DESIGN ", "Blackmagic Design"},
      {"", ""},
      {"   ", ""},
      {"ÉCLAIR", "Éclair"},
      {"Zoom ÉCLAIR", "Zoom ÉCLAIR"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(friendly_make(in), want) << in;
}

TEST(ProjectRows, StartTimecode) {
  using nlohmann::json;
  auto tc = [](json j) { return start_timecode(&j); };
  EXPECT_EQ(start_timecode(nullptr), std::nullopt);
  EXPECT_EQ(tc({{"_StartTimecode", "01:02:03:04"}, {"LtcChangeTableLtcChangeValue", 5}}),
            "01:02:03:04");
  // The digit pairs run frames, seconds, minutes, hours, so 05 09 08 16 reads backwards as
  // 16:08:09:05. Of a list, the first entry is used.
  EXPECT_EQ(tc({{"LtcChangeTableLtcChangeValue", json::array({"05090816", 1})}}), "16:08:09:05");
  // As a number the value has lost its leading zero and must be padded back to eight digits before
  // it is split.
  EXPECT_EQ(tc({{"LtcChangeTableLtcChangeValue", 5090816}}), "16:08:09:05");
  EXPECT_EQ(tc({{"LtcChangeTableLtcChangeValue", json::array()}}), std::nullopt);
  EXPECT_EQ(tc({{"LtcChangeTableLtcChangeValue", "12:00"}}), std::nullopt);
  // TimeReference counts samples since midnight. This one is 2764800000, too large for a signed
  // 32-bit integer.
  const double sixteen_hours = 16.0 * 3600 * 48000;
  EXPECT_EQ(tc({{"TimeReference", sixteen_hours},
                {"SampleRate", 48000},
                {"BwfxmlSpeedTimecodeRate", 25}}),
            "16:00:00:00");
  // A zero sample rate would be a divisor, so it gives no timecode.
  EXPECT_EQ(
      tc({{"TimeReference", sixteen_hours}, {"SampleRate", 0}, {"BwfxmlSpeedTimecodeRate", 25}}),
      std::nullopt);
  // 29.97 rounds to 30 frames per timecode second; one hour of real time is 107892 frames, which
  // drop-frame numbering shows as exactly 01:00:00;00.
  const double hour = 3600.0 * 48000;
  // Drop-frame skips two numbers in every minute except each tenth, 108 in an hour: 107892 + 108 =
  // 108000, which is 3600 * 30.
  EXPECT_EQ(tc({{"TimeReference", hour},
                {"SampleRate", "48000"},
                {"BwfxmlSpeedTimecodeRate", "30000/1001"},
                {"BwfxmlSpeedTimecodeFlag", "df"}}),
            "01:00:00;00");
  // The same frames without skipping: 107892 / 30 is 3596 seconds and 12 frames over, or 59:56:12.
  EXPECT_EQ(tc({{"TimeReference", hour},
                {"SampleRate", 48000},
                {"BwfxmlSpeedTimecodeRate", " 30000 / 1001 "},
                {"BwfxmlSpeedTimecodeFlag", "NDF"}}),
            "00:59:56:12");
  EXPECT_EQ(tc({{"TimeReference", 0}, {"SampleRate", 48000}, {"BwfxmlSpeedTimecodeRate", "x/2"}}),
            std::nullopt);
}

}  // namespace
}  // namespace korvel::project
