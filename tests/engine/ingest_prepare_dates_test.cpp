// The capture dates of a preparation started while the clock survey still reads the card: taken
// from what the survey read, from the photos' headers where they are certain and from the
// survey's own read for the rest, and in every case the dates the real ExifTool gives; nothing is
// waited for where the templates name no date, and the wait ends when the program does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/camera/scan.hpp"
#include "engine/ingest/clock/survey.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "support/camera_fixture.hpp"
#include "support/media_fixtures.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/scoped_env.hpp"

namespace korvel::ingest::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStamp = "{year4}-{month0}-{day0} {hour0}{minute0}";

class PrepareDates : public test::RealExifToolTest {
 protected:
  fs::path card = dir.path() / "CARD";
  fs::path primary = dir.path() / "Primary";

  void SetUp() override {
    test::RealExifToolTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    fs::create_directories(card / "DCIM/100TEST");
    fs::create_directories(card / "PRIVATE/M4ROOT/CLIP");
    fs::create_directories(primary);
  }
  void jpeg(const std::string& name, std::vector<std::string> args) {
    const fs::path path = card / "DCIM/100TEST" / name;
    test::write_tiny_jpeg(path, 24, 16);
    if (args.empty()) return;
    std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path.string());
    ASSERT_TRUE(test::run_tool(argv)) << name;
  }
  PrepareInput input() const {
    PrepareInput in;
    in.source = card;
    in.source_token = "CARD";
    in.primary = primary;
    in.volume_roots = std::vector<fs::path>{};
    in.settings.templates.photos.folder = kStamp;
    in.settings.templates.video.folder = kStamp;
    return in;
  }
  std::vector<camera::SourceFile> scanned() const {
    auto s = camera::scan(card, camera::Selection::all());
    EXPECT_TRUE(s) << s.error().text();
    return s ? s->files : std::vector<camera::SourceFile>{};
  }
  // ExifTool's own read of every file of `files`, as a finished survey holds it; null when the
  // read failed.
  std::shared_ptr<KnownClocks> surveyed(const std::vector<camera::SourceFile>& files) const {
    auto whole = read_clock_whole(exiftool_sources(pool), files);
    if (!whole) return nullptr;
    auto known = std::make_shared<KnownClocks>();
    known->files = files;
    known->facts = std::move(*whole);
    return known;
  }
  // Each planned file's dated folder, by file name.
  static std::map<std::string, std::string> folders(const Prepared& p) {
    std::map<std::string, std::string> out;
    for (const auto& c : p.plan.primary)
      out[c.file->path.filename().string()] = c.target.parent_path().filename().string();
    return out;
  }
};

// A card that mixes photos whose headers show their date for certain, photos whose headers don't
// (an XMP date beside the EXIF one, an XMP date alone, none at all) and a clip: Start is pressed
// before the survey has read anything. The survey's first read waits until the preparation has
// taken the headers' dates and asked for the rest; the plan is then the one ExifTool's whole
// read gives, every file read by ExifTool once (by the survey), never by the preparation.
TEST_F(PrepareDates, ThePlanStartedBeforeTheSurveyReadHasExifToolsDates) {
  jpeg("A.JPG", {"-DateTimeOriginal=2024:05:01 10:20:30"});
  jpeg("B.JPG", {"-DateTimeOriginal=2023:12:31 23:59:59", "-Make=Canon"});
  jpeg("BOTH.JPG",
       {"-DateTimeOriginal=2022:02:03 04:05:06", "-XMP-exif:DateTimeOriginal=2020:01:01 00:00:00"});
  jpeg("XMP.JPG", {"-XMP-exif:DateTimeOriginal=2021:07:08 09:10:00"});
  jpeg("BARE.JPG", {});
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2", "-metadata",
                            "creation_time=2019-03-04T05:06:07Z",
                            (card / "PRIVATE/M4ROOT/CLIP/C0001.MP4").string()}));
  const auto files = scanned();
  ASSERT_EQ(files.size(), 6u);

  // ExifTool's own read of every file, planned as a finished survey's.
  const auto known = surveyed(files);
  ASSERT_TRUE(known);
  auto reference_in = input();
  reference_in.known = known;
  const auto reference = prepare(reference_in);
  ASSERT_TRUE(reference) << reference.error().text;

  // The survey's read, whose first portion waits until the preparation has told its second
  // count (the headers' dates taken).
  auto survey = std::make_shared<clock::SurveyRead>(files);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<size_t, size_t>> told;
  std::map<fs::path, int> asked;
  ClockSources sources = exiftool_sources(pool);
  ClockSources gated = sources;
  gated.read = [&](const std::vector<fs::path>& paths, const std::vector<std::string>& tags) {
    {
      // Bounded only for a preparation that never tells its second count (a fault): the test
      // then fails on the counts instead of hanging.
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return told.size() >= 2; });
      for (const auto& p : paths) ++asked[p];
    }
    return sources.read(paths, tags);
  };
  std::jthread reader([&] { survey->run(gated, nullptr); });

  auto in = input();
  in.survey_read = survey;
  in.progress = [&](size_t read, size_t total) {
    std::lock_guard lock(mu);
    told.emplace_back(read, total);
    cv.notify_all();
  };
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared) << prepared.error().text;
  reader.join();

  EXPECT_EQ(folders(*prepared), folders(*reference));
  EXPECT_EQ(folders(*prepared).at("A.JPG"), "2024-05-01 1020");
  EXPECT_EQ(folders(*prepared).at("XMP.JPG"), "2021-07-08 0910");
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told[0], (std::pair<size_t, size_t>{0, 6})) << "nothing read when Start was pressed";
  EXPECT_EQ(told[1], (std::pair<size_t, size_t>{2, 6})) << "A and B from their headers";
  EXPECT_EQ(told.back(), (std::pair<size_t, size_t>{6, 6}));
  EXPECT_EQ(asked.size(), 6u);
  for (const auto& [path, times] : asked) EXPECT_EQ(times, 1) << path;
}

// A clock shift needs the cameras, which the headers do not give: with one camera shifted by an
// hour, its photos land in the shifted date's folders and the other camera's stay, whether Start
// came before the survey read anything or after it had read everything.
TEST_F(PrepareDates, AShiftedCameraLandsInTheShiftedDatesFoldersBeforeAndAfterTheSurvey) {
  jpeg("CANON.JPG",
       {"-DateTimeOriginal=2024:05:01 23:30:00", "-Make=Canon", "-Model=Canon EOS R5"});
  jpeg("SONY.JPG", {"-DateTimeOriginal=2024:05:01 23:40:00", "-Make=SONY", "-Model=ILCE-7M4"});
  const auto files = scanned();
  ASSERT_EQ(files.size(), 2u);
  const clock::ShiftMap shifts{{"canon eos r5", 3600}};
  const std::map<std::string, std::string> landed{{"CANON.JPG", "2024-05-02 0030"},
                                                  {"SONY.JPG", "2024-05-01 2340"}};
  const auto shifted = [](const Prepared& p) {
    std::vector<std::string> out;
    for (const auto& [path, time] : p.plan.shifted) out.push_back(path.filename().string());
    return out;
  };

  // After the survey: its finished read.
  const auto known = surveyed(files);
  ASSERT_TRUE(known);
  auto after = input();
  after.shifts = shifts;
  after.known = known;
  const auto late = prepare(after);
  ASSERT_TRUE(late) << late.error().text;
  EXPECT_EQ(folders(*late), landed);
  EXPECT_EQ(shifted(*late), std::vector<std::string>{"CANON.JPG"});

  // Before it: the survey's first read waits until the preparation has told its first count.
  auto survey = std::make_shared<clock::SurveyRead>(files);
  std::mutex mu;
  std::condition_variable cv;
  size_t told = 0;
  ClockSources sources = exiftool_sources(pool);
  ClockSources gated = sources;
  gated.read = [&](const std::vector<fs::path>& paths, const std::vector<std::string>& tags) {
    {
      // Bounded only for a preparation that never tells a count (a fault).
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return told >= 1; });
    }
    return sources.read(paths, tags);
  };
  std::jthread reader([&] { survey->run(gated, nullptr); });
  auto before = input();
  before.shifts = shifts;
  before.survey_read = survey;
  before.progress = [&](size_t, size_t) {
    std::lock_guard lock(mu);
    ++told;
    cv.notify_all();
  };
  const auto early = prepare(before);
  ASSERT_TRUE(early) << early.error().text;
  reader.join();
  EXPECT_EQ(folders(*early), landed);
  EXPECT_EQ(shifted(*early), std::vector<std::string>{"CANON.JPG"});
}

// The folders' dates are those of the zone `TZ` names where it is set, as for every program on the
// computer: a clip whose UTC creation time is the evening of 2 February was made on the morning of
// 3 February in Tokyo. A photo's capture date is its camera's wall clock whatever the zone.
TEST_F(PrepareDates, AClipsDateIsThatOfTheZoneTzNames) {
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2", "-metadata",
                            "creation_time=2022-02-02T20:30:00Z",
                            (card / "PRIVATE/M4ROOT/CLIP/C0001.MP4").string()}));
  jpeg("A.JPG", {"-DateTimeOriginal=2022:02:02 21:00:00"});
  struct Case {
    const char* tz;
    const char* clip;
  };
  for (const Case& c :
       {Case{"Asia/Tokyo", "2022-02-03 0530"}, Case{":America/New_York", "2022-02-02 1530"},
        Case{"UTC", "2022-02-02 2030"}}) {
    SCOPED_TRACE(c.tz);
    test::ScopedEnv zone("TZ", c.tz);
    auto in = input();
    in.exiftool = pool;
    const auto prepared = prepare(in);
    ASSERT_TRUE(prepared) << prepared.error().text;
    EXPECT_EQ(folders(*prepared).at("C0001.MP4"), c.clip);
    EXPECT_EQ(folders(*prepared).at("A.JPG"), "2022-02-02 2100");
  }
}

// Templates that name no date wait for none: the survey's read never runs, and the plan is there.
// A template that names one waits, and the program's end stops the wait.
TEST_F(PrepareDates, NoDateIsWaitedForWhereNoneIsNamedAndTheEndStopsTheWait) {
  ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2",
                            (card / "PRIVATE/M4ROOT/CLIP/C0001.MP4").string()}));
  jpeg("A.JPG", {"-DateTimeOriginal=2024:05:01 10:20:30"});
  const auto files = scanned();
  auto survey = std::make_shared<clock::SurveyRead>(files);

  auto in = input();
  in.survey_read = survey;
  in.settings.templates.photos.folder = "{project}";
  in.settings.templates.video.folder = "clips/{folder}";
  size_t calls = 0;
  in.progress = [&](size_t, size_t) { ++calls; };
  const auto plain = prepare(in);
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(plain->plan.primary.size(), 2u);
  EXPECT_EQ(calls, 0u) << "no date read, no progress";

  in = input();
  in.survey_read = survey;
  std::atomic<bool> waiting = false;
  in.progress = [&](size_t read, size_t) { waiting = waiting || read == 1; };
  in.stop = [&] { return waiting.load(); };
  const auto stopped = prepare(in);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, stopped_text());
  EXPECT_EQ(survey->read_count(), 0u);
}

// A card of more photos than one portion of header reads: the count of files read is told after
// each portion, rising to the total, while the headers are read (on a slow card they take
// seconds), before anything is waited for.
TEST_F(PrepareDates, TheCountRisesWhileTheHeadersAreRead) {
  jpeg("SEED.JPG", {"-DateTimeOriginal=2024:05:01 10:20:30"});
  constexpr size_t kFiles = 2500;
  for (size_t i = 1; i < kFiles; ++i) {
    fs::copy_file(card / "DCIM/100TEST/SEED.JPG",
                  card / "DCIM/100TEST" / ("IMG_" + std::to_string(10000 + i) + ".JPG"));
  }
  auto survey = std::make_shared<clock::SurveyRead>(scanned());
  auto in = input();
  in.survey_read = survey;
  std::vector<std::pair<size_t, size_t>> told;
  in.progress = [&](size_t read, size_t total) { told.emplace_back(read, total); };
  const auto prepared = prepare(in);
  ASSERT_TRUE(prepared) << prepared.error().text;
  EXPECT_EQ(prepared->plan.primary.size(), kFiles);
  EXPECT_EQ(folders(*prepared).at("IMG_12499.JPG"), "2024-05-01 1020");
  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(told.front(), (std::pair<size_t, size_t>{0, kFiles}));
  EXPECT_EQ(told[1], (std::pair<size_t, size_t>{1000, kFiles}));
  EXPECT_EQ(told[2], (std::pair<size_t, size_t>{2000, kFiles}));
  EXPECT_EQ(told.back(), (std::pair<size_t, size_t>{kFiles, kFiles}));
  EXPECT_EQ(survey->read_count(), 0u) << "every date from the headers, none waited for";
}

// What each template asks of the clock facts.
TEST(ClockNeeds, DatesModelsAndDevicesByTemplateAndShift) {
  camera::SourceFile photo;
  photo.kind = MediaKind::Jpeg;
  camera::SourceFile clip;
  clip.kind = MediaKind::Video;
  struct Case {
    std::string photos, videos;
    bool rename;
    clock::ShiftMap shifts;
    ClockNeeds needs;
  };
  const std::vector<Case> cases = {
      {"{project}", "{folder}", false, {}, {false, false, false}},
      {"{year4}/{month0} {monthname}/{project}", "", false, {}, {true, false, false}},
      {"", "{day0}", false, {}, {true, false, false}},
      {"", "", true, {}, {true, false, false}},  // the counters follow the capture order
      {"{model}", "", false, {}, {false, true, false}},
      {"", "", false, {{"A7", 0}}, {false, false, false}},
      {"", "", false, {{"A7", 3600}}, {true, false, true}},
  };
  for (const auto& c : cases) {
    settings::IngestSettings s;
    s.templates.photos.folder = c.photos;
    s.templates.video.folder = c.videos;
    s.templates.photos.rename = c.rename;
    s.templates.video.rename = false;
    EXPECT_EQ(clock_needs({photo, clip}, s, c.shifts), c.needs) << c.photos << " | " << c.videos;
  }
  // A template of a media type the card lacks asks nothing.
  settings::IngestSettings s;
  s.templates.photos.folder = "{project}";
  s.templates.photos.rename = false;
  s.templates.audio.folder = "{year4}";
  EXPECT_EQ(clock_needs({photo}, s, {}), ClockNeeds{});
}

}  // namespace
}  // namespace korvel::ingest::ui
