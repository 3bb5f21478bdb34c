// The naming-template logic behind a window's TemplateLogic global: conversion between the
// settings' MediaTemplate and the form's MediaTemplateData, validation, the live preview of a
// sample file, token insertion at a byte cursor, and the presets of each media kind.
//
// The template widgets reach this logic only through the handlers that install() puts on the
// global. Presets live in the shared Settings: saving or deleting one changes it at once and
// writes settings.json at once (a failed write is reported through the install's reporter and
// the change stays in memory for the next save). Nothing else here writes a file.
//
// UI thread only. The media kind is 0 photos, 1 video, 2 audio; other values are clamped.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge/records_prefs.hpp"
#include "engine/pathtpl/pathtpl.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::bridge {
class TemplateLogic;
}

namespace korvel::templates_ui {

// The most counter digits the form writes or shows; a stored digit count above it is shown
// padded to this many digits only.
inline constexpr uint32_t kMaxCounterDigits = 9;

struct Counter {
  uint32_t value = 0;
  uint32_t digits = 0;
  bool operator==(const Counter&) const = default;
};

// A counter text is 1 to 9 ASCII digits once trimmed; its digit count includes leading zeros.
std::optional<Counter> parse_counter(const QString& text);
// The value padded with "0" on the left to `digits` (at most kMaxCounterDigits); never cut.
QString write_counter(uint32_t value, uint32_t digits);

bridge::MediaTemplateData to_ui(const settings::MediaTemplate& t);
// An invalid counter text gives the two fallback values; the texts are trimmed.
settings::MediaTemplate from_ui(const bridge::MediaTemplateData& data, uint32_t counter,
                                uint32_t digits);

// What the template makes of the kind's sample file on `now` (local wall-clock time).
bridge::TemplatePreview preview(const bridge::MediaTemplateData& data, int kind,
                                const QString& project, const pathtpl::LocalTime& now);
// The same at the current local time.
bridge::TemplatePreview preview(const bridge::MediaTemplateData& data, int kind,
                                const QString& project);
// The problem of the folder skip rules, or "".
QString skip_error(const bridge::MediaTemplateData& data);
// No folder, naming or skip-rule problem.
bool is_valid(const bridge::MediaTemplateData& data);

// The counter value 1 with the digit count of `counter` when valid, else with 3 digits.
QString first_counter(const QString& counter);
// `text` with `token` inserted at the byte offset `cursor` into its UTF-8 form: clamped to the
// text and moved back to the start of a character it falls inside.
QString insert(const QString& text, int cursor, const QString& token);

// "Default" (the factory template) followed by the kind's saved presets.
std::vector<settings::TemplatePreset> preset_list(const settings::Settings& s, int kind);
// The highest index of the preset list equal to the template, the counter value not counting.
std::optional<size_t> preset_match(const settings::Settings& s,
                                   const bridge::MediaTemplateData& data, int kind);
bridge::MediaTemplateData load_preset(const settings::Settings& s,
                                      const bridge::MediaTemplateData& data, int kind, int index);
// Both return whether the presets changed (and the file must be written). A saved preset whose
// name equals `name` (trimmed) in any ASCII case is replaced, taking the new spelling; a blank
// name saves nothing.
bool save_preset(settings::Settings& s, const bridge::MediaTemplateData& data, int kind,
                 const QString& name);
// The saved preset of `kind` that saving under `name` (trimmed) would replace although its name is
// spelt otherwise ("Day1" for "day1"), which the user is asked about first; none when the name is
// new or the same to the letter.
std::optional<std::string> preset_case_twin(const settings::Settings& s, int kind,
                                            const QString& name);
bool delete_preset(settings::Settings& s, int kind, int index);

// The insertable tokens in chip order.
QList<bridge::TemplateToken> token_table();

// Told the path and the error of a settings file that could not be written.
using SaveFailed = std::function<void(const std::filesystem::path&, const std::string&)>;

// Writes the settings to `path` when one is known. A failure is logged under
// korvel::templates_ui and handed to `failed` when given; the settings stay as they are.
void save_settings(const settings::Settings& s, const std::optional<std::filesystem::path>& path,
                   const SaveFailed& failed);

// Sets the token chips and installs every handler on `logic`, replacing earlier ones. `settings`
// must outlive the handlers; `failed` is told of a preset save that could not be written.
void install(bridge::TemplateLogic& logic, settings::Settings& settings,
             std::optional<std::filesystem::path> path, SaveFailed failed = {});

}  // namespace korvel::templates_ui
