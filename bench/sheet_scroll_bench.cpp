// Scrolling a contact sheet of 20,000 cells in the main window's real view (offscreen) with its
// controller, against a ListView of the same rows, pitch and size whose delegates are static
// rectangles and texts, scrolled and drawn the same way. Each iteration moves the view by a third
// of a row and draws one frame (`grabWindow`, the same cost on both sides). Reported: `ratio`
// (frame time of the sheet / of the static list; target at most 1.5) and `rebuilt` (rows the
// controller rebuilt or replaced while scrolling; target 0: scrolling only asks for thumbnails).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "media_peers.hpp"
#include "runs.hpp"
#include "support/quick_engine.hpp"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using namespace korvel;
using bench::Clock;

constexpr size_t kCells = 20'000;

struct Sheet {
  bench::Scratch dir{"korvel-scroll-bench"};
  settings::Settings settings;
  std::unique_ptr<app::AppWindow> window = app::AppWindow::create(test::quick_engine());
  std::shared_ptr<app::App> app;
  QQuickItem* rows = nullptr;
  int rebuilt = 0;

  Sheet() {
    settings.cache.location = dir / "cache";
    metadata::ExifToolSlot slot;
    slot.mark_failed();
    window->window()->resize(1520, 900);
    window->window()->show();
    app = *app::App::create(*window, settings, std::nullopt, slot);
    const auto folder = dir / "folder";
    std::filesystem::create_directories(folder);
    std::vector<project::Bundle> bundles(kCells);
    for (size_t i = 0; i < kCells; ++i) {
      auto& b = bundles[i];
      b.folder = folder;
      b.files = {folder / fmt::format("IMG_{:05}.JPG", i)};
      b.stem = fmt::format("IMG_{:05}", i);
      b.kind = MediaKind::Jpeg;
      b.xmp = folder / (b.stem + ".xmp");
    }
    app->open_project(folder, false);
    // The folder's own (empty) scan first, then the 20,000 items in its place.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (app->projects.front().loading && Clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    app->scan_finished(app->projects.front().id, app::ScanResult(std::move(bundles)));
    QCoreApplication::processEvents();
    rows = qobject_cast<QQuickItem*>(test::find_object(window->window()->contentItem(), "rows"));
    if (!rows) throw std::runtime_error("the sheet has no rows view");
    auto& model = app->sheet.rows();
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [this] { ++rebuilt; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++rebuilt; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { ++rebuilt; });
  }
  ~Sheet() { window->window()->hide(); }
};

// The same rows as static delegates.
struct Peer {
  std::unique_ptr<QObject> root;
  QQuickWindow* window = nullptr;
  QQuickItem* list = nullptr;

  Peer(int rows, int columns, qreal pitch, qreal cell) {
    QQmlComponent c(&test::quick_engine());
    c.setData(QByteArray(fmt::format(R"(
import QtQuick
Window {{
  width: 1520; height: 900; visible: true
  ListView {{
    objectName: "list"
    y: 50; width: 1516; height: 846
    model: {}
    delegate: Item {{
      required property int index
      width: 1516; height: {}
      Row {{
        x: 16; y: 6; spacing: 12
        Repeater {{
          model: {}
          Rectangle {{
            width: {}; height: {}; color: "#333333"; radius: 6
            Text {{ y: parent.width; text: "IMG_" + index; color: "white" }}
          }}
        }}
      }}
    }}
  }}
}})",
                                     rows, pitch, columns, cell, cell + 58)
                             .c_str()),
              QUrl());
    root.reset(c.create());
    window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) throw std::runtime_error(c.errorString().toStdString());
    list = qobject_cast<QQuickItem*>(test::find_object(window->contentItem(), "list"));
  }
};

double frame(QQuickWindow* window, QQuickItem* view, qreal step) {
  const qreal end = view->property("contentHeight").toReal() - view->height();
  qreal y = view->property("contentY").toReal() + step;
  if (y > end) y = 0;
  const auto t0 = Clock::now();
  view->setProperty("contentY", y);
  QCoreApplication::processEvents();
  benchmark::DoNotOptimize(window->grabWindow());
  return bench::seconds_since(t0);
}

void BM_Scroll(benchmark::State& state) {
  Sheet s;
  const qreal pitch = s.app->sheet.cell_size() + 70 + 12;
  const int rows = static_cast<int>(s.app->sheet.rows().rows().size());
  Peer peer(rows, static_cast<int>(s.app->columns), pitch, s.app->sheet.cell_size());
  if (rows == 0) {
    state.SkipWithError("the sheet shows no rows");
    return;
  }
  s.rebuilt = 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double t = frame(s.window->window(), s.rows, pitch / 3);
    state.SetIterationTime(t);
    ours += t;
    theirs += frame(peer.window, peer.list, pitch / 3);
  }
  state.counters["ratio"] = ours / theirs;
  state.counters["rebuilt"] = s.rebuilt;
  state.counters["rows"] = rows;
}

BENCHMARK(BM_Scroll)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(300));

}  // namespace

BENCHMARK_MAIN();
