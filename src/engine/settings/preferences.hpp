// The preference records of the settings: general preferences, caches, colour management and the
// cloud section, with their enumerations, the card-name patterns and the value rules of the
// Preferences window. Plain values; UI thread (caches receive copies).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/cloud_account.hpp"

namespace korvel::settings {

enum class Startup : uint8_t { Nothing, OpenFolder, Ingest, RestoreSession };
enum class OnMount : uint8_t { Nothing, Ingest };
enum class VolumeDoubleClick : uint8_t { FileManager, ContactSheet, Source };
enum class Appearance : uint8_t { System, Light, Dark };
enum class ExtensionCase : uint8_t { Keep, Lower, Upper };

struct Preferences {
  Startup startup = Startup::Nothing;
  OnMount on_mount = OnMount::Ingest;
  Appearance appearance = Appearance::System;
  uint8_t cell_lines = 3;
  bool delete_to_bin = true;
  ExtensionCase extension_case = ExtensionCase::Keep;
  bool histogram_rgb = false;
  std::optional<float> thumb_size;  // contact-sheet cell size; absent: the sheet's own size
  bool notify_finished = true;
  bool notify_auto_hide = true;
  std::set<std::string> suppressed_alerts;
  bool auto_source = true;
  std::string source_names = "EOS_DIGITAL;UNTITLED;A*_*;B*_*";
  VolumeDoubleClick volume_double_click = VolumeDoubleClick::FileManager;
  bool remember_dests = true;

  // The contact sheet's cell size as applied: clamped to 96–256; absent stays absent.
  std::optional<float> applied_thumb_size() const;
  // How many caption rows a cell shows: 1, 2 or 3.
  int visible_rows() const;
  // Whether a volume of this name counts as a camera card by name (auto_source on and the name
  // matches source_names). Card recognition by layout is the scanner's.
  bool counts_as_card_by_name(std::string_view volume_name) const;

  bool operator==(const Preferences&) const = default;
};

struct CacheSettings {
  std::optional<std::filesystem::path> location;  // absent: the per-user cache folder
  uint32_t size_mb = 1024;
  uint32_t reserve_mb = 100;
  bool empty_on_exit = false;
  bool expire = true;
  uint32_t expire_days = 5;
  uint8_t memory_percent = 20;
  bool sort_expire = true;
  uint32_t sort_expire_days = 1;

  // The in-memory image cache budget in bytes for a machine of `physical_bytes` memory (8 GiB when
  // unknown): physical / 100 * min(memory_percent, 100), at least 64 MiB.
  uint64_t memory_budget(std::optional<uint64_t> physical_bytes) const;
  // sort_expire_days as applied: values below 1 count as 1.
  uint32_t applied_sort_expire_days() const { return sort_expire_days < 1 ? 1 : sort_expire_days; }

  bool operator==(const CacheSettings& o) const;
};

struct ColorSettings {
  std::string default_profile = "ProPhoto RGB";
  std::optional<std::filesystem::path> default_profile_path;
  bool manage_thumbnails = true;
  bool manage_previews = true;
  bool embed_in_jpegs = true;

  bool operator==(const ColorSettings& o) const;
};

struct CloudSettings {
  std::vector<CloudAccount> accounts;
  bool include_xmp = true;

  bool operator==(const CloudSettings&) const = default;
};

// Card-name pattern lists ("EOS_DIGITAL; A*_*"): whether the name matches one of the patterns
// of the list (the program's wildcard matcher, ingest::glob). An empty name never matches.
bool name_patterns_match(std::string_view patterns, std::string_view name);

// Value rules of the Preferences window's fields.
namespace prefs_input {
// A size text (white space around, one optional "+", decimal digits within 64 bits) clamped to
// 100–4194303; anything else keeps `current`.
uint32_t size_mb(std::string_view text, uint32_t current);
// A days text read the same way, clamped to 1–365.
uint32_t days(std::string_view text, uint32_t current);
uint8_t memory_percent(int slider);
uint8_t cell_lines(int choice);
Startup startup(int index);
Appearance appearance(int index);
ExtensionCase extension_case(int index);
VolumeDoubleClick volume_double_click(int index);
OnMount on_mount(int value);
std::string source_names(std::string_view text);
}  // namespace prefs_input

}  // namespace korvel::settings
