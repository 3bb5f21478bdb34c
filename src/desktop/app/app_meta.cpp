// The loupe's Metadata tab: the pending edit of the shown item (loaded from its sidecar through
// ExifTool, with a clip's own production values as defaults), the rows of the form, typed values
// (digits-only fields keep their digits), open and closed sections, the unsaved count, saving
// through the XMP writer (to the item, or to every selected item of its tab), keyword chips with
// suggestions from the history and the tab's own sidecars, copy, paste and revert.
//
// UI thread only, but for the reads of the tab's keywords and of the other selected items'
// keywords, which run as bg::run jobs on copies. Loading and "Save to all selected" wait for the
// queued writes at most `Limits::flush`; when they are not done by then, the tab opens read-only
// (or the other items are not written) and the status line says why. A write counts as done only
// when the writer reports it: a failed one makes its keys unsaved again, in the loaded edit, or,
// once the user has left the item, the next time its tab loads. A selected item whose keywords
// cannot be read is not written (its own keywords would be lost) and the notice names it.
// "Save to all selected" says "Saving metadata to {} files…" until the writer has done every one
// of its writes, then how many were written and which were not.
#include <QtCore/QPointer>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/bg.hpp"
#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"
#include "engine/project/jobs.hpp"
#include "engine/project/metadata.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;
namespace iptc = metadata::iptc;

namespace {

std::string value_of(const iptc::Values& v, const std::string& key) {
  auto it = v.find(key);
  return it == v.end() ? std::string() : it->second;
}

QStringList to_list(const std::vector<std::string>& items) {
  QStringList out;
  for (const auto& s : items) out.append(QString::fromStdString(s));
  return out;
}

// Whether the item's sidecar may be written.
bool sidecar_writable(const fs::path& folder, const fs::path& sidecar) {
  return !App::sidecar_refusal(folder, sidecar);
}

// An item "Save to all selected" did not write, and why.
struct Unwritten {
  std::string name;
  std::string reason;
};

constexpr const char* kReadOnly = "read-only";

// The notice of "Save to all selected": the files queued, then those left out with their reasons
// and (the first three of) their names.
std::string files_text(size_t n) {
  return n == 1 ? "1 file" : fmt::format("{} files", display_text::thousands(n));
}

std::string save_all_notice(size_t written, const std::vector<Unwritten>& left) {
  const std::string files = files_text(written);
  if (left.empty()) return fmt::format("Metadata saved to {}.", files);
  std::vector<std::string> reasons;
  for (const auto& u : left)
    if (std::find(reasons.begin(), reasons.end(), u.reason) == reasons.end())
      reasons.push_back(u.reason);
  std::string names;
  for (size_t i = 0; i < left.size() && i < 3; ++i) names += (i ? ", " : "") + left[i].name;
  if (left.size() > 3) names += fmt::format(" and {} more", left.size() - 3);
  const std::string why = fmt::format("{}", fmt::join(reasons, ", "));
  if (written == 0)
    return fmt::format("No metadata saved; {} couldn't be written ({}): {}.", left.size(), why,
                       names);
  return fmt::format("Metadata saved to {}; {} couldn't be written ({}): {}.", files, left.size(),
                     why, names);
}

// One other selected item's write: the changes with its own keywords kept, or why its keywords
// could not be read.
struct SaveEntry {
  SaveTarget target;
  std::expected<iptc::Values, std::string> values;
};

// The changes for one target of "Save to all selected": a keyword removed in the edit is removed
// from the target, a keyword added is appended, and the target's other keywords stay.
iptc::Values target_changes(const iptc::Values& changes, const std::string& own_keywords,
                            const std::string& old_keywords, const std::string& new_keywords) {
  iptc::Values out = changes;
  if (!out.contains("keywords")) return out;
  std::vector<std::string> own, olds, news, result;
  iptc::add_keywords(own, own_keywords);
  iptc::add_keywords(olds, old_keywords);
  iptc::add_keywords(news, new_keywords);
  auto has = [](const std::vector<std::string>& list, const std::string& k) {
    return std::find(list.begin(), list.end(), k) != list.end();
  };
  for (const auto& k : own)
    if (has(news, k) || !has(olds, k)) result.push_back(k);
  for (const auto& k : news)
    if (!has(olds, k) && !has(result, k)) result.push_back(k);
  out["keywords"] = iptc::join_keywords(result);
  return out;
}

// Shows "Saving metadata to {} files…" for the `queued` writes of one "Save to all selected"
// (`names`: the item's name by sidecar), and once the writer has done every write queued so far,
// how many were written and which were not (their failures in `tally`, filled on the writer
// thread; `left`: the items not queued at all).
void announce_when_written(App& app, std::map<fs::path, std::string> names,
                           std::vector<Unwritten> left, std::shared_ptr<SaveTally> tally) {
  if (names.empty()) {
    app.show_notice(save_all_notice(0, left));
    return;
  }
  app.hold_notice(fmt::format("Saving metadata to {}…", files_text(names.size())));
  const std::weak_ptr<App> weak = app.weak_from_this();
  auto report = [weak, names, left, tally]() mutable {
    auto a = weak.lock();
    if (!a) return;
    size_t written = names.size();
    std::vector<Unwritten> failed;
    {
      std::lock_guard lock(tally->lock);
      for (const auto& sidecar : tally->failed) {
        auto it = names.find(sidecar);
        if (it == names.end()) continue;
        failed.push_back({it->second, "the write failed"});
        names.erase(it);
        --written;
      }
    }
    failed.insert(failed.end(), left.begin(), left.end());
    a->show_notice(save_all_notice(written, failed));
  };
  // On the writer thread, after every write before it; the notice goes to the UI thread.
  if (!app.xmp->after([report]() mutable { bg::detail::post_to_ui(std::move(report)); })) report();
}

}  // namespace

std::optional<size_t> App::meta_edit_bundle() const {
  return meta_edit ? std::optional<size_t>(meta_edit->bundle) : std::nullopt;
}

void App::loupe_meta_sync() {
  if (!loupe || loupe->pos >= loupe->order.size()) return;
  if (loupe_window->side_tab() != 1) return;
  const size_t b = loupe->order[loupe->pos];
  const uint32_t tab = loupe->tab;
  if (meta_edit && meta_edit->tab == tab && meta_edit->bundle == b) return;
  const Project* p = project_by_id(tab);
  if (!p || b >= p->bundles.size()) return;
  const project::Bundle& bundle = p->bundles[b];
  const fs::path folder = bundle.folder;
  const fs::path sidecar = bundle.xmp;
  const auto type = media_type_of(bundle.kind);
  auto defaults = bundle.production_defaults();

  iptc::Values values;
  bool read_only = true;
  if (auto refused = folder_refusal(*p)) {
    loupe_notice(*refused);  // the drive is gone: nothing to read, nothing may be written
  } else if (!xmp->flush_for(limits.flush)) {
    window.set_status_text(QStringLiteral(
        "Earlier metadata changes are still being written; this item's metadata is read-only "
        "until they finish."));
  } else if (auto pool = exiftool.get()) {
    auto read = metadata::xmp::read_iptc(*pool, sidecar);
    if (read) {
      values = std::move(*read);
      read_only = !sidecar_writable(folder, sidecar);
    } else {
      log::get("korvel::app")
          ->warn("cannot read {}: {}", files::path_lossy(sidecar), read.error().text());
    }
  }
  if (type != MediaType::Photo)
    for (const auto& [k, v] : defaults) values.try_emplace(k, v);
  MetaEdit e;
  e.path = sidecar;
  e.photo = bundle.files.front();
  if (auto stamp = stamp_of(e.photo)) e.stamp = *stamp;
  e.sections = iptc::sections(type);
  e.bundle = b;
  e.tab = tab;
  e.read_only = read_only;
  e.loaded = values;
  e.values = std::move(values);
  // Changes whose write failed after the user left this item come back as unsaved values (kept
  // for a later load while the item is read-only).
  if (!read_only) {
    std::lock_guard lock(meta_failed->lock);
    if (auto it = meta_failed->changes.find(sidecar); it != meta_failed->changes.end()) {
      for (const auto& [k, v] : it->second) e.values[k] = v;
      meta_failed->changes.erase(it);
    }
  }
  meta_edit = std::move(e);
  ++meta_serial;
  loupe_window->set_meta_read_only(read_only);
  meta_rebuild_rows();

  // The tab's own keywords feed the suggestions; read once per tab, in the background.
  auto pool = exiftool.get();
  if (!pool || folder_keywords.belongs_to(tab)) return;
  folder_keywords.start(tab);
  std::vector<fs::path> paths;
  for (const auto& other : p->bundles) paths.push_back(other.xmp);
  const std::weak_ptr<App> weak = weak_from_this();
  bg::run([pool, paths = std::move(paths)] { return project::folder_keywords(paths, *pool); },
          [weak, tab](bg::Outcome<metadata::ExifResult<std::vector<std::string>>> r) {
            auto a = weak.lock();
            if (a && r) a->folder_keywords.finish(tab, *r);
          });
}

std::optional<iptc::Field> App::meta_field(const std::string& key) const {
  if (!meta_edit) return std::nullopt;
  for (const auto& s : meta_edit->sections)
    for (const auto& f : s.fields)
      if (f.key == key) return f;
  if (const iptc::Field* f = iptc::field(key)) return *f;
  return std::nullopt;
}

QString App::meta_keep(int row, const QString& text) const {
  const auto keys = meta_keys();
  if (row < 0 || static_cast<size_t>(row) >= keys.size() || !keys[static_cast<size_t>(row)])
    return text;
  const auto f = meta_field(*keys[static_cast<size_t>(row)]);
  if (!f || !f->digits_only) return text;
  QString out;
  for (const QChar c : text)
    if (c >= u'0' && c <= u'9') out.append(c);
  return out;
}

std::vector<std::optional<std::string>> App::meta_keys() const {
  const auto sections = meta_edit ? meta_edit->sections : iptc::sections(MediaType::Photo);
  std::vector<std::optional<std::string>> out;
  for (const auto& s : sections) {
    out.emplace_back();
    for (const auto& f : s.fields) out.emplace_back(std::string(f.key));
  }
  return out;
}

bridge::MetaRow App::meta_row(const iptc::Field& f, const iptc::Values& values) const {
  bridge::MetaRow row;
  const std::string key(f.key);
  const std::string value = value_of(values, key);
  const bool keywords = key == "keywords";
  if (!f.boolean && !keywords) {
    if (auto it = settings.recent_values.find(key); it != settings.recent_values.end())
      row.recent = to_list(it->second);
  }
  if (keywords) {
    std::vector<std::string> list;
    iptc::add_keywords(list, value);
    QStringList chips;
    for (const auto& k : list) chips.append(QString::fromStdString(iptc::keyword_label(k)));
    row.keywords = chips;
  }
  row.label = QString::fromStdString(std::string(f.label));
  row.value = QString::fromStdString(value);
  row.lines = key == "description" ? 4 : (f.multiline ? 2 : 1);
  row.is_check = f.boolean;
  row.is_keywords = keywords;
  row.field_flag = f.pairs_with_next;
  row.shown = true;
  return row;
}

void App::meta_rebuild_rows() {
  if (!meta_edit) return;
  QList<bridge::MetaRow> rows;
  for (const auto& s : meta_edit->sections) {
    const bool open = open_sections.contains(s.key);
    bridge::MetaRow header;
    header.section_title = QString::fromStdString(s.title);
    header.section_text = QString::fromStdString(s.note);
    header.field_count = static_cast<int>(s.fields.size());
    header.open = open;
    header.lines = 0;
    rows.append(header);
    bool prev_pairs = false;
    for (const auto& f : s.fields) {
      bridge::MetaRow row = meta_row(f, meta_edit->values);
      row.prev_field_flag = prev_pairs;
      row.shown = open;
      prev_pairs = f.pairs_with_next;
      rows.append(row);
    }
  }
  loupe_window->set_meta_rows(std::move(rows));
  loupe_window->set_meta_suggestions({});
  suggestions.clear();
  meta_update_state();
}

void App::meta_update_state() {
  const int count =
      meta_edit ? static_cast<int>(iptc::changes(meta_edit->loaded, meta_edit->values).size()) : 0;
  loupe_window->set_meta_unsaved(count);
  loupe_window->set_meta_can_paste(meta_clipboard.has_value());
}

void App::meta_edited(int row, const QString& text, bool rebuild) {
  const auto keys = meta_keys();
  if (row < 0 || static_cast<size_t>(row) >= keys.size() || !keys[static_cast<size_t>(row)]) return;
  if (meta_edit)
    meta_edit->values[*keys[static_cast<size_t>(row)]] = meta_keep(row, text).toStdString();
  if (rebuild) {
    meta_rebuild_rows();
    return;
  }
  // The row follows what its editor shows, so that a later rebuild to other values (a revert,
  // another item, the item read again) reaches the editor: a field shows its row's value only
  // when that changes.
  auto& model = loupe_window->meta_rows_list();
  const auto f = meta_field(*keys[static_cast<size_t>(row)]);
  if (meta_edit && f && row < model.rows().size()) {
    const bridge::MetaRow& old = model.rows()[row];
    bridge::MetaRow now = meta_row(*f, meta_edit->values);
    now.prev_field_flag = old.prev_field_flag;
    now.shown = old.shown;
    now.recent = old.recent;
    if (!(now == old)) model.set(row, now);
  }
  meta_update_state();
}

void App::meta_toggle_section(int row) {
  const auto keys = meta_keys();
  if (row < 0 || static_cast<size_t>(row) >= keys.size() || keys[static_cast<size_t>(row)]) return;
  if (!meta_edit) return;
  size_t index = 0;
  for (int i = 0; i < row; ++i)
    if (!keys[static_cast<size_t>(i)]) ++index;
  if (index >= meta_edit->sections.size()) return;
  const auto& section = meta_edit->sections[index];
  const bool open = !open_sections.contains(section.key);
  if (open) {
    open_sections.insert(section.key);
  } else {
    open_sections.erase(section.key);
  }
  auto& model = loupe_window->meta_rows_list();
  if (row >= model.rows().size()) return;
  bridge::MetaRow header = model.rows()[row];
  header.open = open;
  model.set(row, header);
  for (size_t i = static_cast<size_t>(row) + 1;
       i < keys.size() && keys[i] && static_cast<int>(i) < model.rows().size(); ++i) {
    const iptc::Field* f = iptc::field(*keys[i]);
    for (const auto& sf : section.fields)
      if (sf.key == *keys[i]) f = &sf;
    if (!f) continue;
    bridge::MetaRow r = meta_row(*f, meta_edit->values);
    r.prev_field_flag = model.rows()[static_cast<int>(i)].prev_field_flag;
    r.shown = open;
    model.set(static_cast<int>(i), r);
  }
}

bool App::meta_save(bool leaving) {
  if (!meta_edit) return false;
  const iptc::Values changes =
      meta_edit->read_only ? iptc::Values{} : iptc::changes(meta_edit->loaded, meta_edit->values);
  if (changes.empty()) return true;
  const fs::path sidecar = meta_edit->path;
  const uint32_t tab = meta_edit->tab;
  const size_t b = meta_edit->bundle;

  // Nothing is written into a folder that is not the tab's any more (its drive pulled).
  if (const Project* p = project_by_id(tab)) {
    if (auto refused = folder_refusal(*p)) {
      log::get("korvel::app")
          ->warn("metadata of {} not saved: {}", files::path_lossy(sidecar), *refused);
      loupe_notice(*refused, leaving);
      return false;
    }
  }
  // The sidecar belongs to the file the edit was loaded for: with that file gone, or another one
  // at its path, nothing is written (a sidecar of its own for a file that is not there, or one
  // describing another picture).
  const std::string name = files::path_lossy(meta_edit->photo.filename());
  if (auto now = stamp_of(meta_edit->photo); !now) {
    const std::string text = now.error() == ENOENT || now.error() == ENOTDIR
                                 ? fmt::format("{} is no longer on disk", name)
                                 : fmt::format("{} can't be read ({}): the metadata is not saved",
                                               name, std::generic_category().message(now.error()));
    log::get("korvel::app")->warn("metadata of {} not saved: {}", files::path_lossy(sidecar), text);
    loupe_notice(text, leaving);
    return false;
  } else if (meta_edit->stamp && *now != *meta_edit->stamp) {
    log::get("korvel::app")
        ->warn("metadata of {} not saved: {} changed on disk", files::path_lossy(sidecar), name);
    meta_reload_item(tab, b, !leaving);
    loupe_notice(fmt::format("{} changed on disk: it was read again", name), leaving);
    return false;
  }

  // What changed in the sidecar since the load (another program, another Korvel) stays: the
  // values not edited here are not written, and the keywords merge (the ones added or removed
  // here, on top of the sidecar's own). Earlier queued writes of this process are waited for
  // first; when they are not done in time the sidecar is not read and the edit is written as it
  // stands (the queue keeps its order).
  iptc::Values changes_now = changes;
  iptc::Values before = meta_edit->loaded;
  if (auto pool = exiftool.get(); pool && xmp->flush_for(limits.flush)) {
    if (auto disk = metadata::xmp::read_iptc(*pool, sidecar)) {
      if (auto kw = changes_now.find("keywords"); kw != changes_now.end())
        kw->second = value_of(target_changes(changes, value_of(*disk, "keywords"),
                                             value_of(meta_edit->loaded, "keywords"),
                                             value_of(meta_edit->values, "keywords")),
                              "keywords");
      before = *disk;
      iptc::Values merged = std::move(*disk);
      // The edited fields keep the text as typed (the writer trims it); keywords are the merge.
      for (const auto& [k, v] : changes_now)
        merged[k] = k == "keywords" ? v : value_of(meta_edit->values, k);
      // A clip's own production values stay the defaults of what the sidecar leaves empty.
      if (const Project* p = project_by_id(tab);
          p && b < p->bundles.size() && !p->bundles[b].is_photo())
        for (const auto& [k, v] : p->bundles[b].production_defaults()) merged.try_emplace(k, v);
      meta_edit->values = std::move(merged);
      meta_rebuild_rows();
    } else {
      log::get("korvel::app")
          ->warn("cannot read {} again before saving: {}", files::path_lossy(sidecar),
                 disk.error().text());
    }
  }
  meta_edit->loaded = meta_edit->values;

  if (std::any_of(changes.begin(), changes.end(),
                  [](const auto& c) { return iptc::is_production(c.first); })) {
    if (Project* p = project_by_id(tab); p && b < p->bundles.size()) {
      p->bundles[b].set_slate(changes);
      update_bundle_cell(tab, b);
    }
  }
  for (const auto& [key, value] : changes) {
    auto& list = settings.recent_values[key];
    if (key == "keywords") {
      std::vector<std::string> saved;
      iptc::add_keywords(saved, value);
      for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        std::erase(list, *it);
        list.insert(list.begin(), *it);
      }
      if (list.size() > 500) list.resize(500);
    } else {
      const auto first = value.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) continue;
      const std::string v = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
      std::erase(list, v);
      list.insert(list.begin(), v);
      if (list.size() > 10) list.resize(10);
    }
  }
  for (auto it = settings.recent_values.begin(); it != settings.recent_values.end();)
    it = it->second.empty() ? settings.recent_values.erase(it) : std::next(it);
  // New keywords are suggested at once on the other items of the tab.
  if (auto kw = changes.find("keywords"); kw != changes.end() && folder_keywords.belongs_to(tab)) {
    std::vector<std::string> saved;
    iptc::add_keywords(saved, kw->second);
    folder_keywords.merge(tab, saved);
  }
  save_settings();
  meta_queue_write(sidecar, before, changes_now, meta_serial);
  meta_update_state();
  return true;
}

void App::meta_queue_write(const fs::path& sidecar, const iptc::Values& before,
                           const iptc::Values& changes, uint64_t serial) {
  const std::weak_ptr<App> weak = weak_from_this();
  QPointer<AppWindow> win = window.as_weak();
  xmp->write_checked(sidecar, iptc::assignments(changes), folder_check_of(sidecar),
                     [weak, win, failed = meta_failed, tally = save_tally, sidecar, before, changes,
                      serial](metadata::xmp::Outcome outcome) {
                       // On the writer thread. The changes are kept before the writer reports
                       // itself done, so that a load after a flush sees them; the rest goes to the
                       // UI thread.
                       if (outcome) return;
                       {
                         std::lock_guard lock(failed->lock);
                         auto& kept = failed->changes[sidecar];
                         for (const auto& [k, v] : changes) kept[k] = v;
                       }
                       if (tally) {
                         std::lock_guard lock(tally->lock);
                         tally->failed.push_back(sidecar);
                       }
                       const std::string text =
                           fmt::format("Couldn't save metadata to {}: {}",
                                       files::path_lossy(sidecar), outcome.error());
                       bg::detail::post_to_ui([weak, win, text, sidecar, serial, before, changes] {
                         if (win) win->set_status_text(QString::fromStdString(text));
                         if (auto a = weak.lock())
                           a->meta_write_failed(sidecar, serial, before, changes);
                       });
                     });
}

void App::meta_write_failed(const fs::path& sidecar, uint64_t serial, const iptc::Values& before,
                            const iptc::Values& changes) {
  // Only the edit that saved them takes the failed keys back; otherwise they wait for the next
  // load of the item (or were taken by a load since).
  if (serial == 0 || serial != meta_serial || !meta_edit || meta_edit->path != sidecar) return;
  {
    std::lock_guard lock(meta_failed->lock);
    if (auto it = meta_failed->changes.find(sidecar); it != meta_failed->changes.end()) {
      for (const auto& [k, v] : changes)
        if (auto kept = it->second.find(k); kept != it->second.end() && kept->second == v)
          it->second.erase(kept);
      if (it->second.empty()) meta_failed->changes.erase(it);
    }
  }
  // Still on the item: the failed keys count as unsaved again (unless typed over since).
  for (const auto& [k, v] : changes) {
    auto old = before.find(k);
    if (old == before.end()) {
      meta_edit->loaded.erase(k);
    } else {
      meta_edit->loaded[k] = old->second;
    }
  }
  meta_update_state();
}

bool App::meta_failed_holds(const fs::path& sidecar) const {
  std::lock_guard lock(meta_failed->lock);
  return meta_failed->changes.contains(sidecar);
}

std::vector<SaveTarget> App::save_all_others() const {
  if (!meta_edit) return {};
  for (const auto& p : projects) {
    if (p.id != meta_edit->tab) continue;
    std::vector<SaveTarget> out;
    for (size_t b : p.order)
      if (b != meta_edit->bundle && b < p.bundles.size() && p.bundles[b].selected)
        out.push_back({p.bundles[b].folder, p.bundles[b].xmp, p.bundles[b].primary_name(), b});
    return out;
  }
  return {};
}

void App::meta_save_all() {
  if (!meta_edit) return;
  const iptc::Values changes = iptc::changes(meta_edit->loaded, meta_edit->values);
  if (changes.empty()) return;
  const std::string old_keywords = value_of(meta_edit->loaded, "keywords");
  const std::string new_keywords = value_of(meta_edit->values, "keywords");
  const uint32_t tab = meta_edit->tab;
  if (const Project* p = project_by_id(tab)) {
    if (auto refused = folder_refusal(*p)) {
      log::get("korvel::app")
          ->warn("nothing written into {}: {}", files::path_lossy(p->path), *refused);
      loupe_notice(*refused);
      return;
    }
  }
  const bool self_written = !meta_edit->read_only;
  const fs::path self_sidecar = meta_edit->path;
  std::string self_name = files::path_lossy(meta_edit->path.filename());
  if (const Project* p = project_by_id(tab); p && meta_edit->bundle < p->bundles.size())
    self_name = p->bundles[meta_edit->bundle].primary_name();
  std::vector<Unwritten> left;
  auto pool = exiftool.get();
  constexpr const char* kNoExifTool = "ExifTool isn't running";
  if (!self_written) {
    // Loaded without ExifTool, the item is read-only for that reason alone.
    left.push_back({self_name, pool ? kReadOnly : kNoExifTool});
  }
  std::vector<std::pair<std::string, std::string>> refused;
  std::vector<SaveTarget> kept = save_all_checked(tab, save_all_others(), refused);
  for (auto& [name, why] : refused) left.push_back({std::move(name), std::move(why)});
  // Every write of this save reports a failure to one tally, the item's own included.
  auto tally = std::make_shared<SaveTally>();
  save_tally = tally;
  const bool saved = meta_save();
  save_tally.reset();
  if (!saved) return;
  std::map<fs::path, std::string> queued;
  if (self_written) queued.emplace(self_sidecar, self_name);
  auto leave_out = [&](const char* reason) {
    for (const auto& t : kept) left.push_back({t.name, reason});
    announce_when_written(*this, queued, left, tally);
  };
  if (!pool) return leave_out(kNoExifTool);
  if (kept.empty()) return announce_when_written(*this, queued, left, tally);
  // The targets' keywords are read after every write queued before, this item's included; when
  // those are not done in time, the notice in the status line says why the others were left.
  if (!xmp->flush_for(limits.flush)) return leave_out("earlier changes still being written");
  hold_notice(fmt::format("Saving metadata to {}…", files_text(queued.size() + kept.size())));
  // Until its writes are queued, the run's files count as writes left for a quit, which waits
  // for them; one given up at quit queues nothing.
  const uint64_t run = ++save_all_runs;
  auto& reading = save_all_reading[run];
  for (const auto& t : kept) reading.push_back(t.sidecar);
  const std::weak_ptr<App> weak = weak_from_this();
  bg::run(
      [pool, kept, changes, old_keywords, new_keywords, reads = save_all_reads] {
        std::vector<SaveEntry> out;
        for (const auto& t : kept) {
          std::string own;
          if (changes.contains("keywords")) {
            auto read = metadata::xmp::read_iptc(*pool, t.sidecar);
            reads->fetch_add(1);
            if (!read) {
              out.push_back({t, std::unexpected(read.error().text())});
              continue;
            }
            own = value_of(*read, "keywords");
          }
          out.push_back({t, target_changes(changes, own, old_keywords, new_keywords)});
        }
        return out;
      },
      [weak, tab, run, queued, left, kept, changes,
       tally](bg::Outcome<std::vector<SaveEntry>> r) mutable {
        auto a = weak.lock();
        if (!a || !a->save_all_reading.erase(run)) return;
        if (!r) {
          for (const auto& t : kept) left.push_back({t.name, "the save stopped"});
          announce_when_written(*a, queued, left, tally);
          return;
        }
        const bool production = std::any_of(changes.begin(), changes.end(), [](const auto& c) {
          return iptc::is_production(c.first);
        });
        a->save_tally = tally;
        for (const auto& e : *r) {
          if (!e.values) {
            log::get("korvel::app")
                ->warn("cannot read the keywords of {}: {}", files::path_lossy(e.target.sidecar),
                       e.values.error());
            left.push_back({e.target.name, "keywords unreadable"});
            continue;
          }
          a->meta_queue_write(e.target.sidecar, {}, *e.values, 0);
          queued.emplace(e.target.sidecar, e.target.name);
          if (!production) continue;
          if (Project* p = a->project_by_id(tab)) {
            for (size_t b = 0; b < p->bundles.size(); ++b) {
              if (p->bundles[b].xmp != e.target.sidecar) continue;
              p->bundles[b].set_slate(changes);
              a->update_bundle_cell(tab, b);
            }
          }
        }
        a->save_tally.reset();
        announce_when_written(*a, queued, left, tally);
      });
}

void App::meta_reload_item(uint32_t tab, size_t b, bool show) {
  if (meta_edit && meta_edit->tab == tab && meta_edit->bundle == b) meta_edit.reset();
  if (Project* p = project_by_id(tab); p && b < p->bundles.size()) {
    // The embedded preview's place, the size and the file's own metadata were the old file's;
    // the new file's are read at once (as the loupe reads the sidecar), the rest stays.
    project::Bundle& bundle = p->bundles[b];
    bundle.preview.reset();
    bundle.exif = {};
    bundle.media = {};
    bundle.duration.reset();
    bundle.captured.reset();
    if (auto pool = exiftool.get()) {
      auto read = pool->read({bundle.files.front()}, project::metadata_tags());
      if (read && !read->empty() && (*read)[0].tags && (*read)[0].tags->is_object()) {
        project::apply_tags(bundle, *(*read)[0].tags);
      } else {
        log::get("korvel::app")
            ->warn("cannot read {} again: {}", files::path_lossy(bundle.files.front()),
                   read ? std::string("no tags") : read.error().text());
      }
    }
    uint64_t size = 0;
    for (const auto& f : bundle.files) {
      std::error_code ec;
      const auto n = fs::file_size(f, ec);
      if (!ec) size += n;
    }
    bundle.size = size;
    // The file read now is the one later writes are checked against.
    if (auto st = stamp_of(bundle.files.front())) p->stamps.files[bundle.files.front()] = *st;
  }
  thumb_images.erase({tab, b});
  std::erase_if(preview_cache, [&](const auto& e) {
    return std::get<0>(e.first) == tab && std::get<1>(e.first) == b;
  });
  if (full_size && std::get<0>(full_size->first) == tab && std::get<1>(full_size->first) == b)
    full_size.reset();
  update_bundle_cell(tab, b);
  if (loupe && loupe->tab == tab) {
    loupe_update_bundles({b});
    if (show) loupe_show();
  }
  // The thumbnail of the new file, for the sheet and the loupe's strip.
  request_visible(sheet.first_visible_row(), sheet.last_visible_row());
}

void App::meta_leave() {
  if (meta_edit) (void)meta_save(true);
  meta_edit.reset();
  loupe_window->set_meta_unsaved(0);
}

// ---- Keyword chips ------------------------------------------------------------------------------

void App::chips_change(int row, const std::function<void(std::vector<std::string>&)>& change) {
  const auto keys = meta_keys();
  if (row < 0 || static_cast<size_t>(row) >= keys.size() || !keys[static_cast<size_t>(row)]) return;
  const std::string& key = *keys[static_cast<size_t>(row)];
  const auto f = meta_field(key);
  if (!f || !meta_edit || meta_edit->read_only) return;
  std::vector<std::string> list;
  iptc::add_keywords(list, value_of(meta_edit->values, key));
  change(list);
  meta_edit->values[key] = iptc::join_keywords(list);
  if (row < loupe_window->meta_rows().rows().size())
    loupe_window->meta_rows_list().set(row, meta_row(*f, meta_edit->values));
  chips_suggest({});
  meta_update_state();
}

void App::chips_add(int row, const std::string& text) {
  chips_change(row, [&](std::vector<std::string>& list) { iptc::add_keywords(list, text); });
}

void App::chips_remove(int row, int index) {
  chips_change(row, [&](std::vector<std::string>& list) {
    if (index >= 0 && static_cast<size_t>(index) < list.size()) list.erase(list.begin() + index);
  });
}

bool App::chips_typing(int row, const QString& text) {
  const std::string t = text.toStdString();
  if (t.find_first_of(",;") == std::string::npos) {
    chips_suggest(t);
    return false;
  }
  chips_add(row, t);
  return true;
}

void App::chips_pick(int row, int index) {
  if (index < 0 || static_cast<size_t>(index) >= suggestions.size()) return;
  chips_add(row, suggestions[static_cast<size_t>(index)] + ";");
}

void App::chips_suggest(const std::string& typed) {
  std::vector<std::string> chosen;
  if (meta_edit) iptc::add_keywords(chosen, value_of(meta_edit->values, "keywords"));
  std::vector<std::string> known;
  if (auto it = settings.recent_values.find("keywords"); it != settings.recent_values.end())
    // Each history entry is one saved keyword: read whole, so that one holding "," stays one.
    for (const auto& k : it->second) iptc::add_keyword(known, k);
  // Then the keywords found in the sidecars of the edit's tab.
  if (meta_edit && folder_keywords.belongs_to(meta_edit->tab))
    for (const auto& k : folder_keywords.keywords) iptc::add_keyword(known, k);
  suggestions = iptc::clean_keyword(typed).empty() ? std::vector<std::string>{}
                                                   : iptc::suggest(known, chosen, typed);
  QStringList labels;
  for (const auto& k : suggestions) labels.append(QString::fromStdString(iptc::keyword_label(k)));
  loupe_window->set_meta_suggestions(labels);
}

void App::meta_copy() {
  if (!meta_edit) {
    meta_clipboard.reset();
  } else {
    iptc::Values copy = meta_edit->values;
    std::erase_if(copy, [](const auto& kv) { return iptc::is_production(kv.first); });
    meta_clipboard = std::move(copy);
  }
  meta_update_state();
}

void App::meta_paste() {
  if (!meta_clipboard || !meta_edit || meta_edit->read_only) return;
  iptc::Values next = *meta_clipboard;
  for (const auto& [k, v] : meta_edit->values)
    if (iptc::is_production(k)) next[k] = v;
  // A descriptive field absent from the copy becomes empty.
  for (const auto& [k, v] : meta_edit->values)
    if (!next.contains(k)) next[k] = std::string();
  meta_edit->values = std::move(next);
  meta_rebuild_rows();
}

void App::meta_revert() {
  if (meta_edit) meta_edit->values = meta_edit->loaded;
  meta_rebuild_rows();
}

void App::wire_meta() {
  const std::weak_ptr<App> weak = weak_from_this();
  LoupeWindow& w = *loupe_window;
  w.on_meta_edited([weak](int row, const QString& text) {
    if (auto a = weak.lock()) a->meta_edited(row, text, false);
  });
  w.on_meta_picked([weak](int row, const QString& text) {
    if (auto a = weak.lock()) a->meta_edited(row, text, true);
  });
  w.on_meta_toggle_section([weak](int row) {
    if (auto a = weak.lock()) a->meta_toggle_section(row);
  });
  w.on_meta_chip_typing([weak](int row, const QString& text) {
    auto a = weak.lock();
    return a ? a->chips_typing(row, text) : false;
  });
  w.on_meta_chip_add([weak](int row, const QString& text) {
    if (auto a = weak.lock()) a->chips_add(row, text.toStdString());
  });
  w.on_meta_chip_pick([weak](int row, int index) {
    if (auto a = weak.lock()) a->chips_pick(row, index);
  });
  w.on_meta_chip_remove([weak](int row, int index) {
    if (auto a = weak.lock()) a->chips_remove(row, index);
  });
  w.on_meta_copy([weak] {
    if (auto a = weak.lock()) a->meta_copy();
  });
  w.on_meta_paste([weak] {
    if (auto a = weak.lock()) a->meta_paste();
  });
  w.on_meta_revert([weak] {
    if (auto a = weak.lock()) a->meta_revert();
  });
  w.on_meta_save([weak] {
    if (auto a = weak.lock()) (void)a->meta_save();
  });
  w.on_meta_save_all([weak] {
    if (auto a = weak.lock()) a->meta_save_all();
  });
  w.on_meta_keep([weak](int row, const QString& text) {
    auto a = weak.lock();
    return a ? a->meta_keep(row, text) : text;
  });
}

}  // namespace korvel::app
