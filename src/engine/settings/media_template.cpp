/*
 * Supplies the factory templates, picks the photo, video or audio slot for a media type, and finds
 * the preset that a given template equals. The const and non-const accessors share one selector,
 * so they agree on the slot. Matching ignores the start number and tries the factory template
 * after the presets.
 */
#include "engine/settings/media_template.hpp"

namespace korvel::settings {

MediaTemplate MediaTemplates::default_for(MediaType type) {
  MediaTemplate t;
  switch (type) {
    case MediaType::Photo:
      t.folder = "{year4}/{month0} {monthname}/{project}";
      break;
    case MediaType::Video:
      t.folder = "{project}/{year4}-{month0}-{day0}/Video";
      break;
    case MediaType::Audio:
      t.folder = "{project}/{year4}-{month0}-{day0}/Audio";
      break;
  }
  return t;
}

namespace {

template <class T>
T& pick(MediaType type, T& photo, T& video, T& audio) {
  switch (type) {
    case MediaType::Photo:
      return photo;
    case MediaType::Video:
      return video;
    case MediaType::Audio:
      // Audio shares the final return, so a value outside the three cases also yields the audio
      // slot.
      break;
  }
  return audio;
}

}  // namespace

const MediaTemplate& MediaTemplates::of(MediaType type) const {
  return pick(type, photos, video, audio);
}

MediaTemplate& MediaTemplates::of(MediaType type) {
  return pick(type, photos, video, audio);
}

const std::vector<TemplatePreset>& TemplatePresets::of(MediaType type) const {
  return pick(type, photos, video, audio);
}

std::vector<TemplatePreset>& TemplatePresets::of(MediaType type) {
  return pick(type, photos, video, audio);
}

bool same_except_counter(const MediaTemplate& a, const MediaTemplate& b) {
  MediaTemplate x = a;
  x.counter = b.counter;
  return x == b;
}

std::optional<PresetMatch> match_preset(const std::vector<TemplatePreset>& presets, MediaType type,
                                        const MediaTemplate& current) {
  // Tests i before lowering it, so two presets are visited as 1, then 0, and an empty list is
  // skipped; of equal presets the later wins.
  for (size_t i = presets.size(); i-- > 0;) {
    if (same_except_counter(presets[i].template_, current)) return PresetMatch{i};
  }
  if (same_except_counter(MediaTemplates::default_for(type), current)) return PresetMatch{};
  return std::nullopt;
}

}  // namespace korvel::settings
