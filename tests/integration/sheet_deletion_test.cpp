// The files of an item to delete and the refusals before any removal, on real file systems: an
// ext4 folder that tells "IMG_0001.xmp" from "IMG_0001.XMP", a FAT32 card on a loop device that
// does not, and a read-only bind mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/sheet/deletion.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"
#include "support/volume_mounts.hpp"

using namespace korvel;
namespace fs = std::filesystem;
namespace deletion = sheet::deletion;

namespace {

project::Bundle photo(const fs::path& folder, const std::string& stem) {
  project::Bundle b;
  b.folder = folder;
  b.stem = stem;
  b.files = {folder / (stem + ".JPG")};
  b.kind = MediaKind::Jpeg;
  b.xmp = folder / (stem + ".xmp");
  return b;
}

void touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DeletingOnRealVolumes, SidecarNamesAreComparedAsTheFileSystemDoes) {
  // ext4 (the test's own folder): two sidecars differing in case are two files.
  test::TempDir dir;
  for (const char* n : {"IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.XMP"}) touch(dir / n);
  EXPECT_EQ(names(deletion::files_of(photo(dir.path(), "IMG_0001"))),
            (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.XMP", "IMG_0001.xmp"}));

  // FAT32: the item's sidecar spelled "IMG_0001.xmp" is the entry "IMG_0001.XMP", counted once.
  test::TempDir root;
  test::ImageMount fat(test::ImageMount::Kind::Fat32, root / "card", "H79ACARD");
  KORVEL_REQUIRE_MOUNT(fat);
  const fs::path card = fat.point();
  touch(card / "IMG_0001.JPG");
  touch(card / "IMG_0001.XMP");
  const auto files = deletion::files_of(photo(card, "IMG_0001"));
  EXPECT_EQ(files.size(), 2u) << testing::PrintToString(names(files));
}

TEST(DeletingOnRealVolumes, RefusalsComeBeforeAnyCall) {
  test::TempDir dir;
  const std::string too_long = std::string(247, 'L') + ".JPG";  // 251 bytes
  const std::string at_limit = std::string(236, 'K') + ".JPG";  // 240 bytes
  // Past the limit by one, and by the five bytes of "-NNNN" that the Trash adds to a name it
  // already holds: with a smaller allowance such a name goes to the Trash, whose twin there makes
  // the toolkit try new names for ever.
  const std::string over_by_one = std::string(237, 'M') + ".JPG";  // 241 bytes
  const std::string near_limit = std::string(241, 'N') + ".JPG";   // 245 bytes
  for (const auto& n : {too_long, at_limit, over_by_one, near_limit}) touch(dir / n);
  touch(dir / "ro.JPG");
  test::ReadOnlyBind ro(dir.path());
  KORVEL_REQUIRE_MOUNT(ro);
  struct Case {
    fs::path path;
    bool to_trash;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {dir / too_long, true, deletion::kTrashNameTooLong},
      {dir / too_long, false, std::nullopt},  // deleting for good has no such limit
      {dir / at_limit, true, std::nullopt},
      {dir / over_by_one, true, deletion::kTrashNameTooLong},
      {dir / near_limit, true, deletion::kTrashNameTooLong},
      {dir / near_limit, false, std::nullopt},
      {ro.path() / "ro.JPG", true, deletion::kReadOnlyVolume},
      {ro.path() / "ro.JPG", false, deletion::kReadOnlyVolume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string().substr(0, 12) + (c.to_trash ? " to the Trash" : ""));
    EXPECT_EQ(deletion::refusal(c.path, c.to_trash), c.refusal);
    int calls = 0;
    const auto failures = deletion::remove(
        {c.path}, c.to_trash, [&](const fs::path&) -> std::expected<void, std::string> {
          ++calls;
          return std::unexpected(std::string("refused"));
        });
    if (c.refusal) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].second, *c.refusal);
      EXPECT_EQ(calls, 0);
      EXPECT_TRUE(fs::exists(c.path));
    }
  }
}
