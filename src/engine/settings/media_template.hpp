// Media templates and presets: where an ingest puts the files of one media type and how it names
// them (patterns and switches only; the patterns are expanded by the path-template engine), and
// the user's named presets per media type. Plain values, copied deeply; UI thread in practice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/ingest_types.hpp"
#include "engine/util/media_kind.hpp"

namespace korvel::settings {

struct MediaTemplate {
  Structure structure = Structure::Flatten;
  bool into_folder = true;
  std::string folder;  // folder template; empty means the destination folder itself
  bool rename = false;
  std::string name = "{year4}{month0}{day0}_{counter}";  // Rename-as template
  uint32_t counter = 1;                                  // the number {counter} starts at
  uint32_t counter_digits = 3;                           // least number of counter digits
  bool restart = true;  // false: the planner's next number is stored back after planning
  std::string skip_files;
  std::string skip_folders;

  bool operator==(const MediaTemplate&) const = default;
  MediaTemplate clone() const { return *this; }
};

// Equality with `counter` left out: the test of the naming-template form for "this is preset X".
bool same_except_counter(const MediaTemplate& a, const MediaTemplate& b);

struct MediaTemplates {
  MediaTemplate photos = default_for(MediaType::Photo);
  MediaTemplate video = default_for(MediaType::Video);
  MediaTemplate audio = default_for(MediaType::Audio);

  // A fresh copy of the factory template of one media type.
  static MediaTemplate default_for(MediaType type);

  const MediaTemplate& of(MediaType type) const;
  MediaTemplate& of(MediaType type);

  bool operator==(const MediaTemplates&) const = default;
};

struct TemplatePreset {
  std::string name;
  MediaTemplate template_;  // key "template"

  bool operator==(const TemplatePreset&) const = default;
};

struct TemplatePresets {
  std::vector<TemplatePreset> photos;
  std::vector<TemplatePreset> video;
  std::vector<TemplatePreset> audio;

  const std::vector<TemplatePreset>& of(MediaType type) const;
  std::vector<TemplatePreset>& of(MediaType type);

  bool operator==(const TemplatePresets&) const = default;
};

// Which entry of the naming-template form's preset list shows `current`: the list is searched
// from its last preset back to the built-in "Default" entry (the type's factory template), the
// start number not counting. `preset` is the index of the matching preset; nothing in it means
// the built-in "Default" entry. No match at all gives std::nullopt.
struct PresetMatch {
  std::optional<size_t> preset;
};
std::optional<PresetMatch> match_preset(const std::vector<TemplatePreset>& presets, MediaType type,
                                        const MediaTemplate& current);

}  // namespace korvel::settings
