/*
 * Groups records into recordings by comparing each file's start with the modification time of the
 * file before it in start order. Statuses are read first, then keys are set through sorted
 * indexes, and vanished records are removed last, because those indexes refer to the old
 * positions.
 */
#include "engine/camera/rode.hpp"

#include <algorithm>
#include <numeric>

#include "engine/camera/dir_list.hpp"
#include "engine/camera/walk.hpp"

namespace korvel::camera::rode {

namespace {

// |a - b| <= 2 s, without overflow for any pair of file times.
bool within_two_seconds(FileTime a, FileTime b) {
  // With the later time first the difference is not negative: 12.0 s and 10.5 s give 1,500,000,000
  // ns, which is within the limit.
  if (a < b) std::swap(a, b);
  const __int128 diff = (static_cast<__int128>(a.secs) - b.secs) * 1'000'000'000 +
                        (static_cast<__int128>(a.nanos) - b.nanos);
  return diff <= 2'000'000'000;
}

}  // namespace

Result<void> recordings(std::vector<SourceFile>& list) {
  std::vector<FileTime> start(list.size());
  std::vector<bool> gone(list.size(), false);
  for (size_t i = 0; i < list.size(); ++i) {
    auto st = file_status(list[i].path, true);
    if (!st) {
      // Nothing in the list has been changed yet, so a failure here leaves it as it was.
      if (!detail::vanished(list[i].path, st.error()))
        return std::unexpected(std::move(st.error()));
      gone[i] = true;
      continue;
    }
    std::optional<FileTime> birth;
    // A creation time that cannot be normalised counts as absent, and the modification time is
    // used.
    if (st->birth) birth = normalize_time(st->birth->first, st->birth->second);
    start[i] = birth.value_or(list[i].modified);
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < list.size(); ++i)
    if (!gone[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return start[a] < start[b]; });

  std::string key;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    // Only the direct predecessor counts, so a chain can run long. If A ends at 60 s, B starting
    // at 61 s takes key A; if B ends at 90 s, C starting at 95 s begins key C.
    if (k == 0 || !within_two_seconds(start[i], list[order[k - 1]].modified)) key = list[i].stem;
    list[i].recording = key;
    list[i].started = start[i];
  }
  size_t w = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (gone[i]) continue;
    // Closes the gaps in place and keeps the order; the test avoids moving a record onto itself.
    if (w != i) list[w] = std::move(list[i]);
    ++w;
  }
  list.resize(w);
  return {};
}

}  // namespace korvel::camera::rode
