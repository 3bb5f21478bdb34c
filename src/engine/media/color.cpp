#include "engine/media/color.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "engine/system/display_profile.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::media::color {

namespace {

struct SpaceInfo {
  Space space;
  std::string_view name;
};
constexpr SpaceInfo spaces[] = {
    {Space::ProPhotoRgb, "ProPhoto RGB"},
    {Space::AdobeRgb, "Adobe RGB (1998)"},
    {Space::Srgb, "sRGB IEC61966-2.1"},
    {Space::DisplayP3, "Display P3"},
};

cmsHPROFILE make_rgb(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                     cmsToneCurve* curve) {
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return h;
}

cmsHPROFILE make_builtin(Space space) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  switch (space) {
    case Space::Srgb:
      return cmsCreate_sRGBProfile();
    case Space::AdobeRgb:
      return make_rgb(d65, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                      cmsBuildGamma(nullptr, 563.0 / 256.0));
    case Space::DisplayP3: {
      // The sRGB transfer curve (IEC 61966-2-1) with the DCI-P3 primaries and D65.
      const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
      return make_rgb(d65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                      cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    case Space::ProPhotoRgb:
      return make_rgb(*cmsD50_xyY(),
                      {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}},
                      cmsBuildGamma(nullptr, 1.8));
  }
  return nullptr;
}

// Where an ICC header holds its creation date and time (six big-endian 16-bit numbers), and the
// fixed stamp of the built-in profiles: 2024-01-01 00:00:00.
constexpr size_t kCreatedAt = 24;
constexpr std::array<char, 12> kFixedCreated = {
    0x07, static_cast<char>(0xE8), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};

std::string trim_nuls(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace

Profile& Profile::operator=(Profile&& o) noexcept {
  if (this != &o) {
    if (handle_) cmsCloseProfile(handle_);
    handle_ = std::exchange(o.handle_, nullptr);
  }
  return *this;
}

Profile::~Profile() {
  if (handle_) cmsCloseProfile(handle_);
}

std::string_view space_name(Space space) {
  for (const auto& s : spaces) {
    if (s.space == space) return s.name;
  }
  return spaces[0].name;
}

std::optional<Space> space_from_name(std::string_view name) {
  for (const auto& s : spaces) {
    if (s.name == name) return s.space;
  }
  return std::nullopt;
}

Profile space_profile(Space space) {
  cmsHPROFILE h = make_builtin(space);
  if (!h) return {};
  // Version 2 profiles are the ones every JPEG reader understands.
  cmsSetProfileVersion(h, 2.1);
  if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
    const std::string name(space_name(space));
    cmsMLUsetASCII(mlu, "en", "US", name.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
  }
  return Profile(h);
}

Result<std::string> space_icc(Space space) {
  // Encoded once per space for the process: the bytes never change (their stamp is fixed below),
  // and the copy engine asks for them for every camera JPEG it gives a profile, where building
  // and encoding the profile cost more than the rest of a small file's copy. Any thread; a
  // failure is not kept, so the next call tries again. Never destroyed: a run thread left behind
  // at the program's end may still ask.
  struct Encoded {
    std::mutex mutex;
    std::map<Space, std::string> bytes;
  };
  static Encoded* const encoded = new Encoded;
  {
    const std::lock_guard lock(encoded->mutex);
    if (auto it = encoded->bytes.find(space); it != encoded->bytes.end()) return it->second;
  }
  Profile p = space_profile(space);
  if (!p) return fail("cannot build the {} profile", space_name(space));
  cmsUInt32Number len = 0;
  if (!cmsSaveProfileToMem(p.get(), nullptr, &len) || len == 0) {
    return fail("cannot encode the {} profile", space_name(space));
  }
  std::string bytes(len, '\0');
  if (!cmsSaveProfileToMem(p.get(), bytes.data(), &len)) {
    return fail("cannot encode the {} profile", space_name(space));
  }
  bytes.resize(len);
  // LittleCMS stamps a new profile with the time it was made. The bytes of a built-in profile
  // must not depend on the clock: the incremental ingest recognises a JPEG copy that received one
  // by computing the copy's bytes again, which a different stamp would never match.
  if (bytes.size() >= kCreatedAt + kFixedCreated.size()) {
    std::copy(kFixedCreated.begin(), kFixedCreated.end(), bytes.begin() + kCreatedAt);
  }
  const std::lock_guard lock(encoded->mutex);
  encoded->bytes.try_emplace(space, bytes);
  return bytes;
}

std::optional<Space> exif_space(std::optional<uint16_t> color_space,
                                std::optional<std::string_view> interop_index) {
  if (color_space == 1) return Space::Srgb;
  if (color_space == 2) return Space::AdobeRgb;
  std::string_view idx = interop_index ? text::trim(*interop_index) : std::string_view{};
  if (interop_index && idx == "R03") return Space::AdobeRgb;
  if (interop_index && idx == "R98") {
    if (!color_space) return Space::Srgb;
    if (*color_space == 0xFFFF) return Space::AdobeRgb;
  }
  return std::nullopt;
}

Result<std::string> icc_segments(std::string_view profile) {
  std::string out;
  if (profile.empty()) return out;
  const size_t n = (profile.size() + icc_segment_payload - 1) / icc_segment_payload;
  if (n > icc_max_segments) return fail("ICC profile too large");
  out.reserve(profile.size() + n * 18);
  for (size_t k = 0; k < n; ++k) {
    std::string_view piece = profile.substr(k * icc_segment_payload, icc_segment_payload);
    const size_t len = piece.size() + 16;
    out += '\xFF';
    out += '\xE2';
    out += static_cast<char>((len >> 8) & 0xFF);
    out += static_cast<char>(len & 0xFF);
    out.append("ICC_PROFILE", 11);
    out += '\0';
    out += static_cast<char>(k + 1);
    out += static_cast<char>(n);
    out.append(piece);
  }
  return out;
}

std::optional<std::string> display_icc() {
  return system::display_icc();
}

std::optional<std::string> profile_name(const Profile& profile) {
  if (!profile) return std::nullopt;
  auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile.get(), cmsSigProfileDescriptionTag));
  if (!mlu) return std::nullopt;
  const cmsUInt32Number count = cmsMLUtranslationsCount(mlu);
  if (count == 0) return std::nullopt;
  char lang[3] = "en", country[3] = "US";
  bool english = false;
  for (cmsUInt32Number i = 0; i < count; ++i) {
    char l[3] = {0}, c[3] = {0};
    if (cmsMLUtranslationsCodes(mlu, i, l, c) && l[0] == 'e' && l[1] == 'n') {
      std::copy(l, l + 3, lang);
      std::copy(c, c + 3, country);
      english = true;
      break;
    }
  }
  if (!english) {
    char l[3] = {0}, c[3] = {0};
    if (!cmsMLUtranslationsCodes(mlu, 0, l, c)) return std::nullopt;
    std::copy(l, l + 3, lang);
    std::copy(c, c + 3, country);
  }
  // UTF-8 through the wide-character text: LittleCMS stores the records as UTF-16.
  cmsUInt32Number wlen = cmsMLUgetWide(mlu, lang, country, nullptr, 0);
  if (wlen == 0) return std::nullopt;
  std::wstring w(wlen / sizeof(wchar_t), L'\0');
  cmsMLUgetWide(mlu, lang, country, w.data(), wlen);
  std::string s;
  for (wchar_t ch : w) {
    auto cp = static_cast<uint32_t>(ch);
    if (cp == 0) break;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  s = trim_nuls(std::move(s));
  if (s.empty()) return std::nullopt;
  return s;
}

Result<std::pair<std::string, std::string>> read_rgb_profile(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > max_profile_bytes) return fail("unreadable: the profile is larger than 10 MiB");
  auto bytes = files::read_all(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return fail("not found");
    return std::unexpected(bytes.error());
  }
  const std::string& b = *bytes;
  if (b.size() < 132 || b.compare(36, 4, "acsp") != 0) return fail("not an ICC profile");
  const std::string_view cls(b.data() + 12, 4), data(b.data() + 16, 4);
  if ((cls != "mntr" && cls != "scnr" && cls != "spac") || data != "RGB ") {
    return fail("not an RGB profile");
  }
  if (b.size() > max_profile_bytes) return fail("unreadable: the profile is larger than 10 MiB");
  // Parse in a context of our own so the engine's complaint becomes the error text; the profile
  // must open and give a transform to sRGB (which reads every tag the colour manager needs).
  struct Ctx {
    std::string message;
    cmsContext ctx = nullptr;
    Ctx() : ctx(cmsCreateContext(nullptr, this)) {
      if (ctx) {
        cmsSetLogErrorHandlerTHR(ctx, [](cmsContext c, cmsUInt32Number, const char* text) {
          auto* self = static_cast<Ctx*>(cmsGetContextUserData(c));
          if (self->message.empty() && text) self->message = text;
        });
      }
    }
    ~Ctx() {
      if (ctx) cmsDeleteContext(ctx);
    }
  } ctx;
  if (!ctx.ctx) return fail("unreadable: out of memory");
  auto unreadable = [&] {
    return fail("unreadable: {}",
                ctx.message.empty() ? std::string("the profile's data is damaged") : ctx.message);
  };
  Profile p(cmsOpenProfileFromMemTHR(ctx.ctx, b.data(), static_cast<cmsUInt32Number>(b.size())));
  if (!p) return unreadable();
  {
    Profile srgb(cmsCreate_sRGBProfileTHR(ctx.ctx));
    cmsHTRANSFORM xf = cmsCreateTransformTHR(ctx.ctx, p.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                             INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!xf) return unreadable();
    cmsDeleteTransform(xf);
  }
  std::string name;
  if (auto n = profile_name(p); n && !text::trim(*n).empty()) {
    name = *n;
  } else {
    name = files::path_lossy(path.stem());
  }
  name = std::string(text::trim(name));
  return std::pair{std::move(name), std::move(*bytes)};
}

void scan_profiles(const fs::path& dir, int depth, std::vector<ProfileChoice>& list) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path p = it->path();
    std::error_code sec;
    const fs::file_status st = fs::status(p, sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      if (depth > 0) scan_profiles(p, depth - 1, list);
      continue;
    }
    const std::string name = p.filename().string();
    if (name.size() < 4 || name[name.size() - 4] != '.') continue;
    const std::string_view ext(name.data() + name.size() - 3, 3);
    if (!text::iequals_ascii(ext, "icc") && !text::iequals_ascii(ext, "icm")) continue;
    if (auto r = read_rgb_profile(p)) list.push_back({std::move(r->first), p});
  }
}

std::vector<ProfileChoice> profile_choices(const std::optional<fs::path>& settings_dir) {
  std::vector<ProfileChoice> out;
  for (const auto& s : spaces) out.push_back({std::string(s.name), std::nullopt});

  // The XDG places where Linux colour tools (colord, DisplayCAL, GNOME Color) keep ICC files.
  std::vector<fs::path> dirs;
  const char* home = std::getenv("HOME");
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home) {
    dirs.push_back(fs::path(data_home) / "icc");
  } else if (home && *home) {
    dirs.push_back(fs::path(home) / ".local/share/icc");
  }
  if (home && *home) dirs.push_back(fs::path(home) / ".color/icc");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dd = (data_dirs && *data_dirs) ? data_dirs : "/usr/local/share:/usr/share";
  while (!dd.empty()) {
    const size_t colon = dd.find(':');
    std::string_view one = dd.substr(0, colon);
    if (!one.empty()) dirs.push_back(fs::path(one) / "color/icc");
    if (colon == std::string_view::npos) break;
    dd.remove_prefix(colon + 1);
  }
  dirs.push_back("/var/lib/colord/icc");
  if (settings_dir) dirs.push_back(*settings_dir / "profiles");

  std::vector<fs::path> seen;
  std::vector<ProfileChoice> scanned;
  for (const auto& d : dirs) {
    std::error_code ec;
    fs::path canon = fs::weakly_canonical(d, ec);
    if (ec) canon = d;
    if (std::find(seen.begin(), seen.end(), canon) != seen.end()) continue;  // listed twice
    seen.push_back(canon);
    scan_profiles(d, 2, scanned);
  }
  std::vector<std::pair<std::string, ProfileChoice>> keyed;
  for (auto& c : scanned) keyed.emplace_back(text::to_lower(c.name), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, c] : keyed) {
    const bool dup = std::any_of(out.begin(), out.end(), [&](const ProfileChoice& o) {
      return text::iequals_ascii(o.name, c.name);
    });
    if (!dup) out.push_back(std::move(c));
  }
  return out;
}

Result<std::string> DefaultProfile::icc() const {
  if (const Space* s = std::get_if<Space>(&value)) return space_icc(*s);
  const Custom& c = std::get<Custom>(value);
  if (!c.bytes || c.bytes->empty()) return fail("the profile {} has no data", c.name);
  return *c.bytes;
}

std::pair<DefaultProfile, std::optional<std::string>> DefaultProfile::from_settings(
    std::string_view default_profile, const std::optional<fs::path>& default_profile_path) {
  const Space fallback = space_from_name(default_profile).value_or(Space::ProPhotoRgb);
  if (!default_profile_path) return {builtin(fallback), std::nullopt};
  auto r = read_rgb_profile(*default_profile_path);
  if (r) return {custom(std::move(r->first), std::move(r->second)), std::nullopt};
  return {builtin(fallback), fmt::format("\u201c{}\u201d can't be used ({}); {} is used instead.",
                                         default_profile, r.error().text(), space_name(fallback))};
}

}  // namespace korvel::media::color
