/*
 * Turns a media kind's naming template from form fields into settings values and back, and shows
 * what it does to a sample file. Checks, previews and preset operations pass the form through
 * from_ui first, so they agree on trimming and on what a bad counter means. Presets are addressed
 * by their index in preset_list, where entry 0 is built in and the saved ones follow. install()
 * ties it all to the TemplateLogic global: its handlers hold the shared Settings by reference, and
 * a preset change that succeeds is followed at once by save_settings.
 */
#include "desktop/shell/templates_ui.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <algorithm>
#include <array>

#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/ingest/skip.hpp"
#include "engine/util/log.hpp"

namespace korvel::templates_ui {

namespace {

using bridge::MediaTemplateData;
using bridge::TemplatePreview;
using settings::MediaTemplate;

auto logger() {
  return log::get("korvel::templates_ui");
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string s8(const QString& s) {
  return s.toStdString();
}

// The kind arrives as a plain int, so it is brought into 0 to 2 before it indexes kSamples or
// becomes a MediaType: 7 counts as 2 and -1 as 0.
int clamp_kind(int kind) {
  return std::clamp(kind, 0, 2);
}
// The cast relies on MediaType numbering photos, video and audio 0, 1 and 2.
MediaType type_of(int kind) {
  return static_cast<MediaType>(clamp_kind(kind));
}

struct Sample {
  const char* filename;
  const char* ext;
  const char* model;
};
// Indexed by the clamped kind, so the order must stay photo, video, audio and there must be one
// entry for each.
constexpr std::array<Sample, 3> kSamples{{
    {"_QRT8983", "ARW", "ILCE-7M3"},
    {"C0001", "MP4", "ILCE-7M3"},
    {"ZOOM0001", "WAV", "F6"},
}};

// The order here is the order of the chips. The count in the type has to follow the list: a number
// too high compiles and adds chips with no label or token.
constexpr std::array<std::pair<const char*, const char*>, 14> kTokens{{
    {"Source name", "{source}"},
    {"Project", "{project}"},
    {"Counter", "{counter}"},
    {"Year", "{year4}"},
    {"Year (2 digits)", "{year2}"},
    {"Month", "{month0}"},
    {"Month name", "{monthname}"},
    {"Month abbreviation", "{monthabbr}"},
    {"Day", "{day0}"},
    {"Hour", "{hour0}"},
    {"Filename", "{filename}"},
    {"Extension", "{ext}"},
    {"Camera folder", "{folder}"},
    {"Camera model", "{model}"},
}};

// Equal names with the letters A-Z and a-z alike; every other byte must match.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Written out rather than using tolower, whose result depends on the locale and which is
  // undefined for negative char values such as UTF-8 bytes.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

pathtpl::LocalTime local_now() {
  // The clock is read once and then split; separate reads for date and time could fall on two
  // sides of midnight.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return pathtpl::LocalTime{.year = d.year(),
                            .month = static_cast<uint8_t>(d.month()),
                            .day = static_cast<uint8_t>(d.day()),
                            .hour = static_cast<uint8_t>(t.hour()),
                            .minute = static_cast<uint8_t>(t.minute()),
                            .second = static_cast<uint8_t>(t.second())};
}

}  // namespace

std::optional<Counter> parse_counter(const QString& text) {
  const QString t = text.trimmed();
  // The length limit also rules out overflow below: the largest text, 999999999, fits in 32 bits,
  // so the loop needs no check of its own.
  if (t.isEmpty() || t.size() > static_cast<qsizetype>(kMaxCounterDigits)) return std::nullopt;
  uint32_t value = 0;
  for (QChar c : t) {
    // Compared with the ASCII digits because QChar::isDigit would also accept those of other
    // scripts. Signs and inner spaces are refused here too.
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c.unicode() - u'0');
  }
  // "007" gives the value 7 with 3 digits; the width is taken from the text because the value
  // alone has lost the zeros.
  return Counter{value, static_cast<uint32_t>(t.size())};
}

QString write_counter(uint32_t value, uint32_t digits) {
  // rightJustified only pads by default, so 7 at 3 digits gives "007" while 1234 at 3 digits stays
  // "1234". A stored width of 12 is treated as 9.
  return QString::number(value).rightJustified(std::min(digits, kMaxCounterDigits), u'0');
}

MediaTemplateData to_ui(const MediaTemplate& t) {
  MediaTemplateData d;
  // The form has one text for both counter fields; from_ui reads the value and the width back out
  // of it.
  d.counter = write_counter(t.counter, t.counter_digits);
  d.folder = q(t.folder);
  d.name = q(t.name);
  d.skip_files = q(t.skip_files);
  d.skip_folders = q(t.skip_folders);
  d.folder_choice = t.into_folder ? 0 : 1;
  d.structure = t.structure == settings::Structure::KeepCameraFolders ? 1 : 0;
  d.rename = t.rename;
  d.restart = t.restart;
  return d;
}

MediaTemplate from_ui(const MediaTemplateData& d, uint32_t counter, uint32_t digits) {
  MediaTemplate t;
  const auto c = parse_counter(d.counter);
  // Value and width come from the same parse, so they fall back together and a typed width is
  // never paired with a fallback value.
  t.counter = c ? c->value : counter;
  t.counter_digits = c ? c->digits : digits;
  t.folder = s8(d.folder.trimmed());
  t.name = s8(d.name.trimmed());
  t.skip_files = s8(d.skip_files.trimmed());
  t.skip_folders = s8(d.skip_folders.trimmed());
  // A folder_choice other than 0 means no folder, and a structure other than 1 means Flatten, so
  // unexpected numbers still give a defined template.
  t.into_folder = d.folder_choice == 0;
  t.structure =
      d.structure == 1 ? settings::Structure::KeepCameraFolders : settings::Structure::Flatten;
  t.rename = d.rename;
  t.restart = d.restart;
  return t;
}

TemplatePreview preview(const MediaTemplateData& data, int kind, const QString& project,
                        const pathtpl::LocalTime& now) {
  // The fallbacks 1 and 3 only fill counter fields that are not read here. The name branch parses
  // the raw text again, so a bad counter shows up as an error and not as "001".
  const MediaTemplate t = from_ui(data, 1, 3);
  const Sample& sample = kSamples[static_cast<size_t>(clamp_kind(kind))];
  // The counter is left unset while the folder is expanded and is filled in only just before the
  // name is.
  pathtpl::TemplateCtx ctx{.project = s8(project),
                           .folder = "100MSDCF",
                           .filename = sample.filename,
                           .source = "Untitled",
                           .ext = sample.ext,
                           .model = sample.model,
                           .counter = std::nullopt,
                           .captured = now};
  TemplatePreview out;

  // With into_folder off an empty template is expanded in place of the folder text, so a mistake
  // left in that text is not reported.
  auto folder = pathtpl::expand(t.into_folder ? t.folder : std::string{}, ctx);
  if (!folder) {
    // No early return: the name is still worked out, so a folder problem and a name problem can be
    // shown together.
    out.folder_error = q(fmt::format("Folder template: {}.", folder.error().text()));
  } else {
    std::vector<std::string> levels;
    for (const auto& level : *folder) {
      // Empty levels are dropped so that the join cannot produce a doubled slash: "a", "" and "b"
      // show as "a/b".
      if (!level.empty()) levels.push_back(level.string());
    }
    if (t.structure == settings::Structure::KeepCameraFolders)
      levels.emplace_back("<camera folder>");
    out.folder = levels.empty() ? QStringLiteral("(the destination folder)")
                                : q(fmt::format("{}", fmt::join(levels, "/")));
  }

  if (!t.rename) {
    // With renaming off neither the name template nor the counter is looked at, so a bad counter
    // text does not make the form invalid.
    out.name = q(fmt::format("{}.{} (the camera's names)", sample.filename, sample.ext));
  } else if (const auto c = parse_counter(data.counter)) {
    // The parsed counter is written out again rather than passing on the typed text, which may
    // have spaces around it: " 007 " becomes "007".
    ctx.counter = s8(write_counter(c->value, c->digits));
    auto name = pathtpl::expand_name(t.name, ctx);
    if (name) {
      out.name = q(fmt::format("{}.{}", *name, sample.ext));
    } else {
      out.name_error = q(fmt::format("Rename as: {}.", name.error().text()));
    }
  } else {
    out.name_error = QStringLiteral("The counter must be a number of up to 9 digits.");
  }
  return out;
}

TemplatePreview preview(const MediaTemplateData& data, int kind, const QString& project) {
  return preview(data, kind, project, local_now());
}

QString skip_error(const MediaTemplateData& data) {
  const MediaTemplate t = from_ui(data, 1, 3);
  auto rules = ingest::skip::folder_rules(t.skip_folders);
  // The rules are built only to learn whether they can be; the result is thrown away.
  if (rules) return {};
  return q(fmt::format("Ignore folders: {}.", rules.error().text()));
}

bool is_valid(const MediaTemplateData& data) {
  // Tried with the photo sample and a fixed, non-empty project name, so the verdict does not hang
  // on the media kind or on the project the user has typed.
  const TemplatePreview p = preview(data, 0, QStringLiteral("p"));
  return p.folder_error.isEmpty() && p.name_error.isEmpty() && skip_error(data).isEmpty();
}

QString first_counter(const QString& counter) {
  const auto c = parse_counter(counter);
  // The width survives the reset: "0457" becomes "0001", while an unreadable text becomes "001".
  return write_counter(1, c ? c->digits : 3);
}

QString insert(const QString& text, int cursor, const QString& token) {
  // The cursor counts UTF-8 bytes, not QString's UTF-16 units, so the text is cut in its UTF-8
  // form.
  const QByteArray bytes = text.toUtf8();
  qsizetype at = std::clamp<qsizetype>(cursor, 0, bytes.size());
  // Bytes of the form 10xxxxxx continue a character. In "é" (C3 A9) a cursor of 1 points at A9 and
  // steps back to 0; cutting there would leave two broken halves. The test against the size comes
  // first because a cursor at the end has no byte to read.
  while (at > 0 && at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) {
    --at;
  }
  return QString::fromUtf8(bytes.left(at) + token.toUtf8() + bytes.mid(at));
}

// Saved preset n sits at index n + 1, an offset that delete_preset and the preset_saved handler
// rely on. The list is a copy: later changes to the settings do not show in it.
std::vector<settings::TemplatePreset> preset_list(const settings::Settings& s, int kind) {
  const MediaType type = type_of(kind);
  std::vector<settings::TemplatePreset> list;
  list.push_back({"Default", settings::MediaTemplates::default_for(type)});
  const auto& saved = s.ingest.presets.of(type);
  list.insert(list.end(), saved.begin(), saved.end());
  return list;
}

std::optional<size_t> preset_match(const settings::Settings& s, const MediaTemplateData& data,
                                   int kind) {
  const MediaTemplate t = from_ui(data, 1, 3);
  const auto list = preset_list(s, kind);
  // Runs from the end so that a saved preset equal to the default is reported instead of
  // "Default". The test comes before the decrement, which lets the unsigned index stop after 0
  // without wrapping.
  for (size_t i = list.size(); i-- > 0;) {
    MediaTemplate candidate = t;
    // Takes over the preset's counter value, so a counter that has moved on still matches. The
    // width is compared: "0457" can match a preset with 4 digits but not one with 3.
    candidate.counter = list[i].template_.counter;
    if (candidate == list[i].template_) return i;
  }
  return std::nullopt;
}

MediaTemplateData load_preset(const settings::Settings& s, const MediaTemplateData& data, int kind,
                              int index) {
  const auto list = preset_list(s, kind);
  // The index of the "Custom" entry equals the list's size and ends up here, so choosing it leaves
  // the form as it is.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return data;
  MediaTemplate t = list[static_cast<size_t>(index)].template_;
  // The current number is kept and only the width comes from the preset: "12" loaded into a
  // 3-digit preset becomes "012". With an unreadable counter the preset's own value is used.
  if (const auto c = parse_counter(data.counter)) t.counter = c->value;
  return to_ui(t);
}

bool save_preset(settings::Settings& s, const MediaTemplateData& data, int kind,
                 const QString& name) {
  const std::string trimmed = s8(name.trimmed());
  if (trimmed.empty()) return false;
  const MediaTemplate t = from_ui(data, 1, 3);
  auto& saved = s.ingest.presets.of(type_of(kind));
  auto it = std::ranges::find_if(
      saved, [&](const auto& p) { return same_ignoring_ascii_case(p.name, trimmed); });
  // Replaced in place, so the preset keeps its position and the indexes of the others do not
  // shift.
  if (it != saved.end()) {
    *it = {trimmed, t};
  } else {
    saved.push_back({trimmed, t});
  }
  return true;
}

std::optional<std::string> preset_case_twin(const settings::Settings& s, int kind,
                                            const QString& name) {
  const std::string trimmed = s8(name.trimmed());
  for (const auto& p : s.ingest.presets.of(type_of(kind))) {
    if (same_ignoring_ascii_case(p.name, trimmed)) {
      // Stops at the first match, which is the entry save_preset would replace. Both must
      // therefore search the same way and trim the name alike, or the question would name the
      // wrong preset.
      return p.name == trimmed ? std::nullopt : std::optional(p.name);
    }
  }
  return std::nullopt;
}

bool delete_preset(settings::Settings& s, int kind, int index) {
  auto& saved = s.ingest.presets.of(type_of(kind));
  // The index counts "Default" as 0, so 1 means saved[0], and "Default" itself becomes -1 and is
  // refused.
  const int i = index - 1;
  if (i < 0 || static_cast<size_t>(i) >= saved.size()) return false;
  // Copied, because erase_if moves elements while it runs and a reference into the vector would
  // change its value midway.
  const std::string name = saved[static_cast<size_t>(i)].name;
  std::erase_if(saved, [&](const auto& p) { return p.name == name; });
  return true;
}

void save_settings(const settings::Settings& s, const std::optional<std::filesystem::path>& path,
                   const SaveFailed& failed) {
  if (!path) return;
  auto r = settings::Settings::save(s, *path);
  if (r) return;
  logger()->error("cannot save settings to {}: {}", path->string(), r.error().text());
  if (failed) failed(*path, r.error().text());
}

QList<bridge::TemplateToken> token_table() {
  QList<bridge::TemplateToken> tokens;
  for (const auto& [label, token] : kTokens) {
    bridge::TemplateToken t;
    t.label = QString::fromUtf8(label);
    t.token = QString::fromUtf8(token);
    tokens.push_back(t);
  }
  return tokens;
}

// The handlers keep `settings` by reference but hold their own copies of `path` and `failed`.
void install(bridge::TemplateLogic& logic, settings::Settings& settings,
             std::optional<std::filesystem::path> path, SaveFailed failed) {
  logic.tokens().replace_all(token_table());

  logic.on_preview([](const MediaTemplateData& d, int kind, const QString& project) {
    return preview(d, kind, project);
  });
  logic.on_skip_error([](const MediaTemplateData& d) { return skip_error(d); });
  logic.on_first_counter([](const QString& c) { return first_counter(c); });
  logic.on_insert([](const QString& text, int cursor, const QString& token) {
    return insert(text, cursor, token);
  });
  logic.on_preset_names([&settings](const MediaTemplateData& d, int kind, int) {
    QStringList names;
    for (const auto& p : preset_list(settings, kind)) names.push_back(q(p.name));
    // Added last, so its position equals the length of the preset list, the value the preset_index
    // handler returns when nothing matches.
    if (!preset_match(settings, d, kind)) names.push_back(QStringLiteral("Custom"));
    return names;
  });
  logic.on_preset_index([&settings](const MediaTemplateData& d, int kind, int) {
    const auto m = preset_match(settings, d, kind);
    return static_cast<int>(m ? *m : preset_list(settings, kind).size());
  });
  logic.on_preset_saved([&settings](int kind, int index, int) {
    // With two saved presets, 1 and 2 are true; 0 ("Default") and 3 ("Custom") are false.
    return index >= 1 &&
           static_cast<size_t>(index) <= settings.ingest.presets.of(type_of(kind)).size();
  });
  logic.on_load_preset([&settings](const MediaTemplateData& d, int kind, int index) {
    return load_preset(settings, d, kind, index);
  });

  // The two callbacks without a result are signals; the connections hang off one context
  // object per install so that installing again replaces them.
  static constexpr const char* kContext = "korvel_templates_ui";
  if (auto* old =
          logic.findChild<QObject*>(QString::fromLatin1(kContext), Qt::FindDirectChildrenOnly)) {
    // Qt drops a connection when its context object is destroyed. Without this, a second install
    // would handle each save and delete signal twice.
    delete old;
  }
  auto* context = new QObject(&logic);
  context->setObjectName(QString::fromLatin1(kContext));
  QObject::connect(
      &logic, &bridge::TemplateLogic::save_preset, context,
      [&settings, &logic, path, failed](const QVariant& t, int kind, const QString& name) {
        // Converted to a value of its own, because the confirmation below may be answered after
        // the signal's argument is gone.
        const MediaTemplateData data = bridge::TemplateLogic::template_of(t);
        // save_preset would refuse a blank name too, but without telling the user.
        if (name.trimmed().isEmpty()) {
          dialogs::alert(nullptr, dialogs::Level::Warning, QStringLiteral("Preset not saved"),
                         QStringLiteral("A preset needs a name: type one, then press Return."));
          return;
        }
        if (const auto twin = preset_case_twin(settings, kind, name)) {
          // "day1" would silently take the place of "Day1": asked first. The answer comes later;
          // the logic and the settings outlive every dialog of the windows that use them.
          const QString shown = name.trimmed();
          dialogs::confirm(
              nullptr, QStringLiteral("Replace preset?"),
              QString::fromStdString(fmt::format(
                  "A preset named \u201c{}\u201d exists. Replace it with \u201c{}\u201d?", *twin,
                  s8(shown))),
              QStringLiteral("Replace"),
              [&settings, logic = QPointer<bridge::TemplateLogic>(&logic), path, failed, data, kind,
               shown](bool replace) {
                // A "no", or a logic destroyed in the meantime, leaves the presets, the file and
                // the revision untouched.
                if (!replace || !logic) return;
                if (save_preset(settings, data, kind, shown)) save_settings(settings, path, failed);
                logic->set_revision(logic->revision() + 1);
              });
          return;
        }
        if (save_preset(settings, data, kind, name)) save_settings(settings, path, failed);
      });
  QObject::connect(&logic, &bridge::TemplateLogic::delete_preset, context,
                   [&settings, path, failed](int kind, int index) {
                     // False for "Default" and for an index past the end, so the file is written
                     // only after a real removal.
                     if (delete_preset(settings, kind, index))
                       save_settings(settings, path, failed);
                   });
}

}  // namespace korvel::templates_ui
