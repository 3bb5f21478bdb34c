// Project: the model of one open folder tab of the main window: the folder's bundles in scan
// order, the tab's view settings (selection filter, rating and label filters, media filter, sort),
// the visible order computed from them, its scan state, id and colour, and what the folder and its
// primary files were when the scan read them (so that a write can tell they are still the same).
//
// Plain values owned by the main-window controller on the UI thread; nothing here touches Qt, so
// the order can be computed and measured without a window. Nothing fails but `stamp_of`, which
// returns the errno of its status read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/project/bundle.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

enum class ShowFilter : uint8_t { All, Selected, Unselected };
// Values 0–3 in this order; shown as "Capture time", "Filename", "File size", "Rating".
enum class SortKey : uint8_t { CaptureTime, Filename, FileSize, Rating };

// Six entries: star ratings 0–5, or "no label" and the colour labels 1–5.
using Mask = std::array<bool, 6>;
inline constexpr Mask kAllPass = {true, true, true, true, true, true};

// What tells one file from another at one path: its device and inode, size, and modification and
// status-change times (nanoseconds), links followed. The status-change time, which no program can
// set, also tells a picture copied over the file in place with its size and times kept.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file or folder at `path` (links followed); the errno of its status read when
// that fails.
std::expected<FileStamp, int> stamp_of(const fs::path& path);

// What the scan of a tab found beside its bundles: the stamp of the folder itself (taken before
// it was listed; none when its status could not be read) and of each bundle's primary file, by
// path (a file whose status could not be read has none).
struct ScanStamps {
  std::optional<FileStamp> folder;
  std::map<fs::path, FileStamp> files;
};

struct Project {
  std::optional<size_t> current;  // bundle index of the current item (the last clicked one)
  std::optional<size_t> anchor;   // bundle index where a range selection starts
  fs::path path;
  // Scan order. While loading, empty until the scan hands over the folder's listing, which it
  // then holds: the same bundles the scan returns, in the same order, but with the fields read
  // from tags (capture time, rating, label, the camera's facts…) still empty.
  std::vector<project::Bundle> bundles;
  // While loading: the capture times read from the listed primary files' own headers, by bundle
  // index (`project::header_capture_times`); empty until they come, none where only ExifTool can
  // tell. They stand for `captured` in the order by capture time until the read is back, and
  // nothing else uses them (no cell shows them, nothing is written from them).
  std::vector<std::optional<ingest::clock::LocalTime>> header_times;
  std::vector<size_t> order;  // visible bundles, filtered and sorted
  bool reverse = false;
  Mask rating_mask = kAllPass;  // being edited; in force only as `rating_filter`
  Mask label_mask = kAllPass;
  ShowFilter show = ShowFilter::All;
  std::optional<Mask> rating_filter;
  std::optional<Mask> label_filter;
  std::optional<MediaType> media_filter;
  SortKey sort_key = SortKey::CaptureTime;
  uint32_t id = 0;
  bool loading = true;  // the folder scan has not come back yet
  uint8_t color = 0;    // 0–5
  // The folder and the primary files as the scan read them. A folder that no longer has the
  // device and inode it had is not the folder the tab opened (its drive was pulled and the empty
  // mount point is left, or another drive is mounted there); a primary file whose stamp differs
  // is another file now.
  ScanStamps stamps;

  // Recomputes `order` from `bundles` and the view fields: the bundles that pass the selection,
  // rating, label and kind tests, stably sorted by `sort_key` (ties by the lower-cased primary
  // file name), the whole comparison inverted with `reverse`; empty while `order_known` is false.
  void recompute_order();

  // Whether the visible order follows from what `bundles` holds: always once the scan is back;
  // while loading (the listing alone), only when neither the sort key nor a filter needs a field
  // read from tags (the sort by rating, the rating and label filters), and for the sort by
  // capture time only when every bundle that passes the other tests has a header time.
  bool order_known() const;

  // While the listing is shown without its order (`order_known` false): what the order waits
  // for, said to the user ("Sorting by capture time waits for the metadata of 3 files"); none
  // otherwise.
  std::optional<std::string> order_waits_for() const;

  // The display index of the current bundle: its position in `order`; none when there is no
  // current bundle or it is not visible.
  std::optional<size_t> current_cell() const;
};

// The colour for a new tab: the number 0–5 used by the fewest open tabs, the lowest on a tie.
uint8_t least_used_color(const std::vector<Project>& open);

// The position to activate after closing the tab at `closed`, with `remaining` tabs left: the
// right-hand neighbour, or the new last tab when the closed one was last; none when none is left.
std::optional<size_t> next_after_close(size_t closed, size_t remaining);

// The sort key of a name: full Unicode lower case (ASCII names take a fast path with the same
// result).
std::string lower_key(std::string_view name);

}  // namespace korvel::app
