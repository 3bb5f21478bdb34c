// Small builders for clock tests: wall-clock times, scanned files and fixed tz zones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "engine/camera/media.hpp"
#include "engine/ingest/clock/time.hpp"

namespace korvel::test {

// A wall-clock time; fails the calling test's expectations loudly when the fields are invalid.
inline ingest::clock::LocalTime at(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                                   unsigned s = 0) {
  auto t = ingest::clock::make_time(y, mo, d, h, mi, s);
  if (!t) throw std::invalid_argument("bad test time");
  return *t;
}

inline const date::time_zone* zone(std::string_view name) {
  return date::locate_zone(name);
}

// A scanned file "/card/{folder}/{name}"; the stem and extension come from the name.
inline camera::SourceFile scanned(std::string_view name, MediaKind kind = MediaKind::Video,
                                  std::string folder = "DCIM") {
  camera::SourceFile f;
  f.path = std::filesystem::path("/card") / folder / name;
  const std::string n(name);
  const auto dot = n.rfind('.');
  f.stem = dot == std::string::npos ? n : n.substr(0, dot);
  f.ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  f.folder = std::move(folder);
  f.kind = kind;
  return f;
}

}  // namespace korvel::test
