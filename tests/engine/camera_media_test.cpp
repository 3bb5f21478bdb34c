/*
 * Exercises the lower layer of the card reader: classing a file by its extension, building a
 * SourceFile from a path and its status, listing one folder with scan_dir and walking a tree with
 * scan_tree. The scan tests lay out real files in a temporary directory, let the scan fill a list
 * passed by reference, and often compare it through names(), which sorts the records and flattens
 * them to strings. LogCapture hooks the engine's log where a skipped entry has to be reported.
 * Checks that need an inode flag or a special mount allow for a machine that cannot provide it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "engine/camera/media.hpp"
#include "engine/camera/walk.hpp"
#include "engine/util/log.hpp"
#include "support/camera_fixture.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::camera {
namespace {

namespace fs = std::filesystem;
using settings::KindFilter;
using test::mkdir;
using test::TempDir;
using test::touch;

// Collects log lines for the test's duration.
class Capture : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Written under the mutex of base_sink but read by has() without it, so look here only after the
  // call that logs has returned.
  std::vector<std::string> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override {
    // The payload is a view into the logger's buffer, valid only during this call, so its bytes
    // are copied. It is the bare message, without the time or level a formatter would add.
    lines.emplace_back(m.payload.data(), m.payload.size());
  }
  // Nothing is buffered, but base_sink declares this pure virtual.
  void flush_() override {}
};

// Registers the sink for the object's lifetime. The destructor also runs when an ASSERT leaves the
// test early, so no later test logs into this sink. It sets the sink to null instead of restoring
// an earlier one, so two captures must not overlap.
struct LogCapture {
  std::shared_ptr<Capture> sink = std::make_shared<Capture>();
  LogCapture() { log::set_extra_sink(sink); }
  ~LogCapture() { log::set_extra_sink(nullptr); }
  bool has(std::string_view needle) const {
    return std::any_of(sink->lines.begin(), sink->lines.end(),
                       [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
};

// Takes the list by value so that the caller's copy keeps its scan order. Folder F with the
// companion a001.amf becomes F/a001.amf*, the asterisk marking a sidecar.
std::vector<std::string> names(std::vector<SourceFile> list) {
  // Sorts by path, not by the strings built below. Capitals come before lower-case letters, so
  // a001.amf follows T1.WAV in the expected lists.
  std::sort(list.begin(), list.end(),
            [](const SourceFile& a, const SourceFile& b) { return path_less(a.path, b.path); });
  std::vector<std::string> out;
  for (const auto& f : list)
    out.push_back((f.folder.empty() ? "" : f.folder + "/") + f.path.filename().string() +
                  (f.sidecar ? "*" : ""));
  return out;
}

TEST(CameraMediaKind, ByExtension) {
  // Case is ignored and only the last extension counts, so x.y.mov is a video. The nullopt rows
  // cover extensions that are not taken as media, names with nothing but a leading or trailing
  // dot, directory-like paths, and an extension with a byte that is not UTF-8.
  const std::pair<const char*, std::optional<MediaKind>> cases[] = {
      {"CLIP.MOV", MediaKind::Video},
      {"clip.Mov", MediaKind::Video},
      {"x.y.mov", MediaKind::Video},
      {"a.braw", MediaKind::Video},
      {"a.MXF", MediaKind::Video},
      {"a.m2ts", MediaKind::Video},
      {"photo.JPEG", MediaKind::Jpeg},
      {"p.jpg", MediaKind::Jpeg},
      {"IMG.CR2", MediaKind::Raw},
      {"a.NEF", MediaKind::Raw},
      {"g.gpr", MediaKind::Raw},
      {"s.arw", MediaKind::Raw},
      {"take.WAV", MediaKind::Audio},
      {"take.bwf", MediaKind::Audio},
      {"t.aif", MediaKind::Audio},
      {"t.M4A", MediaKind::Audio},
      {"frame.dng", std::nullopt},
      {"notes.xml", std::nullopt},
      {"A001.LRV", std::nullopt},
      {".wav", std::nullopt},
      {"name.", std::nullopt},
      {"noext", std::nullopt},
      {"/", std::nullopt},
      {"a/..", std::nullopt},
      {"dir/clip.mp4", MediaKind::Video},
      {"x.w\xffv", std::nullopt},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(kind_from_path(p), want) << p;
  // Raw and Jpeg share one media type, so switching photos off drops both, while KindFilter tells
  // them apart.
  EXPECT_EQ(media_type_of(MediaKind::Raw), MediaType::Photo);
  EXPECT_EQ(media_type_of(MediaKind::Jpeg), MediaType::Photo);
  EXPECT_EQ(media_type_of(MediaKind::Audio), MediaType::Audio);
}

TEST(CameraSourceFile, NamePartsLockAndTimes) {
  TempDir tmp;
  // This one status is changed step by step, so each later block inherits what the blocks before
  // it left in place.
  FileStatus st;
  st.mode = S_IFREG | 0644;
  st.size = 12;
  st.mtime_secs = 1700000000;
  st.mtime_nanos = 5;

  // The file is never created: source_file works from the path and the given status alone. A
  // leading dot does not start an extension, so the whole name is the stem.
  auto f = source_file(tmp / ".wav", "DCIM/100", MediaKind::Audio, st);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->stem, ".wav");
  EXPECT_EQ(f->ext, "");
  EXPECT_EQ(f->folder, "DCIM/100");
  EXPECT_EQ(f->size, 12u);
  EXPECT_EQ(f->modified, (FileTime{1700000000, 5}));
  EXPECT_FALSE(f->locked);
  EXPECT_FALSE(f->sidecar);
  // Both stay unset at this stage; rode::recordings, for one, fills them in later.
  EXPECT_FALSE(f->recording || f->started);

  EXPECT_EQ(source_file(tmp / "a.b.Wav", "", MediaKind::Audio, st)->stem, "a.b");
  EXPECT_EQ(source_file(tmp / "a.b.Wav", "", MediaKind::Audio, st)->ext, "Wav");
  EXPECT_EQ(source_file(tmp / "end.", "", MediaKind::Audio, st)->ext, "");
  EXPECT_EQ(source_file(tmp / "end.", "", MediaKind::Audio, st)->stem, "end");
  EXPECT_EQ(source_file(tmp / "plain", "", MediaKind::Audio, st)->stem, "plain");
  // The stem is display text: the byte 0xFF cannot occur in UTF-8 and becomes the replacement
  // character.
  EXPECT_EQ(source_file(tmp / "bad\xff.mov", "", MediaKind::Video, st)->stem, "bad\uFFFD");

  // A file is locked when nobody has a write bit or when it is immutable. 0464 & 0222 leaves 020,
  // the group's write bit, so that file is open although its owner cannot write; 0400 & 0222
  // leaves 0, so that one is locked.
  struct LockCase {
    uint32_t mode;
    bool immutable;
    bool locked;
  };
  for (const LockCase& c :
       {LockCase{0444, false, true}, LockCase{0644, true, true}, LockCase{0464, false, false},
        LockCase{0400, false, true}, LockCase{0446, false, false}}) {
    st.mode = S_IFREG | c.mode;
    st.immutable = c.immutable;
    // The mode is printed in decimal on failure: 0444 shows up as 292.
    EXPECT_EQ(source_file(tmp / "x.mov", "", MediaKind::Video, st)->locked, c.locked) << c.mode;
  }

  // Before 1970 with negative nanoseconds: normalised.
  st.mtime_secs = 0;
  // One second is borrowed to keep the nanoseconds between 0 and 999,999,999: 0 s minus 1 ns
  // becomes -1 s plus 999,999,999 ns.
  st.mtime_nanos = -1;
  EXPECT_EQ(source_file(tmp / "x.mov", "", MediaKind::Video, st)->modified,
            (FileTime{-1, 999'999'999}));
  st.mtime_secs = -5;
  // -5 s and -0.5 s make -5.5 s, which is stored as -6 s plus 500,000,000 ns.
  st.mtime_nanos = -500'000'000;
  EXPECT_EQ(source_file(tmp / "x.mov", "", MediaKind::Video, st)->modified,
            (FileTime{-6, 500'000'000}));
  st.mtime_secs = 10;
  // A full second of nanoseconds is out of range. It is rejected, not carried over into 11 s.
  st.mtime_nanos = 1'000'000'000;
  auto bad = source_file(tmp / "x.mov", "", MediaKind::Video, st);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid timestamp");
  st.mtime_nanos = -1;  // negative nanoseconds after 1970
  // The same -1 ns was accepted above with 0 seconds; with 10 seconds it is an error.
  EXPECT_FALSE(source_file(tmp / "x.mov", "", MediaKind::Video, st));
}

TEST(CameraSourceFile, LockStateFromTheFileSystem) {
  TempDir tmp;
  const fs::path ro = touch(tmp.path(), "ro.mov");
  const fs::path group = touch(tmp.path(), "group.mov");
  const fs::path frozen = touch(tmp.path(), "frozen.mov");
  const fs::path open = touch(tmp.path(), "open.mov");
  fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // This gives 0460: the owner cannot write but the group can, so the file must not count as
  // locked.
  fs::permissions(group, fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write);
  // Setting the flag needs both privileges and file system support, so the outcome is kept and
  // decides whether the check on this file runs.
  const bool can_freeze = test::set_immutable(frozen, true);

  std::vector<SourceFile> list;
  ASSERT_TRUE(scan_dir(tmp.path(), "", Selection::all(), list));
  // An immutable file cannot be deleted, so the flag has to come off before the directory is
  // cleaned up. The list already holds the lock state read by the scan.
  if (can_freeze) test::set_immutable(frozen, false);
  // Returns a copy of the record; the path asked for has to be in the list.
  auto find = [&](const fs::path& p) {
    return *std::find_if(list.begin(), list.end(),
                         [&](const SourceFile& f) { return f.path == p; });
  };
  EXPECT_TRUE(find(ro).locked);
  EXPECT_FALSE(find(group).locked);
  EXPECT_FALSE(find(open).locked);
  if (can_freeze) {
    EXPECT_TRUE(find(frozen).locked);
  } else {
    GTEST_LOG_(INFO) << "the immutable flag cannot be set here; checked permission bits only";
  }
}

TEST(CameraSourceFile, LockStateWithoutInodeFlagsIsPermissionBits) {
  // ramfs keeps no inode flags: only the permission bits decide.
  test::ScratchMount fs("ramfs", "");
  KORVEL_REQUIRE_MOUNT(fs);
  const fs::path ro = touch(fs.path(), "ro.mov");
  const fs::path rw = touch(fs.path(), "rw.mov");
  fs::permissions(ro, fs::perms::owner_read);
  // The refusal is part of the setup: it proves that this file system has no such flag, so the
  // scan below has to succeed without one.
  EXPECT_FALSE(test::set_immutable(rw, true));
  std::vector<SourceFile> list;
  ASSERT_TRUE(scan_dir(fs.path(), "", Selection::all(), list));
  // Without the count, the loop below would pass on an empty list.
  ASSERT_EQ(list.size(), 2u);
  for (const SourceFile& f : list) EXPECT_EQ(f.locked, f.path == ro) << f.path;
}

TEST(CameraSkippedDir, Names) {
  // Names that start with a dot count as hidden, down to a lone dot. The others match as whole
  // names in either case, so Trash2 and falsetake, which lacks the space, are still scanned.
  for (const char* n : {"trash", "TRASH", "False Take", "$Recycle.Bin", "system volume information",
                        ".Spotlight-V100", ".Trashes", "."})
    EXPECT_TRUE(is_skipped_dir(n)) << n;
  for (const char* n : {"", "Trash2", "DCIM", "falsetake"}) EXPECT_FALSE(is_skipped_dir(n)) << n;
}

TEST(CameraScanDir, CompanionsAndFilters) {
  TempDir tmp;
  // A companion is listed only next to a video or audio file with the same stem, ignoring case:
  // a001.amf belongs to A001.MOV and t1.AMF to T1.WAV. B002.sidecar has only a photo beside it and
  // C003.amf has nothing, so both stay out, as do the hidden names and notes.xml.
  for (const char* n :
       {"A001.MOV", "A001.sidecar", "a001.amf", "B002.sidecar", "B002.JPG", "C003.amf", "IMG_1.CR2",
        "IMG_1.JPG", "T1.WAV", "t1.AMF", ".hidden.mov", "._A001.MOV", "notes.xml"})
    touch(tmp.path(), n);
  // A folder with a media extension must not pass for a clip, and scan_dir does not descend into
  // it.
  mkdir(tmp.path(), "sub.mov");
  touch(tmp.path(), "sub.mov/inner.mov");
  // Links are not listed, so the clip behind this one appears once.
  fs::create_symlink(tmp / "A001.MOV", tmp / "link.mov");

  struct Case {
    // The flags stand for photos, videos and audio, in that order. The kind filter narrows photos
    // only: with videos alone and Raw, A001.MOV is still listed.
    settings::MediaTypes types;
    KindFilter kinds;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{true, true, true},
       KindFilter::Both,
       {"A001.MOV", "A001.sidecar*", "B002.JPG", "IMG_1.CR2", "IMG_1.JPG", "T1.WAV", "a001.amf*",
        "t1.AMF*"}},
      {{true, false, true},
       KindFilter::Both,
       {"B002.JPG", "IMG_1.CR2", "IMG_1.JPG", "T1.WAV", "t1.AMF*"}},
      {{true, false, false}, KindFilter::Raw, {"IMG_1.CR2"}},
      {{true, false, false}, KindFilter::Jpeg, {"B002.JPG", "IMG_1.JPG"}},
      {{false, true, false}, KindFilter::Raw, {"A001.MOV", "A001.sidecar*", "a001.amf*"}},
      {{false, false, false}, KindFilter::Both, {}},
  };
  for (const Case& c : cases) {
    std::vector<SourceFile> list;
    ASSERT_TRUE(scan_dir(tmp.path(), "F", {c.types, c.kinds}, list));
    EXPECT_EQ(names(list).size(), c.want.size());
    std::vector<std::string> want;
    for (const auto& w : c.want) want.push_back("F/" + w);
    EXPECT_EQ(names(list), want);
    for (const SourceFile& f : list) {
      if (f.sidecar) {
        // A companion takes the kind of the file it belongs to. That is why a001.amf disappears
        // together with A001.MOV when videos are switched off.
        EXPECT_EQ(f.kind, f.stem == "t1" ? MediaKind::Audio : MediaKind::Video);
      }
    }
  }

  // Companions come after the clips of the folder.
  std::vector<SourceFile> list;
  ASSERT_TRUE(scan_dir(tmp.path(), "", Selection::all(), list));
  // Looks at the list as scanned, since names() would sort the order away.
  auto first_sidecar = std::find_if(list.begin(), list.end(), [](auto& f) { return f.sidecar; });
  EXPECT_TRUE(std::none_of(first_sidecar, list.end(), [](auto& f) { return !f.sidecar; }));
}

TEST(CameraScanDir, UnreadableFolderFails) {
  TempDir tmp;
  std::vector<SourceFile> list;
  // A missing folder is an error and not an empty list, so a caller can tell it from a folder
  // without media.
  auto r = scan_dir(tmp / "missing", "", Selection::all(), list);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_not_found());
  EXPECT_NE(r.error().text().find("No such file or directory"), std::string::npos);
}

TEST(CameraScanDir, EntryThatVanishesIsSkippedAndLogged) {
  TempDir tmp;
  touch(tmp.path(), "A.MOV");
  const fs::path gone = touch(tmp.path(), "B.MOV");
  touch(tmp.path(), "C.sidecar");
  touch(tmp.path(), "C.MOV");
  // Reading the names and looking up each entry are separate steps. Calling them one by one lets
  // the test delete files in between, a gap that a single scan_dir call would hide.
  auto listing = detail::Listing::read(tmp.path());
  ASSERT_TRUE(listing);
  fs::remove(gone);  // as a camera or a user does while the card is being listed
  // A companion can vanish as well: it is dropped while its clip C.MOV stays.
  fs::remove(tmp / "C.sidecar");
  LogCapture logs;
  std::vector<SourceFile> list;
  ASSERT_TRUE(detail::scan_listing(*listing, "", Selection::all(), list));
  EXPECT_EQ(names(list), (std::vector<std::string>{"A.MOV", "C.MOV"}));
  EXPECT_TRUE(logs.has("skipping " + gone.string() + ": No such file or directory"));
}

TEST(CameraScanTree, SkipsHiddenTrashAndLinks) {
  TempDir tmp;
  // The skip rule holds at every level walked, as a/b/.hidden shows, and not just directly below
  // the root.
  for (const char* n : {"top.mov", "a/one.mov", "a/b/two.jpg", "TRASH/x.mov", "False Take/x.mov",
                        "$Recycle.Bin/x.mov", "system volume information/x.mov",
                        ".Spotlight-V100/x.mov", "Trash2/kept.mov", "a/b/.hidden/x.mov"})
    touch(tmp.path(), n);
  // This folder lies beside the temporary directory, so its file could reach the list only through
  // linkdir. For the same reason it is removed by hand below.
  const fs::path outside = mkdir(tmp.path(), "../" + tmp.path().filename().string() + "-outside");
  touch(outside, "elsewhere.mov");
  fs::create_directory_symlink(outside, tmp / "linkdir");
  fs::create_symlink(tmp / "top.mov", tmp / "a/link.mov");

  std::vector<SourceFile> list;
  std::vector<UnreadableFolder> unreadable;
  ASSERT_TRUE(scan_tree(tmp.path(), Selection::all(), list, unreadable));
  EXPECT_TRUE(unreadable.empty());
  fs::remove_all(outside);
  EXPECT_EQ(names(list),
            (std::vector<std::string>{"Trash2/kept.mov", "a/b/two.jpg", "a/one.mov", "top.mov"}));
}

TEST(CameraScanTree, UnreadableRootFailsUnreadableSubfolderIsLoggedAndReturned) {
  TempDir tmp;
  touch(tmp.path(), "ok/a.mov");
  touch(tmp.path(), "locked/b.mov");
  touch(tmp.path(), "c.mov");
  fs::permissions(tmp / "locked", fs::perms::none);
  LogCapture logs;
  std::vector<SourceFile> list;
  std::vector<UnreadableFolder> unreadable, none;
  Result<void> sub, root;
  // Root may list a folder whatever its mode says, so both scans run with that privilege out of
  // effect. The same locked folder is met twice: as a sub-folder it is returned and the scan
  // succeeds, as the root it is the scan's own error.
  test::without_permission_bypass([&] {
    sub = scan_tree(tmp.path(), Selection::all(), list, unreadable);
    std::vector<SourceFile> other;
    root = scan_tree(tmp / "locked", Selection::all(), other, none);
  });
  // Restored ahead of the assertions, since an early return would leave a folder that cannot be
  // emptied.
  fs::permissions(tmp / "locked", fs::perms::owner_all);
  ASSERT_TRUE(sub);
  EXPECT_EQ(names(list), (std::vector<std::string>{"c.mov", "ok/a.mov"}));
  EXPECT_TRUE(logs.has("skipping " + (tmp / "locked").string() + ": Permission denied"));
  EXPECT_EQ(unreadable, (std::vector<UnreadableFolder>{{tmp / "locked", "", "Permission denied",
                                                        Error::system_text(EACCES)}}));
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().code, EACCES);
}

TEST(CameraScanTree, NamesThatAreNotUtf8KeepTheirBytesInPaths) {
  TempDir tmp;
  const std::string dir = "Card\xff";
  // Split in two because a hex escape takes every hex digit that follows: in one literal, the 01
  // would be read as part of the escape.
  const std::string file =
      "C\xfe"
      "01.MOV";
  touch(tmp.path(), dir + "/" + file);
  std::vector<SourceFile> list;
  std::vector<UnreadableFolder> unreadable;
  ASSERT_TRUE(scan_tree(tmp.path(), Selection::all(), list, unreadable));
  ASSERT_EQ(list.size(), 1u);
  // The path has to keep its exact bytes or the file could not be opened again; only folder and
  // stem are made printable.
  EXPECT_EQ(list[0].path, tmp / dir / file);
  EXPECT_TRUE(fs::exists(list[0].path));
  EXPECT_EQ(list[0].folder, "Card\uFFFD");
  EXPECT_EQ(list[0].stem, "C\uFFFD01");
}

TEST(CameraPathOrder, ByComponent) {
  // Component by component, 100A is a prefix of 100A-B and comes first. A comparison of the whole
  // strings would meet a slash (0x2F) against a hyphen (0x2D) and reverse them.
  EXPECT_TRUE(path_less("/card/DCIM/100A/x.JPG", "/card/DCIM/100A-B/y.JPG"));
  EXPECT_FALSE(path_less("/card/DCIM/100A-B/y.JPG", "/card/DCIM/100A/x.JPG"));
  EXPECT_TRUE(path_less("a/b", "a/b/c"));
  EXPECT_TRUE(path_less("a/B", "a/a"));
  // Bytes compare as unsigned: z is 0x7A and the accented letter starts with 0xC3. As a signed
  // char, 0xC3 would be negative and sort first.
  EXPECT_TRUE(path_less("a/z", "a/\xc3\xa9"));
  // Equal paths must give false, or the function would not be a valid ordering for std::sort.
  EXPECT_FALSE(path_less("a/b", "a/b"));
}

}  // namespace
}  // namespace korvel::camera
