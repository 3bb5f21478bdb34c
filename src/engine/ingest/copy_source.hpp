// The source side of a copy: a file is read only as the file the scan listed, and its bytes are
// trusted only when it did not change while they were read.
//
// A card pulled by mistake is often replaced by the next one in the same reader slot: mounted at
// the same path, with the same label and the same folder and file names, often on the same block
// device. A read that succeeds on it is no sign that it is the card scanned. So each source file
// is checked on its open descriptor before its first byte is used (`check_opened`: a statx and
// `camera::volume_of`, no path walk): on the mount the scan listed it on, or on another mount
// shown to hold the same card (`camera::same_card`: the serial a FAT or exFAT card was formatted
// with, the f_fsid of the others, and the card's print; never the device number, which the
// kernel gives again), with the size and modification time the scan recorded, and the same
// inode while it is on the same device where the file system keeps inode numbers with their files
// (not FAT or exFAT, which number them as they are looked up). Another card ends the source's
// reading (`SourceChange::Replaced`) whatever its files look like. After its last byte the
// descriptor is asked again (`check_unchanged`): a size, modification or change time that moved
// means the bytes read are not one version of the file.
//
// A record not made by a scan (no device and inode) is checked for changes while it is read only.
// Plain system calls on the caller's thread; no shared state.
#pragma once

#include <expected>

#include "engine/ingest/copy.hpp"

namespace korvel::ingest::copy {

// What an open source showed before its first byte was read.
struct SourceStamp {
  uint64_t size = 0;
  FileTime modified, changed;
};

// The card's error for a file that is not the file scanned: `SourceChange::Replaced` ("the card
// was replaced by another card") when it is on a mount not shown to hold the card scanned,
// `SourceChange::Stale` ("changed on the card since it was scanned") when it is there but another
// version of it.
std::expected<SourceStamp, ReadError> check_opened(int fd, const camera::SourceFile& file);

// `SourceChange::Changed` ("changed on the card while it was copied") when the open source's size,
// modification or change time is no longer `at_open`'s; `read` is the bytes read, the position
// of the error.
std::optional<ReadError> check_unchanged(int fd, const SourceStamp& at_open, uint64_t read);

// The error of a source read past its scanned size: it grew while it was read.
ReadError grew(uint64_t planned);

}  // namespace korvel::ingest::copy
