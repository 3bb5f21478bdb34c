// The naming-template logic: counters, conversion, preview, token insertion and presets, also
// through the handlers installed on a TemplateLogic global.
#include <gtest/gtest.h>

#include <QtCore/QVariant>
#include <filesystem>
#include <fstream>

#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/templates_ui.hpp"
#include "support/event_loop.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;
using bridge::MediaTemplateData;
namespace tu = korvel::templates_ui;

namespace {

const pathtpl::LocalTime kDay{.year = 2026, .month = 12, .day = 19, .hour = 10, .minute = 30};

MediaTemplateData factory(MediaType type) {
  return tu::to_ui(settings::MediaTemplates::default_for(type));
}

// The message box shown now, once it is there; null when none comes.
QObject* shown_box() {
  // The first box loads the dialog's QML, which a loaded machine takes a while for.
  test::pump_until([] { return dialogs::current_dialog() != nullptr; }, 30000);
  return dialogs::current_dialog();
}
// Answers the box with the button `label` ("Cancel" cancels) and waits for the answer to land.
void answer(QObject* box, const QString& label) {
  const QVariant v = label == "Cancel"
                         ? QVariant(QVariantMap{{"kind", "cancel"}})
                         : QVariant(QVariantMap{{"kind", "custom"}, {"label", label}});
  QMetaObject::invokeMethod(box, "answered", Q_ARG(QVariant, v));
  test::pump_until([] { return dialogs::current_dialog() == nullptr; }, 30000);
}

}  // namespace

TEST(TemplatesUi, CounterTexts) {
  struct Case {
    QString text;
    std::optional<tu::Counter> want;
  };
  const Case cases[] = {
      {" 0042 ", tu::Counter{42, 4}}, {"999999999", tu::Counter{999999999, 9}},
      {"0", tu::Counter{0, 1}},       {"", std::nullopt},
      {"   ", std::nullopt},          {"+5", std::nullopt},
      {"4 2", std::nullopt},          {"12a", std::nullopt},
      {"1234567890", std::nullopt},   {QString::fromUtf8("١٢"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tu::parse_counter(c.text), c.want) << c.text.toStdString();

  EXPECT_EQ(tu::first_counter("0042"), "0001");
  EXPECT_EQ(tu::first_counter("7"), "1");
  EXPECT_EQ(tu::first_counter(""), "001");
}

TEST(TemplatesUi, ToUiPadsTheCounterToNineDigitsAtMost) {
  struct Case {
    uint32_t value, digits;
    const char* want;
  };
  const Case cases[] = {
      {7, 3, "007"}, {1234, 3, "1234"}, {7, 0, "7"}, {7, 4000000000u, "000000007"}};
  for (const auto& c : cases) {
    settings::MediaTemplate t;
    t.counter = c.value;
    t.counter_digits = c.digits;
    EXPECT_EQ(tu::to_ui(t).counter, c.want) << c.value << "/" << c.digits;
  }
}

TEST(TemplatesUi, FromUiTrimsAndFallsBack) {
  MediaTemplateData d;
  d.counter = "abc";
  d.folder = "  A/B \t";
  d.name = " x ";
  d.folder_choice = 1;
  d.structure = 7;
  const auto t = tu::from_ui(d, 55, 6);
  EXPECT_EQ(t.counter, 55u);
  EXPECT_EQ(t.counter_digits, 6u);
  EXPECT_EQ(t.folder, "A/B");
  EXPECT_EQ(t.name, "x");
  EXPECT_FALSE(t.into_folder);
  EXPECT_EQ(t.structure, settings::Structure::Flatten);

  const auto round = settings::MediaTemplates::default_for(MediaType::Video);
  EXPECT_EQ(tu::from_ui(tu::to_ui(round), 1, 3), round);
}

TEST(TemplatesUi, InsertAtByteCursor) {
  const QString e = QString::fromUtf8("aé");  // "é" holds bytes 1 and 2
  struct Case {
    QString text;
    int cursor;
    QString want;
  };
  const Case cases[] = {
      {"0123456789", -5, "{x}0123456789"},
      {"0123456789", 1000, "0123456789{x}"},
      {e, 2, QString::fromUtf8("a{x}é")},
      {e, 3, QString::fromUtf8("aé{x}")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tu::insert(c.text, c.cursor, "{x}"), c.want) << c.cursor;
  }
}

TEST(TemplatesUi, PreviewOfTheFactoryTemplates) {
  auto photo = factory(MediaType::Photo);
  auto p = tu::preview(photo, 0, "Trip", kDay);
  EXPECT_EQ(p.folder, "2026/12 December/Trip");
  EXPECT_EQ(p.name, "_QRT8983.ARW (the camera's names)");
  EXPECT_TRUE(p.folder_error.isEmpty());

  EXPECT_EQ(tu::preview(factory(MediaType::Video), 1, "Trip", kDay).folder,
            "Trip/2026-12-19/Video");
  EXPECT_EQ(tu::preview(factory(MediaType::Video), 1, "Trip", kDay).name,
            "C0001.MP4 (the camera's names)");
  EXPECT_EQ(tu::preview(factory(MediaType::Audio), 2, "Trip", kDay).name,
            "ZOOM0001.WAV (the camera's names)");

  photo.rename = true;
  photo.counter = "001";
  EXPECT_EQ(tu::preview(photo, 0, "Trip", kDay).name, "20261219_001.ARW");
  EXPECT_TRUE(tu::is_valid(photo));

  photo.counter = "abc";
  p = tu::preview(photo, 0, "Trip", kDay);
  EXPECT_EQ(p.name_error, "The counter must be a number of up to 9 digits.");
  EXPECT_TRUE(p.name.isEmpty());
  EXPECT_EQ(p.folder, "2026/12 December/Trip");
  EXPECT_FALSE(tu::is_valid(photo));
}

TEST(TemplatesUi, PreviewFolderForms) {
  MediaTemplateData d;
  d.folder = "A/B";
  d.structure = 1;
  EXPECT_EQ(tu::preview(d, 0, "p", kDay).folder, "A/B/<camera folder>");
  d.folder_choice = 1;
  EXPECT_EQ(tu::preview(d, 0, "p", kDay).folder, "<camera folder>");
  d.structure = 0;
  EXPECT_EQ(tu::preview(d, 0, "p", kDay).folder, "(the destination folder)");

  MediaTemplateData c;
  c.folder = "{counter}";
  const auto p = tu::preview(c, 0, "p", kDay);
  EXPECT_EQ(p.folder_error, "Folder template: {counter} only works in Rename as.");
  EXPECT_TRUE(p.folder.isEmpty());

  MediaTemplateData colon;
  colon.folder = "{project}";
  EXPECT_EQ(tu::preview(colon, 0, "a:b", kDay).folder, "a_b");
}

TEST(TemplatesUi, SkipRules) {
  MediaTemplateData d;
  d.skip_folders = "AVCHD<2MB; PROXY";
  d.skip_files = "<<<";
  EXPECT_EQ(tu::skip_error(d), "");
  d.skip_folders = "AVCHD<2XB";
  EXPECT_TRUE(tu::skip_error(d).startsWith("Ignore folders: "));
  EXPECT_TRUE(tu::skip_error(d).endsWith("."));
  EXPECT_FALSE(tu::is_valid(d));
}

TEST(TemplatesUi, PresetsSaveMatchLoadDelete) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  auto s = settings::Settings::defaults();
  bridge::TemplateLogic logic;
  int failures = 0;
  tu::install(logic, s, path, [&](const auto&, const auto&) { ++failures; });

  auto photo = factory(MediaType::Photo);
  photo.counter = "042";
  EXPECT_EQ(logic.preset_index(QVariant::fromValue(photo), 0, 0), 0);
  EXPECT_EQ(logic.preset_names(QVariant::fromValue(photo), 0, 0), QStringList{"Default"});

  // Saved under "trip", then "TRIP", which asks first: Cancel keeps "trip"; Replace makes one
  // preset, renamed, in its place, and the file is written. The same name again asks nothing.
  dialogs::set_engine(&test::quick_engine());
  emit logic.save_preset(QVariant::fromValue(photo), 0, "  trip ");
  ASSERT_EQ(s.ingest.presets.photos.size(), 1u);
  EXPECT_EQ(s.ingest.presets.photos[0].name, "trip");
  for (const QString button : {"Cancel", "Replace"}) {
    emit logic.save_preset(QVariant::fromValue(photo), 0, "TRIP");
    QObject* box = shown_box();
    ASSERT_NE(box, nullptr) << "saving over a preset spelt otherwise asked nothing";
    EXPECT_EQ(box->property("message").toString().toStdString(),
              "A preset named \u201ctrip\u201d exists. Replace it with \u201cTRIP\u201d?");
    const int revision = logic.revision();
    answer(box, button);
    ASSERT_EQ(s.ingest.presets.photos.size(), 1u);
    EXPECT_EQ(s.ingest.presets.photos[0].name, button == "Cancel" ? "trip" : "TRIP");
    EXPECT_EQ(logic.revision(), button == "Cancel" ? revision : revision + 1);
  }
  EXPECT_EQ(settings::Settings::load(path), s);
  emit logic.save_preset(QVariant::fromValue(photo), 0, "TRIP");
  EXPECT_EQ(dialogs::current_dialog(), nullptr);
  // A blank name saves nothing and says that a name is needed.
  emit logic.save_preset(QVariant::fromValue(photo), 0, "   ");
  QObject* box = shown_box();
  ASSERT_NE(box, nullptr) << "a blank name said nothing";
  EXPECT_EQ(box->property("message").toString().toStdString(),
            "A preset needs a name: type one, then press Return.");
  answer(box, "OK");
  EXPECT_EQ(s.ingest.presets.photos.size(), 1u);

  // A template equal to the factory one and to the saved one shows the saved one.
  EXPECT_EQ(logic.preset_index(QVariant::fromValue(photo), 0, 1), 1);
  EXPECT_TRUE(logic.preset_saved(0, 1, 1));
  EXPECT_FALSE(logic.preset_saved(0, 2, 1));

  MediaTemplateData other = photo;
  other.folder = "elsewhere";
  EXPECT_EQ(logic.preset_names(QVariant::fromValue(other), 0, 1),
            (QStringList{"Default", "TRIP", "Custom"}));
  EXPECT_EQ(logic.preset_index(QVariant::fromValue(other), 0, 1), 2);

  // Loading "Default" keeps the running counter with the factory's digits.
  MediaTemplateData running = other;
  running.counter = "0042";
  EXPECT_EQ(logic.load_preset(QVariant::fromValue(running), 0, 0).counter, "042");
  EXPECT_EQ(logic.load_preset(QVariant::fromValue(running), 0, 9), running);

  emit logic.delete_preset(0, 0);
  emit logic.delete_preset(0, 2);
  EXPECT_EQ(s.ingest.presets.photos.size(), 1u);
  emit logic.delete_preset(0, 1);
  EXPECT_TRUE(s.ingest.presets.photos.empty());
  EXPECT_EQ(settings::Settings::load(path), s);
  EXPECT_EQ(failures, 0);
}

TEST(TemplatesUi, APresetThatCannotBeWrittenIsReportedAndKept) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  std::filesystem::create_directory(path);  // a folder where the file belongs
  auto s = settings::Settings::defaults();
  bridge::TemplateLogic logic;
  std::string reported;
  tu::install(logic, s, path,
              [&](const auto& p, const auto& e) { reported = p.string() + ": " + e; });
  // Installing twice must not save twice.
  tu::install(logic, s, path,
              [&](const auto& p, const auto& e) { reported += p.string() + ": " + e; });
  emit logic.save_preset(QVariant::fromValue(factory(MediaType::Audio)), 5, "Mine");
  EXPECT_EQ(s.ingest.presets.audio.size(), 1u);
  EXPECT_TRUE(reported.starts_with(path.string() + ": ")) << reported;
  EXPECT_EQ(reported.find(path.string(), 1), std::string::npos) << reported;
  EXPECT_EQ(logic.tokens().count(), 14);
}
