#include "engine/ingest/ui.hpp"

#include <fmt/format.h>

#include <vector>

#include "engine/util/text.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;

std::string human_bytes(uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double div = 1000.0;
  int unit = 0;
  while (unit < 3 && static_cast<double>(bytes) >= div * 1000.0) {
    div *= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", static_cast<double>(bytes) / div, kUnits[unit]);
}

std::vector<std::string> path_parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string& s = c.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

std::optional<std::string> rel_key(const fs::path& root, const fs::path& path) {
  auto r = path_parts(root), p = path_parts(path);
  if (r.size() > p.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return std::nullopt;
  }
  std::string key;
  for (size_t i = r.size(); i < p.size(); ++i) {
    if (!key.empty()) key += '/';
    key += text::lossy_utf8(p[i]);
  }
  return key;
}

std::string display_name(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path name = fs::path(s).filename();
  if (name.empty() || name == "." || name == ".." || name == "/")
    return text::lossy_utf8(path.native());
  return text::lossy_utf8(name.native());
}

}  // namespace korvel::ingest::ui
