// The IPTC/XMP catalogue, the keyword and list helpers, and the JSON-to-values conversion.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/metadata/iptc.hpp"
#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"

namespace korvel::metadata::iptc {
namespace {

using V = std::vector<std::string>;
using nlohmann::json;

// Keeps the order of the section's fields, so comparing with a list also checks the order in which
// they are shown.
std::vector<std::string> labels(const Section& s) {
  std::vector<std::string> out;
  for (const auto& f : s.fields) out.emplace_back(f.label);
  return out;
}

TEST(Catalogue, FieldsAndLookup) {
  // ASSERT stops the test here when the count is wrong, since front and back on an empty list
  // would be undefined.
  ASSERT_EQ(fields().size(), 39u);
  EXPECT_EQ(fields().front().key, "description");
  EXPECT_EQ(fields().back().key, "note");
  // Lookup is case-sensitive and gives null for an unknown key, so callers must test the pointer
  // before using it.
  EXPECT_EQ(field("Keywords"), nullptr);
  EXPECT_EQ(field(""), nullptr);
  EXPECT_EQ(field("rating"), nullptr);
  ASSERT_NE(field("reel"), nullptr);
  EXPECT_EQ(field("reel")->label, "Reel");
  // The trailing # is ExifTool's way to ask for the raw number instead of its printed wording.
  EXPECT_EQ(field("urgency")->tag, "XMP-photoshop:Urgency#");
  EXPECT_TRUE(field("keywords")->list && field("keywords")->multiline);
  // The flat catalogue carries no pairing. The flag appears on the fields that sections() hands
  // out, because it depends on which field comes next in that media type's list.
  for (const auto& f : fields()) EXPECT_FALSE(f.pairs_with_next) << f.key;
  int production = 0;
  for (const auto& f : fields()) production += is_production(f.key);
  EXPECT_EQ(production, 8);
  EXPECT_FALSE(is_production("scene"));  // the IPTC scene is not the slate's
  EXPECT_TRUE(is_production("slate_scene"));
}

TEST(Catalogue, SectionsPerMediaType) {
  auto photo = sections(MediaType::Photo);
  ASSERT_EQ(photo.size(), 5u);
  EXPECT_EQ(photo[0].title, "Image content");
  EXPECT_EQ(photo[1].title, "Image preferences");
  for (const auto& s : photo) EXPECT_NE(s.key, "production");

  // Audio has one section more than photo, with production in front, which moves the content
  // section to index 1.
  auto audio = sections(MediaType::Audio);
  ASSERT_EQ(audio.size(), 6u);
  EXPECT_EQ(audio[0].key, "production");
  EXPECT_EQ(audio[0].note, "from file · saved to sidecar");
  EXPECT_EQ(labels(audio[0]), (V{"Project", "Scene", "Take", "Tape", "Circled take", "Note"}));
  // The flag sits on the first field of a pair: Scene at index 1 is joined with Take at index 2.
  EXPECT_TRUE(audio[0].fields[1].pairs_with_next);
  EXPECT_EQ(audio[0].fields[3].tag, "XMP-xmpDM:TapeName");
  EXPECT_EQ(audio[1].title, "Content");

  auto video = sections(MediaType::Video);
  ASSERT_EQ(video.size(), 6u);
  EXPECT_EQ(labels(video[0]), (V{"Scene", "Shot", "Take", "Reel", "Camera ID", "Note"}));
  std::vector<bool> pairs;
  for (const auto& f : video[0].fields) pairs.push_back(f.pairs_with_next);
  // Read against the labels above, this joins Scene with Shot and Take with Reel, and leaves
  // Camera ID and Note alone.
  EXPECT_EQ(pairs, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(video[4].fields.size(), 8u);  // Creator/Contact
}

TEST(Catalogue, Normalize) {
  // A list without a semicolon is split at its commas, so "Ann, Bob" is two people. One semicolon
  // anywhere makes commas part of the names, as in "Smith, John; Ann". Keywords also lose repeats
  // and the spaces around "|".
  struct Case {
    const char* key;
    const char* in;
    const char* out;
  } cases[] = {
      {"good_take", "  YES ", "True"},
      {"good_take", "1", "True"},
      {"good_take", "no", "False"},
      {"good_take", "0", "False"},
      {"good_take", "   ", ""},
      {"creator", "Ann, Bob", "Ann; Bob"},
      {"creator", "Smith, John; Ann", "Smith, John; Ann"},
      {"creator", "Smith, John;", "Smith, John;"},  // one item with a comma stays one item
      {"creator", " ; ", ""},
      {"keywords", "b; a; b", "b; a"},
      {"keywords", "Places | France", "Places|France"},
      {"title", "  Title  ", "Title"},
  };
  // The lookup result is dereferenced unchecked, so the keys in the table must exist in the
  // catalogue.
  for (const auto& c : cases) EXPECT_EQ(normalize(*field(c.key), c.in), c.out) << c.key << c.in;
}

TEST(Catalogue, Changes) {
  // A flag that was never set equals "False", so nothing needs writing. Going from "True" to "no"
  // further down is a real change and writes "False".
  EXPECT_TRUE(changes({}, {{"good_take", "False"}}).empty());
  EXPECT_TRUE(changes({{"title", "A"}}, {{"title", "  A "}}).empty());
  // A key missing from the new values means the field was cleared, which is passed on as an empty
  // string.
  EXPECT_EQ(changes({{"title", "A"}}, {}), (Values{{"title", ""}}));
  // Keys outside the catalogue are dropped without an error.
  EXPECT_TRUE(changes({}, {{"rating", "5"}}).empty());
  EXPECT_EQ(changes({{"good_take", "True"}}, {{"good_take", "no"}}),
            (Values{{"good_take", "False"}}));
  EXPECT_EQ(changes({{"creator", "Ann"}}, {{"creator", "Ann, Bob"}, {"city", "Oslo"}}),
            (Values{{"city", "Oslo"}, {"creator", "Ann; Bob"}}));
}

TEST(Keywords, SplitCleanAddJoinLabel) {
  // Commas separate only when the text has no semicolon. Splitting drops empty items but keeps
  // repeats; add_keyword is what removes those.
  EXPECT_EQ(split_list("a, b;c"), (V{"a, b", "c"}));
  EXPECT_EQ(split_list("a,,b"), (V{"a", "b"}));
  EXPECT_EQ(split_list(" ; "), V{});
  EXPECT_EQ(split_list("x; x"), (V{"x", "x"}));
  EXPECT_EQ(clean_keyword("  Places | | France  "), "Places|France");
  EXPECT_EQ(clean_keyword("|"), "");

  // A keyword is cleaned before it is compared, so " Paris " is a repeat and " | " is empty and
  // skipped. Case counts, so "paris" is a second entry.
  V list{"Paris"};
  add_keyword(list, "paris");
  add_keyword(list, " Paris ");
  add_keyword(list, " | ");
  EXPECT_EQ(list, (V{"Paris", "paris"}));
  V more;
  add_keywords(more, "b; a; b");
  EXPECT_EQ(more, (V{"b", "a"}));

  // The closing semicolon keeps a lone name in one piece: without it split_list would cut "Smith,
  // John" at the comma. With two items the separator is already there and none is added.
  EXPECT_EQ(join_keywords({"Smith, John"}), "Smith, John;");
  EXPECT_EQ(join_keywords({"a", "b, c"}), "a; b, c");
  EXPECT_EQ(join_keywords({}), "");
  for (const V& items : {V{"Smith, John"}, V{"a", "b, c"}, V{"x"}})
    EXPECT_EQ(split_list(join_list(items)), items);
  EXPECT_EQ(keyword_label("Places|France"), "Places \u203A France");
}

TEST(Keywords, FromFlatAndHierarchical) {
  // Flat keywords that are levels of a hierarchical path are covered by that path and dropped;
  // Sunset belongs to none and stays, after the paths.
  EXPECT_EQ(keywords_from({"Places", "France", "Paris", "Sunset"}, {"Places|France|Paris"}),
            (V{"Places|France|Paris", "Sunset"}));
  EXPECT_EQ(keywords_from({"A", "A", " B "}, {}), (V{"A", "B"}));
  EXPECT_EQ(keywords_from({}, {" X | Y ", "X|Y"}), (V{"X|Y"}));
}

TEST(Keywords, Suggest) {
  // The text may match anywhere and in either case: "par" is found inside Comparison, and "FR" in
  // the lower level of Places|France.
  const V known{"Paris", "Places|France", "Comparison"};
  EXPECT_EQ(suggest(known, {}, "par"), (V{"Paris", "Comparison"}));
  EXPECT_EQ(suggest(known, {}, "FR"), (V{"Places|France"}));
  EXPECT_EQ(suggest(known, {"Paris"}, "par"), (V{"Comparison"}));
  EXPECT_EQ(suggest(known, {}, "   "), V{});
  V many;
  for (int i = 0; i < 20; ++i) many.push_back("k" + std::to_string(i));
  // Twenty keywords match, but the list stops at eight.
  EXPECT_EQ(suggest(many, {}, "k").size(), 8u);
}

TEST(Keywords, Assignments) {
  using W = std::vector<std::pair<std::string, std::string>>;
  // Keywords go to two tags: the flat one gets every level as its own entry, the hierarchical one
  // gets whole paths. An empty value below clears both, so they cannot drift apart.
  EXPECT_EQ(assignments({{"keywords", "Places|France; Sunset"}}),
            (W{{"XMP-dc:Subject", "Places"},
               {"XMP-dc:Subject", "France"},
               {"XMP-dc:Subject", "Sunset"},
               {"XMP-lr:HierarchicalSubject", "Places|France"},
               {"XMP-lr:HierarchicalSubject", "Sunset"}}));
  EXPECT_EQ(assignments({{"keywords", ""}}),
            (W{{"XMP-dc:Subject", ""}, {"XMP-lr:HierarchicalSubject", ""}}));
  EXPECT_EQ(assignments({{"creator", "Ann; Bob"}}),
            (W{{"XMP-dc:Creator", "Ann"}, {"XMP-dc:Creator", "Bob"}}));
  EXPECT_EQ(assignments({{"creator", "Smith, John;"}}), (W{{"XMP-dc:Creator", "Smith, John"}}));
  EXPECT_EQ(assignments({{"title", "   "}, {"rating", "3"}}), (W{{"XMP-dc:Title", ""}}));
}

TEST(XmpValues, ItemsAndFieldValues) {
  // JSON null means no items at all, and a single value counts as a list of one. Numbers and
  // booleans become text.
  EXPECT_EQ(xmp::value_items(json()), V{});
  EXPECT_EQ(xmp::value_items(json::array({"a", 3, true})), (V{"a", "3", "true"}));
  EXPECT_EQ(xmp::value_items(json(5)), V{"5"});
  EXPECT_EQ(xmp::value_items(json("x")), V{"x"});

  const json obj = {{"SourceFile", "/a.xmp"},
                    {"Creator", json::array({"Ann", "Bob"})},
                    {"Subject", json::array({"Places", "France", "Sunset"})},
                    {"HierarchicalSubject", json::array({"Places|France"})},
                    {"Urgency", 5},
                    {"Title", "  "},
                    {"Scene", json::array({"011200"})}};
  auto v = xmp::iptc_values(obj, section_fields());
  // SourceFile is no catalogue field and the blank title counts as unset, so neither appears. The
  // flat subjects are merged with the path as in keywords_from.
  EXPECT_EQ(v, (Values{{"creator", "Ann; Bob"},
                       {"keywords", "Places|France; Sunset"},
                       {"scene", "011200"},
                       {"urgency", "5"}}));
}

// One creator whose name holds a comma survives a read, an unchanged save and a real edit.
TEST(XmpValues, ListItemWithCommaStaysOneItem) {
  const json obj = {{"Creator", json::array({"Smith, John"})}};
  auto read = xmp::iptc_values(obj, fields());
  ASSERT_EQ(read.at("creator"), "Smith, John;");
  EXPECT_TRUE(changes(read, read).empty());
  auto edited = read;
  edited["title"] = "New";
  auto writes = assignments(changes(read, edited));
  // Only the edited title is written; the creator compares equal in its stored form and is left
  // out.
  EXPECT_EQ(writes, (std::vector<std::pair<std::string, std::string>>{{"XMP-dc:Title", "New"}}));
  auto all = assignments({{"creator", read.at("creator")}});
  EXPECT_EQ(all.size(), 1u);
}

}  // namespace
}  // namespace korvel::metadata::iptc
