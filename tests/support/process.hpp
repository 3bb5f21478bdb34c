// Runs a program with an argument vector (never a shell) and captures its standard output.
#pragma once

#include <string>
#include <vector>

namespace korvel::test {

struct RunOutput {
  int status = -1;  // exit code, or -1 when the program could not be run or was killed
  std::string out;
};

RunOutput run_capture(const std::vector<std::string>& argv);

}  // namespace korvel::test
