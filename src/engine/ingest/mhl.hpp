// ASC MHL v2.0 hash lists and their chain file in a destination's `ascmhl` folder.
//
// One call of write_list() leaves one new hash list, numbered after every list that the chain or
// the folder already knows, created exclusively and flushed to the device, and then records it in
// `ascmhl_chain.xml` (replaced atomically) with its C4 identifier, together with any list a power
// cut left out of the chain. Lists are never rewritten. A
// chain file that cannot be read as UTF-8 or has lost its closing element is moved aside to
// `ascmhl_chain.xml.bak` (or a numbered name) before a new chain document is started, so its
// history is never lost. Runs on the caller's thread.
//
// Two ingests may write one folder at once (two stations on a shared drive): each takes the
// folder's advisory lock (`.ascmhl.lock`, flock) from choosing its number to the chain's rename;
// where locks are not honoured the writes stay safe: every file is written under a temporary name
// of its own, and a list's number is taken exclusively (`.sequence-NNNN`, O_EXCL, the next number
// when it is taken) until the list has its name.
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
#include <vector>

#include "engine/util/error.hpp"
#include "engine/util/file_time.hpp"

namespace date {
class time_zone;
}

namespace korvel::ingest::mhl {

namespace fs = std::filesystem;

// One file of a hash list.
struct Entry {
  std::string path;  // relative to the destination root, components joined by '/'
  FileTime modified;
  uint64_t size = 0;
  uint64_t xxh64 = 0;
};

// The one instant of a paper-trail call, with the zone its local times are written in.
struct Now {
  std::chrono::sys_time<std::chrono::microseconds> utc;
  const date::time_zone* zone = nullptr;  // nullptr: this computer's zone

  static Now current();
};

// XML escaping of the hash lists (xml_text::escape): & < > and " as entity references, tab, line
// feed and carriage return as character references. Text that xml_writable() refuses must not be
// passed: no escaping makes it readable.
std::string xml(std::string_view text);

// Whether `text` can stand in a hash list or chain file (xml_text::writable): valid UTF-8, no
// U+FFFE or U+FFFF and no control character U+0000-U+001F but tab, line feed and carriage return
// (written as character references by xml()). Text refused here has no place there.
bool xml_writable(std::string_view text);

// The number of the next list: one more than the larger of the highest `sequencenr` in the chain
// text and the highest leading number of a "*.mhl" name in `folder`.
uint32_t next_number(const fs::path& folder, std::string_view chain_text);

// The C4 identifier (SMPTE ST 2114) of `bytes`: "c4" and the SHA-512 in base 58, 90 characters.
std::string c4_id(std::string_view bytes);

// RFC 3339 local time with a numeric offset ("2025-03-14T15:05:09+01:00"), optionally with six
// fraction digits.
std::string rfc3339(std::chrono::sys_time<std::chrono::microseconds> t, const date::time_zone* zone,
                    bool micros);

// "{:04}_{root}_{%Y-%m-%d_%H%M%SZ}.mhl".
std::string file_name(uint32_t number, std::string_view root_name, const Now& now);

// How a list's files came to be hashed: copied by this ingest ("transfer"), or found already in
// place on the destination and hashed there ("in-place").
enum class Process : uint8_t { Transfer, InPlace };

// The whole hash-list document.
std::string document(const std::vector<Entry>& entries, const Now& now, std::string_view host,
                     Process process = Process::Transfer);

// The chain text with the entry of one list added. Nothing when `chain_text` is not empty but has
// no closing element (a damaged chain that must be kept aside first).
std::optional<std::string> chain_with(std::string_view chain_text, uint32_t number,
                                      std::string_view list_name, std::string_view c4);

// Test seam: whether write_list() and complete_chain() take the `ascmhl` folder's lock (always,
// but for a test of the writes made without it, as on a file system that does not lock).
inline std::atomic<bool> locking_enabled{true};
// Test seam: called by write_list() with the number it chose, before it takes it (empty: none).
inline std::function<void(uint32_t)> number_chosen;
// Test seam: called by write_list() once its list has its name, before the chain is read again
// (empty: none).
inline std::function<void(const fs::path&)> list_named;

// This computer's host name (invalid UTF-8 replaced), empty when the system call fails.
std::string host_name();

struct Written {
  fs::path list;                         // the new hash list; empty when none was written
  uint32_t number = 0;                   // its sequence number
  size_t entries = 0;                    // the entries it holds
  std::string c4;                        // its C4 identifier
  std::optional<fs::path> chain_backup;  // where a damaged chain file was moved, if one was
};

// Why write_list() failed: the file or folder that could not be written, and the system's error.
struct WriteError {
  fs::path file;                 // the folder `ascmhl`, the new list, or the chain file
  Error error;                   // the system's description of the failure
  std::optional<fs::path> list;  // the list, when it was written whole and only the chain failed

  const std::string& text() const { return error.text(); }
};

// Writes the list of `entries` into `<root>/ascmhl` and records it in the chain. Every entry's
// path must pass xml_writable(). A list already written stays when the chain update fails. The
// chain also receives the lists of the folder numbered above every list it records (left out by a
// power cut or a full disk between a list and its chain update), with the C4 of their bytes.
//
// A list of files found in place (`Process::InPlace`) holds only the entries that no other list of
// the folder names once every list numbered below it is named (another station's ingest lists its
// own copies); when none is left, no list is written and `Written::list` is empty.
std::expected<Written, WriteError> write_list(const fs::path& root,
                                              const std::vector<Entry>& entries, const Now& now,
                                              Process process = Process::Transfer);

// The same repair without a new list, for an ingest that has nothing to list on a destination:
// records in the chain the lists of `<root>/ascmhl` it is missing, as above. Writes nothing when
// it misses none, there is no such folder, or the chain is damaged (the next write_list keeps it
// aside). Returns the lists recorded; on failure the chain file is unchanged.
std::expected<std::vector<fs::path>, WriteError> complete_chain(const fs::path& root);

}  // namespace korvel::ingest::mhl
