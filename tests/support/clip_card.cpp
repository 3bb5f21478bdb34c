#include "support/clip_card.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/camera/scan.hpp"
#include "engine/ingest/move_journal.hpp"

#include "support/camera_fixture.hpp"

namespace korvel::test {

namespace fs = std::filesystem;

ClipCard::ClipCard(uint32_t seed, size_t count,
                   const std::function<size_t(size_t, std::mt19937&)>& size) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < count; ++i) {
    std::string data(size(i, rng), '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const std::string name = fmt::format("C{:04}.MP4", i);
    const fs::path p = tmp.write("A001/CLIPS/" + name, data);
    timespec ts[2] = {{kTime, 0}, {kTime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
    bytes[name] = std::move(data);
  }
  auto scanned = test::scan_all(card);
  if (scanned) files = *scanned;
}

ingest::RunOptions ClipCard::options(settings::Verification mode) const {
  ingest::RunOptions options;
  options.source = card;
  options.source_name = "A001";
  options.dest_names = {"Shuttle", "Raid"};
  options.verification = mode;
  options.log = settings::LogFormat::AscMhl;
  return options;
}

std::vector<std::set<std::string>> ClipCard::check_final_names(const ingest::Plan& plan) const {
  std::vector<std::set<std::string>> found(plan.roots.size());
  for (size_t d = 0; d < plan.roots.size(); ++d) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(plan.roots[d], ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory() && it->path().filename() == "ascmhl") {
        it.disable_recursion_pending();
        continue;
      }
      // The journal of a move without links is the destination's, not a copy.
      if (!it->is_regular_file() || ingest::move_journal::is_journal(plan.roots[d], it->path())) {
        continue;
      }
      const std::string name = it->path().filename().string();
      if (name.ends_with(".part")) continue;
      SCOPED_TRACE(it->path().string());
      auto src = bytes.find(name);
      if (src == bytes.end()) {
        ADD_FAILURE() << "not a file of the card";
        continue;
      }
      // Compared whole, but never printed whole: the clips are large and random.
      const std::string there = read_file(it->path());
      EXPECT_TRUE(there == src->second)
          << "holds " << there.size() << " bytes that are not its clip's " << src->second.size();
      struct stat st {};
      EXPECT_EQ(::stat(it->path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, kTime);
      found[d].insert(name);
    }
  }
  return found;
}

}  // namespace korvel::test
