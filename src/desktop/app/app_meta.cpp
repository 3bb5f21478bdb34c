// The loupe's Metadata tab: the pending edit of the shown item (loaded from its sidecar through
// ExifTool, with a clip's own production values as defaults), the rows of the form, typed values,
// open and closed sections, the unsaved count, saving through the XMP writer, copy, paste and
// revert.
//
// UI thread only. Loading waits for the queued writes at most `Limits::flush`; when they are not
// done by then, the tab opens read-only and the status line says why. A write counts as done only
// when the writer reports it: a failed one makes its keys unsaved again, in the loaded edit, or,
// once the user has left the item, the next time its tab loads.
#include <QtCore/QPointer>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/shell/bg.hpp"
#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"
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

// Whether the item's sidecar may be written: not when it exists without any write bit, nor when a
// probe file cannot be made in its folder.
bool sidecar_writable(const fs::path& folder, const fs::path& sidecar) {
  std::error_code ec;
  const auto st = fs::status(sidecar, ec);
  if (!ec && fs::exists(st) &&
      (st.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                           fs::perms::others_write)) == fs::perms::none)
    return false;
  const fs::path probe = folder / fmt::format(".korvel-write-test-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::unlink(probe.c_str());
  ::close(fd);
  return true;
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
  if (!xmp->flush_for(limits.flush)) {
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
  e.sections = iptc::sections(type);
  e.bundle = b;
  e.tab = tab;
  e.read_only = read_only;
  e.loaded = values;
  e.values = std::move(values);
  // Changes whose write failed after the user left this item come back as unsaved values.
  if (auto it = meta_failed.find(sidecar); it != meta_failed.end()) {
    if (!read_only)
      for (const auto& [k, v] : it->second) e.values[k] = v;
    meta_failed.erase(it);
  }
  meta_edit = std::move(e);
  loupe_window->set_meta_read_only(read_only);
  meta_rebuild_rows();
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
  if (meta_edit) meta_edit->values[*keys[static_cast<size_t>(row)]] = text.toStdString();
  if (rebuild) {
    meta_rebuild_rows();
  } else {
    meta_update_state();
  }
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

bool App::meta_save() {
  if (!meta_edit) return false;
  const iptc::Values changes =
      meta_edit->read_only ? iptc::Values{} : iptc::changes(meta_edit->loaded, meta_edit->values);
  if (changes.empty()) return true;
  const iptc::Values before = meta_edit->loaded;
  meta_edit->loaded = meta_edit->values;
  const fs::path sidecar = meta_edit->path;
  const uint32_t tab = meta_edit->tab;
  const size_t b = meta_edit->bundle;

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
  save_settings();

  const std::weak_ptr<App> weak = weak_from_this();
  QPointer<AppWindow> win = window.as_weak();
  xmp->write(sidecar, iptc::assignments(changes),
             [weak, win, sidecar, before, changes](metadata::xmp::Outcome outcome) {
               // On the writer thread: the failure goes to the UI thread.
               if (outcome) return;
               const std::string text = fmt::format("Couldn't save metadata to {}: {}",
                                                    files::path_lossy(sidecar), outcome.error());
               bg::detail::post_to_ui([weak, win, text, sidecar, before, changes] {
                 if (win) win->set_status_text(QString::fromStdString(text));
                 if (auto a = weak.lock()) a->meta_write_failed(sidecar, before, changes);
               });
             });
  meta_update_state();
  return true;
}

void App::meta_write_failed(const fs::path& sidecar, const iptc::Values& before,
                            const iptc::Values& changes) {
  if (meta_edit && meta_edit->path == sidecar) {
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
    return;
  }
  auto& kept = meta_failed[sidecar];
  for (const auto& [k, v] : changes) kept[k] = v;
}

void App::meta_leave() {
  if (meta_edit) (void)meta_save();
  meta_edit.reset();
  loupe_window->set_meta_unsaved(0);
}

// ---- Keyword chips ------------------------------------------------------------------------------

void App::chips_change(int row, const std::function<void(std::vector<std::string>&)>& change) {
  const auto keys = meta_keys();
  if (row < 0 || static_cast<size_t>(row) >= keys.size() || !keys[static_cast<size_t>(row)]) return;
  const std::string& key = *keys[static_cast<size_t>(row)];
  const iptc::Field* f = iptc::field(key);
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
}

}  // namespace korvel::app
