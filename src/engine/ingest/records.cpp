/*
 * Implements the small operations on an ingest's records: naming files and destinations, turning a
 * planned copy and its outcome into a `FileRecord`, and choosing the folders to open afterwards.
 * `make_record` joins what the plan knew with what the run reported, the run's word taking
 * precedence. The folder functions work on a finished summary, and `gone_photo_folders` is the one
 * that asks the file system.
 */
#include "engine/ingest/records.hpp"

#include <fmt/format.h>

namespace korvel::ingest {

// All empty records share one allocation, made on first use, so a new `SharedFile` can be
// dereferenced without a null check.
SharedFile::SharedFile() {
  static const auto empty = std::make_shared<const camera::SourceFile>();
  record_ = empty;
}

SharedFile::SharedFile(camera::SourceFile file)
    : record_(std::make_shared<const camera::SourceFile>(std::move(file))) {}

std::string display_name(const camera::SourceFile& file) {
  if (file.ext.empty()) return file.stem;
  return fmt::format("{}.{}", file.stem, file.ext);
}

// With an empty `backup` the Primary alone decides; otherwise `backup` must be as long as
// `primary`, as the same index is used in both.
bool Plan::copied_anywhere(size_t i) const {
  if (!primary[i].already_there) return true;
  if (!backup.empty()) return !backup[i].already_there;
  return false;
}

std::string role_word(size_t dest) {
  return dest == 0 ? "Primary" : "Backup";
}

std::string dest_name(const RunOptions& options, size_t dest) {
  // An entry that is present is used even when it is an empty string.
  if (dest < options.dest_names.size()) return options.dest_names[dest];
  return role_word(dest);
}

std::string_view severity_text(Severity s) {
  switch (s) {
    case Severity::Warning:
      return "Warning";
    case Severity::Error:
      return "Error";
    case Severity::Fatal:
      return "Fatal";
  }
  // Reached just for a value outside the enumeration.
  return "Error";
}

std::string Place::text() const {
  if (kind == Kind::Source) return "Source";
  return fmt::format("Dest({})", dest);
}

FileRecord make_record(const PlannedCopy& copy, uint32_t dest,
                       const std::optional<std::vector<Outcome>>& outcomes,
                       const CopiedBytes& bytes, bool move_files) {
  FileRecord r;
  r.source = copy.file->path;
  r.target = copy.target;
  r.sidecar = copy.sidecar;
  r.modified = copy.file->modified;
  r.dest = dest;
  r.size = copy.file->size;

  using K = FileResult::Kind;
  if (copy.already_there) {
    // The copy found may differ in size from the source, so its own size replaces the planned one.
    // Its checksum stays apart from `xxh64`, which stands for bytes this run copied.
    if (copy.found_size) r.size = *copy.found_size;
    r.found_xxh64 = copy.found_xxh64;
  }
  // The list may also be too short: destination 1 with a single outcome falls back on the plan.
  if (!outcomes || dest >= outcomes->size()) {
    r.result = {copy.already_there ? K::AlreadyThere : K::NotCopied, {}};
    return r;
  }
  const Outcome& o = (*outcomes)[dest];
  switch (o.kind) {
    case Outcome::Kind::Copied:
      r.result = {move_files ? K::Moved : K::Copied, {}};
      r.xxh64 = bytes.xxh64;
      // A JPEG planned at 5,000,000 bytes and written with 5,003,000 is recorded with the latter,
      // the length that `xxh64` covers.
      if (bytes.written_size) r.size = *bytes.written_size;
      break;
    case Outcome::Kind::AlreadyThere:
      r.result = {K::AlreadyThere, {}};
      break;
    case Outcome::Kind::Failed:
      r.result = {K::Failed, o.text};
      break;
    case Outcome::Kind::NotCopied:
      r.result = {K::NotCopied, {}};
      break;
  }
  return r;
}

// The first destination with a folder left wins; folders of several destinations are never mixed.
std::vector<fs::path> folders_to_open(const IngestSummary& summary,
                                      const std::set<fs::path>& gone) {
  for (const DestSummary& d : summary.dests) {
    if (d.state == DestState::Disconnected || d.photo_folders.empty()) continue;
    // A folder gone since the run (its destination moved away or unplugged after its paper
    // trail) is never opened: its path leads nowhere, or to another disk.
    std::vector<fs::path> there;
    for (const fs::path& f : d.photo_folders) {
      if (!gone.contains(f)) there.push_back(f);
    }
    if (there.empty()) continue;
    return there;
  }
  return {};
}

std::set<fs::path> gone_photo_folders(const IngestSummary& summary) {
  std::set<fs::path> gone;
  for (const DestSummary& d : summary.dests) {
    for (const fs::path& f : d.photo_folders) {
      std::error_code ec;
      // An error while asking counts as gone too, since `is_directory` then returns false.
      if (!fs::is_directory(f, ec)) gone.insert(f);
    }
  }
  return gone;
}

std::vector<fs::path> folders_to_open(const IngestSummary& summary) {
  return folders_to_open(summary, gone_photo_folders(summary));
}

}  // namespace korvel::ingest
