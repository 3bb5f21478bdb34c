#include "desktop/app/project.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "engine/util/text.hpp"

namespace korvel::app {

namespace {

bool passes(const Project& p, const project::Bundle& b) {
  switch (p.show) {
    case ShowFilter::All:
      break;
    case ShowFilter::Selected:
      if (!b.selected) return false;
      break;
    case ShowFilter::Unselected:
      if (b.selected) return false;
      break;
  }
  if (p.rating_filter && !(*p.rating_filter)[std::min<size_t>(b.rating, 5)]) return false;
  if (p.label_filter && !(*p.label_filter)[std::min<size_t>(b.label, 5)]) return false;
  if (p.media_filter && media_type_of(b.kind) != *p.media_filter) return false;
  return true;
}

// The lower-cased name of the bundle's primary file (its bytes after the last separator).
std::string sort_name(const project::Bundle& b) {
  if (b.files.empty()) return {};
  std::string_view path = b.files.front().native();
  const size_t slash = path.rfind('/');
  return lower_key(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::expected<FileStamp, int> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  auto ns = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::string lower_key(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
    return text::ascii_lower(name);
  return text::to_lower(name);
}

namespace {

// While loading: how many bundles that pass the view's tests have no header time (all of them
// before the header times came).
size_t without_header_time(const Project& p) {
  size_t missing = 0;
  for (size_t i = 0; i < p.bundles.size(); ++i)
    if (passes(p, p.bundles[i]) && (i >= p.header_times.size() || !p.header_times[i])) ++missing;
  return missing;
}

}  // namespace

bool Project::order_known() const {
  if (!loading) return true;
  if (sort_key == SortKey::Rating || rating_filter || label_filter) return false;
  if (sort_key != SortKey::CaptureTime) return true;
  return header_times.size() == bundles.size() && without_header_time(*this) == 0;
}

std::optional<std::string> Project::order_waits_for() const {
  if (!loading || bundles.empty() || order_known()) return std::nullopt;
  if (sort_key == SortKey::Rating) return "Sorting by rating waits for the ratings";
  if (rating_filter) return "The rating filter waits for the ratings";
  if (label_filter) return "The label filter waits for the labels";
  if (header_times.size() != bundles.size())
    return "Sorting by capture time waits for the capture times";
  const size_t n = without_header_time(*this);
  return fmt::format("Sorting by capture time waits for the metadata of {} {}", n,
                     n == 1 ? "file" : "files");
}

void Project::recompute_order() {
  if (!order_known()) {
    order.clear();
    return;
  }
  std::vector<size_t> kept;
  kept.reserve(bundles.size());
  for (size_t i = 0; i < bundles.size(); ++i)
    if (passes(*this, bundles[i])) kept.push_back(i);
  if (kept.size() < 2) {
    order = std::move(kept);
    return;
  }
  // The names are lower-cased once per bundle, and their order becomes a rank, so the sort by
  // any key compares numbers only: equal names share a rank and keep their scan order. The
  // names' first eight bytes, as a big-endian number, settle most name comparisons.
  std::vector<std::string> names(bundles.size());
  struct Named {
    uint64_t prefix;
    uint32_t bundle;
  };
  std::vector<Named> by_name;
  by_name.reserve(kept.size());
  for (size_t i : kept) {
    names[i] = sort_name(bundles[i]);
    uint64_t prefix = 0;
    for (size_t k = 0; k < 8; ++k)
      prefix = (prefix << 8) | (k < names[i].size() ? static_cast<unsigned char>(names[i][k]) : 0);
    by_name.push_back({prefix, static_cast<uint32_t>(i)});
  }
  std::stable_sort(by_name.begin(), by_name.end(), [&](const Named& a, const Named& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return names[a.bundle] < names[b.bundle];
  });
  std::vector<uint32_t> rank(bundles.size(), 0);
  for (size_t k = 1; k < by_name.size(); ++k) {
    const bool same = by_name[k].prefix == by_name[k - 1].prefix &&
                      names[by_name[k].bundle] == names[by_name[k - 1].bundle];
    rank[by_name[k].bundle] = rank[by_name[k - 1].bundle] + (same ? 0 : 1);
  }
  // Each kept bundle's sort key in a compact record, so sorting touches no bundle.
  struct Key {
    uint8_t group = 0;   // CaptureTime: 0 with a capture time, 1 without
    uint64_t value = 0;  // the key's own value (offset so that it orders as unsigned)
    uint32_t rank = 0;   // the name's rank
    uint32_t bundle = 0;
  };
  std::vector<Key> keys;
  keys.reserve(kept.size());
  for (size_t i : kept) {
    const auto& b = bundles[i];
    Key k;
    k.rank = rank[i];
    k.bundle = static_cast<uint32_t>(i);
    switch (sort_key) {
      case SortKey::CaptureTime:
        // While loading, the order is known only when every kept bundle has its header time.
        if (const auto& t = loading ? header_times[i] : b.captured) {
          k.value = static_cast<uint64_t>(t->time_since_epoch().count()) ^ (uint64_t{1} << 63);
        } else {
          k.group = 1;
        }
        break;
      case SortKey::Filename:
        break;
      case SortKey::FileSize:
        k.value = b.size;
        break;
      case SortKey::Rating:
        k.value = b.rating;
        break;
    }
    keys.push_back(k);
  }
  auto tie = [](const Key& k) { return std::tie(k.group, k.value, k.rank); };
  if (reverse) {
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return tie(b) < tie(a); });
  } else {
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return tie(a) < tie(b); });
  }
  order.clear();
  order.reserve(keys.size());
  for (const auto& k : keys) order.push_back(k.bundle);
}

std::optional<size_t> Project::current_cell() const {
  if (!current) return std::nullopt;
  auto it = std::find(order.begin(), order.end(), *current);
  if (it == order.end()) return std::nullopt;
  return static_cast<size_t>(it - order.begin());
}

uint8_t least_used_color(const std::vector<Project>& open) {
  std::array<size_t, 6> uses{};
  for (const auto& p : open) ++uses[std::min<size_t>(p.color, 5)];
  return static_cast<uint8_t>(std::min_element(uses.begin(), uses.end()) - uses.begin());
}

std::optional<size_t> next_after_close(size_t closed, size_t remaining) {
  if (remaining == 0) return std::nullopt;
  return std::min(closed, remaining - 1);
}

}  // namespace korvel::app
