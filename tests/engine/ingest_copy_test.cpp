// The streaming copy on real files: every mode to one and two destinations, checked against
// Debian's xxhsum; failures that must leave nothing behind; targets that must never be replaced;
// a full tmpfs; the O_DIRECT path, its read-ahead and its fallback; the pipeline whose read-backs
// overlap the next file's copy; a killed copy.
#include "engine/ingest/copy.hpp"
#include "engine/util/display_text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::ingest::copy {
namespace {

namespace fs = std::filesystem;
using settings::Verification;
using test::TempDir;

// The standard fixes the sequence mt19937 gives for a seed, so a size and seed yield the same
// bytes in each run and a failure can be repeated. Tests with two files pass different seeds, so
// that bytes of one file landing in the other are noticed.
std::string random_bytes(size_t n, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Describes a file that must already exist, since fs::file_size throws otherwise. The modified
// time is a fixed stamp rather than the file's real one, so a copy carrying it must have taken it
// from this plan; its nonzero nanoseconds reveal a copy that keeps whole seconds only.
camera::SourceFile source_file(const fs::path& p, MediaKind kind = MediaKind::Video) {
  camera::SourceFile f;
  f.path = p;
  f.stem = p.stem().string();
  // extension() includes the dot, so ".MOV" becomes "MOV". A name without an extension takes
  // substr(0) of an empty string, because substr(1) on it would throw.
  f.ext = p.extension().string().substr(p.has_extension() ? 1 : 0);
  f.size = fs::file_size(p);
  f.modified = FileTime{1700000000, 123456789};
  f.kind = kind;
  return f;
}

PlannedCopy planned(const camera::SourceFile& f, const fs::path& target) {
  return PlannedCopy{f, target, fs::path(target).replace_extension("xmp"), false};
}

// Asks a separate program, so a mistake in the engine's own hashing cannot confirm itself. The
// output begins with the 16 hex digits of the hash, and the rest of the line is cut off. The check
// is an EXPECT because gtest's ASSERT macros do not compile in a function that returns a value.
std::string xxhsum(const fs::path& p) {
  auto r = test::run_capture({"xxhsum", "-q", "-H64", "--", p.string()});
  EXPECT_EQ(r.status, 0) << "xxhsum failed on " << p;
  return r.out.substr(0, 16);
}

// Keeps the nanoseconds, so comparing with the planned FileTime is exact. If stat fails, the test
// is marked failed and a zero time is returned.
FileTime mtime_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return FileTime{st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

// Files in a tree other than folders: what a copy left behind.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a root that does not exist gives the end iterator instead of an
  // exception. An empty result therefore means "no files", whether or not the folder was ever
  // created.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), root).string());
  }
  // Directory order is unspecified; sorting lets callers compare with a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns 0 when statfs fails, which differs from TMPFS_MAGIC, so an unknown file system counts as
// "not a tmpfs" for the callers.
long fs_type(const fs::path& p) {
  struct statfs s {};
  return ::statfs(p.c_str(), &s) == 0 ? static_cast<long>(s.f_type) : 0;
}

// The machine's disk: the temporary folder, or the build folder when /tmp is a tmpfs (empty when
// that is not known).
fs::path disk_folder(const TempDir& t) {
  if (fs_type(t.path()) != TMPFS_MAGIC) return t.path();
  const char* build = std::getenv("KORVEL_BUILD_DIR");
  return build ? fs::path(build) : fs::path();
}

// Flips one byte of a flushed file on the device, as a bad cable or cell would.
void flip_byte(const fs::path& p) {
  // The file must be longer than 4242 bytes, or the pread below returns 0 and the assertion fails.
  // A failed ASSERT leaves this helper, not the test that called it.
  int fd = ::open(p.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, 4242), 1);
  // XOR with 0xFF changes the byte whatever it was; a constant could happen to equal the old
  // value.
  b = static_cast<char>(b ^ 0xFF);
  // The change is synced right after the write, so a read that goes past the page cache meets it
  // too.
  ASSERT_EQ(::pwrite(fd, &b, 1, 4242), 1);
  ::fsync(fd);
  ::close(fd);
}

// One row of the table below: how to verify, whether a checksum is asked for, the source's length
// in bytes and the number of destinations.
struct ModeCase {
  Verification mode;
  // Matters for Transfer alone: the other two modes are expected to report a checksum even when
  // this is false.
  bool hashing;
  size_t size;
  size_t dests;
};

class CopyModes : public ::testing::TestWithParam<ModeCase> {};

// Runs once per ModeCase and compares content, hash, modified time and the reported progress, so
// an error in one of them cannot hide behind the others.
TEST_P(CopyModes, CopiesEveryByteToEveryDestinationAndReportsWhatWasRead) {
  const ModeCase c = GetParam();
  TempDir t;
  const std::string bytes = random_bytes(c.size);
  const auto src = t.write("card/A001.MOV", bytes);
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies;
  // Gives dest0/Clips/A001.MOV, dest1/Clips/A001.MOV and so on. Just the first folder is made
  // beforehand, for the stale .part, so in the cases with two destinations the copy has to create
  // the missing parents of the second.
  for (size_t d = 0; d < c.dests; ++d) {
    copies.push_back(planned(file, t / fmt::format("dest{}/Clips/A001.MOV", d)));
  }
  // A stale .part of an interrupted earlier ingest is replaced.
  fs::create_directories(copies[0].target.parent_path());
  { std::ofstream(part_path(copies[0].target)) << "stale"; }

  // Both keep what the latest progress call said, so the checks further down see the final totals.
  // They index last_written, which means the callback has to run at least once, for the 0-byte
  // cases as well.
  uint64_t last_read = 0;
  std::vector<uint64_t> last_written;
  auto r = copy_file(copies, std::nullopt, c.mode, c.hashing,
                     [&](uint64_t read, const std::vector<uint64_t>& w) {
                       last_read = read;
                       last_written = w;
                     });
  ASSERT_TRUE(r.has_value()) << r.error().error.text();
  ASSERT_EQ(r->results.size(), c.dests);
  // Transfer without hashing is the one combination that must come back without a checksum; an
  // absent value is expected there, not a zero.
  const bool hashes = c.hashing || c.mode != Verification::Transfer;
  ASSERT_EQ(r->xxh64.has_value(), hashes);
  if (hashes) {
    // Padding to 16 digits matters: a hash with leading zeros would otherwise be shorter than the
    // text xxhsum prints.
    EXPECT_EQ(fmt::format("{:016x}", *r->xxh64), xxhsum(src));
  }
  EXPECT_EQ(last_read, c.size);
  // A destination's progress counts bytes written plus bytes read back. Three chunks with
  // SourceAndDestination end at six chunks per destination; with Transfer or Source the total is
  // just the file's size, so the second read of the source is not counted here.
  const uint64_t per_dest = c.mode == Verification::SourceAndDestination ? 2 * c.size : c.size;
  for (size_t d = 0; d < c.dests; ++d) {
    ASSERT_TRUE(r->results[d].has_value()) << r->results[d].error().text();
    EXPECT_EQ(test::read_file(copies[d].target), bytes);
    EXPECT_EQ(xxhsum(copies[d].target), xxhsum(src));
    EXPECT_EQ(mtime_of(copies[d].target), file.modified);
    EXPECT_FALSE(fs::exists(part_path(copies[d].target)));
    EXPECT_EQ(last_written[d], per_dest);
  }
}

// Each mode gets an empty file, where no data passes through at all. The other sizes sit around
// the chunk: below one, one byte over, two and a bit, and exactly three, where the last chunk is a
// full one.
INSTANTIATE_TEST_SUITE_P(
    All, CopyModes,
    ::testing::Values(ModeCase{Verification::Transfer, false, 0, 1},
                      ModeCase{Verification::Transfer, true, 1000, 2},
                      ModeCase{Verification::Transfer, false, chunk_size * 2 + 17, 2},
                      ModeCase{Verification::Source, false, 0, 2},
                      ModeCase{Verification::Source, true, chunk_size + 1, 2},
                      ModeCase{Verification::SourceAndDestination, true, 0, 1},
                      ModeCase{Verification::SourceAndDestination, false, chunk_size * 3, 2}));

// Damages the .part in p between its write and its read-back. The failure must stay with that
// destination: the call as a whole succeeds and b keeps its copy.
TEST(Copy, CorruptedReadBackRemovesOnlyThatCopy) {
  TempDir t;
  const auto src = t.write("card/A001.MOV", random_bytes(chunk_size + 99));
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, t / "p/A001.MOV"), planned(file, t / "b/A001.MOV")};
  Hooks hooks;
  hooks.before_read_back = [&](const fs::path& part) {
    // The hook is called for b's .part as well, and that one must pass through unharmed.
    if (part.parent_path() != copies[0].target.parent_path()) return;
    flip_byte(part);
  };
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {}, hooks);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->results[0].has_value());
  EXPECT_TRUE(is_invalid_data(r->results[0].error()));
  EXPECT_TRUE(r->results[0].error().text().starts_with("Checksum mismatch: XXH64 "));
  // The message ends with the source's hash, the same value the result carries, so the text can be
  // checked without knowing what the damaged copy hashed to.
  EXPECT_TRUE(
      r->results[0].error().text().ends_with(fmt::format(", the source has {:016x}", *r->xxh64)));
  EXPECT_TRUE(files_under(t / "p").empty()) << "neither a final name nor a .part may remain";
  ASSERT_TRUE(r->results[1].has_value());
  EXPECT_EQ(xxhsum(copies[1].target), xxhsum(src));
}

TEST(Copy, ReadBackHappensBeforeTheFinalNameExists) {
  TempDir t;
  const auto src = t.write("card/A.MOV", random_bytes(5000));
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, t / "p/A.MOV")};
  // Starts as true, so the test also fails if the hook is not called at all.
  bool target_existed = true;
  Hooks hooks;
  hooks.before_read_back = [&](const fs::path&) { target_existed = fs::exists(copies[0].target); };
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {}, hooks);
  ASSERT_TRUE(r && r->results[0]);
  EXPECT_FALSE(target_existed);
}

// The foreign file takes the name while data is still being copied. It must keep its content, our
// .part must go, and the other destination must be unaffected.
TEST(Copy, TargetThatAppearsDuringTheCopyIsNeverReplaced) {
  TempDir t;
  const auto src = t.write("card/A001.MOV", random_bytes(chunk_size * 2 + 5));
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, t / "p/A001.MOV"), planned(file, t / "b/A001.MOV")};
  bool created = false;
  auto r = copy_file(copies, std::nullopt, Verification::Transfer, true,
                     [&](uint64_t read, const std::vector<uint64_t>&) {
                       // Waits until something has been read, so the name was free when the copy
                       // began, and acts once, since progress is reported repeatedly.
                       if (created || read == 0) return;
                       created = true;
                       t.write("p/A001.MOV", "another program's file");
                     });
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->results[0].has_value());
  EXPECT_TRUE(is_already_exists(r->results[0].error()));
  EXPECT_EQ(r->results[0].error().text(), (t / "p/A001.MOV").string() + " appeared during ingest");
  EXPECT_EQ(test::read_file(t / "p/A001.MOV"), "another program's file");
  // Listing the whole folder proves more than the content check above: no .part is left next to
  // the other program's file.
  EXPECT_EQ(files_under(t / "p"), std::vector<std::string>{"A001.MOV"});
  EXPECT_TRUE(r->results[1].has_value());
}

// Copies to `root`/p and `root`/b while another program takes p's name after the check, just
// before the rename: only the no-replace rename stands between its file and ours.
void expect_target_that_appears_after_the_check_is_kept(const fs::path& root) {
  // The caller runs this on two file systems; the trace puts the folder into a failure message,
  // which would otherwise look the same for both.
  SCOPED_TRACE(root.string());
  TempDir card;
  // The source has a temporary folder of its own, so `root` holds nothing but what this copy and
  // the hook put there.
  const auto file = source_file(card.write("A.MOV", random_bytes(5000)));
  std::vector<PlannedCopy> copies{planned(file, root / "p/A.MOV"), planned(file, root / "b/A.MOV")};
  Hooks hooks;
  std::vector<fs::path> checked;
  hooks.before_rename = [&](const fs::path& target) {
    checked.push_back(target);
    // A plain ofstream creates the file under the final name. A rename that replaces would
    // silently destroy it, and the "theirs" check below would then find our bytes.
    if (target == copies[0].target) std::ofstream(target) << "theirs";
  };
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {}, hooks);
  ASSERT_TRUE(r.has_value());
  // The hook must have run once for each destination, in the order of `copies`. That p's name is
  // lost does not stop b from getting its turn.
  EXPECT_EQ(checked, (std::vector<fs::path>{copies[0].target, copies[1].target}));
  ASSERT_FALSE(r->results[0].has_value());
  EXPECT_TRUE(is_already_exists(r->results[0].error()));
  EXPECT_EQ(r->results[0].error().text(), copies[0].target.string() + " appeared during ingest");
  EXPECT_EQ(test::read_file(copies[0].target), "theirs");
  EXPECT_EQ(files_under(root / "p"), std::vector<std::string>{"A.MOV"});
  ASSERT_TRUE(r->results[1].has_value());
  EXPECT_EQ(test::read_file(copies[1].target), test::read_file(file.path));
}

TEST(Copy, ATargetThatAppearsAfterTheCheckIsNeverReplaced) {
  TempDir disk;
  expect_target_that_appears_after_the_check_is_kept(disk.path());
  // Mounted after the first run, so the check on the temporary folder has been done before the
  // mount is required. The second run matters because renaming without replacing is supported per
  // file system.
  test::ScratchMount mem("tmpfs", "size=4m");
  KORVEL_REQUIRE_MOUNT(mem);
  expect_target_that_appears_after_the_check_is_kept(mem.path());
}

TEST(Copy, NamesUpTo255BytesAreCopied) {
  TempDir t;
  const auto src = t.write("card/A.MOV", "clip");
  // Linux file systems commonly allow 255 bytes in a name. Adding ".part" to 250 bytes gives
  // exactly 255, while 251 would need 256, so 250 and 251 lie on either side of the switch to a
  // short .part name; 255 is the longest target possible.
  for (size_t len : {250u, 251u, 255u}) {
    SCOPED_TRACE(len);
    auto file = source_file(src);
    // The four bytes of ".MOV" are part of the length: 251 becomes 247 times 'n' plus the
    // extension.
    const std::string name = std::string(len - 4, 'n') + ".MOV";
    std::vector<PlannedCopy> copies{planned(file, t / "p" / name), planned(file, t / "b" / name)};
    auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {});
    ASSERT_TRUE(r.has_value()) << r.error().error.text();
    for (size_t d = 0; d < copies.size(); ++d) {
      ASSERT_TRUE(r->results[d].has_value()) << r->results[d].error().text();
      EXPECT_EQ(test::read_file(copies[d].target), "clip");
    }
    fs::remove_all(t / "p");
    fs::remove_all(t / "b");
  }
}

TEST(PartPath, PlainForNamesThatFitAndShortAndHiddenForLongerOnes) {
  const fs::path dir = "/media/SHUTTLE/Day1";
  EXPECT_EQ(part_path(dir / "A001.MOV"), dir / "A001.MOV.part");
  // 250 + 5 bytes of ".part" = 255 still fits; 251 + 5 = 256 does not.
  const std::string fits(250, 'x'), too_long(251, 'x');
  EXPECT_EQ(part_path(dir / fits), dir / (fits + ".part"));
  const fs::path p = part_path(dir / too_long);
  EXPECT_EQ(p.parent_path(), dir);
  EXPECT_TRUE(p.filename().native().starts_with(".korvel-")) << p;
  EXPECT_TRUE(p.filename().native().ends_with(".part")) << p;
  // ".korvel-" takes 8 characters and ".part" 5, which leaves 16 in between to tell one target
  // from another.
  EXPECT_EQ(p.filename().native().size(), 29u);
  // The same for the same target (a stale one is found and replaced), another for another name.
  EXPECT_EQ(part_path(dir / too_long), p);
  // Two long names in one folder must not share a .part, or their copies would overwrite each
  // other.
  EXPECT_NE(part_path(dir / std::string(252, 'x')), p);
  // The short name depends on the file name and not on the folder, so the same clip has the same
  // .part name at each destination.
  EXPECT_EQ(part_path(fs::path("/other") / too_long).filename(), p.filename());
}

// A source that does not read as its planned size is the card's fault: the copy fails as a read
// of the source, and no destination keeps anything.
TEST(Copy, SourceThatChangesSizeFailsEveryDestinationAndLeavesNothing) {
  // Either field may be zero. The two together cover a plan that was wrong from the start and a
  // file altered under the reader.
  struct Case {
    const char* name;
    int64_t planned_delta;  // planned size minus the real size
    int64_t change;         // bytes appended (+) or cut (-) while copying
  };
  for (const Case c : {Case{"changed since planning", 10, 0}, Case{"shrinks mid-copy", 0, -1000},
                       Case{"grows mid-copy", 0, 1000}}) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const auto src = t.write("card/A.MOV", random_bytes(chunk_size * 2 + 100));
    auto file = source_file(src);
    const uint64_t real = file.size;
    // The delta is signed and the size is not, so the sum is made in int64_t and converted back.
    // With a delta of 10 the plan claims ten bytes more than the card holds.
    file.size = static_cast<uint64_t>(static_cast<int64_t>(real) + c.planned_delta);
    std::vector<PlannedCopy> copies{planned(file, t / "p/A.MOV"), planned(file, t / "b/A.MOV")};
    bool changed = false;
    auto r = copy_file(copies, std::nullopt, Verification::Transfer, true,
                       [&](uint64_t read, const std::vector<uint64_t>&) {
                         // Resizes once, after the first bytes have been reported. The case with
                         // no change leaves the file alone and relies on the wrong plan instead.
                         if (changed || c.change == 0 || read == 0) return;
                         changed = true;
                         fs::resize_file(
                             src, static_cast<uint64_t>(static_cast<int64_t>(real) + c.change));
                       });
    // The outer error stands for a failed source. A destination's failure sits in `results`
    // instead, with the call itself succeeding, as other tests here check.
    ASSERT_FALSE(r.has_value());
    // The bytes the source can really give. For "changed since planning" that is the real size, so
    // the message reads "ends after" the real size "of its" real size plus ten.
    const uint64_t got = static_cast<uint64_t>(static_cast<int64_t>(real) + c.change);
    // A file that shrinks or grows while it is read changed on the card; one that reads short of
    // its plan without changing is a card that gives less than it said.
    if (c.change != 0) {
      EXPECT_EQ(r.error().error.text(), "changed on the card while it was copied");
      EXPECT_EQ(r.error().change, SourceChange::Changed);
    } else {
      EXPECT_EQ(r.error().error.text(),
                fmt::format("the card's file ends after {} of its {} bytes",
                            display_text::thousands(got), display_text::thousands(file.size)));
      EXPECT_EQ(r.error().change, SourceChange::None);
    }
    EXPECT_TRUE(files_under(t / "p").empty());
    EXPECT_TRUE(files_under(t / "b").empty());
  }
}

TEST(Copy, UnreadableSourceFailsEveryWriterAndRemovesTheirParts) {
  TempDir t;
  fs::create_directories(t / "card/NOTAFILE.MOV");  // opens, but every read fails (EISDIR)
  // Filled in by hand, because source_file asks fs::file_size, which is meant for regular files
  // and not for a directory.
  camera::SourceFile file;
  file.path = t / "card/NOTAFILE.MOV";
  file.size = 10;
  std::vector<PlannedCopy> copies{planned(file, t / "p/X.MOV"), planned(file, t / "b/X.MOV")};
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {});
  ASSERT_FALSE(r.has_value());
  // Zero is a real position, the first read having failed, and differs from the absent offset
  // expected for the vanished file below.
  EXPECT_EQ(r.error().offset, 0u);
  EXPECT_EQ(r.error().error.code, EISDIR);
  EXPECT_TRUE(files_under(t / "p").empty());
  EXPECT_TRUE(files_under(t / "b").empty());

  // A source that vanished before it was opened: no offset.
  auto vanished = source_file(t.write("card/GONE.MOV", "x"));
  // Removed only after source_file has measured it, so the plan is valid and the opening is what
  // fails.
  fs::remove(vanished.path);
  auto r2 = copy_file(std::vector{planned(vanished, t / "p/GONE.MOV")}, std::nullopt,
                      Verification::Transfer, false, {});
  ASSERT_FALSE(r2.has_value());
  EXPECT_FALSE(r2.error().offset.has_value());
  EXPECT_TRUE(r2.error().error.is_not_found());
}

// The exception has to reach the caller of copy_file, and by then the .part must be gone: the
// folder is examined directly after the throw.
TEST(Copy, ThrowingProgressCallbackEndsTheWritersWithoutACopy) {
  TempDir t;
  // With five chunks the callback can throw while there is still data to copy, so this covers
  // stopping in the middle; the next test covers the end.
  const auto src = t.write("card/A.MOV", random_bytes(chunk_size * 5));
  std::vector<PlannedCopy> copies{planned(source_file(src), t / "p/A.MOV")};
  EXPECT_THROW(copy_file(copies, std::nullopt, Verification::Transfer, true,
                         [](uint64_t, const std::vector<uint64_t>&) {
                           throw std::runtime_error("the window went away");
                         }),
               std::runtime_error);
  EXPECT_TRUE(files_under(t / "p").empty());
}

TEST(Copy, ThrowingProgressWhileWritersFinishLeavesNoPart) {
  // The source is read completely; the callback fails while the writers flush and read back, so
  // the checked .part files are never given their names and must not stay behind either.
  TempDir t;
  const auto src = t.write("card/A.MOV", random_bytes(5000));
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, t / "p/A.MOV"), planned(file, t / "b/A.MOV")};
  Hooks hooks;
  // Holds each writer back for 200 ms before its read-back, which keeps the .part in place long
  // enough for a progress call to see it.
  hooks.before_read_back = [](const fs::path&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  EXPECT_THROW(copy_file(
                   copies, std::nullopt, Verification::SourceAndDestination, true,
                   [&](uint64_t read, const std::vector<uint64_t>&) {
                     // Throws only once the source is fully read while p's .part still exists.
                     // Without the second condition the throw could come before there is anything
                     // to clean up, and the test would prove less.
                     if (read == file.size && fs::exists(part_path(copies[0].target))) {
                       throw std::runtime_error("the window went away");
                     }
                   },
                   hooks),
               std::runtime_error);
  EXPECT_TRUE(files_under(t / "p").empty());
  EXPECT_TRUE(files_under(t / "b").empty());
}

TEST(Copy, SourceReadingDifferentlyTheSecondTimeLeavesNoCopyAnywhere) {
  TempDir t;
  std::string bytes = random_bytes(chunk_size + 10);
  const auto src = t.write("card/A.MOV", bytes);
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, t / "p/A.MOV"), planned(file, t / "b/A.MOV")};
  bool flipped = false;
  // Source is the mode that reads the card's file a second time to compare, so it is the one a
  // change between two reads concerns.
  auto r = copy_file(copies, std::nullopt, Verification::Source, true,
                     [&](uint64_t read, const std::vector<uint64_t>&) {
                       if (flipped || read != bytes.size()) return;
                       flipped = true;  // everything was read once; the second read differs
                       // Overwriting one byte in place keeps the length, so comparing sizes alone
                       // would not notice this change.
                       int fd = ::open(src.c_str(), O_WRONLY);
                       ASSERT_EQ(::pwrite(fd, "!", 1, 77), 1);
                       ::close(fd);
                     });
  // Written to as its last byte was read: the file changed while it was read, caught before
  // the second read.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().change, SourceChange::Changed);
  EXPECT_EQ(r.error().error.text(), "changed on the card while it was copied");
  EXPECT_TRUE(files_under(t / "p").empty());
  EXPECT_TRUE(files_under(t / "b").empty());
}

TEST(Copy, EveryDestinationFailingStopsReadingAndSkipsTheSecondRead) {
  TempDir t;
  const auto src = t.write("card/A.MOV", random_bytes(chunk_size * 4));
  const auto file = source_file(src);
  // Plain files take the names p and b, so neither destination folder can be created and both
  // copies fail whatever user runs the test.
  t.write("p", "a file where the folder should be");
  t.write("b", "a file where the folder should be");
  std::vector<PlannedCopy> copies{planned(file, t / "p/A.MOV"), planned(file, t / "b/A.MOV")};
  uint64_t last_read = 0;
  auto r = copy_file(copies, std::nullopt, Verification::Source, true,
                     [&](uint64_t read, const std::vector<uint64_t>&) { last_read = read; });
  ASSERT_TRUE(r.has_value()) << "the destinations failed, not the source";
  for (const auto& res : r->results) EXPECT_FALSE(res.has_value());
  // Reading on would be wasted work without a destination left, so the last reported position must
  // lie short of the four chunks. That also rules out a second read of the source, which would
  // follow a complete first one.
  EXPECT_LT(last_read, file.size);
  EXPECT_FALSE(r->xxh64.has_value()) << "a checksum of part of the file is no checksum";
}

TEST(Copy, DestinationRemovedMidFileFailsOnlyThere) {
  TempDir t;
  // Six chunks: with two queued per destination the reader cannot finish before the writer wrote.
  const auto src = t.write("card/A.MOV", random_bytes(chunk_size * 6));
  const auto file = source_file(src);
  // The extra folder "sub" lets the whole tree above the .part disappear, so its parent is gone
  // too, not just the file.
  std::vector<PlannedCopy> copies{planned(file, t / "p/sub/A.MOV"), planned(file, t / "b/A.MOV")};
  bool removed = false;
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true,
                     [&](uint64_t, const std::vector<uint64_t>& written) {
                       if (removed || written[0] == 0) return;  // its .part exists by now
                       removed = true;
                       // On Linux an open descriptor outlives the name it was opened by, so writes
                       // may still succeed after this. The loss then has to be noticed when the
                       // .part is next needed by its name.
                       fs::remove_all(t / "p");
                     });
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->results[0].has_value());
  EXPECT_FALSE(fs::exists(t / "p/sub/A.MOV"));
  ASSERT_TRUE(r->results[1].has_value());
  EXPECT_EQ(xxhsum(copies[1].target), xxhsum(src));
}

TEST(Copy, FullDestinationIsNoSpaceAndLeavesNoPart) {
  // 1 MiB of room against a 3 MiB source: the write must run out of space partway, after some of
  // the file has been stored.
  test::ScratchMount small("tmpfs", "size=1m");
  KORVEL_REQUIRE_MOUNT(small);
  TempDir t;
  const auto src = t.write("card/A.MOV", random_bytes(3 * 1024 * 1024));
  const auto file = source_file(src);
  std::vector<PlannedCopy> copies{planned(file, small.path() / "Clips/A.MOV"),
                                  planned(file, t / "b/A.MOV")};
  auto r = copy_file(copies, std::nullopt, Verification::SourceAndDestination, true, {});
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->results[0].has_value());
  EXPECT_TRUE(is_no_space(r->results[0].error())) << r->results[0].error().text();
  // Counts files and not folders, so an empty Clips folder may remain; the partial data may not.
  EXPECT_TRUE(files_under(small.path()).empty());
  ASSERT_TRUE(r->results[1].has_value());
  EXPECT_EQ(xxhsum(copies[1].target), xxhsum(src));
}

TEST(HashUncached, BypassesTheCacheOnDiskAndFallsBackWhereODirectIsRefused) {
  // If chunk_size is a multiple of 4096, the 4097 extra bytes end one byte past a 4096-byte
  // boundary. O_DIRECT wants aligned lengths, so the odd tail is part of what is tested.
  const std::string bytes = random_bytes(chunk_size + 4097);
  const uint64_t expected = xxh64(bytes.data(), bytes.size());

  TempDir t;
  const fs::path disk_dir = disk_folder(t);
  ASSERT_FALSE(disk_dir.empty()) << "no KORVEL_BUILD_DIR while /tmp is a tmpfs";
  // The process id keeps parallel runs apart when they share the build folder.
  const fs::path on_disk = disk_dir / fmt::format("hash-direct-{}.bin", ::getpid());
  { std::ofstream(on_disk, std::ios::binary) << bytes; }
  // Starting at 5 shows that the hash adds to the counter and does not set it: the end value must
  // be 5 plus the file's size.
  std::atomic<uint64_t> counter{5};
  ReadPath path{};
  auto h = hash_uncached(on_disk, counter, &path);
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // file in the build folder.
  fs::remove(on_disk);
  ASSERT_TRUE(h.has_value()) << h.error().text();
  EXPECT_EQ(*h, expected);
  EXPECT_EQ(counter.load(), 5 + bytes.size());
  // Whether tmpfs accepts O_DIRECT depends on the kernel, so the direct path is demanded only on
  // other file systems.
  if (fs_type(disk_dir) != TMPFS_MAGIC) {
    EXPECT_EQ(path, ReadPath::Direct);
  }

  // A file system that refuses O_DIRECT (ramfs; tmpfs too before Linux 6.6, FUSE exFAT/NTFS).
  test::ScratchMount mem("ramfs", "");
  KORVEL_REQUIRE_MOUNT(mem);
  const fs::path in_mem = mem.path() / "hash-fallback.bin";
  { std::ofstream(in_mem, std::ios::binary) << bytes; }
  counter = 0;
  // `path` is used again with the earlier result still in it, so the call has to overwrite it for
  // the check below to pass.
  h = hash_uncached(in_mem, counter, &path);
  ASSERT_TRUE(h.has_value()) << h.error().text();
  EXPECT_EQ(*h, expected);
  EXPECT_EQ(counter.load(), bytes.size());
  EXPECT_EQ(path, ReadPath::DroppedCache);

  // A file that cannot be opened gives an error instead of a hash. The third argument is left out
  // here; it is optional.
  EXPECT_FALSE(hash_uncached(t / "missing", counter).has_value());
}

// The read-ahead reads blocks in a ring of buffers, in any order, while the hash takes them in
// order: sizes around its block and its ring, on the disk (O_DIRECT) and on a file system that
// refuses O_DIRECT.
TEST(HashUncached, ReadsAheadOnDiskAndGivesTheSameHashAtEverySize) {
  constexpr size_t block = uncached_read_size;
  // One more than uncached_reads. The sizes below are multiples of this count so that they end at,
  // or just past, a full turn of the ring.
  constexpr size_t ring = uncached_reads + 1;
  // block - 1 ends inside the first block; ring * block fills the ring exactly once and one byte
  // more wraps around to its first buffer; 3 * ring * block goes round three times. If block is a
  // multiple of 4096, the last size ends one byte past a 4096-byte boundary.
  const size_t sizes[] = {block - 1,        block,           block + 1,
                          block + 4096,     ring * block,    ring * block + 1,
                          3 * ring * block, 5 * block + 777, 2 * ring * block - 4095};
  TempDir t;
  const fs::path disk_dir = disk_folder(t);
  ASSERT_FALSE(disk_dir.empty()) << "no KORVEL_BUILD_DIR while /tmp is a tmpfs";
  test::ScratchMount mem("ramfs", "");
  KORVEL_REQUIRE_MOUNT(mem);
  uint32_t seed = 1;
  for (const size_t size : sizes) {
    // Random content makes the blocks differ from each other, so hashing them in the wrong order,
    // or a buffer refilled too early, gives another hash. A new seed per size also keeps data of
    // the previous round from matching.
    const std::string bytes = random_bytes(size, ++seed);
    const uint64_t expected = xxh64(bytes.data(), bytes.size());
    for (const fs::path& dir : {disk_dir, mem.path()}) {
      const fs::path f = dir / fmt::format("read-ahead-{}.bin", ::getpid());
      { std::ofstream(f, std::ios::binary) << bytes; }
      std::atomic<uint64_t> counter{0};
      ReadPath path{};
      auto h = hash_uncached(f, counter, &path);
      // Comes before the assertions so that a failure leaves nothing behind, and frees the memory
      // on ramfs, which has no size limit of its own.
      fs::remove(f);
      ASSERT_TRUE(h.has_value()) << size << " in " << dir << ": " << h.error().text();
      EXPECT_EQ(*h, expected) << size << " in " << dir;
      EXPECT_EQ(counter.load(), size) << size << " in " << dir;
      if (dir == mem.path()) {
        EXPECT_EQ(path, ReadPath::DroppedCache);
      } else if (fs_type(dir) != TMPFS_MAGIC) {
        EXPECT_EQ(path, ReadPath::Direct);
      }
    }
  }
}

// Two destinations of one file, on run destinations 0 and 1.
std::vector<std::pair<size_t, PlannedCopy>> pair_of(const camera::SourceFile& f, const fs::path& p,
                                                    const fs::path& b) {
  // The number in front is the run destination; Pipeline::written is asked by that number, while
  // `results` follows the order of this list.
  return {{0, planned(f, p)}, {1, planned(f, b)}};
}

TEST(Pipeline, ReadBackRunsWhileTheNextFileIsCopiedAndNamesOnlyAfterIt) {
  TempDir t;
  // Different seeds and lengths, so contents or byte counts swapped between the two files would be
  // noticed.
  const std::string first = random_bytes(chunk_size + 5, 1);
  const std::string second = random_bytes(chunk_size * 2 + 9, 2);
  const auto a = source_file(t.write("card/A.MOV", first));
  const auto b = source_file(t.write("card/B.MOV", second));
  const auto copies_a = pair_of(a, t / "p/A.MOV", t / "b/A.MOV");
  const auto copies_b = pair_of(b, t / "p/B.MOV", t / "b/B.MOV");

  // A's read-backs wait until B's copies are flushed: without the overlap they would wait in
  // vain (and give up after a while).
  std::mutex mu;
  std::condition_variable cv;
  size_t b_flushed = 0;
  std::atomic<bool> overlapped{true};
  std::atomic<int> a_read_backs_ended{0};
  std::atomic<bool> named_early{false};
  Hooks hooks;
  hooks.before_read_back = [&](const fs::path& part) {
    if (part.filename() != "A.MOV.part") return;
    std::unique_lock lock(mu);
    // Waits for both of B's flushes, one per destination. At the time limit wait_for returns the
    // predicate, still false, so a pipeline that does not overlap fails the test after the wait
    // instead of hanging.
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return b_flushed == 2; })) {
      overlapped = false;
    }
    ++a_read_backs_ended;  // the read-back itself follows; its end is seen by the name
  };
  hooks.durable = [&](Durable step, const fs::path& p) {
    if (step == Durable::FileFlushed && p.filename() == "B.MOV.part") {
      {
        // The count changes under the mutex the waiter holds while testing it, so the wake-up
        // cannot fall between its test and its sleep. The inner braces release the lock before
        // notify_all.
        std::lock_guard lock(mu);
        ++b_flushed;
      }
      cv.notify_all();
    }
    // Fewer than two read-backs let go at the moment A gets a name means that name was given on
    // the strength of the write alone.
    if (step == Durable::Named && p.filename() == "A.MOV" && a_read_backs_ended.load() < 2) {
      named_early = true;
    }
  };
  // Declared after the mutex, the condition variable and the counters, so it is destroyed before
  // them. The hooks hold references to those, and work still running in the pipeline may call the
  // hooks.
  Pipeline pipe(2, hooks);
  // Has to return while A's read-backs are still blocked in the hook, or B's copy could not start.
  ASSERT_TRUE(pipe.copy(copies_a, std::nullopt, Verification::SourceAndDestination, true, {}));
  // The argument is how many files may stay in flight. A is the only one, so nothing needs to be
  // waited for or handed back.
  EXPECT_TRUE(pipe.collect(1, {}).empty()) << "A is still reading back";
  EXPECT_FALSE(fs::exists(copies_a[0].second.target));
  ASSERT_TRUE(pipe.copy(copies_b, std::nullopt, Verification::SourceAndDestination, true, {}));
  // Two files are in flight and one may stay, so this waits for the older one, A, and finishes it;
  // B remains.
  auto done = pipe.collect(1, {});
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(overlapped.load());
  EXPECT_FALSE(named_early.load());
  EXPECT_EQ(pipe.in_flight(), 1u);
  EXPECT_FALSE(fs::exists(copies_b[0].second.target)) << "B has no name before its read-back";
  // Zero allows nothing to stay in flight, so this waits for B as well.
  auto rest = pipe.collect(0, {});
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(pipe.in_flight(), 0u);
  // The tuples hold pointers, which spares copying the results and the two byte strings into the
  // list.
  for (const auto& [copied, copies, bytes] :
       {std::tuple{&done[0], &copies_a, &first}, std::tuple{&rest[0], &copies_b, &second}}) {
    ASSERT_EQ(copied->results.size(), 2u);
    EXPECT_EQ(copied->xxh64, xxh64(bytes->data(), bytes->size()));
    for (size_t k = 0; k < 2; ++k) {
      ASSERT_TRUE(copied->results[k].has_value()) << copied->results[k].error().text();
      EXPECT_EQ(test::read_file((*copies)[k].second.target), *bytes);
      // Comparing B with a's time is correct, since source_file gives each file the same stamp.
      EXPECT_EQ(mtime_of((*copies)[k].second.target), a.modified);
    }
  }
  // Written and read back, per destination.
  for (size_t d = 0; d < 2; ++d) EXPECT_EQ(pipe.written(d), 2 * (first.size() + second.size()));
  EXPECT_EQ(files_under(t / "p"), (std::vector<std::string>{"A.MOV", "B.MOV"}));
  EXPECT_EQ(files_under(t / "b"), (std::vector<std::string>{"A.MOV", "B.MOV"}));
}

// Two ways to end without a copy: A fails its read-back at p, and B is dropped with the pipeline.
// A's good copy at b must survive both.
TEST(Pipeline, AMismatchOrAFileNeverCollectedLeavesNoCopyThere) {
  TempDir t;
  const auto a = source_file(t.write("card/A.MOV", random_bytes(chunk_size + 99, 3)));
  const auto b = source_file(t.write("card/B.MOV", random_bytes(chunk_size * 2, 4)));
  // A's read-back on p ends only after the collect has begun: its copy must not be named on the
  // strength of its write alone.
  std::atomic<bool> collecting{false};
  Hooks hooks;
  hooks.before_read_back = [&](const fs::path& part) {
    if (part != t / "p/A.MOV.part") return;
    // At most 2000 waits of 10 ms, 20 seconds in all, so a pipeline that does not get as far as
    // collecting cannot block this thread for good.
    for (int k = 0; k < 2000 && !collecting.load(); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The flag is set just before collect is called; the extra 100 ms gives collect time to begin
    // waiting before the damage is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flip_byte(part);
  };
  {
    // The inner scope ends the pipeline before the folders are examined, since its destructor is
    // what has to clear away B.
    Pipeline pipe(2, hooks);
    ASSERT_TRUE(pipe.copy(pair_of(a, t / "p/A.MOV", t / "b/A.MOV"), std::nullopt,
                          Verification::SourceAndDestination, true, {}));
    ASSERT_TRUE(pipe.copy(pair_of(b, t / "p/B.MOV", t / "b/B.MOV"), std::nullopt,
                          Verification::SourceAndDestination, true, {}));
    collecting = true;
    auto done = pipe.collect(1, {});
    ASSERT_EQ(done.size(), 1u);
    ASSERT_FALSE(done[0].results[0].has_value());
    EXPECT_TRUE(is_invalid_data(done[0].results[0].error()));
    EXPECT_TRUE(done[0].results[0].error().text().starts_with("Checksum mismatch: XXH64 "));
    ASSERT_TRUE(done[0].results[1].has_value());
    // B is never collected (the run stopped): it must not keep a .part or get a name.
  }
  EXPECT_TRUE(files_under(t / "p").empty());
  // A.MOV alone: B was written here too, but without being collected it may leave neither a name
  // nor a .part.
  EXPECT_EQ(files_under(t / "b"), (std::vector<std::string>{"A.MOV"}));
}

TEST(Pipeline, OtherModesAreCompleteAtOnceAndNeverKeptBack) {
  struct Case {
    Verification mode;
    // 1 because these modes do not read the destination back, so progress counts each byte once.
    uint64_t written_per_byte;
  };
  for (const Case c : {Case{Verification::Transfer, 1}, Case{Verification::Source, 1}}) {
    TempDir t;
    const std::string bytes = random_bytes(chunk_size + 1, 5);
    const auto a = source_file(t.write("card/A.MOV", bytes));
    Pipeline pipe(2);
    uint64_t read = 0;
    // This progress callback gets just the bytes read; what each destination wrote is asked from
    // the pipeline with written().
    ASSERT_TRUE(pipe.copy(pair_of(a, t / "p/A.MOV", t / "b/A.MOV"), std::nullopt, c.mode, true,
                          [&](uint64_t r) { read = r; }));
    EXPECT_EQ(read, bytes.size());
    // Checked before collect: without a read-back to wait for, the file gets its final name during
    // copy itself.
    EXPECT_TRUE(fs::exists(t / "p/A.MOV"));
    auto done = pipe.collect(1, {});
    // collect(1) would allow one file to stay in flight, yet a finished one is handed back all the
    // same.
    ASSERT_EQ(done.size(), 1u) << "nothing of it is left to wait for";
    for (const auto& r : done[0].results) EXPECT_TRUE(r.has_value());
    for (size_t d = 0; d < 2; ++d) EXPECT_EQ(pipe.written(d), c.written_per_byte * bytes.size());
  }
  // A source failure comes back from `copy` itself and leaves nothing.
  TempDir t;
  auto gone = source_file(t.write("card/G.MOV", random_bytes(100, 6)));
  fs::remove(gone.path);
  Pipeline pipe(2);
  auto r = pipe.copy(pair_of(gone, t / "p/G.MOV", t / "b/G.MOV"), std::nullopt,
                     Verification::SourceAndDestination, true, {});
  ASSERT_FALSE(r.has_value());
  // A file whose source failed must not be counted as in flight, or a later collect would wait for
  // it or hand it back.
  EXPECT_EQ(pipe.in_flight(), 0u);
  EXPECT_TRUE(files_under(t / "p").empty());
}

// SIGKILL cannot be caught, so no cleanup runs. What remains must be recognisable as unfinished: a
// .part, and no file under the final name.
TEST(Copy, ProcessKilledMidFileLeavesOnlyThePart) {
  TempDir t;
  const auto src = t.write("card/A.MOV", random_bytes(chunk_size * 6));
  const auto file = source_file(src);
  const PlannedCopy c = planned(file, t / "p/A.MOV");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, which skips destructors; otherwise its copy of `t` would
  // delete the folder the parent still examines.
  if (pid == 0) {
    ::close(ready[0]);
    std::vector<PlannedCopy> copies{c};
    (void)copy_file(copies, std::nullopt, Verification::SourceAndDestination, true,
                    [&](uint64_t read, const std::vector<uint64_t>& written) {
                      // Two chunks read and one written out of six: the .part surely exists by now
                      // and the copy is still far from complete.
                      if (read >= 2 * chunk_size && written[0] >= chunk_size) {
                        (void)!::write(ready[1], "x", 1);
                        // Stays inside the callback, so the copy cannot go on and finish before
                        // the parent's signal arrives.
                        for (;;) ::pause();
                      }
                    });
    ::_exit(0);
  }
  ::close(ready[1]);
  char x;
  // Blocks until the child reports. The parent has closed its own write end above, so a child that
  // ends without reporting makes read return 0, and the assertion fails instead of waiting
  // forever.
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(ready[0]);
  EXPECT_TRUE(fs::exists(part_path(c.target)));
  EXPECT_FALSE(fs::exists(c.target));
}

}  // namespace
}  // namespace korvel::ingest::copy
