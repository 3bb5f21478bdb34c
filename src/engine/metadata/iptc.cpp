/*
 * Keeps one constant table of field rows and answers lookups from it, cuts it into the editor's
 * sections and compares two sets of values against it. Row order carries meaning: the spans split
 * the table at a fixed index, and the sections pick their rows by number. An edit goes through
 * changes, which brings both sides to canonical form with the keyword helpers and keeps the rows
 * that differ; assignments can then turn the result into tag writes. Nothing here is mutable, so
 * no order of calls is needed.
 */
#include "engine/metadata/iptc.hpp"

#include <array>

#include "engine/metadata/keywords.hpp"
#include "engine/util/text.hpp"

namespace korvel::metadata::iptc {

namespace {

// These helpers fill Field by position. A new bool in the middle of Field would shift the flags
// they set without a compile error.
constexpr Field plain(std::string_view k, std::string_view l, std::string_view t) {
  return Field{k, l, t};
}
constexpr Field multi(std::string_view k, std::string_view l, std::string_view t) {
  return Field{k, l, t, true};
}
constexpr Field listf(std::string_view k, std::string_view l, std::string_view t, bool m = false) {
  return Field{k, l, t, m, true};
}
// The flag set here is the fifth, digits_only. It concerns typing; normalize does not look at it.
constexpr Field digits(std::string_view k, std::string_view l, std::string_view t) {
  return Field{k, l, t, false, false, false, false, true};
}
constexpr Field yesno(std::string_view k, std::string_view l, std::string_view t) {
  return Field{k, l, t, false, false, true};
}

// Keys are unique but labels are not ("City" and "Country" occur twice), so rows are looked up by
// key. The size must match the rows: too many do not compile, while too few leave blank rows at
// the end, which would count as production fields.
constexpr std::array<Field, 39> kFields{
    // Image content (1–10)
    multi("description", "Description/caption", "XMP-dc:Description"),
    multi("alt_text", "Alt text", "XMP-iptcCore:AltTextAccessibility"),
    multi("ext_description", "Extended description", "XMP-iptcCore:ExtDescrAccessibility"),
    plain("caption_writer", "Description writers", "XMP-photoshop:CaptionWriter"),
    multi("headline", "Headline", "XMP-photoshop:Headline"),
    listf("keywords", "Keywords", "XMP-dc:Subject", true),
    listf("persons", "Persons shown", "XMP-iptcExt:PersonInImage", true),
    listf("org_name", "Featured org. name", "XMP-iptcExt:OrganisationInImageName"),
    listf("org_code", "Featured org. code", "XMP-iptcExt:OrganisationInImageCode"),
    listf("scene", "IPTC scene", "XMP-iptcCore:Scene"),
    // Image preferences (11–14)
    plain("title", "Title", "XMP-dc:Title"),
    multi("instructions", "Instructions", "XMP-photoshop:Instructions"),
    plain("urgency", "Urgency", "XMP-photoshop:Urgency#"),
    plain("category", "Category", "XMP-photoshop:Category"),
    // Location (15–19)
    plain("sublocation", "Sublocation", "XMP-iptcCore:Location"),
    plain("city", "City", "XMP-photoshop:City"),
    plain("state", "State/Province", "XMP-photoshop:State"),
    plain("country", "Country", "XMP-photoshop:Country"),
    plain("country_code", "Country code", "XMP-iptcCore:CountryCode"),
    // Creator/Contact (20–27)
    listf("creator", "Creator", "XMP-dc:Creator"),
    plain("job_title", "Job title", "XMP-photoshop:AuthorsPosition"),
    multi("address", "Address", "XMP-iptcCore:CreatorAddress"),
    plain("creator_city", "City", "XMP-iptcCore:CreatorCity"),
    plain("creator_country", "Country", "XMP-iptcCore:CreatorCountry"),
    plain("email", "Email", "XMP-iptcCore:CreatorWorkEmail"),
    plain("url", "URL", "XMP-iptcCore:CreatorWorkURL"),
    plain("phone", "Phone", "XMP-iptcCore:CreatorWorkTelephone"),
    // Copyright (28–31)
    multi("copyright", "Copyright notice", "XMP-dc:Rights"),
    plain("credit", "Credit", "XMP-photoshop:Credit"),
    plain("source", "Source", "XMP-photoshop:Source"),
    multi("usage_terms", "Rights usage terms", "XMP-xmpRights:UsageTerms"),
    // Production (32–39)
    plain("production", "Project", "XMP-xmpDM:ProjectName"),
    plain("slate_scene", "Scene", "XMP-xmpDM:Scene"),
    plain("slate_shot", "Shot", "XMP-xmpDM:ShotName"),
    digits("slate_take", "Take", "XMP-xmpDM:TakeNumber"),
    plain("reel", "Reel", "XMP-xmpDM:TapeName"),
    plain("camera_label", "Camera ID", "XMP-xmpDM:CameraLabel"),
    yesno("good_take", "Circled take", "XMP-xmpDM:Good"),
    multi("note", "Note", "XMP-xmpDM:LogComment"),
};

// Index 31 is row 32, the first production row. A row added above it moves this number and the row
// numbers used in sections.
constexpr size_t kSectionEnd = 31;

// rows(11, 14) copies indexes 10 to 13, title to category. The end iterator is exclusive, so last
// is not reduced by one. The caller keeps first at 1 or more and last within the table.
std::vector<Field> rows(size_t first, size_t last) {  // 1-based, inclusive
  return {kFields.begin() + static_cast<ptrdiff_t>(first - 1),
          kFields.begin() + static_cast<ptrdiff_t>(last)};
}

// The key must be in kFields, since the lookup is dereferenced without a test. The row is a copy,
// so pairing and label stay out of the shared table. The label is kept as a view and must outlive
// the section, as a literal does.
Field production_row(std::string_view key, bool pairs = false, std::string_view label = {}) {
  Field f = *field(key);
  f.pairs_with_next = pairs;
  if (!label.empty()) f.label = label;
  return f;
}

}  // namespace

std::span<const Field> fields() {
  return kFields;
}
std::span<const Field> section_fields() {
  return std::span(kFields).first(kSectionEnd);
}
std::span<const Field> production_fields() {
  return std::span(kFields).subspan(kSectionEnd);
}

const Field* field(std::string_view key) {
  for (const auto& f : kFields)
    if (f.key == key) return &f;
  return nullptr;
}

std::vector<Section> sections(MediaType type) {
  std::vector<Section> out;
  const bool photo = type == MediaType::Photo;
  if (type == MediaType::Video) {
    // Pairing follows the order of this list: scene stands beside shot, and take beside reel.
    // Moving a row changes its partner.
    out.push_back({"production",
                   "Production",
                   "from file · saved to sidecar",
                   {production_row("slate_scene", true), production_row("slate_shot"),
                    production_row("slate_take", true), production_row("reel"),
                    production_row("camera_label"), production_row("note")}});
  } else if (type == MediaType::Audio) {
    out.push_back({"production",
                   "Production",
                   "from file · saved to sidecar",
                   {production_row("production"), production_row("slate_scene", true),
                    production_row("slate_take"), production_row("reel", false, "Tape"),
                    production_row("good_take"), production_row("note")}});
  }
  out.push_back({"content", photo ? "Image content" : "Content", "", rows(1, 10)});
  out.push_back({"preferences", photo ? "Image preferences" : "Preferences", "", rows(11, 14)});
  out.push_back({"location", "Location", "", rows(15, 19)});
  out.push_back({"creator", "Creator/Contact", "", rows(20, 27)});
  out.push_back({"copyright", "Copyright", "", rows(28, 31)});
  return out;
}

// The keywords row is also flagged as a list, so its test must come before the general list
// branch. For "b, a, b" the keyword branch gives "b; a", while the list branch would keep the
// duplicate and give "b; a; b".
std::string normalize(const Field& f, std::string_view value) {
  if (f.boolean) {
    std::string v = text::ascii_lower(text::trim(value));
    if (v.empty()) return {};
    // Case does not matter, so " YES " gives "True". Other non-empty text, such as "no" or "0",
    // gives "False".
    return (v == "1" || v == "yes" || v == "true") ? "True" : "False";
  }
  if (f.key == "keywords") {
    std::vector<std::string> list;
    add_keywords(list, value);
    return join_keywords(list);
  }
  if (f.list) return join_list(split_list(value));
  return std::string(text::trim(value));
}

// Both sides are normalized first, so a list field going from "a,b" to "a; b" is no change. A key
// absent from a map reads as empty, so a removed value appears in the result with an empty text.
Values changes(const Values& before, const Values& after) {
  Values out;
  auto get = [](const Values& m, std::string_view k) -> std::string_view {
    auto it = m.find(std::string(k));
    return it == m.end() ? std::string_view{} : std::string_view(it->second);
  };
  for (const auto& f : kFields) {
    const std::string a = normalize(f, get(before, f.key));
    std::string b = normalize(f, get(after, f.key));
    // For a yes/no field, no value and "False" are the same answer.
    auto same_as = [&](const std::string& x) { return f.boolean && x == "False" ? "" : x; };
    // "False" is folded into empty for the comparison only. Going from "True" to "False" stores
    // "False", and going from empty to "False" stores nothing.
    if (same_as(a) == same_as(b)) continue;
    out.emplace(std::string(f.key), std::move(b));
  }
  return out;
}

bool is_production(std::string_view key) {
  for (const auto& f : production_fields())
    if (f.key == key) return true;
  return false;
}

}  // namespace korvel::metadata::iptc
