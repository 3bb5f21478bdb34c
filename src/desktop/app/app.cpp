// App construction: caches, memory budget, display profile and colour manager, the XMP writer,
// the thumbnail, preview and inline-player workers, the loupe window (made hidden), the result
// channels and their pumps.
#include "desktop/app/app.hpp"

#include <lcms2.h>

#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <thread>

#include "desktop/app/app_window.hpp"
#include "desktop/bridge/globals.hpp"
#include "desktop/bridge/image_view.hpp"
#include "desktop/shell/startup.hpp"
#include "engine/media/cache_folder.hpp"
#include "engine/media/color.hpp"
#include "engine/settings/app_folders.hpp"
#include "engine/system/mounts.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

App::App(AppWindow& w, QQmlEngine& e, bridge::SheetState& sh, bridge::PlayState& pl,
         settings::Settings& s, std::optional<fs::path> path, metadata::ExifToolSlot slot, Limits l)
    : window(w),
      engine(e),
      sheet(sh),
      play(pl),
      settings(s),
      settings_path(std::move(path)),
      exiftool(std::move(slot)),
      limits(l),
      context_(std::make_unique<QObject>()) {
  notice_timer.setSingleShot(true);
  size_save_timer.setSingleShot(true);
}

App::~App() {
  // Once quitting has given up on a hung ExifTool, the writer is not waited for again.
  if (xmp && quit_wait_ && quit_wait_->stalled)
    xmp->set_shutdown_limit(std::chrono::milliseconds(0));
  // The start-up cache jobs touch the cache folders and log: they end before the program does.
  for (auto& job : cache_jobs) {
    if (job.joinable()) job.join();
  }
}

fs::path App::thumbs_folder_for(const std::optional<fs::path>& location,
                                const std::optional<fs::path>& user_cache) {
  if (location) return *location / "thumbs";
  if (user_cache) return *user_cache / "thumbs";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "korvel-thumbs";
}

size_t App::expire_sort_cache(const media::SortCache& cache) {
  if (cache.expiry() == 0) return 0;
  return cache.expire(fs::file_time_type::clock::now());
}

Result<std::shared_ptr<App>> App::create(AppWindow& window, settings::Settings& settings,
                                         std::optional<fs::path> settings_path,
                                         metadata::ExifToolSlot exiftool, Limits limits) {
  QQmlEngine* engine = window.window() ? qmlEngine(window.window()) : nullptr;
  if (!engine) return fail("the main window has no view");
  auto* sheet = bridge::global<bridge::SheetState>(*engine, "SheetState");
  auto* play = bridge::global<bridge::PlayState>(*engine, "PlayState");
  if (!sheet || !play) return fail("the main window's global state objects are missing");
  std::shared_ptr<App> app(new App(window, *engine, *sheet, *play, settings,
                                   std::move(settings_path), std::move(exiftool), limits));
  const auto& cache = settings.cache;
  const auto folders = settings::AppFolders::of("Korvel");
  const std::optional<fs::path> user_cache =
      folders ? std::optional<fs::path>(folders->cache) : std::nullopt;
  // A cache location on a drive that is not there is not made on the disk below its mount
  // point: the caches are in the default location until a start finds the drive again.
  const std::optional<fs::path> location =
      media::usable_location(cache.location, system::Places::here());
  if (cache.location && !location) {
    app->cache_away = cache.location;
    log::get("korvel::app")
        ->warn("the cache folder's drive is not there ({}): the caches are in the default location",
               files::path_lossy(*cache.location));
  }

  // 1–3. The thumbnail cache (size budget size_mb MiB, reserve reserve_mb MiB, expiry expire_days
  // days while expire is on) and its prune job on an unnamed thread, joined by ~App.
  app->thumbs_dir = thumbs_folder_for(location, user_cache);
  app->thumb_cache = std::make_shared<media::ThumbCache>(
      app->thumbs_dir, media::ThumbCache::limits_for(settings.cache));
  try {
    app->cache_jobs.emplace_back([c = app->thumb_cache] { (void)c->prune(); });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }

  // 4. The sort cache.
  app->sort_cache = std::make_shared<media::SortCache>(
      media::SortCache::folder_for(location, user_cache),
      media::SortCache::expiry_for(cache.sort_expire, cache.sort_expire_days));

  // 5. The budget of the images held in memory.
  const unsigned long long total = startup::total_memory();
  app->memory_budget =
      cache.memory_budget(total == 0 ? std::nullopt : std::optional<uint64_t>(total));

  // 6. Expired sort-cache files go on a thread of their own; start-up does not wait (~App does).
  try {
    app->cache_jobs.emplace_back([c = app->sort_cache] { (void)expire_sort_cache(*c); });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }

  // 7–8. The display profile is logged; the colour manager is built from it, the default source
  // profile and the two switches.
  app->log_display_profile();
  app->colours = std::shared_ptr<media::color::ColorManager>(
      new media::color::ColorManager(media::color::State::read(settings.color)));
  // The picture views draw the loupe's sRGB video frames through this manager's table.
  bridge::ImageView::set_table_source([weak = std::weak_ptr(app->colours)] {
    const auto colours = weak.lock();
    return colours ? colours->table(std::nullopt, media::color::Space::Srgb, true) : nullptr;
  });

  // 9. The four result channels.
  auto thumbs = ResultChannel<ThumbResult>::make();
  auto previews = ResultChannel<PreviewResult>::make();
  auto player_events = ResultChannel<PlayerEvent>::make();
  auto lp = ResultChannel<LoupeEvent>::make();
  app->thumb_results = thumbs.sender;
  app->preview_results = previews.sender;
  app->player_events = player_events.sender;
  app->lp_events = lp.sender;

  // 10. The inline clip player; a refused thread stops start-up like the workers below.
  if (auto started = app->start_player(); !started) return std::unexpected(started.error());

  // 11–12. The four "thumbs-{}" workers, sharing one job queue and the generation counter, and
  // the "loupe-previews" worker.
  auto loader = sheet::ThumbLoader::create(
      sheet::ThumbDeps{app->thumb_cache, app->colours, app->exiftool},
      [sender = app->thumb_results](ThumbResult r) { return sender.send(std::move(r)); });
  if (!loader) return std::unexpected(loader.error());
  app->thumb_loader = std::move(*loader);
  auto previews_loader = sheet::PreviewLoader::create(
      app->colours, app->exiftool,
      [sender = app->preview_results](PreviewResult r) { return sender.send(std::move(r)); });
  if (!previews_loader) return std::unexpected(previews_loader.error());
  app->preview_loader = std::move(*previews_loader);

  // 13. The XMP writer.
  auto xmp = metadata::xmp::XmpWriter::create(app->exiftool, limits.flush);
  if (!xmp) return std::unexpected(xmp.error());
  app->xmp = std::move(*xmp);

  // 14. The loupe window, hidden, in the main window's engine, so that both share the global
  // state objects; a window that cannot be created fails the App (the toolkit's error is logged).
  app->loupe_window = LoupeWindow::create(*engine);
  if (!app->loupe_window) return fail("cannot create the loupe window");

  // 16–19.
  app->wire();
  app->wire_play();
  app->wire_loupe_play();
  app->wire_loupe_audio();
  app->refresh_favorites();
  app->refresh_tabs();

  // 20. The result pumps.
  app->spawn_pump(std::move(thumbs.receiver), &App::thumbnail_arrived);
  app->spawn_pump(std::move(previews.receiver), &App::preview_arrived);
  app->spawn_pump(std::move(player_events.receiver), &App::play_event);
  app->spawn_pump(std::move(lp.receiver), &App::lp_event);
  return app;
}

Result<void> App::start_player() {
  // The frame hook runs on "video-player": frames are turned into display colours there (as
  // contact-sheet pictures, sRGB without a profile), then every event goes to the UI thread.
  auto spawned = media::player::Player::spawn(
      [colours = colours, sender = player_events](media::player::Event event) {
        if (auto* f = std::get_if<media::player::Event::Frame>(&event.value); f && colours)
          colours->to_display(f->image, std::nullopt, media::color::Space::Srgb, false,
                              media::color::Method::Table);
        (void)sender.send(std::move(event));
      });
  if (!spawned) return std::unexpected(spawned.error());
  player = std::move(*spawned);
  return {};
}

void App::send_player(PlayerCmd cmd) {
  if (player_tap) player_tap(cmd);
  if (!player) return;
  using K = PlayerCmd::Kind;
  using media::player::Cmd;
  switch (cmd.kind) {
    case K::Open:
      player->send(Cmd{Cmd::Open{cmd.path, cmd.generation, cmd.seconds}});
      break;
    case K::Pause:
      player->send(Cmd{Cmd::Pause{}});
      break;
    case K::Resume:
      player->send(Cmd{Cmd::Resume{}});
      break;
    case K::Seek:
      player->send(Cmd{Cmd::Seek{cmd.seconds}});
      break;
    case K::Stop:
      player->send(Cmd{Cmd::Stop{}});
      break;
  }
}

void App::log_display_profile() const {
  auto color_log = log::get("korvel::color");
  const auto icc = media::color::display_icc();
  if (!icc) {
    color_log->info("display profile unknown: assuming sRGB");
    return;
  }
  if (!color_log->should_log(spdlog::level::info)) return;
  media::color::Profile profile(
      cmsOpenProfileFromMem(icc->data(), static_cast<cmsUInt32Number>(icc->size())));
  std::string name = "unnamed";
  if (profile) {
    if (auto n = media::color::profile_name(profile)) name = *n;
  }
  color_log->info("display profile: {} ({} bytes)", name, icc->size());
}

}  // namespace korvel::app
