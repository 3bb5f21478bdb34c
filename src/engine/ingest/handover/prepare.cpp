#include "engine/ingest/handover/prepare.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unordered_map>

#include <fmt/format.h>

#include "engine/camera/scan.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/time.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/skip.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"

namespace korvel::ingest::ui {

namespace {

bool is_photo(MediaKind kind) {
  return kind == MediaKind::Raw || kind == MediaKind::Jpeg;
}

// Photos whose locked flag the filter does not want are dropped; everything else stays in order.
std::vector<camera::SourceFile> lock_filter(std::vector<camera::SourceFile> files,
                                            settings::LockFilter filter) {
  if (filter == settings::LockFilter::Both) return files;
  const bool want_locked = filter == settings::LockFilter::Locked;
  std::erase_if(files, [&](const camera::SourceFile& f) {
    return is_photo(f.kind) && f.locked != want_locked;
  });
  return files;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string worded(std::string text, const SpaceNeed& need) {
  if (need.backup) replace_all(text, "the destination", "the backup");
  return text;
}

// The refusal of `need` for the free space its folder has now.
std::optional<Refusal> check_space(const SpaceNeed& need, const PrepareInput& in) {
  auto refused = in.volume_roots ? progress::check_free_space(need.folder, need.bytes, need.margin,
                                                              *in.volume_roots)
                                 : progress::check_free_space(need.folder, need.bytes, need.margin);
  if (!refused) return std::nullopt;
  return Refusal{worded(std::move(*refused), need), need};
}

// The clock facts of `files`: those the survey read of a file scanned the same now (path, size,
// times, kind) are taken from it; ExifTool is asked, in one read over the pool, only for the rest.
ClockFacts clock_facts(const PrepareInput& in, const std::vector<camera::SourceFile>& files,
                       const date::time_zone* zone) {
  if (!in.known) return read_clock(in.exiftool, files, zone);
  std::unordered_map<fs::path, const camera::SourceFile*, PathHash, PathEq> surveyed;
  surveyed.reserve(in.known->files.size());
  for (const auto& f : in.known->files) surveyed.emplace(f.path, &f);
  ClockFacts out;
  std::vector<camera::SourceFile> unknown;
  for (const auto& f : files) {
    if (f.sidecar) continue;
    auto it = surveyed.find(f.path);
    if (it == surveyed.end() || !(*it->second == f)) {
      unknown.push_back(f);
      continue;
    }
    if (auto known = in.known->facts.find(f.path); known != in.known->facts.end())
      out.emplace(f.path, known->second);
  }
  if (!unknown.empty()) {
    for (auto& [path, info] : read_clock(in.exiftool, unknown, zone))
      out.insert_or_assign(path, std::move(info));
  }
  return out;
}

}  // namespace

std::optional<std::string> space_refusal(const SpaceNeed& need, std::optional<uint64_t> free) {
  auto refused = progress::space_refusal(need.folder, need.bytes, need.margin, free);
  if (!refused) return std::nullopt;
  return worded(std::move(*refused), need);
}

fs::path cloud_plan_root() {
  return fs::temp_directory_path() / "korvel-cloud-plan";
}

std::string source_token(std::string_view display_name) {
  const size_t cut = display_name.find(" \u203a ");
  return std::string(display_name.substr(0, cut));
}

std::map<fs::path, std::string> models(const ClockFacts& clocks) {
  std::map<fs::path, std::string> out;
  for (const auto& [path, info] : clocks) {
    if (info.model) out.emplace(path, *info.model);
  }
  return out;
}

std::optional<std::string> move_refusal(const fs::path& source, const fs::path& primary,
                                        std::string_view source_name) {
  struct statvfs vfs {};
  const bool read_only = (::statvfs(source.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) ||
                         (::access(source.c_str(), W_OK) != 0 && errno == EROFS);
  if (read_only) {
    return fmt::format("{} is read-only: files are copied and stay on the card", source_name);
  }
  // A rename never crosses mounts, even of one file system; where the kernel cannot say which
  // mount a folder is on, the device alone decides, as before.
  auto mount_of = [](const fs::path& p) -> std::optional<uint64_t> {
    struct statx sx {};
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (!(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
    return sx.stx_mnt_id;
  };
  const auto a = mount_of(source), b = mount_of(primary);
  if (a && b && *a != *b) {
    return fmt::format(
        "{} is mounted apart from the Primary: files are copied and stay on the card", source_name);
  }
  return std::nullopt;
}

std::expected<Prepared, Refusal> prepare(const PrepareInput& in) {
  const settings::IngestSettings& s = in.settings;
  // The volume is the chosen root's (the folder read may be a sub-folder of it).
  const fs::path root = in.source_volume.folder.empty() ? in.source : in.source_volume.folder;
  if (in.source_volume.known_for(root) && !dest_there(root, in.source_volume)) {
    return std::unexpected(Refusal{source_missing_text(in.source_token), std::nullopt});
  }
  // Each destination folder must be there, before anything is read.
  std::vector<fs::path> dests;
  if (display_text::path_parts(in.primary) != display_text::path_parts(cloud_plan_root())) {
    dests.push_back(in.primary);
  }
  if (s.dest_backup) dests.push_back(*s.dest_backup);
  // A folder no longer on the volume it was chosen on (a drive's own folder left empty on the
  // system disk when the drive went) is not there either.
  std::vector<settings::DestVolume> volumes;
  if (!dests.empty() && s.dest_primary && system::same_path(dests[0], *s.dest_primary)) {
    volumes.push_back(s.dest_primary_volume);
  } else if (!dests.empty() && s.dest_backup && system::same_path(dests[0], *s.dest_backup)) {
    volumes.push_back(s.dest_backup_volume);
  } else if (!dests.empty()) {
    volumes.emplace_back();
  }
  if (s.dest_backup) volumes.push_back(s.dest_backup_volume);
  for (size_t d = 0; d < dests.size(); ++d) {
    const settings::DestVolume chosen = d < volumes.size() ? volumes[d] : settings::DestVolume{};
    const DestPlace place = dest_place(dests[d], chosen);
    if (place.is == DestPlace::Is::There) continue;
    const std::string name = d < in.dest_names.size() && !in.dest_names[d].empty()
                                 ? in.dest_names[d]
                                 : display_text::display_name(dests[d]);
    if (place.is == DestPlace::Is::Elsewhere) {
      return std::unexpected(Refusal{elsewhere_text(name, chosen, *place.now), std::nullopt});
    }
    return std::unexpected(
        Refusal{fmt::format("{} is not there: is its drive connected?", name), std::nullopt});
  }
  camera::Selection selection;
  selection.types = s.types;
  selection.kinds = s.filter;
  auto scanned = camera::scan(in.source, selection);
  if (!scanned) {
    return std::unexpected(Refusal{
        fmt::format("Can't read {}: {}", files::path_lossy(in.source), scanned.error().text()),
        std::nullopt});
  }
  auto files = lock_filter(std::move(scanned->files), s.locked);
  files = skip::apply(std::move(files), in.source, s.templates);

  const date::time_zone* zone = clock::zone_or_system(nullptr);
  const ClockFacts clocks = clock_facts(in, files, zone);
  const auto devices = clock::check(files, clocks, clock::local_now(zone), zone);
  const clock::Applied applied = clock::apply(files, clocks, devices, in.shifts);

  plan::IngestOptions options;
  options.primary = in.primary;
  options.backup = s.dest_backup;
  options.templates = s.templates;
  options.project = s.project;
  options.profile = in.profile;
  options.source = in.source_token;
  options.models = models(clocks);
  options.incremental = s.incremental;
  options.extension_case = in.extension_case;
  auto planned = plan::plan(files, applied.capture_times, options);
  if (!planned) {
    return std::unexpected(
        Refusal{fmt::format("Template: {}", planned.error().text()), std::nullopt});
  }
  // The shifted capture dates, which the run writes into the copies' sidecars (to the second, as
  // ExifTool's date tags hold them).
  for (const auto& [path, time] : applied.shifted) {
    planned->shifted.insert_or_assign(
        path, LocalDateTime(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch())));
  }

  // What the copies take there (progress::dest_need, the estimate the preview warns with): the
  // files not there yet, and the paper trail of every file planned.
  const bool sidecars = s.apply_template || !applied.shifted.empty();
  auto need_on = [&](const std::vector<PlannedCopy>& copies, const fs::path& folder, bool moves) {
    std::vector<uint64_t> sizes;
    sizes.reserve(copies.size());
    for (const PlannedCopy& c : copies) {
      if (!c.already_there) sizes.push_back(c.file.size);
    }
    return progress::dest_need(sizes, copies.size(), progress::allocation_unit(folder).value_or(0),
                               sidecars, moves);
  };
  uint64_t primary_need = 0;
  if (display_text::path_parts(in.primary) != display_text::path_parts(cloud_plan_root())) {
    const progress::Need n = need_on(planned->primary, in.primary, in.move_files);
    const SpaceNeed need{in.primary, n.bytes, n.margin, false};
    primary_need = need.bytes;
    if (auto refused = check_space(need, in)) return std::unexpected(std::move(*refused));
  }
  if (s.dest_backup) {
    const progress::Need n = need_on(planned->backup, *s.dest_backup, false);
    SpaceNeed need{*s.dest_backup, n.bytes, n.margin, true};
    // Both copies land on one volume: the Primary's take from the same room.
    if (progress::same_volume(in.primary, *s.dest_backup)) {
      need.bytes = progress::with_margin(need.bytes, primary_need);
    }
    if (auto refused = check_space(need, in)) return std::unexpected(std::move(*refused));
  }
  return Prepared{std::move(files), std::move(*planned), std::move(scanned->unreadable)};
}

std::vector<cloud::upload::Job> source_jobs(const settings::CloudAccount& account, const Plan& plan,
                                            const StagedSidecars& staged, uint64_t batch) {
  std::vector<cloud::upload::Job> jobs;
  if (plan.roots.empty()) return jobs;
  const fs::path& root = plan.roots.front();
  std::string prefix = account.path;
  while (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  auto add = [&](const fs::path& local, const std::string& part) {
    std::string key = prefix.empty() ? part : fmt::format("{}/{}", prefix, part);
    auto job = cloud::upload::Job::for_file(account.id, local, std::move(key), std::nullopt);
    if (!job) return;
    job->batch = batch;
    job->keep_existing = true;
    jobs.push_back(std::move(*job));
  };
  std::vector<fs::path> sidecars_done;
  for (const PlannedCopy& copy : plan.primary) {
    const auto part = display_text::rel_key(root, copy.target);
    if (!part) continue;
    add(copy.file.path, *part);
    const auto found = staged.find(copy.sidecar);
    if (found == staged.end()) continue;
    bool done = false;
    for (const auto& p : sidecars_done)
      done = done || display_text::path_parts(p) == display_text::path_parts(copy.sidecar);
    if (done) continue;
    sidecars_done.push_back(copy.sidecar);
    if (const auto sidecar_part = display_text::rel_key(root, copy.sidecar))
      add(found->second, *sidecar_part);
  }
  return jobs;
}

}  // namespace korvel::ingest::ui
