// Fills a small test file system (a size-limited tmpfs) up to a few free pages, for tests of what
// happens when a destination runs out of space at an exact point, or by a given number of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace korvel::test {

// Writes `dir`/filler until the file system is full, then gives back `pages` pages of 4096 bytes.
// Returns false when the filler cannot be made.
bool fill_leaving_pages(const std::filesystem::path& dir, size_t pages);

// Writes `bytes` real bytes (no holes: they take their room) to `file`, making its folders.
void write_bytes(const std::filesystem::path& file, uint64_t bytes);

}  // namespace korvel::test
