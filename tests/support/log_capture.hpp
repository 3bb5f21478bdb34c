// Captures every log line (of every target) while it lives, for tests that check what was logged.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/util/log.hpp"

namespace korvel::test {

struct LogCapture {
  std::ostringstream lines;
  LogCapture() { log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)); }
  ~LogCapture() { log::set_extra_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const { return lines.str(); }
};

}  // namespace korvel::test
