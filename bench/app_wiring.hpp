// The pieces of the benchmarks that drive the program's wiring offscreen (app_ingest_bench,
// day_memory_bench): the event loop run until a condition, a card of tagged JPEGs, and the
// wiring built as start-up builds it with its ExifTool started.
#pragma once

#include <fmt/format.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "desktop/wiring/wiring.hpp"
#include "engine/metadata/exiftool.hpp"
#include "media_peers.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/quick_engine.hpp"

namespace korvel::bench {

// The event loop as the program runs it, until `done` (looked at after every turn of the loop,
// and at least every 10 ms); false when `limit` passed first.
template <typename F>
bool loop_until(F done, std::chrono::seconds limit) {
  QTimer tick;
  tick.start(10);
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A folder as the Ingest window's drop areas receive it.
inline QList<QUrl> drop_urls(const std::filesystem::path& p) {
  return QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(p.string()))};
}

inline size_t count_jpegs(const std::filesystem::path& root) {
  size_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    n += e.is_regular_file() && e.path().extension() == ".JPG" ? 1 : 0;
  return n;
}

inline void empty_folder(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
}

// A tiny JPEG with its capture date written by ExifTool, at `seed`.
inline void write_seed_jpeg(const std::filesystem::path& seed) {
  auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
  if (!pool) throw std::runtime_error("cannot start ExifTool: " + pool.error().text());
  test::write_tiny_jpeg(seed, 32, 24);
  if (!(*pool)->write(seed, {{"EXIF:DateTimeOriginal", "2026:05:17 10:00:00"}}, false))
    throw std::runtime_error("cannot write the seed JPEG");
}

// A card of `files` copies of `seed`, 100 to a camera folder.
inline void write_card(const std::filesystem::path& seed, const std::filesystem::path& card,
                       size_t files) {
  for (size_t i = 0; i < files; ++i) {
    const auto folder = card / "DCIM" / fmt::format("{}TEST", 100 + i / 100);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(seed, folder / fmt::format("IMG_{:04}.JPG", i % 100 + 1));
  }
}

// The wiring as start-up builds it, offscreen with no volume list, its caches under `dir`,
// once its ExifTool has started.
inline std::unique_ptr<startup::Wiring> build_wiring(const std::filesystem::path& dir,
                                                     settings::Settings& settings) {
  settings.cache.location = dir / "cache";
  startup::Edges edges;
  edges.list_volumes = [] { return std::vector<system::volumes::Volume>{}; };
  auto made = startup::Wiring::build(test::quick_engine(), settings, dir / "cfg/settings.json",
                                     std::move(edges));
  if (!made) throw std::runtime_error("cannot build the wiring: " + made.error());
  auto w = std::move(*made);
  if (!loop_until([&] { return w->exiftool.get() || w->exiftool.failed(); },
                  std::chrono::seconds(60)) ||
      !w->exiftool.get())
    throw std::runtime_error("ExifTool did not start");
  return w;
}

// Waits until the Ingest window has surveyed a card of `files` (its files counted and their
// capture dates read) and nothing runs: what the user sees before pressing Start.
inline void wait_surveyed(startup::Wiring& w, size_t files) {
  ingest::IngestUi& ui = *w.ingest_ui;
  const bool ready = loop_until(
      [&] {
        const auto& s = ui.survey().survey;
        return s && s->scanned.size() == files && s->known && ui.clocks_read() &&
               ui.preview_totals() && !ui.window().busy() && !w.progress_ui->running();
      },
      std::chrono::seconds(600));
  if (!ready) throw std::runtime_error("the Ingest window did not survey the card");
}

}  // namespace korvel::bench
