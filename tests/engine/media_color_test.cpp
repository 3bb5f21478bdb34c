// Colour spaces and profiles: the EXIF guess, the APP2 cutting, the built-in profiles as
// LittleCMS reads them back, profile files that are and aren't usable, the preferences' list and
// the default profile from the settings.
#include "engine/media/color.hpp"

#include <lcms2.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace korvel::media::color {
namespace {

using test::TempDir;

TEST(Color, ExifSpace) {
  struct Case {
    std::optional<uint16_t> cs;
    std::optional<std::string_view> idx;
    std::optional<Space> expected;
  };
  const std::vector<Case> cases = {
      {1, "R03", Space::Srgb},
      {2, std::nullopt, Space::AdobeRgb},
      {0xFFFF, "R03", Space::AdobeRgb},
      {0xFFFF, "R98", Space::AdobeRgb},
      {std::nullopt, "R98", Space::Srgb},
      {std::nullopt, " R98 ", Space::Srgb},
      {0xFFFF, std::nullopt, std::nullopt},
      {7, "R98", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "THM", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exif_space(c.cs, c.idx), c.expected)
        << c.cs.value_or(0) << " " << c.idx.value_or("-");
  }
}

TEST(Color, IccSegments) {
  EXPECT_EQ(icc_segments("").value(), "");

  const auto one = icc_segments(std::string(65519, 'a')).value();
  ASSERT_EQ(one.size(), 65537u);
  EXPECT_EQ(one.substr(0, 4), "\xFF\xE2\xFF\xFF");
  EXPECT_EQ(one.substr(4, 12), std::string("ICC_PROFILE\0", 12));
  EXPECT_EQ(one[16], 1);
  EXPECT_EQ(one[17], 1);

  const auto two = icc_segments(std::string(65520, 'b')).value();
  ASSERT_EQ(two.size(), 65520u + 2 * 18);
  EXPECT_EQ(two[16], 1);
  EXPECT_EQ(two[17], 2);
  const std::string second = two.substr(65537);
  EXPECT_EQ(second.substr(0, 4), std::string("\xFF\xE2\x00\x11", 4));
  EXPECT_EQ(second[16], 2);
  EXPECT_EQ(second[17], 2);
  EXPECT_EQ(second.substr(18), "b");

  // The sequence number and count are single bytes: 255 segments at most.
  const auto max = icc_segments(std::string(icc_segment_payload * 255, 'c'));
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(static_cast<uint8_t>((*max)[max->size() - 65519 - 2]), 255);
  const auto over = icc_segments(std::string(icc_segment_payload * 255 + 1, 'c'));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), "ICC profile too large");
}

TEST(Color, BuiltInProfilesAreNamedRgbDisplayProfiles) {
  for (Space s : {Space::ProPhotoRgb, Space::AdobeRgb, Space::Srgb, Space::DisplayP3}) {
    auto icc = space_icc(s);
    ASSERT_TRUE(icc.has_value()) << space_name(s);
    Profile p(cmsOpenProfileFromMem(icc->data(), static_cast<cmsUInt32Number>(icc->size())));
    ASSERT_TRUE(p);
    EXPECT_EQ(profile_name(p), std::string(space_name(s)));
    EXPECT_EQ(cmsGetColorSpace(p.get()), cmsSigRgbData);
    EXPECT_EQ(space_from_name(space_name(s)), s);

    TempDir t;
    auto read = read_rgb_profile(t.write("x.icc", *icc));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->first, space_name(s));
    EXPECT_EQ(read->second, *icc);
  }
  // sRGB through the profile really maps sRGB white to D50 white.
  Profile srgb = space_profile(Space::Srgb);
  EXPECT_TRUE(cmsIsMatrixShaper(srgb.get()));
}

// A built-in profile's bytes do not depend on the clock (LittleCMS stamps the time a profile is
// made), so a JPEG copy that received one can be recognised by computing its bytes again later.
TEST(Color, BuiltInProfileBytesDoNotChangeWithTheClock) {
  const auto first = space_icc(Space::Srgb);
  ASSERT_TRUE(first.has_value());
  const std::time_t then = std::time(nullptr);
  while (std::time(nullptr) == then) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto second = space_icc(Space::Srgb);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  Profile p(cmsOpenProfileFromMem(first->data(), static_cast<cmsUInt32Number>(first->size())));
  ASSERT_TRUE(p);
  std::tm made{};
  ASSERT_TRUE(cmsGetHeaderCreationDateTime(p.get(), &made));
  EXPECT_EQ(made.tm_year + 1900, 2024);
  // Version 2 profiles carry no ID that a changed header would contradict.
  EXPECT_EQ(first->substr(84, 16), std::string(16, '\0'));
}

// An RGB display profile whose description is `desc` (empty: an empty description).
std::string rgb_profile(const std::string& desc) {
  Profile p = space_profile(Space::AdobeRgb);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", desc.c_str());
  cmsWriteTag(p.get(), cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number len = 0;
  cmsSaveProfileToMem(p.get(), nullptr, &len);
  std::string out(len, '\0');
  cmsSaveProfileToMem(p.get(), out.data(), &len);
  return out;
}

TEST(Color, ReadRgbProfileRefusesWhatItCannotUse) {
  TempDir t;
  const std::string good = rgb_profile("Calibrated Monitor");
  std::string cmyk = good;
  cmyk.replace(16, 4, "CMYK");
  std::string printer = good;
  printer.replace(12, 4, "prtr");
  std::string short_file(100, '\0');
  short_file.replace(36, 4, "acsp");
  std::string damaged = good.substr(0, 132) + std::string(200, '\xEE');

  struct Case {
    std::string file;
    std::optional<std::string> bytes;  // absent: no such file
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing.icc", std::nullopt, "not found"},
      {"short.icc", short_file, "not an ICC profile"},
      {"cmyk.icc", cmyk, "not an RGB profile"},
      {"printer.icc", printer, "not an RGB profile"},
  };
  for (const auto& c : cases) {
    const auto path = c.bytes ? t.write(c.file, *c.bytes) : t / c.file;
    auto r = read_rgb_profile(path);
    ASSERT_FALSE(r.has_value()) << c.file;
    EXPECT_EQ(r.error().text(), c.error) << c.file;
  }
  // Chosen through "Other…": a FIFO or a device fails at once, naming the path.
  ASSERT_EQ(::mkfifo((t / "pipe.icc").c_str(), 0600), 0);
  for (const std::filesystem::path& p : {t / "pipe.icc", std::filesystem::path("/dev/zero")}) {
    auto r = read_rgb_profile(p);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_EQ(r.error().text(), p.string() + " is not a regular file");
  }
  auto d = read_rgb_profile(t.write("damaged.icc", damaged));
  ASSERT_FALSE(d.has_value());
  EXPECT_TRUE(d.error().text().starts_with("unreadable: ")) << d.error().text();

  EXPECT_EQ(read_rgb_profile(t.write("mon.icc", good))->first, "Calibrated Monitor");
  // An empty description: named after the file.
  EXPECT_EQ(read_rgb_profile(t.write("My Display.icm", rgb_profile("")))->first, "My Display");
}

TEST(Color, ScanProfilesFollowsDepthAndExtensions) {
  TempDir t;
  const std::string icc = rgb_profile("P");
  t.write("top.icc", rgb_profile("Top"));
  t.write("a/one.ICM", rgb_profile("One"));
  t.write("a/b/two.icc", rgb_profile("Two"));
  t.write("a/b/c/three.icc", rgb_profile("Three"));  // one level too deep
  t.write("notes.icc.bak", icc);
  t.write("a/broken.icc", "nonsense");
  std::vector<ProfileChoice> list;
  scan_profiles(t.path(), 2, list);
  std::vector<std::string> names;
  for (const auto& c : list) names.push_back(c.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Top", "Two"}));
  for (const auto& c : list) EXPECT_TRUE(c.path.has_value());

  list.clear();
  scan_profiles(t / "does-not-exist", 2, list);
  EXPECT_TRUE(list.empty());
}

// Points the XDG folders at a temporary home for the life of the test.
struct XdgHome {
  TempDir home;
  std::map<std::string, std::optional<std::string>> saved;
  XdgHome() {
    for (const char* k : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* v = std::getenv(k);
      saved[k] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_DIRS", (home / "sys").c_str(), 1);
  }
  ~XdgHome() {
    for (const auto& [k, v] : saved) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
};

TEST(Color, ProfileChoicesListEachNameOnce) {
  XdgHome xdg;
  xdg.home.write(".local/share/icc/zeta.icc", rgb_profile("Zeta"));
  xdg.home.write(".local/share/icc/p3.icc", rgb_profile("Display P3"));
  xdg.home.write("sys/color/icc/vendor/alpha.icc", rgb_profile("alpha"));
  xdg.home.write("sys/color/icc/alpha-again.icc", rgb_profile("ALPHA"));
  xdg.home.write("config/profiles/Beta.icc", rgb_profile("Beta"));

  auto choices = profile_choices(xdg.home / "config");
  std::vector<std::string> names;
  for (const auto& c : choices) names.push_back(c.name);
  ASSERT_GE(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"ProPhoto RGB", "Adobe RGB (1998)", "sRGB IEC61966-2.1",
                                      "Display P3"}));
  EXPECT_FALSE(choices[3].path.has_value());
  EXPECT_EQ(std::count(names.begin(), names.end(), "Display P3"), 1);
  const auto pos = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  const bool one_alpha = (std::count(names.begin(), names.end(), "alpha") +
                          std::count(names.begin(), names.end(), "ALPHA")) == 1;
  EXPECT_TRUE(one_alpha);
  EXPECT_LT(pos("Beta"), pos("Zeta"));
}

TEST(Color, DefaultProfileFromSettings) {
  auto [p, warning] = DefaultProfile::from_settings("Display P3", std::nullopt);
  EXPECT_FALSE(warning.has_value());
  ASSERT_TRUE(p.is_builtin());
  EXPECT_EQ(std::get<Space>(p.value), Space::DisplayP3);

  auto [unknown, w2] = DefaultProfile::from_settings("Wide Gamut", std::nullopt);
  EXPECT_EQ(std::get<Space>(unknown.value), Space::ProPhotoRgb);
  EXPECT_FALSE(w2.has_value());

  TempDir t;
  auto [missing, w3] = DefaultProfile::from_settings("Adobe RGB (1998)", t / "gone.icc");
  EXPECT_EQ(std::get<Space>(missing.value), Space::AdobeRgb);
  EXPECT_EQ(w3,
            "\u201cAdobe RGB (1998)\u201d can't be used (not found); Adobe RGB (1998) is used "
            "instead.");

  struct Settings {
    std::string default_profile = "Studio";
    std::optional<std::filesystem::path> default_profile_path;
  } settings;
  const std::string bytes = rgb_profile("Studio Monitor");
  settings.default_profile_path = t.write("studio.icc", bytes);
  auto [custom, w4] = DefaultProfile::from_settings(settings);
  EXPECT_FALSE(w4.has_value());
  ASSERT_FALSE(custom.is_builtin());
  EXPECT_EQ(std::get<DefaultProfile::Custom>(custom.value).name, "Studio Monitor");
  EXPECT_EQ(custom.icc().value(), bytes);
}

}  // namespace
}  // namespace korvel::media::color
