#include "desktop/app/tab_titles.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "engine/util/display_text.hpp"
#include "engine/util/text.hpp"

namespace korvel::app::tab_titles {

namespace {

bool ordinary(const std::string& c) {
  return !c.empty() && c != "/" && c != "..";
}

}  // namespace

std::optional<std::string> ordinary_name(const fs::path& path) {
  std::vector<std::string> c = display_text::path_parts(path);
  if (c.empty() || !ordinary(c.back())) return std::nullopt;
  return text::lossy_utf8(c.back());
}

std::string name_of(const fs::path& path) {
  return ordinary_name(path).value_or(text::lossy_utf8(path.native()));
}

std::vector<std::string> parents_of(const fs::path& path) {
  std::vector<std::string> c = display_text::path_parts(path);
  if (c.empty() || !ordinary(c.back())) return {};
  c.pop_back();
  std::vector<std::string> out;
  for (auto it = c.rbegin(); it != c.rend(); ++it) out.push_back(text::lossy_utf8(*it));
  return out;
}

void split(const std::vector<size_t>& tabs, size_t depth,
           const std::vector<std::vector<std::string>>& parents,
           std::vector<std::optional<std::string>>& suffixes) {
  // Groups by the parent at `depth`, in order of first appearance; none = fewer parents.
  std::vector<std::pair<std::optional<std::string>, std::vector<size_t>>> groups;
  for (size_t t : tabs) {
    std::optional<std::string> key;
    if (depth < parents[t].size()) key = parents[t][depth];
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, {t}});
    } else {
      it->second.push_back(t);
    }
  }
  if (groups.size() == 1) {
    if (groups[0].first) split(groups[0].second, depth + 1, parents, suffixes);
    return;
  }
  for (const auto& [key, members] : groups) {
    if (members.size() == 1) {
      suffixes[members[0]] = key.value_or(std::string());
    } else if (key) {
      split(members, depth + 1, parents, suffixes);
    }
  }
}

std::vector<std::string> titles(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> parents;
  for (const auto& p : paths) {
    names.push_back(name_of(p));
    parents.push_back(parents_of(p));
  }
  std::vector<std::optional<std::string>> suffixes(paths.size());
  std::vector<bool> done(paths.size(), false);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (done[i]) continue;
    std::vector<size_t> same;
    for (size_t j = i; j < paths.size(); ++j) {
      if (!done[j] && names[j] == names[i]) {
        same.push_back(j);
        done[j] = true;
      }
    }
    if (same.size() >= 2) split(same, 0, parents, suffixes);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!suffixes[i] || suffixes[i]->empty()) {
      out.push_back(names[i]);
    } else {
      out.push_back(fmt::format("{} \u00B7 {}", names[i], *suffixes[i]));
    }
  }
  return out;
}

}  // namespace korvel::app::tab_titles
