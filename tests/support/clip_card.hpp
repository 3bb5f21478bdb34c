// A camera card of numbered clips with random contents, for the tests that interrupt ingests
// (killed, or cut off by a power cut) and then check what the destinations hold: the card, the
// run options of an ingest of it to a Shuttle and a Raid, and the check of the final names there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/camera/media.hpp"
#include "engine/ingest/records.hpp"
#include "engine/ingest/run.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test {

class ClipCard {
 public:
  // The modification time of every clip.
  static constexpr int64_t kTime = 1715940000;

  // `count` clips A001/CLIPS/C0000.MP4… of `size(i, rng)` bytes each, drawn with `rng` seeded by
  // `seed`, which then draws their bytes; scanned as the ingest's card scan sees them.
  ClipCard(uint32_t seed, size_t count, const std::function<size_t(size_t, std::mt19937&)>& size);

  const TempDir tmp;
  const std::filesystem::path card = tmp / "A001";
  std::map<std::string, std::string> bytes;  // file name -> contents
  std::vector<camera::SourceFile> files;

  // An ingest of this card to the Shuttle and the Raid in `mode`, with ASC MHL hash lists.
  ingest::RunOptions options(settings::Verification mode) const;

  // Every file under a final name on the destinations of `plan` (leaving .part files and the
  // ascmhl folders aside) is a whole copy of its clip with its modification time; returns the
  // final names found, per destination.
  std::vector<std::set<std::string>> check_final_names(const ingest::Plan& plan) const;
};

}  // namespace korvel::test
