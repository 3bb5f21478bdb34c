// The licences window's logic against its interface (without its view): the entries of a small
// fixture catalogue, the search, the detail pane's chips, the reflow of licence texts and the
// saved notices file.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/about_ui.hpp"
#include "desktop/prefs/licences_window.hpp"
#include "desktop/prefs/notices.hpp"
#include "engine/util/files.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using about::Entry;
using about::EntryGroup;
namespace fs = std::filesystem;

namespace {

// Builds package strings in the "name version" form the catalogue uses: libs("m", 7) gives "m0
// 1.0", "m1 1.1" and so on up to "m6 1.6". The entries list the part before the space as the
// library's name.
std::vector<std::string> libs(const char* stem, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(fmt::format("{}{} 1.{}", stem, i, i));
  return out;
}

// MIT with 9 packages over two texts; Zlib with two texts of 2 packages each; ISC with exactly
// 8; WTFPL without texts.
about::NoticeCatalog fixture() {
  about::NoticeCatalog c;
  // Zlib stands before MIT here, and WTFPL before BSL-1.0, so the order expected of the entries
  // cannot come from simply keeping the catalogue's order.
  c.licences.push_back({"Zlib",
                        "zlib License",
                        {{"zlib long text", {"z 1", "zz 2"}}, {"zlib text", {"y 1", "yy 1"}}}});
  auto mit = libs("m", 7);
  // m0 is listed under both texts, so 7 + 2 listings make 8 distinct packages. Counting listings
  // instead would give MIT 9 and turn the heading's total of 4 + 8 + 8 + 1 = 21 into 22.
  c.licences.push_back({"MIT", "MIT License", {{"MIT A", mit}, {"MIT B", {"m0 1.0", "other 3"}}}});
  c.licences.push_back({"ISC", "ISC License", {{"ISC text", libs("i", 8)}}});
  c.licences.push_back({"WTFPL", "Do What The F*ck You Want To Public License", {}});
  c.licences.push_back({"BSL-1.0", "Boost", {{"boost", {"libboost 1.83"}}}});
  c.toolkit = {"libqt6core6 6.4.2+dfsg-10", "libqt6gui6 6.4.2+dfsg-10"};
  // Looked up by tool or licence id: FFmpeg's text is the one under the licence id handed to
  // entries(), while Qt's text begins with the LGPL-3.0-only one.
  c.notices = {{"exiftool", "ExifTool notice"},
               {"LGPL-3.0-only", "LGPL 3 text"},
               {"LGPL-2.1-or-later", "LGPL 2.1 text"}};
  return c;
}

about::AppFacts facts() {
  return {"1.2.3", "v1.2.3 \u00B7 abc1234", "Holders", "\u00A9 Holders", "As is."};
}

// The result refers into the vector passed in, so that vector must outlive it and must not be a
// temporary. The check is an EXPECT because gtest's ASSERT macros need a function that returns
// void.
const Entry& by_id(const std::vector<Entry>& entries, const std::string& id) {
  auto it = std::ranges::find(entries, id, &Entry::id);
  EXPECT_NE(it, entries.end()) << id;
  return *it;
}

}  // namespace

TEST(Licences, EntriesOfAFixtureCatalogue) {
  const auto c = fixture();
  const auto e = about::entries(facts(), "12.57", "5.1.4", "LGPL-2.1-or-later", c);
  std::vector<std::string> ids;
  for (const auto& x : e) ids.push_back(x.id);
  // Libraries follow the five other entries, by falling package count: MIT 8, ISC 8, Zlib 4,
  // BSL-1.0 1, WTFPL 0. MIT and ISC tie and stay in catalogue order, where sorting by name would
  // put ISC first.
  const std::vector<std::string> want = {"app",          "exiftool",     "ffmpeg",
                                         "braw",         "libqt6core6",  "licence:MIT",
                                         "licence:ISC",  "licence:Zlib", "licence:BSL-1.0",
                                         "licence:WTFPL"};
  EXPECT_EQ(ids, want);
  EXPECT_EQ(e[0].name, "Korvel 1.2.3");
  EXPECT_EQ(e[0].text,
            "Korvel 1.2.3\nBuild v1.2.3 \u00B7 abc1234\n\nHolders\n\u00A9 Holders\n\nProvided as "
            "is\n\nAs is.\n");
  EXPECT_EQ(e[1].name, "ExifTool 12.57");
  EXPECT_EQ(e[1].text, "ExifTool notice");
  EXPECT_EQ(e[2].name, "FFmpeg 5.1.4");
  EXPECT_EQ(e[2].text, "LGPL 2.1 text");
  // Both toolkit packages fold into one entry, which takes its id from the first of them and shows
  // their shared version; the library names are listed without it.
  const auto& qt = by_id(e, "libqt6core6");
  EXPECT_EQ(qt.name, "Qt 6.4.2+dfsg-10");
  EXPECT_EQ(qt.kind, 1u);
  EXPECT_EQ(qt.libraries, (std::vector<std::string>{"libqt6core6", "libqt6gui6"}));
  EXPECT_TRUE(qt.text.starts_with("LGPL 3 text\n\n"));

  const auto& mit = by_id(e, "licence:MIT");
  EXPECT_EQ(mit.count, 8u);  // m0 … m6 and other: distinct names
  EXPECT_EQ(mit.libraries.front(), "m0");
  EXPECT_EQ(mit.libraries.back(), "other");
  // Seven packages use "MIT A" and two use "MIT B"; the entry shows the text that more packages
  // use.
  EXPECT_EQ(mit.text, "MIT A");
  EXPECT_EQ(mit.title, "MIT licence");
  // Equally many packages: the shorter text; equally short: the later one.
  EXPECT_EQ(by_id(e, "licence:Zlib").text, "zlib text");
  EXPECT_TRUE(by_id(e, "licence:BSL-1.0").description.starts_with("1 package."));
  EXPECT_TRUE(by_id(e, "licence:WTFPL").description.starts_with("0 packages."));
  EXPECT_EQ(by_id(e, "licence:WTFPL").text, "");
  EXPECT_EQ(about::libraries_heading(c), "Libraries \u00B7 21 packages");
}

TEST(Licences, SearchKeepsGroupsAndTheirHeadings) {
  const auto c = fixture();
  const auto e = about::entries(facts(), "\u2013", "5.1.4", "LGPL-2.1-or-later", c);
  struct Case {
    const char* search;
    std::vector<std::string> ids;
    std::vector<std::string> headings;  // per row, "" for none
  };
  // Searches are trimmed and ignore case, and they also look at package names: " OTHER " finds MIT
  // through its package "other". A group's heading sits on its first remaining row, so FFmpeg
  // takes over "Bundled tools" once ExifTool is filtered out. The libraries heading keeps the full
  // total of 21 even when a single licence is left.
  const std::vector<Case> cases = {
      {"  \t ",
       {"app", "exiftool", "ffmpeg", "braw", "libqt6core6", "licence:MIT", "licence:ISC",
        "licence:Zlib", "licence:BSL-1.0", "licence:WTFPL"},
       {"Application", "Bundled tools", "", "", "Interface toolkit", "Libraries \u00B7 21 packages",
        "", "", "", ""}},
      {" OTHER ", {"licence:MIT"}, {"Libraries \u00B7 21 packages"}},
      {"ffmpeg", {"ffmpeg"}, {"Bundled tools"}},
      {"isc licence", {"licence:ISC"}, {"Libraries \u00B7 21 packages"}},
      {"nothing at all", {}, {}},
  };
  for (const auto& k : cases) {
    const auto rows = about::items(e, c, k.search);
    std::vector<std::string> ids, headings;
    for (const auto& r : rows) {
      ids.push_back(r.id.toStdString());
      headings.push_back(r.group.toStdString());
    }
    EXPECT_EQ(ids, k.ids) << k.search;
    EXPECT_EQ(headings, k.headings) << k.search;
  }
  const auto rows = about::items(e, c, "");
  EXPECT_EQ(rows[5].count, "8");
  EXPECT_TRUE(rows[0].count.isEmpty());
}

TEST(Licences, Reflow) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A line joins the one before it unless it is indented or starts a block, such as a bullet or a
  // short number with "." or ")". "iv." counts as a number but the four letters of "abcd." do not,
  // so that line is joined. Trailing spaces and carriage returns go before joining, and a run of
  // blank lines shrinks to one. An indented line can still take the next line onto its end.
  const Case cases[] = {
      {"one\ntwo\n", "one two"},
      {"Permission is granted.\nThe above\r\n", "Permission is granted. The above"},
      {"text\n  indented\n\tTabbed", "text\n  indented\n\tTabbed"},
      {"Terms:\n1. first\n12) second\niv. third\nabcd. joined",
       "Terms:\n1. first\n12) second\n"
       "iv. third abcd. joined"},
      {"a\n(b)\n- c\n* d\n> e\n# f\n\u2022 g", "a\n(b)\n- c\n* d\n> e\n# f\n\u2022 g"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"a   \nb  \n\n\n", "a b"},
      {"  lead\nnext", "  lead next"},
  };
  for (const auto& c : cases) EXPECT_EQ(about::reflow::reflow(c.text), c.want) << c.text;
  // A bracketed letter marks a block at the start of a line, not in the middle of one.
  EXPECT_FALSE(about::reflow::starts_block("Copyright (c) 2020"));
  EXPECT_TRUE(about::reflow::starts_block("a) item"));
}

TEST(Licences, TheNoticesFileOfAFixtureCatalogue) {
  about::NoticeCatalog c;
  c.licences.push_back({"MIT", "MIT License", {{"MIT text  \n", {"a 1", "b 2"}}}});
  // A text without packages is still written, with nothing after "Used by: ". Both ISC texts get a
  // section of their own here, whereas an entry in the window shows one text per licence.
  c.licences.push_back({"ISC", "ISC License", {{"ISC one", {}}, {"ISC two", {"c 3"}}}});
  c.toolkit = {"libqt6core6 6.4.2"};
  c.notices = {{"exiftool", "ExifTool notice\n"},
               {"LGPL-3.0-only", "LGPL 3"},
               {"GPL-2.0-or-later", "GPL 2"}};
  const auto e = about::entries(facts(), "12.57", "5.1", "GPL-2.0-or-later", c);
  const std::string text = about::notices_text(e, c);
  const std::string rule(78, '=');
  // Each section ends in exactly one blank line, whatever its text ends with: "MIT text  \n" loses
  // its trailing spaces and newline. The substr calls drop the final newline of the application
  // and Qt texts for the same reason.
  const std::string want =
      rule + "\nKorvel 1.2.3 \u2014 All rights reserved\n" + rule + "\n\n" +
      e[0].text.substr(0, e[0].text.size() - 1) + "\n\n" + rule +
      "\nExifTool 12.57 \u2014 Artistic License or GPL\n" + rule + "\n\nExifTool notice\n\n" +
      rule + "\nFFmpeg 5.1 \u2014 GPL-2.0-or-later\n" + rule + "\n\nGPL 2\n\n" + rule +
      "\nBlackmagic RAW SDK \u2013 \u2014 Blackmagic Design licence\n" + rule + "\n\n" + e[3].text +
      "\n\n" + rule + "\nQt 6.4.2 \u2014 LGPL-3.0-only\n" + rule + "\n\n" +
      e[4].text.substr(0, e[4].text.size() - 1) + "\n\nQt packages: libqt6core6 6.4.2\n\n" + rule +
      "\nLibraries \u00B7 3 packages\n" + rule + "\n\n" +
      "--- MIT License (MIT) ---\nUsed by: a 1, b 2\n\nMIT text\n\n" +
      "--- ISC License (ISC) ---\nUsed by: \n\nISC one\n\n" +
      "--- ISC License (ISC) ---\nUsed by: c 3\n\nISC two\n\n";
  EXPECT_EQ(text, want);
}

namespace {

struct Windows {
  test::TempDir dir;
  prefs::AboutDialog about;
  prefs::LicencesWindow licences;
  std::vector<QString> alerts;
  // Declared last so that this reference is released first, while the two windows it was created
  // with and the alerts its handler writes to still exist.
  std::shared_ptr<about::AboutUi> ui;

  Windows() {
    (void)test::quick_engine();
    ui = about::AboutUi::create(about, &licences);
    // Alerts are recorded as "title|message" instead of being shown, so a test can count them and
    // compare both parts at once.
    ui->set_alert([this](const QString& t, const QString& m) { alerts.push_back(t + "|" + m); });
  }
  // Picks a licence by its package count, so the test names none from the catalogue the controller
  // loads. The group check leaves out the Qt entry, which also lists libraries. An empty string
  // means that no licence has that many.
  std::string first_licence_with(size_t at_least) {
    for (const auto& e : ui->entries()) {
      if (e.group == EntryGroup::Libraries && e.libraries.size() >= at_least) return e.id;
    }
    return {};
  }
};

}  // namespace

TEST(Licences, TheWindowFollowsSearchAndSelection) {
  Windows w;
  w.licences.set_search_text("stale");
  // Opening clears the old search and selects the application entry. The checks follow at once
  // because the handlers run within the emit.
  emit w.about.open_licences();
  EXPECT_TRUE(w.licences.search_text().isEmpty());
  EXPECT_EQ(w.licences.selected_id(), "app");
  EXPECT_TRUE(w.licences.detail_name().startsWith("Korvel "));
  const int all = w.licences.items().count();
  ASSERT_GT(all, 5);

  // A licence with more than 8 packages: 8 chips and the rest behind the show-all chip.
  const std::string many = w.first_licence_with(9);
  ASSERT_FALSE(many.empty());
  const QString id = QString::fromStdString(many);
  emit w.licences.select(id);
  EXPECT_EQ(w.licences.chips().size(), 8);
  EXPECT_GT(w.licences.hidden_chip_count(), 0);
  EXPECT_FALSE(w.licences.all_chips_shown());
  emit w.licences.show_all_chips();
  EXPECT_EQ(w.licences.hidden_chip_count(), 0);
  EXPECT_TRUE(w.licences.all_chips_shown());
  emit w.licences.select(id);  // the shown entry again keeps every chip
  EXPECT_TRUE(w.licences.all_chips_shown());
  // Going to another entry and back folds the chips again, unlike selecting the entry already
  // shown.
  emit w.licences.select("exiftool");
  EXPECT_EQ(w.licences.detail_kind(), 0);
  emit w.licences.select(id);
  EXPECT_EQ(w.licences.chips().size(), 8);

  // Filtering leaves the detail pane; an unknown id changes nothing.
  w.licences.set_search_text("no such component anywhere");
  // The search now matches no row, yet the detail pane keeps its entry.
  emit w.licences.search_edited(w.licences.search_text());
  EXPECT_EQ(w.licences.items().count(), 0);
  EXPECT_EQ(w.licences.selected_id(), id);
  emit w.licences.select("nobody");
  EXPECT_EQ(w.licences.selected_id(), id);
  // The list is still empty here, so selection must look among all entries and not just the
  // visible rows.
  emit w.licences.select("libqt6core6");
  EXPECT_EQ(w.licences.detail_kind(), 1);

  // Saving while the list is filtered still writes every notice, atomically.
  const fs::path file = w.dir.path() / "notices.txt";
  w.ui->save_notices_to(file);
  auto saved = files::read_all(file);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("--- "), std::string::npos);
  EXPECT_NE(saved->find("Qt packages: "), std::string::npos);
  EXPECT_TRUE(w.alerts.empty());
  EXPECT_FALSE(fs::exists(w.dir.path() / "notices.txt.tmp"));

  // A place that cannot take the file says so once and leaves what was there.
  fs::create_directories(w.dir.path() / "folder.txt");
  w.ui->save_notices_to(w.dir.path() / "folder.txt");
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_TRUE(w.alerts[0].startsWith("Notices not saved|Cannot write "))
      << w.alerts[0].toStdString();
  EXPECT_TRUE(fs::is_directory(w.dir.path() / "folder.txt"));

  // Opening again undoes the filter and the Qt selection left by the steps above.
  emit w.about.open_licences();
  EXPECT_EQ(w.licences.items().count(), all);
  EXPECT_EQ(w.licences.selected_id(), "app");
}
