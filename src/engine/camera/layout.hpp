// Card recognition: what wrote a mounted volume or a chosen folder. The answer selects the scan
// rules of `camera::scan`. Recognition reads folder listings, file statuses and, for Atomos, the
// box headers and user-data boxes of top-level mov files; it changes nothing and never fails (a
// path that cannot be read matches nothing). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::camera {

struct CardLayout {
  struct Sony {
    std::vector<std::filesystem::path> photo_folders;  // DCF folders of DCIM, sorted
    std::vector<std::filesystem::path> video_folders;  // M4ROOT/CLIP, AVCHD/BDMV/STREAM that exist
    bool operator==(const Sony&) const = default;
  };
  struct GoPro {
    std::vector<std::filesystem::path> folders;  // DCF folders of DCIM, sorted
    bool operator==(const GoPro&) const = default;
  };
  struct ZCam {
    std::vector<std::filesystem::path> reels;  // visible folders of DCIM, sorted
    bool operator==(const ZCam&) const = default;
  };
  struct Dcf {
    bool operator==(const Dcf&) const = default;
  };
  struct ZoomF6 {
    bool operator==(const ZoomF6&) const = default;
  };
  struct BlackmagicRaw {
    bool operator==(const BlackmagicRaw&) const = default;
  };
  struct Rode {
    bool operator==(const Rode&) const = default;
  };
  struct Atomos {
    bool operator==(const Atomos&) const = default;
  };
  struct LooseMedia {
    bool operator==(const LooseMedia&) const = default;
  };

  // In the order the probes try them.
  std::variant<Sony, GoPro, ZCam, Dcf, ZoomF6, BlackmagicRaw, Rode, Atomos, LooseMedia> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The variant's name ("Sony", "GoPro", ...), for logs and tests.
  std::string_view name() const;
  bool operator==(const CardLayout&) const = default;
};

// The first layout whose probe matches, or nothing.
std::optional<CardLayout> detect(const std::filesystem::path& root);

// The names of the regular, visible files at the top of `root`; nothing when `root` cannot be
// listed or holds a visible folder other than skipped ones and F6_SETTINGS. Symbolic links are
// ignored.
std::optional<std::vector<std::filesystem::path>> loose_files(const std::filesystem::path& root);

// True when the QuickTime file's movie box carries "Atomos" in its first udta child, or else in
// its first meta child (each read only when its payload is at most 256 KiB). Short, truncated,
// malformed or unreadable files give false.
bool has_atomos_tag(const std::filesystem::path& path);

namespace detail {
// The entries of `folder` whose own type is a folder, as full paths sorted by name bytes.
std::vector<std::filesystem::path> listed_folders(const std::filesystem::path& folder);
// root/rel is a folder (a regular file), following symbolic links; errors count as no.
bool is_folder(const std::filesystem::path& p);
bool is_regular_file(const std::filesystem::path& p);
// The last component of a path as lossy UTF-8 ("" when it has none).
std::string last_name(const std::filesystem::path& p);
}  // namespace detail

}  // namespace korvel::camera
