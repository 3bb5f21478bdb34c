/*
 * Gives tests a folder that lives as long as its TempDir, helpers that write, read and list files,
 * and a wait that separates later timestamps from earlier ones. Failing to create the folder
 * throws, while errors during its removal are dropped.
 */
#include "support/temp_dir.hpp"

#include <sys/stat.h>

#include <ctime>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvel::test {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so it needs a writable string, which afterwards holds the
  // real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Collects errors instead of throwing, since an exception leaving a destructor would end the
  // process.
  std::error_code ec;
  // Make everything writable again so read-only fixtures can be removed too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  // `name` must be relative: an absolute one would replace path_ in this join.
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

void wait_clock_past(const std::filesystem::path& path) {
  timespec newest{};
  const auto take = [&](const std::filesystem::path& p) {
    struct stat st {};
    // lstat takes a symbolic link's own change time, not its target's; an entry that cannot be
    // read is passed over.
    if (::lstat(p.c_str(), &st) != 0) return;
    if (st.st_ctim.tv_sec > newest.tv_sec ||
        (st.st_ctim.tv_sec == newest.tv_sec && st.st_ctim.tv_nsec > newest.tv_nsec)) {
      newest = st.st_ctim;
    }
  };
  take(path);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    take(it->path());
  }
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Equal is not enough: with newest at 10 s 500 ns, a clock at 10 s 500 ns waits on, and 11 s 0
    // ns returns.
    if (now.tv_sec > newest.tv_sec || (now.tv_sec == newest.tv_sec && now.tv_nsec > newest.tv_nsec))
      return;
    std::this_thread::yield();
  }
}

}  // namespace korvel::test
