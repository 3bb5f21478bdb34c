// A disk that loses what was not flushed when the power is cut: the in-memory FUSE file system
// korvel_power_cut_fs (tests/support/power_cut_fs_main.cpp says exactly what it keeps), run as a
// child process and mounted on a fresh temporary folder for the length of a test.
//
// Mounting needs /dev/fuse and root (or fusermount3). When the mount cannot be made, `mounted()` is
// false and `refusal()` says why; under CI=true that fails the test (KORVEL_REQUIRE_MOUNT),
// elsewhere it skips it. One thread at a time; the commands wait for the file system's answer.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/scratch_mount.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

class PowerCutDisk : public MountOutcome {
 public:
  struct Options {
    // Every flock on the disk succeeds and locks nothing, as on a network share that does not
    // honour locks.
    bool ignore_locks = false;
  };
  PowerCutDisk() : PowerCutDisk(Options{}) {}
  explicit PowerCutDisk(const Options& options);
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  // The mount point (the disk's root folder).
  const std::filesystem::path& path() const { return mount_point_; }

  // Cuts the power right after the `n`-th flush from now (that flush still reaches the disk):
  // from then on every operation on the disk fails with EIO.
  void cut_after_flush(uint64_t n);
  // Cuts the power now.
  void cut();
  // The file system's own account: flushes since the last arm or reset, and whether (and after
  // which flush) the power was cut, e.g. "flushes 12 cut yes after: fsync /P/C0001.MP4.part".
  std::string status();
  // The flushes counted since the last arm or reset.
  uint64_t flushes();
  // Everything written so far made durable, as by a clean unmount.
  void sync();
  // Power back on: the disk shows its durable state (cut first when not yet cut).
  void reset();
  // An empty disk, the power on.
  void format();
  // Every flush of the folder `relative` (below the root) fails with EIO from now until the next
  // reset or format, while the rest of the disk works on.
  void fail_folder_flush(const std::filesystem::path& relative);
  // Every read of the file `relative` (below the root), or every listing of the folder
  // `relative`, fails with `error` (EIO, or ESTALE as a network share answers a reader whose file
  // another client renamed over) from now until the next reset or format, or only the next
  // `times` of them.
  void fail_reads(const std::filesystem::path& relative, int error = EIO,
                  std::optional<uint64_t> times = std::nullopt);
  // Reads of the file `relative` (below the root) end at byte `at` from now until the next reset
  // or format, while its status still gives its whole size: a card that reads short.
  void end_reads(const std::filesystem::path& relative, uint64_t at);
  // Every status read of the file or folder `relative` (below the root): the lookup of its name,
  // a stat of it, fails with `error` (EIO, or ENOENT as for a file deleted since its folder was
  // listed) from now until the next reset or format, or only the next `times` of them. The
  // listing of its folder still names it.
  void fail_status(const std::filesystem::path& relative, int error,
                   std::optional<uint64_t> times = std::nullopt);
  // link(2) answers EPERM from now until the next format, as on exFAT and FAT.
  void refuse_links();
  // Listings give no entry types from now until the next format, as on file systems without
  // them: each entry's type takes a status read.
  void list_without_types();
  // The disk stops answering, as a card whose reader hangs: every operation from now (or from
  // the first open or read of the file `relative` on) waits until `answer`, and a request taken
  // already cannot be interrupted, not even by SIGKILL. The commands still work; the destructor
  // answers first, so a test that leaves the disk stalled still ends.
  void stall();
  void stall_at(const std::filesystem::path& relative);
  // True once the disk has stopped answering (a `stall_at` reached its file).
  bool waiting();
  // The disk answers again; what waited goes on.
  void answer();
  // The disk's file system ends at once (killed), as a drive pulled from its port: the mount
  // stays, and every operation on it fails with ENOTCONN ("Transport endpoint is not connected")
  // until the end of the test, which unmounts it. No command works afterwards. Any thread.
  void disconnect();

 private:
  // Sends one command line; returns its answer, or fails the test and returns "".
  std::string command(const std::string& line, const std::string& expected_prefix);

  TempDir dir_;
  std::filesystem::path mount_point_;
  std::optional<Child> daemon_;
  bool stalled_ = false;
  std::atomic<bool> disconnected_ = false;
};

}  // namespace korvel::test
