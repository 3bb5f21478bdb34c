/*
 * Turns the metadata tags of source files into clock facts per file: model, serial, zone, a date
 * found in the name, capture time and start timecode. read_clock_whole drives the work: it asks
 * the supplied reader for the tags of the non-sidecar files in one call, adds a timecode read from
 * the track for some video containers, and hands each tag map to clock_info, which fills one fact
 * after another. The helpers keep no state and answer nullopt for an absent or unusable tag, so
 * one bad tag leaves the file's other facts intact. read_clock wraps this and gives an empty map
 * on failure.
 */
#include "engine/ingest/clock/facts.hpp"

#include "engine/media/qt_atoms.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "engine/metadata/exiftool.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest {

namespace {

// True for the UTF-8 bytes 10xxxxxx, which never start a character. Callers use it to refuse a cut
// at byte 19 that would split one.
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The pointer leads into `tags` and holds only while that map is alive and unchanged.
const TagMap* find_tag(const TagMap& tags, std::string_view name) {
  if (!tags.is_object()) return nullptr;
  auto it = tags.find(name);
  return it == tags.end() ? nullptr : &*it;
}

// A text tag of at least 19 bytes whose first 19 bytes are an EXIF date-time.
std::optional<clock::LocalTime> date_tag(const TagMap& tags, std::string_view name) {
  const TagMap* v = find_tag(tags, name);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string& s = v->get_ref<const std::string&>();
  if (s.size() < 19 || (s.size() > 19 && is_continuation_byte(s[19]))) return std::nullopt;
  // Whatever follows byte 19, such as "+02:00", is dropped here, so the result is the time as
  // written; zone_from_tags reads that suffix separately.
  return clock::parse_exif_time(std::string_view(s).substr(0, 19));
}

// The order of `names` is the priority. A blank text counts as absent, so a later name can still
// answer.
std::optional<std::string> first_text(const TagMap& tags,
                                      std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (auto t = tag_text(tags, name)) return t;
  }
  return std::nullopt;
}

// "12 171 3" → "0cab03": a byte list written as decimal numbers. Anything else stays as it is.
std::string serial_from_bytes(std::string text) {
  std::string hex;
  size_t tokens = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    size_t j = i;
    unsigned value = 0;
    while (j < text.size() && !is_space(text[j])) {
      if (!is_ascii_digit(text[j])) return text;
      // The cap keeps a long run of digits from wrapping around to a small value; 1000 is still
      // above 255, so such a text is returned unchanged.
      value = std::min(value * 10 + static_cast<unsigned>(text[j] - '0'), 1000u);
      ++j;
    }
    if (value > 255) return text;
    hex += fmt::format("{:02x}", value);
    ++tokens;
    i = j;
  }
  // A single number such as "42" is taken for an ordinary serial and kept; only two or more bytes
  // become hex.
  return tokens >= 2 ? hex : text;
}

// Minutes east of UTC, tried in order: TimeZone, OffsetTimeOriginal, then the text after the date
// in CreationDateValue. A TimeZone that cannot be read falls through to the next source.
std::optional<int32_t> zone_from_tags(const TagMap& tags) {
  std::optional<int32_t> zone;
  if (const TagMap* tz = find_tag(tags, "TimeZone")) {
    if (tz->is_string()) {
      zone = parse_zone(tz->get_ref<const std::string&>());
    } else if (tz->is_number_integer()) {
      const auto v = tz->is_number_unsigned() ? static_cast<long double>(tz->get<uint64_t>())
                                              : static_cast<long double>(tz->get<int64_t>());
      // An integer is taken as minutes directly. Out of the int32 range, `zone` stays empty and
      // the later tags get their turn.
      if (v >= INT32_MIN && v <= INT32_MAX) zone = static_cast<int32_t>(v);
    } else if (tz->is_number_float()) {
      const double v = tz->get<double>();
      if (std::isfinite(v) && v == std::trunc(v) && v >= INT32_MIN && v <= INT32_MAX) {
        zone = static_cast<int32_t>(v);
      }
    }
    if (zone) {
      // Nikon and Canon keep summer time apart from the zone.
      const auto dst = tag_text(tags, "DaylightSavings");
      const std::string make = text::ascii_upper(tag_text(tags, "Make").value_or(""));
      // With TimeZone "+01:00" and DaylightSavings 1, a NIKON file gives 60 + 60 = 120. The last
      // condition prevents signed overflow, since an integer tag can be as large as INT32_MAX.
      if (dst && *dst != "0" && (make.starts_with("NIKON") || make.starts_with("CANON")) &&
          *zone <= INT32_MAX - 60) {
        *zone += 60;
      }
      return zone;
    }
  }
  if (auto off = tag_text(tags, "OffsetTimeOriginal")) {
    if ((zone = parse_zone(*off))) return zone;
  }
  // "2024:05:01 10:00:00+02:00" leaves "+02:00", hence 120. A text of exactly 19 bytes carries no
  // zone.
  if (auto cdv = tag_text(tags, "CreationDateValue"); cdv && cdv->size() > 19) {
    if (is_continuation_byte((*cdv)[19])) return std::nullopt;
    return parse_zone(std::string_view(*cdv).substr(19));
  }
  return std::nullopt;
}

// Splits the clip ID, or the file stem without one, at "-", "." and "_" and takes the first
// 14-byte piece that parses: "A001_20240501101530_C002" yields the middle piece. A 14-byte piece
// that does not parse is passed over.
std::optional<clock::LocalTime> name_date_of(const camera::SourceFile& file, const TagMap& tags) {
  const std::string id = tag_text(tags, "AppleProappsClipID").value_or(file.stem);
  std::string_view rest(id);
  while (true) {
    const size_t cut = rest.find_first_of("-._");
    const std::string_view piece = rest.substr(0, cut);
    if (piece.size() == 14) {
      if (auto t = clock::parse_compact_time(piece)) return t;
    }
    if (cut == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(cut + 1);
  }
}

std::optional<double> decimal(std::string_view t) {
  t = text::trim(t);
  if (t.empty()) return std::nullopt;
  try {
    size_t used = 0;
    const double d = std::stod(std::string(t), &used);
    // std::stod stops at the first character it cannot use, so without this test "25fps" would
    // pass as 25.
    if (used != t.size()) return std::nullopt;
    return d;
  } catch (...) {
    return std::nullopt;
  }
}

// A number tag: a JSON number, or a text holding a decimal number.
std::optional<double> num_tag(const TagMap& tags, std::string_view name) {
  const TagMap* v = find_tag(tags, name);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return decimal(v->get_ref<const std::string&>());
  return std::nullopt;
}

// A text tag for the timecode rules: trimmed text, or a number's JSON text; other types none.
std::optional<std::string> text_tag(const TagMap& tags, std::string_view name) {
  const TagMap* v = find_tag(tags, name);
  if (!v || !(v->is_string() || v->is_number())) return std::nullopt;
  return tag_text(tags, name);
}

// A timecode rate from "BwfxmlSpeedTimecodeRate": a number, "N/D" or a decimal text.
std::optional<double> frame_rate(const TagMap& tags) {
  const TagMap* v = find_tag(tags, "BwfxmlSpeedTimecodeRate");
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return std::nullopt;
  const std::string_view s = v->get_ref<const std::string&>();
  if (const size_t slash = s.find('/'); slash != std::string_view::npos) {
    const auto n = decimal(s.substr(0, slash));
    const auto d = decimal(s.substr(slash + 1));
    if (!n || !d) return std::nullopt;
    // "30000/1001" gives about 29.97. A zero divisor yields infinity or NaN, which bwf_timecode
    // rejects.
    return *n / *d;
  }
  return decimal(s);
}

// For a list, only the first change counts, as that is where the recording starts.
std::optional<std::string> ltc_timecode(const TagMap& tags) {
  const TagMap* v = find_tag(tags, "LtcChangeTableLtcChangeValue");
  if (!v) return std::nullopt;
  if (v->is_array()) {
    if (v->empty()) return std::nullopt;
    v = &(*v)[0];
  }
  std::string digits;
  if (v->is_number_unsigned() || (v->is_number_integer() && v->get<int64_t>() >= 0)) {
    // A JSON number has lost its leading zeros, so it is padded back to eight digits: 5453010
    // becomes "05453010", which reads as 10:30:45:05. Text is padded the same way below.
    digits = fmt::format("{:08}", v->get<uint64_t>());
  } else if (v->is_string()) {
    digits = std::string(text::trim(v->get_ref<const std::string&>()));
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  } else {
    return std::nullopt;
  }
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
    return std::nullopt;
  }
  // The value holds frames, seconds, minutes and hours from its first digit pair on.
  return fmt::format("{}:{}:{}:{}", digits.substr(6, 2), digits.substr(4, 2), digits.substr(2, 2),
                     digits.substr(0, 2));
}

// Start timecode of a sound file, from its sample count since midnight: samples / sample rate *
// timecode rate gives the frame count, which is then split into hours, minutes, seconds and
// frames.
std::optional<std::string> bwf_timecode(const TagMap& tags) {
  const auto reference = num_tag(tags, "TimeReference");
  const auto sample_rate = num_tag(tags, "SampleRate");
  // Written as !(x > 0) so that NaN is refused too; x <= 0 would let it through.
  if (!reference || !sample_rate || !(*sample_rate > 0)) return std::nullopt;
  const auto rate = frame_rate(tags);
  if (!rate || !(*rate > 0) || !std::isfinite(*rate)) return std::nullopt;
  const auto flag = text_tag(tags, "BwfxmlSpeedTimecodeFlag");
  const bool drop = flag && text::iequals_ascii(*flag, "DF");
  const double total = std::round(*reference / *sample_rate * *rate);
  // Saturating conversion to an unsigned count; negative values give 0.
  uint64_t frames = 0;
  // Converting a double beyond the uint64 range is undefined, hence the limit. Half the maximum
  // also leaves room for the drop-frame numbers added below. NaN fails the first test and stays 0.
  if (total > 0) frames = total >= 1.8e19 ? UINT64_MAX / 2 : static_cast<uint64_t>(total);
  const double rounded = std::round(*rate);
  const uint64_t n = rounded < 1 ? 1 : rounded > 1e9 ? 1000000000 : static_cast<uint64_t>(rounded);
  // Drop-frame labels skip d numbers at each minute except every tenth, so the skipped ones are
  // added back. For n = 30, d is 2 and ten minutes hold p = 17982 real frames. Frame 1800 has t =
  // 0 and e = 1798 / 1798 * 2 = 2, giving 1802, shown as 00:01:00;02. Frame 17982 has t = 1 and r
  // = 0, giving 18000, shown as 00:10:00;00.
  if (drop && n >= 15) {
    const uint64_t d = n / 15;
    const uint64_t p = 600 * n - 9 * d;
    const uint64_t t = frames / p;
    const uint64_t r = frames % p;
    const uint64_t e = r < d ? 0 : ((r - d) / (60 * n - d)) * d;
    frames = frames + 9 * d * t + e;
  }
  const uint64_t s = frames / n;
  // Hours wrap at 24, so a count past midnight starts again from 00.
  return fmt::format("{:02}:{:02}:{:02}{}{:02}", (s / 3600) % 24, (s / 60) % 60, s % 60,
                     drop ? ';' : ':', frames % n);
}

}  // namespace

// The tags requested from the reader. A tag used by any extractor here must be listed, or it will
// not be asked for. "_StartTimecode" is absent because read_clock_whole adds it itself.
const std::vector<std::string>& clock_tags() {
  static const std::vector<std::string> tags = {
      "DateTimeOriginal",
      "CreationDate",
      "CreationDateValue",
      "CreateDate",
      "OffsetTimeOriginal",
      "TimeZone",
      "DaylightSavings",
      "Make",
      "Model",
      "DeviceModelName",
      "CameraModel",
      "CameraType",
      "AppleProappsImageTIFFModel",
      "Originator",
      "SerialNumber",
      "InternalSerialNumber",
      "CameraSerialNumber",
      "ZcamCameraSn",
      "AppleProappsClipID",
      "LtcChangeTableLtcChangeValue",
      "TimeReference",
      "SampleRate",
      "BwfxmlSpeedTimecodeRate",
      "BwfxmlSpeedTimecodeFlag",
  };
  return tags;
}

std::optional<std::string> tag_text(const TagMap& tags, std::string_view name) {
  const TagMap* v = find_tag(tags, name);
  if (!v) return std::nullopt;
  // Text is trimmed and comes without quotes; other types give their JSON form, so the number 1
  // becomes "1". The replace handler keeps dump from throwing on invalid UTF-8.
  std::string s = v->is_string()
                      ? std::string(text::trim(v->get_ref<const std::string&>()))
                      : v->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (s.empty()) return std::nullopt;
  return s;
}

// Needs a leading sign and exactly four digits; other characters are skipped. "+05:30" gives 330
// and "-0330" gives -210, while "Z" and "+5:30" give nothing.
std::optional<int32_t> parse_zone(std::string_view text) {
  text = text::trim(text);
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '+' ? 1 : -1;
  int digits[4];
  int n = 0;
  for (char c : text.substr(1)) {
    if (!is_ascii_digit(c)) continue;
    if (n == 4) return std::nullopt;
    digits[n++] = c - '0';
  }
  if (n != 4) return std::nullopt;
  return sign * ((digits[0] * 10 + digits[1]) * 60 + digits[2] * 10 + digits[3]);
}

// DateTimeOriginal serves every kind; the remaining tags are tried for video only. The creation
// dates are used as written, and CreateDate comes last because it is read as UTC and needs
// conversion.
std::optional<clock::LocalTime> capture_time(MediaKind kind, const TagMap& tags,
                                             const date::time_zone* zone) {
  if (auto t = date_tag(tags, "DateTimeOriginal")) return t;
  if (kind != MediaKind::Video) return std::nullopt;
  if (auto t = date_tag(tags, "CreationDate")) return t;
  if (auto t = date_tag(tags, "CreationDateValue")) return t;
  auto utc = date_tag(tags, "CreateDate");
  if (!utc) return std::nullopt;
  const TagMap* model = find_tag(tags, "Model");
  if (model && model->is_string() &&
      text::ascii_upper(text::trim(model->get_ref<const std::string&>())).starts_with("HERO")) {
    return utc;  // GoPro cameras write local time here
  }
  // The parsed digits are relabelled as UTC before conversion: 10:00 becomes 12:00 in a zone two
  // hours east.
  return clock::to_local(date::sys_time<std::chrono::microseconds>(utc->time_since_epoch()), zone);
}

// The timecode from the track wins over the LTC tag, and the value computed from the sample count
// is the last resort.
std::optional<std::string> start_timecode(const TagMap& tags) {
  if (auto tc = text_tag(tags, "_StartTimecode")) return tc;
  if (auto tc = ltc_timecode(tags)) return tc;
  return bwf_timecode(tags);
}

ClockInfo clock_info(const camera::SourceFile& file, const TagMap& tags,
                     const date::time_zone* zone) {
  ClockInfo info;
  info.model = first_text(tags, {"Model", "DeviceModelName", "CameraModel", "CameraType",
                                 "AppleProappsImageTIFFModel", "Originator"});
  // The maker stands in for the model only when no model tag has text.
  if (!info.model) info.model = tag_text(tags, "Make");
  info.serial = first_text(tags, {"CameraSerialNumber", "SerialNumber", "ZcamCameraSn"});
  if (!info.serial) {
    if (auto internal = tag_text(tags, "InternalSerialNumber")) {
      // Only the internal serial goes through the byte-list conversion; the other serial tags are
      // kept as text.
      info.serial = serial_from_bytes(std::move(*internal));
    }
  }
  info.zone = zone_from_tags(tags);
  info.name_date = name_date_of(file, tags);
  info.captured = capture_time(file.kind, tags, zone);
  info.timecode = start_timecode(tags);
  return info;
}

ClockFacts read_clock(const ClockSources& sources, const std::vector<camera::SourceFile>& files,
                      const date::time_zone* zone) {
  return read_clock_whole(sources, files, zone).value_or(ClockFacts{});
}

// Returns nullopt when there is no reader or the read fails as a whole, so a caller can tell this
// from an empty map, which means there was nothing to report.
std::optional<ClockFacts> read_clock_whole(const ClockSources& sources,
                                           const std::vector<camera::SourceFile>& files,
                                           const date::time_zone* zone) {
  ClockFacts facts;
  if (!sources.read) return std::nullopt;
  std::vector<const camera::SourceFile*> media;
  std::vector<std::filesystem::path> paths;
  for (const auto& f : files) {
    if (f.sidecar) continue;
    // `media` and `paths` grow together, so index i names the same file in both and in the
    // reader's answer.
    media.push_back(&f);
    paths.push_back(f.path);
  }
  if (paths.empty()) return facts;
  auto result = sources.read(paths, clock_tags());
  if (!result) {
    log::get("korvel::ingest")->warn("cannot read capture dates: {}", result.error().text());
    return std::nullopt;
  }
  zone = clock::zone_or_system(zone);
  auto& maps = *result;
  // An answer shorter than the request is tolerated; files without an entry get no facts.
  for (size_t i = 0; i < media.size() && i < maps.size(); ++i) {
    if (!maps[i]) continue;
    const camera::SourceFile& file = *media[i];
    TagMap& tags = *maps[i];
    // Assigning a key to a JSON value such as a list or number would throw. With an empty object,
    // the name date and track timecode can still be found.
    if (!tags.is_object()) tags = TagMap::object();
    if (file.kind == MediaKind::Video && sources.track_timecode) {
      const std::string ext = text::ascii_lower(file.ext);
      if (ext == "mp4" || ext == "mov" || ext == "braw") {
        if (auto tc = sources.track_timecode(file.path)) tags["_StartTimecode"] = *tc;
      }
    }
    facts.insert_or_assign(file.path, clock_info(file, tags, zone));
    // Frees each tag map once used, so they do not all stay in memory until the loop ends.
    tags = TagMap();
  }
  return facts;
}

// Without a pool both functions stay empty, which read_clock_whole reports as nullopt. Otherwise
// the reader shares ownership of the pool and keeps it alive as long as the sources exist.
ClockSources exiftool_sources(std::shared_ptr<metadata::ExifTool> pool) {
  ClockSources sources;
  if (!pool) return sources;
  sources.read =
      [pool = std::move(pool)](
          const std::vector<std::filesystem::path>& paths,
          const std::vector<std::string>& tags) -> Result<std::vector<std::optional<TagMap>>> {
    auto entries = pool->read(paths, tags);
    if (!entries) return std::unexpected(Error(entries.error().text()));
    std::vector<std::optional<TagMap>> maps;
    maps.reserve(entries->size());
    // Order is kept, since the results are matched to the paths by index.
    for (auto& e : *entries) maps.push_back(std::move(e.tags));
    return maps;
  };
  sources.track_timecode = [](const std::filesystem::path& path) {
    return media::tmcd::start_timecode(path);
  };
  return sources;
}

ClockFacts read_clock(std::shared_ptr<metadata::ExifTool> pool,
                      const std::vector<camera::SourceFile>& files, const date::time_zone* zone) {
  return read_clock(exiftool_sources(std::move(pool)), files, zone);
}

}  // namespace korvel::ingest
