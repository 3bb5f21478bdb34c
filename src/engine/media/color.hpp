// Colour spaces and ICC profiles: the four built-in RGB spaces and their profiles (made with
// LittleCMS), the guess of a photo's space from its EXIF tags, the JPEG APP2 embedding of a
// profile, the main display's profile, reading and listing ICC profile files, and the default
// source profile chosen in the preferences.
//
// Every function is free of shared state and may be called from any thread. Failures are reported
// as absence or as a short error text; nothing here logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/util/error.hpp"

namespace korvel::media::color {

namespace fs = std::filesystem;

// A built-in colour space. "None" is a separate optional state held by callers.
enum class Space : uint8_t { ProPhotoRgb = 0, AdobeRgb = 1, Srgb = 2, DisplayP3 = 3 };

// "ProPhoto RGB", "Adobe RGB (1998)", "sRGB IEC61966-2.1", "Display P3": the display names, also
// the values of the `default_profile` setting for the built-in choices.
std::string_view space_name(Space space);
// The space whose name text is exactly `name`.
std::optional<Space> space_from_name(std::string_view name);

// Owner of a LittleCMS profile handle (cmsHPROFILE); closes it on destruction.
class Profile {
 public:
  Profile() = default;
  explicit Profile(void* handle) : handle_(handle) {}
  Profile(Profile&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Profile& operator=(Profile&& o) noexcept;
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile();

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// The built-in profile of `space`, its description replaced by one "en"/"US" record holding the
// space's name text. Empty only when LittleCMS cannot allocate.
Profile space_profile(Space space);
// The same profile encoded as ICC bytes, the same bytes at every call (its creation stamp is
// fixed; encoded once per space and kept for the process); an error when the engine cannot encode
// it. Any thread.
Result<std::string> space_icc(Space space);

// Guesses the space of a photo from its EXIF ColorSpace value and its InteroperabilityIndex text
// (trimmed of white space). ColorSpace 1 is sRGB and 2 Adobe RGB whatever the index says; then
// "R03" is Adobe RGB; "R98" is sRGB without a ColorSpace and Adobe RGB with 0xFFFF (uncalibrated);
// anything else is none.
std::optional<Space> exif_space(std::optional<uint16_t> color_space,
                                std::optional<std::string_view> interop_index);

// The largest profile piece one APP2 segment carries.
inline constexpr size_t icc_segment_payload = 65519;
// The most segments an embedded profile may have: the sequence and count are single bytes.
inline constexpr size_t icc_max_segments = 255;

// The profile cut into JPEG APP2 "ICC_PROFILE" segments ready to be inserted into a JPEG stream
// (FF E2, big-endian length = piece + 16, "ICC_PROFILE\0", 1-based number, count, piece). An empty
// profile gives an empty buffer; a profile needing more than 255 segments (whose numbers would not
// fit in one byte) is the error "ICC profile too large".
Result<std::string> icc_segments(std::string_view profile);

// The ICC profile of the main display: the X11 root window's _ICC_PROFILE property, else the
// profile colord assigns to the first display device, else none.
std::optional<std::string> display_icc();

// The description of a parsed profile: a localised text's first English record (or its first
// record), trailing NULs removed; none when empty or missing.
std::optional<std::string> profile_name(const Profile& profile);

// Parsing limits for every profile read from outside.
inline constexpr size_t max_profile_bytes = 10485760;

// Reads and checks an RGB ICC profile file; the result is its name and its bytes. Errors: "not
// found", the system's text, "not an ICC profile", "not an RGB profile", "unreadable: {}".
Result<std::pair<std::string, std::string>> read_rgb_profile(const fs::path& path);

struct ProfileChoice {
  std::string name;
  std::optional<fs::path> path;  // absent for the built-in spaces

  bool operator==(const ProfileChoice&) const = default;
};

// Appends every usable RGB profile (.icc/.icm) found in `dir` and, to `depth` levels, in its
// subfolders, in listing order. Unreadable folders, entries and profiles are skipped silently.
void scan_profiles(const fs::path& dir, int depth, std::vector<ProfileChoice>& list);

// The profiles offered in the preferences: the four built-in spaces, then the profiles found in
// the XDG colour folders ($XDG_DATA_HOME/icc, ~/.local/share/icc, ~/.color/icc, each of
// $XDG_DATA_DIRS/color/icc, /usr/share/color/icc, /var/lib/colord/icc) and in `profiles/` inside
// `settings_dir`, sorted by lower-cased name, each name listed once (ASCII case ignored).
std::vector<ProfileChoice> profile_choices(const std::optional<fs::path>& settings_dir);

// The source profile assumed for pictures that carry neither an ICC profile nor an EXIF colour
// space, and the profile the copy engine embeds into camera JPEGs.
struct DefaultProfile {
  struct Custom {
    std::string name;
    std::shared_ptr<const std::string> bytes;  // the ICC file's bytes, shared read-only
  };
  std::variant<Space, Custom> value = Space::ProPhotoRgb;

  static DefaultProfile builtin(Space s) { return DefaultProfile{s}; }
  static DefaultProfile custom(std::string name, std::string bytes) {
    return DefaultProfile{
        Custom{std::move(name), std::make_shared<const std::string>(std::move(bytes))}};
  }
  bool is_builtin() const { return std::holds_alternative<Space>(value); }

  // The ICC bytes to embed: a built-in space's encoded profile, a custom profile's bytes as read.
  Result<std::string> icc() const;

  // From the `default_profile` text and the optional `default_profile_path` of the colour
  // settings; the warning is set when the file can't be used and a built-in space stands in.
  static std::pair<DefaultProfile, std::optional<std::string>> from_settings(
      std::string_view default_profile, const std::optional<fs::path>& default_profile_path);
  // The same from any colour-settings record with those two fields.
  template <typename ColorSettings>
  static std::pair<DefaultProfile, std::optional<std::string>> from_settings(
      const ColorSettings& color) {
    return from_settings(color.default_profile, color.default_profile_path);
  }
};

}  // namespace korvel::media::color
