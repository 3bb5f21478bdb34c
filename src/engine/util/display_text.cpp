#include "engine/util/display_text.hpp"

#include <fmt/format.h>

#include <vector>

#include "engine/util/text.hpp"

namespace korvel::display_text {

namespace fs = std::filesystem;

std::string human_bytes(uint64_t bytes) {
  const double n = static_cast<double>(bytes);
  if (bytes < 1'000) return fmt::format("{} B", bytes);
  if (bytes < 1'000'000) return fmt::format("{:.0f} KB", n / 1e3);
  if (bytes < 1'000'000'000) return fmt::format("{:.0f} MB", n / 1e6);
  if (bytes < 1'000'000'000'000) return fmt::format("{:.1f} GB", n / 1e9);
  return fmt::format("{:.1f} TB", n / 1e12);
}

std::string thousands(uint64_t n) {
  const std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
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

}  // namespace korvel::display_text
