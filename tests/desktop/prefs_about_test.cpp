// The About window controller against the window's interface: build line, tool rows, the copy
// of the build line and its "Copied" caption, and the links it refuses.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include "desktop/prefs/about_dialog.hpp"
#include "desktop/prefs/about_ui.hpp"
#include "desktop/prefs/ffmpeg_facts.hpp"
#include "support/log_capture.hpp"
#include "support/quick_engine.hpp"

using namespace korvel;

TEST(AboutUi, BuildLineLeavesOutWhatIsMissing) {
  struct Case {
    const char *revision, *date, *want;
  };
  const Case cases[] = {
      {"1a2b3c4", "14-12-2026", "v0.1.0 \u00B7 1a2b3c4 \u00B7 14-12-2026"},
      {"", "14-12-2026", "v0.1.0 \u00B7 14-12-2026"},
      {"1a2b3c4", "", "v0.1.0 \u00B7 1a2b3c4"},
      {"", "", "v0.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(about::build_line("0.1.0", c.revision, c.date), c.want);
  EXPECT_TRUE(about::build_line().starts_with("v" + about::version()));
  EXPECT_FALSE(about::version().empty());
}

TEST(AboutUi, ToolRowsShowWhatRuns) {
  (void)test::quick_engine();
  prefs::AboutDialog dialog;
  auto ui = about::AboutUi::create(dialog);
  ui->open();
  ASSERT_EQ(dialog.tool_rows().count(), 3);
  const auto exiftool = dialog.tool_rows().at(0);
  EXPECT_EQ(exiftool.name, "exiftool");
  EXPECT_EQ(exiftool.version, QString::fromUtf8("–"));
  EXPECT_TRUE(exiftool.has_link);
  const auto ffmpeg = dialog.tool_rows().at(1);
  EXPECT_EQ(ffmpeg.licence.toStdString(), about::ffmpeg_licence());
  EXPECT_NE(ffmpeg.licence, "LGPL-2.1-or-later");
  EXPECT_FALSE(ffmpeg.has_link);
  EXPECT_EQ(dialog.tool_rows().at(2).version, QString::fromUtf8("–"));

  ui->set_exiftool_version("12.57");
  EXPECT_EQ(dialog.tool_rows().at(0).version, "12.57");
  EXPECT_EQ(dialog.version().toStdString(), about::version());
}

TEST(AboutUi, CopyPutsTheBuildLineOnTheClipboardAndShowsCopied) {
  (void)test::quick_engine();
  prefs::AboutDialog dialog;
  auto ui = about::AboutUi::create(dialog);
  emit dialog.copy_build();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Korvel " + about::version() + " (build " + about::build_line() + ")");
  EXPECT_TRUE(dialog.copied());
  EXPECT_TRUE(ui->copied_timer().isActive());
  EXPECT_EQ(ui->copied_timer().interval(), 1500);
  EXPECT_TRUE(ui->copied_timer().isSingleShot());

  // Reopening hides the caption; when the timer runs out the caption goes.
  ui->open();
  EXPECT_FALSE(dialog.copied());
  EXPECT_FALSE(ui->copied_timer().isActive());
  ui->copied_timer().setInterval(1);
  emit dialog.copy_build();
  EXPECT_TRUE(dialog.copied());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.copied(); }));

  // The caption timer of a controller that is gone does nothing to the window.
  ui.reset();
  emit dialog.copy_build();
  EXPECT_FALSE(dialog.copied());
}

TEST(AboutUi, OnlyWebAddressesAreOpened) {
  (void)test::quick_engine();
  test::LogCapture log;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "open", ""}) {
    about::open_url(url);
  }
  EXPECT_NE(log.text().find("cannot open file:///etc/passwd: only http and https"),
            std::string::npos)
      << log.text();
}

TEST(AboutUi, FixedTextsAndTheMetadataLink) {
  (void)test::quick_engine();
  prefs::AboutDialog dialog;
  auto ui = about::AboutUi::create(dialog);
  EXPECT_TRUE(dialog.disclaimer().startsWith("This app is provided as is, without warranty"));
  EXPECT_FALSE(dialog.copyright_holders().isEmpty());
  EXPECT_TRUE(dialog.copyright_line().startsWith(QString::fromUtf8("\u00A9 ")));
  // Without an owner callback the link does nothing, nor does "Licences…" without its window.
  emit dialog.open_metadata_prefs();
  emit dialog.open_licences();
  int opened = 0;
  ui->set_on_open_metadata_prefs([&] { ++opened; });
  emit dialog.open_metadata_prefs();
  EXPECT_EQ(opened, 1);
}
