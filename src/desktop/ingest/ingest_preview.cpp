/*
 * Turns the window's settings and a finished scan into the transfer preview: a row per media type,
 * the totals for the space estimate, or one message saying why there is nothing to show. `preview`
 * filters the scanned files, obtains a destination folder for each, then groups them by type.
 * Files are handled by their index in the scan, and the folder list is indexed the same way, so
 * the two must stay aligned. The caller's cache is the only state that outlives a call; it is read
 * and rewritten here, so calls sharing one must not overlap.
 */
#include "desktop/ingest/ingest_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "desktop/ingest/ingest_paths.hpp"
#include "engine/camera/walk.hpp"
#include "engine/ingest/handover/dest_volume.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/plan/plan.hpp"
#include "engine/ingest/skip.hpp"
#include "engine/pathtpl/pathtpl.hpp"
#include "engine/util/display_text.hpp"

namespace korvel::ingest::ui {

namespace fs = std::filesystem;
using camera::SourceFile;
using settings::IngestSettings;

namespace {

// Indexed by the same 0 to 2 as `kind_index`, `type_on` and `template_of`; a change of order has
// to be made in all of them.
constexpr std::array<const char*, 3> kNames = {"Photos", "Video", "Audio"};

// 0 photos (RAW or JPEG), 1 video, 2 audio: the order of the type rows.
int kind_index(MediaKind k) {
  return static_cast<int>(media_type_of(k));
}

bool type_on(const IngestSettings& s, int kind) {
  return kind == 0 ? s.types.photos : kind == 1 ? s.types.video : s.types.audio;
}

const settings::MediaTemplate& template_of(const IngestSettings& s, int kind) {
  return kind == 0 ? s.templates.photos : kind == 1 ? s.templates.video : s.templates.audio;
}

bool kept(const IngestSettings& s, const SourceFile& f) {
  const int kind = kind_index(f.kind);
  if (!type_on(s, kind)) return false;
  // The RAW/JPEG and lock filters concern photos alone: with Locked chosen, an unlocked video is
  // still kept.
  if (kind != 0) return true;
  if (s.filter == settings::KindFilter::Raw && f.kind == MediaKind::Jpeg) return false;
  if (s.filter == settings::KindFilter::Jpeg && f.kind == MediaKind::Raw) return false;
  if (s.locked == settings::LockFilter::Locked && !f.locked) return false;
  if (s.locked == settings::LockFilter::Unlocked && f.locked) return false;
  return true;
}

// Tries the templates on sample values, so a mistake shows before any source is scanned. Types
// switched off are passed over, and the first error wins, a type's folder template before its file
// name.
std::string template_note(const IngestSettings& s) {
  pathtpl::TemplateCtx folder_ctx = pathtpl::sample_ctx();
  // Folder templates are expanded without a counter value, while names below get the sample's.
  folder_ctx.counter.reset();
  const pathtpl::TemplateCtx name_ctx = pathtpl::sample_ctx();
  for (int kind = 0; kind < 3; ++kind) {
    if (!type_on(s, kind)) continue;
    const auto& t = template_of(s, kind);
    auto folder = pathtpl::expand(t.into_folder ? t.folder : std::string(), folder_ctx);
    if (!folder) return fmt::format("{} folder template: {}", kNames[kind], folder.error().text());
    if (t.rename) {
      auto name = pathtpl::expand_name(t.name, name_ctx);
      if (!name) return fmt::format("{} Rename as: {}", kNames[kind], name.error().text());
    }
  }
  return {};
}

// Whether the Primary and the Backup are both there as the destinations they were chosen as.
bool both_there(const PreviewInput& in) {
  // Must hold before `same_volume` is asked, since that falls back to the nearest existing
  // ancestor: two unplugged drives under "/media" could both resolve to "/media" and seem to share
  // a drive.
  return in.primary && in.backup && dest_there(*in.primary, in.primary_volume) &&
         dest_there(*in.backup, in.backup_volume);
}

std::string backup_note(const PreviewInput& in) {
  if (!in.primary || !in.backup) return {};
  // A folder that is not there (its drive not connected, or a drive's own mount point left empty
  // on the system disk) is on no drive to share: the window says it is not there instead.
  if (!both_there(in)) return {};
  // When only one of the two lies on a listed volume, neither test below matches and no note is
  // given.
  const auto a = volume_of(in.volumes, *in.primary);
  const auto b = volume_of(in.volumes, *in.backup);
  // Internal disks are not listed: two folders on no listed volume share a drive only when
  // their file systems say so.
  if ((!a && !b && same_volume(*in.primary, *in.backup)) ||
      (a && b && same_path(a->path, b->path))) {
    return "Doesn't protect against the drive failing or being lost.";
  }
  return {};
}

// Lets `preview` avoid copying the file list for `skip_kept` when no type has a rule.
bool has_skip_rules(const settings::MediaTemplates& t) {
  for (const auto* m : {&t.photos, &t.video, &t.audio}) {
    if (!m->skip_files.empty() || !m->skip_folders.empty()) return true;
  }
  return false;
}

// The kept indexes that the folder skip rules leave, in order.
std::vector<size_t> skip_kept(const IngestSettings& s, const PreviewInput& in,
                              const std::vector<SourceFile>& scanned,
                              const std::vector<size_t>& keep) {
  std::vector<SourceFile> files;
  files.reserve(keep.size());
  for (size_t i : keep) files.push_back(scanned[i]);
  const auto left = skip::apply(std::move(files), in.source->scan_root, s.templates);
  std::vector<size_t> out;
  // Walks both lists once to turn the surviving files back into scan indexes, which relies on
  // `skip::apply` keeping their order. With `keep` {0, 2, 5} and files 0 and 5 left, `j` passes
  // over 2 and the result is {0, 5}.
  size_t j = 0;
  for (const SourceFile& f : left) {
    while (j < keep.size() && scanned[keep[j]].path != f.path) ++j;
    if (j == keep.size()) break;
    out.push_back(keep[j++]);
  }
  return out;
}

}  // namespace

// This list defines what counts as a transfer option. `same_transfer_options` goes through it too,
// so a field added here is also compared.
void copy_transfer_options(const IngestSettings& from, IngestSettings& to) {
  to.incremental = from.incremental;
  to.verification = from.verification;
  to.types = from.types;
  to.filter = from.filter;
  to.locked = from.locked;
  to.apply_template = from.apply_template;
  to.open_mode = from.open_mode;
  to.open_in_background = from.open_in_background;
  to.unmount_after = from.unmount_after;
}

bool same_transfer_options(const IngestSettings& a, const IngestSettings& b) {
  // Lays `b`'s options over a copy of `a`: the copy still equals `a` only if they agreed already.
  // Every other setting comes from `a` on both sides and cannot matter.
  IngestSettings copy = a;
  copy_transfer_options(b, copy);
  return copy == a;
}

std::string file_count_text(int64_t n) {
  // A negative count means not known yet and gives no text, while 0 gives "0 files".
  if (n < 0) return {};
  if (n == 1) return "1 file";
  return fmt::format("{} files", display_text::thousands(static_cast<uint64_t>(n)));
}

Preview preview(const PreviewInput& in) {
  Preview out;
  const IngestSettings& s = in.window;
  out.options_are_defaults = same_transfer_options(s, in.stored);
  out.backup_note = backup_note(in);
  for (int k = 0; k < 3; ++k) {
    const int n = in.counts[static_cast<size_t>(k)];
    out.labels[static_cast<size_t>(k)] =
        n < 0
            ? std::string(kNames[k])
            : fmt::format("{} ({})", kNames[k], display_text::thousands(static_cast<uint64_t>(n)));
    out.files[static_cast<size_t>(k)] = file_count_text(n);
  }
  out.template_note = template_note(s);

  // Two levels can be empty, the outer pointer and what it points to; either way there is no scan
  // result yet.
  const clock::Survey* survey = in.survey && *in.survey ? &**in.survey : nullptr;
  // Each early end goes through here, so a message never stands beside totals.
  const auto finish_message = [&](std::string message) {
    out.message = std::move(message);
    out.totals.reset();
  };

  // The first condition that applies gives the message, so the order matters: a missing source is
  // reported before the survey is looked at, and a result still held for it produces no rows.
  if (!in.source) {
    finish_message("Choose a source: drag a card, drive or folder onto Sources.");
  } else if (in.primary_cloud && in.source->card) {
    finish_message(
        "A card needs a drive or folder as Primary: it must not stay the only copy while the "
        "uploads run.");
  } else if (!in.source->missing.empty()) {
    finish_message(in.source->missing);
  } else if (!survey) {
    finish_message(fmt::format("Scanning {}\u2026", in.source->name));
  } else if (survey->scanned.empty()) {
    finish_message("No photos, video or audio on this source.");
  } else {
    const std::vector<SourceFile>& scanned = survey->scanned;
    std::vector<size_t> keep;
    for (size_t i = 0; i < scanned.size(); ++i) {
      if (kept(s, scanned[i])) keep.push_back(i);
    }
    if (has_skip_rules(s.templates) && !keep.empty()) keep = skip_kept(s, in, scanned, keep);
    if (keep.empty()) {
      finish_message("Nothing to copy with these Transfer options.");
    } else {
      plan::IngestOptions options;
      // Without a Primary folder an ellipsis stands in as the root, so the folders can still be
      // worked out and shown.
      options.primary = in.primary ? *in.primary : fs::path("\u2026");
      options.templates = s.templates;
      options.project = s.project;
      options.source = in.source->token;
      std::optional<std::string> error;
      const std::vector<fs::path>* dirs = nullptr;
      std::vector<fs::path> own;
      PreviewCache* cache = in.cache;
      // The key covers what the folder calculation takes in; a new input to `plan::dest_dirs` has
      // to be added here or stale folders are shown. The type, RAW/JPEG and lock filters are left
      // out on purpose: the cached folders cover the whole scan, so switching a filter reuses
      // them.
      const bool hit = cache && cache->valid && cache->generation == in.generation &&
                       cache->clocks_read == in.clocks_read && cache->shifts == in.shifts &&
                       cache->templates == s.templates && cache->project == s.project &&
                       cache->source == options.source && cache->primary == options.primary;
      // Shifted capture dates are written into sidecars: the space estimate counts them.
      bool shifted = false;
      // Read ahead of the folder lookup because a hit skips the clock step below, which would
      // otherwise set the flag.
      if (in.clocks_read && cache && cache->clocks && cache->clocks->generation == in.generation &&
          cache->clocks->shifts == in.shifts) {
        shifted = cache->clocks->shifted;
      }
      // A hit with no folders means the whole scan's expansion failed earlier with these same
      // inputs. It is not tried again; the kept files alone are tried further down.
      if (hit && !cache->dirs.empty()) {
        dirs = &cache->dirs;
      } else {
        plan::Captures captures;
        if (in.clocks_read) {
          // The clock results depend only on the scan and the shifts, so they are kept under their
          // own key and survive a template edit.
          if (cache && cache->clocks && cache->clocks->generation == in.generation &&
              cache->clocks->shifts == in.shifts) {
            options.models = cache->clocks->models;
            captures = cache->clocks->captures;
          } else {
            options.models = models(survey->facts);
            clock::Applied applied =
                clock::apply(scanned, survey->facts, survey->devices, in.shifts);
            captures = std::move(applied.capture_times);
            shifted = !applied.shifted.empty();
            if (cache) {
              // The models and capture times are copied into the cache, not moved, because
              // `plan::dest_dirs` still needs them below.
              cache->clocks =
                  PreviewCache::Clocks{in.generation, in.shifts, options.models, captures, shifted};
            }
          }
        }
        if (!hit) {
          auto all = plan::dest_dirs(scanned, captures, options);
          if (cache) {
            // Replacing the whole cache entry would drop the clock results, so they are taken out
            // first and put back after.
            auto kept_clocks = std::move(cache->clocks);
            *cache =
                PreviewCache{in.generation,  in.clocks_read,  in.shifts, s.templates, s.project,
                             options.source, options.primary, true,      {},          {}};
            cache->clocks = std::move(kept_clocks);
            if (all) cache->dirs = std::move(*all);
            // Points into the cache, which must not be changed again before the rows are built.
            if (!cache->dirs.empty()) dirs = &cache->dirs;
          } else if (all) {
            own = std::move(*all);
            dirs = &own;
          }
        }
        if (!dirs) {
          // A template of a type that is switched off must not stop the preview: the kept files
          // alone are named.
          std::vector<SourceFile> files;
          for (size_t i : keep) files.push_back(scanned[i]);
          auto some = plan::dest_dirs(files, captures, options);
          if (!some) {
            error = some.error().text();
          } else {
            // Sized for the whole scan so both ways of getting folders can be indexed alike. With
            // `keep` {1, 4}, results 0 and 1 go to slots 1 and 4; the other slots stay empty and
            // are never read.
            own.assign(scanned.size(), fs::path());
            for (size_t k = 0; k < keep.size(); ++k) own[keep[k]] = std::move((*some)[k]);
            dirs = &own;
          }
        }
      }
      if (error) {
        finish_message(fmt::format("Folder template: {}", *error));
      } else {
        Totals totals;
        uint64_t total_files = 0;
        for (int kind = 0; kind < 3; ++kind) {
          uint64_t count = 0, size = 0, largest = 0, files = 0;
          std::vector<uint64_t> sizes;
          std::unordered_set<std::string> seen;
          std::vector<fs::path> folders;
          for (size_t i : keep) {
            const SourceFile& f = scanned[i];
            if (kind_index(f.kind) != kind) continue;
            ++files;
            // Sidecars count towards files and bytes but not towards the number shown: 10 photos
            // with 10 sidecars read as 10 and add 20 to `totals.files`.
            if (!f.sidecar) ++count;
            // A rename template replaces the card's name, so only names that are carried over are
            // checked.
            if (!options.template_of(f.kind).rename) {
              const std::string name = f.path.filename().native();
              if (std::ranges::any_of(name, pathtpl::fat_reserved)) {
                totals.unstorable.push_back(name);
              }
            }
            size += f.size;
            sizes.push_back(f.size);
            largest = std::max(largest, f.size);
            // Drops identical spellings cheaply, since many files share a folder; different
            // spellings of one folder are merged after the sort.
            if (seen.insert((*dirs)[i].native()).second) folders.push_back((*dirs)[i]);
          }
          if (count == 0) continue;
          // `std::unique` merges neighbours only, so the sort has to come first. It also decides
          // which folder the row shows.
          std::sort(folders.begin(), folders.end(), camera::path_less);
          folders.erase(
              std::unique(folders.begin(), folders.end(),
                          [](const fs::path& a, const fs::path& b) { return same_path(a, b); }),
              folders.end());
          PreviewRow row;
          row.label = kNames[kind];
          row.kind = kind;
          row.template_label = fmt::format("{} template", kNames[kind]);
          row.summary = fmt::format("{} \u00b7 {}", display_text::thousands(count),
                                    display_text::human_bytes(size));
          row.folder = short_dest(folders.front(), options.primary);
          if (folders.size() > 1) {
            // One folder is already named, so three folders give "(+2 more)".
            row.folder = fmt::format("{}  (+{} more)", row.folder, folders.size() - 1);
          }
          out.rows.push_back(std::move(row));
          total_files += count;
          totals.total += size;
          totals.largest = std::max(totals.largest, largest);
          totals.files += files;
          // Appended together with `files`, so `totals.sizes` has exactly `totals.files` entries.
          totals.sizes.insert(totals.sizes.end(), sizes.begin(), sizes.end());
        }
        totals.sidecars = s.apply_template || shifted;
        totals.backup_shares_primary =
            !in.primary_cloud && both_there(in) && same_volume(*in.primary, *in.backup);
        out.totals = std::move(totals);
        if (!out.rows.empty()) {
          std::string dest;
          // The Backup is named only after a Primary, giving " → A + B" at the end of the summary.
          if (in.has_primary) {
            dest = fmt::format(" \u2192 {}{}", in.dest_name,
                               in.has_backup ? fmt::format(" + {}", in.backup_name) : "");
          }
          out.summary =
              fmt::format("{} \u00b7 {} \u00b7 {}{}",
                          out.rows.size() == 1 ? std::string("1 media type")
                                               : fmt::format("{} media types", out.rows.size()),
                          file_count_text(static_cast<int64_t>(total_files)),
                          display_text::human_bytes(totals.total), dest);
        }
      }
    }
  }

  // Stands outside the chain above, so the clock line and overlap also appear beside a message
  // such as the one for nothing to copy.
  if (in.source && survey) {
    out.clock = clock::clock_line(*in.survey, in.shifts);
    if (in.clocks_read) {
      const auto overlaps = clock::overlaps(survey->devices, in.shifts);
      if (overlaps.size() == 1) {
        out.overlap = overlaps.front().text(survey->devices);
      } else if (overlaps.size() > 1) {
        out.overlap = fmt::format("{} (+{} more)", overlaps.front().text(survey->devices),
                                  overlaps.size() - 1);
      }
    }
  }
  return out;
}

}  // namespace korvel::ingest::ui
