/*
 * Expands caption templates for one bundle: format_row cuts a row at its braces and passes each
 * name to token_value, which picks a field of the bundle and sends a present value through one of
 * the number formats. The kind of the answer decides what is written, so a missing value and an
 * empty text stay distinct until then. Token names stand in three places that must be kept in step
 * by hand: the vocabulary, the lists in row_tokens and the comparisons in token_value.
 */
#include "engine/project/rows.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/ingest/clock/facts.hpp"
#include "engine/util/text.hpp"

namespace korvel::project {

namespace {

struct Token {
  const char* name;
  const char* help;
};

// Supplies only the names and help texts for row_tokens. An entry here does not make a token work,
// since token_value never reads this table.
constexpr Token vocabulary[] = {
    {"filename", "File name with extension (_QRT9011.ARW)"},
    {"stem", "File name without extension"},
    {"ext", "Extension(s) (ARW or ARW+JPG)"},
    {"date", "Capture date (20-11-2026)"},
    {"time", "Capture time (16:23:48)"},
    {"lens", "Focal length in mm (33)"},
    {"aperture", "Aperture (8, 7.1)"},
    {"iso", "ISO (4000)"},
    {"shutter", "Shutter speed (1/50)"},
    {"model", "Camera model (ILCE-7M3)"},
    {"scene", "Video, audio: slate scene (12A)"},
    {"take", "Video, audio: slate take (3)"},
    {"tc_start", "Video, audio: start timecode (16:24:08:12)"},
    {"res", "Video: resolution (6K, 4K, HD)"},
    {"fps", "Video: frame rate (24, 23.98)"},
    {"shutter_angle", "Video: shutter angle (180°) or speed (1/50)"},
    {"sample_rate", "Audio: sample rate (48 kHz)"},
    {"bit_depth", "Audio: bit depth (32-bit float)"},
    {"channels", "Audio: number of channels (6)"},
    {"duration", "Video, audio: length (00:01:12)"},
    {"circled", "Audio: Circled when marked good, else nothing"},
};

// Rounds half away from zero to `places` decimals.
double round_to(double v, int places) {
  // With 2 places, 29.97003 becomes 2997.003, then 2997, then 29.97.
  const double scale = std::pow(10.0, places);
  return std::round(v * scale) / scale;
}

// "{:.Nf}" without trailing zeros and then without a trailing point.
std::string strip_zeros(std::string s) {
  // Without a point the trailing zeros are significant: "100" must not shrink to "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // "25.00" has become "25." by now, so the bare point goes too.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

TokenValue opt(const std::optional<std::string>& v) {
  return v ? TokenValue::of(*v) : TokenValue::missing();
}

// `f` runs only on a present value, so the format functions need no case for a missing one.
template <typename T, typename F>
TokenValue opt(const std::optional<T>& v, F&& f) {
  return v ? TokenValue::of(f(*v)) : TokenValue::missing();
}

struct DateParts {
  int year;
  unsigned month, day, hour, minute, second;
};

DateParts parts_of(ingest::clock::LocalTime t) {
  // Flooring, not truncating, keeps the time of day from going negative before 1970: one second
  // before the epoch falls on day -1 with 86399 seconds left, which reads 23:59:59.
  const auto days = date::floor<date::days>(t);
  const date::year_month_day ymd{days};
  const auto secs = std::chrono::floor<std::chrono::seconds>(t - days).count();
  return {static_cast<int>(ymd.year()),          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),      static_cast<unsigned>(secs / 3600),
          static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60)};
}

}  // namespace

std::string format_fps(double rate) {
  return strip_zeros(fmt::format("{:.2f}", round_to(rate, 2)));
}

// The width decides except for HD and the fallback, which look at the height: 1920 x 1080 gives
// "HD", but 1920 x 1200 matches no case and gives "1200p". Widths between the listed ranges also
// fall through to the height.
std::string format_res(uint32_t w, uint32_t h) {
  if (w >= 7680 && w <= 8192) return "8K";
  if (w >= 6000 && w <= 6400) return "6K";
  if (w >= 5300 && w <= 5330) return "5.3K";
  if (w >= 4600 && w <= 4610) return "4.6K";
  if (w == 1920 && h <= 1080) return "HD";
  if (w == 2048) return "2K";
  if (w == 3840 || w == 4096) return "4K";
  if (w >= 2688 && w <= 2720) return "2.7K";
  return fmt::format("{}p", h);
}

std::string format_aperture(float f) {
  // Rounding comes before the whole-number test, so 7.96 turns into 8.0 and prints as "8", not
  // "8.0".
  const float r = std::round(f * 10.0f) / 10.0f;
  if (r == std::trunc(r)) return fmt::format("{}", static_cast<long long>(r));
  return fmt::format("{:.1f}", r);
}

std::string format_duration(double seconds) {
  uint64_t s = 0;
  // Negative, NaN and infinite lengths keep s at 0. The cap stays just below 2^64 (about
  // 1.845e19), beyond which the conversion to uint64_t would be undefined. Fractions are cut off,
  // not rounded: 72.9 counts as 72.
  if (std::isfinite(seconds) && seconds > 0)
    s = seconds >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(seconds);
  // Hours are not wrapped into days and may take more than two digits: 360000 seconds give
  // "100:00:00".
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string format_shutter(double x) {
  // Written as a negation so that NaN is caught as well as zero and negative times; the reciprocal
  // below relies on x being above 0.
  if (!(x > 0)) return "–";
  if (x >= 1) {
    const double r = round_to(x, 1);
    if (r == std::trunc(r)) return fmt::format("{}s", static_cast<long long>(r));
    return fmt::format("{:.1f}s", r);
  }
  const double y = 1 / x;
  const double whole = std::round(y);
  // From 1/10 s downwards the time is shown as a fraction with a rounded denominator: 0.0167 gives
  // 59.88, hence "1/60". Longer times need a reciprocal close to a whole number: 0.333 gives 3.003
  // and "1/3", while 0.4 gives 2.5 and stays "0.4".
  if (y >= 10 || std::fabs(y - whole) <= 0.05)
    return fmt::format("1/{}", static_cast<long long>(whole));
  return fmt::format("{:.1f}", x);
}

std::string format_sample_rate(uint32_t hz) {
  return strip_zeros(fmt::format("{:.1f}", hz / 1000.0)) + " kHz";
}

// Names are compared one after another, and a name that matches none is Unknown, which format_row
// leaves visible in the row. Each optional field goes through opt, so an unset one becomes Missing
// instead of a zero or an empty text.
TokenValue token_value(std::string_view token, const Bundle& b) {
  const ExifSummary& e = b.exif;
  const MediaInfo& m = b.media;
  if (token == "filename") return TokenValue::of(b.primary_name());
  if (token == "stem") return TokenValue::of(b.stem);
  if (token == "ext") {
    std::string out;
    for (const auto& x : b.exts()) {
      if (!out.empty()) out += '+';
      out += x;
    }
    return TokenValue::of(out);
  }
  if (token == "date")
    return opt(b.captured, [](auto t) {
      const auto p = parts_of(t);
      return fmt::format("{:02}-{:02}-{:04}", p.day, p.month, p.year);
    });
  if (token == "time")
    return opt(b.captured, [](auto t) {
      const auto p = parts_of(t);
      return fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second);
    });
  if (token == "lens") return opt(e.focal_length, [](float f) { return shortest(f); });
  if (token == "aperture") return opt(e.aperture, format_aperture);
  if (token == "iso") return opt(e.iso, [](uint32_t v) { return fmt::format("{}", v); });
  if (token == "shutter") return opt(e.exposure_time, format_shutter);
  if (token == "model") return opt(e.model);
  // The slate's scene wins over the one read from the clip's metadata.
  if (token == "scene") return opt(b.slate.scene ? b.slate.scene : m.scene);
  if (token == "take") return opt(b.take());
  if (token == "tc_start") return opt(m.start_timecode);
  if (token == "res") {
    // A bundle of another kind gives Missing even when its resolution is set.
    if (b.kind != MediaKind::Video) return TokenValue::missing();
    return opt(m.resolution, [](auto r) { return format_res(r.first, r.second); });
  }
  if (token == "fps") return opt(m.fps, format_fps);
  if (token == "shutter_angle") return opt(m.shutter_angle);
  if (token == "sample_rate") return opt(m.sample_rate, format_sample_rate);
  if (token == "bit_depth")
    return opt(m.bit_depth, [](auto d) {
      return d.second ? fmt::format("{}-bit float", d.first) : fmt::format("{}-bit", d.first);
    });
  if (token == "channels") return opt(m.channels, [](uint32_t v) { return fmt::format("{}", v); });
  if (token == "duration") return opt(b.duration, format_duration);
  if (token == "circled") {
    // A verdict on the slate, even false, overrides the bundle's own circled flag, which counts
    // only while the slate has none.
    const bool good = b.slate.good_take.value_or(b.circled);
    // An empty Text, not Missing, so that a take not marked good adds nothing to the row instead
    // of a dash.
    return TokenValue::of(good ? "Circled" : "");
  }
  return TokenValue::unknown();
}

// Scans once from left to right and copies the text between tokens unchanged. Values go straight
// to the output and are not scanned again, so a file name containing braces is not expanded.
std::string format_row(std::string_view row, const Bundle& b) {
  std::string out;
  size_t pos = 0;
  while (pos < row.size()) {
    const size_t open = row.find('{', pos);
    if (open == std::string_view::npos) {
      out += row.substr(pos);
      break;
    }
    out += row.substr(pos, open - pos);
    // The nearest "}" closes the token, whatever lies between: "{a{date}" asks for "a{date", which
    // is unknown, and the whole piece stays as written.
    const size_t close = row.find('}', open + 1);
    if (close == std::string_view::npos) {
      out += row.substr(open);
      break;
    }
    const std::string_view token = row.substr(open + 1, close - open - 1);
    const TokenValue v = token_value(token, b);
    switch (v.kind) {
      case TokenValue::Kind::Unknown:
        out += row.substr(open, close - open + 1);
        break;
      case TokenValue::Kind::Missing:
        out += "–";
        break;
      case TokenValue::Kind::Text:
        out += v.text;
        break;
    }
    pos = close + 1;
  }
  return out;
}

// The pairs come in the order of the chosen list, not of the vocabulary. A listed name without a
// vocabulary entry is dropped silently.
std::vector<std::pair<std::string, std::string>> row_tokens(int kind) {
  static const std::vector<std::vector<std::string_view>> lists = {
      {"filename", "stem", "ext", "date", "time", "lens", "aperture", "iso", "shutter", "model"},
      {"filename", "stem", "ext", "date", "time", "model", "scene", "take", "tc_start", "res",
       "fps", "iso", "shutter_angle", "duration"},
      {"filename", "stem", "ext", "date", "time", "scene", "take", "tc_start", "sample_rate",
       "bit_depth", "channels", "duration", "circled"},
  };
  std::vector<std::pair<std::string, std::string>> out;
  // The range check must come before the cast below, which would turn a negative kind into a huge
  // index.
  if (kind < 0 || kind > 2) return out;
  for (std::string_view name : lists[static_cast<size_t>(kind)]) {
    for (const auto& t : vocabulary)
      if (name == t.name) out.emplace_back(t.name, t.help);
  }
  return out;
}

// Only a make without lower-case letters is recased, word by word, and runs of white space between
// words shrink to one space. Blank input gives an empty text.
std::string friendly_make(std::string_view make) {
  const std::string_view t = text::trim(make);
  const std::string s(t);
  // A lower-case letter anywhere (ASCII or Unicode) changes under upper-casing.
  if (text::to_upper(s) != s) return s;
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && text::trim(t.substr(i, 1)).empty()) ++i;
    if (i == t.size()) break;
    size_t j = i;
    while (j < t.size() && !text::trim(t.substr(j, 1)).empty()) ++j;
    const std::string_view word = t.substr(i, j - i);
    // The first character (one UTF-8 sequence) stays as it is.
    size_t first = 1;
    while (first < word.size() && (static_cast<unsigned char>(word[first]) & 0xC0) == 0x80) ++first;
    if (!out.empty()) out += ' ';
    out += word.substr(0, first);
    out += text::to_lower(word.substr(first));
    i = j;
  }
  return out;
}

std::optional<std::string> start_timecode(const TagMap* tags) {
  // The reader called below takes a reference, so a null pointer has to be turned away first.
  if (!tags || !tags->is_object()) return std::nullopt;
  return ingest::start_timecode(*tags);
}

// Only photo fields are filled, so clip tokens such as {fps} or {duration} preview as a dash. The
// exposure of 0.02 s shows as "1/50".
Bundle sample_bundle() {
  Bundle b;
  b.folder = "/Photos";
  b.stem = "_QRT9011";
  b.files = {"/Photos/_QRT9011.ARW", "/Photos/_QRT9011.JPG"};
  b.xmp = "/Photos/_QRT9011.xmp";
  b.kind = MediaKind::Raw;
  b.exif.make = "SONY";
  b.exif.model = "ILCE-7M3";
  b.exif.exposure_time = 0.02;
  b.exif.focal_length = 33.0f;
  b.exif.aperture = 8.0f;
  b.exif.iso = 4000;
  b.captured = ingest::clock::make_time(2026, 11, 20, 16, 23, 48);
  return b;
}

}  // namespace korvel::project
