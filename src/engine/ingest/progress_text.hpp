// Free space of ingest destinations and the short texts of the transfer window: the check that
// refuses an ingest without room (a 64 MiB margin on top of the file data a copy writes; a move by
// renames asks for its paper trail alone), durations, counted words and lists of names.
//
// `free_space` and `check_free_space` block on file-system calls and run on worker threads; the
// text helpers are pure. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/ingest_types.hpp"
#include "engine/util/error.hpp"

namespace korvel::ingest::progress {

// The margin kept free on a destination beyond the file data an ingest copies there. A move by
// renames on one volume copies no file data and keeps no margin: the drive is left as full as it
// was, but for the move's paper trail (`dest_need`).
inline constexpr uint64_t kFreeMargin = 64ull * 1024 * 1024;

// `size` rounded up to whole allocation units of `unit` bytes (0: as it is): what a file takes on
// a destination (a 100 KB clip takes 1 MiB of an exFAT volume with 1 MiB clusters).
uint64_t allocated(uint64_t size, uint64_t unit);

// The allocation unit of the file system that holds `path` (its fundamental block size); none
// when it cannot be asked.
std::optional<uint64_t> allocation_unit(const std::filesystem::path& path);

// What an ingest's paper trail takes on a destination with allocation units of `unit` bytes, for
// `files` files, estimated from above: 64 KiB of fixed parts and 2 KiB per file (its list entry or
// log line), each file and folder of the trail (hash list, chain, transfer logs, journal, their
// temporaries and folders) a whole unit at least, and with `sidecars` (a template or shifted dates
// to write) a 16 KiB sidecar per file rounded up to the unit. The space check asks for it beside
// the files, and a run keeps it free on each destination: it stops copying to one whose room left
// would not hold it. 0 for no file.
uint64_t trail_bytes(uint64_t files, uint64_t unit, bool sidecars);

// `needed` and `margin` together, saturating at the largest value.
uint64_t with_margin(uint64_t needed, uint64_t margin);

// What an ingest asks of one destination's free space: the bytes it writes there and the margin
// kept free beyond them.
struct Need {
  uint64_t bytes = 0;
  uint64_t margin = 0;
  bool operator==(const Need&) const = default;
};

// The one estimate of what an ingest writes on a destination with allocation units of `unit`
// bytes, which the Ingest window's preview warns with and its Start refuses with, so that both
// give the same figures: each file written there (`sizes`) rounded up to the unit, the paper trail
// of the `planned` files (`trail_bytes`, with `sidecars`) and the 64 MiB margin. A move by renames
// (`moves`) writes no file data: the paper trail of the files it moves (`sizes.size()`) alone,
// without a margin. Saturates at the largest value.
Need dest_need(const std::vector<uint64_t>& sizes, uint64_t planned, uint64_t unit, bool sidecars,
               bool moves);

// The figures of a refusal: "{} needed and {} kept free; {} free." with the margin, or "{} needed,
// {} free." without one (sizes in human_bytes form).
std::string space_figures(uint64_t needed, uint64_t margin, uint64_t free);

// The space available to unprivileged users on the file system that holds `path` (its nearest
// existing ancestor, when it does not exist yet). None when nothing of the path exists, when the
// file system cannot be asked, or when the path lies in a volume's folder below one of
// `volume_roots` (`<root>/<name>/…`) and no file system is mounted at `<root>/<name>`: the folder
// of an unplugged card or drive lives on the system disk, and copies must never land there.
std::optional<uint64_t> free_space(const std::filesystem::path& path,
                                   const std::vector<std::filesystem::path>& volume_roots);
// The same with this computer's udisks folders (`/media/$USER`, `/run/media/$USER`).
std::optional<uint64_t> free_space(const std::filesystem::path& path);

// None when `needed` is 0, or when `free` holds `needed` with `margin` to spare; otherwise "Can't
// reach the destination {}." (no free space known) or "Not enough space on the destination: {}"
// with the `space_figures`. Pure: the caller measured `free`.
std::optional<std::string> space_refusal(const std::filesystem::path& path, uint64_t needed,
                                         uint64_t margin, std::optional<uint64_t> free);
// `space_refusal` for the free space at `path` now (not asked for 0 bytes).
std::optional<std::string> check_free_space(const std::filesystem::path& path, uint64_t needed,
                                            uint64_t margin,
                                            const std::vector<std::filesystem::path>& volume_roots);
std::optional<std::string> check_free_space(const std::filesystem::path& path, uint64_t needed,
                                            uint64_t margin);

// Both folders (or their nearest existing ancestors) lie on one file system.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// A position in a file as far as it was read, never rounded up: "999 B", then decimal units with
// one decimal cut off, not rounded ("1.5 MB" for 1,500,000 bytes and for 1,599,999; "2 MB" for
// 2,000,000; "1.9 MB" for 1,999,999), the decimal left out when it is 0.
std::string read_position(uint64_t bytes);

// "59 s", "1 min 0 s", "1 h 1 min" (seconds dropped from an hour on).
std::string duration(uint64_t seconds);
// "1 problem", "0 problems", "1,204 problems".
std::string plural(uint64_t count, const std::string& word);
// "", "A", "A and B", "A, B and C".
std::string and_list(const std::vector<std::string>& items);
// Names in a sentence: up to three as `and_list` joins them, more as "A, B, C and 2 more" (the Log
// names every one).
std::string three_named(const std::vector<std::string>& names);
// "One file could" or "{} files could".
std::string files_could(uint64_t count);

// The live texts of a running transfer. `elapsed` is the seconds since the transfer began; in its
// first half second no speed is known, so neither a speed nor a time left is given.
//
// "63%" with the whole percent of the current file's `progress` (0..1), followed once more than
// half a second has passed by " · 412 MB/s": the bytes read so far over the seconds elapsed.
std::string file_percent(double progress, uint64_t bytes_read, double elapsed);
// "about 3 min 0 s left": the bytes still to read at the average speed so far, in whole seconds
// and at least 1 s while something is left to read; empty in the first half second,
// before anything is read, once everything is read (`finishing` says what is done then), or when
// the estimate is out of range.
std::string time_left(uint64_t bytes_total, uint64_t bytes_read, double elapsed);
// What a transfer does once every byte to copy is read: "Finishing the copies…" while files are
// still written or read back (`files_done` false), then its paper trail: "Writing the hash
// lists…", "Writing the transfer logs…" with CSV logs, "Writing the transfer log…" with none on
// the destinations (the one on this computer).
std::string finishing(bool files_done, std::optional<settings::LogFormat> trail);
// The preparation's progress while it reads capture dates: "Preparing {}… {} of {} files read"
// (counts in `thousands` form); "Preparing… {} of {} files read" for an empty `name` (the transfer
// window's Try again); "Preparing {}…" alone before the count is known (`total` 0).
std::string preparing(const std::string& name, uint64_t read, uint64_t total);
// What a quit during a transfer waits for, said while it waits: the run stops before its next
// file, and the one in progress is finished and kept. "Quitting once the file being copied is
// finished…" while files are still copied (`files_done` false); once they all are, the paper trail
// `finishing` names: "Quitting once the hash lists are written…", "Quitting once the transfer logs
// are written…", "Quitting once the transfer log is written…".
std::string quit_wait(bool files_done, std::optional<settings::LogFormat> trail);
// Where the copies go, from the names of the drive destinations still live and of those that
// dropped out (in destination order): "Written to {}." for one live destination, "Read once,
// written to {} and {} at the same time." for two; with one lost and some live, "{} is offline.
// Writing to {} only." (the first lost, the live names joined by ", "); otherwise empty.
std::string route_note(const std::vector<std::string>& live, const std::vector<std::string>& lost);

// A destination's refusal of a file of `size` bytes where its file system (`fs_name`, as the
// destination's check names it: "FAT32") can't hold files over 4 GB: FAT answers a write past
// that size with "Operation not permitted" or "File too large", which says nothing of why. Said as
// the limit instead, as the check before Start says it: "FAT32 can't store files over 4 GB; this
// one is 4.5 GB" (the errno kept). Any other error, size or file system is returned as it is.
Error size_limit(Error e, uint64_t size, const std::optional<std::string>& fs_name);

}  // namespace korvel::ingest::progress
