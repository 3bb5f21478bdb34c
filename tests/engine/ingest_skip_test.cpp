/*
 * Checks how skip-rule text is parsed and how the resulting rules thin out a scanned file list.
 * The parsing tests feed strings to `skip::folder_rules` and compare either the rules or the error
 * text. The apply tests build in-memory records with `file`, run them through `skip::apply` and
 * compare the surviving paths, which `names` shortens to root-relative form. All of them are
 * tables except the last, which mixes media kinds and shows that plain rules and media templates
 * give the same result.
 */
#include "engine/ingest/skip.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace korvel::ingest {
namespace {

using camera::SourceFile;
using skip::FolderRule;

const std::filesystem::path kRoot = "/media/card";

// A scanned file at `rel` below the root.
SourceFile file(std::string_view rel, uint64_t size, MediaKind kind = MediaKind::Video) {
  SourceFile f;
  f.path = kRoot / rel;
  // The last dot splits the name, so "A001.thm.bak" gets stem "A001.thm" and extension "bak",
  // while "NOEXT" keeps its whole name as stem and an empty extension.
  auto name = f.path.filename().string();
  auto dot = name.rfind('.');
  f.stem = dot == std::string::npos ? name : name.substr(0, dot);
  f.ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  f.size = size;
  f.kind = kind;
  return f;
}

// Keeps the input order, so comparing its result also checks that `skip::apply` does not reorder
// files. The relative path is computed from the text alone, so nothing has to exist on disk.
std::vector<std::string> names(const std::vector<SourceFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path.lexically_relative(kRoot).string());
  return out;
}

TEST(SkipFolderRules, Parses) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* text;
    std::vector<FolderRule> rules;
  };
  const Case cases[] = {
      {"", {}},
      {" ; ; ", {}},
      {" A ; ;B ", {{"A", {}}, {"B", {}}}},
      {"AVCHD<2MB; PROXY", {{"AVCHD", 2000000}, {"PROXY", {}}}},
      {"X<0", {{"X", 0}}},
      {"X<2.5mb", {{"X", 2500000}}},
      {"X<1.9", {{"X", 1}}},
      {"X<2 Mb", {{"X", 2000000}}},
      {"X < 7 kb", {{"X", 7000}}},
      {"X<3b", {{"X", 3}}},
      {"X<2.", {{"X", 2}}},
      {"X<.5KB", {{"X", 500}}},
      {"X<0.3MB", {{"X", 300000}}},  // exact decimal, no binary rounding
      {"X<1.23456789GB", {{"X", 1234567890}}},
      {"X<4.0000000009GB", {{"X", 4000000000}}},
      {"X<18446744073709551615", {{"X", kMax}}},
      {"X<99999999999999999999GB", {{"X", kMax}}},
      {"Clip *<1GB", {{"Clip *", 1000000000}}},
  };
  for (const auto& c : cases) {
    auto got = skip::folder_rules(c.text);
    // Must stay an ASSERT: the next line dereferences the result, which holds no rules after a
    // failure.
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.rules) << c.text;
  }
}

// Messages quote trimmed text. A missing folder name quotes the whole piece, a bad size only what
// follows the first '<', so "X<2<3" reports "2<3". In the last case both the second and third
// pieces are bad, and the second is the one reported.
TEST(SkipFolderRules, ReportsTheFirstBadPiece) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<2MB", "\u201c<2MB\u201d needs a folder name before '<'"},
      {" <2MB ", "\u201c<2MB\u201d needs a folder name before '<'"},
      {"X<2 TB", "\u201c2 TB\u201d isn't a size (e.g. 2MB)"},
      {"X<", "\u201c\u201d isn't a size (e.g. 2MB)"},
      {"X<MB", "\u201cMB\u201d isn't a size (e.g. 2MB)"},
      {"X<.", "\u201c.\u201d isn't a size (e.g. 2MB)"},
      {"X<1.2.3", "\u201c1.2.3\u201d isn't a size (e.g. 2MB)"},
      {"X<-2MB", "\u201c-2MB\u201d isn't a size (e.g. 2MB)"},
      {"X<+2", "\u201c+2\u201d isn't a size (e.g. 2MB)"},
      {"X<2MiB", "\u201c2MiB\u201d isn't a size (e.g. 2MB)"},
      {"X<2<3", "\u201c2<3\u201d isn't a size (e.g. 2MB)"},
      {"X<2 mb s", "\u201c2 mb s\u201d isn't a size (e.g. 2MB)"},
      {"A;<2MB;B<x", "\u201c<2MB\u201d needs a folder name before '<'"},
  };
  for (const auto& c : cases) {
    auto got = skip::folder_rules(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), c.message) << c.text;
  }
}

// Matching ignores case and covers the whole name, so ".THM" removes "A001.thm" but leaves
// "A001.thm.bak". A lone "." picks out files that have no extension.
TEST(SkipApply, FilePatterns) {
  const std::vector<SourceFile> files = {
      file("A001.thm", 1),     file("A001.THM", 1),
      file("A001.thm.bak", 1), file("C0001S03.MP4", 1),
      file("C0001S04.MP4", 1), file("NOEXT", 1),
      file("clip.xml", 1),     file("IMG_1.JPG", 1, MediaKind::Jpeg),
  };
  struct Case {
    const char* video_files;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"",
       {"A001.thm", "A001.THM", "A001.thm.bak", "C0001S03.MP4", "C0001S04.MP4", "NOEXT", "clip.xml",
        "IMG_1.JPG"}},
      {".THM", {"A001.thm.bak", "C0001S03.MP4", "C0001S04.MP4", "NOEXT", "clip.xml", "IMG_1.JPG"}},
      {"*.thm", {"A001.thm.bak", "C0001S03.MP4", "C0001S04.MP4", "NOEXT", "clip.xml", "IMG_1.JPG"}},
      {".thumbs; .xml; *S03.mp4",
       {"A001.thm", "A001.THM", "A001.thm.bak", "C0001S04.MP4", "NOEXT", "IMG_1.JPG"}},
      {".",
       {"A001.thm", "A001.THM", "A001.thm.bak", "C0001S03.MP4", "C0001S04.MP4", "clip.xml",
        "IMG_1.JPG"}},
      {"noext",
       {"A001.thm", "A001.THM", "A001.thm.bak", "C0001S03.MP4", "C0001S04.MP4", "clip.xml",
        "IMG_1.JPG"}},
      // The JPEG follows the photos rules, so the video rules never touch it.
      {"*", {"IMG_1.JPG"}},
  };
  for (const auto& c : cases) {
    // Fresh rules for each case, so no pattern leaks into the next one and the photo and audio
    // rules keep their defaults.
    skip::KindRules rules;
    rules.video.skip_files = c.video_files;
    EXPECT_EQ(names(skip::apply(files, kRoot, rules)), c.kept) << c.video_files;
  }
}

// Each matching folder is judged on its own total, including its subfolders. With "AVCHD<2000001"
// both folders fall under the limit (1,900,000 and 2,000,000) and lose their videos; with
// "AVCHD<2MB" only the first does.
TEST(SkipApply, FolderRulesBySizeAndPattern) {
  // Totals: DCIM/AVCHD holds 1,500,000 bytes of video and 400,000 of photos; PRIVATE/avchd holds
  // 2,000,000; the Proxy folder is anywhere below the root.
  const std::vector<SourceFile> files = {
      file("DCIM/AVCHD/STREAM/00001.MTS", 1000000),
      file("DCIM/AVCHD/STREAM/00002.MTS", 500000),
      file("DCIM/AVCHD/THUMB.JPG", 400000, MediaKind::Jpeg),
      file("PRIVATE/avchd/00003.MTS", 2000000),
      file("XDROOT/Clip/Proxy/C0001.MP4", 10),
      file("XDROOT/Clip/C0001.MP4", 10),
      file("ROOTCLIP.MP4", 10),
  };
  struct Case {
    const char* video_folders;
    std::vector<std::string> kept;
  };
  // The expected result for cases that skip nothing, taken from `files` so that it follows any
  // change to the list.
  const std::vector<std::string> all = names(files);
  const Case cases[] = {
      {"", all},
      // 1,900,000 < 2,000,000: the photos below count toward the video rule's total.
      {"AVCHD<2MB",
       {"DCIM/AVCHD/THUMB.JPG", "PRIVATE/avchd/00003.MTS", "XDROOT/Clip/Proxy/C0001.MP4",
        "XDROOT/Clip/C0001.MP4", "ROOTCLIP.MP4"}},
      {"AVCHD<1.9MB", all},  // 1,900,000 is not less than 1,900,000
      {"AVCHD<1900001",
       {"DCIM/AVCHD/THUMB.JPG", "PRIVATE/avchd/00003.MTS", "XDROOT/Clip/Proxy/C0001.MP4",
        "XDROOT/Clip/C0001.MP4", "ROOTCLIP.MP4"}},
      {"AVCHD<2000001",
       {"DCIM/AVCHD/THUMB.JPG", "XDROOT/Clip/Proxy/C0001.MP4", "XDROOT/Clip/C0001.MP4",
        "ROOTCLIP.MP4"}},
      {"X<0; AVCHD<0", all},
      {"PROXY",
       {"DCIM/AVCHD/STREAM/00001.MTS", "DCIM/AVCHD/STREAM/00002.MTS", "DCIM/AVCHD/THUMB.JPG",
        "PRIVATE/avchd/00003.MTS", "XDROOT/Clip/C0001.MP4", "ROOTCLIP.MP4"}},
      // A size rule that does not hold does not stop a later rule from skipping.
      {"CLIP<1; prox*",
       {"DCIM/AVCHD/STREAM/00001.MTS", "DCIM/AVCHD/STREAM/00002.MTS", "DCIM/AVCHD/THUMB.JPG",
        "PRIVATE/avchd/00003.MTS", "XDROOT/Clip/C0001.MP4", "ROOTCLIP.MP4"}},
      // The root's own name never matches; a file directly in the root only meets file patterns.
      {"card; *", {"DCIM/AVCHD/THUMB.JPG", "ROOTCLIP.MP4"}},
      // A bad piece leaves no folder rule at all.
      {"PROXY; <2MB", all},
  };
  for (const auto& c : cases) {
    skip::KindRules rules;
    rules.video.skip_folders = c.video_folders;
    EXPECT_EQ(names(skip::apply(files, kRoot, rules)), c.kept) << c.video_folders;
  }
}

TEST(SkipApply, TemplatesByKindAndFilesOutsideTheRoot) {
  std::vector<SourceFile> files = {
      file("A/x.CR2", 1, MediaKind::Raw),
      file("A/x.JPG", 1, MediaKind::Jpeg),
      file("A/x.MOV", 1, MediaKind::Video),
      file("A/x.WAV", 1, MediaKind::Audio),
  };
  SourceFile outside = file("x.MOV", 1);
  // Only the path changes, so the record is still a video in a folder named "A". It survives the
  // "A" rule solely because it lies outside the root.
  outside.path = "/elsewhere/A/x.MOV";
  files.push_back(outside);

  skip::KindRules rules;
  rules.photos.skip_files = ".jpg";
  rules.video.skip_folders = "A";
  rules.audio.skip_files = "*.wav";
  auto kept = skip::apply(files, kRoot, rules);
  // Of five files, the JPEG, the WAV and the video under the root go. The raw file stays because
  // ".jpg" does not match it and the folder rule is for videos only. ASSERT guards the indexing
  // below.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], files[0]);  // records come back unchanged
  EXPECT_EQ(kept[1].path, "/elsewhere/A/x.MOV");
  // A root given with a trailing separator is the same root.
  EXPECT_EQ(skip::apply(files, "/media/card/", rules).size(), 2u);

  // The same rules from the media templates.
  settings::MediaTemplates templates;
  templates.photos.skip_files = ".jpg";
  templates.video.skip_folders = "A";
  templates.audio.skip_files = "*.wav";
  // Compares whole records, not just paths, with the result from the plain rules, so both
  // overloads have to agree.
  EXPECT_EQ(skip::apply(files, kRoot, templates), kept);
}

}  // namespace
}  // namespace korvel::ingest
