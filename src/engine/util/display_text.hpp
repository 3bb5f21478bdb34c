// Small text helpers for people and paths: byte counts, digit groups, path components, keys of
// paths relative to a root, display names; the tones the windows give their texts. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::display_text {

// The tones of the windows' texts, cards and pills: the values of the desktop's `Tone`.
enum class Tone : uint8_t { Accent = 0, Success = 1, Warning = 2, Danger = 3, Muted = 4 };

// A byte count in decimal units: "999 B"; whole kilobytes and megabytes ("2 KB", "1000 KB" for
// 999,999 bytes: the unit is chosen before rounding); gigabytes and terabytes with one decimal
// ("1.2 GB"). Rounded to the nearest, a tie to the even digit.
std::string human_bytes(uint64_t bytes);

// The decimal digits of `n` with a comma between groups of three from the right ("1,234,567").
std::string thousands(uint64_t n);

// The path's components as stored, empty ones (trailing or doubled separators) and "." left out.
std::vector<std::string> path_parts(const std::filesystem::path& path);

// `path` relative to `root` (compared component by component), components as text with invalid
// UTF-8 replaced and joined by '/'; nothing when `path` does not lie under `root`.
std::optional<std::string> rel_key(const std::filesystem::path& root,
                                   const std::filesystem::path& path);

// The last component of `path` when it is a normal name, else the whole path (lossy UTF-8).
std::string display_name(const std::filesystem::path& path);

}  // namespace korvel::display_text
