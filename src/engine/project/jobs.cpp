/*
 * Turns a folder on disk into bundles with their metadata, and gathers the keywords of its
 * sidecars. Paths go from the raw listing through `keep_entries` to grouping and sidecar matching,
 * and `read_metadata` then fills the same vector in place. A listing failure or a stop ends the
 * scan with an error, while a pool that never came or a failed tag read still yields the bundles.
 * The keyword functions are independent of the scan: `folder_keywords` builds a list and
 * `FolderKeywords` takes it in only while the tab id matches.
 */
#include "engine/project/jobs.hpp"

#include <algorithm>
#include <thread>

#include "engine/metadata/iptc.hpp"
#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"
#include "engine/project/header_time.hpp"
#include "engine/project/metadata.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::project {

namespace {

auto logger() {
  return log::get("korvel::project::jobs");
}

}  // namespace

Result<camera::detail::Listing> read_entries(const fs::path& folder) {
  return camera::detail::Listing::read(folder);
}

// Tests run from cheap to costly: the name, then the type, then a status read for media and
// companion files alone. Sidecars are kept on name and type, so they carry no size.
Result<FolderListing> keep_entries(const camera::detail::Listing& listing) {
  using camera::detail::EntryType;
  FolderListing out;
  // True, once logged, when the failure only says the entry is gone since the folder was read.
  auto vanished = [&](const std::string& name, const Error& e) {
    // Any other error gives false, and the caller then returns it as the failure of the whole
    // listing.
    if (!e.is_not_found()) return false;
    logger()->warn("skipped {} while listing {}: {}", text::lossy_utf8(name),
                   files::path_lossy(listing.folder()), e.text());
    return true;
  };
  for (const auto& e : listing.entries()) {
    if (e.name.empty() || e.name[0] == '.') continue;
    auto type = listing.type_of(e);
    if (!type) {
      if (vanished(e.name, type.error())) continue;
      return std::unexpected(std::move(type.error()));
    }
    if (*type != EntryType::File) continue;
    const fs::path path = listing.folder() / e.name;
    const bool media = kind_from_name(e.name).has_value();
    if (media || is_companion(path)) {
      auto st = listing.status(e, false);
      if (!st) {
        if (vanished(e.name, st.error())) continue;
        return std::unexpected(std::move(st.error()));
      }
      // The entry may have been replaced by something else since the folder was read.
      if (!st->is_regular()) continue;
      out.files.push_back({path, st->size});
      continue;
    }
    // Reached only by names that are neither media nor companions. The extension is compared
    // without its dot and without regard to case, so "a.XMP" counts too.
    const auto ext = split_name(e.name).ext;
    if (ext && text::iequals_ascii(*ext, "xmp")) out.sidecars.push_back(path);
  }
  return out;
}

Result<FolderListing> list_folder(const fs::path& folder) {
  auto listing = read_entries(folder);
  if (!listing) return std::unexpected(listing.error());
  return keep_entries(*listing);
}

std::shared_ptr<metadata::ExifTool> wait_for_exiftool(const metadata::ExifToolSlot& slot,
                                                      std::chrono::steady_clock::time_point started,
                                                      const WaitOptions& options,
                                                      const StopFn& stop) {
  while (true) {
    // The pool is looked for before the stop and the limit, so a ready one is returned even when
    // the time is up or a stop was asked for; callers must check `stop` themselves.
    if (auto pool = slot.get()) return pool;
    if (slot.failed()) return nullptr;
    if (stop && stop()) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    // Time is counted from the caller's `started`, not from this call: a listing that took 4 s
    // leaves 11 s of a 15 s limit.
    if (now - started >= options.limit) {
      logger()->warn("exiftool not ready; loading without metadata");
      return nullptr;
    }
    // The last sleep is cut to what is left: with a 50 ms poll and 20 ms to go it sleeps 20 ms.
    // The check above keeps the remainder positive.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        options.poll, options.limit - (now - started)));
  }
}

std::expected<std::vector<Bundle>, std::string> scan_folder(
    const fs::path& folder, const metadata::ExifToolSlot& slot,
    std::shared_ptr<const media::SortCache> sort_cache, const WaitOptions& options,
    const StopFn& stop, const ListedFn& listed, const HeaderTimesFn& header_times) {
  const auto started = std::chrono::steady_clock::now();
  // The folder is listed before ExifTool is waited for, so that its rows can be shown while the
  // pool is still starting and while the tags are read.
  auto listing = list_folder(folder);
  if (!listing) return std::unexpected(listing.error().text());
  std::vector<Bundle> bundles = group(listing->files);
  match_sidecars(bundles, listing->sidecars);
  // The reference is to the vector that `read_metadata` changes next, so a receiver that keeps the
  // bundles must copy them during the call.
  if (listed) listed(bundles);
  // The headers are read beside the wait for ExifTool and its read, from a copy of the listing's
  // paths and kinds; the thread is joined before the scan returns, so its times reach the UI
  // thread before the result does.
  std::jthread headers;
  if (header_times) {
    // Sized like `bundles`, and a bundle without files keeps an empty slot, so that the times'
    // indexes match the bundles'.
    std::vector<Bundle> primaries(bundles.size());
    for (size_t i = 0; i < bundles.size(); ++i) {
      primaries[i].kind = bundles[i].kind;
      if (!bundles[i].files.empty()) primaries[i].files.push_back(bundles[i].files.front());
    }
    // The thread owns `primaries` because `read_metadata` writes to `bundles` at the same time.
    // `header_times` and `stop` can be held by reference since the jthread joins on every return,
    // while the caller's objects still live.
    headers = std::jthread([primaries = std::move(primaries), &header_times, &stop] {
      // `hardware_concurrency` may give 0 when the count is unknown, which becomes 1 thread; 32
      // cores become 8.
      const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
      header_times(header_capture_times(primaries, threads, stop));
    });
  }
  const auto pool = wait_for_exiftool(slot, started, options, stop);
  // A null pool can mean a stop, a failed slot or a timeout; only asking `stop` again tells the
  // first from the others.
  if (stop && stop()) return std::unexpected(std::string("stopped"));
  // Without a sort cache no tags are read, even when the pool is ready.
  if (pool && sort_cache) {
    if (auto r = read_metadata(folder, bundles, *pool, *sort_cache, stop); !r) {
      if (r.error().kind == metadata::ExifError::Kind::Stopped)
        return std::unexpected(std::string("stopped"));
      logger()->warn("metadata unavailable for {}: {}", files::path_lossy(folder),
                     r.error().text());
    }
  }
  return bundles;
}

metadata::ExifResult<std::vector<std::string>> folder_keywords(
    const std::vector<fs::path>& sidecars, metadata::ExifTool& pool) {
  constexpr size_t chunk = 500;
  std::vector<fs::path> paths;
  for (const auto& p : sidecars) {
    std::error_code ec;
    // The overload with an error code makes a path that cannot be checked count as not regular,
    // instead of throwing.
    if (fs::is_regular_file(p, ec)) paths.push_back(p);
  }
  std::vector<std::string> out;
  if (paths.empty()) return out;
  const metadata::iptc::Field* field = metadata::iptc::field("keywords");
  const std::vector<std::string> tags = {
      field ? std::string(field->tag) : std::string("XMP-dc:Subject"),
      "XMP-lr:HierarchicalSubject"};
  auto add = [&](const std::string& k) {
    // The comparison is exact, so "Sea" and "sea" are both kept.
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  };
  auto items = [](const metadata::TagMap& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? std::vector<std::string>{} : metadata::xmp::value_items(*it);
  };
  // 1200 paths make requests of 500, 500 and 200; the `std::min` above the end iterator keeps the
  // last one inside the vector.
  for (size_t begin = 0; begin < paths.size(); begin += chunk) {
    const std::vector<fs::path> part(
        paths.begin() + static_cast<std::ptrdiff_t>(begin),
        paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), begin + chunk)));
    auto read = pool.read(part, tags);
    if (!read) return std::unexpected(read.error());
    for (const auto& entry : *read) {
      if (!entry.tags || !entry.tags->is_object()) continue;
      for (const auto& k : metadata::iptc::keywords_from(items(*entry.tags, "Subject"),
                                                         items(*entry.tags, "HierarchicalSubject")))
        add(k);
    }
  }
  return out;
}

// True says that the id matched, even when no keyword was new. Repeats inside `found` are dropped
// as well, since each search sees what was just appended.
bool FolderKeywords::merge(uint64_t id, const std::vector<std::string>& found) {
  if (!belongs_to(id)) return false;
  for (const auto& k : found)
    if (std::find(keywords.begin(), keywords.end(), k) == keywords.end()) keywords.push_back(k);
  return true;
}

void FolderKeywords::finish(uint64_t id,
                            const metadata::ExifResult<std::vector<std::string>>& result) {
  if (!result) {
    logger()->warn("cannot read the folder's keywords: {}", result.error().text());
    return;
  }
  // The answer of `merge` is not needed: a result arriving after another tab claimed the list is
  // simply dropped.
  merge(id, *result);
}

}  // namespace korvel::project
