#include "desktop/shell/mount_watch.hpp"

#include "desktop/shell/bg.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::mount_watch {

void poll(const std::shared_ptr<State>& state) {
  if (state->busy) return;
  state->busy = true;
  std::weak_ptr<State> weak = state;
  bg::run(
      [list = state->list] { return list(); },
      [weak](Result<std::vector<Volume>> listed) {
        auto s = weak.lock();
        if (!s) return;  // the watcher was stopped meanwhile
        // Cleared on every outcome: bg::run always delivers, so a failed listing cannot
        // stop the watcher.
        s->busy = false;
        // A failed listing says nothing about what is mounted; taking it as empty would
        // report every card still mounted as new at the next listing.
        if (!listed) return;
        PathSet now;
        for (const auto& v : *listed) {
          if (s->filter && s->filter(v)) now.insert(v.path);
        }
        std::vector<std::filesystem::path> fresh;
        if (s->known) {
          for (const auto& p : now) {
            if (!s->known->contains(p)) fresh.push_back(p);
          }
        }
        s->known = std::move(now);
        for (const auto& p : fresh) {
          log::get("korvel::mount_watch")->info("camera card mounted: {}", files::path_lossy(p));
          if (s->on_card) s->on_card(p);
        }
      });
}

std::unique_ptr<QTimer> start(Filter filter, OnCard on_card, Lister list) {
  auto state = std::make_shared<State>();
  state->filter = std::move(filter);
  state->on_card = std::move(on_card);
  state->list = std::move(list);
  poll(state);
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(3000);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [state] { poll(state); });
  timer->start();
  return timer;
}

std::unique_ptr<QTimer> start(Filter filter, OnCard on_card) {
  return start(std::move(filter), std::move(on_card),
               [] { return system::volumes::list_volumes(); });
}

}  // namespace korvel::mount_watch
