#include "engine/media/thumbs_preview.hpp"

#include <charconv>
#include <string_view>

#include "engine/util/text.hpp"

namespace korvel::media::thumbs {

namespace {

constexpr uint64_t max_preview = 64ull * 1024 * 1024;

std::optional<uint64_t> unsigned_value(const nlohmann::json* tags, const char* key) {
  auto it = tags->find(key);
  if (it == tags->end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<uint64_t>(v);
  }
  if (!it->is_string()) return std::nullopt;
  std::string_view s = text::trim(it->get_ref<const std::string&>());
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> largest_preview(const nlohmann::json* tags) {
  if (!tags || !tags->is_object()) return std::nullopt;
  static constexpr std::pair<const char*, const char*> pairs[] = {
      {"PreviewImageStart", "PreviewImageLength"},
      {"JpgFromRawStart", "JpgFromRawLength"},
      {"OtherImageStart", "OtherImageLength"},
      {"ThumbnailOffset", "ThumbnailLength"},
  };
  std::optional<std::pair<uint64_t, uint64_t>> best;
  for (const auto& [start_key, length_key] : pairs) {
    const auto start = unsigned_value(tags, start_key);
    const auto length = unsigned_value(tags, length_key);
    if (!start || !length || *length < 1 || *length > max_preview) continue;
    if (!best || *length >= best->second) best = std::pair{*start, *length};
  }
  return best;
}

}  // namespace korvel::media::thumbs
