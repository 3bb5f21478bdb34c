/*
 * Converts cancelled job numbers into sorted ranges and keeps them in a checksummed text file
 * beside the queue file. Writing goes from ranges to text to an atomic replacement; reading
 * reverses it and accepts the text only as a whole. Merging and lookup rely on the ranges being
 * ascending and disjoint. A write can leave out the flush, which a separate call then makes.
 */
#include "engine/cloud/cancel_record.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "engine/util/files.hpp"
#include "engine/util/xxh64.hpp"

namespace korvel::cloud::upload {

namespace {

constexpr std::string_view kHeader = "korvel cancelled uploads 1\n";
constexpr std::string_view kSum = "xxh64 ";

std::optional<uint64_t> number(std::string_view text, int base = 10) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The whole text must be digits of the base: "12x", "+5" and an empty text give nothing, and so
  // does a value too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

IdRanges ranges_of(std::vector<uint64_t> ids) {
  // A queue's jobs are in ascending order of number but for a file edited by hand.
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  IdRanges out;
  for (uint64_t id : ids) {
    // Repeats and neighbours extend the last range: 3, 4, 4, 7 become 3-4 and 7-7.
    if (!out.empty() && id <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, id);
    } else {
      out.emplace_back(id, id);
    }
  }
  return out;
}

IdRanges ranges_of(const std::vector<Job>& jobs) {
  IdRanges out;
  for (const Job& j : jobs) {
    // A number not above the last one, a repeat included, discards the ranges built so far and
    // starts over from all the jobs' numbers.
    if (!out.empty() && j.id <= out.back().second) {
      // Out of order (a queue file edited by hand): sorted first.
      std::vector<uint64_t> ids;
      ids.reserve(jobs.size());
      for (const Job& k : jobs) ids.push_back(k.id);
      return ranges_of(std::move(ids));
    }
    if (!out.empty() && j.id == out.back().second + 1) {
      out.back().second = j.id;
    } else {
      out.emplace_back(j.id, j.id);
    }
  }
  return out;
}

IdRanges merged(const IdRanges& a, const IdRanges& b) {
  IdRanges all;
  all.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  IdRanges out;
  for (const auto& r : all) {
    if (!out.empty() && r.first <= out.back().second + 1) {
      // max keeps the longer end when one range lies inside another: 1-9 followed by 2-3 stays
      // 1-9.
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

bool covers(const IdRanges& ranges, uint64_t id) {
  // Finds the first range starting above id, so only the one before it can hold id: with 3-5 and
  // 9-9, 7 leads to 3-5 and is not covered.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), id,
                             [](uint64_t v, const auto& r) { return v < r.first; });
  return it != ranges.begin() && id <= std::prev(it)->second;
}

fs::path cancel_record_path(const fs::path& queue_file) {
  fs::path p = queue_file;
  p.replace_extension("cancels");
  return p;
}

std::string cancel_record_text(const IdRanges& ranges) {
  std::string text(kHeader);
  for (const auto& [first, last] : ranges) {
    text += first == last ? fmt::format("{}\n", first) : fmt::format("{}-{}\n", first, last);
  }
  text += fmt::format("{}{:016x}\n", kSum, hash::xxh64(text.data(), text.size()));
  return text;
}

Result<IdRanges> parse_cancel_record(std::string_view text) {
  if (!text.starts_with(kHeader)) return fail("it does not start with {:?}", kHeader.substr(0, 26));
  if (!text.ends_with('\n')) return fail("its last line is cut short");
  const size_t sum_at = text.rfind(kSum);
  // The checksum must start a line of its own after the header. The body between them is then
  // empty or ends with a newline, which the loop below needs to find each eol.
  if (sum_at == std::string_view::npos || sum_at < kHeader.size() || text[sum_at - 1] != '\n') {
    return fail("it has no checksum line");
  }
  const auto sum =
      number(text.substr(sum_at + kSum.size(), text.size() - sum_at - kSum.size() - 1), 16);
  if (!sum || *sum != hash::xxh64(text.data(), sum_at)) return fail("its checksum does not match");
  IdRanges out;
  std::string_view body = text.substr(kHeader.size(), sum_at - kHeader.size());
  while (!body.empty()) {
    const size_t eol = body.find('\n');
    const std::string_view line = body.substr(0, eol);
    body.remove_prefix(eol + 1);
    const size_t dash = line.find('-');
    auto first = number(line.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : number(line.substr(dash + 1));
    // Both ends must be numbers, so "7-" and "-7" are refused, as are "9-7" and a range that
    // begins at or before the previous end.
    if (!first || !last || *last < *first || (!out.empty() && *first <= out.back().second)) {
      return fail("{:?} is no range of job numbers after the ones before it", line);
    }
    out.emplace_back(*first, *last);
  }
  return out;
}

Result<void> write_cancel_record(const fs::path& queue_file, const IdRanges& ranges, Flush flush) {
  const fs::path path = cancel_record_path(queue_file);
  if (auto dir = path.parent_path(); !dir.empty()) {
    if (auto r = files::create_dirs_durable(dir); !r) return r;
  }
  fs::path temp = path;
  temp += ".tmp";
  return files::replace_atomically(path, cancel_record_text(ranges), temp, flush == Flush::Now);
}

Result<void> flush_cancel_record(const fs::path& queue_file) {
  const fs::path path = cancel_record_path(queue_file);
  // A missing record is passed over, and the folder is still flushed.
  if (auto r = files::fsync_file(path); !r && !r.error().is_not_found()) return r;
  return files::fsync_dir(path.parent_path().empty() ? fs::path(".") : path.parent_path());
}

Result<void> remove_cancel_record(const fs::path& queue_file) {
  std::error_code ec;
  fs::remove(cancel_record_path(queue_file), ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

std::optional<CancelRecord> read_cancel_record(const fs::path& queue_file) {
  auto bytes = files::read_all(cancel_record_path(queue_file));
  // Only a missing file means no record; another read failure is returned as a problem, so the
  // caller can tell the two apart.
  if (!bytes && bytes.error().is_not_found()) return std::nullopt;
  CancelRecord out;
  if (!bytes) {
    out.problem = bytes.error().text();
  } else if (auto parsed = parse_cancel_record(*bytes); !parsed) {
    out.problem = parsed.error().text();
  } else {
    out.ranges = std::move(*parsed);
  }
  return out;
}

}  // namespace korvel::cloud::upload
