/*
 * Tests how raw metadata tags become the clock facts of a file: capture time, zone, model, serial,
 * name date and start timecode. The small parsers parse_zone, tag_text, capture_time and
 * start_timecode are tested on literal tags, and clock_info on tags together with a file name. The
 * read_clock tests replace the tag reader and the track reader with lambdas that record what they
 * were asked for, so they cover the request, the matching of answers to files and the handling of
 * a failed read without running a tool.
 */
#include "engine/ingest/clock/facts.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/util/log.hpp"
#include "support/clock_fixtures.hpp"

namespace korvel::ingest {
namespace {

using nlohmann::json;
using test::at;
using test::scanned;
using test::zone;

// The sign and two digits each for hours and minutes are required, the colon is not. Text after a
// space is ignored, but a further ":00" is refused. There is no range check: +99:99 gives 99 * 60
// + 99 = 6039.
TEST(ClockParseZone, Table) {
  struct Case {
    const char* text;
    std::optional<int32_t> minutes;
  } cases[] = {
      {"+0530", 330},
      {"+05:30", 330},
      {"  -08:00  ", -480},
      {"-0800 PST", -480},
      {"+00:00", 0},
      {"+99:99", 6039},
      {"\u221205:00", std::nullopt},  // U+2212 is not a sign here
      {"+5:30", std::nullopt},
      {"+05:30:00", std::nullopt},
      {"05:30", std::nullopt},
      {"Z", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_zone(c.text), c.minutes) << c.text;
}

// A blank text counts as missing, but a JSON null does not: it comes back as the text "null".
// Callers that need a real value must parse the result.
TEST(ClockTagText, TrimsTextsAndRendersOtherValues) {
  const json tags = {{"a", "  Canon  "}, {"b", "   "},   {"n", 1},     {"f", 1.5},
                     {"t", true},        {"z", nullptr}, {"l", {1, 2}}};
  EXPECT_EQ(tag_text(tags, "a"), "Canon");
  EXPECT_EQ(tag_text(tags, "b"), std::nullopt);
  EXPECT_EQ(tag_text(tags, "n"), "1");
  EXPECT_EQ(tag_text(tags, "f"), "1.5");
  EXPECT_EQ(tag_text(tags, "t"), "true");
  EXPECT_EQ(tag_text(tags, "z"), "null");
  EXPECT_EQ(tag_text(tags, "l"), "[1,2]");
  EXPECT_EQ(tag_text(tags, "missing"), std::nullopt);
}

TEST(ClockCaptureTime, PhotoUsesDateTimeOriginalOnly) {
  const auto* berlin = zone("Europe/Berlin");
  // Berlin is passed on purpose: a time taken as UTC would come out as 12:00, so 10:00 shows that
  // the tag is read as local time.
  EXPECT_EQ(capture_time(MediaKind::Jpeg, {{"DateTimeOriginal", "2024:05:01 10:00:00"}}, berlin),
            at(2024, 5, 1, 10));
  // Only video converts CreateDate: a photo with only CreateDate has no capture time.
  EXPECT_EQ(capture_time(MediaKind::Raw, {{"CreateDate", "2024:05:01 10:00:00"}}, berlin),
            std::nullopt);
  // CreationDate is a candidate for video only, so a photo that has nothing else stays without a
  // capture time.
  EXPECT_EQ(capture_time(MediaKind::Jpeg, {{"CreationDate", "2024:05:01 10:00:00"}}, berlin),
            std::nullopt);
}

// The date takes exactly 19 bytes, as in "2024:05:01 10:00:00". In the first case CreationDate
// wins over CreateDate, and its +09:00 does not move the hour.
TEST(ClockCaptureTime, VideoCandidatesInOrder) {
  const auto* utc = zone("UTC");
  // Sub-second and zone suffixes after the first 19 bytes are ignored.
  EXPECT_EQ(capture_time(MediaKind::Video,
                         {{"CreationDate", "2024:05:01 10:00:00+09:00"},
                          {"CreateDate", "2024:05:01 01:00:00"}},
                         utc),
            at(2024, 5, 1, 10));
  // An unparsable candidate is skipped.
  EXPECT_EQ(capture_time(MediaKind::Video,
                         {{"DateTimeOriginal", "0000:00:00 00:00:00"},
                          {"CreationDateValue", "2024:05:02 08:00:00.123"}},
                         utc),
            at(2024, 5, 2, 8));
  // Numbers and short texts are not dates.
  EXPECT_EQ(capture_time(MediaKind::Video,
                         {{"DateTimeOriginal", 20240501}, {"CreationDate", "2024:05:01"}}, utc),
            std::nullopt);
  // Byte 19 must begin a character: a date followed by a multi-byte letter cut in two is not
  // taken, a full letter is.
  EXPECT_EQ(capture_time(MediaKind::Jpeg, {{"DateTimeOriginal", "2024:05:01 10:00:0\u00e9"}}, utc),
            std::nullopt);
  // Here the date fills bytes 0 to 18 and the letter starts at byte 19, so the cut falls between
  // characters. In the case before, the two-byte letter occupies bytes 18 and 19 and would be
  // split.
  EXPECT_EQ(capture_time(MediaKind::Jpeg, {{"DateTimeOriginal", "2024:05:01 10:00:00\u00e9"}}, utc),
            at(2024, 5, 1, 10));
}

// The offset is the one in force on the date itself: 10:00 UTC in Berlin becomes 12:00 in May and
// 11:00 in January. A HERO model keeps the time as it stands, whatever its letter case and outer
// spaces.
TEST(ClockCaptureTime, VideoCreateDateIsUtcExceptGoPro) {
  struct Case {
    const char* zone;
    const char* create;
    std::optional<const char*> model;
    ingest::clock::LocalTime expected;
  } cases[] = {
      // Two hours east of UTC in May (summer time in Berlin).
      {"Europe/Berlin", "2024:05:01 10:00:00", std::nullopt, at(2024, 5, 1, 12)},
      {"Europe/Berlin", "2024:01:15 10:00:00", std::nullopt, at(2024, 1, 15, 11)},
      {"America/New_York", "2024:07:01 10:00:00", std::nullopt, at(2024, 7, 1, 6)},
      {"Australia/Lord_Howe", "2024:07:01 10:00:00", std::nullopt, at(2024, 7, 1, 20, 30)},
      {"Australia/Lord_Howe", "2024:01:01 10:00:00", std::nullopt, at(2024, 1, 1, 21)},
      {"UTC", "2024:05:01 10:00:00", std::nullopt, at(2024, 5, 1, 10)},
      {"Europe/Berlin", "2024:05:01 10:00:00", " hero11 Black", at(2024, 5, 1, 10)},
      {"Europe/Berlin", "2024:05:01 10:00:00", "ILCE-7M4", at(2024, 5, 1, 12)},
  };
  for (const auto& c : cases) {
    // CreateDate is the only date tag, so no other candidate can win before the conversion is
    // reached.
    json tags = {{"CreateDate", c.create}};
    if (c.model) tags["Model"] = *c.model;
    EXPECT_EQ(capture_time(MediaKind::Video, tags, zone(c.zone)), c.expected)
        << c.zone << " " << c.create;
  }
}

// CameraType is preferred to Make, and CameraSerialNumber to SerialNumber. An internal serial of
// several byte values is written as hex: 12, 171 and 3 become 0c, ab and 03. A single number, a
// value above 255 or a part that is not a number leaves the text as it is.
TEST(ClockInfo, ModelSerialAndNameDate) {
  const auto f = scanned("A001_20240501123000_C0003.MOV");
  struct Case {
    json tags;
    std::optional<std::string> model, serial;
  } cases[] = {
      {{{"Make", "Canon"}}, "Canon", std::nullopt},
      {{{"Make", "Canon"}, {"CameraType", " EOS R5 "}, {"Originator", "x"}},
       "EOS R5",
       std::nullopt},
      {{{"InternalSerialNumber", "12 171 3"}}, std::nullopt, "0cab03"},
      {{{"InternalSerialNumber", "12"}}, std::nullopt, "12"},
      {{{"InternalSerialNumber", "12 999"}}, std::nullopt, "12 999"},
      {{{"InternalSerialNumber", "12 ab"}}, std::nullopt, "12 ab"},
      {{{"InternalSerialNumber", "1 2"}, {"ZcamCameraSn", "Z9"}}, std::nullopt, "Z9"},
      {{{"SerialNumber", 12345}, {"CameraSerialNumber", "C1"}}, std::nullopt, "C1"},
      {{{"SerialNumber", 12345}}, std::nullopt, "12345"},
  };
  for (const auto& c : cases) {
    const ClockInfo info = clock_info(f, c.tags, zone("UTC"));
    EXPECT_EQ(info.model, c.model) << c.tags.dump();
    EXPECT_EQ(info.serial, c.serial) << c.tags.dump();
    // The name date comes from the file name here, so it must be the same for every row whatever
    // the tags hold.
    EXPECT_EQ(info.name_date, at(2024, 5, 1, 12, 30)) << c.tags.dump();
  }
}

TEST(ClockInfo, NameDateFromClipIdOrStem) {
  const auto* utc = zone("UTC");
  EXPECT_EQ(clock_info(scanned("A001_20241301123000_C0003.MOV"), json::object(), utc).name_date,
            std::nullopt);  // month 13
  EXPECT_EQ(clock_info(scanned("C0003.MOV"), json::object(), utc).name_date, std::nullopt);
  // A hyphen and a dot set off the 14 digits just as the underscores do in the first case.
  EXPECT_EQ(clock_info(scanned("clip-20230102030405.x.MOV"), json::object(), utc).name_date,
            at(2023, 1, 2, 3, 4, 5));
  // The clip id comes first; its first valid 14-digit piece wins.
  EXPECT_EQ(clock_info(scanned("A001_20240501123000.MOV"),
                       {{"AppleProappsClipID", "X.99999999999999.20220607080910"}}, utc)
                .name_date,
            at(2022, 6, 7, 8, 9, 10));
}

// Zones are minutes east of UTC. TimeZone comes before OffsetTimeOriginal, and an unusable value
// such as "Z" or 1.5 falls through to it. DaylightSavings adds 60 to a TimeZone from Nikon or
// Canon, so 60 becomes 120, but not for Sony, and never to OffsetTimeOriginal, which stays at 540.
TEST(ClockInfo, ZoneRules) {
  const auto f = scanned("DSC0001.NEF", MediaKind::Raw);
  struct Case {
    json tags;
    std::optional<int32_t> zone;
  } cases[] = {
      {{{"TimeZone", 60}, {"DaylightSavings", 1}, {"Make", "NIKON CORPORATION"}}, 120},
      {{{"TimeZone", 60}, {"DaylightSavings", 1}, {"Make", "Canon"}}, 120},
      {{{"TimeZone", 60}, {"DaylightSavings", 1}, {"Make", "SONY"}}, 60},
      {{{"TimeZone", 60}, {"DaylightSavings", 0}, {"Make", "NIKON CORPORATION"}}, 60},
      {{{"TimeZone", "+01:00"}, {"OffsetTimeOriginal", "+03:00"}}, 60},
      {{{"TimeZone", "Z"}, {"OffsetTimeOriginal", "-05:00"}}, -300},
      {{{"TimeZone", 1.5}, {"OffsetTimeOriginal", "-05:00"}}, -300},
      {{{"TimeZone", true}}, std::nullopt},
      {{{"OffsetTimeOriginal", "+09:00"}, {"DaylightSavings", 1}, {"Make", "NIKON"}}, 540},
      {{{"CreationDateValue", "2024:05:01 10:00:00+09:00"}}, 540},
      {{{"CreationDateValue", "2024:05:01 10:00:00"}}, std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock_info(f, c.tags, zone("UTC")).zone, c.zone) << c.tags.dump();
  }
}

// One tag supplies both facts: the suffix becomes the zone, and the 19 bytes before it the time.
// The time is not converted to Berlin, since it is already the camera's local time.
TEST(ClockInfo, VideoWithOnlyCreationDateValue) {
  const ClockInfo info =
      clock_info(scanned("C0001.MP4"), {{"CreationDateValue", "2024:05:01 10:00:00+09:00"}},
                 zone("Europe/Berlin"));
  EXPECT_EQ(info.zone, 540);
  EXPECT_EQ(info.captured, at(2024, 5, 1, 10));
}

// A ready _StartTimecode wins over the LTC value, which loses its leading zero as a number:
// 5090816 is read as 05 09 08 16. Otherwise the sample count is divided by the sample rate:
// 172824000 / 48000 = 3600.5 s, which at 24 fps is one hour and 12 frames. A semicolon before the
// frames marks drop-frame. A zero sample rate or a missing or unreadable frame rate gives no
// timecode.
TEST(ClockStartTimecode, Precedence) {
  struct Case {
    json tags;
    std::optional<std::string> tc;
  } cases[] = {
      {{{"_StartTimecode", " 01:02:03;04 "}, {"LtcChangeTableLtcChangeValue", 5090816}},
       "01:02:03;04"},
      // Digit pairs 05 09 08 16 hold frames, seconds, minutes, hours.
      {{{"LtcChangeTableLtcChangeValue", 5090816}}, "16:08:09:05"},
      {{{"LtcChangeTableLtcChangeValue", json::array({" 5090816 ", 1})}}, "16:08:09:05"},
      {{{"LtcChangeTableLtcChangeValue", json::array()}}, std::nullopt},
      {{{"LtcChangeTableLtcChangeValue", "12x45"}}, std::nullopt},
      {{{"LtcChangeTableLtcChangeValue", -5}}, std::nullopt},
      // Sixteen hours of samples at 48 kHz and 25 fps.
      {{{"TimeReference", 16.0 * 3600 * 48000},
        {"SampleRate", 48000},
        {"BwfxmlSpeedTimecodeRate", 25},
        {"BwfxmlSpeedTimecodeFlag", "NDF"}},
       "16:00:00:00"},
      {{{"TimeReference", "172824000"}, {"SampleRate", 48000}, {"BwfxmlSpeedTimecodeRate", "24"}},
       "01:00:00:12"},
      // 29.97 drop-frame counts 30 numbers a second; 17982 frames are ten minutes of it.
      {{{"TimeReference", 17982.0 / (30000.0 / 1001.0) * 48000.0},
        {"SampleRate", 48000},
        {"BwfxmlSpeedTimecodeRate", "30000/1001"},
        {"BwfxmlSpeedTimecodeFlag", "df"}},
       "00:10:00;00"},
      // One minute of 29.97 drop-frame: frame numbers 00 and 01 of minute 1 are skipped.
      {{{"TimeReference", 1800.0 / (30000.0 / 1001.0) * 48000.0},
        {"SampleRate", 48000},
        {"BwfxmlSpeedTimecodeRate", "30000/1001"},
        {"BwfxmlSpeedTimecodeFlag", "DF"}},
       "00:01:00;02"},
      {{{"TimeReference", 48000}, {"SampleRate", 0}, {"BwfxmlSpeedTimecodeRate", 25}},
       std::nullopt},
      {{{"TimeReference", 48000}, {"SampleRate", 48000}, {"BwfxmlSpeedTimecodeRate", "x/2"}},
       std::nullopt},
      {{{"TimeReference", 48000}, {"SampleRate", 48000}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_timecode(c.tags), c.tc) << c.tags.dump();
}

TEST(ClockReadClock, ReadsNonSidecarFilesInOneRequest) {
  auto clip = scanned("C0001.MP4");
  auto side = scanned("C0001M01.XML", MediaKind::Video);
  // The sidecar has kind Video, so only this flag can keep it out of the request.
  side.sidecar = true;
  auto photo = scanned("DSC0001.JPG", MediaKind::Jpeg);
  auto gone = scanned("DSC0002.JPG", MediaKind::Jpeg);
  std::vector<std::filesystem::path> asked;
  std::vector<std::string> tags_asked;
  std::vector<std::filesystem::path> tracks;
  ClockSources sources;
  sources.read =
      [&](const std::vector<std::filesystem::path>& paths,
          const std::vector<std::string>& tags) -> Result<std::vector<std::optional<TagMap>>> {
    asked = paths;
    tags_asked = tags;
    // Answers are matched to the requested paths by position: clip, photo, gone. The empty third
    // answer means that nothing was read for that file.
    return std::vector<std::optional<TagMap>>{
        json{{"Model", "ILCE-7M4"}, {"CreationDateValue", "2024:05:01 10:00:00+02:00"}},
        json{{"Model", "X-T5"}, {"DateTimeOriginal", "2024:05:01 11:00:00"}}, std::nullopt};
  };
  sources.track_timecode = [&](const std::filesystem::path& p) -> std::optional<std::string> {
    tracks.push_back(p);
    return "10:00:00:00";
  };
  const ClockFacts facts = read_clock(sources, {clip, side, photo, gone}, zone("UTC"));
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{clip.path, photo.path, gone.path}));
  EXPECT_EQ(tags_asked.size(), 24u);
  EXPECT_EQ(tags_asked.front(), "DateTimeOriginal");
  EXPECT_EQ(tags_asked.back(), "BwfxmlSpeedTimecodeFlag");
  // Only the video is looked up here. Its tags hold no timecode, so the value in its facts below
  // comes from this lookup; the photo is not asked about and has none.
  EXPECT_EQ(tracks, std::vector<std::filesystem::path>{clip.path});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts.at(clip.path).model, "ILCE-7M4");
  EXPECT_EQ(facts.at(clip.path).timecode, "10:00:00:00");
  EXPECT_EQ(facts.at(clip.path).zone, 120);
  EXPECT_EQ(facts.at(photo.path).captured, at(2024, 5, 1, 11));
  EXPECT_EQ(facts.at(photo.path).timecode, std::nullopt);
  // A file without an answer has no entry, so a lookup with at would throw for it; absence has to
  // be tested first.
  EXPECT_FALSE(facts.contains(gone.path));
}

TEST(ClockReadClock, NoExifToolOrNoFilesOrFailure) {
  auto clip = scanned("C0001.MP4");
  // With no read function set, the result is simply empty and nothing is called.
  EXPECT_TRUE(read_clock(ClockSources{}, {clip}).empty());
  int calls = 0;
  ClockSources sources;
  sources.read = [&](const auto&, const auto&) -> Result<std::vector<std::optional<TagMap>>> {
    ++calls;
    return fail("exiftool timed out");
  };
  auto side = clip;
  side.sidecar = true;
  EXPECT_TRUE(read_clock(sources, {}).empty());
  EXPECT_TRUE(read_clock(sources, {side}).empty());
  // Neither an empty list nor a list of sidecars leaves a path to ask for, so the reader is not
  // started at all.
  EXPECT_EQ(calls, 0);

  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  log::set_extra_sink(sink);
  // A failed read is not passed on to the caller: the facts are empty, as if no file had any, and
  // the cause appears only in the log.
  EXPECT_TRUE(read_clock(sources, {clip}).empty());
  // The sink writes to the local stream by reference, so it has to be detached before that stream
  // goes out of scope.
  log::set_extra_sink(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(lines.str().find("cannot read capture dates: exiftool timed out"), std::string::npos)
      << lines.str();
}

}  // namespace
}  // namespace korvel::ingest
