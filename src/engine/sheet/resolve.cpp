/*
 * Turns bundles into the bytes of a metadata table in one chain: `write_export` pairs each bundle
 * with its sidecar values by index, `row_of` merges the two into a sparse row, `csv` lays the rows
 * out, and `utf16le` encodes the finished text for the file. Column names are the only link
 * between the steps. `row_of` stores cells under literal names and `csv` looks them up by the
 * strings in `columns()`, so a cell stored under a name that is not in that list is silently left
 * out. The steps share no changing state.
 */
#include "engine/sheet/resolve.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/ingest/trail.hpp"
#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"
#include "engine/util/files.hpp"
#include "engine/util/text.hpp"

namespace korvel::sheet::resolve {

namespace {

// Appends one code point as UTF-16LE.
void put16(std::string& out, uint32_t cp) {
  // Low byte first, which makes the output little-endian: U+20AC becomes AC 20.
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  // Code points above U+FFFF do not fit one unit and become a surrogate pair, ten bits in each
  // half. For U+1F600 the remainder is 0xF600, which gives D83D and then DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

}  // namespace

// Built once on the first call and constant afterwards; the views point at string literals, so
// they stay valid for the whole run. Reordering entries reorders the file's columns, and renaming
// one requires the same change in `row_of`.
const std::vector<std::string_view>& columns() {
  static const std::vector<std::string_view> list = {"File Name",
                                                     "Clip Directory",
                                                     "Duration TC",
                                                     "Shot Frame Rate",
                                                     "Audio Sample Rate",
                                                     "Audio Channels",
                                                     "Resolution",
                                                     "Video Codec",
                                                     "Audio Codec",
                                                     "Description",
                                                     "People",
                                                     "Clip Color",
                                                     "Shot",
                                                     "Scene",
                                                     "Take",
                                                     "Angle",
                                                     "Day / Night",
                                                     "Environment",
                                                     "Shot Type",
                                                     "Flags",
                                                     "Tag",
                                                     "Date Recorded",
                                                     "Camera #",
                                                     "Reel Number",
                                                     "Clip Number",
                                                     "Start TC",
                                                     "End TC",
                                                     "Start Frame",
                                                     "End Frame",
                                                     "Frames",
                                                     "Bit Depth",
                                                     "Field Dominance",
                                                     "Data Level",
                                                     "Audio Bit Depth",
                                                     "Date Modified",
                                                     "EDL Clip Name",
                                                     "Input Color Space",
                                                     "Input Gamma",
                                                     "Camera Type",
                                                     "Camera Manufacturer",
                                                     "Camera ID",
                                                     "Camera FPS",
                                                     "Shutter Type",
                                                     "Shutter Angle",
                                                     "ISO",
                                                     "White Point (Kelvin)",
                                                     "White Balance Tint",
                                                     "Camera Firmware",
                                                     "Lens Type",
                                                     "Camera Aperture",
                                                     "Focal Point (mm)",
                                                     "Distance",
                                                     "ND Filter",
                                                     "Compression Ratio",
                                                     "Codec Bitrate",
                                                     "Sensor Area Captured",
                                                     "Safe Area",
                                                     "Aspect Ratio Notes",
                                                     "Gamma Notes",
                                                     "Color Space Notes",
                                                     "Sound Roll #",
                                                     "Category",
                                                     "Subcategory",
                                                     "Track 1",
                                                     "Track 2",
                                                     "Track 3",
                                                     "Production Name",
                                                     "Keywords",
                                                     "Comments",
                                                     "Good Take"};
  return list;
}

Row row_of(const project::Bundle& bundle, const std::map<std::string, std::string>& sidecar) {
  std::map<std::string, std::string> values = bundle.production_defaults();
  // A sidecar value replaces the clip's own even when it is empty, so a field blanked in the
  // sidecar ends up with no cell instead of falling back to the default.
  for (const auto& [k, v] : sidecar) values[k] = v;
  // A missing key and a blank value both come back as an empty view, so callers need one test
  // only. The view is for immediate use while `values` stays unchanged.
  auto value = [&](const std::string& key) -> std::string_view {
    auto it = values.find(key);
    return it == values.end() ? std::string_view() : text::trim(it->second);
  };
  Row row;
  row["File Name"] = bundle.primary_name();
  row["Clip Directory"] = files::path_lossy(bundle.folder);
  auto put = [&](const char* column, const std::string& key) {
    if (auto v = value(key); !v.empty()) row[column] = std::string(v);
  };
  put("Description", "description");
  // The test also guards the `at` below, which would throw for a missing key. Several names are
  // joined with a comma, so the cell relies on the quoting in `csv` to stay one field.
  if (!value("persons").empty()) {
    const auto names = metadata::iptc::split_list(values.at("persons"));
    if (!names.empty()) row["People"] = fmt::format("{}", fmt::join(names, ", "));
  }
  put("Shot", "slate_shot");
  put("Scene", "slate_scene");
  put("Take", "slate_take");
  put("Camera #", "camera_label");
  put("Production Name", "production");
  // Only the last level of a hierarchical keyword is exported, and each level once, in order of
  // first appearance: "Animals|Birds|Owl" and "Places|Owl" together give a single "Owl".
  if (!value("keywords").empty()) {
    std::vector<std::string> list;
    metadata::iptc::add_keywords(list, values.at("keywords"));
    std::vector<std::string> last;
    for (const auto& k : list) {
      const size_t bar = k.rfind('|');
      std::string level = bar == std::string::npos ? k : k.substr(bar + 1);
      if (std::find(last.begin(), last.end(), level) == last.end())
        last.push_back(std::move(level));
    }
    if (!last.empty()) row["Keywords"] = fmt::format("{}", fmt::join(last, ", "));
  }
  put("Comments", "note");
  // The same `reel` value goes to one of two columns depending on the kind of bundle, so an export
  // that mixes audio and video can hold both columns, each filled for its own rows.
  const bool audio = media_type_of(bundle.kind) == MediaType::Audio;
  put(audio ? "Sound Roll #" : "Reel Number", "reel");
  // Compared exactly and without trimming; a value other than "True" leaves the cell out rather
  // than writing a 0.
  if (auto it = values.find("good_take"); it != values.end() && it->second == "True")
    row["Good Take"] = "1";
  static constexpr std::array<const char*, 5> kFlags = {"Red", "Yellow", "Green", "Blue", "Purple"};
  // Labels count from 1 and the array from 0, so label 3 gives "Green". The range check keeps the
  // index inside the array, and other labels get no flag.
  if (bundle.label >= 1 && bundle.label <= 5) row["Flags"] = kFlags[bundle.label - 1];
  return row;
}

// Works in two passes, because the header can be written only after every row has been searched
// for used columns. With no rows the result is just the line "File Name,Clip Directory".
std::string csv(const std::vector<Row>& rows) {
  std::vector<std::string_view> kept;
  for (auto column : columns()) {
    const bool always = column == "File Name" || column == "Clip Directory";
    const bool used = std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
      // `Row` compares plain `std::string` keys, so the view has to be copied into a string for
      // the lookup.
      auto it = r.find(std::string(column));
      return it != r.end() && !it->second.empty();
    });
    if (always || used) kept.push_back(column);
  }
  // The header is joined without quoting, which holds as long as no name in `columns()` contains a
  // comma, a double quote or a line break.
  std::string out = fmt::format("{}\r\n", fmt::join(kept, ","));
  for (const auto& r : rows) {
    for (size_t i = 0; i < kept.size(); ++i) {
      // The separator is written even when the row has no such cell, so fields stay under their
      // headings. With Shot and Scene kept, a row without a shot reads "a.mov,/clips,,12".
      if (i) out += ',';
      if (auto it = r.find(std::string(kept[i])); it != r.end())
        out += ingest::trail::csv_field(it->second);
    }
    out += "\r\n";
  }
  return out;
}

std::string utf16le(std::string_view in) {
  // Replacing invalid bytes first is what lets the loop below trust each lead byte and skip
  // validation of its own.
  const std::string text = text::lossy_utf8(in);
  std::string out = "\xFF\xFE";
  // Two output bytes per input byte is an upper bound: one-, two- and three-byte sequences give
  // one unit, four-byte ones give two. The string therefore never grows past this reservation.
  out.reserve(2 + text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t n = 1;
    // The lead byte gives the sequence length and the top bits, and each following byte adds six
    // more. E2 82 AC starts as 0x02, then becomes 0x82 and finally 0x20AC. The tests must run from
    // the highest threshold down, since a four-byte lead also passes the lower ones.
    if (c >= 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    put16(out, cp);
    i += n;
  }
  return out;
}

std::string proposed_name(const fs::path& folder) {
  // A path ending in a separator has an empty last component, so "/cards/A001/" takes its name
  // from the parent path and still gives "A001". A bare root stays empty and gets the fallback
  // below.
  std::string name = files::path_lossy(folder.filename().empty() ? folder.parent_path().filename()
                                                                 : folder.filename());
  if (name.empty() || name == "." || name == "..") name = "Resolve";
  return fmt::format("{} metadata.csv", name);
}

std::expected<size_t, std::string> write_export(const std::vector<project::Bundle>& bundles,
                                                const fs::path& target,
                                                std::shared_ptr<metadata::ExifTool> pool) {
  auto cannot = [&](const std::string& why) {
    return std::unexpected(fmt::format("Cannot write {}: {}", files::path_lossy(target), why));
  };
  // Sized to the bundles up front, so every bundle has a map to pass to `row_of`; without a pool,
  // or without values for a sidecar, it stays empty and the clip's own values stand.
  std::vector<std::map<std::string, std::string>> sidecars(bundles.size());
  if (pool) {
    std::vector<fs::path> paths;
    for (const auto& b : bundles) paths.push_back(b.xmp);
    auto read = metadata::xmp::read_iptc_many(*pool, paths);
    // A failed read ends the export before the target is touched, so no file is written with the
    // sidecar values silently absent.
    if (!read) return cannot(read.error().text());
    // Results are matched to bundles by position, which depends on `paths` having been filled in
    // bundle order.
    for (size_t i = 0; i < bundles.size() && i < read->size(); ++i)
      if ((*read)[i]) sidecars[i] = *(*read)[i];
  }
  std::vector<Row> rows;
  rows.reserve(bundles.size());
  for (size_t i = 0; i < bundles.size(); ++i) rows.push_back(row_of(bundles[i], sidecars[i]));
  fs::path temp = target;
  // "Day 1.csv" becomes "Day 1.csv.tmp" in the same folder, which keeps the final replacement
  // within one directory.
  temp.replace_extension("csv.tmp");
  if (auto w = files::replace_atomically(target, utf16le(csv(rows)), temp); !w)
    return cannot(w.error().text());
  return rows.size();
}

}  // namespace korvel::sheet::resolve
