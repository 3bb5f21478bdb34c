#include "desktop/app/project.hpp"

#include <algorithm>
#include <compare>
#include <string>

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
  if (p.media_filter && camera::media_type_of(b.kind) != *p.media_filter) return false;
  return true;
}

}  // namespace

std::string lower_key(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
    return text::ascii_lower(name);
  return text::to_lower(name);
}

void Project::recompute_order() {
  std::vector<size_t> kept;
  kept.reserve(bundles.size());
  for (size_t i = 0; i < bundles.size(); ++i)
    if (passes(*this, bundles[i])) kept.push_back(i);
  if (kept.size() < 2) {
    order = std::move(kept);
    return;
  }
  // The names are lower-cased once per bundle, not once per comparison.
  std::vector<std::string> names(bundles.size());
  for (size_t i : kept) names[i] = lower_key(bundles[i].primary_name());
  auto by_name = [&](size_t a, size_t b) { return names[a].compare(names[b]) <=> 0; };
  auto compare = [&](size_t a, size_t b) -> std::strong_ordering {
    const auto& x = bundles[a];
    const auto& y = bundles[b];
    switch (sort_key) {
      case SortKey::CaptureTime:
        if (x.captured && y.captured) {
          if (auto c = *x.captured <=> *y.captured; c != 0) return c;
        } else if (x.captured.has_value() != y.captured.has_value()) {
          return x.captured ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        break;
      case SortKey::Filename:
        break;
      case SortKey::FileSize:
        if (auto c = x.size <=> y.size; c != 0) return c;
        break;
      case SortKey::Rating:
        if (auto c = x.rating <=> y.rating; c != 0) return c;
        break;
    }
    return by_name(a, b);
  };
  const bool rev = reverse;
  std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
    const auto c = compare(a, b);
    return rev ? c > 0 : c < 0;
  });
  order = std::move(kept);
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
