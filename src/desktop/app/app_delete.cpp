// Deleting the marked items of the active tab (to the Trash, or for good after a question), the
// deleting job's outcome, the desktop's Trash, and the export job for Resolve. The items leave the
// sheet and every memory cache at once; the files go on a background job; items whose files could
// not all go come back at the end of their tab, and an alert names the failures. UI thread only,
// except the jobs.
#include <QtCore/QFile>
#include <QtQuick/QQuickWindow>

#include <algorithm>

#include <fmt/format.h>

#include "desktop/app/app.hpp"
#include "desktop/app/app_window.hpp"
#include "desktop/shell/bg.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/sheet/resolve.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

std::string items_text(size_t n) {
  return n == 1 ? std::string("1 photo") : fmt::format("{} photos", n);
}

}  // namespace

std::expected<void, std::string> App::move_to_trash(const fs::path& path) {
  QFile file(QString::fromStdString(path.native()));
  if (file.moveToTrash()) return {};
  const QString why = file.errorString();
  return std::unexpected(why.isEmpty() ? std::string("the file could not be moved to the Trash")
                                       : why.toStdString());
}

void App::delete_asking() {
  const Project* p = active_project();
  // The listing a loading tab shows is replaced when the read is back: nothing goes before.
  if (!p || p->loading) return;
  std::set<size_t> doomed;
  for (size_t b : p->order)
    if (p->bundles[b].selected) doomed.insert(b);
  if (doomed.empty()) return;
  std::vector<fs::path> paths;
  for (size_t b : doomed) {
    auto files = sheet::deletion::files_of(p->bundles[b]);
    paths.insert(paths.end(), files.begin(), files.end());
  }
  const uint32_t tab = p->id;
  if (settings.preferences.delete_to_bin) {
    delete_now(tab, std::move(doomed), std::move(paths), true);
    return;
  }
  const size_t n = doomed.size();
  const std::string what = n == 1 ? std::string("this item") : fmt::format("these {} items", n);
  const std::string files =
      paths.size() == n ? std::string()
                        : fmt::format(" That is {} files, sidecars included.", paths.size());
  const QString message = QString::fromStdString(fmt::format(
      "Permanently delete {}?{}\n\nThis can't be undone. To use the {} instead, turn it on in "
      "Preferences › Files.",
      what, files, "Trash"));
  dialogs::confirm(window.window(), QStringLiteral("Delete"), message, QStringLiteral("Delete"),
                   [weak = weak_from_this(), tab, doomed = std::move(doomed),
                    paths = std::move(paths)](bool yes) mutable {
                     auto a = weak.lock();
                     if (a && yes) a->delete_now(tab, std::move(doomed), std::move(paths), false);
                   });
}

void App::delete_now(uint32_t tab, std::set<size_t> doomed, std::vector<fs::path> paths,
                     bool to_trash) {
  Project* p = project_by_id(tab);
  if (!p || doomed.empty() || *doomed.rbegin() >= p->bundles.size()) return;
  // An unsaved edit of an item being deleted is discarded; one of a kept item is saved on close.
  if (meta_edit && meta_edit->tab == tab && doomed.contains(meta_edit->bundle)) meta_edit.reset();
  if (loupe && loupe->tab == tab) close_loupe(true);
  // A queued sidecar write would bring a deleted sidecar back, so nothing is deleted while writes
  // are pending; a hung ExifTool costs at most the limit, never a frozen window.
  if (!xmp->flush_for(limits.flush)) {
    log::get("korvel::app")
        ->warn("nothing deleted: metadata writes not finished; {} jobs still queued",
               xmp->pending());
    dialogs::alert(window.window(), dialogs::Level::Error, QStringLiteral("Not deleted"),
                   QStringLiteral("Not deleted: metadata writes are still pending."));
    return;
  }
  p = project_by_id(tab);
  if (!p) return;
  std::vector<project::Bundle> removed = take_items(tab, doomed);
  std::vector<fs::path> all = paths;
  bg::run([paths = std::move(paths),
           to_trash] { return sheet::deletion::remove(paths, to_trash, &App::move_to_trash); },
          [weak = weak_from_this(), tab, removed = std::move(removed), to_trash,
           all = std::move(all)](Result<sheet::deletion::Failures> r) mutable {
            auto a = weak.lock();
            if (!a) return;
            if (!r) {
              // The job ended without its answer: every file still there is a failure.
              sheet::deletion::Failures left;
              const std::string why = fmt::format("the deletion stopped: {}", r.error().text());
              for (const auto& path : all)
                if (!sheet::deletion::gone(path)) left.emplace_back(path, why);
              a->delete_finished(tab, std::move(removed), to_trash, left);
              return;
            }
            a->delete_finished(tab, std::move(removed), to_trash, *r);
          });
}

void App::delete_finished(uint32_t tab, std::vector<project::Bundle> removed, bool to_trash,
                          const sheet::deletion::Failures& failures) {
  const size_t count = removed.size();
  if (failures.empty()) {
    show_notice(to_trash ? fmt::format("Moved {} {}", items_text(count), "to the Trash")
                         : fmt::format("Deleted {}", items_text(count)));
    return;
  }
  auto logger = log::get("korvel::app");
  for (const auto& [path, why] : failures)
    logger->error("cannot delete {}: {}", files::path_lossy(path), why);
  std::vector<project::Bundle> back;
  for (auto& b : removed) {
    std::erase_if(b.files, [](const fs::path& f) { return sheet::deletion::gone(f); });
    if (!b.files.empty()) back.push_back(std::move(b));
  }
  const size_t restored = back.size();
  if (Project* p = project_by_id(tab)) {
    for (auto& b : back) p->bundles.push_back(std::move(b));
    p->recompute_order();
    if (active == tab) rebuild_rows();
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < failures.size() && i < 8; ++i) {
    const fs::path& path = failures[i].first;
    const std::string name =
        path.filename().empty() ? files::path_lossy(path) : files::path_lossy(path.filename());
    lines.push_back(fmt::format("{}: {}", name, failures[i].second));
  }
  const std::string more =
      failures.size() > 8 ? fmt::format("\n…and {} more (see the log).", failures.size() - 8) : "";
  // "1 photo could not be deleted and is back…", "1 of 3 photos could not be deleted and is
  // back…", "2 of 3 photos … are back…": the verb agrees with the photos that came back.
  const std::string which =
      restored == count ? items_text(count) : fmt::format("{} of {}", restored, items_text(count));
  const char* verb = restored == 1 ? "is" : "are";
  const std::string lead =
      restored == 0
          ? fmt::format("Some files of {} could not be deleted.", items_text(count))
          : fmt::format("{} could not be deleted and {} back in the contact sheet.", which, verb);
  dialogs::alert(
      window.window(), dialogs::Level::Error, QStringLiteral("Some photos were not deleted"),
      QString::fromStdString(fmt::format("{}\n\n{}{}", lead, fmt::join(lines, "\n"), more)));
}

std::expected<size_t, std::string> App::export_for_resolve(
    std::vector<project::Bundle> bundles, fs::path target,
    std::shared_ptr<metadata::ExifTool> pool) {
  return sheet::resolve::write_export(bundles, target, std::move(pool));
}

}  // namespace korvel::app
