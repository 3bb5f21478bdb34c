// The card mount watcher: polls the volume list every 3 s and hands each newly mounted camera card
// to an action (the start-up routine opens the Ingest window on it).
//
// A poll runs the listing as a background job (bg::run) and never while the previous one is
// outstanding. Cards already mounted at the first listing are never reported; a card is new when
// it passes the filter now and did not in the last completed listing. A listing that fails (its
// job threw or ended without a result) reports nothing and keeps the cards seen before, so they
// are not reported again at the next listing.
//
// UI thread only: `start`, `poll`, the filter, the action and the state live there, unlocked; only
// the listing runs on a worker thread. Dropping the timer that `start` returns stops the watcher,
// and a listing still outstanding then reports nothing.
#pragma once

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/camera/walk.hpp"
#include "engine/system/volumes.hpp"

namespace korvel::mount_watch {

using Volume = system::volumes::Volume;
using Filter = std::function<bool(const Volume&)>;
using OnCard = std::function<void(const std::filesystem::path&)>;
// The listing, run on a worker thread (volumes::list_volumes on this computer).
using Lister = std::function<std::vector<Volume>()>;

struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return camera::path_less(a, b);
  }
};
using PathSet = std::set<std::filesystem::path, PathLess>;

struct State {
  Filter filter;
  OnCard on_card;
  Lister list;
  std::optional<PathSet> known;  // card paths of the last completed listing; none before the first
  bool busy = false;             // a listing job is outstanding
};

// One poll: starts a listing unless one is outstanding; its continuation reports the new cards,
// each with the log line "camera card mounted: {}" (target korvel::mount_watch), then the action.
void poll(const std::shared_ptr<State>& state);

// Makes the state, polls at once and then on every tick of the returned 3 s timer, which holds the
// state.
std::unique_ptr<QTimer> start(Filter filter, OnCard on_card, Lister list);
std::unique_ptr<QTimer> start(Filter filter, OnCard on_card);  // the volumes of this computer

}  // namespace korvel::mount_watch
