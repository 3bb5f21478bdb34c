/*
 * Derives the bundles' fields from ExifTool's tag maps. `read_metadata` drives it: it keys each
 * primary file, takes its tag map from the sort cache or from one ExifTool read, and passes the
 * map to `apply_tags`; chapter durations, the cache write and the sidecars follow in that order.
 * The cache receives the tag maps rather than the derived fields, so the conversions run again on
 * each load. Sidecar values come last, because `apply_sidecar` overwrites what `apply_tags` has
 * set.
 */
#include "engine/project/metadata.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "engine/ingest/clock/facts.hpp"
#include "engine/media/qt_atoms.hpp"
#include "engine/media/thumbs_preview.hpp"
#include "engine/project/rows.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::project {

namespace {

auto logger() {
  return log::get("korvel::project::metadata");
}

// The order of `keys` is the order of preference: the first key that gives a text wins and the
// later ones are not looked at.
std::optional<std::string> first_text(const TagMap* m, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto t = text(m, k)) return t;
  return std::nullopt;
}

// Unlike `std::isspace`, this does not depend on the locale and is defined for negative char
// values, such as bytes of UTF-8 text where char is signed.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The pieces are views into `s`, so its text must outlive them. Runs of blanks give no empty
// pieces: "  24  70 " gives "24" and "70".
std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// "12 34 56" → "0c2238" when every piece is a decimal byte and there are two or more pieces.
std::string serial_from_bytes(const std::string& internal) {
  const auto pieces = split_ws(internal);
  // A single piece is taken as a serial already in its final form, so "123" stays "123" and is not
  // turned into hex.
  if (pieces.size() < 2) return internal;
  std::string hex;
  for (std::string_view p : pieces) {
    // One leading plus sign is allowed, so "+12" reads as 12; a lone "+" becomes empty and leaves
    // the whole text unchanged.
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return internal;
    unsigned v = 0;
    // Capping at 1000 keeps a long run of digits from overflowing, while a value that has passed
    // 255 stays above it and is still refused below.
    for (char c : p) v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 1000u);
    if (v > 255) return internal;
    // Two digits for each byte keep the pieces apart: 1 and 16 give "0110", where unpadded digits
    // would give "110".
    hex += fmt::format("{:02x}", v);
  }
  return hex;
}

// A photo's "Lens" text with two focal lengths and two f-numbers as "24-70mm f/2.8".
std::string lens_from_numbers(const std::string& lens) {
  // Pieces that are not numbers are passed over rather than refused. Four numbers must remain, or
  // the text is returned as it was. Equal ends collapse: "50 50 2.8 2.8" gives "50mm f/2.8".
  std::vector<double> n;
  for (std::string_view p : split_ws(lens))
    if (auto v = decimal(p)) n.push_back(*v);
  if (n.size() != 4) return lens;
  auto part = [](double a, double b) {
    return a == b ? shortest(a) : fmt::format("{}-{}", shortest(a), shortest(b));
  };
  return fmt::format("{}mm f/{}", part(n[0], n[1]), part(n[2], n[3]));
}

// The result is always from 1 to 8. Zero, which callers pass for a missing tag, becomes 1, and
// larger values become 8: 6 stays 6 and 12 gives 8. The cap at 255 is harmless, as everything from
// 8 up ends the same.
uint8_t orientation_of(double v) {
  const uint32_t o = std::min<uint32_t>(to_u32(v), 255);
  if (o == 0) return 1;
  if (o >= 8) return 8;
  return static_cast<uint8_t>(o);
}

// The bounds are tested before the cast, since casting NaN or a number outside the range of
// uint8_t is undefined. Fractions are cut off: 3.7 gives 3, -1 gives 0 and 9 gives 5.
uint8_t rating_of(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 5) return 5;
  return static_cast<uint8_t>(v);
}

// Both sides are needed; a width without a height gives none rather than a pair with a made-up
// zero.
std::optional<std::pair<uint32_t, uint32_t>> width_height(const TagMap* m) {
  auto w = num(m, "ImageWidth");
  auto h = num(m, "ImageHeight");
  if (!w || !h) return std::nullopt;
  return std::pair{to_u32(*w), to_u32(*h)};
}

bool true_text(const TagMap* m, const char* key) {
  auto t = text(m, key);
  return t && text::iequals_ascii(*t, "true");
}

// Keeps three states apart, unlike `true_text`: a missing tag gives none, while a text other than
// "true" gives false. `m` must not be null.
std::optional<bool> flag_of(const TagMap* m, const char* key) {
  auto it = m->find(key);
  if (it != m->end() && it->is_boolean()) return it->get<bool>();
  if (auto t = text(m, key)) return text::iequals_ascii(*t, "true");
  return std::nullopt;
}

// Limits which files are opened a second time for their timecode track; the extension's case does
// not matter.
bool has_timecode_ext(const fs::path& p) {
  const fs::path name = p.filename();
  const auto ext = split_name(name.native()).ext;
  if (!ext) return false;
  return text::iequals_ascii(*ext, "mp4") || text::iequals_ascii(*ext, "mov") ||
         text::iequals_ascii(*ext, "braw");
}

// Requested with their group, but `apply_sidecar` looks them up by the bare name: "XMP-xmpDM:Good"
// is found as "Good".
const std::vector<std::string>& sidecar_tags() {
  static const std::vector<std::string> tags = {"XMP-xmp:Rating",       "XMP-xmp:Label",
                                                "XMP-tiff:Orientation", "XMP-xmpDM:Scene",
                                                "XMP-xmpDM:TakeNumber", "XMP-xmpDM:Good"};
  return tags;
}

}  // namespace

// The request for primary files. A tag that `apply_tags` is to find in a freshly read map must be
// listed here. "_StartTimecode" is the exception: `read_metadata` adds it to the map itself.
const std::vector<std::string>& metadata_tags() {
  static const std::vector<std::string> tags = {"DateTimeOriginal",
                                                "Make",
                                                "Model",
                                                "SerialNumber",
                                                "InternalSerialNumber",
                                                "Software",
                                                "LensMake",
                                                "LensModel",
                                                "FocalLength",
                                                "FNumber",
                                                "ISO",
                                                "ExposureTime",
                                                "GPSLatitude",
                                                "GPSLongitude",
                                                "Orientation",
                                                "Rating",
                                                "PreviewImageSize",
                                                "ImageWidth",
                                                "ImageHeight",
                                                "Rotation",
                                                "PreviewImageStart",
                                                "PreviewImageLength",
                                                "JpgFromRawStart",
                                                "JpgFromRawLength",
                                                "OtherImageStart",
                                                "OtherImageLength",
                                                "Lens",
                                                "ColorSpace",
                                                "InteropIndex",
                                                "CreationDate",
                                                "CreationDateValue",
                                                "CreateDate",
                                                "Duration",
                                                "BwfxmlCircled",
                                                "ReelName",
                                                "AppleProappsReel",
                                                "BwfxmlTape",
                                                "ProductionName",
                                                "BwfxmlProject",
                                                "BwfxmlNote",
                                                "Scene",
                                                "Take",
                                                "AppleProappsScene",
                                                "AppleProappsShot",
                                                "BwfxmlScene",
                                                "BwfxmlTake",
                                                "VideoFrameRate",
                                                "Blackmagic-designCameraIso",
                                                "ZcamCameraIso",
                                                "Blackmagic-designCameraShutterAngle",
                                                "ZcamCameraShutterAngle",
                                                "LtcChangeTableLtcChangeValue",
                                                "SampleRate",
                                                "BitsPerSample",
                                                "Encoding",
                                                "NumChannels",
                                                "TimeReference",
                                                "BwfxmlSpeedTimecodeRate",
                                                "BwfxmlSpeedTimecodeFlag",
                                                "ImageSize",
                                                "Originator",
                                                "OriginatorReference",
                                                "Description",
                                                "CameraType",
                                                "Blackmagic-designCameraCameraType",
                                                "CameraModel",
                                                "DeviceModelName",
                                                "AppleProappsImageTIFFModel",
                                                "Manufacturer",
                                                "AppleProappsManufacturer",
                                                "CameraMaker",
                                                "DeviceManufacturer",
                                                "CameraNumber",
                                                "AppleProappsCameraName",
                                                "LensType",
                                                "Blackmagic-designCameraLensType"};
  return tags;
}

// A key without `mtime` marks a file that cannot be matched with the cache: `read_metadata`
// neither looks it up nor stores it. The name is set first, so it is there on each early return.
FileKey file_key(const Bundle& bundle) {
  FileKey key;
  key.name = bundle.primary_name();
  struct stat st {};
  // The emptiness test must come first, as `front()` on an empty vector is undefined.
  if (bundle.files.empty() || ::stat(bundle.files.front().c_str(), &st) != 0) return key;
  key.size = static_cast<uint64_t>(st.st_size);
  // A time before 1970 would turn into a huge number in the unsigned cast below.
  if (st.st_mtim.tv_sec < 0) return key;
  const auto secs = static_cast<uint64_t>(st.st_mtim.tv_sec);
  // Leaves room for the multiplication and for up to 999999999 ns on top, so the sum cannot wrap
  // round to a small, wrong time.
  if (secs > (std::numeric_limits<uint64_t>::max() - 999999999) / 1000000000) return key;
  key.mtime = secs * 1000000000 + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return key;
}

// Fields are assigned even when their tag is missing, so a value from an earlier call does not
// linger. The first part serves every kind; clips and recordings then go on to fallbacks and a
// `MediaInfo` of their own.
void apply_tags(Bundle& b, const TagMap& tags) {
  const TagMap* m = &tags;
  ExifSummary& e = b.exif;
  const bool photo = b.is_photo();

  b.captured = ingest::capture_time(b.kind, tags);
  if (!photo) {
    auto d = num(m, "Duration");
    // Zero or less counts as unknown. This matters later: `read_metadata` adds chapter lengths
    // only to a duration that is set.
    b.duration = d && *d > 0 ? d : std::nullopt;
  }
  {
    // The tag may arrive as a JSON boolean or as text, so both forms are accepted; a missing tag
    // means not circled.
    auto it = m->find("BwfxmlCircled");
    b.circled =
        it != m->end() && it->is_boolean() ? it->get<bool>() : true_text(m, "BwfxmlCircled");
  }
  e.make = text(m, "Make");
  e.model = first_text(m, {"Model", "Originator"});
  if (auto s = text(m, "ImageSize"))
    e.image_size = dims(*s);
  else
    e.image_size.reset();

  e.serial = text(m, "SerialNumber");
  if (!e.serial) {
    if (auto internal = text(m, "InternalSerialNumber")) e.serial = serial_from_bytes(*internal);
  }
  e.software = text(m, "Software");
  e.lens_make = text(m, "LensMake");
  e.lens = text(m, "LensModel");
  // Only photos read "Lens" as numbers; other kinds get their fallback from the LensType tags
  // further down.
  if (!e.lens && photo) {
    if (auto lens = text(m, "Lens")) e.lens = lens_from_numbers(*lens);
  }
  auto f32 = [](std::optional<double> v) -> std::optional<float> {
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
  };
  e.focal_length = f32(num(m, "FocalLength"));
  e.aperture = f32(num(m, "FNumber"));
  if (auto iso = num(m, "ISO"))
    e.iso = to_u32(*iso);
  else
    e.iso.reset();
  e.exposure_time = num(m, "ExposureTime");
  {
    auto lat = num(m, "GPSLatitude");
    auto lon = num(m, "GPSLongitude");
    // A latitude without a longitude, or the reverse, gives no position at all.
    e.gps = lat && lon ? std::optional(std::pair{*lat, *lon}) : std::nullopt;
  }
  {
    e.image_width_height = width_height(m);
    std::optional<std::pair<uint32_t, uint32_t>> ps;
    if (auto s = text(m, "PreviewImageSize")) ps = dims(*s);
    // The image's own size stands in when the preview size is missing or cannot be parsed.
    e.preview_size = ps ? ps : e.image_width_height;
  }
  b.orientation = orientation_of(num(m, "Orientation").value_or(0));
  {
    std::optional<uint16_t> cs;
    if (auto v = num(m, "ColorSpace")) {
      const uint32_t u = to_u32(*v);
      // Checked before narrowing to 16 bits: 65536 would otherwise wrap to 0 and pass for a real
      // value.
      if (u <= 0xFFFF) cs = static_cast<uint16_t>(u);
    }
    // Kept in a named local because the view handed to `exif_space` points into its text.
    const auto interop = text(m, "InteropIndex");
    e.color_space = media::color::exif_space(
        cs, interop ? std::optional<std::string_view>(*interop) : std::nullopt);
  }
  b.preview = media::thumbs::largest_preview(m);
  b.rating = rating_of(num(m, "Rating").value_or(0));
  // Photos stop here, so their `media` is left untouched.
  if (photo) return;

  // The makers' own tags are asked only when the general ISO is missing, the Blackmagic one before
  // the Zcam one.
  if (!e.iso) {
    if (auto v = num(m, "Blackmagic-designCameraIso"))
      e.iso = to_u32(*v);
    else if (auto z = num(m, "ZcamCameraIso"))
      e.iso = to_u32(*z);
  }
  // For clips and recordings the camera's own tags override the Model or Originator found above.
  // The AppleProapps model is weaker than both and only fills a gap: a Model of "A" and a
  // CameraType of "B" give "B".
  if (auto model = first_text(
          m, {"CameraType", "Blackmagic-designCameraCameraType", "CameraModel", "DeviceModelName"}))
    e.model = model;
  else if (!e.model)
    e.model = text(m, "AppleProappsImageTIFFModel");
  if (auto make = first_text(
          m, {"Manufacturer", "AppleProappsManufacturer", "CameraMaker", "DeviceManufacturer"}))
    e.make = make;
  if (!e.lens) e.lens = first_text(m, {"LensType", "Blackmagic-designCameraLensType"});

  MediaInfo info;
  if (auto fps = num(m, "VideoFrameRate"); fps && *fps > 0) info.fps = fps;
  if (auto d = text(m, "Description")) info.track_names = f6_track_names(*d);
  info.scene = first_text(m, {"Scene", "AppleProappsScene", "BwfxmlScene"});
  info.take = first_text(m, {"Take", "AppleProappsShot", "BwfxmlTake"});
  info.start_timecode = start_timecode(m);
  if (auto angle =
          first_text(m, {"Blackmagic-designCameraShutterAngle", "ZcamCameraShutterAngle"})) {
    // Adds the degree sign to a bare angle: "180" becomes "180°". A text with a slash, such as
    // "1/50", is a fraction and stays as it is, and a sign already there is not doubled.
    if (angle->find('/') == std::string::npos && !angle->ends_with("°")) *angle += "°";
    info.shutter_angle = angle;
  }
  info.camera_label = first_text(m, {"CameraNumber", "AppleProappsCameraName"});
  info.originator_reference = text(m, "OriginatorReference");
  info.reel = first_text(m, {"ReelName", "AppleProappsReel", "BwfxmlTape"});
  info.production = first_text(m, {"ProductionName", "BwfxmlProject"});
  info.note = text(m, "BwfxmlNote");
  if (auto sr = num(m, "SampleRate"); sr && *sr > 0) {
    const uint32_t v = to_u32(*sr);
    // Checked again after the conversion, since a rate above zero may still come out as 0 as a
    // whole number.
    if (v > 0) info.sample_rate = v;
  }
  if (auto ch = num(m, "NumChannels")) info.channels = to_u32(*ch);
  if (auto bits = num(m, "BitsPerSample")) {
    const auto enc = num(m, "Encoding");
    // The flag is true only when Encoding is present and equal to 3; a missing Encoding gives
    // false, not an unknown.
    info.bit_depth = std::pair{to_u32(*bits), enc && *enc == 3};
  }
  info.resolution = width_height(m);
  // ExifTool's QuickTime rotation, from the track's display matrix; only quarter turns.
  if (auto r = num(m, "Rotation"); r && std::isfinite(*r)) {
    // Rounds to the nearest quarter turn and accepts it only within one degree: 89.5 counts as 90,
    // while 45 rounds to 90, is 45 off and leaves the rotation unset. Adding 4 before the second
    // modulo brings negative turns into 0 to 3: -90 is -1 turn, then 3, then 270.
    const long turns = std::lround(*r / 90.0);
    if (std::abs(*r - static_cast<double>(turns) * 90.0) < 1.0)
      info.rotation = static_cast<uint32_t>(((turns % 4) + 4) % 4) * 90;
  }
  b.media = std::move(info);
}

// Rating, label and orientation change only when the sidecar has the tag, so a sidecar without a
// rating keeps the file's own. The slate is replaced each time, even when all three of its tags
// are missing.
void apply_sidecar(Bundle& b, const TagMap& tags) {
  const TagMap* m = &tags;
  if (auto r = num(m, "Rating")) b.rating = rating_of(*r);
  if (auto l = text(m, "Label")) {
    static constexpr const char* names[] = {"red", "yellow", "green", "blue", "purple"};
    // Labels are numbered from 1 in the order of `names`: "Green" gives 3. A label outside the
    // list gives 0, which differs from a sidecar without a label, where the earlier value stays.
    b.label = 0;
    for (uint8_t i = 0; i < 5; ++i)
      if (text::iequals_ascii(*l, names[i])) b.label = i + 1;
  }
  if (auto o = num(m, "Orientation")) b.orientation = orientation_of(*o);
  Slate s;
  s.scene = text(m, "Scene");
  s.take = text(m, "TakeNumber");
  s.good_take = flag_of(m, "Good");
  b.slate = std::move(s);
}

// `keys` and `maps` run parallel to `bundles`, so the bundles must keep their order throughout.
// Each bundle without a usable cached map needs at least one file. When the first read fails, no
// field has been changed; when a later one fails, the fields from `apply_tags` stay set and the
// caller still gets the error.
metadata::ExifResult<void> read_metadata(const fs::path& folder, std::vector<Bundle>& bundles,
                                         metadata::ExifTool& exiftool,
                                         const media::SortCache& sort_cache,
                                         const metadata::StopFn& stop) {
  // 1–2: file keys and the cached tag maps of unchanged primary files.
  std::vector<FileKey> keys;
  keys.reserve(bundles.size());
  for (const auto& b : bundles) keys.push_back(file_key(b));
  std::vector<std::optional<TagMap>> maps(bundles.size());
  size_t cached = 0;
  {
    const media::sort_cache::FolderFile doc = sort_cache.read_folder(folder);
    for (size_t i = 0; i < bundles.size(); ++i) {
      if (!keys[i].mtime) continue;
      auto it = doc.files.find(keys[i].name);
      // Size and time must both match to the last digit; an edited file of the same length is read
      // again because its nanosecond time has moved.
      if (it == doc.files.end() || it->second.size != keys[i].size ||
          it->second.mtime != *keys[i].mtime)
        continue;
      maps[i] = it->second.tags;
      ++cached;
    }
  }

  // 3–4: one ExifTool read of the rest, then their timecode tracks.
  std::vector<size_t> todo;
  for (size_t i = 0; i < bundles.size(); ++i)
    if (!maps[i]) todo.push_back(i);
  // When every map came from the cache, ExifTool is not asked for the primary files at all.
  if (!todo.empty()) {
    std::vector<fs::path> paths;
    paths.reserve(todo.size());
    for (size_t i : todo) paths.push_back(bundles[i].files.front());
    auto read = exiftool.read(paths, metadata_tags(), stop);
    if (!read) return std::unexpected(read.error());
    for (size_t k = 0; k < todo.size(); ++k) {
      auto& entry = (*read)[k];
      // A file without a tag object keeps an empty map, so its fields stay as they were and it is
      // not written to the cache.
      if (entry.tags && entry.tags->is_object()) maps[todo[k]] = std::move(*entry.tags);
    }
    for (size_t i : todo) {
      if (!maps[i] || !has_timecode_ext(bundles[i].files.front())) continue;
      // Stored in the tag map itself, so it goes into the cache with the other tags and an
      // unchanged clip is not opened for it again.
      if (auto tc = media::tmcd::start_timecode(bundles[i].files.front()))
        (*maps[i])["_StartTimecode"] = *tc;
    }
  }
  logger()->debug("{}: {} of {} photos from the sort cache", files::path_lossy(folder), cached,
                  bundles.size());

  // 6: fields.
  for (size_t i = 0; i < bundles.size(); ++i)
    if (maps[i]) apply_tags(bundles[i], *maps[i]);

  // 7: the durations of further chapter files (not cached).
  {
    std::vector<fs::path> chapters;
    std::vector<size_t> owner;
    for (size_t i = 0; i < bundles.size(); ++i) {
      if (bundles[i].kind != MediaKind::Video) continue;
      // Starts at 1 because the first file's duration was already set by `apply_tags`.
      for (size_t f = 1; f < bundles[i].files.size(); ++f) {
        // A bundle may also hold files of other kinds, which have no share in the clip's length.
        if (kind_from_path(bundles[i].files[f]) != MediaKind::Video) continue;
        chapters.push_back(bundles[i].files[f]);
        // Ties each chapter back to its bundle: two further chapters of bundle 4 add 4 twice, so
        // both lengths go to the same clip.
        owner.push_back(i);
      }
    }
    if (!chapters.empty()) {
      auto read = exiftool.read(chapters, {"Duration"}, stop);
      if (!read) return std::unexpected(read.error());
      for (size_t k = 0; k < chapters.size(); ++k) {
        const auto& entry = (*read)[k];
        if (!entry.tags) continue;
        Bundle& b = bundles[owner[k]];
        // With a first file of 600 s and chapters of 600 s and 45 s the clip gets 1245 s. A
        // chapter without a duration adds nothing, and an unknown first duration stays unknown
        // rather than becoming a partial sum.
        if (b.duration) *b.duration += num(&*entry.tags, "Duration").value_or(0);
      }
    }
  }

  // 8: the folder's cache document.
  {
    std::vector<std::pair<std::string, media::sort_cache::Entry>> entries;
    for (size_t i = 0; i < bundles.size(); ++i) {
      // Cached and fresh maps are both handed over. They still hold the first file's own Duration,
      // not the sum over chapters, so adding the chapters on the next load does not count them
      // twice.
      if (!maps[i] || !keys[i].mtime) continue;
      entries.emplace_back(keys[i].name,
                           media::sort_cache::Entry{keys[i].size, *keys[i].mtime, *maps[i]});
    }
    // Written before the sidecars are read, so a failure there does not lose the tags already
    // gathered.
    sort_cache.write_folder(folder, std::move(entries));
  }

  // 9: XMP sidecars win over the files' own rating and orientation.
  std::vector<size_t> with_sidecar;
  std::vector<fs::path> sidecars;
  for (size_t i = 0; i < bundles.size(); ++i) {
    std::error_code ec;
    // A bundle without a sidecar has nothing to read here, and a path that cannot be checked is
    // passed over without an error.
    if (!fs::is_regular_file(bundles[i].xmp, ec) || ec) continue;
    with_sidecar.push_back(i);
    sidecars.push_back(bundles[i].xmp);
  }
  if (sidecars.empty()) return {};
  auto read = exiftool.read(sidecars, sidecar_tags(), stop);
  if (!read) return std::unexpected(read.error());
  for (size_t k = 0; k < sidecars.size(); ++k) {
    const auto& entry = (*read)[k];
    // `with_sidecar` maps the k-th answer back to its bundle, as bundles without a sidecar were
    // left out of the request.
    if (entry.tags && entry.tags->is_object()) apply_sidecar(bundles[with_sidecar[k]], *entry.tags);
  }
  return {};
}

}  // namespace korvel::project
