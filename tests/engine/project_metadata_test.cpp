/*
 * Checks how ExifTool's tags, given as in-memory JSON, turn into the fields of a Bundle. The small
 * readers (num, text, dims and the number helpers) are tested alone first. The field tests then
 * send one tag set through apply_tags on a fresh bundle and compare the fields that come out,
 * while the sidecar test calls apply_sidecar several times on one bundle, since what an earlier
 * call left behind matters there. The last test covers the choice of an embedded preview by its
 * offset and length tags.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/media/thumbs_preview.hpp"
#include "engine/project/metadata.hpp"

namespace korvel::project {
namespace {

using nlohmann::json;

// The smallest bundle the tag functions are given here: a kind and one path. The kind matters
// because the same tag can count for one kind and be ignored for another, as Lens is for a clip.
Bundle bundle_of(MediaKind kind) {
  Bundle b;
  b.kind = kind;
  b.files = {"/f/X"};
  return b;
}

// Starts from a new bundle on each call, so no case can pass on a value that an earlier case set.
Bundle applied(MediaKind kind, const json& tags) {
  Bundle b = bundle_of(kind);
  apply_tags(b, tags);
  return b;
}

// Both readers trim strings and give nullopt for a missing key or an unusable type. They differ on
// form: num parses "4.5e1" to 45, while text keeps the characters as written.
TEST(ProjectTags, Readers) {
  const json m = {{"n", 3},       {"f", 2.5},     {"t", " 4.5e1 "},        {"bad", "4x"},
                  {"b", true},    {"s", "  "},    {"l", json::array({1})}, {"z", nullptr},
                  {"big", 172.8}, {"plus", "+7"}, {"inf", "inf"}};
  EXPECT_EQ(num(&m, "n"), 3.0);
  EXPECT_EQ(num(&m, "t"), 45.0);
  EXPECT_EQ(num(&m, "plus"), 7.0);
  // The whole string must be a number, so a valid start such as the 4 in "4x" is not enough.
  EXPECT_EQ(num(&m, "bad"), std::nullopt);
  // Common C and C++ number parsers accept "inf"; num must refuse it so that no infinite value
  // reaches a field.
  EXPECT_EQ(num(&m, "inf"), std::nullopt);
  EXPECT_EQ(num(&m, "b"), std::nullopt);
  EXPECT_EQ(num(&m, "missing"), std::nullopt);
  EXPECT_EQ(num(nullptr, "n"), std::nullopt);
  EXPECT_EQ(text(&m, "n"), "3");
  EXPECT_EQ(text(&m, "big"), "172.8");
  EXPECT_EQ(text(&m, "t"), "4.5e1");
  // A string of blanks counts as absent, so it cannot fill a field with empty text.
  EXPECT_EQ(text(&m, "s"), std::nullopt);
  EXPECT_EQ(text(&m, "b"), std::nullopt);
  EXPECT_EQ(text(&m, "l"), std::nullopt);
  EXPECT_EQ(text(&m, "z"), std::nullopt);

  using D = std::optional<std::pair<uint32_t, uint32_t>>;
  // The separator is a lower-case x or blanks, with blanks allowed around the x. Whatever follows
  // the second number is ignored, as the 9 below shows.
  EXPECT_EQ(dims("6000x4000"), (D{{6000, 4000}}));
  EXPECT_EQ(dims("6000 4000"), (D{{6000, 4000}}));
  EXPECT_EQ(dims(" 6000 x 4000 "), (D{{6000, 4000}}));
  EXPECT_EQ(dims("+6000x4000 9"), (D{{6000, 4000}}));
  EXPECT_EQ(dims("6000X4000"), D{});
  EXPECT_EQ(dims("6000"), D{});
  // 4294967296 is 2^32, one more than uint32_t holds; the pair is refused, not wrapped to a height
  // of 0.
  EXPECT_EQ(dims("6000x4294967296"), D{});
  EXPECT_EQ(shortest(24.0), "24");
  EXPECT_EQ(shortest(2.8), "2.8");
  // Large values are written out in full, without an exponent.
  EXPECT_EQ(shortest(1e20), "100000000000000000000");
  // Out-of-range values clamp to the ends of uint32_t and fractions are cut off. The clamp has to
  // come before the cast, because converting an out-of-range double to an integer is undefined in
  // C++.
  EXPECT_EQ(to_u32(-1), 0u);
  EXPECT_EQ(to_u32(5e9), 4294967295u);
  EXPECT_EQ(to_u32(3.9), 3u);
}

// One photo with out-of-range, incomplete and clip-only tags mixed in, to show that they are
// clamped, dropped or ignored without disturbing the good ones.
TEST(ProjectFields, PhotoFields) {
  const json tags = {{"SourceFile", "/f/X"},
                     {"DateTimeOriginal", "2024:05:01 10:00:00"},
                     {"Make", "SONY"},
                     {"Originator", "Rec"},
                     {"InternalSerialNumber", "12 34 56"},
                     {"Lens", "24 70 2.8 2.8"},
                     {"FocalLength", 33},
                     {"FNumber", 8},
                     {"ISO", 4000},
                     {"ExposureTime", 0.02},
                     {"GPSLatitude", 1.5},
                     {"Orientation", 9},
                     {"Rating", 7},
                     {"PreviewImageSize", "1616x1080"},
                     {"ImageWidth", 6000},
                     {"ImageHeight", 4000},
                     {"ImageSize", "6000 4000"},
                     {"ColorSpace", 65535},
                     {"InteropIndex", " R98 "},
                     {"PreviewImageStart", 100},
                     {"PreviewImageLength", 2000},
                     {"Duration", 5},
                     {"BwfxmlCircled", "TRUE"}};
  const Bundle b = applied(MediaKind::Raw, tags);
  EXPECT_TRUE(b.captured);
  EXPECT_EQ(b.exif.make, "SONY");
  // With no model tag present, Originator fills the model.
  EXPECT_EQ(b.exif.model, "Rec");
  // Each decimal number becomes one two-digit hex byte: 12 is 0c, 34 is 22 and 56 is 38.
  EXPECT_EQ(b.exif.serial, "0c2238");
  // The four numbers are shortest and longest focal length, then the aperture at each. Equal
  // apertures are written once.
  EXPECT_EQ(b.exif.lens, "24-70mm f/2.8");
  EXPECT_EQ(b.exif.focal_length, 33.0f);
  EXPECT_EQ(b.exif.aperture, 8.0f);
  EXPECT_EQ(b.exif.iso, 4000u);
  EXPECT_EQ(b.exif.exposure_time, 0.02);
  EXPECT_FALSE(b.exif.gps);  // the longitude is missing
  // Orientation 9 is clamped to 8, the highest EXIF value, and the rating of 7 below to 5.
  EXPECT_EQ(b.orientation, 8);
  EXPECT_EQ(b.rating, 5);
  // PreviewImageSize wins over ImageWidth and ImageHeight, which serve as the preview size when it
  // is absent (see SmallRules).
  EXPECT_EQ(b.exif.preview_size, (std::pair<uint32_t, uint32_t>{1616, 1080}));
  EXPECT_EQ(b.exif.image_size, (std::pair<uint32_t, uint32_t>{6000, 4000}));
  EXPECT_EQ(b.exif.color_space, media::color::Space::AdobeRgb);
  EXPECT_EQ(b.preview, (std::pair<uint64_t, uint64_t>{100, 2000}));
  EXPECT_FALSE(b.duration);  // a photo's duration is not touched
  EXPECT_TRUE(b.circled);
  // The clip details stay at their defaults for a photo, although the circled flag, which lives on
  // the bundle itself, was taken.
  EXPECT_EQ(b.media, MediaInfo{});
}

// One rule per row, each on its own JPEG bundle.
TEST(ProjectFields, SmallRules) {
  struct Case {
    json tags;
    std::function<void(const Bundle&)> check;
  };
  auto serial = [](const char* want) {
    return [want](const Bundle& b) { EXPECT_EQ(b.exif.serial, want); };
  };
  // A serial is turned to hex only when it is several numbers that each fit a byte. "0255 0001"
  // gives ff01, but "300 12" stays as it is because 300 is above 255, and so does a lone "1234".
  // SerialNumber, when present, wins over the internal one. A Lens value that is not four numbers
  // is also kept as written. For BwfxmlCircled only the boolean or the word true counts, not 1 or
  // "yes".
  const Case cases[] = {
      {{{"InternalSerialNumber", "1234"}}, serial("1234")},
      {{{"InternalSerialNumber", "300 12"}}, serial("300 12")},
      {{{"InternalSerialNumber", "+1 2"}}, serial("0102")},
      {{{"InternalSerialNumber", "0255 0001"}}, serial("ff01")},
      {{{"InternalSerialNumber", "99999999999 1"}}, serial("99999999999 1")},
      {{{"SerialNumber", 42}, {"InternalSerialNumber", "1 2"}}, serial("42")},
      {{{"Lens", "18 55 3.5 5.6"}},
       [](const Bundle& b) { EXPECT_EQ(b.exif.lens, "18-55mm f/3.5-5.6"); }},
      {{{"Lens", "50 50 1.8 1.8"}}, [](const Bundle& b) { EXPECT_EQ(b.exif.lens, "50mm f/1.8"); }},
      {{{"Lens", "EF50mm f/1.8 STM"}},
       [](const Bundle& b) { EXPECT_EQ(b.exif.lens, "EF50mm f/1.8 STM"); }},
      {{{"Orientation", 0}}, [](const Bundle& b) { EXPECT_EQ(b.orientation, 1); }},
      {{}, [](const Bundle& b) { EXPECT_EQ(b.orientation, 1); }},
      {{{"Orientation", 6}}, [](const Bundle& b) { EXPECT_EQ(b.orientation, 6); }},
      {{{"Rating", -1}}, [](const Bundle& b) { EXPECT_EQ(b.rating, 0); }},
      {{{"Rating", "3"}}, [](const Bundle& b) { EXPECT_EQ(b.rating, 3); }},
      {{{"Rating", 4.7}}, [](const Bundle& b) { EXPECT_EQ(b.rating, 4); }},
      {{{"BwfxmlCircled", "yes"}}, [](const Bundle& b) { EXPECT_FALSE(b.circled); }},
      {{{"BwfxmlCircled", 1}}, [](const Bundle& b) { EXPECT_FALSE(b.circled); }},
      {{{"BwfxmlCircled", true}}, [](const Bundle& b) { EXPECT_TRUE(b.circled); }},
      {{{"ImageWidth", 10}, {"ImageHeight", 20}},
       [](const Bundle& b) {
         // No PreviewImageSize here, so the picture's own width and height stand in.
         EXPECT_EQ(b.exif.preview_size, (std::pair<uint32_t, uint32_t>{10, 20}));
       }},
      {{{"GPSLatitude", -1.5}, {"GPSLongitude", "2.25"}},
       [](const Bundle& b) {
         // Signs are kept and a numeric string is as good as a number, but both coordinates are
         // needed.
         EXPECT_EQ(b.exif.gps, (std::pair<double, double>{-1.5, 2.25}));
       }},
  };
  for (const auto& c : cases) c.check(applied(MediaKind::Jpeg, c.tags));
  // A clip with only a Lens tag has no lens.
  EXPECT_FALSE(applied(MediaKind::Video, {{"Lens", "24 70 2.8 2.8"}}).exif.lens);
}

// Gives several sources for one field at once, so the expected values also pin down which tag
// wins.
TEST(ProjectFields, ClipFields) {
  const json tags = {{"Make", "Own"},
                     {"Model", "M"},
                     {"CameraModel", "Cam"},
                     {"DeviceManufacturer", "Dev"},
                     {"ZcamCameraIso", 800},
                     {"LensType", "Lens A"},
                     {"Duration", 100},
                     {"VideoFrameRate", 23.976},
                     {"Description", "zTRK2=Boom\nzTRK1=Lav"},
                     {"AppleProappsScene", "12A"},
                     {"BwfxmlTake", 3},
                     {"_StartTimecode", "01:00:00;00"},
                     {"ZcamCameraShutterAngle", 172.8},
                     {"CameraNumber", "A"},
                     {"OriginatorReference", "REF"},
                     {"BwfxmlTape", "T1"},
                     {"BwfxmlProject", "Film"},
                     {"BwfxmlNote", "note"},
                     {"SampleRate", 48000},
                     {"NumChannels", 0},
                     {"BitsPerSample", 32},
                     {"Encoding", 3},
                     {"ImageWidth", 3840},
                     {"ImageHeight", 2160}};
  const Bundle b = applied(MediaKind::Video, tags);
  // DeviceManufacturer goes before Make, and CameraModel before Model.
  EXPECT_EQ(b.exif.make, "Dev");
  EXPECT_EQ(b.exif.model, "Cam");
  EXPECT_EQ(b.exif.iso, 800u);
  EXPECT_EQ(b.exif.lens, "Lens A");
  EXPECT_EQ(b.duration, 100.0);
  const MediaInfo& m = b.media;
  EXPECT_EQ(m.fps, 23.976);
  // Names are ordered by the number in zTRKn, not by their place in Description, where track 2
  // comes first.
  EXPECT_EQ(m.track_names, (std::vector<std::string>{"Lav", "Boom"}));
  EXPECT_EQ(m.scene, "12A");
  EXPECT_EQ(m.take, "3");
  EXPECT_EQ(m.start_timecode, "01:00:00;00");
  // A bare number gets the degree sign; the strings "1/50" and "180°" tried below pass unchanged.
  EXPECT_EQ(m.shutter_angle, "172.8°");
  EXPECT_EQ(m.camera_label, "A");
  EXPECT_EQ(m.originator_reference, "REF");
  EXPECT_EQ(m.reel, "T1");
  EXPECT_EQ(m.production, "Film");
  EXPECT_EQ(m.note, "note");
  EXPECT_EQ(m.sample_rate, 48000u);
  // Zero channels is kept as a value, unlike a zero sample rate, frame rate or duration, which
  // count as absent in the audio case below.
  EXPECT_EQ(m.channels, 0u);
  // The flag marks floating-point samples: Encoding 3 is the WAVE format code for IEEE float.
  // Without that tag, the 24-bit case below gives false.
  EXPECT_EQ(m.bit_depth, (std::pair<uint32_t, bool>{32, true}));
  EXPECT_EQ(m.resolution, (std::pair<uint32_t, uint32_t>{3840, 2160}));

  auto angle = [](json v) {
    return applied(MediaKind::Video, {{"ZcamCameraShutterAngle", v}}).media.shutter_angle;
  };
  EXPECT_EQ(angle(180), "180°");
  EXPECT_EQ(angle("1/50"), "1/50");
  EXPECT_EQ(angle("180°"), "180°");

  const Bundle z = applied(MediaKind::Audio, {{"VideoFrameRate", 0},
                                              {"SampleRate", 0},
                                              {"BitsPerSample", 24},
                                              {"Duration", 0},
                                              {"AppleProappsImageTIFFModel", "T"}});
  EXPECT_FALSE(z.media.fps);
  EXPECT_FALSE(z.media.sample_rate);
  EXPECT_FALSE(z.duration);
  EXPECT_EQ(z.media.bit_depth, (std::pair<uint32_t, bool>{24, false}));
  EXPECT_EQ(z.exif.model, "T");
}

// The three calls build on each other, so their order matters. The values set first show what a
// sidecar replaces and what it leaves alone.
TEST(ProjectFields, Sidecar) {
  Bundle b = bundle_of(MediaKind::Video);
  b.rating = 2;
  b.label = 3;
  apply_sidecar(b, {{"Rating", 4},
                    {"Label", "Purple"},
                    {"Orientation", 3},
                    {"TakeNumber", 3},
                    {"Good", "True"},
                    {"Scene", " 1 "}});
  EXPECT_EQ(b.rating, 4);
  EXPECT_EQ(b.label, 5);
  EXPECT_EQ(b.orientation, 3);
  EXPECT_EQ(b.slate, (Slate{"1", "3", true}));
  // An unknown label name clears the label to 0, while the absent Rating leaves 4 in place. The
  // slate is replaced as a whole: scene "1" and take "3" are gone because this sidecar does not
  // name them.
  apply_sidecar(b, {{"Label", "Orange"}, {"Good", false}});
  EXPECT_EQ(b.label, 0);
  EXPECT_EQ(b.rating, 4);
  EXPECT_EQ(b.slate, (Slate{std::nullopt, std::nullopt, false}));
  b.label = 2;
  apply_sidecar(b, {{"Good", "no"}});
  // Without a Label tag the label is kept, in contrast to the unknown name above.
  EXPECT_EQ(b.label, 2);
  EXPECT_EQ(b.slate.good_take, false);
}

TEST(ThumbsLargestPreview, Pairs) {
  using P = std::optional<std::pair<uint64_t, uint64_t>>;
  auto pick = [](json j) { return media::thumbs::largest_preview(&j); };
  EXPECT_EQ(media::thumbs::largest_preview(nullptr), P{});
  // A pair of length 0 is no candidate, even though its offset is valid.
  EXPECT_EQ(pick({{"PreviewImageStart", 10},
                  {"PreviewImageLength", 0},
                  {"JpgFromRawStart", 20},
                  {"JpgFromRawLength", 2000000}}),
            (P{{20, 2000000}}));
  // At equal lengths JpgFromRaw is chosen over PreviewImage.
  EXPECT_EQ(pick({{"PreviewImageStart", 10},
                  {"PreviewImageLength", 2000000},
                  {"JpgFromRawStart", 20},
                  {"JpgFromRawLength", 2000000}}),
            (P{{20, 2000000}}));
  EXPECT_EQ(pick({{"ThumbnailOffset", " +1234 "}, {"ThumbnailLength", "99"}}), (P{{1234, 99}}));
  // Offsets must be whole, non-negative numbers; a string with trailing letters, -1 and 1.5 each
  // rule out their pair.
  EXPECT_EQ(pick({{"ThumbnailOffset", "12a"}, {"ThumbnailLength", 5}}), P{});
  EXPECT_EQ(pick({{"ThumbnailOffset", -1}, {"ThumbnailLength", 5}}), P{});
  EXPECT_EQ(pick({{"ThumbnailOffset", 1.5}, {"ThumbnailLength", 5}}), P{});
  // The largest accepted length is 64 MiB: 64 * 1024 * 1024 = 67108864. One byte more is refused.
  EXPECT_EQ(pick({{"OtherImageStart", 1}, {"OtherImageLength", 67108865}}), P{});
  EXPECT_EQ(pick({{"OtherImageStart", 1}, {"OtherImageLength", 67108864}}), (P{{1, 67108864}}));
}

}  // namespace
}  // namespace korvel::project
