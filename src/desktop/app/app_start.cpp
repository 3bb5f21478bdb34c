#include "desktop/app/app_start.hpp"

#include <QtCore/QTimer>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"

namespace korvel::app {

StartActions act_on_start(App& app, const startup::Args& args, settings::Startup preference) {
  StartActions out;
  out.about = args.about;
  if (args.open) {
    app.open_project(*args.open, false);
    out.ingest = args.ingest;
    return out;
  }
  if (args.ingest) {
    out.ingest = true;
    return out;
  }
  switch (preference) {
    case settings::Startup::Nothing:
      break;
    case settings::Startup::OpenFolder:
      QTimer::singleShot(300, &app.window, [w = app.window.as_weak()] {
        if (w) emit w->open_folder();
      });
      break;
    case settings::Startup::Ingest:
      out.ingest = true;
      break;
    case settings::Startup::RestoreSession:
      app.restore_session();
      break;
  }
  return out;
}

}  // namespace korvel::app
