// The names of the settings' enumerations as settings.json spells them (case matters), in
// declaration order, and the readers' name tables. Any thread.
#pragma once

#include <array>
#include <string_view>

#include "engine/settings/cloud_account.hpp"
#include "engine/settings/ingest_types.hpp"
#include "engine/settings/json.hpp"
#include "engine/settings/preferences.hpp"

namespace korvel::settings::names {

template <size_t N>
struct Table {
  std::array<std::string_view, N> names;
  std::array<int, N> values;

  json::EnumNames reader() const { return {names, values}; }
};

inline constexpr Table<2> kSourceMode{{"Disks", "Folders"}, {0, 1}};
inline constexpr Table<2> kOpenMode{{"AfterIngest", "DontOpen"}, {0, 1}};
inline constexpr Table<3> kVerification{{"Transfer", "Source", "SourceAndDestination"}, {0, 1, 2}};
inline constexpr Table<2> kStructure{{"Flatten", "KeepCameraFolders"}, {0, 1}};
inline constexpr Table<3> kKindFilter{{"Raw", "Jpeg", "Both"}, {0, 1, 2}};
inline constexpr Table<3> kLockFilter{{"Both", "Locked", "Unlocked"}, {0, 1, 2}};
inline constexpr Table<2> kLogFormat{{"AscMhl", "Csv"}, {0, 1}};
inline constexpr Table<4> kStartup{{"Nothing", "OpenFolder", "Ingest", "RestoreSession"},
                                   {0, 1, 2, 3}};
// "OpenContactSheets" is an older name of Ingest: read, never written.
inline constexpr Table<3> kOnMount{{"Nothing", "Ingest", "OpenContactSheets"}, {0, 1, 1}};
inline constexpr Table<3> kVolumeDoubleClick{{"FileManager", "ContactSheet", "Source"}, {0, 1, 2}};
inline constexpr Table<3> kAppearance{{"System", "Light", "Dark"}, {0, 1, 2}};
inline constexpr Table<3> kExtensionCase{{"Keep", "Lower", "Upper"}, {0, 1, 2}};
inline constexpr Table<5> kProvider{
    {"AmazonS3", "BackblazeB2", "Wasabi", "CloudflareR2", "S3Compatible"}, {0, 1, 2, 3, 4}};

// The written name of a value: the first name of its table that reads as it.
template <class E, size_t N>
constexpr std::string_view name_in(const Table<N>& t, E value) {
  for (size_t i = 0; i < N; ++i) {
    if (t.values[i] == static_cast<int>(value)) return t.names[i];
  }
  return t.names[0];
}

constexpr std::string_view name(SourceMode v) {
  return name_in(kSourceMode, v);
}
constexpr std::string_view name(OpenMode v) {
  return name_in(kOpenMode, v);
}
constexpr std::string_view name(Verification v) {
  return name_in(kVerification, v);
}
constexpr std::string_view name(Structure v) {
  return name_in(kStructure, v);
}
constexpr std::string_view name(KindFilter v) {
  return name_in(kKindFilter, v);
}
constexpr std::string_view name(LockFilter v) {
  return name_in(kLockFilter, v);
}
constexpr std::string_view name(LogFormat v) {
  return name_in(kLogFormat, v);
}
constexpr std::string_view name(Startup v) {
  return name_in(kStartup, v);
}
constexpr std::string_view name(OnMount v) {
  return name_in(kOnMount, v);
}
constexpr std::string_view name(VolumeDoubleClick v) {
  return name_in(kVolumeDoubleClick, v);
}
constexpr std::string_view name(Appearance v) {
  return name_in(kAppearance, v);
}
constexpr std::string_view name(ExtensionCase v) {
  return name_in(kExtensionCase, v);
}
constexpr std::string_view name(Provider v) {
  return name_in(kProvider, v);
}

// Reads an enumeration value with a reader (text or value form) into `out`.
template <class R, class E, size_t N>
json::Status read(R& r, const Table<N>& t, E& out) {
  int v = 0;
  if (auto e = r.read_enum(t.reader(), v); !e) return e;
  out = static_cast<E>(v);
  return {};
}

}  // namespace korvel::settings::names
