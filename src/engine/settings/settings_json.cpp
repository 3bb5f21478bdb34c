// Readers and writers of every settings record. The readers are written once over a reader type
// (TextReader for the file, ValueReader for the import) so both follow the same keys, defaults
// and errors. A record being read holds its default values on entry; a present key overwrites
// its field, an absent key leaves the default.
#include <array>
#include <string_view>

#include "engine/settings/cloud_json.hpp"
#include "engine/settings/json.hpp"
#include "engine/settings/names.hpp"
#include "engine/settings/settings.hpp"

namespace korvel::settings {

namespace {

using json::Status;
using Keys = std::span<const std::string_view>;

template <class R, class E, size_t N>
Status read_opt_enum(R& r, const names::Table<N>& t, std::optional<E>& out) {
  if (r.at_null()) {
    out.reset();
    return r.read_null();
  }
  E v{};
  if (auto e = names::read(r, t, v); !e) return e;
  out = v;
  return {};
}

template <class R>
Status read_opt_bool(R& r, std::optional<bool>& out) {
  if (r.at_null()) {
    out.reset();
    return r.read_null();
  }
  bool v = false;
  if (auto e = r.read_bool(v); !e) return e;
  out = v;
  return {};
}

template <class R>
Status read_paths(R& r, std::vector<fs::path>& out) {
  std::vector<fs::path> list;
  auto st = r.read_seq([&]() -> Status {
    fs::path p;
    if (auto e = r.read_path(p); !e) return e;
    list.push_back(std::move(p));
    return {};
  });
  if (st) out = std::move(list);
  return st;
}

template <class R>
Status read_strings(R& r, std::vector<std::string>& out) {
  std::vector<std::string> list;
  auto st = r.read_seq([&]() -> Status {
    std::string s;
    if (auto e = r.read_string(s); !e) return e;
    list.push_back(std::move(s));
    return {};
  });
  if (st) out = std::move(list);
  return st;
}

constexpr std::array<std::string_view, 10> kMediaTemplateKeys = {
    "structure", "into_folder",    "folder",  "rename",     "name",
    "counter",   "counter_digits", "restart", "skip_files", "skip_folders"};

template <class R>
Status read(R& r, MediaTemplate& t) {
  return r.read_struct("struct MediaTemplate", kMediaTemplateKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return names::read(r, names::kStructure, t.structure);
      case 1:
        return r.read_bool(t.into_folder);
      case 2:
        return r.read_string(t.folder);
      case 3:
        return r.read_bool(t.rename);
      case 4:
        return r.read_string(t.name);
      case 5:
        return r.read_u32(t.counter);
      case 6:
        return r.read_u32(t.counter_digits);
      case 7:
        return r.read_bool(t.restart);
      case 8:
        return r.read_string(t.skip_files);
      default:
        return r.read_string(t.skip_folders);
    }
  });
}

constexpr std::array<std::string_view, 3> kTypeKeys = {"photos", "video", "audio"};

// A template given in the file starts from the single-template defaults (an empty folder
// pattern); a template missing from the file keeps its media type's factory template.
template <class R>
Status read(R& r, MediaTemplates& t) {
  return r.read_struct("struct MediaTemplates", kTypeKeys, [&](size_t k) -> Status {
    MediaTemplate& slot = k == 0 ? t.photos : k == 1 ? t.video : t.audio;
    slot = MediaTemplate{};
    return read(r, slot);
  });
}

constexpr std::array<std::string_view, 2> kPresetKeys = {"name", "template"};

template <class R>
Status read(R& r, TemplatePreset& p) {
  return r.read_struct("struct TemplatePreset", kPresetKeys, [&](size_t k) -> Status {
    if (k == 0) return r.read_string(p.name);
    return read(r, p.template_);
  });
}

template <class R>
Status read(R& r, TemplatePresets& p) {
  return r.read_struct("struct TemplatePresets", kTypeKeys, [&](size_t k) -> Status {
    std::vector<TemplatePreset>& list = k == 0 ? p.photos : k == 1 ? p.video : p.audio;
    std::vector<TemplatePreset> read_list;
    auto st = r.read_seq([&]() -> Status {
      TemplatePreset preset;
      if (auto e = read(r, preset); !e) return e;
      read_list.push_back(std::move(preset));
      return {};
    });
    if (st) list = std::move(read_list);
    return st;
  });
}

template <class R>
Status read(R& r, MediaTypes& t) {
  return r.read_struct("struct MediaTypes", kTypeKeys, [&](size_t k) -> Status {
    return r.read_bool(k == 0 ? t.photos : k == 1 ? t.video : t.audio);
  });
}

constexpr std::array<std::string_view, 22> kIngestKeys = {"source_mode",
                                                          "last_folder_source",
                                                          "dest_primary",
                                                          "dest_backup",
                                                          "templates",
                                                          "folder_template",
                                                          "structure",
                                                          "project",
                                                          "incremental",
                                                          "verification",
                                                          "verify",
                                                          "types",
                                                          "filter",
                                                          "locked",
                                                          "apply_template",
                                                          "open_mode",
                                                          "open_in_background",
                                                          "unmount_after",
                                                          "recent_dests",
                                                          "presets",
                                                          "cloud_account",
                                                          "primary_cloud"};

template <class R>
Status read(R& r, IngestSettings& s) {
  return r.read_struct("struct IngestSettings", kIngestKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return names::read(r, names::kSourceMode, s.source_mode);
      case 1:
        return r.read_opt_path(s.last_folder_source);
      case 2:
        return r.read_opt_path(s.dest_primary);
      case 3:
        return r.read_opt_path(s.dest_backup);
      case 4:
        return read(r, s.templates);
      case 5:
        return r.read_opt_string(s.folder_template);
      case 6:
        return read_opt_enum(r, names::kStructure, s.structure);
      case 7:
        return r.read_string(s.project);
      case 8:
        return r.read_bool(s.incremental);
      case 9:
        return names::read(r, names::kVerification, s.verification);
      case 10:
        return read_opt_bool(r, s.verify);
      case 11:
        return read(r, s.types);
      case 12:
        return names::read(r, names::kKindFilter, s.filter);
      case 13:
        return names::read(r, names::kLockFilter, s.locked);
      case 14:
        return r.read_bool(s.apply_template);
      case 15:
        return names::read(r, names::kOpenMode, s.open_mode);
      case 16:
        return r.read_bool(s.open_in_background);
      case 17:
        return r.read_bool(s.unmount_after);
      case 18:
        return read_paths(r, s.recent_dests);
      case 19:
        return read(r, s.presets);
      case 20:
        return r.read_opt_string(s.cloud_account);
      default:
        return r.read_opt_string(s.primary_cloud);
    }
  });
}

constexpr std::array<std::string_view, 7> kTransferKeys = {
    "move_same_volume",      "checksums",     "include_logs",  "log_format",
    "override_verification", "override_mode", "override_names"};

template <class R>
Status read(R& r, TransferSettings& s) {
  return r.read_struct("struct TransferSettings", kTransferKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return r.read_bool(s.move_same_volume);
      case 1:
        return r.read_bool(s.checksums);
      case 2:
        return r.read_bool(s.include_logs);
      case 3:
        return names::read(r, names::kLogFormat, s.log_format);
      case 4:
        return r.read_bool(s.override_verification);
      case 5:
        return names::read(r, names::kVerification, s.override_mode);
      default:
        return r.read_string(s.override_names);
    }
  });
}

constexpr std::array<std::string_view, 15> kPreferencesKeys = {
    "startup",           "on_mount",      "appearance",   "cell_lines",          "delete_to_bin",
    "extension_case",    "histogram_rgb", "thumb_size",   "notify_finished",     "notify_auto_hide",
    "suppressed_alerts", "auto_source",   "source_names", "volume_double_click", "remember_dests"};

template <class R>
Status read(R& r, Preferences& p) {
  return r.read_struct("struct Preferences", kPreferencesKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return names::read(r, names::kStartup, p.startup);
      case 1:
        return names::read(r, names::kOnMount, p.on_mount);
      case 2:
        return names::read(r, names::kAppearance, p.appearance);
      case 3:
        return r.read_u8(p.cell_lines);
      case 4:
        return r.read_bool(p.delete_to_bin);
      case 5:
        return names::read(r, names::kExtensionCase, p.extension_case);
      case 6:
        return r.read_bool(p.histogram_rgb);
      case 7:
        return r.read_opt_f32(p.thumb_size);
      case 8:
        return r.read_bool(p.notify_finished);
      case 9:
        return r.read_bool(p.notify_auto_hide);
      case 10: {
        std::vector<std::string> list;
        if (auto e = read_strings(r, list); !e) return e;
        p.suppressed_alerts = std::set<std::string>(list.begin(), list.end());
        return {};
      }
      case 11:
        return r.read_bool(p.auto_source);
      case 12:
        return r.read_string(p.source_names);
      case 13:
        return names::read(r, names::kVolumeDoubleClick, p.volume_double_click);
      default:
        return r.read_bool(p.remember_dests);
    }
  });
}

constexpr std::array<std::string_view, 9> kCacheKeys = {
    "location",    "size_mb",        "reserve_mb",  "empty_on_exit",   "expire",
    "expire_days", "memory_percent", "sort_expire", "sort_expire_days"};

template <class R>
Status read(R& r, CacheSettings& c) {
  return r.read_struct("struct CacheSettings", kCacheKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return r.read_opt_path(c.location);
      case 1:
        return r.read_u32(c.size_mb);
      case 2:
        return r.read_u32(c.reserve_mb);
      case 3:
        return r.read_bool(c.empty_on_exit);
      case 4:
        return r.read_bool(c.expire);
      case 5:
        return r.read_u32(c.expire_days);
      case 6:
        return r.read_u8(c.memory_percent);
      case 7:
        return r.read_bool(c.sort_expire);
      default:
        return r.read_u32(c.sort_expire_days);
    }
  });
}

constexpr std::array<std::string_view, 5> kColorKeys = {"default_profile", "default_profile_path",
                                                        "manage_thumbnails", "manage_previews",
                                                        "embed_in_jpegs"};

template <class R>
Status read(R& r, ColorSettings& c) {
  return r.read_struct("struct ColorSettings", kColorKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return r.read_string(c.default_profile);
      case 1:
        return r.read_opt_path(c.default_profile_path);
      case 2:
        return r.read_bool(c.manage_thumbnails);
      case 3:
        return r.read_bool(c.manage_previews);
      default:
        return r.read_bool(c.embed_in_jpegs);
    }
  });
}

constexpr std::array<std::string_view, 2> kCloudKeys = {"accounts", "include_xmp"};

template <class R>
Status read(R& r, CloudSettings& c) {
  return r.read_struct("struct CloudSettings", kCloudKeys, [&](size_t k) -> Status {
    if (k == 1) return r.read_bool(c.include_xmp);
    std::vector<cloud::CloudAccount> list;
    auto st = r.read_seq([&]() -> Status {
      cloud::CloudAccount a;
      if (auto e = read_cloud_account(r, a); !e) return e;
      list.push_back(std::move(a));
      return {};
    });
    if (st) c.accounts = std::move(list);
    return st;
  });
}

constexpr std::array<std::string_view, 1> kMetadataTemplateKeys = {"fields"};

template <class R>
Status read(R& r, MetadataTemplate& m) {
  return r.read_struct("struct MetadataTemplate", kMetadataTemplateKeys, [&](size_t) -> Status {
    std::map<std::string, std::string> fields;
    auto st = r.read_map([&](std::string key) -> Status {
      std::string v;
      if (auto e = r.read_string(v); !e) return e;
      fields[std::move(key)] = std::move(v);
      return {};
    });
    if (st) m.fields = std::move(fields);
    return st;
  });
}

constexpr std::array<std::string_view, 2> kSessionKeys = {"folders", "active"};

template <class R>
Status read(R& r, Session& s) {
  return r.read_struct("struct Session", kSessionKeys, [&](size_t k) -> Status {
    if (k == 0) return read_paths(r, s.folders);
    return r.read_opt_path(s.active);
  });
}

constexpr std::array<std::string_view, 13> kSettingsKeys = {
    "ingest",        "metadata_template", "favorites", "cell_rows", "video_rows", "audio_rows",
    "recent_values", "preferences",       "cache",     "color",     "transfers",  "cloud",
    "session"};

template <class R>
Status read(R& r, Settings& s) {
  return r.read_struct("struct Settings", kSettingsKeys, [&](size_t k) -> Status {
    switch (k) {
      case 0:
        return read(r, s.ingest);
      case 1:
        return read(r, s.metadata_template);
      case 2:
        return read_paths(r, s.favorites);
      case 3:
        return r.read_string3(s.cell_rows);
      case 4:
        return r.read_string3(s.video_rows);
      case 5:
        return r.read_string3(s.audio_rows);
      case 6: {
        std::map<std::string, std::vector<std::string>> values;
        auto st = r.read_map([&](std::string key) -> Status {
          std::vector<std::string> list;
          if (auto e = read_strings(r, list); !e) return e;
          values[std::move(key)] = std::move(list);
          return {};
        });
        if (st) s.recent_values = std::move(values);
        return st;
      }
      case 7:
        return read(r, s.preferences);
      case 8:
        return read(r, s.cache);
      case 9:
        return read(r, s.color);
      case 10:
        return read(r, s.transfers);
      case 11:
        return read(r, s.cloud);
      default:
        return read(r, s.session);
    }
  });
}

// ---- writers ----

void write(json::Writer& w, const MediaTemplate& t) {
  w.begin_object();
  w.key("structure");
  w.string(names::name(t.structure));
  w.key("into_folder");
  w.boolean(t.into_folder);
  w.key("folder");
  w.string(t.folder);
  w.key("rename");
  w.boolean(t.rename);
  w.key("name");
  w.string(t.name);
  w.key("counter");
  w.u64(t.counter);
  w.key("counter_digits");
  w.u64(t.counter_digits);
  w.key("restart");
  w.boolean(t.restart);
  w.key("skip_files");
  w.string(t.skip_files);
  w.key("skip_folders");
  w.string(t.skip_folders);
  w.end_object();
}

void write(json::Writer& w, const MediaTemplates& t) {
  w.begin_object();
  w.key("photos");
  write(w, t.photos);
  w.key("video");
  write(w, t.video);
  w.key("audio");
  write(w, t.audio);
  w.end_object();
}

void write(json::Writer& w, const std::vector<TemplatePreset>& list) {
  w.begin_array();
  for (const auto& p : list) {
    w.element();
    w.begin_object();
    w.key("name");
    w.string(p.name);
    w.key("template");
    write(w, p.template_);
    w.end_object();
  }
  w.end_array();
}

void write(json::Writer& w, const TemplatePresets& p) {
  w.begin_object();
  w.key("photos");
  write(w, p.photos);
  w.key("video");
  write(w, p.video);
  w.key("audio");
  write(w, p.audio);
  w.end_object();
}

void write(json::Writer& w, const IngestSettings& s) {
  w.begin_object();
  w.key("source_mode");
  w.string(names::name(s.source_mode));
  w.key("last_folder_source");
  w.opt_path(s.last_folder_source);
  w.key("dest_primary");
  w.opt_path(s.dest_primary);
  w.key("dest_backup");
  w.opt_path(s.dest_backup);
  w.key("templates");
  write(w, s.templates);
  w.key("project");
  w.string(s.project);
  w.key("incremental");
  w.boolean(s.incremental);
  w.key("verification");
  w.string(names::name(s.verification));
  w.key("types");
  w.begin_object();
  w.key("photos");
  w.boolean(s.types.photos);
  w.key("video");
  w.boolean(s.types.video);
  w.key("audio");
  w.boolean(s.types.audio);
  w.end_object();
  w.key("filter");
  w.string(names::name(s.filter));
  w.key("locked");
  w.string(names::name(s.locked));
  w.key("apply_template");
  w.boolean(s.apply_template);
  w.key("open_mode");
  w.string(names::name(s.open_mode));
  w.key("open_in_background");
  w.boolean(s.open_in_background);
  w.key("unmount_after");
  w.boolean(s.unmount_after);
  w.key("recent_dests");
  w.path_list(s.recent_dests);
  w.key("presets");
  write(w, s.presets);
  w.key("cloud_account");
  w.opt_string(s.cloud_account);
  w.key("primary_cloud");
  w.opt_string(s.primary_cloud);
  w.end_object();
}

void write(json::Writer& w, const TransferSettings& s) {
  w.begin_object();
  w.key("move_same_volume");
  w.boolean(s.move_same_volume);
  w.key("checksums");
  w.boolean(s.checksums);
  w.key("include_logs");
  w.boolean(s.include_logs);
  w.key("log_format");
  w.string(names::name(s.log_format));
  w.key("override_verification");
  w.boolean(s.override_verification);
  w.key("override_mode");
  w.string(names::name(s.override_mode));
  w.key("override_names");
  w.string(s.override_names);
  w.end_object();
}

void write(json::Writer& w, const Preferences& p) {
  w.begin_object();
  w.key("startup");
  w.string(names::name(p.startup));
  w.key("on_mount");
  w.string(names::name(p.on_mount));
  w.key("appearance");
  w.string(names::name(p.appearance));
  w.key("cell_lines");
  w.u64(p.cell_lines);
  w.key("delete_to_bin");
  w.boolean(p.delete_to_bin);
  w.key("extension_case");
  w.string(names::name(p.extension_case));
  w.key("histogram_rgb");
  w.boolean(p.histogram_rgb);
  w.key("thumb_size");
  w.opt_f32(p.thumb_size);
  w.key("notify_finished");
  w.boolean(p.notify_finished);
  w.key("notify_auto_hide");
  w.boolean(p.notify_auto_hide);
  w.key("suppressed_alerts");
  w.strings(p.suppressed_alerts);
  w.key("auto_source");
  w.boolean(p.auto_source);
  w.key("source_names");
  w.string(p.source_names);
  w.key("volume_double_click");
  w.string(names::name(p.volume_double_click));
  w.key("remember_dests");
  w.boolean(p.remember_dests);
  w.end_object();
}

void write(json::Writer& w, const CacheSettings& c) {
  w.begin_object();
  w.key("location");
  w.opt_path(c.location);
  w.key("size_mb");
  w.u64(c.size_mb);
  w.key("reserve_mb");
  w.u64(c.reserve_mb);
  w.key("empty_on_exit");
  w.boolean(c.empty_on_exit);
  w.key("expire");
  w.boolean(c.expire);
  w.key("expire_days");
  w.u64(c.expire_days);
  w.key("memory_percent");
  w.u64(c.memory_percent);
  w.key("sort_expire");
  w.boolean(c.sort_expire);
  w.key("sort_expire_days");
  w.u64(c.sort_expire_days);
  w.end_object();
}

void write(json::Writer& w, const ColorSettings& c) {
  w.begin_object();
  w.key("default_profile");
  w.string(c.default_profile);
  w.key("default_profile_path");
  w.opt_path(c.default_profile_path);
  w.key("manage_thumbnails");
  w.boolean(c.manage_thumbnails);
  w.key("manage_previews");
  w.boolean(c.manage_previews);
  w.key("embed_in_jpegs");
  w.boolean(c.embed_in_jpegs);
  w.end_object();
}

void write(json::Writer& w, const CloudSettings& c) {
  w.begin_object();
  w.key("accounts");
  w.begin_array();
  for (const auto& a : c.accounts) {
    w.element();
    write_cloud_account(w, a);
  }
  w.end_array();
  w.key("include_xmp");
  w.boolean(c.include_xmp);
  w.end_object();
}

void write(json::Writer& w, const Settings& s) {
  w.begin_object();
  w.key("ingest");
  write(w, s.ingest);
  w.key("metadata_template");
  w.begin_object();
  w.key("fields");
  w.begin_object();
  for (const auto& [k, v] : s.metadata_template.fields) {
    w.key(k);
    w.string(v);
  }
  w.end_object();
  w.end_object();
  w.key("favorites");
  w.path_list(s.favorites);
  w.key("cell_rows");
  w.strings(s.cell_rows);
  w.key("video_rows");
  w.strings(s.video_rows);
  w.key("audio_rows");
  w.strings(s.audio_rows);
  w.key("recent_values");
  w.begin_object();
  for (const auto& [k, v] : s.recent_values) {
    w.key(k);
    w.strings(v);
  }
  w.end_object();
  w.key("preferences");
  write(w, s.preferences);
  w.key("cache");
  write(w, s.cache);
  w.key("color");
  write(w, s.color);
  w.key("transfers");
  write(w, s.transfers);
  w.key("cloud");
  write(w, s.cloud);
  w.key("session");
  w.begin_object();
  w.key("folders");
  w.path_list(s.session.folders);
  w.key("active");
  w.opt_path(s.session.active);
  w.end_object();
  w.end_object();
}

}  // namespace

Result<std::string> to_json_text(const Settings& settings) {
  json::Writer w;
  write(w, settings);
  if (w.failed()) return fail("path contains invalid UTF-8 characters");
  return std::move(w.text());
}

Result<nlohmann::json> to_json_value(const Settings& settings) {
  auto text = to_json_text(settings);
  if (!text) return std::unexpected(text.error());
  nlohmann::json value;
  json::TextReader reader(*text);
  if (auto e = reader.read_value(value); !e) return fail("{}", e.error().text());
  return value;
}

std::expected<Settings, std::string> from_json_text(std::string_view text) {
  Settings s;
  json::TextReader r(text);
  if (auto e = read(r, s); !e) return std::unexpected(e.error().text());
  if (auto e = r.end(); !e) return std::unexpected(e.error().text());
  return s;
}

std::expected<Settings, std::string> from_json_value(const nlohmann::json& value) {
  Settings s;
  json::ValueReader r(value);
  if (auto e = read(r, s); !e) return std::unexpected(e.error().text());
  return s;
}

bool has_settings_key(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  for (auto k : kSettingsKeys) {
    if (value.contains(k)) return true;
  }
  return false;
}

}  // namespace korvel::settings
