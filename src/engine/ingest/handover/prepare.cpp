#include "engine/ingest/handover/prepare.hpp"

#include <fmt/format.h>

#include "engine/camera/scan.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/time.hpp"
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

std::optional<std::string> check_space(const fs::path& path, uint64_t needed,
                                       const PrepareInput& in) {
  return in.volume_roots ? progress::check_free_space(path, needed, *in.volume_roots)
                         : progress::check_free_space(path, needed);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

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

std::expected<Prepared, std::string> prepare(const PrepareInput& in) {
  const settings::IngestSettings& s = in.settings;
  camera::Selection selection;
  selection.types = s.types;
  selection.kinds = s.filter;
  auto scanned = camera::scan(in.source, selection);
  if (!scanned) {
    return std::unexpected(
        fmt::format("Can't read {}: {}", files::path_lossy(in.source), scanned.error().text()));
  }
  auto files = lock_filter(std::move(*scanned), s.locked);
  files = skip::apply(std::move(files), in.source, s.templates);

  const date::time_zone* zone = clock::zone_or_system(nullptr);
  const ClockFacts clocks = read_clock(in.exiftool, files, zone);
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
  if (!planned) return std::unexpected(fmt::format("Template: {}", planned.error().text()));
  // The shifted capture dates, which the run writes into the copies' sidecars (to the second, as
  // ExifTool's date tags hold them).
  for (const auto& [path, time] : applied.shifted) {
    planned->shifted.insert_or_assign(
        path, LocalDateTime(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch())));
  }

  if (display_text::path_parts(in.primary) != display_text::path_parts(cloud_plan_root())) {
    if (auto refused = check_space(in.primary, planned->primary_bytes, in))
      return std::unexpected(std::move(*refused));
  }
  if (s.dest_backup) {
    uint64_t needed = planned->backup_bytes;
    if (progress::same_volume(in.primary, *s.dest_backup)) needed += planned->primary_bytes;
    if (auto refused = check_space(*s.dest_backup, needed, in)) {
      replace_all(*refused, "the destination", "the backup");
      return std::unexpected(std::move(*refused));
    }
  }
  return Prepared{std::move(files), std::move(*planned)};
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
