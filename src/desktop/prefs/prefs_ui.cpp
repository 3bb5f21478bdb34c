/*
 * Moves values between the Preferences window and the shared Settings: fill writes a page's fields
 * from a Settings value, and read builds a new Settings value from the fields on top of a base.
 * The window's edits stay in its fields until apply stores the result of read, saves it, runs the
 * applied callback and loads the pages again. The dirty flag comes from comparing read's result
 * with the settings, so fill and read have to agree on each field. create must be used to build
 * the controller, since the handlers hold weak references that exist only once a shared_ptr owns
 * it.
 */
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/prefs/prefs_detail.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QtGui/QWindow>
#include <QtQuick/QQuickWindow>
#include <algorithm>

#include "desktop/bridge/globals.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/shell/templates_ui.hpp"
#include "desktop/shell/winpos.hpp"
#include "engine/media/cache_folder.hpp"
#include "engine/project/rows.hpp"
#include "engine/settings/app_folders.hpp"
#include "engine/system/mounts.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::prefs {

namespace fs = std::filesystem;
using settings::Settings;

using detail::logger;
using detail::q;
using detail::s8;

namespace {

// Plain digits without group separators, since read takes these texts back as numbers: 1500
// becomes "1500".
QString number(uint32_t n) {
  return QString::number(n);
}

// Shows an enumerator by its numeric value, so the order of the enumerators has to match the order
// of the window's choices.
template <typename E>
int index_of(E e) {
  return static_cast<int>(e);
}

// Guards the cast against a row outside 0..2: 2 gives the enumerator with value 2, while -1 or 3
// gives SourceAndDestination.
settings::Verification verification_of(int i) {
  return i >= 0 && i <= 2 ? static_cast<settings::Verification>(i)
                          : settings::Verification::SourceAndDestination;
}

// Kind 0 is cells, 1 video and any other value audio. The reference lets read write the lines in
// place.
std::array<std::string, 3>& lines_of(Settings& s, int kind) {
  return kind == 0 ? s.cell_rows : kind == 1 ? s.video_rows : s.audio_rows;
}
// Reuses the choice above. Casting const away is harmless here because nothing is written and the
// result is const again.
const std::array<std::string, 3>& lines_of(const Settings& s, int kind) {
  return lines_of(const_cast<Settings&>(s), kind);
}

}  // namespace

PrefsUi::PrefsUi(std::optional<fs::path> settings_path, PreferencesDialog& dialog,
                 Settings& settings, bridge::TemplateLogic* templates)
    : settings_path_(std::move(settings_path)),
      dialog_(dialog),
      settings_(settings),
      templates_(templates) {
  // These two defaults capture a plain `this`, which suits functions stored in the object itself.
  // They ask for the window at each call rather than keeping its pointer.
  alert_ = [this](const QString& title, const QString& message) {
    dialogs::alert(dialog_.window(), dialogs::Level::Error, title, message);
  };
  confirm_ = [this](const QString& title, const QString& message, const QString& button,
                    std::function<void(bool)> answer) {
    dialogs::confirm(dialog_.window(), title, message, button, std::move(answer));
  };
}

std::shared_ptr<PrefsUi> PrefsUi::create(std::optional<fs::path> settings_path,
                                         PreferencesDialog& dialog, Settings& settings,
                                         bridge::TemplateLogic* templates) {
  auto ui = std::make_shared<PrefsUi>(std::move(settings_path), dialog, settings, templates);
  ui->dialog_.set_key_store_name(QStringLiteral("system keyring"));
  ui->dialog_.set_memory_total_mb(startup::total_memory_mib());
  // Cannot move into the constructor: weak_from_this is still empty there, and each handler built
  // from it would do nothing.
  ui->wire();
  return ui;
}

void PrefsUi::wire() {
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  // Wraps a handler so that it runs only while the controller exists. The locked reference is held
  // during the call, so the controller cannot be destroyed in the middle of its own handler.
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
    };
  };
  // Each row's handler acts on the account at that row of the provider shown.
  auto with_row = [weak](void (PrefsUi::*fn)(const settings::CloudAccount&)) {
    return [weak, fn](int row) {
      auto self = weak.lock();
      if (!self) return;
      const auto accounts = self->provider_accounts();
      // The accounts are fetched anew at each click, so a row that no longer exists, or -1 for
      // none, is ignored. With two accounts, rows 0 and 1 act and row 2 does not.
      if (row < 0 || static_cast<size_t>(row) >= accounts.size()) return;
      ((*self).*fn)(accounts[static_cast<size_t>(row)]);
    };
  };
  dialog_.set_sheet_tokens(detail::sheet_tokens(0));
  // Needs no controller: the samples are captured by value, and a kind outside 0..2 is clamped
  // before it indexes them.
  dialog_.on_preview_line([samples = detail::preview_samples()](const QString& text, int kind) {
    return q(project::format_row(s8(text), samples[static_cast<size_t>(std::clamp(kind, 0, 2))]));
  });
  dialog_.on_sheet_type_selected(with([](PrefsUi& ui, int kind) { ui.select_sheet_kind(kind); }));
  dialog_.on_insert_token(templates_ui::insert);

  const auto folders = settings::AppFolders::of("Korvel");
  dialog_.set_cache_default_location(folders ? q(files::path_lossy(folders->cache)) : QString());

  if (templates_) {
    templates_ui::install(
        *templates_, settings_, settings_path_,
        [weak](const fs::path& path, const std::string& error) {
          // The template code saves by itself and reports a failed write here, so it ends in the
          // same alert as save.
          if (auto self = weak.lock()) {
            self->alert_(QStringLiteral("Settings not saved"),
                         q(fmt::format("Cannot write {}: {}", files::path_lossy(path), error)));
          }
        });
  }

  dialog_.on_changed(with([](PrefsUi& ui) { ui.changed(); }));
  dialog_.on_choose_profile(with([](PrefsUi& ui) { ui.choose_profile(); }));
  dialog_.on_reset_tab(with([](PrefsUi& ui, int tab) { ui.reset_tab(tab); }));
  // The window hides even when the write failed; save has raised its alert by then and the new
  // values stay in memory.
  dialog_.on_ok(with([](PrefsUi& ui) {
    ui.apply();
    if (auto* w = ui.dialog_.window()) w->hide();
  }));
  dialog_.on_apply(with([](PrefsUi& ui) { ui.apply(); }));
  // Only hides the window. The edits remain in the fields until open loads the pages again, and
  // settings_ was never touched by them.
  dialog_.on_cancel(with([](PrefsUi& ui) {
    if (auto* w = ui.dialog_.window()) w->hide();
  }));
  dialog_.on_browse_cache(with([](PrefsUi& ui) { ui.browse_cache(); }));
  dialog_.on_edit_template(with([](PrefsUi& ui) {
    if (ui.on_edit_template_) ui.on_edit_template_();
  }));
  dialog_.on_empty_cache(with([](PrefsUi& ui) { ui.cache_job(true); }));
  dialog_.on_empty_sort_cache(with([](PrefsUi& ui) { ui.sort_cache_job(true); }));
  dialog_.on_import_settings(with([](PrefsUi& ui) { ui.import_settings(); }));
  dialog_.on_export_settings(with([](PrefsUi& ui) { ui.export_settings(); }));
  dialog_.on_cloud_select_provider(with([](PrefsUi& ui, int provider) {
    ui.dialog_.set_selected_provider(provider);
    // The selected row belonged to the previous provider's list, so it is cleared before the new
    // provider's rows are shown.
    ui.dialog_.set_selected_account(-1);
    ui.show_cloud_rows();
  }));
  dialog_.on_account_add(with([](PrefsUi& ui) { ui.open_account(std::nullopt); }));
  dialog_.on_account_edit(with_row(&PrefsUi::edit_account));
  dialog_.on_account_remove(with_row(&PrefsUi::remove_account));
  dialog_.on_account_save(with([](PrefsUi& ui) { ui.save_account(); }));
  dialog_.on_account_connect(with_row(&PrefsUi::connect));
  dialog_.on_account_disconnect(with_row(&PrefsUi::disconnect));
  dialog_.on_reset_alerts(with([](PrefsUi& ui) { ui.reset_alerts(); }));
  dialog_.on_clear_history(with([](PrefsUi& ui) { ui.clear_history(); }));
}

void PrefsUi::open(int tab) {
  if (tab >= 0) dialog_.set_current_tab(tab);
  // Runs before the window is presented, so edits left over from a cancelled visit are overwritten
  // before they can be seen. It runs even when there is no window to show.
  load();
  QQuickWindow* w = dialog_.window();
  if (!w) return;
  if (!winpos::present(*w)) {
    logger()->error("cannot show the preferences dialog: {}", "the window stayed hidden");
  }
}

void PrefsUi::load() {
  // Page 4 is left out because fill has no case for it. The pages must be filled before
  // update_dirty, which compares their fields with the settings.
  for (int page : {0, 1, 2, 3, 5, 6, 7}) fill(page, settings_);
  refresh_info();
  update_dirty();
  cache_job(false);
  sort_cache_job(false);
}

void PrefsUi::cache_job(bool empty) {
  // Without a cache the method returns before the busy flag is set, since no job would clear it.
  // The flag also makes a measurement asked for during emptying drop out.
  if (!cache_ || dialog_.cache_busy()) return;
  dialog_.set_cache_busy(true);
  if (empty) dialog_.set_cache_status(QStringLiteral("Emptying…"));
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  // The job owns a copy of the shared pointer, so the cache stays alive even if set_cache replaces
  // it meanwhile. The job itself touches neither the controller nor the window; the result
  // callback does that.
  bg::run([cache = cache_, empty] { return empty ? cache->clear() : cache->measure(); },
          [weak, empty](bg::Outcome<media::CacheReport> report) {
            auto self = weak.lock();
            if (!self) return;
            self->dialog_.set_cache_busy(false);
            self->dialog_.set_cache_status(report
                                               ? q(media::thumbs::cache_status_text(*report, empty))
                                               : q(report.error().text()));
          });
}

void PrefsUi::update_dirty() {
  // For fields nobody edited, read must give back what fill showed, or the window would count as
  // changed right after loading.
  dialog_.set_dirty(!(read(settings_) == settings_));
}

void PrefsUi::changed() {
  const int i = dialog_.default_profile();
  // An index outside profiles_ names no profile and leaves last_profile_ at the last real one.
  // With four profiles, 3 is remembered, while 4 and -1 are not.
  if (i >= 0 && static_cast<size_t>(i) < profiles_.size()) last_profile_ = i;
  update_dirty();
}

// Stores the window's values, and saves and announces them only when something differs. A failed
// save does not hold back on_applied_, because the new values are in force in memory.
void PrefsUi::apply() {
  Settings next = read(settings_);
  // Has to be worked out before the assignment below, after which the two would be equal.
  const bool differed = !(next == settings_);
  settings_ = std::move(next);
  if (differed) {
    save();
    if (on_applied_) on_applied_();
  }
  // Runs even without a difference, so fields show the values as stored: a name typed with spaces
  // around it comes back trimmed.
  load();
}

bool PrefsUi::save() {
  // Having no file to write counts as success and raises no alert.
  if (!settings_path_) return true;
  auto r = Settings::save(settings_, *settings_path_);
  if (r) return true;
  const std::string path = files::path_lossy(*settings_path_);
  logger()->error("cannot save settings to {}: {}", path, r.error().text());
  alert_(QStringLiteral("Settings not saved"),
         q(fmt::format("Cannot write {}: {}", path, r.error().text())));
  return false;
}

// Changes only the window's fields; the defaults reach settings_ when the user applies them. On
// tab 3 fill takes just include_xmp from the defaults, so the cloud accounts stay, and tab 4 has
// no fields to fill.
void PrefsUi::reset_tab(int tab) {
  const Settings defaults = Settings::defaults();
  if (tab == 1) {
    // Resets only the media type being edited; edits to the other two templates stay.
    const int k = std::clamp(dialog_.template_kind(), 0, 2);
    const auto t =
        templates_ui::to_ui(settings::MediaTemplates::default_for(static_cast<MediaType>(k)));
    // Both copies are set: read takes its templates from the media rows, while edited_template
    // holds the one being edited.
    dialog_.set_media_template(k, QVariant::fromValue(t));
    dialog_.set_edited_template(t);
  } else if (tab >= 0 && tab <= 7) {
    fill(tab, defaults);
  }
  update_dirty();
}

void PrefsUi::reset_alerts() {
  // Changes the settings directly, and a later apply keeps the change because read starts from
  // settings_. Only refresh_info follows, as load would discard edits on the other pages. The
  // result of save is not needed, since save raises its own alert.
  settings_.preferences.suppressed_alerts.clear();
  save();
  refresh_info();
}

void PrefsUi::clear_history() {
  // Works as reset_alerts does, so pending edits in the window survive here too.
  settings_.recent_values.clear();
  save();
  refresh_info();
}

void PrefsUi::select_sheet_kind(int kind) {
  // Must come first, while sheet_kind_ still names the old kind. Switching from 0 to 2 puts the
  // three visible lines into sheet_lines_[0], then shows those of sheet_lines_[2]; with the order
  // reversed, kind 2 would be overwritten by the text of kind 0.
  store_sheet_lines();
  const int k = std::clamp(kind, 0, 2);
  sheet_kind_ = k;
  dialog_.set_sheet_kind(k);
  dialog_.set_sheet_line1(sheet_lines_[k][0]);
  dialog_.set_sheet_line2(sheet_lines_[k][1]);
  dialog_.set_sheet_line3(sheet_lines_[k][2]);
  dialog_.set_sheet_tokens(detail::sheet_tokens(k));
}

// The index needs no check because sheet_kind_ starts at 0 and is set only from a clamped value.
void PrefsUi::store_sheet_lines() {
  sheet_lines_[static_cast<size_t>(sheet_kind_)] = {dialog_.sheet_line1(), dialog_.sheet_line2(),
                                                    dialog_.sheet_line3()};
}

// Overwrites one page's fields with values from `s`, which is settings_ when loading and the
// defaults when resetting a tab. A page without a case is left alone.
void PrefsUi::fill(int page, const Settings& s) {
  auto& d = dialog_;
  switch (page) {
    case 0: {
      const auto& p = s.preferences;
      d.set_startup(index_of(p.startup));
      d.set_on_mount(index_of(p.on_mount));
      d.set_appearance(index_of(p.appearance));
      d.set_notify_finished(p.notify_finished);
      d.set_notify_auto_hide(p.notify_auto_hide);
      d.set_auto_source(p.auto_source);
      d.set_source_names(q(p.source_names));
      d.set_unmount_after(s.ingest.unmount_after);
      d.set_volume_double_click(index_of(p.volume_double_click));
      d.set_remember_dests(p.remember_dests);
      break;
    }
    case 1: {
      const auto& t = s.ingest.templates;
      QList<bridge::MediaTemplateData> rows{templates_ui::to_ui(t.photos),
                                            templates_ui::to_ui(t.video),
                                            templates_ui::to_ui(t.audio)};
      // Picks the edited row before the list is moved away on the next line.
      d.set_edited_template(rows[std::clamp(d.template_kind(), 0, 2)]);
      d.set_media_templates(std::move(rows));
      d.set_template_sample_project(QStringLiteral("Your Project"));
      if (templates_) templates_->set_revision(templates_->revision() + 1);
      break;
    }
    case 2: {
      const auto& t = s.transfers;
      d.set_move_same_volume(t.move_same_volume);
      d.set_checksums(t.checksums);
      d.set_include_logs(t.include_logs);
      d.set_log_format(index_of(t.log_format));
      d.set_verification(index_of(s.ingest.verification));
      d.set_override_verification(t.override_verification);
      d.set_override_mode(index_of(t.override_mode));
      d.set_override_names(q(t.override_names));
      break;
    }
    case 3:
      d.set_include_xmp(s.cloud.include_xmp);
      show_cloud_rows();
      break;
    case 5: {
      // Stored counts 1..3 become rows 0..2: 2 shows as row 1, and a stored 0 or 9 is clamped to
      // row 0 or 2.
      d.set_cell_lines_index(std::clamp<int>(s.preferences.cell_lines, 1, 3) - 1);
      // Refills the lines of all three kinds, not only the visible one, so edits made earlier
      // under another kind are replaced too. sheet_kind_ stays, and its lines are then shown.
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) sheet_lines_[k][i] = q(lines_of(s, k)[i]);
      }
      const auto& shown = sheet_lines_[static_cast<size_t>(sheet_kind_)];
      d.set_sheet_line1(shown[0]);
      d.set_sheet_line2(shown[1]);
      d.set_sheet_line3(shown[2]);
      break;
    }
    case 6: {
      d.set_delete_to_bin(s.preferences.delete_to_bin);
      d.set_extension_case(index_of(s.preferences.extension_case));
      const auto& c = s.cache;
      // An empty text stands for no chosen location; read turns it back into nullopt.
      d.set_cache_location(c.location ? q(files::path_lossy(*c.location)) : QString());
      // The note depends on the cache this run uses, not on `s`, so resetting the page does not
      // change it.
      d.set_cache_location_note(q(media::location_note(
          cache_away_, cache_ ? cache_->dir() : fs::path(), system::Places::here())));
      d.set_cache_size_mb(number(c.size_mb));
      d.set_cache_reserve_mb(number(c.reserve_mb));
      d.set_cache_empty_on_exit(c.empty_on_exit);
      d.set_cache_expire(c.expire);
      d.set_cache_expire_days(number(c.expire_days));
      d.set_memory_percent(c.memory_percent);
      d.set_sort_expire(c.sort_expire);
      d.set_sort_expire_days(number(c.sort_expire_days));
      break;
    }
    case 7: {
      const auto& c = s.color;
      std::optional<fs::path> folder;
      if (settings_path_) folder = settings_path_->parent_path();
      auto list = media::color::profile_choices(folder);
      // The first entry is the fallback when a profile stored by name is not in the list.
      size_t index = 0;
      if (!c.default_profile_path) {
        // Only entries without a path are matched by name, so a profile file that happens to carry
        // the same name is not selected by mistake.
        auto it = std::ranges::find_if(
            list, [&](const auto& p) { return !p.path && p.name == c.default_profile; });
        if (it != list.end()) index = static_cast<size_t>(it - list.begin());
      } else {
        auto it = std::ranges::find_if(list, [&](const auto& p) {
          return p.path && settings::same_path(*p.path, *c.default_profile_path);
        });
        if (it != list.end()) {
          index = static_cast<size_t>(it - list.begin());
        } else {
          // A stored file missing from the list is added so that it can stay selected. With five
          // entries it becomes index 5; falling back to index 0 instead would make read return
          // another profile and the next apply would store it.
          list.push_back({c.default_profile, c.default_profile_path});
          index = list.size() - 1;
        }
      }
      const auto warning = media::color::DefaultProfile::from_settings(c).second;
      d.set_profile_message(warning ? q(*warning) : QString());
      show_profiles(std::move(list), static_cast<int>(index));
      d.set_manage_thumbnails(c.manage_thumbnails);
      d.set_manage_previews(c.manage_previews);
      d.set_embed_in_jpegs(c.embed_in_jpegs);
      break;
    }
    default:
      break;
  }
}

// Starts from a copy of `base`, so whatever has no field here, such as the cloud accounts,
// suppressed alerts and field history, passes through unchanged. It alters neither the window nor
// the controller, which lets update_dirty and export_to call it at any time.
Settings PrefsUi::read(const Settings& base) const {
  namespace in = settings::prefs_input;
  const auto& d = dialog_;
  Settings s = base;

  auto& p = s.preferences;
  p.startup = in::startup(d.startup());
  p.on_mount = in::on_mount(d.on_mount());
  p.appearance = in::appearance(d.appearance());
  p.notify_finished = d.notify_finished();
  p.notify_auto_hide = d.notify_auto_hide();
  p.auto_source = d.auto_source();
  // Any Unicode white space at the ends goes (a no-break space pasted with a name).
  p.source_names = in::source_names(s8(d.source_names().trimmed()));
  s.ingest.unmount_after = d.unmount_after();
  p.volume_double_click = in::volume_double_click(d.volume_double_click());
  p.remember_dests = d.remember_dests();

  // The cast is there only to call a non-const accessor from this const method; the list is used
  // just for its count.
  const auto& rows = const_cast<PreferencesDialog&>(d).media_templates();
  for (int k = 0; k < 3 && k < rows.count(); ++k) {
    const auto row = d.media_template(k);
    // A template that is not valid is skipped, so the one in `base` stays in force.
    if (!templates_ui::is_valid(row)) continue;
    auto& t = s.ingest.templates.of(static_cast<MediaType>(k));
    // The counter and its digits come from the base rather than the row, so editing a template
    // does not restart its numbering.
    t = templates_ui::from_ui(row, t.counter, t.counter_digits);
  }

  auto& t = s.transfers;
  t.move_same_volume = d.move_same_volume();
  t.checksums = d.checksums();
  t.include_logs = d.include_logs();
  // Row 1 is Csv and any other row, including -1, is AscMhl.
  t.log_format = d.log_format() == 1 ? settings::LogFormat::Csv : settings::LogFormat::AscMhl;
  s.ingest.verification = verification_of(d.verification());
  t.override_verification = d.override_verification();
  t.override_mode = verification_of(d.override_mode());
  t.override_names = s8(d.override_names().trimmed());

  s.cloud.include_xmp = d.include_xmp();

  p.cell_lines = in::cell_lines(d.cell_lines_index());
  // Works on a copy because read is const. The visible lines may be newer than sheet_lines_, which
  // is updated only on a switch of kind, so they are laid over their own kind first.
  auto lines = sheet_lines_;
  lines[static_cast<size_t>(sheet_kind_)] = {d.sheet_line1(), d.sheet_line2(), d.sheet_line3()};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) lines_of(s, k)[i] = s8(lines[k][i]);
  }

  p.delete_to_bin = d.delete_to_bin();
  p.extension_case = in::extension_case(d.extension_case());
  auto& c = s.cache;
  const QString location = d.cache_location().trimmed();
  c.location = location.isEmpty() ? std::nullopt : std::optional<fs::path>(s8(location));
  c.size_mb = in::size_mb(s8(d.cache_size_mb()), c.size_mb);
  c.reserve_mb = in::size_mb(s8(d.cache_reserve_mb()), c.reserve_mb);
  c.empty_on_exit = d.cache_empty_on_exit();
  c.expire = d.cache_expire();
  c.expire_days = in::days(s8(d.cache_expire_days()), c.expire_days);
  c.memory_percent = in::memory_percent(d.memory_percent());
  c.sort_expire = d.sort_expire();
  c.sort_expire_days = in::days(s8(d.sort_expire_days()), c.sort_expire_days);

  const int i = d.default_profile();
  // An index that names no profile keeps the base's choice.
  if (i >= 0 && static_cast<size_t>(i) < profiles_.size()) {
    s.color.default_profile = profiles_[static_cast<size_t>(i)].name;
    // Name and path are always replaced together. A built-in profile has no path, so an old path
    // is cleared; left in place it would win in fill, which looks at the path first.
    s.color.default_profile_path = profiles_[static_cast<size_t>(i)].path;
  }
  s.color.manage_thumbnails = d.manage_thumbnails();
  s.color.manage_previews = d.manage_previews();
  s.color.embed_in_jpegs = d.embed_in_jpegs();
  return s;
}

}  // namespace korvel::prefs
