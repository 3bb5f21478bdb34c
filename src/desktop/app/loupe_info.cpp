#include "desktop/app/loupe_info.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "engine/camera/media.hpp"
#include "engine/project/rows.hpp"

namespace korvel::app::loupe_info {

namespace {

std::string token(std::string_view name, const project::Bundle& b) {
  auto v = project::token_value(name, b);
  if (v.kind != project::TokenValue::Kind::Text || v.text.empty()) return kMissing;
  return v.text;
}

std::string or_missing(const std::optional<std::string>& s) {
  return s && !s->empty() ? *s : std::string(kMissing);
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string date_time(const project::Bundle& b) {
  if (!b.captured) return kMissing;
  return token("date", b) + " " + token("time", b);
}

std::string dims(const std::optional<std::pair<uint32_t, uint32_t>>& d) {
  return d ? fmt::format("{} \u00d7 {}", d->first, d->second) : std::string(kMissing);
}

}  // namespace

std::string model_name(const std::string* model) {
  if (!model) return kMissing;
  const std::string m = trimmed(*model);
  if (m.empty()) return kMissing;
  const bool sony = m.size() > 5 && (m.starts_with("ILCE-") || m.starts_with("ILCA-")) &&
                    std::isdigit(static_cast<unsigned char>(m[5]));
  if (!sony) return m;
  const std::string rest = m.substr(5);
  const auto at = rest.rfind('M');
  if (at != std::string::npos && at != 0 && at + 1 < rest.size() &&
      std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(at) + 1, rest.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("Alpha {} Mk.{}", rest.substr(0, at), rest.substr(at + 1));
  return fmt::format("Alpha {}", rest);
}

std::vector<Section> sections(const project::Bundle& b) {
  const auto& e = b.exif;
  const auto& m = b.media;
  std::vector<Section> out;
  switch (media_type_of(b.kind)) {
    case MediaType::Photo: {
      out.push_back({"Capture", {{"Date", token("date", b)}, {"Time", token("time", b)}}});
      const std::string make =
          e.make && !e.make->empty() ? project::friendly_make(*e.make) : std::string(kMissing);
      out.push_back({"Camera",
                     {{"Make", make.empty() ? std::string(kMissing) : make},
                      {"Model", model_name(e.model ? &*e.model : nullptr)},
                      {"Serial #", or_missing(e.serial)},
                      {"Firmware", or_missing(e.software)},
                      {"Frame #", e.frame_number ? fmt::format("{}", *e.frame_number)
                                                 : std::string(kMissing)}}});
      Section lens{"Lens", {}};
      if (e.lens_make) lens.rows.emplace_back("Lens make", project::friendly_make(*e.lens_make));
      lens.rows.emplace_back("Lens model", or_missing(e.lens));
      lens.rows.emplace_back("Lens (mm)", token("lens", b));
      out.push_back(std::move(lens));
      out.push_back({"Exposure",
                     {{"ISO", token("iso", b)},
                      {"Aperture", token("aperture", b)},
                      {"Shutter", token("shutter", b)}}});
      std::string space = kMissing;
      if (e.color_space) {
        switch (static_cast<int>(*e.color_space)) {
          case 0:
            space = "ProPhoto RGB";
            break;
          case 1:
            space = "Adobe RGB (1998)";
            break;
          case 2:
            space = "sRGB IEC61966-2.1";
            break;
          case 3:
            space = "Display P3";
            break;
          default:
            break;
        }
      }
      out.push_back({"File",
                     {{"Dimensions", dims(e.image_size ? e.image_size : e.image_width_height)},
                      {"Colour space", space}}});
      break;
    }
    case MediaType::Video: {
      out.push_back({"Clip",
                     {{"Clip name", b.stem},
                      {"Recording date", date_time(b)},
                      {"Start timecode", or_missing(m.start_timecode)},
                      {"Duration", token("duration", b)}}});
      out.push_back({"Camera",
                     {{"Camera", or_missing(e.model)},
                      {"Camera ID", or_missing(m.camera_label)},
                      {"Lens", or_missing(e.lens)}}});
      const auto& wb = m.white_balance;
      out.push_back(
          {"Image",
           {{"Resolution", dims(displayed_resolution(m))},
            {"Frame rate",
             m.fps ? fmt::format("{} fps", project::format_fps(*m.fps)) : std::string(kMissing)},
            {"ISO", token("iso", b)},
            {"Shutter angle", or_missing(m.shutter_angle)},
            {"White balance", wb ? fmt::format("{} K", wb->first) : std::string(kMissing)},
            {"Tint", wb ? fmt::format("{:+}", wb->second) : std::string(kMissing)}}});
      break;
    }
    default: {
      out.push_back({"Recording",
                     {{"Originator", or_missing(e.model)},
                      {"Orig. reference", or_missing(m.originator_reference)},
                      {"Origination", date_time(b)},
                      {"Start timecode", or_missing(m.start_timecode)},
                      {"Duration", token("duration", b)}}});
      out.push_back({"Format",
                     {{"Sample rate", token("sample_rate", b)},
                      {"Bit depth", token("bit_depth", b)},
                      {"Channels", token("channels", b)}}});
      Section tracks{"Tracks", {}};
      const size_t count = std::min<size_t>(m.channels ? *m.channels : m.track_names.size(), 32);
      for (size_t i = 0; i < count; ++i) {
        const bool named = i < m.track_names.size() && !m.track_names[i].empty();
        tracks.rows.emplace_back(fmt::format("{}", i + 1),
                                 named ? m.track_names[i] : fmt::format("Track {}", i + 1));
      }
      out.push_back(std::move(tracks));
      break;
    }
  }
  return out;
}

std::string clip_info(const project::Bundle& b) {
  std::vector<std::string> parts;
  auto add = [&](std::string_view name, std::string_view form) {
    auto v = project::token_value(name, b);
    if (v.kind == project::TokenValue::Kind::Text && !v.text.empty())
      parts.push_back(fmt::format(fmt::runtime(form), v.text));
  };
  switch (media_type_of(b.kind)) {
    case MediaType::Photo:
      return {};
    case MediaType::Video:
      add("res", "{}");
      add("duration", "{}");
      break;
    default:
      add("sample_rate", "{}");
      add("bit_depth", "{}");
      add("channels", "{}ch");
      break;
  }
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::optional<std::pair<uint32_t, uint32_t>> displayed_resolution(const project::MediaInfo& m) {
  auto r = m.resolution;
  if (r && (m.rotation == 90 || m.rotation == 270)) std::swap(r->first, r->second);
  return r;
}

std::pair<int, int> recorded_size(const project::Bundle& b) {
  std::pair<int, int> s{0, 0};
  if (b.is_photo() && b.exif.image_size)
    s = {static_cast<int>(b.exif.image_size->first), static_cast<int>(b.exif.image_size->second)};
  else if (const auto r = displayed_resolution(b.media))
    s = {static_cast<int>(r->first), static_cast<int>(r->second)};
  if (b.orientation >= 5) std::swap(s.first, s.second);
  return s;
}

std::pair<size_t, size_t> strip_range(size_t first, size_t last, size_t n) {
  const size_t lo = first < 8 ? 0 : first - 8;
  const size_t end = std::min(last + 9, n);
  return {std::min(lo, end), end};
}

std::vector<uint8_t> overlay(const uint8_t* rgb, size_t pixels, bool shadows) {
  std::vector<uint8_t> out(pixels * 4, 0);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t r = rgb[i * 3], g = rgb[i * 3 + 1], bl = rgb[i * 3 + 2];
    uint8_t* o = &out[i * 4];
    if (shadows) {
      if (r <= 2 && g <= 2 && bl <= 2) {
        o[0] = 0;
        o[1] = 110;
        o[2] = 255;
        o[3] = 220;
      }
    } else if (r >= 254 || g >= 254 || bl >= 254) {
      o[0] = 255;
      o[3] = 220;
    }
  }
  return out;
}

}  // namespace korvel::app::loupe_info
