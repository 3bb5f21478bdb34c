#include "engine/util/volume_uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "engine/util/fd.hpp"

namespace korvel::volume_uuid {

namespace fs = std::filesystem;

namespace {

uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

bool text_at(std::span<const uint8_t> b, size_t at, std::string_view text) {
  return std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

std::string serial_text(uint32_t serial) {
  return fmt::format("{:04X}-{:04X}", serial >> 16, serial & 0xFFFF);
}

}  // namespace

std::string of_boot_sector(std::span<const uint8_t> b) {
  if (b.size() < 512 || b[510] != 0x55 || b[511] != 0xAA) return {};
  if (text_at(b, 3, "EXFAT   ")) return serial_text(le32(b, 100));
  const uint32_t bytes_per_sector = uint32_t(b[11]) | uint32_t(b[12]) << 8;
  if (bytes_per_sector < 512 || (bytes_per_sector & (bytes_per_sector - 1)) != 0 || b[13] == 0) {
    return {};
  }
  // FAT32 keeps no sectors-per-FAT in the old field; its extended signature and serial lie after
  // its larger parameter block.
  const bool fat32 = b[22] == 0 && b[23] == 0;
  const size_t signature = fat32 ? 66 : 38;
  if (b[signature] != 0x29 && b[signature] != 0x28) return {};
  return serial_text(le32(b, signature + 1));
}

std::string of_device(const fs::path& device, const fs::path& by_uuid, const fs::path& udev_data) {
  if (device.empty() || !device.is_absolute()) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);
  if (ec) return {};
  for (auto it = fs::directory_iterator(by_uuid, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code link;
    if (fs::canonical(it->path(), link) == real && !link) return it->path().filename().string();
  }
  // udev's record of the device, which holds what its probe read of the medium even where this
  // user may not read the device.
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    std::ifstream record(udev_data / fmt::format("b{}:{}", major(st.st_rdev), minor(st.st_rdev)));
    for (std::string line; std::getline(record, line);) {
      if (line.starts_with("E:ID_FS_UUID=") && line.size() > 13) return line.substr(13);
    }
  }
  // No database (or not yet told of this medium): the boot sector, where this user may read
  // the device. Buffered: a new medium drops the device's cached blocks.
  Fd fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  std::array<uint8_t, 512> sector{};
  if (::pread(fd.get(), sector.data(), sector.size(), 0) != ssize_t(sector.size())) return {};
  return of_boot_sector(sector);
}

fs::path block_device(dev_t dev, const fs::path& sys) {
  if (major(dev) == 0) return {};  // anonymous: no block device behind it
  std::ifstream in(sys / fmt::format("dev/block/{}:{}/uevent", major(dev), minor(dev)));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("DEVNAME=")) return fs::path("/dev") / line.substr(8);
  }
  return {};
}

}  // namespace korvel::volume_uuid
