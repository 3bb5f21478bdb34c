// Runs a program with an argument vector (never a shell) and captures its standard output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::test {

struct RunOutput {
  int status = -1;  // exit code, or -1 when the program could not be run or was killed
  std::string out;
};

RunOutput run_capture(const std::vector<std::string>& argv);

// Runs a program with its standard output and standard error appended to the file `log`, not a
// pipe, so that a daemon it leaves running (a FUSE file system) cannot keep the caller waiting.
// Its exit code, or -1 when it could not be run or was killed.
int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log);

}  // namespace korvel::test
