// The start-up routine's actions on the main-window controller: the folder named after `--open`,
// the start-up preference, and when the other windows' timers are due. UI thread only, once, after
// the App is built and before session tracking starts.
#pragma once

#include "desktop/shell/startup.hpp"
#include "engine/settings/preferences.hpp"

namespace korvel::app {

class App;

struct StartActions {
  bool about = false;   // open the About window after 300 ms
  bool ingest = false;  // open the Ingest window after 300 ms
};

// With a folder after the first `--open`, opens it now (in the foreground) and skips the start-up
// preference; else `--ingest` skips it; else the preference: nothing, the Open Folder picker after
// 300 ms, the Ingest window after 300 ms, or the last session restored now. `--about` combines
// with all of them. Returns the windows whose timers the caller starts.
StartActions act_on_start(App& app, const startup::Args& args, settings::Startup preference);

}  // namespace korvel::app
