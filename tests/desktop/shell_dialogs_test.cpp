// Dialogs and message boxes, and the box that tells the user at exit that the settings could not
// be saved.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include "desktop/bridge/theme.hpp"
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
  ASSERT_TRUE(test::press_box_button(dialog, label)) << label.toStdString();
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

namespace {

// The contrast ratio of two opaque colours (WCAG relative luminance).
double contrast(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto ch = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The first item at or below `root` whose class name contains `cls`.
QQuickItem* find_class(QQuickItem* root, const char* cls) {
  if (!root) return nullptr;
  if (QString::fromLatin1(root->metaObject()->className()).contains(QLatin1String(cls))) {
    return root;
  }
  for (QQuickItem* c : root->childItems()) {
    if (auto* hit = find_class(c, cls)) return hit;
  }
  return nullptr;
}

// The dialog's own drawing: Qt's panel (a popup's item) inside `main` once the dialog is open.
QQuickItem* panel(QQuickWindow& main, const char* cls) {
  QQuickItem* found = nullptr;
  pump_until([&] { return (found = find_class(main.contentItem(), cls)); });
  return found;
}

// The enabled button of the panel's button box reading `text`, or null.
QQuickItem* panel_button(QQuickItem* root, const QString& text) {
  if (!root) return nullptr;
  if (QString::fromLatin1(root->metaObject()->className()).contains(QLatin1String("Button")) &&
      root->property("text").toString() == text) {
    return root;
  }
  for (QQuickItem* c : root->childItems()) {
    if (auto* hit = panel_button(c, text)) return hit;
  }
  return nullptr;
}

struct MainWindow {
  bool ready = (app(), true);  // the application before the window
  QQuickWindow window;
  MainWindow() {
    window.resize(900, 700);
    window.show();
  }
};

}  // namespace

// Inside a new, empty folder the chooser's accept button is live and accepts that folder.
TEST(Dialogs, AFolderChooserAcceptsTheEmptyFolderItShows) {
  MainWindow main;
  test::TempDir dir;
  std::filesystem::create_directories(dir / "Day 1");
  std::optional<std::filesystem::path> got;
  bool called = false;
  dialogs::pick_folder(&main.window, "Choose a destination", dir / "Day 1", [&](auto p) {
    called = true;
    got = p;
  });
  QQuickItem* impl = panel(main.window, "QQuickPopupItem");
  ASSERT_NE(impl, nullptr);
  QQuickItem* accept = nullptr;
  pump_until([&] {
    accept = panel_button(impl, QStringLiteral("Select Folder"));
    if (!accept) accept = panel_button(impl, QStringLiteral("Open"));
    return accept && accept->isEnabled();
  });
  ASSERT_NE(accept, nullptr);
  EXPECT_TRUE(accept->isEnabled());
  QMetaObject::invokeMethod(accept, "clicked");
  pump_until([&] { return called; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir / "Day 1");
}

// A save panel reads "Save", opens in the folder last chosen (else the home folder, never the
// working directory) and answers a whole path with the default name.
TEST(Dialogs, ASavePanelSaysSaveAndStartsInTheLastFolderOrHome) {
  MainWindow main;
  test::TempDir home, chosen;
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.path().string()));
  std::optional<std::filesystem::path> got;
  bool called = false;
  auto answer = [&](auto p) {
    called = true;
    got = p;
  };
  auto accept_current = [&] {
    QObject* d = dialogs::current_dialog();
    if (!d) return;
    QMetaObject::invokeMethod(d, "accept");
    pump_until([&] { return called; });
  };
  const auto url = [](const std::filesystem::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
  };

  dialogs::save_file(&main.window, "Export settings", std::nullopt, "Korvel settings.json",
                     "Settings", {"json"}, answer);
  QObject* d = dialogs::current_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->property("acceptLabel").toString(), "Save");
  EXPECT_EQ(d->property("currentFolder").toUrl(), url(home.path()));
  EXPECT_EQ(d->property("selectedFile").toUrl(), url(home / "Korvel settings.json"));
  accept_current();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, home / "Korvel settings.json");

  // A folder chosen in any dialog is where the next one opens.
  called = false;
  dialogs::pick_folder(&main.window, "Open folder", std::nullopt, answer);
  d = dialogs::current_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->property("currentFolder").toUrl(), url(home.path()));
  QMetaObject::invokeMethod(d, "answered", Q_ARG(QVariant, url(chosen.path()).toString()));
  pump_until([&] { return called; });
  called = false;
  dialogs::save_file(&main.window, "Save notices", std::nullopt, "notices.txt", "Text", {"txt"},
                     answer);
  d = dialogs::current_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->property("currentFolder").toUrl(), url(chosen.path()));
  EXPECT_EQ(d->property("acceptLabel").toString(), "Save");
  accept_current();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, chosen / "notices.txt");
  qputenv("HOME", old_home);
}

// Message boxes and Qt's panels take the Theme's colours in both appearances; the highlighted
// row of the folder chooser stays readable.
TEST(Dialogs, MessageBoxesAndPanelsFollowTheTheme) {
  MainWindow main;
  test::TempDir dir;
  std::filesystem::create_directories(dir / "A001");
  {
    // The module's types are known once a view imported it.
    QQmlComponent loaded(&test::quick_engine());
    loaded.setData("import Korvel\nimport QtQml\nQtObject {}", QUrl("qrc:/korvel/test/T.qml"));
    std::unique_ptr<QObject> obj(loaded.create());
    ASSERT_TRUE(obj) << loaded.errorString().toStdString();
  }
  auto* theme = bridge::Theme::of(test::quick_engine());
  ASSERT_NE(theme, nullptr);
  const bool was_dark = theme->dark();
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    theme->set_dark(dark);
    bool answered = false;
    dialogs::confirm(&main.window, "Cancel cloud backup", "Stop all uploads?", "Stop backup",
                     [&](bool) { answered = true; });
    auto* box = qobject_cast<QQuickWindow*>(dialogs::current_dialog());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->color(), theme->window());
    QObject* message = test::find_object(box->contentItem(), "message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("color").value<QColor>(), theme->text());
    click(box, "Cancel");
    pump_until([&] { return answered; });

    bool picked = false;
    dialogs::pick_folder(&main.window, "Open folder", dir.path(), [&](auto) { picked = true; });
    QQuickItem* impl = panel(main.window, "QQuickPopupItem");
    ASSERT_NE(impl, nullptr);
    auto* background = impl->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("color").value<QColor>(), theme->window());
    QQuickItem* bar = find_class(impl, "BreadcrumbBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
              theme->surface())
        << "the path bar's face too";
    QQuickItem* row = nullptr;
    pump_until([&] {
      row = qobject_cast<QQuickItem*>(test::find_object(impl, "folderDialogDelegate0"));
      return row != nullptr;
    });
    ASSERT_NE(row, nullptr);
    row->setProperty("highlighted", true);
    auto* face = row->property("background").value<QQuickItem*>();
    ASSERT_NE(face, nullptr);
    const QColor ink = qvariant_cast<QColor>(QQmlProperty::read(row, "icon.color"));
    EXPECT_GE(contrast(face->property("color").value<QColor>(), ink), 4.5)
        << face->property("color").value<QColor>().name().toStdString() << " / "
        << ink.name().toStdString();
    QMetaObject::invokeMethod(dialogs::current_dialog(), "reject");
    pump_until([&] { return picked; });
  }
  theme->set_dark(was_dark);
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
