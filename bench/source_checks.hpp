// The cost of the checks that each source file is the file its scan listed, as the benchmarks of a
// whole ingest set it against their own runs: `check_opened` on each open source with the identity
// a scan records (device, inode, file-system identity, size, modification time), and
// `check_unchanged` after its last byte. Only the checks are timed, not the opens and closes the
// copy makes anyway. On the calling thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/copy_source.hpp"
#include "engine/util/fd.hpp"

namespace korvel::bench {

// The seconds the checks take over `files` (all in one folder, their pages as the caller left
// them); negative when a check finds a file other than the one stated from it.
inline double source_checks(const std::vector<std::filesystem::path>& files) {
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{};
  uint64_t volume = 0;
  if (files.empty()) return 0;
  const std::filesystem::path folder_path = files.front().parent_path();
  if (Fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder.get() >= 0) {
    volume = camera::volume_identity(folder.get());
  }
  for (const auto& path : files) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return -1;
    camera::SourceFile f;
    f.path = path;
    f.size = static_cast<uint64_t>(st.st_size);
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.volume = volume;
    f.modified = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
    const auto t0 = Clock::now();
    auto stamp = ingest::copy::check_opened(fd.get(), f);
    const bool same = stamp && !ingest::copy::check_unchanged(fd.get(), *stamp, f.size);
    spent += Clock::now() - t0;
    if (!same) return -1;
  }
  return std::chrono::duration<double>(spent).count();
}

}  // namespace korvel::bench
