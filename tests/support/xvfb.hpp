// A private X server for the tests that need a real display: Xvfb on a display number it picks
// itself, stopped when the object goes away.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/peers.hpp"

namespace korvel::test {

struct Xvfb {
  std::optional<Child> server =
      Child::start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"},
                   {.env = {}, .quiet_stderr = true}, nullptr);
  std::string display;  // ":N", empty when the server did not start
  Xvfb() {
    if (!server) return;
    if (auto number = server->read_line(std::chrono::seconds(10))) display = ":" + *number;
  }
};

}  // namespace korvel::test

// Skips the test (fails it under CI) when the X server did not start.
#define KORVEL_REQUIRE_XVFB(x)                                                         \
  do {                                                                                 \
    if ((x).display.empty()) KORVEL_PEER_MISSING("Xvfb (package xvfb) did not start"); \
  } while (0)
