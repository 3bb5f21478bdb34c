#include "engine/ingest/plan/names_content.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "engine/ingest/jpeg_profile.hpp"
#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::ingest::plan {

namespace {

// The sequence number a hash-list name begins with ("0012_Card_....mhl" -> 12), or none.
std::optional<uint64_t> list_number(std::string_view name) {
  uint64_t n = 0;
  auto end = name.substr(0, name.find('_'));
  auto [p, ec] = std::from_chars(end.data(), end.data() + end.size(), n);
  if (ec != std::errc{} || p != end.data() + end.size()) return std::nullopt;
  return n;
}

std::optional<uint64_t> parse_hex64(std::string_view s) {
  s = text::trim(s);
  if (s.empty() || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  s = text::trim(s);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

void read_list(const fs::path& file, std::unordered_map<std::string, Recorded>& out) {
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return;
  for (pugi::xml_node hash : doc.child("hashlist").child("hashes").children("hash")) {
    pugi::xml_node path = hash.child("path");
    pugi::xml_node xxh = hash.child("xxh64");
    if (!path || !xxh || std::string_view(xxh.attribute("action").as_string()) == "failed") {
      continue;
    }
    auto size = parse_u64(path.attribute("size").as_string());
    auto value = parse_hex64(xxh.text().as_string());
    std::string rel = path.text().as_string();
    if (!size || !value || rel.empty()) continue;
    out[std::move(rel)] = Recorded{*size, *value};
  }
}

// The path of `entry` relative to `root`, '/'-joined, or empty when it does not lie below it.
std::string relative_key(const fs::path& root, const fs::path& entry) {
  fs::path rel = entry.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return {};
  return rel.generic_string();
}

}  // namespace

std::unordered_map<std::string, Recorded> read_history(const fs::path& root) {
  std::unordered_map<std::string, Recorded> out;
  std::vector<std::pair<uint64_t, fs::path>> lists;
  std::error_code ec;
  for (fs::directory_iterator it(root / "ascmhl", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".mhl")) continue;
    auto n = list_number(name);
    if (n) lists.emplace_back(*n, it->path());
  }
  std::sort(lists.begin(), lists.end());
  for (const auto& [n, file] : lists) read_list(file, out);
  return out;
}

Result<uint64_t> hash_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(Error::from_errno(errno));
  hash::Xxh64 hash;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    if (n == 0) break;
    hash.update(buf.data(), static_cast<size_t>(n));
  }
  return hash.digest();
}

const std::unordered_map<std::string, Recorded>& ContentCheck::history(const fs::path& root) {
  const std::string key = root.lexically_normal().native();
  auto it = histories_.find(key);
  if (it == histories_.end()) it = histories_.emplace(key, read_history(root)).first;
  return it->second;
}

std::optional<uint64_t> ContentCheck::cached_hash(const fs::path& path) {
  auto [it, fresh] = hashes_.try_emplace(path.native());
  if (fresh) {
    if (auto h = hash_file(path)) it->second = *h;
  }
  return it->second;
}

std::optional<ContentCheck::Expected> ContentCheck::profiled(const camera::SourceFile& file) {
  auto [it, fresh] = profiled_.try_emplace(file.path.native());
  if (fresh && profile_) {
    if (auto data = files::read_all(file.path)) {
      const std::string out = jpeg::with_profile(*data, *profile_, file.path);
      it->second = Expected{out.size(), hash::xxh64(out.data(), out.size())};
    }
  }
  return it->second;
}

bool ContentCheck::confirms(const fs::path& root, const fs::path& entry, uint64_t entry_size,
                            const camera::SourceFile& file) {
  std::optional<uint64_t> expected;
  if (entry_size == file.size) {
    expected = cached_hash(file.path);
  } else if (file.kind == MediaKind::Jpeg) {
    if (auto p = profiled(file); p && p->size == entry_size) expected = p->xxh64;
  }
  if (!expected) return false;

  const std::string rel = relative_key(root, entry);
  const auto& recorded = history(root);
  if (auto it = rel.empty() ? recorded.end() : recorded.find(rel);
      it != recorded.end() && it->second.size == entry_size) {
    if (it->second.xxh64 != *expected) return false;
    by_record_.insert(entry.native());
    return true;
  }
  auto existing = cached_hash(entry);
  return existing && *existing == *expected;
}

}  // namespace korvel::ingest::plan
