#include "engine/media/sort_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "engine/media/cache_folder.hpp"
#include "engine/util/files.hpp"
#include "engine/util/json_text.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::media {

namespace {

auto logger() {
  return log::get("korvel::media::sort_cache");
}

using nlohmann::json;

std::optional<uint64_t> as_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

// The path without trailing separators (the root stays "/").
fs::path without_trailing(const fs::path& p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 16 hex digits + ".json" (a document), ".json.tmp", or ".json.<pid>-<n>.tmp" (a write's own
// temporary file).
enum class NameKind { None, Document, Temporary };
NameKind name_kind(std::string_view name) {
  if (name.size() < 21 || !std::all_of(name.begin(), name.begin() + 16, is_hex))
    return NameKind::None;
  const std::string_view rest = name.substr(16);
  if (rest == ".json") return NameKind::Document;
  if (rest == ".json.tmp") return NameKind::Temporary;
  if (rest.starts_with(".json.") && rest.ends_with(".tmp")) {
    const std::string_view mid = rest.substr(6, rest.size() - 10);
    const size_t dash = mid.find('-');
    if (dash != std::string_view::npos && all_digits(mid.substr(0, dash)) &&
        all_digits(mid.substr(dash + 1)))
      return NameKind::Temporary;
  }
  return NameKind::None;
}

std::atomic<uint64_t> temp_counter{0};

}  // namespace

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string fnv1a64_hex(std::string_view bytes) {
  return fmt::format("{:016x}", fnv1a64(bytes));
}

namespace sort_cache {

Result<FolderFile> parse(std::string_view text) {
  // Repeated keys: the document's own keys and each entry's keys may not repeat; names in "files"
  // and keys inside "tags" keep their last value.
  auto checked = [](std::span<const json_text::Level> levels) {
    return levels.size() == 1 ||
           (levels.size() == 3 && levels[0].last_key == "files" && levels[1].is_object);
  };
  json doc;
  try {
    auto parsed = json_text::parse_strict(text, checked);
    if (!parsed) return std::unexpected(parsed.error());
    doc = std::move(*parsed);
  } catch (const json::exception& e) {
    return fail("malformed sort cache document: {}", e.what());
  }
  if (!doc.is_object()) return fail("the sort cache document is not an object");

  FolderFile out;
  if (auto v = doc.find("version"); v != doc.end()) {
    auto n = as_u64(*v);
    if (!n || *n > UINT32_MAX) return fail("invalid version");
    out.version = static_cast<uint32_t>(*n);
  }
  auto dir = doc.find("dir");
  if (dir == doc.end() || !dir->is_string()) return fail("missing or invalid field `dir`");
  out.dir = dir->get<std::string>();
  auto files = doc.find("files");
  if (files == doc.end() || !files->is_object()) return fail("missing or invalid field `files`");
  for (auto& [name, e] : files->items()) {
    if (!e.is_object()) return fail("invalid entry `{}`", name);
    auto size = e.find("size");
    auto mtime = e.find("mtime");
    auto tags = e.find("tags");
    if (size == e.end() || mtime == e.end() || tags == e.end())
      return fail("incomplete entry `{}`", name);
    auto s = as_u64(*size);
    auto m = as_u64(*mtime);
    if (!s || !m || !tags->is_object()) return fail("invalid entry `{}`", name);
    out.files.insert_or_assign(name, Entry{*s, *m, std::move(*tags)});
  }
  return out;
}

std::string serialize(const FolderFile& doc) {
  auto str = [](const std::string& s) {
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  std::string out =
      fmt::format("{{\"version\":{},\"dir\":{},\"files\":{{", doc.version, str(doc.dir));
  bool first = true;
  for (const auto& [name, e] : doc.files) {
    if (!first) out += ',';
    first = false;
    out += fmt::format("{}:{{\"size\":{},\"mtime\":{},\"tags\":{}}}", str(name), e.size, e.mtime,
                       e.tags.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  out += "}}";
  return out;
}

}  // namespace sort_cache

fs::path SortCache::folder_for(const std::optional<fs::path>& chosen,
                               const std::optional<fs::path>& user_cache) {
  return cache_folder(chosen, user_cache, "sort", "korvel-sort");
}

uint64_t SortCache::expiry_for(bool expire, uint32_t days) {
  if (!expire) return 0;
  return uint64_t{std::max<uint32_t>(days, 1)} * 86400;
}

fs::path SortCache::file_for(const fs::path& folder) const {
  return dir_ / (fnv1a64_hex(text::lossy_utf8(folder.native())) + ".json");
}

sort_cache::FolderFile SortCache::read_folder(const fs::path& folder) const {
  auto bytes = files::read_all(file_for(folder));
  if (!bytes) return {};
  auto doc = sort_cache::parse(*bytes);
  if (!doc || doc->version != sort_cache::version) return {};
  if (without_trailing(fs::path(doc->dir)) != without_trailing(folder)) return {};
  return std::move(*doc);
}

void SortCache::write_folder(const fs::path& folder,
                             std::vector<std::pair<std::string, sort_cache::Entry>> entries) const {
  const fs::path target = file_for(folder);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  sort_cache::FolderFile doc;
  doc.version = sort_cache::version;
  for (auto& [name, e] : entries) doc.files.insert_or_assign(name, std::move(e));

  if (doc.files.empty()) {
    std::error_code ec;
    fs::remove(target, ec);
    return;
  }
  auto warn = [&](const std::string& why) {
    logger()->warn("sort cache: cannot write {}: {}", files::path_lossy(target), why);
  };
  auto dir_text = files::path_utf8(folder);
  if (!dir_text) return warn(dir_text.error().text());
  doc.dir = *dir_text;
  std::string text = sort_cache::serialize(doc);
  // The layout is canonical (names sorted, tags in key order), so the same entries give the same
  // bytes: comparing the text is enough, and the stored document is not parsed again.
  if (auto stored = files::read_all(target); stored && *stored == text) {
    // Unchanged: only move its time forward, which keeps it from expiring.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::futimens(fd, nullptr);
      ::close(fd);
    }
    return;
  }

  if (auto made = create_cache_dir(dir_); !made) return warn(made.error().text());
  fs::path temp = target;
  temp += fmt::format(".{}-{}.tmp", ::getpid(), temp_counter.fetch_add(1));
  if (auto w = files::replace_atomically(target, text, temp); !w) warn(w.error().text());
}

std::vector<SortCache::Listed> SortCache::files() const {
  std::vector<Listed> out;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (name_kind(name) == NameKind::None) continue;
    std::error_code e2;
    if (it->symlink_status(e2).type() != fs::file_type::regular) continue;
    const auto t = fs::last_write_time(it->path(), e2);
    if (e2) continue;
    out.push_back({it->path(), t});
  }
  return out;
}

size_t SortCache::expire(fs::file_time_type now) const {
  const uint64_t expiry = expiry_.load();
  if (expiry == 0) return 0;
  size_t removed = 0;
  const auto limit = now - std::chrono::seconds(expiry);
  for (const auto& f : files()) {
    std::error_code ec;
    if (f.modified < limit && fs::remove(f.path, ec)) ++removed;
  }
  return removed;
}

size_t SortCache::empty() const {
  size_t removed = 0;
  for (const auto& f : files()) {
    std::error_code ec;
    if (fs::remove(f.path, ec)) ++removed;
  }
  return removed;
}

size_t SortCache::count() const {
  size_t n = 0;
  for (const auto& f : files())
    if (name_kind(f.path.filename().native()) == NameKind::Document) ++n;
  return n;
}

}  // namespace korvel::media
