// Settings export and import of the Preferences controller: the file checks, the confirmation,
// what a confirmed import replaces, and the connected flag of imported accounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "desktop/bridge/globals.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/dialogs.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using prefs::PrefsUi;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Window {
  test::TempDir dir;
  fs::path path = dir.path() / "config" / "settings.json";
  Settings settings = Settings::defaults();
  prefs::PreferencesDialog dialog;
  std::vector<QString> alerts;
  std::vector<QString> questions;
  bool answer = true;
  int applied = 0, accounts_changed = 0;
  std::shared_ptr<PrefsUi> ui;

  Window() {
    (void)test::quick_engine();
    ui = PrefsUi::create(path, dialog, settings, nullptr);
    ui->set_alert([this](const QString& t, const QString& m) { alerts.push_back(t + "|" + m); });
    ui->set_confirm([this](const QString&, const QString& m, const QString&, auto cont) {
      questions.push_back(m);
      cont(answer);
    });
    ui->set_on_applied([this] { ++applied; });
    ui->set_on_accounts_changed([this] { ++accounts_changed; });
    ui->load();
  }
};

settings::CloudAccount account(std::string id, bool connected) {
  settings::CloudAccount a;
  a.id = std::move(id);
  a.endpoint = "https://s3.example.com";
  a.bucket = "media";
  a.path = "shoots";
  a.key_id = "AKID";
  a.connected = connected;
  return a;
}

}  // namespace

TEST(PrefsTransfer, FilesThatAreRefused) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* error_start;
  };
  const Case cases[] = {
      {"empty-object", "{}", "the file is not a Korvel settings file"},
      {"array", "[]", "the file is not a Korvel settings file"},
      {"number", "7", "the file is not a Korvel settings file"},
      {"other", R"({"editor": {"tabs": 2}})", "the file is not a Korvel settings file"},
      {"comma", R"({"preferences": {},})", "the file is not JSON"},
      {"two", R"({"preferences": {}} {"cache": {}})", "the file is not JSON"},
      {"enum", R"({"ingest": {"verification": "Quantum"}})",
       "the file has a value Korvel can't use in ingest › verification: unknown variant "
       "`Quantum`, expected one of `Transfer`, `Source`, `SourceAndDestination`"},
      {"latin1", "{\"preferences\": {\"source_names\": \"\xe9\"}}", "cannot read the file: "},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.path() / c.name;
    write(p, c.text);
    auto r = prefs::read_settings_file(p);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().text().starts_with(c.error_start)) << c.name << ": " << r.error().text();
  }

  // Too large, a FIFO without a writer (must not block) and a folder.
  const fs::path big = dir.path() / "big.json";
  write(big, "{\"preferences\": {}}" + std::string(17 * 1024 * 1024, ' '));
  const fs::path fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "folder.json";
  fs::create_directory(folder);
  for (const auto& p : {big, fifo, folder}) {
    auto r = prefs::read_settings_file(p);
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(r.error().text().starts_with("cannot read the file: ")) << r.error().text();
  }
}

TEST(PrefsTransfer, FilesThatAreAccepted) {
  test::TempDir dir;
  const fs::path only = dir.path() / "only.json";
  write(only, "{\"preferences\": {\"appearance\": \"Dark\"}}\n\n\n");
  auto r = prefs::read_settings_file(only);
  ASSERT_TRUE(r) << r.error().text();
  Settings want;
  want.preferences.appearance = settings::Appearance::Dark;
  EXPECT_EQ(*r, want);

  const fs::path legacy = dir.path() / "legacy.json";
  write(legacy, R"({"ingest": {"verify": false, "verification": "SourceAndDestination"}})");
  r = prefs::read_settings_file(legacy);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ingest.verification, settings::Verification::Transfer);
}

TEST(PrefsTransfer, ExportWithEditsThenImportOnAFreshConfiguration) {
  Window a;
  a.settings.cloud.accounts = {account("acct-1", true)};
  a.dialog.set_cache_size_mb("2048");
  a.dialog.set_appearance(2);
  emit a.dialog.changed();
  const fs::path exported = a.dir.path() / "out" / "Korvel settings.json";
  a.ui->export_to(exported);
  EXPECT_TRUE(a.alerts.empty());
  EXPECT_TRUE(a.dialog.dirty());
  EXPECT_FALSE(fs::exists(a.path));  // the settings themselves are not applied
  const Settings edited = a.ui->read(a.settings);

  Window b;
  b.settings.favorites.push_back("/somewhere");
  // The account was tested here too, so it stays connected, and the uploader follows.
  b.settings.cloud.accounts = {account("acct-1", true)};
  cloud::upload::Options o;
  o.start_worker = false;
  auto uploader = cloud::upload::Uploader::start_with(
      std::nullopt, {}, [](const std::string&) { return fail("no secrets here"); }, o);
  b.ui->set_uploader(uploader);
  b.ui->import_from(exported);
  EXPECT_EQ(uploader.connected_ids(), std::vector<std::string>{"acct-1"});
  ASSERT_EQ(b.questions.size(), 1u);
  EXPECT_TRUE(b.questions[0].startsWith(
      QString::fromUtf8("Replace all your settings with those in “Korvel settings.json”?")));
  EXPECT_EQ(b.settings, edited);
  EXPECT_EQ(Settings::load(b.path), edited);
  EXPECT_EQ(b.applied, 1);
  EXPECT_EQ(b.accounts_changed, 1);
  EXPECT_FALSE(b.dialog.dirty());
}

TEST(PrefsTransfer, CancelOrFailureChangesNothing) {
  Window w;
  const fs::path file = w.dir.path() / "s.json";
  write(file, R"({"preferences": {"appearance": "Dark"}})");
  w.answer = false;
  w.ui->import_from(file);
  EXPECT_EQ(w.settings, Settings::defaults());
  EXPECT_EQ(w.applied, 0);

  write(file, "[]");
  w.ui->import_from(file);
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0], QString::fromUtf8("Settings not imported|“s.json” wasn't imported: the "
                                           "file is not a Korvel settings file.\n\nYour settings "
                                           "are unchanged."));

  // An export to a folder's place is said once.
  fs::create_directory(w.dir.path() / "taken.json");
  w.ui->export_to(w.dir.path() / "taken.json");
  ASSERT_EQ(w.alerts.size(), 2u);
  EXPECT_TRUE(w.alerts[1].startsWith("Settings not exported|Cannot write "))
      << w.alerts[1].toStdString();
}

TEST(PrefsTransfer, ImportedAccountsStayConnectedOnlyWhenTestedHere) {
  const auto base = account("acct-1", true);
  struct Case {
    const char* what;
    std::function<void(settings::CloudAccount&)> change;
    bool connected;
  };
  const Case cases[] = {
      {"same", [](auto&) {}, true},
      {"other id", [](auto& a) { a.id = "acct-2"; }, false},
      {"other provider", [](auto& a) { a.provider = settings::Provider::Wasabi; }, false},
      {"other endpoint", [](auto& a) { a.endpoint = "http://evil.example"; }, false},
      {"other bucket", [](auto& a) { a.bucket = "b"; }, false},
      {"other path", [](auto& a) { a.path = "p"; }, false},
      {"other key id", [](auto& a) { a.key_id = "K2"; }, false},
      {"other label", [](auto& a) { a.label = "renamed"; }, true},
  };
  for (const auto& c : cases) {
    std::vector<settings::CloudAccount> imported{base};
    c.change(imported[0]);
    prefs::keep_tested_connections(imported, {base});
    EXPECT_EQ(imported[0].connected, c.connected) << c.what;
  }
  std::vector<settings::CloudAccount> imported{base};
  prefs::keep_tested_connections(imported, {account("acct-1", false)});
  EXPECT_FALSE(imported[0].connected) << "not connected here";
}

namespace {

template <typename F>
bool pump_until(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The enabled button of Qt's panel reading `text` at or below `root`, or null.
QQuickItem* panel_button(QQuickItem* root, const QString& text) {
  if (!root) return nullptr;
  if (QString::fromLatin1(root->metaObject()->className()).contains(QLatin1String("Button")) &&
      root->property("text").toString() == text && root->isEnabled()) {
    return root;
  }
  for (QQuickItem* c : root->childItems()) {
    if (auto* hit = panel_button(c, text)) return hit;
  }
  return nullptr;
}

// Types `name` over what the panel's File name field holds, as a user does, and presses Save.
void type_and_save(QQuickWindow* win, const QString& name) {
  auto* field =
      qobject_cast<QQuickItem*>(test::find_object(win->contentItem(), "fileNameTextField"));
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  QMetaObject::invokeMethod(field, "selectAll");
  for (const QChar c : name) QTest::keyClick(win, c.toLatin1());
  ASSERT_EQ(field->property("text").toString(), name);
  QQuickItem* save = nullptr;
  // The name is taken once the field is left, as by Enter.
  QTest::keyClick(win, Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return (save = panel_button(win->contentItem(), "Save")); }));
  QMetaObject::invokeMethod(save, "clicked");
}

// The shown dialog once it is a message box (a window of ours), or null.
QQuickWindow* shown_box() {
  return qobject_cast<QQuickWindow*>(dialogs::current_dialog());
}
// The shown dialog once it is a file panel (Qt's, not a window), or null.
QObject* shown_panel() {
  QObject* d = dialogs::current_dialog();
  return d && !qobject_cast<QWindow*>(d) ? d : nullptr;
}

}  // namespace

// Export… in the real window with the real panels and boxes: a name typed over an existing file
// (with or without its suffix) is asked about first, for the name that will be written; Replace
// writes, Cancel writes nothing and shows the panel again; a free name is written at once.
TEST(PrefsTransfer, ExportOverAnExistingFileAsksFirst) {
  dialogs::set_engine(&test::quick_engine());
  test::TempDir dir, home;
  // Nothing may reach the real home folder, where the panel opens first.
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.path().string()));
  Settings settings = Settings::defaults();
  auto made = prefs::PreferencesDialog::create(test::quick_engine());
  ASSERT_TRUE(made) << made.error();
  auto ui = PrefsUi::create(dir / "settings.json", **made, settings, nullptr);
  ui->open(0);
  QQuickWindow* win = (*made)->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  QObject* export_button = test::find_object(win->contentItem(), "export");
  ASSERT_NE(export_button, nullptr);

  const std::string old_text = "{\"preferences\": {\"appearance\": \"Dark\"}}";
  struct Case {
    const char* typed;     // what the File name field holds
    const char* existing;  // the file already in the folder, or nullptr
    const char* press;     // the answer to the question, or nullptr when none may come
    const char* written;   // the file holding the export afterwards, or nullptr
  };
  const Case cases[] = {
      {"future.json", "future.json", "Replace", "future.json"},
      {"future2", "future2.json", "Replace", "future2.json"},
      {"future3", "future3.json", "Cancel", nullptr},
      {"fresh", nullptr, nullptr, "fresh.json"},
      // Only the suffixed name is written: a file of the bare name is not asked about.
      {"bare", "bare", nullptr, "bare.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const fs::path folder = dir / c.typed;  // a folder of its own per case
    fs::create_directories(folder);
    if (c.existing) write(folder / c.existing, old_text);
    ASSERT_TRUE(QMetaObject::invokeMethod(export_button, "clicked"));
    QObject* panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->property("options").toInt() & 0x4) << "the panel never asks itself";
    panel->setProperty("currentFolder",
                       QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    ASSERT_NO_FATAL_FAILURE(type_and_save(win, QString::fromUtf8(c.typed)));
    if (c.press) {
      ASSERT_TRUE(pump_until([] { return shown_box() != nullptr; }));
      QQuickWindow* box = shown_box();
      EXPECT_EQ(box->title(), "Export settings");
      EXPECT_EQ(box->property("message").toString().toStdString(),
                std::string(c.existing) + " already exists. Replace it?");
      EXPECT_EQ(test::read_file(folder / c.existing), old_text) << "written before the answer";
      ASSERT_TRUE(test::press_box_button(box, c.press));
    }
    if (c.press && std::string(c.press) == "Cancel") {
      // The panel again, in that folder, with that name; cancelling it ends the export.
      ASSERT_TRUE(pump_until([] { return shown_panel() != nullptr; }));
      panel = shown_panel();
      EXPECT_EQ(panel->property("selectedFile").toUrl(),
                QUrl::fromLocalFile(QString::fromStdString((folder / c.existing).string())));
      QMetaObject::invokeMethod(panel, "reject");
    }
    ASSERT_TRUE(pump_until([] { return dialogs::current_dialog() == nullptr; }));
    QCoreApplication::processEvents();
    if (c.existing && (!c.written || std::string(c.written) != c.existing)) {
      EXPECT_EQ(test::read_file(folder / c.existing), old_text);
    }
    if (c.written) {
      auto back = prefs::read_settings_file(folder / c.written);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, ui->read(settings));
    }
    // Nothing else is left in the folder (no temporary file, no second name).
    std::set<std::string> names, want;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    if (c.existing) want.insert(c.existing);
    if (c.written) want.insert(c.written);
    EXPECT_EQ(names, want);
  }
  win->hide();
  EXPECT_FALSE(fs::exists(home / "Korvel settings.json"));
  qputenv("HOME", old_home);
}
