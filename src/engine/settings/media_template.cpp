#include "engine/settings/media_template.hpp"

namespace korvel::settings {

MediaTemplate MediaTemplates::default_for(camera::MediaType type) {
  MediaTemplate t;
  switch (type) {
    case camera::MediaType::Photo:
      t.folder = "{year4}/{month0} {monthname}/{project}";
      break;
    case camera::MediaType::Video:
      t.folder = "{project}/{year4}-{month0}-{day0}/Video";
      break;
    case camera::MediaType::Audio:
      t.folder = "{project}/{year4}-{month0}-{day0}/Audio";
      break;
  }
  return t;
}

namespace {

template <class T>
T& pick(camera::MediaType type, T& photo, T& video, T& audio) {
  switch (type) {
    case camera::MediaType::Photo:
      return photo;
    case camera::MediaType::Video:
      return video;
    case camera::MediaType::Audio:
      break;
  }
  return audio;
}

}  // namespace

const MediaTemplate& MediaTemplates::of(camera::MediaType type) const {
  return pick(type, photos, video, audio);
}

MediaTemplate& MediaTemplates::of(camera::MediaType type) {
  return pick(type, photos, video, audio);
}

const std::vector<TemplatePreset>& TemplatePresets::of(camera::MediaType type) const {
  return pick(type, photos, video, audio);
}

std::vector<TemplatePreset>& TemplatePresets::of(camera::MediaType type) {
  return pick(type, photos, video, audio);
}

bool same_except_counter(const MediaTemplate& a, const MediaTemplate& b) {
  MediaTemplate x = a;
  x.counter = b.counter;
  return x == b;
}

std::optional<PresetMatch> match_preset(const std::vector<TemplatePreset>& presets,
                                        camera::MediaType type, const MediaTemplate& current) {
  for (size_t i = presets.size(); i-- > 0;) {
    if (same_except_counter(presets[i].template_, current)) return PresetMatch{i};
  }
  if (same_except_counter(MediaTemplates::default_for(type), current)) return PresetMatch{};
  return std::nullopt;
}

}  // namespace korvel::settings
