/*
 * Adds a colour profile to JPEGs that carry none while copying them to several destinations.
 * `copy_with_profile` reads the source whole into memory, has `with_profile` build the output
 * once, and writes those same bytes to each target. `with_profile` relies on `parse` to split the
 * header into segments, then on `exif_color` to pick a profile from the EXIF colour tags, with the
 * caller's default as fallback. Parsed segments are views into the input, so the data must outlive
 * them. A JPEG that cannot be parsed or given a profile is copied unchanged rather than failing.
 */
#include "engine/ingest/jpeg_profile.hpp"

#include <unistd.h>

#include <atomic>

#include "engine/ingest/batch.hpp"
#include "engine/ingest/copy_source.hpp"
#include "engine/ingest/copy_steps.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::ingest::jpeg {

namespace {

using settings::Verification;

// For data that ends before the part being read is complete, as opposed to bytes that contradict
// the format.
Error truncated() {
  return Error("failed to fill whole buffer");
}
Error not_jpeg() {
  return Error("not a JPEG", copy::invalid_data);
}

// Bounds-checked reads of a TIFF structure (the EXIF payload) in its own byte order.
struct Tiff {
  std::string_view d;
  // `exif_color` sets this from the "II" or "MM" mark before it reads any number.
  bool le = true;

  std::optional<uint16_t> u16(size_t off) const {
    // The offset is compared first because `d.size() - off` is unsigned and would wrap for an
    // offset past the end.
    if (off > d.size() || d.size() - off < 2) return std::nullopt;
    auto b = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(d[off + i])); };
    // The bytes 00 2A read as 42 in big-endian order and as 10752 in little-endian order.
    return le ? static_cast<uint16_t>(b(0) | (b(1) << 8))
              : static_cast<uint16_t>((b(0) << 8) | b(1));
  }
  std::optional<uint32_t> u32(size_t off) const {
    if (off > d.size() || d.size() - off < 4) return std::nullopt;
    // Going through `uint8_t` keeps bytes of 0x80 and above from being sign-extended, and the
    // widening to 32 unsigned bits makes the shift by 24 well defined.
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[off + i])); };
    return le ? b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24)
              : (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
  }
};

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  size_t value_off = 0;  // where the value's bytes start
};

// Bytes per element; 0 marks an unknown type, whose entry `read_ifd` keeps without checking where
// its value lies.
size_t type_size(uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// The entries of the directory at `off`, by tag; nothing when the directory is out of bounds.
std::optional<std::vector<std::pair<uint16_t, Entry>>> read_ifd(const Tiff& t, uint32_t off) {
  auto n = t.u16(off);
  if (!n) return std::nullopt;
  std::vector<std::pair<uint16_t, Entry>> out;
  for (size_t i = 0; i < *n; ++i) {
    // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, count at 4,
    // value or offset at 8.
    const size_t e = off + 2 + 12 * i;
    auto tag = t.u16(e), type = t.u16(e + 2);
    auto count = t.u32(e + 4), value = t.u32(e + 8);
    if (!tag || !type || !count || !value) return std::nullopt;
    const size_t size = type_size(*type);
    Entry en{*type, *count, e + 8};
    if (size > 0) {
      // Computed in 64 bits, since a count near the 32-bit limit times 8 would overflow 32.
      const uint64_t bytes = uint64_t{size} * *count;
      // Values of up to 4 bytes sit in the entry itself, larger ones at the offset it holds. One
      // SHORT (2 bytes) is read at `e + 8`; three SHORTs (6 bytes) are read at `*value`, after
      // checking that all 6 lie inside the data.
      if (bytes > 4) {
        if (*value > t.d.size() || t.d.size() - *value < bytes) return std::nullopt;
        en.value_off = *value;
      }
    }
    out.emplace_back(*tag, en);
  }
  return out;
}

// The first entry wins when a tag is repeated. The pointer is into `ifd`, so it lasts only as long
// as that vector.
const Entry* find(const std::vector<std::pair<uint16_t, Entry>>& ifd, uint16_t tag) {
  for (const auto& [t, e] : ifd) {
    if (t == tag) return &e;
  }
  return nullptr;
}

// The first element of an unsigned BYTE/SHORT/LONG value (also of a directory pointer).
std::optional<uint32_t> first_uint(const Tiff& t, const Entry& e) {
  if (e.count == 0) return std::nullopt;
  switch (e.type) {
    case 1:
      if (e.value_off >= t.d.size()) return std::nullopt;
      return static_cast<uint8_t>(t.d[e.value_off]);
    case 3:
      return t.u16(e.value_off);
    case 4:
    case 13:
      return t.u32(e.value_off);
    default:
      return std::nullopt;
  }
}

std::string describe(const Error& e) {
  return e.text();
}

}  // namespace

// Collects the APPn and COM segments after the start marker; the first other marker begins `rest`,
// which is kept unexamined. Data that runs out before such a marker is an error.
Result<Parsed> parse(std::string_view data) {
  if (data.size() < 2) return std::unexpected(truncated());
  if (static_cast<uint8_t>(data[0]) != 0xFF || static_cast<uint8_t>(data[1]) != 0xD8) {
    return std::unexpected(not_jpeg());
  }
  Parsed out;
  size_t pos = 2;
  while (data.size() - pos >= 2) {
    if (static_cast<uint8_t>(data[pos]) != 0xFF) return std::unexpected(not_jpeg());
    const auto m = static_cast<uint8_t>(data[pos + 1]);
    if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE)) {
      out.rest = data.substr(pos);
      return out;
    }
    if (data.size() - pos < 4) return std::unexpected(truncated());
    // The big-endian length counts its own two bytes but not the marker: 00 10 means 16, so the
    // segment takes 18 bytes and `pos` advances by 18.
    const size_t len = (static_cast<size_t>(static_cast<uint8_t>(data[pos + 2])) << 8) |
                       static_cast<uint8_t>(data[pos + 3]);
    if (len < 2) return std::unexpected(not_jpeg());
    if (data.size() - pos - 4 < len - 2) return std::unexpected(truncated());
    out.segments.push_back({m, data.substr(pos, 2 + len)});
    pos += 2 + len;
  }
  return std::unexpected(truncated());
}

bool has_icc_profile(const Parsed& parsed) {
  for (const Segment& s : parsed.segments) {
    // The 12-byte identifier follows 4 bytes of marker and length, hence 16. Its explicit length
    // keeps the closing NUL in the comparison.
    if (s.marker == 0xE2 && s.bytes.size() >= 16 &&
        s.bytes.substr(4, 12) == std::string_view("ICC_PROFILE\0", 12)) {
      return true;
    }
  }
  return false;
}

// Nothing means no readable EXIF; an empty `ExifColor` means readable EXIF without an EXIF
// sub-directory. A broken directory on the way discards what was already found.
std::optional<ExifColor> exif_color(const Parsed& parsed) {
  const Segment* app1 = nullptr;
  for (const Segment& s : parsed.segments) {
    if (s.marker == 0xE1 && s.bytes.size() > 9 &&
        s.bytes.substr(4, 6) == std::string_view("Exif\0\0", 6)) {
      app1 = &s;
      break;
    }
  }
  if (!app1) return std::nullopt;
  // TIFF offsets count from the byte-order mark, so the view starts past marker, length and
  // "Exif\0\0" (2 + 2 + 6 bytes).
  Tiff t{app1->bytes.substr(10)};
  if (t.d.size() < 8) return std::nullopt;
  if (t.d.substr(0, 2) == "II") {
    t.le = true;
  } else if (t.d.substr(0, 2) == "MM") {
    t.le = false;
  } else {
    return std::nullopt;
  }
  // An empty optional also differs from 42, so a failed read is rejected here too.
  if (t.u16(2) != 42) return std::nullopt;
  auto ifd0_off = t.u32(4);
  if (!ifd0_off) return std::nullopt;
  auto ifd0 = read_ifd(t, *ifd0_off);
  if (!ifd0) return std::nullopt;

  ExifColor out;
  const Entry* exif_ptr = find(*ifd0, 0x8769);
  if (!exif_ptr) return out;
  auto exif_off = first_uint(t, *exif_ptr);
  if (!exif_off) return std::nullopt;
  auto exif = read_ifd(t, *exif_off);
  if (!exif) return std::nullopt;
  if (const Entry* cs = find(*exif, 0xA001);
      cs && (cs->type == 1 || cs->type == 3 || cs->type == 4)) {
    if (auto v = first_uint(t, *cs)) {
      // A LONG beyond 16 bits is no known colour space; keep it "present" but unknown.
      out.color_space = *v <= 0xFFFF ? static_cast<uint16_t>(*v) : uint16_t{0};
    }
  }
  if (const Entry* ip = find(*exif, 0xA005)) {
    auto interop_off = first_uint(t, *ip);
    if (!interop_off) return std::nullopt;
    auto interop = read_ifd(t, *interop_off);
    if (!interop) return std::nullopt;
    if (const Entry* idx = find(*interop, 0x0001); idx && idx->type == 2 && idx->count > 0) {
      // `read_ifd` has already bounded these bytes, whether inline or at an offset. The text ends
      // at its first NUL, or at `count` without one.
      std::string_view s = t.d.substr(idx->value_off, idx->count);
      out.interop_index = std::string(s.substr(0, s.find('\0')));
    }
  }
  return out;
}

std::string with_profile(const std::string& data, const media::color::DefaultProfile& fallback,
                         const fs::path& source) {
  auto logger = log::get("korvel::ingest::run");
  auto parsed = parse(data);
  if (!parsed) {
    logger->info("{}: not a JPEG we can add a profile to ({}); copied as is",
                 files::path_lossy(source), describe(parsed.error()));
    return data;
  }
  if (has_icc_profile(*parsed)) return data;

  Result<std::string> icc = std::unexpected(Error());
  std::optional<media::color::Space> space;
  if (auto ec = exif_color(*parsed)) {
    std::optional<std::string_view> idx;
    // A view into `ec`, so it must be used inside this block.
    if (ec->interop_index) idx = *ec->interop_index;
    space = media::color::exif_space(ec->color_space, idx);
  }
  icc = space ? media::color::space_icc(*space) : fallback.icc();
  if (!icc) {
    logger->info("{}: no colour profile added ({}); copied as is", files::path_lossy(source),
                 icc.error().text());
    return data;
  }
  auto segs = media::color::icc_segments(*icc);
  if (!segs) {
    logger->info("{}: no colour profile added ({}); copied as is", files::path_lossy(source),
                 segs.error().text());
    return data;
  }

  std::string out;
  out.reserve(data.size() + segs->size());
  out.append("\xFF\xD8", 2);
  size_t i = 0;
  // The profile goes after the leading run of APP0 and APP1 segments, which keeps JFIF and EXIF
  // headers first. With markers E0, E1, ED, E1 it lands before ED, and the later E1 keeps its
  // place.
  for (; i < parsed->segments.size(); ++i) {
    const uint8_t m = parsed->segments[i].marker;
    if (m != 0xE0 && m != 0xE1) break;
    out.append(parsed->segments[i].bytes);
  }
  out.append(*segs);
  for (; i < parsed->segments.size(); ++i) out.append(parsed->segments[i].bytes);
  out.append(parsed->rest);
  return out;
}

// `copies` must not be empty, and its entries must share one source, as only the first one's file
// is read. Each destination gets its own result, so one failing does not stop the others.
copy::CopyResult copy_with_profile(std::span<const PlannedCopy> copies,
                                   const media::color::DefaultProfile& profile,
                                   settings::Verification verification,
                                   const copy::ProgressFn& progress, const copy::Hooks& hooks) {
  const camera::SourceFile& file = *copies.front().file;
  // Read as the file scanned, unchanged while read (copy_source.hpp).
  auto whole = copy::read_whole(file);
  if (!whole) return std::unexpected(std::move(whole.error()));
  const uint64_t read = whole->length;
  if (read > file.size) return std::unexpected(copy::grew(file.size));
  const std::string* data = &whole->bytes;

  std::optional<uint64_t> first;
  // Taken over the source bytes, not the output, because it is compared with the source later.
  if (verification == Verification::Source) first = copy::xxh64(data->data(), data->size());

  std::vector<uint64_t> written(copies.size(), 0);
  if (progress) progress(read, written);

  if (read != file.size) {
    // The card's fault: nothing is written.
    return std::unexpected(
        copy::ReadError{std::min(read, file.size), copy::short_read(read, file.size)});
  }
  std::vector<Result<void>> results(copies.size());
  const std::string output = with_profile(*data, profile, file.path);
  // Covers the bytes written, which differ from the source's once a profile is added; the
  // read-back and the returned `Copied` both use it.
  const uint64_t checksum = copy::xxh64(output.data(), output.size());

  for (size_t i = 0; i < copies.size(); ++i) {
    const PlannedCopy& c = copies[i];
    const fs::path part = copy::part_path(c.target);
    auto write_one = [&]() -> Result<void> {
      auto fd = copy::create_part(c, part);
      if (!fd) return std::unexpected(fd.error());
      if (auto w = copy::write_all(fd->get(), output.data(), output.size()); !w) return w;
      if (auto s = copy::seal_part(fd->get(), file.modified, output.size()); !s) return s;
      // A failed close counts as a failed copy, and the durable hook is told only after it
      // succeeds.
      if (auto cl = fd->close(); !cl) return cl;
      if (hooks.durable) hooks.durable(copy::Durable::FileFlushed, part);
      return {};
    };
    results[i] = write_one();
    if (!results[i]) {
      ::unlink(part.c_str());
    } else {
      written[i] = output.size();
      if (verification == Verification::SourceAndDestination) {
        // Starts at the bytes already written; its value after the read-back becomes this copy's
        // progress figure.
        std::atomic<uint64_t> counter{output.size()};
        if (hooks.before_read_back) hooks.before_read_back(part);
        results[i] = copy::verify_copy(part, checksum, counter);
        written[i] = counter.load();
      }
    }
    if (progress) progress(read, written);
  }

  if (first) {
    // A failure here ends the whole call before `finish_all` is reached.
    if (auto again = copy::check_source_again(file, *first, copies, results); !again) {
      return std::unexpected(std::move(again.error()));
    }
  }
  copy::finish_all(copies, results, hooks);
  return copy::Copied{std::move(results), checksum, output.size()};
}

}  // namespace korvel::ingest::jpeg
