// The disk that forgets what was not flushed (support/power_cut_fs.hpp), checked against what it
// promises, so that the power-cut tests built on it cannot pass on a disk that keeps too much; and
// the engine's durable folder creation on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "support/power_cut_fs.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// Creates `path` with `bytes`, flushing its data when `flush`.
void write_file(const fs::path& path, std::string_view bytes, bool flush) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (flush) {
    ASSERT_EQ(::fsync(fd.get()), 0);
  }
}

void append(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void flush_folder(const fs::path& dir) {
  ASSERT_TRUE(files::fsync_dir(dir));
}

// "missing", else the file's contents.
std::string state_of(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) ? test::read_file(path) : "missing";
}

struct Case {
  const char* what;
  // Works on the disk whose root holds the durable folders P and Q, with P/old durable as "old".
  std::function<void(const fs::path& root)> steps;
  // What a power cut leaves under each name.
  std::vector<std::pair<std::string, std::string>> after;
};

}  // namespace

TEST(PowerCutDisk, KeepsWhatWasFlushedAndNothingElse) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const Case cases[] = {
      {"file and folder flushed",
       [](const fs::path& r) {
         write_file(r / "P/a", "data", true);
         flush_folder(r / "P");
       },
       {{"P/a", "data"}}},
      {"file flushed, its folder not: the name is lost",
       [](const fs::path& r) { write_file(r / "P/a", "data", true); },
       {{"P/a", "missing"}}},
      {"folder flushed, the file never: the name comes back empty",
       [](const fs::path& r) {
         write_file(r / "P/a", "data", false);
         flush_folder(r / "P");
       },
       {{"P/a", ""}}},
      {"what was written after the last flush is lost",
       [](const fs::path& r) {
         append(r / "P/old", "-more");
         write_file(r / "P/a", "data", true);
         append(r / "P/a", "-more");
         flush_folder(r / "P");
       },
       {{"P/old", "old"}, {"P/a", "data"}}},
      {"a rename waits for its folder's flush",
       [](const fs::path& r) { fs::rename(r / "P/old", r / "P/new"); },
       {{"P/old", "old"}, {"P/new", "missing"}}},
      {"a rename across folders with only the target's folder flushed: under both names",
       [](const fs::path& r) {
         fs::rename(r / "P/old", r / "Q/old");
         flush_folder(r / "Q");
       },
       {{"P/old", "old"}, {"Q/old", "old"}}},
      {"a rename across folders with only the source's folder flushed: under neither",
       [](const fs::path& r) {
         fs::rename(r / "P/old", r / "Q/old");
         flush_folder(r / "P");
       },
       {{"P/old", "missing"}, {"Q/old", "missing"}}},
      {"a removal waits for its folder's flush",
       [](const fs::path& r) { fs::remove(r / "P/old"); },
       {{"P/old", "old"}}},
      {"a new folder needs its parent's flush",
       [](const fs::path& r) {
         fs::create_directory(r / "P/N");
         write_file(r / "P/N/a", "data", true);
         flush_folder(r / "P/N");
       },
       {{"P/N/a", "missing"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.format();
    fs::create_directories(disk.path() / "P");
    fs::create_directories(disk.path() / "Q");
    write_file(disk.path() / "P/old", "old", false);
    disk.sync();
    c.steps(disk.path());
    disk.reset();
    for (const auto& [name, want] : c.after) EXPECT_EQ(state_of(disk.path() / name), want) << name;
  }
}

TEST(PowerCutDisk, CutsAfterTheArmedFlushRefusesReplacingRenamesAndReadsDirect) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path p = disk.path();
  write_file(p / "a", "first", true);
  write_file(p / "b", "second", true);
  // RENAME_NOREPLACE is honoured: the name that is there stays.
  EXPECT_EQ(::syscall(SYS_renameat2, AT_FDCWD, (p / "a").c_str(), AT_FDCWD, (p / "b").c_str(),
                      RENAME_NOREPLACE),
            -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::read_file(p / "b"), "second");
  // O_DIRECT is accepted and reads what was written.
  {
    Fd fd(::open((p / "a").c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    ASSERT_TRUE(fd) << std::strerror(errno);
    void* buf = nullptr;
    ASSERT_EQ(::posix_memalign(&buf, 4096, 4096), 0);
    EXPECT_EQ(::read(fd.get(), buf, 4096), 5);
    EXPECT_EQ(std::string_view(static_cast<char*>(buf), 5), "first");
    std::free(buf);
  }

  // The second flush from now is the last one the disk takes.
  disk.cut_after_flush(2);
  flush_folder(p);
  write_file(p / "c", "third", true);
  EXPECT_EQ(disk.status(), "flushes 2 cut yes after: fsync /c");
  struct stat st {};
  EXPECT_EQ(::stat((p / "a").c_str(), &st), -1);
  EXPECT_EQ(errno, EIO);
  disk.reset();
  EXPECT_EQ(state_of(p / "a"), "first");
  EXPECT_EQ(state_of(p / "b"), "second");
  EXPECT_EQ(state_of(p / "c"), "missing");  // its data was flushed, its name never
}

// Folders the ingest makes for its copies survive the power cut with everything above them.
TEST(DurableFolders, NewFoldersAndTheirParentsAreFlushed) {
  test::PowerCutDisk disk;
  KORVEL_REQUIRE_MOUNT(disk);
  const fs::path p = disk.path();
  fs::create_directories(p / "Shuttle");
  disk.sync();
  ASSERT_TRUE(files::create_dirs_durable(p / "Shuttle/A001/CLIPS"));
  ASSERT_TRUE(files::create_dirs_durable(p / "Shuttle/A001/CLIPS"));  // there: nothing to do
  EXPECT_EQ(disk.flushes(), 2u);
  ASSERT_TRUE(files::create_dirs_durable(p / "Shuttle/A001/AUDIO/"));
  disk.reset();
  EXPECT_TRUE(fs::is_directory(p / "Shuttle/A001/CLIPS"));
  EXPECT_TRUE(fs::is_directory(p / "Shuttle/A001/AUDIO"));
  // A file in the way is refused, not taken for a folder.
  write_file(p / "Shuttle/file", "x", true);
  EXPECT_EQ(files::create_dirs_durable(p / "Shuttle/file/sub").error().code, ENOTDIR);
}
