// Folder-tab titles: a tab is titled by its folder's name; tabs whose names are equal get the
// first parent folder, counted from the folder upwards, in which their paths differ, as a suffix
// ("100 · A" and "100 · B" for /Volumes/A/DCIM/100 and /Volumes/B/DCIM/100). Pure; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::app::tab_titles {

namespace fs = std::filesystem;

// The last component of the path when it is an ordinary name (trailing separators ignored), as
// text with invalid UTF-8 replaced; none for the root folder and the like.
std::optional<std::string> ordinary_name(const fs::path& path);
// The tab's name: the last component of the path when it is an ordinary name, else the whole path
// as text (the root folder is "/"). Invalid UTF-8 is replaced.
std::string name_of(const fs::path& path);
// The path's components before the last one, nearest first, each as text; the root is "/".
std::vector<std::string> parents_of(const fs::path& path);

// Gives suffixes to the tabs at `tabs` (positions into `parents` and `suffixes`), which share one
// name: they are grouped by their parent at `depth` (tabs with fewer parents form one group
// without a name), in order of first appearance. One group with a name is split one level deeper;
// with two or more groups, a group of one tab gets its parent name at `depth` as its suffix (the
// empty text for the group without a name), a group of several with a name is split one level
// deeper, and a group of several without one is left alone.
void split(const std::vector<size_t>& tabs, size_t depth,
           const std::vector<std::vector<std::string>>& parents,
           std::vector<std::optional<std::string>>& suffixes);

// The titles of tabs showing `paths`, in the same order: the name, or "{} · {}" with the suffix
// for names shared by several tabs.
std::vector<std::string> titles(const std::vector<fs::path>& paths);

}  // namespace korvel::app::tab_titles
