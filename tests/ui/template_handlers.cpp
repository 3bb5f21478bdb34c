/*
 * Answers TemplateLogic's callbacks and signals from presets held in memory, so template widgets
 * can be tested without a store. attach must come first, as install, clear and set_tokens reach
 * TemplateLogic through the engine. Queries such as names, index and load are callbacks that read
 * the presets; saving and deleting arrive as signals that change them and raise the counters. The
 * list and index answers share one numbering, in which 0 is the factory template.
 */
#include "template_handlers.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "desktop/shell/templates_ui.hpp"

using korvel::bridge::MediaTemplateData;
using korvel::bridge::TemplateLogic;
using korvel::bridge::TemplatePreview;
using korvel::bridge::TemplateToken;

namespace {

using korvel::templates_ui::parse_counter;
using korvel::templates_ui::write_counter;

// The real preview on a fixed capture time.
TemplatePreview preview(const MediaTemplateData& data, int kind, const QString& project) {
  return korvel::templates_ui::preview(data, kind, project, {2026, 12, 19, 14, 5, 0, 0});
}

// What the logic keeps of a template: trimmed texts, a counter (invalid ones become 001), the
// folder choice and the structure as 0 or 1.
MediaTemplateData normalised(MediaTemplateData t) {
  t.folder = t.folder.trimmed();
  t.name = t.name.trimmed();
  t.skip_files = t.skip_files.trimmed();
  t.skip_folders = t.skip_folders.trimmed();
  const auto c = parse_counter(t.counter);
  t.counter = c ? write_counter(c->value, c->digits) : QStringLiteral("001");
  // The two fields fall back differently: a value of 2 becomes folder choice 1 but structure 0.
  t.folder_choice = t.folder_choice == 0 ? 0 : 1;
  t.structure = t.structure == 1 ? 1 : 0;
  return t;
}

// Compares both templates in normalised form, so stray spaces make no difference. The counter's
// width still counts: 001 and 042 are equal here, 001 and 0001 are not.
bool same_but_counter_value(const MediaTemplateData& a, const MediaTemplateData& b) {
  MediaTemplateData x = normalised(a);
  MediaTemplateData y = normalised(b);
  if (x.counter.size() != y.counter.size()) return false;
  // With the widths known to be equal, copying the counter takes its value out of the whole-struct
  // comparison.
  x.counter = y.counter;
  return x == y;
}

// Works on UTF-8 bytes and folds only A to Z, so "Trip" equals "TRIP" but "É" and "é" differ.
// Bytes of multi-byte characters lie above the ASCII range and are left alone.
bool same_name_ignoring_ascii_case(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8();
  const QByteArray y = b.toUtf8();
  if (x.size() != y.size()) return false;
  for (qsizetype i = 0; i < x.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

}  // namespace

void TemplateHandlers::attach(QQmlEngine& engine) {
  engine_ = &engine;
}

// The Korvel module registers its types when a test first imports it, so the engine's
// TemplateLogic is looked up on first use.
TemplateLogic& TemplateHandlers::logic() {
  if (!logic_) logic_ = korvel::bridge::global<TemplateLogic>(*engine_, "TemplateLogic");
  return *logic_;
}

MediaTemplateData TemplateHandlers::factory(int kind) const {
  static const std::array<const char*, 3> folders{"{year4}/{month0} {monthname}/{project}",
                                                  "{project}/{year4}-{month0}-{day0}/Video",
                                                  "{project}/{year4}-{month0}-{day0}/Audio"};
  MediaTemplateData t;
  t.counter = QStringLiteral("001");
  // A kind outside 0 to 2 takes the nearest folder, so 5 gives the Audio one.
  t.folder = QString::fromLatin1(folders[std::clamp(kind, 0, 2)]);
  t.name = QStringLiteral("{year4}{month0}{day0}_{counter}");
  t.restart = true;
  return t;
}

// Puts the factory template in front, so saved preset i is entry i + 1. The handlers below rely on
// this shift.
std::vector<TemplateHandlers::Preset> TemplateHandlers::list(int kind) const {
  std::vector<Preset> all{{QStringLiteral("Default"), factory(kind)}};
  for (const Preset& p : presets_[kind]) all.push_back(p);
  return all;
}

int TemplateHandlers::match(const MediaTemplateData& t, int kind) const {
  const auto all = list(kind);
  // Searches from the end so that a saved preset wins over an equal "Default", and a later one
  // over an earlier. With one saved copy of the factory template the result is 1, not 0.
  for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i) {
    if (same_but_counter_value(t, all[i].t)) return i;
  }
  return -1;
}

void TemplateHandlers::set_tokens(int count) {
  QList<TemplateToken> rows;
  if (count < 0) {
    rows = korvel::templates_ui::token_table();
  } else {
    for (int i = 0; i < count; ++i) {
      rows.append(TemplateToken{QStringLiteral("T%1").arg(i), QStringLiteral("{t%1}").arg(i)});
    }
  }
  logic().tokens().replace_all(rows);
}

void TemplateHandlers::install() {
  // Drops earlier connections, so that after a second install one save is not handled twice. It
  // also empties the tokens, which is why set_tokens comes later, and leaves the presets alone,
  // hence the loop.
  clear();
  for (auto& p : presets_) p.clear();
  set_tokens(-1);
  logic().on_preview(preview);
  logic().on_skip_error(korvel::templates_ui::skip_error);
  logic().on_first_counter(korvel::templates_ui::first_counter);
  logic().on_insert(korvel::templates_ui::insert);
  logic().on_preset_names([this](const MediaTemplateData& t, int kind, int) {
    QStringList names;
    for (const Preset& p : list(kind)) names << p.name;
    if (match(t, kind) < 0) names << QStringLiteral("Custom");
    return names;
  });
  logic().on_preset_index([this](const MediaTemplateData& t, int kind, int) {
    const int i = match(t, kind);
    // Points at the "Custom" name that the names callback appends when nothing matches: with two
    // saved presets the names take 0 to 2 and "Custom" is 3.
    return i >= 0 ? i : static_cast<int>(list(kind).size());
  });
  logic().on_preset_saved([this](int kind, int index, int) {
    return index >= 1 && index <= static_cast<int>(presets_[kind].size());
  });
  logic().on_load_preset([this](const MediaTemplateData& t, int kind, int index) {
    const auto all = list(kind);
    // The "Custom" entry lies past the end of the list, so choosing it returns the current
    // template unchanged.
    if (index < 0 || index >= static_cast<int>(all.size())) return t;
    MediaTemplateData loaded = all[index].t;
    const auto running = parse_counter(t.counter);
    const auto digits = parse_counter(loaded.counter);
    // Loading a preset keeps the running number but takes the preset's width: a counter at 0042
    // and a preset with 001 give 042.
    if (running && digits) loaded.counter = write_counter(running->value, digits->digits);
    return loaded;
  });
  // Saving and deleting are signals, not replaceable callbacks, so their connections are kept for
  // clear to disconnect.
  connections_ << connect(&logic(), &TemplateLogic::save_preset, this,
                          [this](const QVariant& v, int kind, const QString& name) {
                            kind = std::clamp(kind, 0, 2);
                            const QString trimmed = name.trimmed();
                            if (trimmed.isEmpty()) return;
                            const MediaTemplateData t = normalised(TemplateLogic::template_of(v));
                            auto& saved = presets_[kind];
                            auto it =
                                std::find_if(saved.begin(), saved.end(), [&](const Preset& p) {
                                  return same_name_ignoring_ascii_case(p.name, trimmed);
                                });
                            // Overwriting keeps the preset's position but takes the new spelling:
                            // saving "trip" over "Trip" leaves one preset, "trip", at the same
                            // index. It counts as a save too.
                            if (it != saved.end()) {
                              *it = {trimmed, t};
                            } else {
                              saved.push_back({trimmed, t});
                            }
                            ++saves_;
                            emit counted();
                          });
  connections_ << connect(&logic(), &TemplateLogic::delete_preset, this,
                          [this](int kind, int index) {
                            kind = std::clamp(kind, 0, 2);
                            auto& saved = presets_[kind];
                            // Turns the list entry into a position among the saved presets.
                            // "Default" becomes -1 and is ignored, so it cannot be deleted.
                            const int i = index - 1;
                            if (i < 0 || i >= static_cast<int>(saved.size())) return;
                            // The name is copied because erasing moves elements within the vector,
                            // which would change a reference while it is still being compared.
                            const QString name = saved[i].name;
                            std::erase_if(saved, [&](const Preset& p) { return p.name == name; });
                            ++deletes_;
                            emit counted();
                          });
}

// The stored presets survive this call and can still be read through saved_names and saved;
// install is what empties them.
void TemplateHandlers::clear() {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  logic().on_preview({});
  logic().on_skip_error({});
  logic().on_first_counter({});
  logic().on_insert({});
  logic().on_preset_names({});
  logic().on_preset_index({});
  logic().on_preset_saved({});
  logic().on_load_preset({});
  logic().tokens().replace_all({});
  saves_ = 0;
  deletes_ = 0;
  emit counted();
}

QStringList TemplateHandlers::saved_names(int kind) const {
  QStringList names;
  for (const Preset& p : presets_[std::clamp(kind, 0, 2)]) names << p.name;
  return names;
}

// Here the index counts saved presets only, so 0 is the entry the list callbacks call 1. An index
// outside them gives a default-constructed template.
MediaTemplateData TemplateHandlers::saved(int kind, int index) const {
  const auto& saved = presets_[std::clamp(kind, 0, 2)];
  return index >= 0 && index < static_cast<int>(saved.size()) ? saved[index].t
                                                              : MediaTemplateData{};
}
