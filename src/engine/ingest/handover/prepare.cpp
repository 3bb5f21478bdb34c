#include "engine/ingest/handover/prepare.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include <fmt/format.h>

#include "engine/camera/scan.hpp"
#include "engine/ingest/clock/check.hpp"
#include "engine/ingest/clock/time.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/progress_text.hpp"
#include "engine/ingest/skip.hpp"
#include "engine/project/header_time.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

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
ClockFacts known_facts(const PrepareInput& in, const std::vector<camera::SourceFile>& files,
                       const date::time_zone* zone) {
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

// Threads that read the files' headers: the card's reads, not the processor, bound them.
constexpr unsigned kHeaderThreads = 4;
// Headers read between two counts told: about a second of a slow card's reads.
constexpr size_t kHeaderPortion = 1000;

// The clock facts of `files` without a finished survey: what the survey's read under way has read
// (when there is one); then, where the plan needs capture dates alone, the dates the headers show
// for certain (the value ExifTool will give); the rest asked of the survey's read, to be read next,
// and waited for. Files the survey does not know as they are now (all of them without a survey)
// are read through ExifTool here. None when `in.stop` ended the wait.
std::optional<ClockFacts> live_facts(const PrepareInput& in,
                                     const std::vector<camera::SourceFile>& files,
                                     const ClockNeeds& needs, const date::time_zone* zone) {
  clock::SurveyRead empty_survey({});
  clock::SurveyRead& survey = in.survey_read ? *in.survey_read : empty_survey;
  ClockFacts out;
  std::vector<const camera::SourceFile*> pending;  // not read by the survey yet
  size_t total = 0;
  for (const auto& f : files) {
    if (f.sidecar) continue;
    ++total;
    pending.push_back(&f);
  }
  out.reserve(total);
  auto tell = [&](size_t read) {
    if (in.progress) in.progress(read, total);
  };
  auto take_read = [&] {
    std::erase_if(pending, [&](const camera::SourceFile* f) {
      const auto at = survey.index_of(f->path);
      if (!at || !(survey.files()[*at] == *f)) return false;
      auto facts = survey.facts_of(*at);
      if (!facts) return false;
      out.insert_or_assign(f->path, std::move(*facts));
      return true;
    });
  };
  take_read();
  tell(total - pending.size());
  size_t headed = 0;  // dates taken from the headers
  // Capture dates alone: the photos' headers give most of them at once.
  if (!needs.models && !needs.devices && !pending.empty()) {
    const size_t before = total - pending.size();
    // A portion at a time, each told: the count moves while a slow card's headers are read.
    std::vector<std::optional<clock::LocalTime>> times;
    times.reserve(pending.size());
    size_t dated = 0;
    for (size_t from = 0; from < pending.size(); from += kHeaderPortion) {
      const auto part = project::header_capture_times(
          std::min(kHeaderPortion, pending.size() - from),
          [&](size_t i) {
            const camera::SourceFile& f = *pending[from + i];
            const bool photo = f.kind == MediaKind::Jpeg || f.kind == MediaKind::Raw;
            return project::HeaderFile{photo ? &f.path : nullptr, f.kind};
          },
          kHeaderThreads, in.stop);
      for (const auto& t : part) dated += t ? 1 : 0;
      times.insert(times.end(), part.begin(), part.end());
      if (in.stop && in.stop()) return std::nullopt;
      tell(before + dated);
    }
    size_t k = 0;
    std::erase_if(pending, [&](const camera::SourceFile* f) {
      const auto& t = times[k++];
      if (!t) return false;
      ClockInfo info;
      info.captured = *t;
      out.insert_or_assign(f->path, std::move(info));
      return true;
    });
    headed = times.size() - pending.size();
  }
  // What the survey read meanwhile, then what it must still read first.
  take_read();
  std::vector<size_t> wanted;
  std::vector<camera::SourceFile> own;  // files the survey does not know as they are now
  for (const camera::SourceFile* f : pending) {
    const auto at = survey.index_of(f->path);
    if (at && survey.files()[*at] == *f) {
      wanted.push_back(*at);
    } else {
      own.push_back(*f);
    }
  }
  const size_t known_now = total - pending.size();
  log::get("korvel::ingest")
      ->info("capture dates at Start: {} of {} read, {} from the headers, {} to wait for",
             total - pending.size() - headed, total, headed, pending.size());
  if (!own.empty()) {
    for (auto& [path, info] : read_clock(in.exiftool, own, zone))
      out.insert_or_assign(path, std::move(info));
  }
  if (wanted.empty()) {
    survey.read_behind();
    tell(total);
    return out;
  }
  const bool all =
      survey.wait_for(wanted, in.stop, [&](size_t read) { tell(known_now + own.size() + read); });
  if (in.stop && in.stop()) return std::nullopt;
  std::vector<camera::SourceFile> left;
  for (size_t i : wanted) {
    if (auto facts = survey.facts_of(i)) {
      out.insert_or_assign(survey.files()[i].path, std::move(*facts));
    } else {
      left.push_back(survey.files()[i]);
    }
  }
  // The plan has its dates: what the survey still reads (for the clock check) waits behind the
  // transfer.
  survey.read_behind();
  // The survey's read ended before them (it failed, or another source was chosen): read here.
  if (!all && !left.empty()) {
    for (auto& [path, info] : read_clock(in.exiftool, left, zone))
      out.insert_or_assign(path, std::move(info));
  }
  tell(total);
  return out;
}

// The clock facts the plan of `files` needs: none where it needs none; the whole facts of every
// file otherwise, as the survey's finished read (`in.known`), its read under way
// (`in.survey_read`) or a read here give them. None when `in.stop` ended the wait.
std::optional<ClockFacts> clock_facts(const PrepareInput& in,
                                      const std::vector<camera::SourceFile>& files,
                                      const ClockNeeds& needs, const date::time_zone* zone) {
  if (!needs.dates && !needs.models && !needs.devices) return ClockFacts{};
  if (in.known) return known_facts(in, files, zone);
  // Without ExifTool no date is read, also not from the headers: the plan takes the files' own
  // times, as it always has.
  if (!in.survey_read && !in.exiftool) return ClockFacts{};
  return live_facts(in, files, needs, zone);
}

// Whether a template's text may name a date or time: any token whose name holds one of these.
bool names_time(std::string_view tpl) {
  for (std::string_view part : {"year", "month", "day", "hour", "minute"}) {
    if (tpl.find(part) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string stopped_text() {
  return "The ingest was not prepared: the program is ending.";
}

ClockNeeds clock_needs(const std::vector<camera::SourceFile>& files,
                       const settings::IngestSettings& settings, const clock::ShiftMap& shifts) {
  ClockNeeds out;
  out.devices = std::ranges::any_of(shifts, [](const auto& s) { return s.second != 0; });
  bool seen[3] = {false, false, false};
  for (const auto& f : files) {
    if (f.sidecar) continue;
    const MediaType type = media_type_of(f.kind);
    bool& done = seen[static_cast<size_t>(type)];
    if (done) continue;
    done = true;
    const settings::MediaTemplate& tpl = settings.templates.of(type);
    out.dates = out.dates || names_time(tpl.folder) || tpl.rename;
    out.models = out.models || tpl.folder.find("model") != std::string::npos ||
                 (tpl.rename && tpl.name.find("model") != std::string::npos);
  }
  out.dates = out.dates || out.devices;
  return out;
}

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
  const auto read = clock_facts(in, files, clock_needs(files, s, in.shifts), zone);
  if (!read) return std::unexpected(Refusal{stopped_text(), std::nullopt});
  const ClockFacts& clocks = *read;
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
      if (!c.already_there) sizes.push_back(c.file->size);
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
    add(copy.file->path, *part);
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
