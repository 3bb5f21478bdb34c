// Real peers of the integration tests: where a peer cannot run the test skips with the reason,
// except under CI=true, where a peer that scripts/setup installs is required and its absence
// fails the test (CI must never pass by skipping what it could have run).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::test {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

// The source and build folders (from ctest's environment, else those this build was made in).
std::filesystem::path source_dir();
std::filesystem::path build_dir();

}  // namespace korvel::test

// Skips (or, under CI=true, fails) the current test with `why`; returns from the function.
#define KORVEL_PEER_MISSING(why)                       \
  do {                                                 \
    if (::korvel::test::in_ci()) {                     \
      FAIL() << "required test peer missing: " << why; \
    } else {                                           \
      GTEST_SKIP() << why;                             \
    }                                                  \
  } while (0)
