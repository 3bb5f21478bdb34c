// Helpers for card-layout tests: files and folders made at test time, file times, the immutable
// flag, QuickTime boxes written byte by byte, and running a check without root's permission bypass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/util/error.hpp"

namespace korvel::test {

// Creates root/rel (and its parents) holding `bytes`; returns the path.
std::filesystem::path touch(const std::filesystem::path& root, std::string_view rel,
                            std::string_view bytes = "x");
// Creates the folder root/rel and its parents; returns the path.
std::filesystem::path mkdir(const std::filesystem::path& root, std::string_view rel);
// Sets the modification time (seconds and nanoseconds since 1970).
void set_mtime(const std::filesystem::path& p, int64_t secs, long nanos = 0);

// Sets or clears the inode's immutable flag; false when the file system or the process can't.
bool set_immutable(const std::filesystem::path& p, bool on);

// Runs `fn` on a thread without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so that permission bits
// hold even when the tests run as root. Capabilities are per thread, the rest of the process keeps
// them.
void without_permission_bypass(const std::function<void()>& fn);

// The files of a scan of `source` with everything selected, for tests of a whole card: a folder the
// scan had to leave out fails the test.
Result<std::vector<camera::SourceFile>> scan_all(const std::filesystem::path& source);

// One QuickTime box: 32-bit size, type, payload.
std::string box(std::string_view type, std::string_view payload);
// A box with the 64-bit size form (size field 1).
std::string box64(std::string_view type, std::string_view payload);

}  // namespace korvel::test
