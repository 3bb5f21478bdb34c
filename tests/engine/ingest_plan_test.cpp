#include "engine/ingest/plan/plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "engine/ingest/jpeg_profile.hpp"
#include "engine/ingest/plan/names.hpp"
#include "engine/util/text.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::plan {
namespace {

using camera::SourceFile;
using clock::LocalTime;
using clock::make_time;
using settings::ExtensionCase;
using settings::Structure;

constexpr int64_t kT = 1715940000;  // the files' modification time
LocalTime at(int minute) {
  return *make_time(2024, 5, 17, 10, static_cast<unsigned>(minute), 0);
}
const LocalTime kMay17 = at(0);

void set_mtime(const fs::path& p, int64_t secs) {
  timespec ts[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

MediaKind kind_of(std::string_view ext) {
  std::string e = text::ascii_lower(ext);
  if (e == "cr2" || e == "arw" || e == "nef") return MediaKind::Raw;
  if (e == "jpg" || e == "jpeg") return MediaKind::Jpeg;
  if (e == "wav") return MediaKind::Audio;
  return MediaKind::Video;
}

// A card, a Primary and a Backup in one temporary folder; every file is written for real.
class Plan_ : public ::testing::Test {
 protected:
  void SetUp() override {
    base = tmp.path();
    options.primary = base / "P";
    for (MediaType t : {MediaType::Photo, MediaType::Video, MediaType::Audio}) {
      auto& tpl = options.templates.of(t);
      tpl.into_folder = false;
      tpl.rename = false;
      tpl.name = "{year4}{month0}{day0}_{counter}";
      tpl.counter = 1;
      tpl.counter_digits = 4;
    }
  }

  void with_backup() { options.backup = base / "B"; }

  // Starts over in a fresh subfolder: no files, empty destinations.
  void start_over(std::string_view name) {
    base = tmp / name;
    files.clear();
    captures.clear();
    options.primary = base / "P";
    if (options.backup) options.backup = base / "B";
  }

  fs::path write(std::string_view rel, std::string_view bytes) {
    const fs::path p = base / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // A scanned file at `rel` on the card (camera folder = its folder), captured at `time`.
  SourceFile& add(std::string_view rel, std::string_view bytes, LocalTime time = kMay17) {
    const fs::path p = write(fmt::format("card/{}", rel), bytes);
    set_mtime(p, kT);
    SourceFile f;
    f.path = p;
    f.folder = fs::path(rel).parent_path().generic_string();
    f.stem = p.stem().string();
    f.ext = p.has_extension() ? p.extension().string().substr(1) : "";
    f.size = bytes.size();
    f.modified = {kT, 0};
    f.kind = kind_of(f.ext);
    captures[p] = time;
    files.push_back(f);
    return files.back();
  }

  // An entry on a destination ("P/..." or "B/..."), with the card files' time unless told.
  fs::path existing(std::string_view rel, std::string_view bytes, int64_t secs = kT) {
    const fs::path p = write(rel, bytes);
    set_mtime(p, secs);
    return p;
  }

  Plan run() {
    auto p = plan(files, captures, options);
    EXPECT_TRUE(p) << (p ? "" : p.error().text());
    return p ? std::move(*p) : Plan{};
  }

  // Leaves every copy the plan makes on its destination as a run does: the source's bytes under
  // the target's name, with the source's modification time.
  void land(const Plan& p) {
    for (const auto* list : {&p.primary, &p.backup}) {
      for (const PlannedCopy& c : *list) {
        if (c.already_there) continue;
        ASSERT_FALSE(fs::exists(c.target)) << c.target;
        fs::create_directories(c.target.parent_path());
        fs::copy_file(c.file->path, c.target);
        set_mtime(c.target, c.file->modified.secs);
      }
    }
  }

  // "name" per planned copy of one destination, relative to its root, with "=" in front when it
  // is already there.
  std::vector<std::string> targets(const Plan& p, size_t dest) {
    std::vector<std::string> out;
    for (const PlannedCopy& c : dest == 0 ? p.primary : p.backup) {
      out.push_back((c.already_there ? "=" : "") +
                    c.target.lexically_relative(p.roots[dest]).generic_string());
    }
    return out;
  }

  test::TempDir tmp;
  fs::path base;  // where the card and the destinations are
  std::vector<SourceFile> files;
  Captures captures;
  IngestOptions options;
};

using V = std::vector<std::string>;

TEST_F(Plan_, NoFilesAndTemplateChecks) {
  with_backup();
  Plan p = run();
  EXPECT_TRUE(p.primary.empty());
  EXPECT_TRUE(p.backup.empty());
  EXPECT_EQ(p.roots, (std::vector<fs::path>{base / "P", base / "B"}));
  EXPECT_TRUE(p.counters.empty());
  EXPECT_EQ(p.primary_bytes + p.backup_bytes, 0u);

  // A bad name template fails the plan when its kind renames, even without such files.
  options.templates.audio.rename = true;
  options.templates.audio.name = "{nope}";
  auto bad = plan(files, captures, options);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unknown variable {nope}");
  options.templates.audio.rename = false;
  options.templates.video.into_folder = true;
  options.templates.video.folder = "{year4}/..";
  add("C0001.MP4", "x");
  EXPECT_EQ(plan(files, captures, options).error().text(), "'..' is not allowed in a folder name");
  // A level no drive can make: a 300-character Project.
  options.templates.video.folder = "{year4}/{project}";
  options.project = std::string(300, 'P');
  EXPECT_EQ(
      plan(files, captures, options).error().text(),
      "the folder name '" + std::string(32, 'P') + "\u2026' is 300 bytes long; a drive allows 255");
}

TEST_F(Plan_, KeptNamesSidecarsBytesAndFolders) {
  add("DCIM/100CANON/IMG_0001.CR2", "raw1");
  add("DCIM/100CANON/IMG_0001.JPG", "jpeg1");
  add("PRIVATE/M4ROOT/CLIP/C0001.MP4", "clip");
  options.templates.photos.into_folder = true;
  options.templates.photos.folder = "{year4}";
  options.templates.photos.structure = Structure::KeepCameraFolders;
  Plan p = run();
  EXPECT_EQ(targets(p, 0),
            (V{"2024/DCIM/100CANON/IMG_0001.CR2", "2024/DCIM/100CANON/IMG_0001.JPG", "C0001.MP4"}));
  EXPECT_EQ(p.primary[0].sidecar, base / "P/2024/DCIM/100CANON/IMG_0001.xmp");
  EXPECT_EQ(*p.primary[2].file, files[2]);
  EXPECT_TRUE(p.backup.empty());
  EXPECT_EQ(p.primary_bytes, 13u);
  EXPECT_EQ(p.backup_bytes, 0u);
  EXPECT_TRUE(p.copied_anywhere(0));

  auto dirs = dest_dirs(files, captures, options);
  ASSERT_TRUE(dirs);
  EXPECT_EQ((*dirs)[0], base / "P/2024/DCIM/100CANON");
  EXPECT_EQ((*dirs)[2], base / "P");
}

// One recording whose files go to two folders (photos and video templates of their own) is one
// group per folder: each file is named with its own folder's files, however the files interleave.
TEST_F(Plan_, ARecordingOverTwoFoldersIsNamedPerFolder) {
  for (const char* name : {"IMG_0001.CR2", "IMG_0001.MP4", "IMG_0001.JPG", "IMG_0001.MOV"}) {
    add(fmt::format("DCIM/100CANON/{}", name), name);
  }
  for (auto [type, folder] : {std::pair{MediaType::Photo, "Photos"}, {MediaType::Video, "Video"}}) {
    auto& tpl = options.templates.of(type);
    tpl.into_folder = true;
    tpl.folder = folder;
    tpl.rename = true;
    tpl.name = fmt::format("{}{{counter}}", folder[0]);
    tpl.counter_digits = 1;
  }
  EXPECT_EQ(targets(run(), 0),
            (V{"Photos/P1.CR2", "Video/V1.MP4", "Photos/P1.JPG", "Video/V1.MOV"}));
}

TEST_F(Plan_, FlattenNumbersTheLaterOfTwoEqualNames) {
  with_backup();
  add("DCIM/101CANON/IMG_0001.CR2", "later", at(5));
  add("DCIM/100CANON/IMG_0001.CR2", "earlier", at(1));
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"IMG_0001_1.CR2", "IMG_0001.CR2"}));
  EXPECT_EQ(targets(p, 1), (V{"IMG_0001_1.CR2", "IMG_0001.CR2"}));
  EXPECT_EQ(p.primary[0].sidecar.filename(), "IMG_0001_1.xmp");
  options.templates.photos.structure = Structure::KeepCameraFolders;
  EXPECT_EQ(targets(run(), 0), (V{"DCIM/101CANON/IMG_0001.CR2", "DCIM/100CANON/IMG_0001.CR2"}));
}

// A file's copies on the Primary and the Backup hold one record of it, the scanned file as it
// was given; copies compare by the record's value, not by whom they share it with.
TEST_F(Plan_, BothCopiesOfAFileShareOneRecord) {
  with_backup();
  add("DCIM/100CANON/IMG_0001.CR2", "one", at(1));
  add("DCIM/100CANON/IMG_0002.JPG", "two", at(2));
  const Plan p = run();
  ASSERT_EQ(p.primary.size(), 2u);
  ASSERT_EQ(p.backup.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(&*p.primary[i].file, &*p.backup[i].file) << i;
    EXPECT_EQ(*p.primary[i].file, files[i]) << i;
  }
  EXPECT_NE(&*p.primary[0].file, &*p.primary[1].file);
  const Plan again = run();
  EXPECT_NE(&*again.primary[0].file, &*p.primary[0].file);
  EXPECT_EQ(again.primary, p.primary);
  EXPECT_EQ(again.backup, p.backup);
  PlannedCopy changed = p.primary[0];
  camera::SourceFile grown = *changed.file;
  grown.size += 1;
  changed.file = std::move(grown);
  EXPECT_NE(changed, p.primary[0]);
  EXPECT_EQ(p.primary[0].file->size, files[0].size);  // the plan's own record is untouched
}

// Collisions of kept names: each row is a destination tree and what the group C0012 (a clip and
// its XML) becomes on the Primary and the Backup.
TEST_F(Plan_, CollisionsNumberTheWholeGroupOnEveryDestination) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> tree;  // path, bytes
    bool incremental;
    V primary;
    V backup;
  };
  const Case cases[] = {
      {"free everywhere", {}, true, {"C0012.MOV", "C0012M01.XML"}, {"C0012.MOV", "C0012M01.XML"}},
      {"taken on the Backup only",
       {{"B/C0012.MOV", "other"}},
       true,
       {"C0012_1.MOV", "C0012M01_1.XML"},
       {"C0012_1.MOV", "C0012M01_1.XML"}},
      {"any extension takes the numbered stem",
       {{"P/C0012.MOV", "other"}, {"P/C0012_1.XML", "x"}},
       true,
       {"C0012_2.MOV", "C0012M01_2.XML"},
       {"C0012_2.MOV", "C0012M01_2.XML"}},
      {"a folder of the same name",
       {{"P/c0012.mov/inner", "x"}},
       true,
       {"C0012_1.MOV", "C0012M01_1.XML"},
       {"C0012_1.MOV", "C0012M01_1.XML"}},
      {"identical, incremental: skipped there only",
       {{"P/C0012.MOV", "clip!"}},
       true,
       {"=C0012.MOV", "C0012M01.XML"},
       {"C0012.MOV", "C0012M01.XML"}},
      {"identical, not incremental",
       {{"P/C0012.MOV", "clip!"}},
       false,
       {"C0012_1.MOV", "C0012M01_1.XML"},
       {"C0012_1.MOV", "C0012M01_1.XML"}},
  };
  with_backup();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over(fmt::format("case{}", n++));
    options.incremental = c.incremental;
    for (const auto& [path, bytes] : c.tree) existing(path, bytes);
    add("C0012.MOV", "clip!");
    add("C0012M01.XML", "<xml/>").recording = "C0012";
    files.back().sidecar = true;
    Plan p = run();
    EXPECT_EQ(targets(p, 0), c.primary);
    EXPECT_EQ(targets(p, 1), c.backup);
  }
}

// Two cameras writing files of one name and size within the same two seconds: the second file is
// not taken as already there; it is copied under the next free name.
TEST_F(Plan_, AlreadyThereOnlyWhenTheContentIsConfirmed) {
  with_backup();
  options.incremental = true;
  existing("P/A001.MOV", "camera A", kT + 1);  // same size, 1 s apart, other content
  existing("P/A002.MOV", "same two");          // identical, no history: hashed
  existing("P/A003.MOV", "recorded", kT - 2);  // identical per the hash list
  existing("B/A003.MOV", "recorded", kT);
  // The Backup's hash list records another file under this name: not identical.
  existing("B/A002.MOV", "same two");
  write("B/ascmhl/0001_B_2024-05-17_080000Z.mhl",
        fmt::format("<hashlist><hashes><hash><path size=\"8\">A002.MOV</path>"
                    "<xxh64 action=\"original\">{:016x}</xxh64></hash></hashes></hashlist>",
                    XXH64("other!!!", 8, 0)));
  write("P/ascmhl/0001_P_2024-05-17_080000Z.mhl",
        fmt::format("<hashlist><hashes><hash><path size=\"8\">A003.MOV</path>"
                    "<xxh64 action=\"original\">{:016x}</xxh64></hash></hashes></hashlist>",
                    XXH64("recorded", 8, 0)));
  add("A001.MOV", "camera B", at(1));
  add("A002.MOV", "same two", at(2));
  add("A003.MOV", "recorded", at(3));
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"A001_1.MOV", "=A002.MOV", "=A003.MOV"}));
  EXPECT_EQ(targets(p, 1), (V{"A001_1.MOV", "A002_1.MOV", "=A003.MOV"}));
  EXPECT_TRUE(p.copied_anywhere(1));
  EXPECT_FALSE(p.copied_anywhere(2));
  EXPECT_EQ(p.primary_bytes, 8u);
  EXPECT_EQ(p.backup_bytes, 16u);
  // The ground of each skip, for the transfer window's result: a hash list's record, or hashing.
  // (the Backup's list records no A003.MOV: hashed there).
  EXPECT_FALSE(p.primary[1].by_hash_list);
  EXPECT_TRUE(p.primary[2].by_hash_list);
  EXPECT_FALSE(p.backup[2].by_hash_list);
  EXPECT_FALSE(p.primary[0].by_hash_list || p.backup[0].by_hash_list || p.backup[1].by_hash_list);
}

// A name that the destination's paper trail records for another file is taken, as a name taken on
// disk is: the path's content may never change in the trail, so a new file gets the next free name
// even when the recorded file is gone (culled). A record of the very same content leaves the name
// free; a file there whose path is recorded for other content is not the copy of anything.
TEST_F(Plan_, NamesTheTrailRecordsForOtherFilesAreTaken) {
  const std::string card_bytes = "the new card's file";  // 19 bytes
  const auto mhl = [](std::vector<std::tuple<std::string, uint64_t, uint64_t>> hashes) {
    std::string doc = "<hashlist><hashes>";
    for (const auto& [path, size, hash] : hashes) {
      doc += fmt::format(
          "<hash><path size=\"{}\">{}</path><xxh64 action=\"original\">{:016x}</xxh64></hash>",
          size, path, hash);
    }
    return doc + "</hashes></hashlist>";
  };
  const uint64_t mine = XXH64(card_bytes.data(), card_bytes.size(), 0);
  const uint64_t other = XXH64("the old file", 12, 0);
  const std::string csv_header = "path,size,modified,xxh64,result,source\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> tree;  // path below the card's folder, bytes
    V primary;
  };
  const Case cases[] = {
      {"no record", {}, {"IMG_0001.JPG"}},
      {"recorded with another size",
       {{"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 12, other}})}},
       {"IMG_0001_1.JPG"}},
      {"recorded with this size and another checksum",
       {{"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 19, other}})}},
       {"IMG_0001_1.JPG"}},
      {"recorded in another letter case",
       {{"P/ascmhl/0001_P_x.mhl", mhl({{"img_0001.jpg", 12, other}})}},
       {"IMG_0001_1.JPG"}},
      {"recorded as this very file",
       {{"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 19, mine}})}},
       {"IMG_0001.JPG"}},
      {"first recorded as another file, later as this one",
       {{"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 12, other}})},
        {"P/ascmhl/0002_P_y.mhl", mhl({{"IMG_0001.JPG", 19, mine}})}},
       {"IMG_0001_1.JPG"}},
      {"the numbered name recorded too",
       {{"P/ascmhl/0001_P_x.mhl",
         mhl({{"IMG_0001.JPG", 12, other}, {"IMG_0001_1.xmp", 3, other}})}},
       {"IMG_0001_2.JPG"}},
      {"a failed hash is no record",
       {{"P/ascmhl/0001_P_x.mhl",
         fmt::format("<hashlist><hashes><hash><path size=\"12\">IMG_0001.JPG</path>"
                     "<xxh64 action=\"failed\">{:016x}</xxh64></hash></hashes></hashlist>",
                     other)}},
       {"IMG_0001.JPG"}},
      {"a CSV transfer log's copied row",
       {{"P/Transfer logs/a.csv", csv_header + "IMG_0001.JPG,12,x,,copied,/card/IMG_0001.JPG\n"}},
       {"IMG_0001_1.JPG"}},
      {"a CSV row without a checksum, of this size",
       {{"P/Transfer logs/a.csv", csv_header + "IMG_0001.JPG,19,x,,copied,/card/IMG_0001.JPG\n"}},
       {"IMG_0001.JPG"}},
      {"a CSV row of a failed copy",
       {{"P/Transfer logs/a.csv", csv_header + "IMG_0001.JPG,12,x,,failed: no,/c/IMG_0001.JPG\n"}},
       {"IMG_0001.JPG"}},
      {"an identical file there whose path is recorded for another",
       {{"P/IMG_0001.JPG", card_bytes},
        {"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 12, other}})}},
       {"IMG_0001_1.JPG"}},
      {"an identical file there recorded as itself",
       {{"P/IMG_0001.JPG", card_bytes},
        {"P/ascmhl/0001_P_x.mhl", mhl({{"IMG_0001.JPG", 19, mine}})}},
       {"=IMG_0001.JPG"}},
  };
  options.incremental = true;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over(fmt::format("case{}", n++));
    for (const auto& [path, bytes] : c.tree) existing(path, bytes);
    add("IMG_0001.JPG", card_bytes);
    Plan p = run();
    EXPECT_EQ(targets(p, 0), c.primary);
  }

  // With the Rename-as template, a counter skips a name the trail records.
  start_over("renamed");
  options.templates.photos.rename = true;
  existing("P/ascmhl/0001_P_x.mhl", mhl({{"20240517_0001.JPG", 12, other}}));
  add("IMG_0001.JPG", card_bytes);
  EXPECT_EQ(targets(run(), 0), (V{"20240517_0002.JPG"}));
}

// A file already there carries what its finding rests on: the copy's size and the checksum of its
// bytes, from the hash list's record or from hashing it.
TEST_F(Plan_, AFileAlreadyThereCarriesItsSizeAndTheChecksumFound) {
  options.incremental = true;
  existing("P/A.MOV", "same bytes");
  existing("P/B.MOV", "more bytes");
  existing("P/ascmhl/0001_P_x.mhl",
           fmt::format("<hashlist><hashes><hash><path size=\"10\">B.MOV</path><xxh64 "
                       "action=\"original\">{:016x}</xxh64></hash></hashes></hashlist>",
                       XXH64("more bytes", 10, 0)));
  add("A.MOV", "same bytes");
  add("B.MOV", "more bytes");
  add("C.MOV", "new");
  Plan p = run();
  ASSERT_EQ(targets(p, 0), (V{"=A.MOV", "=B.MOV", "C.MOV"}));
  EXPECT_EQ(p.primary[0].found_size, 10u);
  EXPECT_EQ(p.primary[0].found_xxh64, XXH64("same bytes", 10, 0));
  EXPECT_EQ(p.primary[1].found_xxh64, XXH64("more bytes", 10, 0));
  EXPECT_EQ(p.primary[2].found_xxh64, std::nullopt);
  EXPECT_EQ(p.primary[2].found_size, std::nullopt);
}

TEST_F(Plan_, TimeToleranceAndJpegAllowance) {
  options.incremental = true;
  existing("P/T2.MOV", "twoseconds", kT + 2);
  existing("P/T3.MOV", "threesecs!", kT + 3);
  // A JPEG copy larger than its source with no profile in this ingest cannot be confirmed.
  existing("P/IMG_1.JPG", "jpeg source+profile");
  add("T2.MOV", "twoseconds");
  add("T3.MOV", "threesecs!");
  add("IMG_1.JPG", "jpeg source");
  EXPECT_EQ(targets(run(), 0), (V{"=T2.MOV", "T3_1.MOV", "IMG_1_1.JPG"}));
}

// A JPEG copy that received this ingest's colour profile is recognised by the bytes the copy
// writes; one made from another photo of the same size and time is not.
TEST_F(Plan_, ProfiledJpegCopies) {
  with_backup();
  options.incremental = true;
  options.profile = media::color::DefaultProfile::builtin(media::color::Space::Srgb);
  using namespace std::string_literals;
  const std::string jpeg_a = "\xFF\xD8\xFF\xE0\x00\x04JF\xFF\xDA picture A"s;
  const std::string jpeg_b = "\xFF\xD8\xFF\xE0\x00\x04JF\xFF\xDA picture B"s;
  const std::string copy_a = jpeg::with_profile(jpeg_a, *options.profile, "a.jpg");
  ASSERT_GT(copy_a.size(), jpeg_a.size());
  existing("P/IMG_1.JPG", copy_a);
  existing("B/IMG_1.JPG", jpeg::with_profile(jpeg_b, *options.profile, "b.jpg"));
  add("IMG_1.JPG", jpeg_a);
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"=IMG_1.JPG"}));
  EXPECT_EQ(targets(p, 1), (V{"IMG_1_1.JPG"}));
}

TEST_F(Plan_, ExtensionCase) {
  options.incremental = true;
  options.extension_case = ExtensionCase::Upper;
  existing("P/img_0002.jpg", "same");
  add("IMG_0001.jpg", "one");
  add("img_0002.jpg", "same");
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"IMG_0001.JPG", "=img_0002.jpg"}));
  EXPECT_EQ(p.primary[0].sidecar.filename(), "IMG_0001.XMP");
  options.extension_case = ExtensionCase::Lower;
  existing("P/IMG_0001.xmp", "sidecar");
  p = run();
  EXPECT_EQ(targets(p, 0), (V{"IMG_0001.jpg", "=img_0002.jpg"}));
  EXPECT_EQ(p.primary[0].sidecar.filename(), "IMG_0001.xmp");
}

TEST_F(Plan_, RecordingTimesFollowTheClip) {
  add("C0001.MP4", "clip", at(30));
  add("C0001M01.XML", "xml", at(10)).recording = "C0001";
  files.back().sidecar = true;
  add("ORPHANM01.XML", "xml", at(20)).sidecar = true;
  files.back().recording = "ORPHAN";
  auto t = recording_times(files, captures);
  EXPECT_EQ(t, (std::vector<LocalTime>{at(30), at(30), at(20)}));
  // Without a capture time, the recording start, else the modification time, decides.
  captures.clear();
  files[0].started = FileTime{kT - 3600, 0};
  t = recording_times(files, captures);
  EXPECT_EQ(t[1], t[0]);
  EXPECT_LT(t[0], t[2]);
}

// Rename as: one base name per recording group, the files' tails kept.
TEST_F(Plan_, RenamedGroupsKeepMatchingNames) {
  options.templates.photos.rename = true;
  options.templates.photos.counter = 42;
  options.templates.video.rename = true;
  options.templates.video.counter = 100;
  add("IMG_0007.CR2", "r", at(1));
  add("IMG_0007.JPG", "j", at(1));
  add("C0012.MP4", "c", at(2));
  add("C0012M01.XML", "x", at(2)).recording = "C0012";
  files.back().sidecar = true;
  add("GX020033.MP4", "g2", at(3)).recording = "GX0033";
  files.back().started = FileTime{kT + 60, 0};
  add("GX010033.MP4", "g1", at(3)).recording = "GX0033";
  files.back().started = FileTime{kT, 0};
  add("A001_0001.MOV", "a1", at(4)).recording = "A001";
  add("A001_0002.MOV", "a2", at(4)).recording = "A001";
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"20240517_0042.CR2", "20240517_0042.JPG", "20240517_0100.MP4",
                              "20240517_0100M01.XML", "20240517_0101_2.MP4", "20240517_0101.MP4",
                              "20240517_0102_0001.MOV", "20240517_0102_0002.MOV"}));
  // Photos and video count separately and continue across groups.
  EXPECT_EQ(p.counters, (std::vector<std::pair<MediaType, uint32_t>>{{MediaType::Photo, 43},
                                                                     {MediaType::Video, 103}}));
  EXPECT_EQ(p.primary[3].sidecar.filename(), "20240517_0100M01.xmp");

  // A value whose name another group of the plan already took is skipped.
  options.templates.video.counter = 42;
  EXPECT_EQ(targets(run(), 0)[2], "20240517_0043.MP4");
}

TEST_F(Plan_, CountersSkipTakenNamesOnEveryDestination) {
  with_backup();
  auto& photos = options.templates.photos;
  photos.rename = true;
  photos.counter = 9;
  photos.counter_digits = 3;
  auto& video = options.templates.video;
  video.rename = true;
  video.name = "{year4}{month0}{day0}_{ counter }";
  video.counter = 12;
  existing("B/20240517_0012.WAV", "unrelated");  // any extension takes the name, on the Backup
  add("IMG_1.JPG", "1", at(1));
  add("C0001.MP4", "v", at(2));
  add("IMG_2.JPG", "2", at(3));
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"20240517_009.JPG", "20240517_0013.MP4", "20240517_010.JPG"}));
  EXPECT_EQ(targets(p, 1), targets(p, 0));
  EXPECT_EQ(p.counters, (std::vector<std::pair<MediaType, uint32_t>>{{MediaType::Photo, 11},
                                                                     {MediaType::Video, 14}}));

  // Without a counter a taken name gets _1, _2, ...
  files.clear();
  video.name = "{filename}";
  existing("P/C0001.MP4", "other");
  existing("B/C0001_1.MOV", "other");
  add("C0001.MP4", "v", at(2));
  EXPECT_EQ(targets(run(), 0), (V{"C0001_2.MP4"}));
}

// At the end of the counter's range a taken name is numbered, so no two groups share a target.
TEST_F(Plan_, CounterEndNeverSharesATarget) {
  auto& video = options.templates.video;
  video.rename = true;
  video.name = "V{counter}";
  video.counter = 4294967294;
  video.counter_digits = 1;
  existing("P/V4294967294.MP4", "taken");
  add("A.MP4", "a", at(1));
  add("B.MP4", "b", at(2));
  add("C.MP4", "c", at(3));
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"V4294967294_1.MP4", "V4294967295.MP4", "V4294967295_1.MP4"}));
  EXPECT_EQ(p.counters,
            (std::vector<std::pair<MediaType, uint32_t>>{{MediaType::Video, 4294967295}}));
}

TEST_F(Plan_, RenamedContentMatchesKeepExistingNamesAndNoCounter) {
  with_backup();
  options.incremental = true;
  auto& video = options.templates.video;
  video.rename = true;
  video.counter = 50;
  existing("P/20240517_0042.MP4", "clip!");
  existing("P/20240517_0043.MP4", "fake!");  // same size and time, other bytes
  existing("B/20240517_0042.MP4", "clip!");
  existing("B/20240517_0042M01.XML", "<x/>");
  add("C0012.MP4", "clip!", at(1));
  add("C0012M01.XML", "<x/>", at(1)).recording = "C0012";
  files.back().sidecar = true;
  add("C0013.MP4", "other", at(2));
  Plan p = run();
  // The missing XML joins its clip's existing name; the other clip is not taken for the fake.
  EXPECT_EQ(targets(p, 0), (V{"=20240517_0042.MP4", "20240517_0042M01.XML", "20240517_0050.MP4"}));
  EXPECT_EQ(targets(p, 1), (V{"=20240517_0042.MP4", "=20240517_0042M01.XML", "20240517_0050.MP4"}));
  EXPECT_EQ(p.primary[0].sidecar.filename(), "20240517_0042.xmp");
  EXPECT_EQ(p.counters, (std::vector<std::pair<MediaType, uint32_t>>{{MediaType::Video, 51}}));
}

// Files of one folder whose names differ only in letter case fall into one recording group. A
// destination that ignores case (FAT, exFAT) can hold only one of them under one name, so each
// gets a name of its own, and an incremental run after the copy finds all of them there.
TEST_F(Plan_, NamesThatDifferOnlyInCaseGetTheirOwnNames) {
  struct Case {
    const char* what;
    bool rename;
    std::vector<std::pair<const char*, const char*>> tree;  // path, bytes
    V names;
  };
  const Case cases[] = {
      {"free destination", false, {}, {"Case.MP4", "case_1.MP4", "CaseM01.XML"}},
      {"the name taken",
       false,
       {{"P/CASE.mp4", "other!"}},
       {"Case_1.MP4", "case_2.MP4", "CaseM01_1.XML"}},
      {"renamed", true, {}, {"20240517_0001.MP4", "20240517_0002.MP4", "20240517_0001M01.XML"}},
  };
  with_backup();
  options.incremental = true;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over(fmt::format("case{}", n++));
    options.templates.video.rename = c.rename;
    for (const auto& [path, bytes] : c.tree) existing(path, bytes);
    add("CLIP/Case.MP4", "upper");
    add("CLIP/case.MP4", "lower");  // same size and time: only the contents differ
    add("CLIP/CaseM01.XML", "<x/>").recording = "Case";
    files.back().sidecar = true;
    Plan p = run();
    EXPECT_EQ(targets(p, 0), c.names);
    EXPECT_EQ(targets(p, 1), c.names);
    EXPECT_EQ(p.primary[1].sidecar.filename(), fs::path(c.names[1]).replace_extension("xmp"));
    land(p);

    p = run();
    V there;
    for (const std::string& name : c.names) there.push_back("=" + name);
    EXPECT_EQ(targets(p, 0), there);
    EXPECT_EQ(targets(p, 1), there);
    EXPECT_EQ(p.primary_bytes + p.backup_bytes, 0u);
    EXPECT_TRUE(p.counters.empty());
  }
}

// With one flat folder, equal names from several camera folders are told apart by numbers. An
// incremental run after the copy finds each file under its own numbered name, confirmed by its
// content whatever the order of the groups, so nothing is copied twice.
TEST_F(Plan_, EarlierNumberedCopiesAreAlreadyThere) {
  with_backup();
  options.incremental = true;
  // Same size and time: only the contents tell them apart.
  add("sub1/dup.MP4", "first", at(1));
  add("sub2/dup.MP4", "other", at(2));
  add("sub3/dup.MP4", "third", at(3));
  Plan p = run();
  const V names = {"dup.MP4", "dup_1.MP4", "dup_2.MP4"};
  EXPECT_EQ(targets(p, 0), names);
  land(p);

  const V there = {"=dup.MP4", "=dup_1.MP4", "=dup_2.MP4"};
  p = run();
  EXPECT_EQ(targets(p, 0), there);
  EXPECT_EQ(targets(p, 1), there);
  EXPECT_EQ(p.primary[1].sidecar.filename(), "dup_1.xmp");
  EXPECT_EQ(p.primary_bytes + p.backup_bytes, 0u);

  // The groups in the opposite order: each file still finds its own copy.
  captures[files[0].path] = at(9);
  captures[files[2].path] = at(0);
  EXPECT_EQ(targets(run(), 0), there);

  // A copy missing on the Backup only is copied there again under the number it has on the
  // Primary.
  fs::remove(base / "B/dup_1.MP4");
  p = run();
  EXPECT_EQ(targets(p, 0), there);
  EXPECT_EQ(targets(p, 1), (V{"=dup.MP4", "dup_1.MP4", "=dup_2.MP4"}));

  // The Backup's hash list records other content for dup_1.MP4 than the file holds: the list
  // decides, so the file is copied again under a number free on both destinations.
  land(p);
  write("B/ascmhl/0001_B_2024-05-17_080000Z.mhl",
        fmt::format("<hashlist><hashes><hash><path size=\"5\">dup_1.MP4</path>"
                    "<xxh64 action=\"original\">{:016x}</xxh64></hash></hashes></hashlist>",
                    XXH64("othe!", 5, 0)));
  p = run();
  EXPECT_EQ(targets(p, 0), there);
  EXPECT_EQ(targets(p, 1), (V{"=dup.MP4", "dup_3.MP4", "=dup_2.MP4"}));
}

// Only names made by the numbering count as earlier copies, and companions of a file found under
// a number take the same number.
TEST_F(Plan_, NumberedCopiesTheirFormAndCompanions) {
  options.incremental = true;
  // The same bytes as the source, none of them named like its numbered copy.
  existing("P/x.MP4", "else!");  // same size and time, other bytes
  for (const char* name : {"P/x_01.MP4", "P/x_1.MOV", "P/x_1", "P/xx_1.MP4", "P/x_1.MP4.bak"}) {
    existing(name, "data!");
  }
  add("x.MP4", "data!", at(1));
  EXPECT_EQ(targets(run(), 0), (V{"x_2.MP4"}));

  // The clip is there as C0012_2.MOV (C0012.MOV is another file, C0012_1.XML an unrelated one):
  // its missing XML joins it under the same number rather than the first free one.
  start_over("companion");
  existing("P/C0012.MOV", "other");
  existing("P/C0012_1.XML", "x");
  existing("P/C0012_2.MOV", "clip!");
  add("C0012.MOV", "clip!", at(1));
  add("C0012M01.XML", "<xml/>", at(1)).recording = "C0012";
  files.back().sidecar = true;
  Plan p = run();
  EXPECT_EQ(targets(p, 0), (V{"=C0012_2.MOV", "C0012M01_2.XML"}));
  EXPECT_EQ(p.primary[0].sidecar.filename(), "C0012_2.xmp");
}

}  // namespace
}  // namespace korvel::ingest::plan
