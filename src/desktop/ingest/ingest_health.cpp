#include "desktop/ingest/ingest_health.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/ingest/progress_text.hpp"
#include "engine/pathtpl/pathtpl.hpp"
#include "engine/util/display_text.hpp"
#include "engine/util/text.hpp"

namespace korvel::ingest::ui {

namespace health = system::health;

namespace {

// Link speeds are in bits per second; sizes and transfer rates are in bytes.
constexpr uint64_t kUsb2 = 480'000'000;
// FAT32 holds files up to one byte less than this, so the checks use >=: a file of exactly
// 4,294,967,296 bytes is already too large.
constexpr uint64_t k4GB = 1ull << 32;
constexpr uint64_t kMinTestSize = 16ull * 1024 * 1024;
constexpr std::string_view kDash = "\u2013";

// A USB 3 device on a USB 2 link. A speed of 0 is one the system did not report, not a slow link.
bool usb2_link(const health::UsbHop& own) {
  return own.usb3 && own.speed > 0 && own.speed <= kUsb2;
}

health::Line line(std::string label, std::string value, std::string detail, uint8_t state) {
  health::Line l;
  l.label = std::move(label);
  l.value = std::move(value);
  l.note = std::move(detail);
  l.state = state;
  return l;
}

// The first hop is the device's own link, so the speed shown is the device's and not that of a hub
// it sits behind.
std::string bus_text(const health::Quick& q) {
  const auto& b = q.bus;
  if (b.is<health::Bus::Usb>()) {
    return q.hops.empty() ? "USB" : fmt::format("USB \u00b7 {}", link_text(q.hops.front().speed));
  }
  if (b.is<health::Bus::Thunderbolt>()) return "Thunderbolt";
  if (b.is<health::Bus::Pcie>()) return "PCIe / NVMe (external)";
  if (b.is<health::Bus::Internal>()) return "Internal disk";
  if (b.is<health::Bus::CardSlot>()) return "Card slot";
  if (const auto* n = std::get_if<health::Bus::Network>(&b.value)) {
    return n->server.empty() ? fmt::format("{} share", n->protocol)
                             : fmt::format("{} share on {}", n->protocol, n->server);
  }
  if (const auto* o = std::get_if<health::Bus::Other>(&b.value)) return o->protocol;
  return "Unknown";
}

// Gives exactly one line, the first case that fits: no hops, a USB 3 device held at USB 2, a hub
// that limits the device, then the plain rate. The USB 2 case goes before the hub case because it
// names a cable or port the user can change.
health::Line connection(const health::Quick& q) {
  std::string value = bus_text(q);
  if (q.hops.empty()) {
    if (q.bus.is<health::Bus::Usb>()) {
      return line("Connection", value, "The link speed couldn't be read.", 1);
    }
    return line("Connection", value, "", 0);
  }
  const health::UsbHop& own = q.hops.front();
  if (usb2_link(own)) {
    return line(
        "Connection", value,
        fmt::format("{} can do USB 3 but runs at USB 2 speed: check the cable or port.", own.name),
        2);
  }
  if (q.hops.size() > 1) {
    // The hops after the first are what the device sits behind. There is at least one here, so the
    // iterator can be dereferenced.
    const auto slowest = std::min_element(
        q.hops.begin() + 1, q.hops.end(),
        [](const health::UsbHop& a, const health::UsbHop& b) { return a.speed < b.speed; });
    // An equal speed counts as the ceiling too. A 10 Gb/s device behind a 5 Gb/s hub gets the
    // hub's line; a 5 Gb/s device behind a 10 Gb/s hub falls through to "up to about 500 MB/s".
    if (slowest->speed <= own.speed) {
      return line("Connection", value,
                  fmt::format("{} sits behind {} at {}: the hub's link is the ceiling.", own.name,
                              slowest->name, link_text(slowest->speed)),
                  1);
    }
  }
  return line(
      "Connection", value,
      fmt::format("{} \u00b7 up to about {}", own.name, rate_text(practical_rate(own.speed))), 0);
}

}  // namespace

// Bits become bytes, less a share for overhead that is larger on USB 2 and slower links: 480 Mb/s
// gives 60 MB/s and then 40.2, while 5 Gb/s gives 625 MB/s and then 500.
double practical_rate(uint64_t s) {
  const double bytes = static_cast<double>(s) / 8.0;
  return s <= kUsb2 ? bytes * 0.67 : bytes * 0.8;
}

std::string rate_text(double bps) {
  const double mb = bps / 1e6;
  return mb >= 100 ? fmt::format("{:.0f} MB/s", mb) : fmt::format("{:.1f} MB/s", mb);
}

// Whole gigabits are shown without a decimal: 5,000,000,000 reads "5 Gb/s", 2,500,000,000 reads
// "2.5 Gb/s" and 480,000,000 reads "480 Mb/s".
std::string link_text(uint64_t s) {
  if (s > 999'999'999) {
    if (s % 1'000'000'000 == 0) return fmt::format("{} Gb/s", s / 1'000'000'000);
    return fmt::format("{:.1f} Gb/s", static_cast<double>(s) / 1e9);
  }
  return fmt::format("{} Mb/s", s / 1'000'000);
}

std::string latency_text(std::chrono::nanoseconds latency) {
  const double ms = static_cast<double>(latency.count()) / 1e6;
  return ms >= 10 ? fmt::format("{:.0f} ms", ms) : fmt::format("{:.1f} ms", ms);
}

std::string write_time(uint64_t bytes, double write) {
  // The floor of 1 byte per second keeps a zero rate from dividing by zero.
  const double secs_f = std::round(static_cast<double>(bytes) / std::max(write, 1.0));
  const auto secs = static_cast<uint64_t>(secs_f);
  if (secs < 60) return "under a minute";
  // Minutes are rounded up here: 3 GB at 40 MB/s is 75 s, and (75 + 59) / 60 gives "about 2 min".
  // From an hour on, leftover seconds are dropped.
  if (secs < 3600) return fmt::format("about {} min", (secs + 59) / 60);
  return fmt::format("about {} h {} min", secs / 3600, (secs % 3600) / 60);
}

Need need_of(const Totals& totals, bool backup, uint64_t unit, bool moves) {
  // With no files the Need is a default one; readers of a Need skip the space check when its bytes
  // are 0.
  if (totals.sizes.empty()) return {};
  const auto need = [&](bool move) {
    return progress::dest_need(totals.sizes, totals.sizes.size(), unit, totals.sidecars, move);
  };
  if (!backup) return need(moves);
  // A Backup never moves; on the Primary's volume it holds the Primary's copies too, which take
  // what its own take.
  Need n = need(false);
  // The copies' own size is passed as the margin, so bytes cover both sets of copies while
  // n.margin stays that of one.
  if (totals.backup_shares_primary) n.bytes = progress::with_margin(n.bytes, n.bytes);
  return n;
}

// Unknown free space does not prevent a test: the full size is used. When it is known, the test
// file takes at most half of it, and below kMinTestFree there is no test.
std::optional<uint64_t> speed_test_size(std::optional<uint64_t> free) {
  if (!free) return kMaxTestSize;
  if (*free < kMinTestFree) return std::nullopt;
  return std::min(*free / 2, kMaxTestSize);
}

// Shows at most three names, each followed by the characters that can't be stored, as in "a:b?c (:
// ?)".
std::string unstorable_names(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < names.size() && i < 3; ++i) {
    std::string name, chars;
    for (const char c : names[i]) {
      const auto b = static_cast<unsigned char>(c);
      // A raw line break or tab would disturb the sentence. Bytes of multi-byte UTF-8 characters
      // are 0x80 or more, so they are copied unchanged.
      if (b < 0x20) {
        // The control character's picture, U+2400 + b, in UTF-8.
        name += "\xe2\x90";
        name += static_cast<char>(0x80 + b);
      } else {
        name += c;
      }
      if (!pathtpl::fat_reserved(c)) continue;
      const std::string what = b < 0x20 ? fmt::format("U+{:04X}", b) : std::string(1, c);
      // A character is listed once however often the name repeats it.
      if (chars.find(what) != std::string::npos) continue;
      chars += chars.empty() ? "" : " ";
      chars += what;
    }
    // Names come from a card and need not be valid UTF-8, so they are converted only after the
    // byte-by-byte pass.
    shown.push_back(fmt::format("{} ({})", text::lossy_utf8(name), chars));
  }
  if (names.size() == shown.size()) return progress::and_list(shown);
  std::string out;
  for (const std::string& s : shown) out += s + ", ";
  // More than three names reach this point, so out ends in a separator to cut off. Five names read
  // as the first three "and 2 more".
  out.resize(out.size() - 2);
  return fmt::format("{} and {} more", out, names.size() - shown.size());
}

// The checks are independent and several may apply; an empty list means none did. A value that
// could not be read raises no warning here, whereas health_lines shows the gap.
std::vector<health::Warning> dest_warnings(const health::Quick& q, std::string_view label,
                                           const Need& need, uint64_t largest,
                                           const std::vector<std::string>& unstorable) {
  std::vector<health::Warning> out;
  if (!q.hops.empty() && usb2_link(q.hops.front())) {
    out.push_back({fmt::format("{} runs at USB 2 speed", label),
                   "A USB 3 device on a 480 Mb/s link: check the cable or port."});
  }
  if (q.fs && health::max_file(*q.fs) && largest >= k4GB) {
    out.push_back({fmt::format("{} is {}", label, *q.fs),
                   fmt::format("It can't store files over 4 GB; the largest here is {}.",
                               display_text::human_bytes(largest))});
  }
  if (q.fs && health::fat_names(*q.fs) && !unstorable.empty()) {
    out.push_back(
        {fmt::format("{} can't store {}", label,
                     unstorable.size() == 1 ? std::string("1 card name")
                                            : fmt::format("{} card names", unstorable.size())),
         fmt::format("{} can't hold : ? * \\ < > | \" or control characters in a name: "
                     "{} will be stored with \"_\" in their place.",
                     *q.fs, unstorable_names(unstorable))});
  }
  // The margin has to stay free after the transfer, so space that just fits the files still warns.
  if (q.free && need.bytes != 0 && *q.free < progress::with_margin(need.bytes, need.margin)) {
    out.push_back({fmt::format("Not enough space on {}", label),
                   progress::space_figures(need.bytes, need.margin, *q.free)});
  }
  if (q.latency && *q.latency >= std::chrono::milliseconds(400)) {
    out.push_back(
        {fmt::format("{} share is very slow", label),
         fmt::format("{} per small file: the transfer will crawl.", latency_text(*q.latency))});
  }
  return out;
}

// The title ends in a colon because the second text continues its sentence.
health::Warning unreadable_warning(const camera::UnreadableFolder& folder) {
  return {fmt::format("{} can't be read ({}):", folder.shown, folder.reason),
          "its files are not in this ingest"};
}

// Lines come in a fixed order, with unreadable source folders first. Without totals the checks on
// largest file and names are left out, but the file system's general limit is still told.
std::vector<health::Line> health_lines(const health::Quick& q, const std::optional<Totals>& totals,
                                       const Need& need, const std::optional<health::Measured>& m,
                                       const std::vector<camera::UnreadableFolder>& unreadable) {
  std::vector<health::Line> out;
  for (const camera::UnreadableFolder& f : unreadable) {
    out.push_back(line("Source", fmt::format("{} can't be read", f.shown),
                       fmt::format("{}: its files are not in this ingest.", f.reason), 2));
  }
  out.push_back(connection(q));

  // Latency is judged for network shares only: below 120 ms is plain, from 120 ms a caution, from
  // 400 ms a problem. No answer at all counts as a problem.
  if (q.bus.is<health::Bus::Network>()) {
    if (!q.latency) {
      out.push_back(line("Latency", std::string(kDash), "The share didn't answer the probe.", 2));
    } else if (*q.latency < std::chrono::milliseconds(120)) {
      out.push_back(line("Latency", latency_text(*q.latency), "Small-file round trip.", 0));
    } else if (*q.latency < std::chrono::milliseconds(400)) {
      out.push_back(line("Latency", latency_text(*q.latency), "Slow for many small files.", 1));
    } else {
      out.push_back(line("Latency", latency_text(*q.latency),
                         "Very slow: each file waits on the network.", 2));
    }
  }

  if (!q.fs) {
    out.push_back(line("File system", std::string(kDash), "", 0));
  } else if (health::max_file(*q.fs)) {
    if (totals && totals->largest >= k4GB) {
      out.push_back(
          line("File system", *q.fs,
               fmt::format("Files over 4 GB can't be stored; this transfer's largest is {}.",
                           display_text::human_bytes(totals->largest)),
               2));
    } else {
      out.push_back(
          line("File system", *q.fs, "Files over 4 GB can't be stored (long video clips).", 1));
    }
  } else {
    out.push_back(line("File system", *q.fs, "", 0));
  }
  if (q.fs && health::fat_names(*q.fs) && totals && !totals->unstorable.empty()) {
    const size_t n = totals->unstorable.size();
    out.push_back(
        line("File names",
             n == 1 ? std::string("1 can't be stored") : fmt::format("{} can't be stored", n),
             fmt::format("{} will be stored with \"_\" in place of what {} can't hold.",
                         unstorable_names(totals->unstorable), *q.fs),
             1));
  }

  if (!q.free) {
    out.push_back(line("Free space", std::string(kDash), "Couldn't be read.", 2));
  } else {
    std::string value = fmt::format("{} free", display_text::human_bytes(*q.free));
    if (need.bytes != 0) {
      const std::string bytes = display_text::human_bytes(need.bytes);
      // This is the same test as in dest_warnings, so the line and the warning agree.
      if (*q.free < progress::with_margin(need.bytes, need.margin)) {
        const std::string figures = need.margin == 0
                                        ? bytes
                                        : fmt::format("{} needed and {} kept free", bytes,
                                                      display_text::human_bytes(need.margin));
        out.push_back(line("Free space", value,
                           fmt::format("Not enough for this transfer ({}).", figures), 2));
      } else {
        out.push_back(line("Free space", value, fmt::format("This transfer: {}.", bytes), 0));
      }
    } else {
      out.push_back(line("Free space", value, "", 0));
    }
  }

  if (!m) {
    // Half the free space is offered, up to the maximum. With less than 32 MiB free the half falls
    // under kMinTestSize, and the line says there is too little room.
    const uint64_t size = q.free ? std::min(*q.free / 2, kMaxTestSize) : kMaxTestSize;
    out.push_back(line(
        "Measured speed", "Not measured",
        size >= kMinTestSize
            ? fmt::format("Writes and reads a {} MB test file, then removes it.", size / 1'048'576)
            : std::string("Too little free space for a test file."),
        0));
    return out;
  }
  std::string value =
      fmt::format("Write {} \u00b7 Read {}", rate_text(m->write), rate_text(m->read));
  std::string time;
  if (need.bytes != 0) {
    // The leading space joins this to the sentence before it; the last case, where it stands
    // alone, strips it.
    time = fmt::format(" This transfer: {} to write.", write_time(need.bytes, m->write));
  }
  const double slower = std::min(m->write, m->read);
  // The fixed floor is tested before the link. A quarter of USB 2's 40.2 MB/s is about 10, already
  // below 25, so a USB 2 drive cannot reach the next case.
  if (slower < 25e6) {
    out.push_back(line("Measured speed", value,
                       fmt::format("Slow: a slow card or a failing drive.{}", time), 2));
  } else if (!q.hops.empty() && slower < practical_rate(q.hops.front().speed) / 4) {
    out.push_back(
        line("Measured speed", value,
             fmt::format("Well under what the link allows ({}): the drive is the limit.{}",
                         rate_text(practical_rate(q.hops.front().speed)), time),
             1));
  } else {
    out.push_back(line("Measured speed", value, time.empty() ? time : time.substr(1), 0));
  }
  return out;
}

}  // namespace korvel::ingest::ui
