#include "engine/ingest/copy_source.hpp"

#include "engine/camera/card_print.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace korvel::ingest::copy {

namespace {

FileTime time_of(const struct statx_timestamp& t) {
  return FileTime{t.tv_sec, t.tv_nsec};
}

Result<struct statx> status_of(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) {
    return std::unexpected(Error::from_errno(errno));
  }
  return sx;
}

ReadError changed(std::string text, std::optional<uint64_t> offset,
                  SourceChange change = SourceChange::Changed) {
  return ReadError{offset, Error(std::move(text), EIO), change};
}

}  // namespace

std::expected<SourceStamp, ReadError> check_opened(int fd, const camera::SourceFile& file) {
  auto sx = status_of(fd);
  if (!sx) return std::unexpected(ReadError{std::nullopt, std::move(sx.error())});
  const SourceStamp stamp{sx->stx_size, time_of(sx->stx_mtime), time_of(sx->stx_ctime)};
  if (file.inode == 0) return stamp;  // no scan to compare with
  const uint64_t device = makedev(sx->stx_dev_major, sx->stx_dev_minor);
  // On the mount the scan listed it on, it is on the card scanned. On another (the card taken
  // out and mounted again, or another card in its place) it is read only once that mount is
  // shown to hold the same card: its serial where both are known, and what it holds. A device
  // number says nothing: the kernel gives it to the next mount.
  const camera::Volume volume = camera::volume_of(fd);
  bool other_card = false;
  if (file.mount != 0 && volume.mount != 0) {
    other_card = volume.mount != file.mount &&
                 camera::same_card(file.mount, file.volume, volume.mount, volume.identity) !=
                     camera::SameCard::Yes;
  } else {
    other_card = file.volume != 0 && volume.identity != 0 && volume.identity != file.volume;
  }
  if (other_card) {
    return std::unexpected(ReadError{std::nullopt,
                                     Error("the card was replaced by another card", ENXIO),
                                     SourceChange::Replaced});
  }
  // The same card back in another reader keeps its files, not always their inode numbers: FAT
  // and exFAT number them as they are looked up, so there only the size and time count, and
  // elsewhere the inode counts on the device it was scanned on.
  const bool same = stamp.size == file.size && stamp.modified == file.modified &&
                    (!volume.stable_inodes || device != file.device || sx->stx_ino == file.inode);
  if (!same) {
    return std::unexpected(
        changed("changed on the card since it was scanned", 0, SourceChange::Stale));
  }
  return stamp;
}

std::optional<ReadError> check_unchanged(int fd, const SourceStamp& at_open, uint64_t read) {
  auto sx = status_of(fd);
  if (!sx) return ReadError{read, std::move(sx.error())};
  if (sx->stx_size != at_open.size || time_of(sx->stx_mtime) != at_open.modified ||
      time_of(sx->stx_ctime) != at_open.changed) {
    return changed("changed on the card while it was copied", read);
  }
  return std::nullopt;
}

ReadError grew(uint64_t planned) {
  return changed("changed on the card while it was copied", planned);
}

}  // namespace korvel::ingest::copy
