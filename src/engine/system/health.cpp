/*
 * Gathers what can be learned about a destination folder and measures its speed. Both start from
 * detail::examined_folder, which settles the existing folder to look at. The quick check then
 * finds the mount holding it, names the file system, and either takes protocol and server from a
 * share's mount source or traces the disk through lsblk and sysfs; facts it cannot get stay at
 * their defaults. The speed test, by contrast, reports failures to its caller. Files written by
 * either are owned by a TempFile, whose destructor removes them on early returns as well.
 */
#include "engine/system/health.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/util/direct_io.hpp"
#include "engine/util/files.hpp"
#include "engine/util/process_capture.hpp"
#include "engine/util/text.hpp"

namespace korvel::system::health {

namespace {

using Clock = std::chrono::steady_clock;

// Transfer size of the speed test, and also the smallest file it writes.
constexpr size_t chunk = 4 * 1024 * 1024;

// A file that cannot be read gives the same empty string as an empty one; usb_chain treats both as
// not reported.
std::string read_trimmed(const fs::path& file) {
  auto r = files::read_all(file);
  return r ? std::string(text::trim(*r)) : std::string();
}

// The whole text must be a number: "480" passes, "480M" and an empty string do not. from_chars
// skips no leading blanks, hence the trim.
std::optional<double> parse_number(std::string_view s) {
  s = text::trim(s);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The default argument is evaluated at the call, so it takes the errno of that moment; call it
// before anything else can change errno.
Error io_error(int code = errno) {
  return Error::from_errno(code);
}

// What lsblk tells about a whole disk.
struct DiskFacts {
  std::optional<std::string> protocol;
  bool internal = false;
};

// lsblk writes booleans as JSON booleans (util-linux 2.37 and later) or as "0"/"1".
bool flag(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return v.get<std::string>() == "1";
  if (v.is_number_integer()) return v.get<int>() != 0;
  return false;
}

bool thunderbolt_in(const fs::path& sysfs_path) {
  for (const auto& c : sysfs_path) {
    if (text::ascii_lower(c.native()).find("thunderbolt") != std::string::npos) return true;
  }
  return false;
}

// If lsblk gives nothing usable, `internal` stays false and `tran` empty; sysfs can still reveal
// Thunderbolt, otherwise choose_bus ends at Unidentified.
DiskFacts disk_facts(const Places& places, const std::string& disk) {
  DiskFacts facts;
  auto out = process::capture(places.lsblk,
                              {"-J", "-d", "-o", "NAME,TRAN,RM,HOTPLUG", "--", "/dev/" + disk});
  std::string tran;
  if (out) {
    try {
      const auto doc = nlohmann::json::parse(out->out);
      // A missing key or a document of another shape throws a json exception, which the handler
      // below takes as nothing known.
      const auto& devices = doc.at("blockdevices");
      if (devices.is_array() && !devices.empty()) {
        const auto& d = devices.front();
        if (d.contains("tran") && d["tran"].is_string()) tran = d["tran"].get<std::string>();
        const bool rm = d.contains("rm") && flag(d["rm"]);
        const bool hotplug = d.contains("hotplug") && flag(d["hotplug"]);
        // A missing field counts as false, so a disk listed with neither flag is taken as
        // internal.
        facts.internal = !rm && !hotplug;
      }
    } catch (const nlohmann::json::exception&) {
      // Output that is not lsblk's: nothing known.
    }
  }
  std::error_code ec;
  // /sys/class/block holds links; the resolved path runs through the controllers above the disk,
  // which is where a Thunderbolt folder would show up.
  const fs::path node = fs::canonical(places.sys / "class" / "block" / disk, ec);
  // The order matters. USB comes first, so a USB disk behind a Thunderbolt dock stays USB;
  // Thunderbolt comes before NVMe, because an NVMe disk in such an enclosure still reports "nvme".
  // The path is searched relative to `places.sys`, so folders above that cannot match.
  if (tran == "usb") {
    facts.protocol = "USB";
  } else if (!ec && thunderbolt_in(node.lexically_relative(fs::canonical(places.sys, ec)))) {
    facts.protocol = "Thunderbolt";
  } else if (tran == "nvme") {
    facts.protocol = "NVMe";
  } else if (tran == "mmc") {
    facts.protocol = "Secure Digital";
  } else if (!tran.empty()) {
    facts.protocol = tran;
  }
  return facts;
}

// USB and Thunderbolt win over `internal`, since such disks may carry neither the removable nor
// the hot-plug flag. For the rest `internal` decides first: "nvme" with both flags 0 is Internal,
// with hot-plug 1 it is Pcie, and a hot-plug "sata" disk becomes Other{"sata"}.
Bus choose_bus(const DiskFacts& f) {
  if (!f.protocol) return f.internal ? Bus{Bus::Internal{}} : Bus{Bus::Unidentified{}};
  const std::string& p = *f.protocol;
  if (p == "USB") return {Bus::Usb{}};
  if (p == "Thunderbolt") return {Bus::Thunderbolt{}};
  if (f.internal) return {Bus::Internal{}};
  if (p.empty()) return {Bus::Unidentified{}};
  if (p == "PCI" || p == "NVMe" || p == "PCI-Express") return {Bus::Pcie{}};
  if (p == "Secure Digital") return {Bus::CardSlot{}};
  return {Bus::Other{p}};
}

// A root hub's sysfs folder is "usb<bus number>".
bool is_root_hub(const std::string& name) {
  // "usb3" is a root hub; a device folder such as "1-4.2" is not, nor is a bare "usb".
  return name.size() > 3 && name.starts_with("usb") &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The USB devices above the disk in sysfs, nearest first, root hubs left out.
std::vector<UsbHop> usb_chain(const Places& places, const std::string& disk) {
  std::vector<UsbHop> hops;
  std::error_code ec;
  const fs::path sys = fs::canonical(places.sys, ec);
  if (ec) return hops;
  const fs::path node = fs::canonical(places.sys / "class" / "block" / disk, ec);
  if (ec) return hops;
  // Climbs from the disk's parent folder to the sysfs root. Both paths are canonical, so the
  // bounds compare real locations. Only folders with an idVendor file are USB devices; the
  // interface and SCSI folders in between are skipped.
  for (fs::path p = node.parent_path(); within(p, sys) && !same_path(p, sys); p = p.parent_path()) {
    const std::string name = p.filename().native();
    if (!fs::exists(p / "idVendor", ec) || is_root_hub(name)) continue;
    UsbHop hop;
    hop.name = read_trimmed(p / "product");
    if (hop.name.empty()) hop.name = name;
    hop.name = text::lossy_utf8(hop.name);
    // sysfs gives megabits per second: "480" becomes 480000000 and "1.5" becomes 1500000. Adding
    // 0.5 makes the cast round instead of truncate.
    if (auto mbps = parse_number(read_trimmed(p / "speed")); mbps && *mbps >= 0) {
      hop.speed = static_cast<uint64_t>(*mbps * 1e6 + 0.5);
    }
    // The declared version is independent of the link speed: a "3.20" device on a slow port has
    // usb3 true next to a speed of 480000000.
    if (auto v = parse_number(read_trimmed(p / "version"))) hop.usb3 = *v >= 3.0;
    hops.push_back(std::move(hop));
  }
  return hops;
}

std::string blkid_type(const Places& places, const std::string& source) {
  auto out = process::capture(places.blkid, {"-o", "value", "-s", "TYPE", "--", source});
  if (!out || !out->status.success()) return {};
  return std::string(text::trim(out->out));
}

Result<void> fsync_retry(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(io_error());
  }
  return {};
}

// The descriptor is released first so that the Fd cannot close it a second time. On Linux it is
// gone even when close reports EINTR, so that is neither retried nor treated as an error. Other
// errors count, as close may be the first to report a failed write.
Result<void> close_checked(process::Fd& fd) {
  const int raw = fd.release();
  if (::close(raw) != 0 && errno != EINTR) return std::unexpected(io_error());
  return {};
}

// The floor of one microsecond keeps the speed divisions away from zero.
double seconds_since(Clock::time_point t0) {
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return std::max(s, 0.000001);
}

// One pass of the latency probe: write 4 KiB, flush it to the server, read it back, remove it.
Result<void> probe_pass(const fs::path& folder) {
  // Declared before the descriptors and so destroyed after them: the file is removed once they are
  // closed, and before the caller stops its clock.
  TempFile tf(folder, "probe");
  const std::string data(4096, 'Z');
  {
    process::Fd fd(::open(tf.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(io_error());
    if (auto r = process::write_all(fd.get(), data); !r) return r;
    if (auto r = fsync_retry(fd.get()); !r) return r;
    if (auto r = close_checked(fd); !r) return r;
  }
  process::Fd fd(::open(tf.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error());
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error());
    if (n == 0) break;
  }
  return {};
}

// One failed pass gives up the whole measurement. The result is the third of five sorted times: 4,
// 5, 6, 7 and 90 ms give 6 ms, so a single stall does not distort it.
std::optional<std::chrono::nanoseconds> probe_latency(const fs::path& folder) {
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    if (!probe_pass(folder)) return std::nullopt;
    times.push_back(std::max(Clock::now() - t0, Clock::duration::zero()));
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

}  // namespace

namespace detail {

std::optional<fs::path> examined_folder(const fs::path& path, const Places& places) {
  if (auto slot = volume_slot(places.roots, path)) {
    // Mount points are named by their real path; the root itself may be a link.
    std::error_code ec;
    // Only the parent is resolved, and the volume's own name is put back as it stands, since that
    // folder may not exist. If resolving fails, the slot is compared unchanged.
    fs::path real = fs::canonical(slot->parent_path(), ec);
    real = ec ? *slot : real / slot->filename();
    // Without this stop, the walk below would climb past the absent volume and examine the disk
    // that holds the root folder.
    if (!mount_at(read_mounts(places.mountinfo), real)) return std::nullopt;
  }
  std::error_code ec;
  // If only /a exists, /a/b/c is tried as /a/b/c, /a/b and then /a. The walk ends at the root, or
  // when a relative path runs out of parents; a folder that cannot be queried counts as absent.
  for (fs::path p = path;;) {
    if (fs::is_directory(p, ec)) return p;
    if (!p.has_relative_path()) return std::nullopt;
    const fs::path up = p.parent_path();
    if (up == p || up.empty()) return std::nullopt;
    p = up;
  }
}

std::string fs_name(std::string_view type, const std::function<std::string()>& blkid_type) {
  if (type == "vfat" || type == "msdos" || type == "fuse.fusefat") return "FAT32";
  if (type == "exfat") return "exFAT";
  if (type == "ntfs" || type == "ntfs3") return "NTFS";
  if (auto share = share_protocol(type)) return *share;
  if (type == "fuseblk") {
    // ntfs-3g and exfat-fuse both mount as fuseblk: the device's own type tells them apart.
    const std::string own = blkid_type ? blkid_type() : std::string();
    if (own.empty() || own == "fuseblk") return "fuseblk";
    // The second call gets no callback, and "fuseblk" was ruled out above, so the recursion ends
    // after one level: a device type of "ntfs" gives "NTFS".
    return fs_name(own, nullptr);
  }
  return std::string(type);
}

std::string share_server(std::string_view source) {
  std::string_view s = source;
  const size_t scheme = s.find("://");
  if (s.starts_with("//") || scheme != std::string_view::npos) {
    // "//[user@]server/share", or a WebDAV URL "https://[user@]server[:port]/path".
    s.remove_prefix(s.starts_with("//") ? 2 : scheme + 3);
    // The path is cut off before the user is, so an '@' in a folder name cannot be mistaken for
    // the end of the user part. Taking the last '@' allows user names that contain one themselves.
    s = s.substr(0, s.find('/'));
    if (const size_t at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    // Only URL sources lose a port here; for a "//" source a colon is left in place.
    if (scheme != std::string_view::npos && !source.starts_with("//")) s = s.substr(0, s.find(':'));
  } else {
    s = s.substr(0, s.find(':'));
  }
  // Drops a service suffix: "Studio-NAS._smb._tcp.local" becomes "Studio-NAS". A name without "._"
  // is kept whole, because substr takes npos as the rest.
  s = s.substr(0, s.find("._"));
  return text::lossy_utf8(s);
}

// The fixed, non-zero seed gives the same bytes on each call, and xorshift never reaches zero from
// it. Shifting the bytes out makes them independent of the machine's byte order. A short tail is
// cut: with `len` 12 the second word supplies 4 bytes.
void fill_random(char* data, size_t len) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (size_t off = 0; off < len; off += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    unsigned char word[8];
    for (int i = 0; i < 8; ++i) word[i] = static_cast<unsigned char>(state >> (8 * i));
    std::memcpy(data + off, word, std::min<size_t>(8, len - off));
  }
}

}  // namespace detail

TempFile::TempFile(const fs::path& folder, std::string_view tag) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The remainder is at most 999999999, hex 3b9ac9ff, so it fits the eight digits of the name; a
  // clock set before the epoch gives 0.
  const auto nanos =
      since.count() < 0
          ? 0
          : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
  path_ = folder / fmt::format(".korvel-{}-{}-{:08x}.tmp", tag, ::getpid(), nanos);
}

TempFile::~TempFile() {
  ::unlink(path_.c_str());
}

Quick quick_check(const fs::path& path, const Places& places) {
  Quick q;
  const auto folder = detail::examined_folder(path, places);
  if (!folder) return q;
  std::error_code ec;
  const fs::path real = fs::canonical(*folder, ec);
  const auto mounts = read_mounts(places.mountinfo);
  const Mount* m = ec ? nullptr : mount_holding(mounts, real);
  if (m) {
    q.fs = detail::fs_name(m->type, [&] { return blkid_type(places, m->source); });
    if (auto protocol = share_protocol(m->type)) {
      q.bus = {Bus::Network{*protocol, detail::share_server(m->source)}};
    } else if (auto disk = disk_of(places, m->source)) {
      q.bus = choose_bus(disk_facts(places, *disk));
      if (q.bus.is<Bus::Usb>()) q.hops = usb_chain(places, *disk);
    }
  }
  struct statvfs v {};
  // Asked of the folder itself, so free space and unit are filled in even when no mount was found.
  if (::statvfs(folder->c_str(), &v) == 0) {
    // f_bavail counts fragments open to ordinary users; widening it first keeps the product in 64
    // bits.
    q.free = uint64_t(v.f_bavail) * v.f_frsize;
    // As progress::allocation_unit asks it: the fragment size, else the block size.
    const uint64_t unit = v.f_frsize != 0 ? v.f_frsize : v.f_bsize;
    if (unit != 0) q.unit = unit;
  }
  // Only shares are probed, so the quick check writes nothing to a local disk.
  if (q.bus.is<Bus::Network>()) q.latency = probe_latency(*folder);
  return q;
}

Quick quick_check(const fs::path& path) {
  return quick_check(path, Places::here());
}

std::optional<std::string> file_system(const fs::path& path, const Places& places) {
  const auto folder = detail::examined_folder(path, places);
  if (!folder) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(*folder, ec);
  if (ec) return std::nullopt;
  const auto mounts = read_mounts(places.mountinfo);
  const Mount* m = mount_holding(mounts, real);
  if (!m) return std::nullopt;
  return detail::fs_name(m->type, [&] { return blkid_type(places, m->source); });
}

std::optional<std::string> file_system(const fs::path& path) {
  return file_system(path, Places::here());
}

// exFAT shares the naming rules of FAT but not its size limit, hence two separate tests.
bool fat_names(std::string_view fs_name) {
  return max_file(fs_name) || text::ascii_upper(fs_name) == "EXFAT";
}

// Expects display names as detail::fs_name gives them: "FAT32" matches, the kernel's "vfat" does
// not.
bool max_file(std::string_view fs_name) {
  const std::string up = text::ascii_upper(fs_name);
  return up == "FAT" || up == "FAT16" || up == "FAT32" || up == "MSDOS";
}

std::expected<Measured, SpeedError> speed_test(const fs::path& path, uint64_t size,
                                               const std::atomic<bool>& stop,
                                               const Progress& progress, const Places& places) {
  using Out = std::expected<Measured, SpeedError>;
  const auto fail_io = [](Error e) { return Out(std::unexpect, SpeedError::io(std::move(e))); };
  const auto cancelled = [] { return Out(std::unexpect, SpeedError::cancelled()); };
  const auto report = [&](float f) {
    if (progress) progress(f);
  };

  const auto folder = detail::examined_folder(path, places);
  if (!folder) return fail_io(Error("The destination isn't there.", ENOENT));
  // Declared before both files, so that on each return, cancelling included, they are closed
  // before the test file is removed.
  TempFile tf(*folder, "speed-test");
  direct_io::AlignedBuffer buf(chunk);
  detail::fill_random(buf.data(), chunk);
  // A size of 0 still tests 4 MiB.
  const uint64_t total = std::max<uint64_t>(size, chunk);
  Measured m;

  // Write phase, past the cache where the file system allows it; the clock stops after the data
  // is on the device.
  auto t0 = Clock::now();
  auto file = direct_io::open(tf.path(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file) return fail_io(file.error());
  for (uint64_t written = 0; written < total;) {
    if (stop.load()) return cancelled();
    const size_t len = static_cast<size_t>(std::min<uint64_t>(total - written, chunk));
    // O_DIRECT takes only whole blocks: a short last chunk goes through the cache (the flush
    // below still puts it on the device).
    if (file->direct && len % direct_io::alignment != 0) {
      // A size of 10 MiB and 100 bytes goes out as 4 MiB, 4 MiB and a last 2 MiB and 100 bytes;
      // only that last one leaves O_DIRECT.
      if (auto r = direct_io::stop_direct(*file); !r) return fail_io(r.error());
    }
    // write may take fewer bytes than offered, so `off` moves by what was accepted, and a retry
    // resumes from there.
    for (size_t off = 0; off < len;) {
      const ssize_t n = ::write(file->fd.get(), buf.data() + off, len - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && file->direct) {
        // Opened with O_DIRECT but the write was refused (some FUSE file systems).
        if (auto r = direct_io::stop_direct(*file); !r) return fail_io(r.error());
        continue;
      }
      if (n < 0) return fail_io(io_error());
      // Without this a write that accepts nothing would repeat forever.
      if (n == 0) return fail_io(Error("failed to write whole buffer", EIO));
      off += static_cast<size_t>(n);
    }
    written += len;
    report(static_cast<float>(double(written) / double(total) * 0.5));
  }
  if (auto r = fsync_retry(file->fd.get()); !r) return fail_io(r.error());
  // Closing falls inside the timed span too, and an error it reports fails the test.
  if (auto r = close_checked(file->fd); !r) return fail_io(r.error());
  m.write = double(total) / seconds_since(t0);

  // Read phase into the aligned buffer; without O_DIRECT the cached pages are dropped first.
  t0 = Clock::now();
  auto in = direct_io::open(tf.path(), O_RDONLY);
  if (!in) return fail_io(in.error());
  // The kernel does not drop pages still waiting to be written, so this relies on the flush at the
  // end of the write phase.
  if (!in->direct) direct_io::drop_cache(in->fd.get());
  uint64_t read = 0;
  for (;;) {
    if (stop.load()) return cancelled();
    // Asks for a full chunk even near the end, because O_DIRECT wants a block-sized length; the
    // last read simply returns less.
    const ssize_t n = ::read(in->fd.get(), buf.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && in->direct) {
      if (auto r = direct_io::stop_direct(*in); !r) return fail_io(r.error());
      direct_io::drop_cache(in->fd.get());
      continue;
    }
    if (n < 0) return fail_io(io_error());
    if (n == 0) break;
    read += static_cast<uint64_t>(n);
    report(static_cast<float>(double(read) / double(total) * 0.5 + 0.5));
  }
  // Uses the bytes actually read, not `total`, and the clock includes opening the file.
  m.read = double(read) / seconds_since(t0);
  return m;
}

std::expected<Measured, SpeedError> speed_test(const fs::path& path, uint64_t size,
                                               const std::atomic<bool>& stop,
                                               const Progress& progress) {
  return speed_test(path, size, stop, progress, Places::here());
}

}  // namespace korvel::system::health
