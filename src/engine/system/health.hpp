// Destination drive health: what the Ingest window's health sheet and destination warnings show
// about a Primary or Backup folder. The quick check finds the file system, how the disk is
// attached (USB with its chain of hubs and link speeds, Thunderbolt, PCIe, internal, card slot,
// network share), the free space and, for shares, the small-file round trip; `max_file` tells
// which file systems cannot hold files over 4 GB; the speed test writes and reads a file past the
// caches and can be stopped.
//
// On Linux the facts come from the mount table, `lsblk` (transport, removable, hot-plug), `blkid`
// (the real type behind `fuseblk`) and sysfs (the USB chain). The folder examined is the
// destination or its nearest existing ancestor, but never a folder above an unmounted volume: a
// destination below `<root>/<name>` (a volume root's child) that is not mounted now is not there,
// whatever the folders above it hold.
//
// Both checks block and run on worker threads (the Ingest controller uses bg::run). They share
// nothing but the speed test's stop flag (set from any thread, read before every chunk) and its
// progress callable (called on the worker thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/system/mounts.hpp"
#include "engine/util/error.hpp"

namespace korvel::system::health {

namespace fs = std::filesystem;

// How the destination's disk is attached.
struct Bus {
  struct Usb {
    bool operator==(const Usb&) const = default;
  };
  struct Thunderbolt {
    bool operator==(const Thunderbolt&) const = default;
  };
  struct Pcie {  // external PCI, PCI-Express or NVMe
    bool operator==(const Pcie&) const = default;
  };
  struct Internal {
    bool operator==(const Internal&) const = default;
  };
  struct CardSlot {  // SD card reader on the host's own bus
    bool operator==(const CardSlot&) const = default;
  };
  struct Network {
    std::string protocol;  // "SMB", "NFS", "WebDAV"
    std::string server;    // host name from the mount source
    bool operator==(const Network&) const = default;
  };
  struct Other {
    std::string protocol;  // as the system reports it ("sata", "sas", ...)
    bool operator==(const Other&) const = default;
  };
  struct Unidentified {
    bool operator==(const Unidentified&) const = default;
  };

  std::variant<Usb, Thunderbolt, Pcie, Internal, CardSlot, Network, Other, Unidentified> value =
      Unidentified{};

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const Bus&) const = default;
};

// One USB device or hub between the disk and the computer.
struct UsbHop {
  std::string name;
  uint64_t speed = 0;  // negotiated link speed in bits per second; 0 when not reported
  bool usb3 = false;   // the device declares USB 3 (version 3.00 or later)
  bool operator==(const UsbHop&) const = default;
};

// Result of the quick check.
struct Quick {
  std::optional<uint64_t> free;   // bytes available to the user; absent when unknown
  std::optional<uint64_t> unit;   // the file system's allocation unit; absent when unknown
  std::vector<UsbHop> hops;       // for a USB disk: its own device first, then each hub
  std::optional<std::string> fs;  // "exFAT", "FAT32", "NTFS", "SMB", "ext4", ...
  Bus bus;
  std::optional<std::chrono::nanoseconds> latency;  // shares: median small-file round trip
  bool operator==(const Quick&) const = default;
};

// A destination warning and a row of the health sheet, both filled by the Ingest controller.
struct Warning {
  std::string title;
  std::string detail;
  bool operator==(const Warning&) const = default;
};
struct Line {
  std::string value;
  std::string note;
  std::string label;  // "File system", "Connection", "Latency", "Free space", "Measured speed"
  uint8_t state = 0;  // 0 good, 1 caution, 2 problem, 3 unavailable
  bool operator==(const Line&) const = default;
};

// Speed test result, bytes per second.
struct Measured {
  double write = 0;
  double read = 0;
};

struct SpeedError {
  enum class Kind { Cancelled, Io };
  Kind kind = Kind::Io;
  Error error;  // the I/O error (its errno in `code`); unused when cancelled

  static SpeedError cancelled() { return {Kind::Cancelled, {}}; }
  static SpeedError io(Error e) { return {Kind::Io, std::move(e)}; }
  bool is_cancelled() const { return kind == Kind::Cancelled; }
  // "Cancelled", or the I/O error's own text.
  std::string text() const { return is_cancelled() ? "Cancelled" : error.text(); }
};

// The name of a temporary file of the checks: `<folder>/.korvel-<tag>-<pid>-<nanos:08x>.tmp`, the
// nanoseconds being those of the current second of the wall clock. Making one touches no disk;
// destroying it removes the file, ignoring errors. One thread at a time.
class TempFile {
 public:
  TempFile(const fs::path& folder, std::string_view tag);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The quick check of the destination folder `path`. Never fails: what cannot be found out is
// absent, empty or `Bus::Unidentified`; a destination below an unmounted volume gives an empty
// `Quick`.
Quick quick_check(const fs::path& path, const Places& places);
Quick quick_check(const fs::path& path);  // this computer

// True for the file-system names that cannot hold single files over 4 GB: FAT, FAT16, FAT32,
// MSDOS in any ASCII case.
bool max_file(std::string_view fs_name);

// True for the file-system names that store names as FAT does (FAT, FAT16, FAT32, MSDOS, exFAT in
// any ASCII case): at most 255 UTF-16 units, and none of : ? * \ < > | " or a control character.
bool fat_names(std::string_view fs_name);

// The display name of the file system that holds the destination folder `path` (or its nearest
// existing ancestor), as `Quick::fs` names it, without the rest of the quick check; none when it
// cannot be found out.
std::optional<std::string> file_system(const fs::path& path, const Places& places);
std::optional<std::string> file_system(const fs::path& path);  // this computer

// Writes `size` bytes (at least 4 MiB) of pseudo-random data to a temporary file in the
// destination folder past the caches, flushes it to the device, reads it back past the caches,
// removes it and gives both speeds. `progress` gets the fraction done (writing is the first half).
// Fails with "The destination isn't there." (ENOENT) when the folder is missing or lies on an
// unmounted volume, with "Cancelled" when `stop` is set, with the system's error of a failing
// file operation; the test file never stays behind.
using Progress = std::function<void(float)>;
std::expected<Measured, SpeedError> speed_test(const fs::path& path, uint64_t size,
                                               const std::atomic<bool>& stop,
                                               const Progress& progress, const Places& places);
std::expected<Measured, SpeedError> speed_test(const fs::path& path, uint64_t size,
                                               const std::atomic<bool>& stop,
                                               const Progress& progress);  // this computer

namespace detail {

// The folder to examine for `path`: `path` or its nearest ancestor that is a directory; nothing
// when none is, or when the walk would leave an unmounted volume (see above).
std::optional<fs::path> examined_folder(const fs::path& path, const Places& places);
// The display name of a mount's file-system type; `blkid_type` is the device's own type, asked
// only for `fuseblk`.
std::string fs_name(std::string_view type, const std::function<std::string()>& blkid_type);
// The server of a share's mount source: "//user@Studio-NAS._smb._tcp.local/Media" → "Studio-NAS",
// "host:/export" → "host".
std::string share_server(std::string_view source);
// The incompressible test data: 64-bit xorshift words (13, 7, 17) from 0x9e3779b97f4a7c15, little
// endian, filling `len` bytes.
void fill_random(char* data, size_t len);

}  // namespace detail

}  // namespace korvel::system::health
