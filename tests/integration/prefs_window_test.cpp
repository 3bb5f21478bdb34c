// The Preferences window's Cloud and Metadata pages end to end: the real window and its
// controller, driven by pointer clicks and typed keys on the view, against the local S3 server
// and a real Secret Service (gnome-keyring in a private D-Bus session). An account is added
// through the sheet, connected, then removed; the key lives only in the keyring, never in
// settings.json, the log or a property of the window. On the Metadata page the template editor
// fills the summary and Clear history empties the field history at once.
#include <gtest/gtest.h>

#include <QtCore/QMetaProperty>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <filesystem>
#include <memory>

#include "desktop/bridge/records_prefs.hpp"
#include "desktop/ingest/template_dialog.hpp"
#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "engine/cloud/s3.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "support/keyring_s3_peers.hpp"
#include "support/log_capture.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

using namespace korvel;
using settings::Settings;
namespace fs = std::filesystem;

namespace {

// The real window and its controller, with a private keyring and the local S3 server.
class PrefsWindow : public test::KeyringS3Test {
 protected:
  void SetUp() override {
    KeyringS3Test::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    auto made = prefs::PreferencesDialog::create(test::quick_engine());
    ASSERT_TRUE(made) << made.error();
    dialog = std::move(*made);
    win = dialog->window();
    ui = prefs::PrefsUi::create(path, *dialog, settings, nullptr);
    ui->set_alert([this](const QString& t, const QString& m) {
      alerts.push_back((t + " | " + m).toStdString());
    });
    ui->set_confirm([this](const QString& title, const QString& message, const QString& button,
                           std::function<void(bool)> answer) {
      confirms.push_back((title + " | " + message + " | " + button).toStdString());
      answer(true);
    });
  }
  void TearDown() override {
    if (win) win->hide();
  }

  void open(int tab) {
    ui->open(tab);
    win->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  }
  QQuickItem* item(const char* name) const {
    return qobject_cast<QQuickItem*>(
        test::find_object(win->contentItem(), QString::fromLatin1(name)));
  }
  // Clicks the middle of the item named `name`; false when there is no such item.
  bool click(const char* name) {
    QQuickItem* it = item(name);
    if (!it) return false;
    const QPointF centre = it->mapToScene(QPointF(it->width() / 2, it->height() / 2));
    QTest::mouseClick(win, Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  // Clicks into the field named `name`, selects what it holds and types `text` over it.
  bool type(const char* name, const QString& text) {
    if (!click(name)) return false;
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(win, Qt::Key_Backspace);
    for (const QChar c : text) QTest::keyClick(win, c.toLatin1());
    return true;
  }
  // Whether any text property of the window's interface holds `text`.
  bool window_holds(const std::string& text) const {
    const QMetaObject* mo = dialog->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
      const QVariant v = mo->property(i).read(dialog.get());
      if (v.toString().contains(QString::fromStdString(text))) return true;
      if (v.toStringList().join('\n').contains(QString::fromStdString(text))) return true;
    }
    return false;
  }

  test::TempDir dir;
  fs::path path = dir.path() / "settings.json";
  Settings settings = Settings::defaults();
  std::unique_ptr<prefs::PreferencesDialog> dialog;
  QQuickWindow* win = nullptr;
  std::shared_ptr<prefs::PrefsUi> ui;
  std::vector<std::string> alerts;
  std::vector<std::string> confirms;
};

}  // namespace

TEST_F(PrefsWindow, AddConnectAndRemoveAnAccountThroughTheSheet) {
  test::LogCapture logged;
  log::init(std::nullopt, log::Filter::parse("trace"), log::Style::Never);
  const std::string secret = peer_->options().secret;
  ASSERT_NO_FATAL_FAILURE(open(3));

  ASSERT_TRUE(click("provider_4"));
  EXPECT_EQ(dialog->selected_provider(), 4);
  ASSERT_TRUE(item("no_accounts_note"));
  ASSERT_TRUE(click("add_account"));
  ASSERT_TRUE(dialog->account_sheet_open());
  ASSERT_TRUE(type("address_field", QString::fromStdString(peer_->endpoint())));
  ASSERT_TRUE(type("bucket_field", QStringLiteral("media")));
  ASSERT_TRUE(type("key_id_field", QString::fromStdString(peer_->options().key_id)));
  ASSERT_TRUE(type("secret_field", QString::fromStdString(secret)));
  ASSERT_TRUE(type("label_field", QStringLiteral("Set backup")));
  ASSERT_TRUE(click("sheet_save"));
  ASSERT_FALSE(dialog->account_sheet_open()) << dialog->account_error().toStdString();
  ASSERT_EQ(settings.cloud.accounts.size(), 1U);
  const std::string id = settings.cloud.accounts[0].id;
  EXPECT_EQ(lookup("Korvel cloud", id), secret);
  ASSERT_EQ(dialog->cloud_rows().count(), 1);
  EXPECT_EQ(dialog->cloud_rows().at(0).status, "Not connected");

  // The bucket holds more objects than the connection test's listing asks for (one), so the
  // page it gets is a truncated one.
  const cloud::s3::Client store(test::s3_account(peer_->endpoint(), peer_->options().key_id),
                                secret);
  for (const char* key : {"listed/a.txt", "listed/b.txt", "listed/c.txt"}) {
    ASSERT_TRUE(store.send("PUT", key, {}, {}, "x"));
  }
  ASSERT_TRUE(click("account_0"));
  EXPECT_EQ(dialog->selected_account(), 0);
  ASSERT_TRUE(click("connect_account"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cloud_rows().at(0).state != 0; }, 40000));
  EXPECT_EQ(dialog->cloud_rows().at(0).status, "Connected");
  QQuickItem* row = item("account_0");
  ASSERT_TRUE(row);
  EXPECT_TRUE(test::find_object(row, QStringLiteral("state_icon")));
  auto* status = test::find_object(row, QStringLiteral("status_text"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->property("text").toString(), "Connected");
  EXPECT_EQ(item("connect_account")->property("text").toString(), "Disconnect");

  // The key is in the keyring only.
  auto file = files::read_all(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find(secret), std::string::npos);
  EXPECT_EQ(logged.text().find(secret), std::string::npos);
  EXPECT_FALSE(window_holds(secret));

  ASSERT_TRUE(click("remove_account"));
  ASSERT_EQ(confirms.size(), 1U);
  EXPECT_EQ(confirms[0],
            "Remove account | Remove Set backup? Its key is deleted from the system keyring; "
            "uploads still queued for it will fail. | Remove");
  EXPECT_TRUE(settings.cloud.accounts.empty());
  EXPECT_EQ(dialog->cloud_rows().count(), 0);
  EXPECT_EQ(lookup("Korvel cloud", id), std::nullopt);
  EXPECT_EQ(lookup("Brisane cloud", id), std::nullopt);
  EXPECT_TRUE(Settings::load(path).cloud.accounts.empty());
  EXPECT_TRUE(item("no_accounts_note"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PrefsWindow, CancelAndEscapeLeaveNoSecretBehind) {
  ASSERT_NO_FATAL_FAILURE(open(3));
  for (const bool escape : {false, true}) {
    ASSERT_TRUE(click("add_account"));
    ASSERT_TRUE(type("secret_field", QStringLiteral("typed s3cret")));
    EXPECT_EQ(dialog->account_secret(), "typed s3cret");
    if (escape) {
      QTest::keyClick(win, Qt::Key_Escape);
    } else {
      ASSERT_TRUE(click("sheet_cancel"));
    }
    EXPECT_FALSE(dialog->account_sheet_open());
    EXPECT_TRUE(win->isVisible()) << "only the sheet closes";
    EXPECT_FALSE(window_holds("typed s3cret"));
  }
  EXPECT_TRUE(settings.cloud.accounts.empty());
}

TEST_F(PrefsWindow, TheTemplateEditorAndClearHistory) {
  settings.recent_values["creator"] = {"Ana", "Ben"};
  settings.recent_values["city"] = {"Lyon"};
  // The application's template editor: the metadata template window, whose OK stores the
  // fields and refreshes the Preferences window.
  auto editor = ingest::TemplateDialog::create(test::quick_engine());
  ASSERT_TRUE(editor);
  ui->set_on_edit_template([&] {
    editor->set_fields({{"creator", "Creator", ""}, {"copyright", "Copyright notice", ""}});
    editor->window()->show();
  });
  editor->on_save([&] {
    for (const auto& f : editor->fields()) {
      settings.metadata_template.fields[f.key.toStdString()] = f.value.toStdString();
    }
    editor->window()->hide();
    ui->refresh_info();
  });
  ASSERT_NO_FATAL_FAILURE(open(4));
  EXPECT_EQ(item("template_summary")->property("text").toString(), "No fields set");
  EXPECT_EQ(item("history_summary")->property("text").toString(),
            "3 recent values across 2 fields");

  ASSERT_TRUE(click("edit_template"));
  QQuickWindow* ew = editor->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ew));
  editor->set_value(0, QStringLiteral("Ana"));
  auto* ok = qobject_cast<QQuickItem*>(test::find_object(ew->contentItem(), QStringLiteral("ok")));
  ASSERT_TRUE(ok);
  QTest::mouseClick(ew, Qt::LeftButton, {},
                    ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
  EXPECT_EQ(item("template_summary")->property("text").toString(), "1 field set");

  ASSERT_TRUE(item("clear_history")->isEnabled());
  ASSERT_TRUE(click("clear_history"));
  EXPECT_EQ(item("history_summary")->property("text").toString(), "No recent values");
  EXPECT_FALSE(item("clear_history")->isEnabled());
  EXPECT_TRUE(settings.recent_values.empty());
  EXPECT_TRUE(Settings::load(path).recent_values.empty()) << "written at once";
}
