// ingest::ui::reveal: shows a folder or file selected in the desktop's file manager. Used by the
// main window's folder tabs and by the Ingest window's option menus.
//
// Linux: the freedesktop file-manager interface (org.freedesktop.FileManager1.ShowItems on the
// session bus, with the path's file:// URI and an empty start-up id). When no file manager
// answers, `xdg-open` opens the path's parent folder instead; it is given the absolute path, which
// cannot be read as an option (Debian's xdg-open refuses "--"), and started detached
// (process::Options::detached): the file manager belongs to the user and outlives Korvel. Failures
// are logged as warnings under korvel::ingest::ui: "cannot show {} in the file manager: {}".
//
// `reveal` returns at once: the work runs on a detached thread with its own bus connection. Any
// thread may call it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::ingest::ui {

void reveal(const std::filesystem::path& path);

struct RevealOptions {
  std::chrono::milliseconds bus_timeout{std::chrono::seconds(5)};  // for the file manager's answer
  std::chrono::milliseconds open_timeout{std::chrono::seconds(10)};  // for xdg-open to end
};

// The same on the calling thread; the error text when nothing could show the path (also logged).
std::optional<std::string> reveal_blocking(const std::filesystem::path& path,
                                           const RevealOptions& options = {});

// The file:// URI of an absolute path, every byte outside the unreserved set percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

}  // namespace korvel::ingest::ui
