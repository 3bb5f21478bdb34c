// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace korvel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
// The names of the entries of `dir` (none when it cannot be read).
std::set<std::string> names_in(const std::filesystem::path& dir);
// Returns once the coarse clock that file systems stamp change times with has passed the change
// time of `path` and, for a folder, of everything below it: a run started after that reads them as
// named before it, whatever clock the file system stamped them with (a FUSE file system stamps
// with its own, finer one).
void wait_clock_past(const std::filesystem::path& path);

}  // namespace korvel::test
