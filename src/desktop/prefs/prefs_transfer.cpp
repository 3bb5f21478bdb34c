// Settings export and import of the Preferences controller.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QtQuick/QQuickWindow>
#include <cerrno>

#include "desktop/prefs/preferences_dialog.hpp"
#include "desktop/prefs/prefs_detail.hpp"
#include "desktop/prefs/prefs_ui.hpp"
#include "desktop/shell/dialogs.hpp"
#include "engine/util/error.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::prefs {

namespace fs = std::filesystem;
using settings::ImportError;
using settings::Settings;

using detail::logger;
using detail::q;
using detail::s8;

namespace {

// Gives the failures met before parsing, such as a failed open, a wrong file type or bad UTF-8,
// the one kind ReadFailure; what settings::import_text reports is passed on unchanged.
std::unexpected<ImportError> read_failure(std::string detail) {
  return std::unexpected(ImportError{ImportError::Kind::ReadFailure, std::move(detail)});
}

}  // namespace

// For "/media/card/set.json" this quotes "set.json"; for "/media/card/" filename() is empty, so
// the whole path is quoted.
QString file_label(const fs::path& path) {
  const fs::path name = path.filename();
  return q(fmt::format("\u201C{}\u201D", files::path_lossy(name.empty() ? path : name)));
}

std::expected<Settings, ImportError> read_settings_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return read_failure(Error::system_text(errno));
  // Closes the descriptor on each return below. The error texts are built from errno before this
  // destructor runs, so close() cannot overwrite the reason.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return read_failure(Error::system_text(errno));
  if (!S_ISREG(st.st_mode)) return read_failure("it is not a regular file");
  // A file of exactly 16777216 bytes passes and one byte more is refused, before any of it is
  // read.
  if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) {
    return read_failure("it is larger than 16 MiB, too large for a settings file");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts read() before any data arrives is no failure; the same read is
      // tried again.
      if (errno == EINTR) continue;
      return read_failure(Error::system_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // The file may grow while it is read.
    if (bytes.size() > kMaxImportBytes) {
      return read_failure("it is larger than 16 MiB, too large for a settings file");
    }
  }
  if (!text::is_valid_utf8(bytes)) return read_failure("stream did not contain valid UTF-8");
  return settings::import_text(bytes);
}

// Can only clear `connected`, never set it. An imported account marked connected whose bucket
// differs from the current one with the same id comes out disconnected, and so does one whose
// current match is itself not connected.
void keep_tested_connections(std::vector<settings::CloudAccount>& imported,
                             const std::vector<settings::CloudAccount>& current) {
  for (auto& a : imported) {
    if (!a.connected) continue;
    a.connected = std::ranges::any_of(current, [&](const settings::CloudAccount& c) {
      return c.id == a.id && c.provider == a.provider && c.endpoint == a.endpoint &&
             c.bucket == a.bucket && c.path == a.path && c.key_id == a.key_id && c.connected;
    });
  }
}

void PrefsUi::export_settings() {
  // The answer may come after the controller is gone, so the callback holds a weak reference; a
  // panel that yields no path does nothing.
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  dialogs::save_file(dialog_.window(), QStringLiteral("Export settings"), std::nullopt,
                     QStringLiteral("Korvel settings.json"), QStringLiteral("Settings"),
                     {QStringLiteral("json")}, [weak](std::optional<fs::path> path) {
                       auto self = weak.lock();
                       if (self && path) self->export_to(*path);
                     });
}

void PrefsUi::export_to(const fs::path& path) {
  // read lays the window's fields over a copy of the settings, so edits that were not applied yet
  // are exported too.
  auto r = Settings::save(read(settings_), path);
  if (!r) {
    alert_(QStringLiteral("Settings not exported"),
           q(fmt::format("Cannot write {}: {}", files::path_lossy(path), r.error().text())));
    return;
  }
  logger()->info("settings exported to {}", files::path_lossy(path));
}

void PrefsUi::import_settings() {
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  dialogs::pick_file(dialog_.window(), QStringLiteral("Import settings"), std::nullopt,
                     QStringLiteral("Settings"), {QStringLiteral("json")},
                     [weak](std::optional<fs::path> path) {
                       auto self = weak.lock();
                       if (self && path) self->import_from(*path);
                     });
}

// The file is read and checked before the question is asked, so an unusable file ends in the alert
// and nothing is replaced. The replacement itself happens in the confirmation's callback, possibly
// after this method has returned.
void PrefsUi::import_from(const fs::path& path) {
  auto imported = read_settings_file(path);
  if (!imported) {
    const std::string error = imported.error().text();
    logger()->warn("cannot import {}: {}", files::path_lossy(path), error);
    alert_(QStringLiteral("Settings not imported"),
           file_label(path) +
               q(fmt::format(" wasn't imported: {}.\n\nYour settings are unchanged.", error)));
    return;
  }
  const QString message =
      QStringLiteral(
          "Replace all your settings with those in %1?\n\nThis includes favorites, "
          "ingest destinations, the metadata template and field history. Export your "
          "current settings first if you may want them back.")
          .arg(file_label(path));
  std::weak_ptr<PrefsUi> weak = weak_from_this();
  // Shared so that the callback stays copyable, as std::function requires, and can still move the
  // value out, which a plain capture of a non-mutable lambda would not allow. Once moved from, the
  // value is spent, so "Replace" can be answered only once.
  auto value = std::make_shared<Settings>(std::move(*imported));
  confirm_(QStringLiteral("Import settings"), message, QStringLiteral("Replace"),
           [weak, value, path](bool replace) {
             auto self = weak.lock();
             if (!self || !replace) return;
             // Must run before the next line overwrites the current accounts it compares with. It
             // uses the accounts as they are when the user answers, not as they were when the file
             // was read.
             keep_tested_connections(value->cloud.accounts, self->settings_.cloud.accounts);
             self->settings_ = std::move(*value);
             // Tests of the accounts that were replaced say nothing about the imported ones.
             self->account_tests_.clear();
             // Saves, and the uploader and the Ingest window's destinations follow.
             self->accounts_changed();
             if (self->on_applied_) self->on_applied_();
             // Refills the pages from the new settings, which also drops edits that were not
             // applied; without it the window would still show the old values and the next Apply
             // would write them back.
             self->load();
             logger()->info("settings imported from {}", files::path_lossy(path));
           });
}

}  // namespace korvel::prefs
