// Template, capture dates, keywords and the catalogue's round trip through the real ExifTool, on
// sidecars and JPEGs made at test time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/metadata/keywords.hpp"
#include "engine/metadata/xmp.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::metadata::xmp {
namespace {

class RealXmp : public test::RealExifToolTest {
 protected:
  nlohmann::json direct(const std::filesystem::path& file) {
    return RealExifToolTest::direct(file, {"-G1", "-XMP:all"});
  }
  // Saves edits the way the loupe does: changes → assignments → one write.
  void save(const std::filesystem::path& file, const iptc::Values& before,
            const iptc::Values& after) {
    auto w = pool->write(file, iptc::assignments(iptc::changes(before, after)), false);
    ASSERT_TRUE(w) << w.error().text();
  }
};

TEST_F(RealXmp, TemplateFillsOnlyMissingFieldsOfASidecar) {
  const auto xmp = dir / "A001.xmp";
  ASSERT_TRUE(pool->write(xmp, {{"XMP-dc:Creator", "On set"}}, false));
  settings::MetadataTemplate tpl;
  tpl.fields = {{"creator", "Template"},
                {"copyright", "(c) 2026 Korvel Films\nAll rights reserved"},
                {"credit", "  Jane Doe "},
                {"email", "jane@example.com"},
                {"url", ""}};
  auto r = apply_template(*pool, xmp, tpl);
  ASSERT_TRUE(r) << r.error().text();

  auto d = direct(xmp);
  EXPECT_EQ(d.at("XMP-dc:Creator"), "On set");
  EXPECT_EQ(d.at("XMP-dc:Rights"), "(c) 2026 Korvel Films\nAll rights reserved");
  EXPECT_EQ(d.at("XMP-photoshop:Credit"), "Jane Doe");
  EXPECT_EQ(d.at("XMP-iptcCore:CreatorWorkEmail"), "jane@example.com");
  EXPECT_FALSE(d.contains("XMP-iptcCore:CreatorWorkURL"));

  // Applying it again changes nothing and still succeeds.
  ASSERT_TRUE(apply_template(*pool, xmp, tpl));
  EXPECT_EQ(direct(xmp).at("XMP-dc:Creator"), "On set");
}

TEST_F(RealXmp, CaptureDateGoesToBothTags) {
  const auto xmp = dir / "C0001.xmp";
  using namespace std::chrono;
  ASSERT_TRUE(set_capture_date(*pool, xmp, local_days{year{2024} / March / 15} + 14h + 7min + 9s));
  ASSERT_TRUE(set_capture_date(*pool, xmp, local_days{year{2024} / March / 16} + 1h));
  auto d = direct(xmp);
  EXPECT_EQ(d.at("XMP-exif:DateTimeOriginal"), "2024:03:16 01:00:00");
  EXPECT_EQ(d.at("XMP-photoshop:DateCreated"), "2024:03:16 01:00:00");
}

TEST_F(RealXmp, EditedFieldsRoundTripThroughAJpeg) {
  const auto jpg = dir / "IMG_0001.JPG";
  test::write_tiny_jpeg(jpg);
  const iptc::Values edited{{"keywords", "Places|France|Paris; Sunset"},
                            {"creator", "Smith, John;"},
                            {"description", "First line\nSecond line"},
                            {"urgency", "5"},
                            {"scene", "011200"},
                            {"slate_scene", "12A"},
                            {"good_take", "yes"}};
  save(jpg, {}, edited);

  auto d = direct(jpg);
  EXPECT_EQ(d.at("XMP-dc:Subject"), nlohmann::json::array({"Places", "France", "Paris", "Sunset"}));
  EXPECT_EQ(d.at("XMP-lr:HierarchicalSubject"),
            nlohmann::json::array({"Places|France|Paris", "Sunset"}));
  EXPECT_EQ(d.at("XMP-dc:Creator"), "Smith, John");

  auto back = read_iptc(*pool, jpg);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->at("keywords"), "Places|France|Paris; Sunset");
  EXPECT_EQ(back->at("creator"), "Smith, John;");
  EXPECT_EQ(back->at("description"), "First line\nSecond line");
  EXPECT_EQ(back->at("urgency"), "5");
  EXPECT_EQ(back->at("scene"), "011200");     // IPTC scene, first read
  EXPECT_EQ(back->at("slate_scene"), "12A");  // slate scene, second read
  EXPECT_EQ(back->at("good_take"), "True");
  // Saving what was read changes nothing; the single creator stays one creator.
  EXPECT_TRUE(iptc::changes(*back, *back).empty());
  auto more = *back;
  more["title"] = "Dusk";
  save(jpg, *back, more);
  EXPECT_EQ(direct(jpg).at("XMP-dc:Creator"), "Smith, John");

  // Clearing the keywords clears both tags.
  auto cleared = more;
  cleared["keywords"] = "";
  save(jpg, more, cleared);
  auto c = direct(jpg);
  EXPECT_FALSE(c.contains("XMP-dc:Subject"));
  EXPECT_FALSE(c.contains("XMP-lr:HierarchicalSubject"));
}

TEST_F(RealXmp, ReadManyKeepsPathOrderAndSkipsWhatIsNotAFile) {
  const auto jpg = dir / "P1.jpg";
  test::write_tiny_jpeg(jpg);
  ASSERT_TRUE(pool->write(jpg, {{"XMP-dc:Title", "One"}}, false));
  const std::filesystem::path bad = dir.path() / std::string("bad\xff.jpg");
  std::filesystem::copy_file(jpg, bad);

  auto r = read_iptc_many(*pool, {dir.path(), dir / "missing.jpg", jpg, jpg, bad});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_TRUE((*r)[0] && (*r)[0]->empty());
  EXPECT_TRUE((*r)[1] && (*r)[1]->empty());
  ASSERT_TRUE((*r)[2]);
  EXPECT_EQ((*r)[2]->at("title"), "One");
  EXPECT_TRUE((*r)[3] && (*r)[3]->empty());  // the same file again
  EXPECT_FALSE((*r)[4]);                     // unreadable name: an error, not "no metadata"
}

}  // namespace
}  // namespace korvel::metadata::xmp
