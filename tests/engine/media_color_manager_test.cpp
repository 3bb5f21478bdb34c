// The colour manager: which source a picture is converted from, one transform per distinct source
// however many pictures share it, corrupt profiles left alone without a word, the settings flags,
// when an update empties the cache, many threads at once, and the converted pixels against
// LittleCMS's own transicc.
#include "engine/media/color_manager.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "engine/util/log.hpp"
#include "support/child_process.hpp"
#include "support/media_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvel::media::color {
namespace {

std::string icc(Space s) {
  return space_icc(s).value();
}

// A picture of the colours of a 4 × 4 × 4 cube over 0–255 and a few others.
Image swatches() {
  Image img;
  img.layout = PixelLayout::Rgb8;
  for (int r = 0; r < 4; ++r) {
    for (int g = 0; g < 4; ++g) {
      for (int b = 0; b < 4; ++b) {
        img.pixels.insert(img.pixels.end(), {uint8_t(r * 85), uint8_t(g * 85), uint8_t(b * 85)});
      }
    }
  }
  for (uint8_t v : {7, 19, 200, 131, 240, 66}) img.pixels.insert(img.pixels.end(), {v, 255, 30});
  img.width = static_cast<uint32_t>(img.pixels.size() / 3);
  img.height = 1;
  return img;
}

State state(DefaultProfile def = DefaultProfile::builtin(Space::ProPhotoRgb),
            std::optional<std::string> display = std::nullopt, bool thumbs = true,
            bool previews = true) {
  return State{std::move(def), std::move(display), thumbs, previews};
}

// The log lines written while it lives.
struct LogLines {
  std::ostringstream out;
  LogLines() { log::set_extra_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out)); }
  ~LogLines() { log::set_extra_sink(nullptr); }
  std::string text() const { return out.str(); }
};

Image converted(ColorManager& m, std::optional<std::string_view> profile,
                std::optional<Space> space, bool preview = true) {
  Image img = swatches();
  m.to_display(img, profile, space, preview);
  return img;
}

TEST(ColorManager, ChoosesTheSourceProfileSpaceOrDefault) {
  const std::string adobe = icc(Space::AdobeRgb);
  ColorManager m(state(DefaultProfile::builtin(Space::DisplayP3)));
  ColorManager adobe_m(state(DefaultProfile::builtin(Space::AdobeRgb)));
  ColorManager p3_m(state(DefaultProfile::builtin(Space::DisplayP3)));
  const Image from_adobe = converted(adobe_m, std::nullopt, std::nullopt);
  const Image from_p3 = converted(p3_m, std::nullopt, std::nullopt);
  ASSERT_NE(from_adobe.pixels, from_p3.pixels);

  // An embedded profile wins over the EXIF space; the space over the default.
  EXPECT_EQ(converted(m, adobe, Space::Srgb).pixels, from_adobe.pixels);
  EXPECT_EQ(converted(m, std::nullopt, Space::AdobeRgb).pixels, from_adobe.pixels);
  EXPECT_EQ(converted(m, std::nullopt, std::nullopt).pixels, from_p3.pixels);

  // A custom default profile file is the source of pictures with neither.
  ColorManager custom(state(DefaultProfile::custom("My Adobe", adobe)));
  EXPECT_EQ(converted(custom, std::nullopt, std::nullopt).pixels, from_adobe.pixels);

  // Without a display profile the display is sRGB: an sRGB picture stays as it is.
  const Image same = converted(m, std::nullopt, Space::Srgb);
  EXPECT_LE(test::difference(same.pixels, swatches().pixels).max, 1);
}

TEST(ColorManager, OneTransformPerDistinctSource) {
  const std::string adobe = icc(Space::AdobeRgb), p3 = icc(Space::DisplayP3);
  ColorManager m(state());
  for (int i = 0; i < 200; ++i) {
    Image img = swatches();
    m.to_display(img, i % 2 ? std::string_view(adobe) : std::string_view(p3), std::nullopt,
                 i % 3 == 0);
    Image plain = swatches();
    m.to_display(plain, std::nullopt, Space::Srgb, false);
  }
  EXPECT_EQ(m.builds(), 3u);
  EXPECT_EQ(m.cached(), 3u);

  // Four threads at once on the same sources convert alike.
  const Image expect = converted(m, adobe, std::nullopt);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (converted(m, adobe, std::nullopt).pixels != expect.pixels) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(m.cached(), 3u);
}

TEST(ColorManager, ALargePictureConvertsInBandsAsASmallOne) {
  ColorManager m(state(DefaultProfile::builtin(Space::AdobeRgb), icc(Space::DisplayP3)));
  const Image small = swatches();
  const Image expect = converted(m, std::nullopt, std::nullopt);
  Image big;
  big.width = small.width;
  big.height = (1u << 20) / small.width + 3;  // a megapixel and a bit, not a multiple of a band
  for (uint32_t y = 0; y < big.height; ++y) {
    big.pixels.insert(big.pixels.end(), small.pixels.begin(), small.pixels.end());
  }
  m.to_display(big, std::nullopt, std::nullopt, true);
  const size_t row = small.pixels.size();
  for (uint32_t y = 0; y < big.height; ++y) {
    ASSERT_TRUE(std::equal(expect.pixels.begin(), expect.pixels.end(),
                           big.pixels.begin() + static_cast<ptrdiff_t>(y * row)))
        << "row " << y;
  }
}

TEST(ColorManager, ACorruptProfileLeavesPicturesAloneSilently) {
  std::string truncated = icc(Space::AdobeRgb);
  truncated.resize(200);  // the header and tag table promise more than there is
  std::string garbage(600, '\x5a');
  for (const std::string& bad : {truncated, garbage}) {
    LogLines lines;
    ColorManager m(state());
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(converted(m, bad, Space::AdobeRgb).pixels, swatches().pixels);
    }
    EXPECT_EQ(m.cached(), 1u);
    EXPECT_EQ(m.builds(), 0u);
    EXPECT_EQ(lines.text(), "");
  }
}

TEST(ColorManager, TheFlagsGovernThumbnailsAndPreviewsApart) {
  ColorManager m(state(DefaultProfile::builtin(Space::ProPhotoRgb), std::nullopt, false, true));
  EXPECT_EQ(converted(m, std::nullopt, std::nullopt, false).pixels, swatches().pixels);
  EXPECT_NE(converted(m, std::nullopt, std::nullopt, true).pixels, swatches().pixels);
  ColorManager other(state(DefaultProfile::builtin(Space::ProPhotoRgb), std::nullopt, true, false));
  EXPECT_NE(converted(other, std::nullopt, std::nullopt, false).pixels, swatches().pixels);
  EXPECT_EQ(converted(other, std::nullopt, std::nullopt, true).pixels, swatches().pixels);
}

TEST(ColorManager, UpdatesEmptyTheCacheOnlyWhenSomethingChanged) {
  // (Encoded profiles carry the time they were made: each is made once here.)
  const std::string adobe = icc(Space::AdobeRgb), p3 = icc(Space::DisplayP3);
  ColorManager m(state(DefaultProfile::custom("Mine", adobe), p3));
  converted(m, std::nullopt, std::nullopt);
  converted(m, std::nullopt, Space::Srgb);
  ASSERT_EQ(m.cached(), 2u);

  // The same settings again (the custom bytes equal but not shared) keep the cache.
  EXPECT_FALSE(m.update(state(DefaultProfile::custom("Mine", adobe), p3)));
  EXPECT_EQ(m.cached(), 2u);

  struct Change {
    const char* what;
    State to;
  };
  const Change changes[] = {
      {"another default", state(DefaultProfile::builtin(Space::AdobeRgb), p3)},
      {"a renamed custom default", state(DefaultProfile::custom("Other", adobe), p3)},
      {"no display profile", state(DefaultProfile::custom("Mine", adobe))},
      {"a flag", state(DefaultProfile::custom("Mine", adobe), p3, false)},
  };
  for (const auto& c : changes) {
    ColorManager n(state(DefaultProfile::custom("Mine", adobe), p3));
    converted(n, std::nullopt, Space::Srgb);
    ASSERT_EQ(n.cached(), 1u);
    EXPECT_TRUE(n.update(c.to)) << c.what;
    EXPECT_EQ(n.cached(), 0u) << c.what;
  }
}

TEST(ColorManager, ConvertsAsLittleCmsOwnTool) {
  KORVEL_REQUIRE_TOOLS("transicc");
  test::TempDir dir;
  struct Case {
    Space source;
    Space display;
  } cases[] = {{Space::AdobeRgb, Space::DisplayP3},
               {Space::ProPhotoRgb, Space::Srgb},
               {Space::Srgb, Space::AdobeRgb}};
  for (const auto& c : cases) {
    const std::string src = icc(c.source), dst = icc(c.display);
    const auto src_path = dir.write(fmt::format("src{}.icc", int(c.source)), src);
    const auto dst_path = dir.write(fmt::format("dst{}.icc", int(c.display)), dst);
    ColorManager m(state(DefaultProfile::builtin(Space::ProPhotoRgb), dst));
    const Image ours = converted(m, src, std::nullopt);

    const Image in = swatches();
    std::string input;
    for (size_t i = 0; i < in.pixels.size(); i += 3) {
      input += fmt::format("{} {} {}\n", in.pixels[i], in.pixels[i + 1], in.pixels[i + 2]);
    }
    test::Child::Options o;
    o.quiet_stderr = true;
    std::string out;
    ASSERT_EQ(test::Child::run(
                  {"transicc", "-i" + src_path.string(), "-o" + dst_path.string(), "-t0", "-n"}, o,
                  input, &out),
              0);
    std::istringstream values(out);
    std::vector<double> theirs;
    for (double v = 0; values >> v;) theirs.push_back(std::clamp(v, 0.0, 255.0));
    ASSERT_EQ(theirs.size(), ours.pixels.size());
    // Within 1 everywhere, except that LittleCMS's 8-bit matrix-shaper path, whose fixed-point
    // matrix steps are coarser than the foot of a pure gamma curve, may give 0 where the exact
    // value is below 3.
    for (size_t i = 0; i < theirs.size(); ++i) {
      const double allowed = theirs[i] < 3.0 ? 2.0 : 1.0;
      EXPECT_LE(std::abs(double(ours.pixels[i]) - std::round(theirs[i])), allowed)
          << space_name(c.source) << " to " << space_name(c.display) << ", sample " << i << ": in "
          << int(in.pixels[i]) << ", transicc " << theirs[i];
    }
  }
}

}  // namespace
}  // namespace korvel::media::color
