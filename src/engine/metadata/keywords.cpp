/*
 * Turns list and keyword texts into items and back, and field edits into tag writes. Cleaning
 * gives each keyword one spelling before it is added, which lets duplicates be found by plain
 * comparison. keywords_from merges the two keyword tags of a file into one list, and assignments
 * goes the other way, spreading one list over both tags. No state is kept between calls; the lists
 * being filled belong to the caller.
 */
#include "engine/metadata/keywords.hpp"

#include <algorithm>
#include <unordered_set>

#include "engine/util/text.hpp"

namespace korvel::metadata::iptc {

namespace {

// The pieces are views, so the text must outlive them. Empty pieces are kept: "a;" gives "a" and
// "", and an empty text gives one empty piece.
std::vector<std::string_view> split_at(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    out.push_back(
        text.substr(start, p == std::string_view::npos ? text.size() - start : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::vector<std::string> split_list(std::string_view text) {
  // One ";" makes commas part of the items: "Paris, France; Rome" gives "Paris, France" and
  // "Rome".
  const char sep = text.find(';') != std::string_view::npos ? ';' : ',';
  std::vector<std::string> out;
  for (auto item : split_at(text, sep)) {
    item = text::trim(item);
    if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += "; ";
    out += items[i];
  }
  // One item with a comma would split at its comma again; a ";" makes ";" the separator.
  if (items.size() == 1 && items[0].find(',') != std::string::npos) out += ';';
  return out;
}

std::string clean_keyword(std::string_view text) {
  std::string out;
  for (auto level : split_at(text, '|')) {
    level = text::trim(level);
    if (level.empty()) continue;
    if (!out.empty()) out += '|';
    out += level;
  }
  return out;
}

void add_keyword(std::vector<std::string>& list, std::string_view text) {
  std::string k = clean_keyword(text);
  if (k.empty() || contains(list, k)) return;
  list.push_back(std::move(k));
}

void add_keywords(std::vector<std::string>& list, std::string_view text) {
  for (const auto& item : split_list(text)) add_keyword(list, item);
}

std::string join_keywords(const std::vector<std::string>& list) {
  return join_list(list);
}

std::string keyword_label(std::string_view keyword) {
  std::string out;
  for (char c : keyword) {
    if (c == '|') {
      out += " \u203A ";
    } else {
      out += c;
    }
  }
  return out;
}

// With "Places|France|Paris" as hierarchical keyword, a flat "France" is dropped as one of its
// levels, while a flat "Rome" is added after it. The comparison is case-sensitive.
std::vector<std::string> keywords_from(const std::vector<std::string>& flat,
                                       const std::vector<std::string>& hierarchical) {
  std::vector<std::string> out;
  std::unordered_set<std::string> levels;
  for (const auto& h : hierarchical) {
    add_keyword(out, h);
    for (auto level : split_at(h, '|')) levels.emplace(text::trim(level));
  }
  for (const auto& f : flat) {
    if (!hierarchical.empty() && levels.contains(std::string(text::trim(f)))) continue;
    add_keyword(out, f);
  }
  return out;
}

std::vector<std::string> suggest(const std::vector<std::string>& known,
                                 const std::vector<std::string>& chosen, std::string_view typed) {
  // Cleaning drops a trailing separator, so "France |" searches for "france".
  const std::string t = text::to_lower(clean_keyword(typed));
  if (t.empty()) return {};
  std::vector<std::string> first, then;
  for (const auto& k : known) {
    if (contains(chosen, k)) continue;
    const std::string low = text::to_lower(k);
    bool prefix = low.starts_with(t);
    // For "pa", "Places|France|Paris" goes into the first group through its last level, and
    // "Spain" into the second because it only contains the text.
    for (auto level : split_at(low, '|'))
      if (!prefix && level.starts_with(t)) prefix = true;
    if (prefix) {
      first.push_back(k);
    } else if (low.find(t) != std::string::npos) {
      then.push_back(k);
    }
  }
  first.insert(first.end(), then.begin(), then.end());
  // Cutting after the groups are joined means that matches inside a word only fill places left
  // over by the prefix matches.
  if (first.size() > 8) first.resize(8);
  return first;
}

std::vector<std::pair<std::string, std::string>> assignments(const Values& changes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : changes) {
    const Field* f = field(key);
    if (!f) continue;
    const std::string tag(f->tag);
    if (f->key == "keywords") {
      std::vector<std::string> list;
      add_keywords(list, value);
      if (list.empty()) {
        // Both tags are cleared together; a hierarchical tag left behind would bring the keywords
        // back through keywords_from.
        out.emplace_back("XMP-dc:Subject", "");
        out.emplace_back("XMP-lr:HierarchicalSubject", "");
        continue;
      }
      // The flat tag gets each level once, the hierarchical tag each whole keyword.
      // "Places|France; Places|Italy" writes Places, France and Italy to the first and the two
      // full paths to the second.
      std::vector<std::string> levels;
      for (const auto& k : list)
        for (auto level : split_at(k, '|'))
          if (!contains(levels, level)) levels.emplace_back(level);
      for (auto& l : levels) out.emplace_back("XMP-dc:Subject", std::move(l));
      for (const auto& k : list) out.emplace_back("XMP-lr:HierarchicalSubject", k);
    } else if (f->list) {
      auto items = split_list(value);
      // Without this pair an emptied list would produce no write at all, and the old items would
      // stay in the file.
      if (items.empty()) out.emplace_back(tag, "");
      for (auto& i : items) out.emplace_back(tag, std::move(i));
    } else {
      out.emplace_back(tag, std::string(text::trim(value)));
    }
  }
  return out;
}

}  // namespace korvel::metadata::iptc
