// Fills a small test file system (a size-limited tmpfs) up to a few free pages, for tests of what
// happens when a destination runs out of space at an exact point.
#pragma once

#include <cstddef>
#include <filesystem>

namespace korvel::test {

// Writes `dir`/filler until the file system is full, then gives back `pages` pages of 4096 bytes.
// Returns false when the filler cannot be made.
bool fill_leaving_pages(const std::filesystem::path& dir, size_t pages);

}  // namespace korvel::test
