/*
 * Runs whole-source scans on card layouts built in temporary directories and checks which files
 * come back, in which order, and with what folder text, recording key and flags. Most tests create
 * the files, call scan_rows and compare plain Row values. The failure tests take the right to list
 * away from one folder and separate two outcomes: the folder is returned as unreadable, or the
 * scan fails as a whole. The final tests cover the list of sub-folders and the survey, whose
 * result carries a generation number so that an outdated one can be recognised.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera/dir_list.hpp"
#include "engine/camera/rode.hpp"
#include "engine/camera/scan.hpp"
#include "support/camera_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace korvel::camera {
namespace {

namespace fs = std::filesystem;
using test::mkdir;
using test::TempDir;
using test::touch;

// One record as the tests read it: path below the card, folder text, recording key, flags.
struct Row {
  // Relative and with forward slashes, so that the expected rows do not depend on the temporary
  // directory's name.
  std::string rel;
  std::string folder;
  std::optional<std::string> recording;
  bool sidecar = false;
  MediaKind kind = MediaKind::Video;
  // Compares member by member, so a field added to Row takes part in each comparison by itself.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Row. Without it, a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << "{" << r.rel << " | " << r.folder << " | " << r.recording.value_or("-")
           << (r.sidecar ? " | sidecar" : "") << " | kind " << int(r.kind) << "}";
}

// Nothing is sorted here, because the order in which the scan returns its files is part of what
// the tests compare.
std::vector<Row> rows(const fs::path& root, const std::vector<SourceFile>& list) {
  std::vector<Row> out;
  for (const auto& f : list)
    out.push_back({f.path.lexically_relative(root).generic_string(), f.folder, f.recording,
                   f.sidecar, f.kind});
  return out;
}

std::vector<Row> scan_rows(const fs::path& root, Selection sel = Selection::all()) {
  auto list = scan(root, sel);
  // ASSERT macros work only in functions that return void, so a failed scan is recorded here and
  // yields no rows.
  EXPECT_TRUE(list) << (list ? "" : list.error().text());
  if (list) {
    // Rows cannot show an unreadable folder, so one is reported here. The message is evaluated
    // only when the expectation fails, which means the list has a first element.
    EXPECT_TRUE(list->unreadable.empty()) << list->unreadable.front().shown;
  }
  return list ? rows(root, list->files) : std::vector<Row>{};
}

// The scan of `root` while its folder `rel` cannot be listed (read permission taken away, and the
// scan run without root's bypass of it).
Result<Scan> scan_unlistable(const fs::path& root, const char* rel) {
  // This leaves mode 0300: paths inside the folder can still be reached, but its names cannot be
  // read. That makes the listing itself fail, not a lookup further down.
  fs::permissions(root / rel, fs::perms::owner_write | fs::perms::owner_exec);
  Result<Scan> out;
  test::without_permission_bypass([&] { out = scan(root, Selection::all()); });
  // Given back before returning, so that the caller may assert and leave while the directory can
  // still be removed.
  fs::permissions(root / rel, fs::perms::owner_all);
  return out;
}

const auto none = std::nullopt;
constexpr auto V = MediaKind::Video;
constexpr auto A = MediaKind::Audio;
constexpr auto R = MediaKind::Raw;
constexpr auto J = MediaKind::Jpeg;

TEST(CameraScan, SonyPhotosClipsAndXml) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "DCIM/100MSDCF/DSC00001.ARW");
  touch(r, "DCIM/100MSDCF/sub/DSC00002.ARW");  // photo folders are not walked into
  touch(r, "PRIVATE/M4ROOT/CLIP/C0001.MP4");
  touch(r, "PRIVATE/M4ROOT/CLIP/C0001M01.XML");
  // The clip and its XML differ in case and are still paired. The XML takes the clip's spelling as
  // its key, so C0002M01.xml is expected with c0002.
  touch(r, "PRIVATE/M4ROOT/CLIP/c0002.mp4");
  touch(r, "PRIVATE/M4ROOT/CLIP/C0002M01.xml");
  touch(r, "PRIVATE/M4ROOT/CLIP/C0003.MP4");  // no XML
  touch(r, "PRIVATE/M4ROOT/CLIP/C0004.MP4");
  touch(r, "PRIVATE/M4ROOT/CLIP/C0004.amf");  // a companion does not bring the XML twice
  touch(r, "PRIVATE/M4ROOT/CLIP/C0004M01.XML");
  // The folder text for this file is the AVCHD level, not STREAM directly above it, and it gets no
  // recording key.
  touch(r, "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS");
  // The XML files are marked as sidecars and carry the video kind of their clip. In byte order a
  // capital C precedes a small one, which puts c0002.mp4 last, behind all C000x names.
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"DCIM/100MSDCF/DSC00001.ARW", "100MSDCF", none, false, R},
                              {"PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", "AVCHD", none, false, V},
                              {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "CLIP", "C0001", false, V},
                              {"PRIVATE/M4ROOT/CLIP/C0001M01.XML", "CLIP", "C0001", true, V},
                              {"PRIVATE/M4ROOT/CLIP/C0002M01.xml", "CLIP", "c0002", true, V},
                              {"PRIVATE/M4ROOT/CLIP/C0003.MP4", "CLIP", "C0003", false, V},
                              {"PRIVATE/M4ROOT/CLIP/C0004.MP4", "CLIP", "C0004", false, V},
                              {"PRIVATE/M4ROOT/CLIP/C0004.amf", "CLIP", "C0004", true, V},
                              {"PRIVATE/M4ROOT/CLIP/C0004M01.XML", "CLIP", "C0004", true, V},
                              {"PRIVATE/M4ROOT/CLIP/c0002.mp4", "CLIP", "c0002", false, V},
                          }));
  // Photos only: the clips and their XML files stay out.
  EXPECT_EQ(scan_rows(r, {{true, false, false}, settings::KindFilter::Both}).size(), 1u);
}

// A Sony or GoPro card whose photos DCIM holds outside DCF-named folders (loose in DCIM, in a
// lower-case or longer folder name): they are listed as on a DCF card, so that neither the clips
// nor an empty CLIP folder leave them uncopied.
TEST(CameraScan, SonyAndGoProCardsKeepThePhotosOutsideDcfFolders) {
  struct Case {
    const char* name;
    std::string_view layout;
    std::vector<const char*> files;
    // Directories that have to exist without any file in them, because the layout is recognised by
    // folders too.
    std::vector<const char*> folders;
    std::vector<Row> rows;
  };
  // The second case holds most of the rules. 100MSDCF is read flat, so its sub folder is left out,
  // whereas Camera is walked down to Camera/2024. 100msdcf in lower case is not a DCF name, yet
  // its photo is listed. The hidden .thumbs and TRASH are skipped as in other walks.
  const std::vector<Case> cases = {
      {"an empty clip folder and photos in DCIM/100",
       "Sony",
       {"DCIM/100/DSC00001.JPG", "DCIM/100/DSC00002.ARW"},
       {"PRIVATE/M4ROOT/CLIP"},
       {{"DCIM/100/DSC00001.JPG", "100", none, false, J},
        {"DCIM/100/DSC00002.ARW", "100", none, false, R}}},
      {"clips, a DCF folder and photos elsewhere in DCIM",
       "Sony",
       {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0001M01.XML",
        "DCIM/100MSDCF/DSC00001.JPG", "DCIM/100MSDCF/sub/DSC00009.JPG", "DCIM/DSC00002.JPG",
        "DCIM/100msdcf/DSC00003.JPG", "DCIM/Camera/2024/IMG_1.JPG", "DCIM/.thumbs/t.JPG",
        "DCIM/TRASH/DSC00004.JPG"},
       {},
       {{"DCIM/100MSDCF/DSC00001.JPG", "100MSDCF", none, false, J},
        {"DCIM/100msdcf/DSC00003.JPG", "100msdcf", none, false, J},
        {"DCIM/Camera/2024/IMG_1.JPG", "Camera/2024", none, false, J},
        {"DCIM/DSC00002.JPG", "", none, false, J},
        {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "CLIP", "C0001", false, V},
        {"PRIVATE/M4ROOT/CLIP/C0001M01.XML", "CLIP", "C0001", true, V}}},
      {"an AVCHD stream and a longer photo folder name",
       "Sony",
       {"PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", "DCIM/100_NIKON/DSC_0001.NEF"},
       {"PRIVATE/SONY"},
       {{"DCIM/100_NIKON/DSC_0001.NEF", "100_NIKON", none, false, R},
        {"PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", "AVCHD", none, false, V}}},
      {"a GoPro card with a photo folder of another camera",
       "GoPro",
       {"DCIM/100GOPRO/GX010001.MP4", "DCIM/100D5300/DSC_0001.NEF", "DCIM/Camera/IMG_2.JPG"},
       {},
       {{"DCIM/100D5300/DSC_0001.NEF", "100D5300", none, false, R},
        {"DCIM/100GOPRO/GX010001.MP4", "100GOPRO", "GX0001", false, V},
        {"DCIM/Camera/IMG_2.JPG", "Camera", none, false, J}}},
      {"a GoPro card known by MISC/version.txt alone",
       "GoPro",
       {"MISC/version.txt", "DCIM/GOPRO/GOPR0001.JPG"},
       {},
       {{"DCIM/GOPRO/GOPR0001.JPG", "GOPRO", none, false, J}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (const char* f : c.files) touch(tmp.path(), f);
    for (const char* d : c.folders) mkdir(tmp.path(), d);
    const auto layout = detect(tmp.path());
    // Checked before the rows, since another layout might return the same files and the case would
    // then prove nothing about the named one.
    ASSERT_TRUE(layout && layout->name() == c.layout);
    EXPECT_EQ(scan_rows(tmp.path()), c.rows);
  }

  // A DCIM that cannot be listed fails the scan instead of leaving its photos out unseen.
  TempDir tmp;
  touch(tmp.path(), "PRIVATE/M4ROOT/CLIP/C0001.MP4");
  touch(tmp.path(), "DCIM/100/DSC00001.JPG");
  // Here DCIM itself is locked. The next test locks a folder further down, which is returned while
  // the scan succeeds.
  const auto sony = scan_unlistable(tmp.path(), "DCIM");
  ASSERT_FALSE(sony);
  EXPECT_EQ(sony.error().code, EACCES);
}

// A folder below the source that cannot be listed leaves the rest of the card scanned and is
// returned with its path below the source and the system's reason, whichever walk meets it: the
// DCIM tree of a DCF card, the DCIM rest of a Sony card, a loose folder, a sub-folder chosen as
// the source.
TEST(CameraScan, AFolderThatCannotBeListedIsReturnedWithItsReason) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* locked;  // below the card
    const char* source;  // below the card: what is scanned
    std::vector<std::string> found;
    // Relative to the scanned source, not to the card: with shoot as the source, the locked folder
    // shoot/b is shown as b.
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"a DCF card",
       {"DCIM/100TEST/IMG_0001.JPG", "DCIM/103LOCK/IMG_0002.JPG", "DCIM/104DEEP/IMG_0003.JPG"},
       "DCIM/103LOCK",
       "",
       {"DCIM/100TEST/IMG_0001.JPG", "DCIM/104DEEP/IMG_0003.JPG"},
       "DCIM/103LOCK"},
      {"a Sony card's folder outside its DCF folders",
       {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "DCIM/100MSDCF/DSC00001.JPG", "DCIM/Other/x/IMG_1.JPG"},
       "DCIM/Other/x",
       "",
       {"DCIM/100MSDCF/DSC00001.JPG", "PRIVATE/M4ROOT/CLIP/C0001.MP4"},
       "DCIM/Other/x"},
      {"a plain folder",
       {"day1/a.mov", "day1/b/c.mov", "top.mov"},
       "day1/b",
       "",
       {"day1/a.mov", "top.mov"},
       "day1/b"},
      {"a sub-folder as the source",
       {"shoot/a/1.mov", "shoot/b/2.mov"},
       "shoot/b",
       "shoot",
       {"a/1.mov"},
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (const char* f : c.files) touch(tmp.path(), f);
    const fs::path source = tmp / c.source;
    // Done here and not through scan_unlistable, because the scanned source may lie below the card
    // while the locked path starts at the card.
    fs::permissions(tmp / c.locked, fs::perms::owner_write | fs::perms::owner_exec);
    Result<Scan> out;
    test::without_permission_bypass([&] { out = scan(source, Selection::all()); });
    fs::permissions(tmp / c.locked, fs::perms::owner_all);
    ASSERT_TRUE(out) << out.error().text();
    std::vector<std::string> found;
    for (const auto& r : rows(source, out->files)) found.push_back(r.rel);
    EXPECT_EQ(found, c.found);
    // Has to stop the test on a mismatch, because the lines below index the first element.
    ASSERT_EQ(out->unreadable.size(), 1u);
    EXPECT_EQ(out->unreadable[0].path, tmp / c.locked);
    EXPECT_EQ(out->unreadable[0].shown, c.shown);
    EXPECT_EQ(out->unreadable[0].reason, "Permission denied");
    EXPECT_EQ(out->unreadable[0].error, Error::system_text(EACCES));
  }
}

TEST(CameraScan, GoProChaptersShareARecording) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "DCIM/100GOPRO/GX010123.MP4");
  touch(r, "DCIM/100GOPRO/GX020123.MP4");
  touch(r, "DCIM/100GOPRO/GX010123.LRV");
  touch(r, "DCIM/100GOPRO/GOPR0124.JPG");
  touch(r, "DCIM/100GOPRO/GX010125.WAV");
  touch(r, "DCIM/101GOPRO/clip.mp4");
  touch(r, "MISC/other.mp4");
  // Files 01 and 02 of number 0123 share the key GX0123. The key depends on the stem alone, so the
  // WAV gets one too, while clip.mp4 does not fit the pattern and is listed without. The LRV is
  // not a media type, and MISC is not walked.
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"DCIM/100GOPRO/GOPR0124.JPG", "100GOPRO", none, false, J},
                              {"DCIM/100GOPRO/GX010123.MP4", "100GOPRO", "GX0123", false, V},
                              {"DCIM/100GOPRO/GX010125.WAV", "100GOPRO", "GX0125", false, A},
                              {"DCIM/100GOPRO/GX020123.MP4", "100GOPRO", "GX0123", false, V},
                              {"DCIM/101GOPRO/clip.mp4", "101GOPRO", none, false, V},
                          }));
}

TEST(CameraScan, ZCamReelsWithoutProxies) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "DCIM/A001/A001C001_0001.MOV");
  touch(r, "DCIM/A001/A001C001_0002.MOV");
  // Has the same stem as the full clip, but folders below a reel are not walked, so the recording
  // does not gain a second copy.
  touch(r, "DCIM/A001/proxy/A001C001_0001.MP4");
  touch(r, "DCIM/A002/odd.mov");
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"DCIM/A001/A001C001_0001.MOV", "A001", "A001C001", false, V},
                              {"DCIM/A001/A001C001_0002.MOV", "A001", "A001C001", false, V},
                              {"DCIM/A002/odd.mov", "A002", none, false, V},
                          }));
}

TEST(CameraScan, DcfCardAndTopLevelMedia) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "DCIM/100CANON/IMG_0001.CR2");
  touch(r, "DCIM/100CANON/IMG_0001.JPG");
  touch(r, "DCIM/100A/x.JPG");
  touch(r, "DCIM/100A-B/y.JPG");
  // Unlike on the card in the first test, a DCF folder is walked into here, and the folder text
  // grows to 100A/deep.
  touch(r, "DCIM/100A/deep/z.JPG");
  // MISC lies beside DCIM and stays out, while the file at the top level is taken.
  touch(r, "MISC/skip.mov");
  touch(r, "top.wav");
  // Everything in 100A comes before 100A-B because paths compare by component; inside 100A, deep
  // sorts before x.JPG.
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"DCIM/100A/deep/z.JPG", "100A/deep", none, false, J},
                              {"DCIM/100A/x.JPG", "100A", none, false, J},
                              {"DCIM/100A-B/y.JPG", "100A-B", none, false, J},
                              {"DCIM/100CANON/IMG_0001.CR2", "100CANON", none, false, R},
                              {"DCIM/100CANON/IMG_0001.JPG", "100CANON", none, false, J},
                              {"top.wav", "", none, false, A},
                          }));
  // Raw narrows the photos only: IMG_0001.CR2 and top.wav remain, which makes 2.
  EXPECT_EQ(scan_rows(r, {{true, true, true}, settings::KindFilter::Raw}).size(), 2u);
}

TEST(CameraScan, ZoomF6Takes) {
  TempDir tmp;
  const fs::path r = tmp.path();
  mkdir(r, "F6_SETTINGS");
  touch(r, "F6_SETTINGS/setting.wav");  // scanned like everything else below the source
  touch(r, "221231_001/221231_001_Tr1.WAV");
  touch(r, "221231_001/221231_001_TrLR.WAV");
  // Without a track suffix there is no key, although this stem equals the key of the other two
  // files.
  touch(r, "221231_001/221231_001.WAV");
  EXPECT_EQ(scan_rows(r),
            (std::vector<Row>{
                {"221231_001/221231_001.WAV", "221231_001", none, false, A},
                {"221231_001/221231_001_Tr1.WAV", "221231_001", "221231_001", false, A},
                {"221231_001/221231_001_TrLR.WAV", "221231_001", "221231_001", false, A},
                {"F6_SETTINGS/setting.wav", "F6_SETTINGS", none, false, A},
            }));
}

TEST(CameraScan, BlackmagicRawTopLevelOnly) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "A001_08151200_C001.braw");
  // Follows its clip as a companion, here at the top level. Neither has a recording key, since
  // this layout derives none from the names.
  touch(r, "A001_08151200_C001.sidecar");
  touch(r, "A002.BRAW");
  touch(r, ".Trashes/old.braw");
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"A001_08151200_C001.braw", "", none, false, V},
                              {"A001_08151200_C001.sidecar", "", none, true, V},
                              {"A002.BRAW", "", none, false, V},
                          }));
}

TEST(CameraScan, LooseMediaAndUnrecognisedSourcesAreWalkedWhole) {
  TempDir tmp;
  const fs::path r = tmp.path();
  touch(r, "a.jpg");
  touch(r, "Day 1/b.mov");
  touch(r, "Day 1/cam/c.wav");
  // The folder text is the whole path below the source, so nested folders keep their parents.
  // Capital D (0x44) sorts before small a (0x61).
  EXPECT_EQ(scan_rows(r), (std::vector<Row>{
                              {"Day 1/b.mov", "Day 1", none, false, V},
                              {"Day 1/cam/c.wav", "Day 1/cam", none, false, A},
                              {"a.jpg", "", none, false, J},
                          }));
}

TEST(CameraScan, RodeRecordingsByTime) {
  TempDir tmp;
  const fs::path r = tmp.path();
  const fs::path a = touch(r, "REC00001.WAV");
  // Creation times cannot be set afterwards the way modification times can, so real time has to
  // pass between the files. File time stamps advance in steps, and without the pause two files
  // might share one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const fs::path b = touch(r, "REC00002.WAV");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const fs::path c = touch(r, "REC00003.WAV");
  touch(r, "REC.egg");
  // Gives nullopt both when the status cannot be read and when the file system keeps no creation
  // time.
  auto birth_of = [](const fs::path& p) {
    auto st = file_status(p, true);
    return st ? st->birth : std::nullopt;
  };
  auto start_of = [&](const fs::path& p) {
    auto b = birth_of(p);
    return b ? std::optional<int64_t>(b->first) : std::nullopt;
  };
  // The calls below dereference all three times, so none may be absent.
  if (!start_of(a) || !start_of(b) || !start_of(c)) {
    KORVEL_PEER_MISSING("the scratch file system records no creation times");
  }
  // a ends exactly 2 s before b starts: one recording. b ends 3 s before c starts: a new one.
  test::set_mtime(a, birth_of(b)->first - 2, static_cast<long>(birth_of(b)->second));
  // The modification time stands for the end of a recording, the creation time for its start. The
  // end of a was given b's nanoseconds as well, so that gap is 2 s to the nanosecond and sits
  // exactly on the limit. These times can be set only after all files are written, since writing
  // changes them.
  test::set_mtime(b, *start_of(c) - 3);
  // Gives c a length of 60 s. No file follows it, so its end joins nothing.
  test::set_mtime(c, *start_of(c) + 60);
  auto list = scan(r, Selection::all());
  ASSERT_TRUE(list);
  // A chain takes the stem of its first file as key: REC00002 gets REC00001, and REC00003 starts
  // afresh under its own name.
  EXPECT_EQ(rows(r, list->files), (std::vector<Row>{
                                      {"REC00001.WAV", "", "REC00001", false, A},
                                      {"REC00002.WAV", "", "REC00001", false, A},
                                      {"REC00003.WAV", "", "REC00003", false, A},
                                  }));
  for (const SourceFile& f : list->files) {
    ASSERT_TRUE(f.started);
    // The start comes from the creation time, so the modification times moved above must not show
    // up here.
    EXPECT_EQ(f.started->secs, *start_of(f.path));
  }
}

TEST(CameraRode, VanishedFileIsDropped) {
  TempDir tmp;
  // Only path and stem are filled in, because rode::recordings reads the times from disk by path.
  std::vector<SourceFile> list(2);
  list[0].path = touch(tmp.path(), "A.WAV");
  list[0].stem = "A";
  // Never created, so it stands for a file that was removed between listing and reading its times.
  list[1].path = tmp / "B.WAV";
  list[1].stem = "B";
  // A vanished file is no error: the call succeeds and shortens the list in place.
  ASSERT_TRUE(rode::recordings(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].recording, "A");
  EXPECT_TRUE(list[0].started);
}

TEST(CameraScan, UnreadableSourceFails) {
  TempDir tmp;
  auto missing = scan(tmp / "gone", Selection::all());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  // A Sony card whose clip folder cannot be listed fails as a whole.
  touch(tmp.path(), "PRIVATE/M4ROOT/CLIP/C0001.MP4");
  const auto sony = scan_unlistable(tmp.path(), "PRIVATE/M4ROOT/CLIP");
  ASSERT_FALSE(sony);
  EXPECT_EQ(sony.error().code, EACCES);
}

TEST(CameraSubfolders, SortedVisibleFolders) {
  TempDir tmp;
  // The expected order ignores case: a, B, C, where plain byte order would give B, C, a. The
  // hidden folder and the recycle bin are left out, as are the plain file and the link made below.
  for (const char* d : {"B", "a", "C", ".hidden", "$RECYCLE.BIN", "Émile", "ember"})
    mkdir(tmp.path(), d);
  // Its display name holds a replacement character in place of the byte, so a path rebuilt from
  // that name would not exist.
  mkdir(tmp.path(), "bad\xff");
  touch(tmp.path(), "file");
  fs::create_directory_symlink(tmp / "a", tmp / "alink");
  std::vector<std::string> names;
  for (const Subfolder& s : subfolders(tmp.path())) {
    names.push_back(s.name);
    EXPECT_TRUE(fs::is_directory(s.path)) << s.name;  // the real name, not its display text
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "bad\uFFFD", "C", "ember", "Émile"}));
  // A missing folder gives an empty list and no error, unlike scan.
  EXPECT_TRUE(subfolders(tmp / "missing").empty());
}

TEST(CameraSurvey, ResultCarriesItsGeneration) {
  TempDir tmp;
  touch(tmp.path(), "DCIM/100CANON/IMG_1.JPG");
  SurveyCounter counter;
  const uint64_t first = counter.advance();
  SurveyResult r1;
  // survey is handed its generation as a plain value, so the worker does not touch the counter.
  // The join has to come before r1 is read, as it orders the worker's write ahead of that.
  std::thread worker([&] { r1 = survey(first, tmp.path()); });
  worker.join();
  EXPECT_EQ(r1.generation, first);
  EXPECT_FALSE(r1.error);
  EXPECT_EQ(r1.files.size(), 1u);
  EXPECT_TRUE(counter.is_current(r1.generation));

  const uint64_t second = counter.advance();  // the user picked another source meanwhile
  // Advancing made the first result outdated, though nothing in r1 changed: the counter moved on,
  // and the comparison tells the caller to ignore it.
  EXPECT_FALSE(counter.is_current(r1.generation));
  // A failed survey carries its generation too, so its error can be matched to the source that is
  // current.
  SurveyResult r2 = survey(second, tmp / "nothing");
  EXPECT_TRUE(counter.is_current(r2.generation));
  EXPECT_TRUE(r2.files.empty());
  ASSERT_TRUE(r2.error);
  // The message names the full path and ends with the system's text and number; 2 is ENOENT.
  EXPECT_EQ(*r2.error, "Can't read " + (tmp / "nothing").string() +
                           ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvel::camera
