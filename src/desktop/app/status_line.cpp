#include "desktop/app/status_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/tab_titles.hpp"
#include "engine/util/files.hpp"

namespace korvel::app::status_line {

std::string size_text(uint64_t bytes) {
  if (bytes > 999'999'999) return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

Status of(const Project* p, const std::optional<std::string>& notice) {
  Status s;
  if (!p) {
    s.text = "No project open";
  } else if (p->loading) {
    s.text = fmt::format("Loading {}\u2026", files::path_lossy(p->path));
    if (auto waits = p->order_waits_for()) s.text = fmt::format("{}  |  {}", s.text, *waits);
  } else {
    uint64_t selected_bytes = 0;
    for (size_t i : p->order) {
      if (!p->bundles[i].selected) continue;
      ++s.selected;
      selected_bytes += p->bundles[i].size;
    }
    size_t photos = 0, videos = 0, audio = 0, unknown = 0;
    for (const auto& b : p->bundles) {
      switch (media_type_of(b.kind)) {
        case MediaType::Photo:
          ++photos;
          break;
        case MediaType::Video:
          ++videos;
          break;
        case MediaType::Audio:
          ++audio;
          break;
      }
      if (!b.captured) ++unknown;
    }
    s.text = fmt::format("Selected: {} of {} ({})  |  {} {} + {} video + {} audio  |  {} unknown",
                         s.selected, p->order.size(), size_text(selected_bytes), photos,
                         photos == 1 ? "photo" : "photos", videos, audio, unknown);
  }
  // A tab still loading offers no turn, as before its rows were shown.
  if (p && !p->loading && p->current && *p->current < p->bundles.size())
    s.current_is_photo = p->bundles[*p->current].is_photo();
  if (notice) s.text = fmt::format("{}  |  {}", s.text, *notice);
  return s;
}

std::vector<std::filesystem::path> sorted_favorites(std::vector<std::filesystem::path> favorites,
                                                    bool descending) {
  std::vector<std::pair<std::string, std::filesystem::path>> keyed;
  for (auto& f : favorites) {
    const auto name = tab_titles::ordinary_name(f);
    keyed.emplace_back(name ? lower_key(*name) : std::string(), std::move(f));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::filesystem::path> out;
  for (auto& [key, path] : keyed) out.push_back(std::move(path));
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace korvel::app::status_line
