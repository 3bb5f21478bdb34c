// Opening folders with the real ExifTool and clips made by FFmpeg: metadata, timecode tracks
// against ffprobe, sidecars, chapters, and the sort cache's warm path and document bytes.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "engine/project/jobs.hpp"
#include "engine/project/metadata.hpp"
#include "engine/project/rows.hpp"
#include "engine/util/log.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::project {
namespace {

using metadata::ExifCmd;
using metadata::ExifTool;
using test::TempDir;

// Passes ExifTool's batch input through and writes every command (its arguments on one line,
// separated by tabs) to the log file named first.
constexpr const char* counting_wrapper = R"(use strict; use warnings; use IO::Handle;
my $log = shift @ARGV;
open(my $to, '|-', 'exiftool', @ARGV) or die "cannot start exiftool";
$to->autoflush(1);
my @cmd;
while (defined(my $l = <STDIN>)) {
  print $to $l;
  chomp(my $a = $l);
  if ($a =~ /^-execute/) {
    open(my $f, '>>', $log) or die; print $f join("\t", @cmd), "\n"; close $f; @cmd = ();
  } else { push @cmd, $a; }
}
close $to;
)";

// Only a zero exit status counts as present, so a tool that is installed but fails to run is
// treated like a missing one.
bool have(const char* tool) {
  return test::run_capture({tool, "-version"}).status == 0;
}

// The assertion returns from this helper alone: after a failed command the calling test runs on,
// so its later checks may fail as well and the first failure reported is the one to read.
void run_ok(const std::vector<std::string>& argv) {
  auto r = test::run_capture(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << " failed: " << r.out;
}

// Prints bare values, one per line. A timecode can be tagged on more than one stream of a clip, so
// only the first line is kept; with no tag at all the result is an empty string.
std::string ffprobe_timecode(const fs::path& p) {
  auto r = test::run_capture({"ffprobe", "-v", "error", "-show_entries", "stream_tags=timecode",
                              "-of", "default=nw=1:nk=1", "--", p.string()});
  return r.out.substr(0, r.out.find('\n'));
}

// The separator before the frames in `tc` matters: a semicolon asks FFmpeg for drop-frame
// counting, which suits a rate such as 30000/1001 but not 25, so `rate` and `tc` have to be chosen
// together.
void make_clip(const fs::path& p, const char* rate, const char* seconds, const char* tc) {
  run_ok({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          std::string("color=c=black:s=64x36:r=") + rate, "-t", seconds, "-timecode", tc, "-c:v",
          "mpeg4", p.string()});
}

// Sets access and modification time alike, to the nanosecond, because the cache document records
// nanoseconds.
void set_mtime(const fs::path& p, time_t secs, long nanos) {
  struct timespec t[2] = {{secs, nanos}, {secs, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// The sink writes into `lines` by reference. The destructor body detaches it before the members
// are destroyed, so no later log line reaches a dead stream.
struct LogCapture {
  std::ostringstream lines;
  LogCapture() {
    log::get("korvel::project::metadata")->set_level(spdlog::level::debug);
    log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  }
  ~LogCapture() { log::set_extra_sink(nullptr); }
};

// Scans run against an ExifTool pool started through the counting wrapper, so a test can tell from
// the command log which files were really read and which came from the cache. Files prepared with
// exiftool_write bypass the pool and leave no trace in that log.
class ProjectOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    KORVEL_REQUIRE_EXIFTOOL();
    if (!have("ffmpeg") || !have("ffprobe")) {
      const char* ci = std::getenv("CI");
      // In CI a missing tool fails the test instead of skipping it, so these tests cannot drop out
      // unnoticed. Both macros also return from SetUp, before a pool is started.
      if (ci && std::string(ci) == "true") FAIL() << "ffmpeg and ffprobe are required in CI";
      GTEST_SKIP() << "ffmpeg or ffprobe not available";
    }
    const fs::path wrapper = dir_.write("count.pl", counting_wrapper);
    // Perl gets the script, then the log's path, which the script shifts off; whatever arguments
    // follow are handed on to exiftool.
    auto pool = ExifTool::start(ExifCmd{"/usr/bin/perl", {wrapper, commands_}});
    ASSERT_TRUE(pool) << pool.error().text();
    pool_ = *pool;
    ASSERT_TRUE(slot_.set(pool_));
    // The cache lives in the test's own directory, beside the media folders and not inside them:
    // each test starts cold, and a scan never meets the cache's files.
    cache_ = std::make_shared<media::SortCache>(dir_ / "cache" / "sort", 86400);
  }

  // The commands sent since the last call, one line each.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(commands_));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    // Removing the log is what limits the next call to newer commands. The wrapper reopens it in
    // append mode for each command, so it reappears with the next one; a call can therefore also
    // serve just to discard what came before.
    fs::remove(commands_);
    return out;
  }

  // Counts commands, not mentions: one command naming the path twice adds one. The match is by
  // substring, so passing a folder counts the commands for everything below it.
  static size_t naming(const std::vector<std::string>& cmds, const fs::path& p) {
    size_t n = 0;
    for (const auto& c : cmds)
      if (c.find(p.string()) != std::string::npos) ++n;
    return n;
  }

  void exiftool_write(const std::vector<std::string>& args, const fs::path& file) {
    // Without -overwrite_original ExifTool would keep a backup copy next to the file, an extra
    // entry in the folder about to be scanned.
    std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--");
    argv.push_back(file.string());
    run_ok(argv);
  }

  // The order matters: `commands_` is built from `dir_`, and members are destroyed in reverse, so
  // the directory outlives the pool and the cache that use it.
  TempDir dir_;
  fs::path commands_ = dir_ / "commands.log";
  std::shared_ptr<ExifTool> pool_;
  metadata::ExifToolSlot slot_;
  std::shared_ptr<media::SortCache> cache_;
};

TEST_F(ProjectOpen, ReadsMetadataTimecodeSidecarsAndChapters) {
  const fs::path media = dir_ / "media";
  fs::create_directories(media / "sub");
  const fs::path photo = media / "DSC01234.JPG";
  test::write_tiny_jpeg(photo, 16, 8);
  // The rating of 2 is there to lose: the sidecar below says 4, and 4 is expected in the end. The
  // # after Orientation writes the raw number 6 instead of a description.
  exiftool_write({"-Make=SONY", "-Model=ILCE-7M3", "-DateTimeOriginal=2024:05:01 10:20:30",
                  "-ISO=400", "-FNumber=2.8", "-ExposureTime=0.02", "-FocalLength=35",
                  "-Orientation#=6", "-Rating=2", "-LensModel=FE 35mm F1.8"},
                 photo);
  // The sidecar's name differs in case from DSC01234.JPG, so finding it shows that the two are
  // paired without regard to case.
  exiftool_write({"-XMP-xmp:Rating=4", "-XMP-xmp:Label=Purple", "-XMP-xmpDM:Scene=12",
                  "-XMP-xmpDM:TakeNumber=3", "-XMP-xmpDM:Good=True"},
                 media / "dsc01234.xmp");
  make_clip(media / "C0001.MOV", "30000/1001", "0.5", "01:00:00;00");
  dir_.write("media/C0001M01.XML", "<xml/>");
  // Two chapters of one recording, 1 s and 0.5 s long, which must come back as a single bundle
  // lasting about 1.5 s.
  make_clip(media / "GX010123.MP4", "25", "1", "10:11:12:13");
  make_clip(media / "GX020123.MP4", "25", "0.5", "10:11:13:13");
  dir_.write("media/.DS_Store", "junk");
  test::write_tiny_jpeg(media / "sub" / "IN.JPG");
  fs::create_symlink(photo, media / "LINK.JPG");

  // The listing is handed over before any command names the folder's files: the same bundles in
  // the same order, the fields of the tags not set yet.
  std::vector<Bundle> listed;
  size_t commands_before = 0;
  (void)commands();
  // The callback runs inside the scan. Reading the log there captures the commands sent up to that
  // moment, and none may name the media folder.
  auto r = scan_folder(media, slot_, cache_, {}, {}, [&](const std::vector<Bundle>& l) {
    listed = l;
    commands_before = naming(commands(), media);
  });
  ASSERT_TRUE(r) << r.error();
  const auto& b = *r;
  // Three bundles: the clip with its XML, the photo with its sidecar, and the two chapters. The
  // .DS_Store, the photo in the subfolder and the symbolic link must add none.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(commands_before, 0u);
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listed[i].files, b[i].files);
    EXPECT_EQ(listed[i].xmp, b[i].xmp);
    EXPECT_FALSE(listed[i].captured);
  }
  // The values before any tag is read; the finished bundle has rating 4 and orientation 6.
  EXPECT_EQ(listed[1].rating, 0);
  EXPECT_EQ(listed[1].orientation, 1);

  // C0001: drop-frame timecode track, XML companion last.
  EXPECT_EQ(b[0].primary_name(), "C0001.MOV");
  EXPECT_EQ(b[0].files.back().filename(), "C0001M01.XML");
  EXPECT_EQ(b[0].media.start_timecode, ffprobe_timecode(media / "C0001.MOV"));
  // The literal is checked besides ffprobe's answer, since two empty strings would also be equal.
  EXPECT_EQ(b[0].media.start_timecode, "01:00:00;00");
  ASSERT_TRUE(b[0].media.fps);
  EXPECT_NEAR(*b[0].media.fps, 29.97, 0.01);
  EXPECT_EQ(b[0].media.resolution, (std::pair<uint32_t, uint32_t>{64, 36}));

  // The photo: its own tags, then the sidecar's rating, label and slate.
  const Bundle& p = b[1];
  EXPECT_EQ(p.xmp, media / "dsc01234.xmp");
  EXPECT_EQ(p.exif.make, "SONY");
  EXPECT_EQ(p.exif.model, "ILCE-7M3");
  EXPECT_EQ(p.exif.iso, 400u);
  EXPECT_EQ(p.exif.lens, "FE 35mm F1.8");
  EXPECT_EQ(p.exif.frame_number, 1234u);
  EXPECT_EQ(p.orientation, 6);
  EXPECT_EQ(p.rating, 4);
  EXPECT_EQ(p.label, 5);
  EXPECT_EQ(p.slate, (Slate{"12", "3", true}));
  EXPECT_EQ(p.exif.preview_size, (std::pair<uint32_t, uint32_t>{16, 8}));
  ASSERT_TRUE(p.captured);
  Bundle shown = p;
  // The date 2024:05:01 is shown day first, and the exposure of 0.02 s as the fraction 1/50.
  EXPECT_EQ(format_row("{date} {time} ISO{iso} {shutter}", shown),
            "01-05-2024 10:20:30 ISO400 1/50");

  // GoPro: the chapters add their durations; non-drop timecode as ffprobe reads it.
  const Bundle& g = b[2];
  ASSERT_EQ(g.files.size(), 2u);
  EXPECT_EQ(g.media.start_timecode, ffprobe_timecode(media / "GX010123.MP4"));
  EXPECT_EQ(g.media.start_timecode, "10:11:12:13");
  ASSERT_TRUE(g.duration);
  EXPECT_NEAR(*g.duration, 1.5, 0.1);

  // The timecode is cached with the tags.
  const auto doc = cache_->read_folder(media);
  // One entry per bundle, although the folder holds more files: the second chapter has none of its
  // own.
  ASSERT_EQ(doc.files.size(), 3u);
  EXPECT_EQ(doc.files.at("C0001.MOV").tags.at("_StartTimecode"), "01:00:00;00");
  EXPECT_EQ(doc.files.at("GX010123.MP4").tags.at("_StartTimecode"), "10:11:12:13");
}

TEST_F(ProjectOpen, WarmOpenSendsNoCommandForPrimaryFiles) {
  const fs::path media = dir_ / "warm";
  fs::create_directories(media);
  test::write_tiny_jpeg(media / "A.JPG");
  test::write_tiny_jpeg(media / "B.JPG");
  exiftool_write({"-Rating=1"}, media / "B.xmp");
  fs::create_directory(media / "A.xmp");  // a folder where A.JPG's sidecar would be
  make_clip(media / "GX010001.MP4", "25", "0.2", "00:00:01:00");
  make_clip(media / "GX020001.MP4", "25", "0.2", "00:00:01:05");
  commands();

  auto cold = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(cold) << cold.error();
  auto cmds = commands();
  EXPECT_EQ(naming(cmds, media / "A.JPG"), 1u);
  EXPECT_EQ(naming(cmds, media / "A.xmp"), 0u);
  const fs::path file = cache_->file_for(media);
  const std::string bytes = test::read_file(file);
  // Backdates the document so that the warm scan's effect on it shows: its bytes must stay the
  // same while its time moves past 1000 s.
  set_mtime(file, 1000, 0);

  LogCapture logs;
  auto warm = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(warm);
  EXPECT_EQ(*warm, *cold);
  cmds = commands();
  EXPECT_EQ(naming(cmds, media / "A.JPG"), 0u);
  EXPECT_EQ(naming(cmds, media / "B.JPG"), 0u);
  EXPECT_EQ(naming(cmds, media / "GX010001.MP4"), 0u);
  EXPECT_EQ(naming(cmds, media / "GX020001.MP4"), 1u);  // chapters are read on every opening
  EXPECT_EQ(naming(cmds, media / "B.xmp"), 1u);         // and so are sidecars
  // Three bundles, all served from the cache; the chapter and the sidecar that were read again do
  // not lower the count.
  EXPECT_NE(logs.lines.str().find(": 3 of 3 photos from the sort cache"), std::string::npos);
  EXPECT_EQ(test::read_file(file), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1000);

  // One file touched: only it goes to ExifTool, and the document is rewritten.
  set_mtime(media / "A.JPG", 2000000000, 5);
  auto again = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(again);
  cmds = commands();
  EXPECT_EQ(naming(cmds, media / "A.JPG"), 1u);
  EXPECT_EQ(naming(cmds, media / "B.JPG"), 0u);
  // Seconds and nanoseconds joined in one integer: 2000000000 * 10^9 + 5. Rounding to a coarser
  // unit would lose the 5.
  EXPECT_EQ(cache_->read_folder(media).files.at("A.JPG").mtime, 2000000000000000005u);

  // A stale document (another version) is ignored and replaced.
  const std::string current = test::read_file(file);
  std::string old = current;
  // The 11 characters are the quoted key, the colon and one digit. When the cache's version number
  // changes this text must follow, because replace throws if the search finds nothing.
  old.replace(old.find("\"version\":9"), 11, "\"version\":7");
  dir_.write(file.lexically_relative(dir_.path()).string(), old);
  ASSERT_TRUE(scan_folder(media, slot_, cache_));
  cmds = commands();
  EXPECT_EQ(naming(cmds, media / "A.JPG"), 1u);
  EXPECT_EQ(naming(cmds, media / "B.JPG"), 1u);
  // The media files have not changed since `current` was taken, so a full reread has to produce
  // the same bytes again.
  EXPECT_EQ(test::read_file(file), current);

  // Nothing left to cache: the document goes.
  for (const char* name : {"A.JPG", "B.JPG", "B.xmp", "GX010001.MP4", "GX020001.MP4"})
    fs::remove(media / name);
  auto emptied = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->empty());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProjectOpen, CacheDocumentBytes) {
  const fs::path media = dir_ / "golden";
  fs::create_directories(media);
  const fs::path photo = media / "IMG_0001.JPG";
  test::write_tiny_jpeg(photo, 8, 8);
  exiftool_write({"-Make=Canon", "-Model=EOS R5", "-ISO=100", "-Rating=3"}, photo);
  // Has to come after the tags are written, as that changes the file's time; the size below is
  // measured afterwards for the same reason.
  set_mtime(photo, 1700000000, 123456789);
  const auto size = fs::file_size(photo);

  ASSERT_TRUE(scan_folder(media, slot_, cache_));
  // Doubled braces are literal ones for fmt; {0} is the folder and {1} the size. The comparison
  // covers every byte, so key order, spacing and whether a value is a number or a string are all
  // fixed here.
  const std::string want = fmt::format(
      R"({{"version":9,"dir":"{0}","files":{{"IMG_0001.JPG":{{"size":{1},"mtime":1700000000123456789,"tags":{{"BitsPerSample":8,"ColorSpace":65535,"ISO":100,"ImageHeight":8,"ImageSize":"8 8","ImageWidth":8,"Make":"Canon","Model":"EOS R5","Rating":3,"SourceFile":"{0}/IMG_0001.JPG"}}}}}}}})",
      media.string(), size);
  EXPECT_EQ(test::read_file(cache_->file_for(media)), want);
}

// A clip cached before its track's rotation was asked for (a document of version 8, whose entry
// has no Rotation but the clip's size and time) is read through ExifTool again: it is shown turned,
// and the document is rewritten with the rotation.
TEST_F(ProjectOpen, AClipCachedWithoutItsRotationIsReadAgain) {
  const fs::path media = dir_ / "turned";
  fs::create_directories(media);
  // Kept outside the media folder so that the scan finds the turned clip alone.
  const fs::path coded = dir_ / "coded.mov";
  const fs::path clip = media / "C001.MOV";
  make_clip(coded, "25", "0.2", "00:00:00:00");
  // FFmpeg writes the display matrix of "rotate" only when it copies the stream.
  run_ok({"ffmpeg", "-v", "error", "-y", "-i", coded.string(), "-c", "copy", "-metadata:s:v",
          "rotate=90", clip.string()});
  auto cold = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(cold) << cold.error();
  ASSERT_EQ(cold->size(), 1u);
  // The tag written is 90 and the rotation expected is 270, that is 360 - 90.
  EXPECT_EQ((*cold)[0].media.rotation, 270u);

  const fs::path file = cache_->file_for(media);
  auto doc = media::sort_cache::parse(test::read_file(file));
  ASSERT_TRUE(doc) << doc.error().text();
  // Without this check the erase below might remove nothing, and the reread would prove nothing
  // about a missing rotation.
  ASSERT_TRUE(doc->files.at("C001.MOV").tags.contains("Rotation"));
  // Only the version and the Rotation tag are altered. The entry's size and time still match the
  // clip, so a changed file cannot be what causes the reread.
  doc->version = 8;
  doc->files.at("C001.MOV").tags.erase("Rotation");
  dir_.write(file.lexically_relative(dir_.path()).string(), media::sort_cache::serialize(*doc));
  commands();

  auto reopened = scan_folder(media, slot_, cache_);
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_EQ(reopened->size(), 1u);
  EXPECT_EQ((*reopened)[0].media.rotation, 270u);
  EXPECT_EQ(naming(commands(), clip), 1u);
  const auto rewritten = cache_->read_folder(media);
  EXPECT_EQ(rewritten.version, media::sort_cache::version);
  ASSERT_TRUE(rewritten.files.contains("C001.MOV"));
  EXPECT_TRUE(rewritten.files.at("C001.MOV").tags.contains("Rotation"));
}

TEST_F(ProjectOpen, FolderKeywords) {
  const fs::path media = dir_ / "kw";
  fs::create_directories(media / "dir.xmp");
  exiftool_write({"-XMP-dc:Subject=Paris", "-XMP-dc:Subject=Night",
                  "-XMP-lr:HierarchicalSubject=Places|France|Paris"},
                 media / "A.xmp");
  exiftool_write({"-XMP-dc:Subject=Night", "-XMP-dc:Subject=Rain"}, media / "B.xmp");
  commands();
  auto kw = folder_keywords(
      {media / "A.xmp", media / "missing.xmp", media / "dir.xmp", media / "B.xmp"}, *pool_);
  ASSERT_TRUE(kw) << kw.error().text();
  // Paris is not listed again by itself, being the last part of the hierarchical keyword, and
  // Night appears once though both sidecars have it. The order is that of first appearance, A.xmp
  // before B.xmp.
  EXPECT_EQ(*kw, (std::vector<std::string>{"Places|France|Paris", "Night", "Rain"}));
  // Both sidecars are read in a single command; the missing path and the folder named dir.xmp are
  // passed over without an error.
  EXPECT_EQ(commands().size(), 1u);

  // No sidecar at all: no request.
  auto none = folder_keywords({media / "missing.xmp", media / "dir.xmp"}, *pool_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The previous commands() call removed the log and the wrapper creates it with the first
  // command, so its absence shows that nothing was sent.
  EXPECT_FALSE(fs::exists(commands_));
}

}  // namespace
}  // namespace korvel::project
