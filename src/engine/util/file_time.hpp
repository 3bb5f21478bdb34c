// FileTime: a file-system time stamp, seconds since 1970 (signed) and nanoseconds (0–999,999,999).
#pragma once

#include <compare>
#include <cstdint>

namespace korvel {

struct FileTime {
  int64_t secs = 0;
  uint32_t nanos = 0;

  auto operator<=>(const FileTime&) const = default;
  bool operator==(const FileTime&) const = default;
};

}  // namespace korvel
