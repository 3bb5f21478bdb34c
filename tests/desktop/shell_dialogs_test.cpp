// Dialogs and message boxes, and the box that tells the user at exit that the settings could not
// be saved.
#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include "desktop/shell/dialogs.hpp"
#include "desktop/shell/shutdown.hpp"
#include "engine/settings/settings.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

using namespace korvel;

namespace {

void app() {
  dialogs::set_engine(&test::quick_engine());
}

template <typename F>
void pump_until(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void click(QObject* dialog, const QString& label) {
  auto* w = qobject_cast<QQuickWindow*>(dialog);
  ASSERT_NE(w, nullptr);
  QObject* button = test::find_object(w->contentItem(), QStringLiteral("button:") + label);
  ASSERT_NE(button, nullptr) << label.toStdString();
  QMetaObject::invokeMethod(button, "clicked");
}

}  // namespace

TEST(Dialogs, ConfirmIsTrueOnlyForTheConfirmButton) {
  app();
  struct Row {
    const char* press;  // a button label, or nullptr to close the box
    bool want;
  } rows[] = {{"Stop backup", true}, {"Cancel", false}, {nullptr, false}};
  for (const auto& r : rows) {
    std::optional<bool> got;
    dialogs::confirm(nullptr, "Cancel cloud backup", "Stop all uploads?", "Stop backup",
                     [&](bool yes) { got = yes; });
    QObject* box = dialogs::current_dialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("title").toString(), "Cancel cloud backup");
    if (r.press) {
      click(box, r.press);
    } else {
      qobject_cast<QWindow*>(box)->close();
    }
    pump_until([&] { return got.has_value(); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, r.want) << (r.press ? r.press : "closed");
  }
}

TEST(Dialogs, AnswerMapping) {
  using A = dialogs::Answer;
  EXPECT_TRUE(dialogs::is_confirmed({A::Yes, {}}, "Go"));
  EXPECT_TRUE(dialogs::is_confirmed({A::Ok, {}}, "Go"));
  EXPECT_TRUE(dialogs::is_confirmed({A::Custom, "Go"}, "Go"));
  EXPECT_FALSE(dialogs::is_confirmed({A::Custom, "Cancel"}, "Go"));
  EXPECT_FALSE(dialogs::is_confirmed({A::No, {}}, "Go"));
  EXPECT_FALSE(dialogs::is_confirmed({A::Cancel, {}}, "Go"));
}

TEST(Dialogs, FileDialogKeepsOnlyAnExistingStartingFolder) {
  test::TempDir dir;
  auto d = dialogs::file_dialog(nullptr, "Import settings", dir.path());
  ASSERT_TRUE(d.start);
  EXPECT_FALSE(dialogs::file_dialog(nullptr, "t", dir / "gone").start);
  auto file = dir.write("f.txt", "x");
  EXPECT_FALSE(dialogs::file_dialog(nullptr, "t", file).start);
}

TEST(Dialogs, FolderChooserCancelledGivesNothingAndChosenGivesThePath) {
  app();
  test::TempDir dir;
  QQuickWindow main;  // non-native dialogs are drawn inside their parent window
  main.resize(800, 600);
  main.show();
  bool called = false;
  std::optional<std::filesystem::path> got;
  dialogs::pick_folder(&main, "Open folder", dir.path(), [&](auto p) {
    called = true;
    got = p;
  });
  QObject* d = dialogs::current_dialog();
  ASSERT_NE(d, nullptr);
  QMetaObject::invokeMethod(d, "reject");
  pump_until([&] { return called; });
  EXPECT_TRUE(called);
  EXPECT_FALSE(got);

  called = false;
  dialogs::pick_folder(&main, "Open folder", dir.path(), [&](auto p) {
    called = true;
    got = p;
  });
  d = dialogs::current_dialog();
  ASSERT_NE(d, nullptr);
  // Stand in for the user's choice: the dialog answers with the chosen folder's URL.
  QMetaObject::invokeMethod(
      d, "answered",
      Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(dir.path().string())).toString()));
  pump_until([&] { return called; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir.path());
}

TEST(Dialogs, WithoutAnEngineNothingRuns) {
  app();
  dialogs::set_engine(nullptr);
  bool called = false;
  dialogs::confirm(nullptr, "t", "m", "Go", [&](bool) { called = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

namespace {

// What the user saw in the box shown next, read once it is up; then `answer` runs.
struct Seen {
  bool shown = false;
  std::string title, message;
};
void when_shown(Seen& seen, std::function<void(QObject*)> answer) {
  QTimer::singleShot(0, [&seen, answer] {
    auto* box = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
    ASSERT_NE(box, nullptr);
    seen.shown = box->isVisible();
    seen.title = box->title().toStdString();
    seen.message = box->property("message").toString().toStdString();
    answer(box);
  });
}

}  // namespace

TEST(Shutdown, AFailedSaveIsToldAndTheBoxWaitsForQuitAnyway) {
  app();
  test::TempDir dir;
  // A folder where the file belongs: the save fails for every user, root included.
  std::filesystem::create_directories(dir / "settings.json");
  Seen seen;
  bool pressed = false;
  when_shown(seen, [&](QObject* box) {
    pressed = true;
    click(box, "Quit anyway");
  });
  EXPECT_FALSE(shutdown::save_settings(settings::Settings{}, dir / "settings.json", nullptr));
  EXPECT_TRUE(pressed) << "returned before the user answered";
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Korvel");
  const std::string lead = "Korvel could not save its settings: ";
  EXPECT_EQ(seen.message.rfind(lead, 0), 0u) << seen.message;
  EXPECT_GT(seen.message.size(), lead.size()) << "the reason follows";
  EXPECT_EQ(dialogs::current_dialog(), nullptr) << "answered and gone";
}

TEST(Shutdown, AFurtherQuitRequestAnswersTheBox) {
  app();
  shutdown::QuitRequests quit;
  Seen seen;
  when_shown(seen, [](QObject*) { ::raise(SIGTERM); });
  shutdown::tell_not_saved("No space left on device", &quit);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.message, "Korvel could not save its settings: No space left on device");
  // The box went with the request; its late answer reaches nothing that is gone.
  pump_until([] { return dialogs::current_dialog() == nullptr; });
  EXPECT_EQ(dialogs::current_dialog(), nullptr);
}

TEST(Shutdown, ASaveThatWorksShowsNothing) {
  app();
  test::TempDir dir;
  EXPECT_TRUE(shutdown::save_settings(settings::Settings{}, dir / "settings.json", nullptr));
  EXPECT_EQ(dialogs::current_dialog(), nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "settings.json"));
}
