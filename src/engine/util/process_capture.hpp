// Runs a tool to its end and collects what it printed: the platform layer's way of asking system
// tools (lsblk, blkid, udisksctl, umount). The program gets an argument vector, never a shell, and
// the null device as standard input.
//
// Blocking; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/util/error.hpp"
#include "engine/util/process.hpp"

namespace korvel::process {

struct Captured {
  ExitStatus status;
  std::string out;  // standard output, as bytes
  std::string err;  // standard error, as bytes
};

// Starts `program` with `args`, reads both output streams until they close and reaps it. Fails
// only when the program cannot be started (the errno of the failure; ENOENT when it is missing)
// or waited for.
Result<Captured> capture(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace korvel::process
