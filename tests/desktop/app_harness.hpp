// What the tests of the main-window controller share: one App on a fresh main window (offscreen)
// with its settings in a temporary folder, waits that run the event loop, and stand-ins for the
// user's answers to message boxes and save panels, the metadata form's editors and clicks on items.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/shell/dialogs.hpp"
#include "support/quick_engine.hpp"
#include "support/temp_dir.hpp"

namespace korvel::test::app_harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline QQmlEngine& engine() {
  static QQmlEngine* e = [] {
    QQmlEngine* en = &test::quick_engine();
    dialogs::set_engine(en);
    return en;
  }();
  return *e;
}

template <typename Pred>
inline bool wait_until(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Lets queued events (scan results, posted closures) run for a moment.
inline void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(5ms);
  }
}

// The row of the loupe's metadata form that edits `key`; -1 when there is none.
// The cells of the sheet's rows, row by row.
inline std::vector<bridge::CellData> sheet_cells(bridge::SheetState& sheet) {
  std::vector<bridge::CellData> out;
  for (const auto& row : sheet.rows().rows())
    out.insert(out.end(), row.cells->rows().begin(), row.cells->rows().end());
  return out;
}

// The names the sheet's cells show, in order.
inline std::vector<std::string> cell_names(bridge::SheetState& sheet) {
  std::vector<std::string> out;
  for (const auto& c : sheet_cells(sheet)) out.push_back(c.line1.toStdString());
  return out;
}

inline int meta_row_of(const app::App& a, const std::string& key) {
  const auto keys = a.meta_keys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// The editor of the metadata form's row `row` (the first field of its line), when it is drawn.
inline QQuickItem* editor_of(QQuickWindow* w, int row) {
  QObject* form = test::find_object(w->contentItem(), "meta_form");
  if (!form) return nullptr;
  QVariant line;
  QMetaObject::invokeMethod(form, "row_item", Q_RETURN_ARG(QVariant, line), Q_ARG(QVariant, row));
  auto* item = line.value<QQuickItem*>();
  QObject* view = item ? item->property("view").value<QQuickItem*>() : nullptr;
  QObject* field = view ? view->property("first").value<QQuickItem*>() : nullptr;
  return field ? field->property("editor").value<QQuickItem*>() : nullptr;
}

// A left click in the middle of `item`.
inline void click(QQuickWindow* w, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Stand-ins for the user's answer to a message box and to a save panel.
inline void answer_ok(QObject* box) {
  const QVariant ok = QVariantMap{{"kind", "ok"}};
  QMetaObject::invokeMethod(box, "answered", Q_ARG(QVariant, ok));
}
inline void answer_custom(QObject* box, const QString& label) {
  const QVariant answer = QVariantMap{{"kind", "custom"}, {"label", label}};
  QMetaObject::invokeMethod(box, "answered", Q_ARG(QVariant, answer));
}
inline void answer_file(QObject* panel, const fs::path& file) {
  const QVariant url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  QMetaObject::invokeMethod(panel, "answered", Q_ARG(QVariant, url));
}
// The title of the dialog shown now ("" without one).
inline QString shown_title() {
  QObject* d = dialogs::current_dialog();
  return d ? d->property("title").toString() : QString();
}

// One App on a fresh main window, with its settings file in a temporary folder. ExifTool is
// "never available" unless a slot is given, so scans do not wait for it.
struct Harness {
  test::TempDir dir;
  settings::Settings settings;
  metadata::ExifToolSlot slot;
  std::unique_ptr<app::AppWindow> window;
  std::shared_ptr<app::App> app;

  // `cache`: the cache location of the settings (else a folder of the test's own).
  explicit Harness(std::optional<metadata::ExifToolSlot> given = std::nullopt,
                   app::AppLimits limits = {}, std::optional<fs::path> cache = std::nullopt) {
    if (given) {
      slot = *given;
    } else {
      slot.mark_failed();
    }
    engine();
    settings.cache.location = cache.value_or(dir / "cache");  // never the user's own cache
    window = app::AppWindow::create(engine());
    EXPECT_TRUE(window);
    auto made = app::App::create(*window, settings, settings_file(), slot, limits);
    EXPECT_TRUE(made) << (made ? "" : made.error().text());
    if (made) app = *made;
  }
  ~Harness() {
    app.reset();
    window.reset();
  }
  fs::path settings_file() const { return dir / "cfg" / "settings.json"; }
  bridge::SheetState& sheet() { return app->sheet; }

  // A folder with files of the given names (each a few bytes).
  fs::path folder(const std::string& name, std::vector<std::string> files) {
    for (const auto& f : files) dir.write(name + "/" + f, "data");
    fs::create_directories(dir / name);
    return dir / name;
  }
  // Opens `path` and waits for its scan.
  app::Project& open_loaded(const fs::path& path, bool background = false) {
    app->open_project(path, background);
    app::Project* p = nullptr;
    for (auto& q : app->projects)
      if (settings::same_path(q.path, path)) p = &q;
    EXPECT_TRUE(wait_until([&] { return !p->loading; }));
    return *p;
  }
  // Opens `folder`, waits for its scan and shows it sorted by file name.
  app::Project& open_by_name(const fs::path& path) {
    app::Project& p = open_loaded(path);
    p.sort_key = app::SortKey::Filename;
    p.recompute_order();
    app->rebuild_rows();
    return p;
  }
  // Shows the main window offscreen at a size that fits a few cells; false when it is not exposed.
  bool show_window() {
    QQuickWindow* win = window->window();
    if (!win) return false;
    win->resize(1100, 800);
    win->show();
    return QTest::qWaitForWindowExposed(win);
  }
  // Opens the loupe at `position` with its Metadata tab shown.
  app::LoupeWindow& open_metadata(int position) {
    app->open_loupe(position);
    app->loupe_window->set_side_tab(1);
    app->loupe_window->side_tab_changed(1);
    return *app->loupe_window;
  }
  int active_tab() const { return window->active_tab(); }
  std::vector<std::string> tab_titles() const {
    std::vector<std::string> out;
    for (const auto& t : window->tabs().rows()) out.push_back(t.title.toStdString());
    return out;
  }
};

}  // namespace korvel::test::app_harness
