// Readers and writers of every settings record, made from one field table per record
// (json_fields.hpp): the readers are written once over a reader type (TextReader for the file,
// ValueReader for the import), so both follow the same keys, defaults and errors as the writer.
// A record being read holds its default values on entry; a present key overwrites its field, an
// absent key leaves the default.
#include "engine/settings/cloud_json.hpp"
#include "engine/settings/json.hpp"
#include "engine/settings/json_fields.hpp"
#include "engine/settings/names.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::settings::fields {

using names::kAppearance, names::kExtensionCase, names::kKindFilter, names::kLockFilter,
    names::kLogFormat, names::kOnMount, names::kOpenMode, names::kSourceMode, names::kStartup,
    names::kStructure, names::kVerification, names::kVolumeDoubleClick;

// Each entry ties a JSON key to a member for both reading and writing, so a member left out of the
// table is neither saved nor loaded, and renaming a key loses the value held by existing files.
// Keys missing from a template keep the struct's values, such as counter 1 and counter_digits 3.
template <>
struct Record<MediaTemplate> {
  static constexpr std::string_view name = "struct MediaTemplate";
  using T = MediaTemplate;
  static constexpr auto table = std::tuple{
      field("structure", &T::structure, enum_of(kStructure)),
      field("into_folder", &T::into_folder),
      field("folder", &T::folder),
      field("rename", &T::rename),
      field("name", &T::name),
      field("counter", &T::counter),
      field("counter_digits", &T::counter_digits),
      field("restart", &T::restart),
      field("skip_files", &T::skip_files),
      field("skip_folders", &T::skip_folders),
  };
};

// A template given in the file starts from the single-template defaults (an empty folder
// pattern); a template missing from the file keeps its media type's factory template.
template <>
struct Record<MediaTemplates> {
  static constexpr std::string_view name = "struct MediaTemplates";
  using T = MediaTemplates;
  // For example, "photos": {"rename": true} gives rename on and an empty folder pattern, because
  // Fresh drops the factory pattern first; with no "photos" key that pattern stays.
  static constexpr auto table = std::tuple{
      field("photos", &T::photos, Fresh{}),
      field("video", &T::video, Fresh{}),
      field("audio", &T::audio, Fresh{}),
  };
};

template <>
struct Record<TemplatePreset> {
  static constexpr std::string_view name = "struct TemplatePreset";
  using T = TemplatePreset;
  // template is a C++ keyword, so the member carries an underscore while the file key does not.
  static constexpr auto table = std::tuple{
      field("name", &T::name),
      field("template", &T::template_),
  };
};

template <>
struct Record<TemplatePresets> {
  static constexpr std::string_view name = "struct TemplatePresets";
  using T = TemplatePresets;
  // Plain lists without Fresh: they start empty, so there is no factory content to clear, and a
  // missing key means no presets for that type.
  static constexpr auto table = std::tuple{
      field("photos", &T::photos),
      field("video", &T::video),
      field("audio", &T::audio),
  };
};

template <>
struct Record<MediaTypes> {
  static constexpr std::string_view name = "struct MediaTypes";
  using T = MediaTypes;
  static constexpr auto table = std::tuple{
      field("photos", &T::photos),
      field("video", &T::video),
      field("audio", &T::audio),
  };
};

template <>
struct Record<DestVolume> {
  static constexpr std::string_view name = "struct DestVolume";
  using T = DestVolume;
  static constexpr auto table = std::tuple{
      field("mount_point", &T::mount_point),
      field("uuid", &T::uuid),
      field("folder", &T::folder),
  };
};

// folder_template, structure and verify are keys of older files: read, folded into the current
// keys right after the read, never written.
template <>
struct Record<IngestSettings> {
  static constexpr std::string_view name = "struct IngestSettings";
  using T = IngestSettings;
  // Legacy members are optional, so fold_legacy can tell an absent key from a false one: "verify":
  // false sets Transfer, while no verify key leaves verification as read. The older "structure"
  // sits directly in this record and reaches just the photo template; the current one sits inside
  // each template.
  static constexpr auto table = std::tuple{
      field("source_mode", &T::source_mode, enum_of(kSourceMode)),
      field("last_folder_source", &T::last_folder_source),
      field("dest_primary", &T::dest_primary),
      field("dest_backup", &T::dest_backup),
      field("dest_primary_volume", &T::dest_primary_volume),
      field("dest_backup_volume", &T::dest_backup_volume),
      field("last_folder_source_volume", &T::last_folder_source_volume),
      field("templates", &T::templates),
      field("folder_template", &T::folder_template, Legacy{}),
      field("structure", &T::structure, Legacy{opt_enum_of(kStructure)}),
      field("project", &T::project),
      field("incremental", &T::incremental),
      field("verification", &T::verification, enum_of(kVerification)),
      field("verify", &T::verify, Legacy{}),
      field("types", &T::types),
      field("filter", &T::filter, enum_of(kKindFilter)),
      field("locked", &T::locked, enum_of(kLockFilter)),
      field("apply_template", &T::apply_template),
      field("open_mode", &T::open_mode, enum_of(kOpenMode)),
      field("open_in_background", &T::open_in_background),
      field("unmount_after", &T::unmount_after),
      field("recent_dests", &T::recent_dests),
      field("presets", &T::presets),
      field("cloud_account", &T::cloud_account),
      field("primary_cloud", &T::primary_cloud),
  };
};

template <>
struct Record<TransferSettings> {
  static constexpr std::string_view name = "struct TransferSettings";
  using T = TransferSettings;
  // override_mode shares kVerification with the ingest record's verification, so a change to that
  // name table affects both keys.
  static constexpr auto table = std::tuple{
      field("move_same_volume", &T::move_same_volume),
      field("checksums", &T::checksums),
      field("include_logs", &T::include_logs),
      field("log_format", &T::log_format, enum_of(kLogFormat)),
      field("override_verification", &T::override_verification),
      field("override_mode", &T::override_mode, enum_of(kVerification)),
      field("override_names", &T::override_names),
  };
};

template <>
struct Record<Preferences> {
  static constexpr std::string_view name = "struct Preferences";
  using T = Preferences;
  // on_mount reads both "Ingest" and "OpenContactSheets" as Ingest, and "Ingest" is written, being
  // the first name of that value. The table sets no range for numbers: cell_lines 7 stays 7 in the
  // record while visible_rows gives 3, and applied_thumb_size clamps thumb_size on use.
  static constexpr auto table = std::tuple{
      field("startup", &T::startup, enum_of(kStartup)),
      field("on_mount", &T::on_mount, enum_of(kOnMount)),
      field("appearance", &T::appearance, enum_of(kAppearance)),
      field("cell_lines", &T::cell_lines),
      field("delete_to_bin", &T::delete_to_bin),
      field("extension_case", &T::extension_case, enum_of(kExtensionCase)),
      field("histogram_rgb", &T::histogram_rgb),
      field("thumb_size", &T::thumb_size),
      field("notify_finished", &T::notify_finished),
      field("notify_auto_hide", &T::notify_auto_hide),
      field("suppressed_alerts", &T::suppressed_alerts),
      field("auto_source", &T::auto_source),
      field("source_names", &T::source_names),
      field("volume_double_click", &T::volume_double_click, enum_of(kVolumeDoubleClick)),
      field("remember_dests", &T::remember_dests),
  };
};

template <>
struct Record<CacheSettings> {
  static constexpr std::string_view name = "struct CacheSettings";
  using T = CacheSettings;
  // Limits are applied on use, not in this table: memory_percent 150 counts as 100 in
  // memory_budget, and sort_expire_days 0 counts as 1 in applied_sort_expire_days.
  static constexpr auto table = std::tuple{
      field("location", &T::location),
      field("size_mb", &T::size_mb),
      field("reserve_mb", &T::reserve_mb),
      field("empty_on_exit", &T::empty_on_exit),
      field("expire", &T::expire),
      field("expire_days", &T::expire_days),
      field("memory_percent", &T::memory_percent),
      field("sort_expire", &T::sort_expire),
      field("sort_expire_days", &T::sort_expire_days),
  };
};

template <>
struct Record<ColorSettings> {
  static constexpr std::string_view name = "struct ColorSettings";
  using T = ColorSettings;
  // The profile's name and path are separate keys, so a file with just default_profile leaves the
  // path unset.
  static constexpr auto table = std::tuple{
      field("default_profile", &T::default_profile),
      field("default_profile_path", &T::default_profile_path),
      field("manage_thumbnails", &T::manage_thumbnails),
      field("manage_previews", &T::manage_previews),
      field("embed_in_jpegs", &T::embed_in_jpegs),
  };
};

template <>
struct Record<CloudSettings> {
  static constexpr std::string_view name = "struct CloudSettings";
  using T = CloudSettings;
  static constexpr auto table = std::tuple{
      field("accounts", &T::accounts),
      field("include_xmp", &T::include_xmp),
  };
};

template <>
struct Record<MetadataTemplate> {
  static constexpr std::string_view name = "struct MetadataTemplate";
  using T = MetadataTemplate;
  // The map sits under its own key, as in {"fields": {"creator": "..."}}. The inner keys are data
  // rather than table entries, so a new metadata field needs no change here.
  static constexpr auto table = std::tuple{
      field("fields", &T::fields),
  };
};

template <>
struct Record<Session> {
  static constexpr std::string_view name = "struct Session";
  using T = Session;
  // active is stored as a path, not as an index into folders, so reordering the tabs does not
  // change what it names.
  static constexpr auto table = std::tuple{
      field("folders", &T::folders),
      field("active", &T::active),
  };
};

template <>
struct Record<Settings> {
  static constexpr std::string_view name = "struct Settings";
  using T = Settings;
  // These are the top-level keys of settings.json, which has_settings_key looks for through
  // kKeys<Settings>. A section added to Settings needs an entry here and a term in
  // Settings::operator==. Specialisations must be declared before a use that would instantiate
  // them, so the nested records stand above and the functions that read and write come below.
  static constexpr auto table = std::tuple{
      field("ingest", &T::ingest),
      field("metadata_template", &T::metadata_template),
      field("favorites", &T::favorites),
      field("cell_rows", &T::cell_rows),
      field("video_rows", &T::video_rows),
      field("audio_rows", &T::audio_rows),
      field("recent_values", &T::recent_values),
      field("preferences", &T::preferences),
      field("cache", &T::cache),
      field("color", &T::color),
      field("transfers", &T::transfers),
      field("cloud", &T::cloud),
      field("session", &T::session),
  };
};

}  // namespace korvel::settings::fields

namespace korvel::settings {

Result<std::string> to_json_text(const Settings& settings) {
  json::Writer w;
  fields::write_record(w, settings);
  // Failure is asked for once, after the whole record; the text built so far is then discarded.
  if (w.failed()) return fail("path contains invalid UTF-8 characters");
  return std::move(w.text());
}

Result<nlohmann::json> to_json_value(const Settings& settings) {
  auto text = to_json_text(settings);
  if (!text) return std::unexpected(text.error());
  nlohmann::json value;
  // Parsing the written text back keeps one writer for both forms, so a new table entry shows up
  // in either without more code.
  json::TextReader reader(*text);
  if (auto e = reader.read_value(value); !e) return fail("{}", e.error().text());
  return value;
}

std::expected<Settings, std::string> from_json_text(std::string_view text) {
  // Starts as the factory settings, so "{}" is a valid file that yields them; on an error the
  // half-filled value is discarded.
  Settings s;
  json::TextReader r(text);
  if (auto e = fields::read_record(r, s); !e) return std::unexpected(e.error().text());
  // Reading the record ends with the top-level object, so end() is needed to refuse text that
  // follows it.
  if (auto e = r.end(); !e) return std::unexpected(e.error().text());
  return s;
}

std::expected<Settings, ImportError> from_json_value(const nlohmann::json& value) {
  Settings s;
  json::ValueReader r(value);
  // No end() is needed, since a parsed value has nothing after it. The error keeps the setting's
  // keys, so ImportError::text can say where the value failed.
  if (auto e = fields::read_record(r, s); !e) {
    return std::unexpected(
        ImportError{ImportError::Kind::UnusableValue, e.error().text(), e.error().setting});
  }
  return s;
}

bool has_settings_key(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  // One known key is enough and its value is not looked at: {"cache": 5} passes here and is left
  // to from_json_value.
  for (auto k : fields::kKeys<Settings>) {
    if (value.contains(k)) return true;
  }
  return false;
}

}  // namespace korvel::settings
