#include "engine/ingest/mhl.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <thread>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "engine/util/fd.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/time_zone.hpp"
#include "engine/util/xml_text.hpp"

namespace korvel::ingest::mhl {

namespace {

using namespace std::chrono;

constexpr std::string_view kChainName = "ascmhl_chain.xml";
constexpr std::string_view kChainClose = "</ascmhldirectory>";

// An unsigned 32-bit decimal: digits with an optional leading '+'.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string offset_text(seconds off) {
  long long s = off.count();
  char sign = s < 0 ? '-' : '+';
  s = s < 0 ? -s : s;
  return fmt::format("{}{:02}:{:02}", sign, s / 3600, (s % 3600) / 60);
}

std::string root_name(const fs::path& root) {
  std::string s = root.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path p(s);
  fs::path name = p.filename();
  if (name.empty() || name == "." || name == ".." || name == "/") return "root";
  return xml_text::made_writable(name.native());
}

constexpr std::string_view kLockName = ".ascmhl.lock";
constexpr std::string_view kClaimPrefix = ".sequence-";

// A name for a temporary file beside `target` that no other writer picks: another process, on
// this computer or another one sharing the drive, writing the same folder at the same time.
fs::path unique_temp(const fs::path& target) {
  static std::atomic<uint64_t> counter{0};
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) random = 0;
  fs::path temp = target.parent_path();
  temp /= fmt::format(".{}.{}-{:016x}-{}.tmp", target.filename().native(), ::getpid(), random,
                      counter.fetch_add(1));
  return temp;
}

// Creates `path` exclusively with `bytes`. A list that could not be written whole (a full
// destination, a write error) is removed again: a truncated list must never stand in the history.
Result<void> write_new_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::from_errno());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error e = n < 0 ? Error::from_errno() : Error("the write made no progress");
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    Error e = Error::from_errno();
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(e);
  }
  if (::close(fd) != 0) {
    Error e = Error::from_errno();
    ::unlink(path.c_str());
    return std::unexpected(e);
  }
  return files::fsync_dir(path.parent_path());
}

// The highest `sequencenr` the chain text records, 0 for none.
uint64_t highest_recorded(std::string_view chain_text) {
  uint64_t best = 0;
  constexpr std::string_view marker = "sequencenr=\"";
  for (size_t pos = chain_text.find(marker); pos != std::string_view::npos;
       pos = chain_text.find(marker, pos)) {
    pos += marker.size();
    std::string_view rest = chain_text.substr(pos);
    size_t q = rest.find('"');
    if (auto n = parse_u32(rest.substr(0, q))) best = std::max<uint64_t>(best, *n);
  }
  return best;
}

// The leading number of a hash list's name ("0007_Root_….mhl"), nothing for other names.
std::optional<uint32_t> list_number(std::string_view name) {
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mhl") != 0) return std::nullopt;
  return parse_u32(name.substr(0, name.find('_')));
}

// The number a writer has taken for the list it is writing (".sequence-0007"), nothing for other
// names.
std::optional<uint32_t> claim_number(std::string_view name) {
  if (!name.starts_with(kClaimPrefix)) return std::nullopt;
  return parse_u32(name.substr(kClaimPrefix.size()));
}

fs::path claim_path(const fs::path& folder, uint32_t number) {
  return folder / fmt::format("{}{:04}", kClaimPrefix, number);
}

// Whether a hash list numbered `number` is in `folder`.
bool list_numbered(const fs::path& folder, uint32_t number) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (list_number(text::lossy_utf8(it->path().filename().native())) == number) return true;
  }
  return false;
}

// The advisory lock of a destination's `ascmhl` folder (flock on a lock file in it), held from
// choosing a list's number to the chain's rename, so that two ingests writing one destination at
// once (two stations on a shared drive) take turns. A file system that does not lock (some
// network drives) or a lock that stays taken for long leaves the writer without it: the writes
// are safe all the same (a unique temporary name for every file, the number taken exclusively),
// only the chain may then miss a list written at the very same moment, which the next write of
// the folder records.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    if (!locking_enabled.load()) return;
    const fs::path path = folder / kLockName;
    fd_ = Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd_.get() < 0) {
      log::get("korvel::ingest::mhl")
          ->warn("{} not locked ({}); written without the lock", files::path_lossy(folder),
                 Error::system_text(errno));
      return;
    }
    // Another ingest holds it only while it writes one list and the chain: seconds at most.
    constexpr auto kWait = std::chrono::seconds(60);
    const auto until = steady_clock::now() + kWait;
    for (;;) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
      const int err = errno;
      if (err == EINTR) continue;
      if (err != EWOULDBLOCK || steady_clock::now() >= until) {
        log::get("korvel::ingest::mhl")
            ->warn("{} not locked ({}); written without the lock", files::path_lossy(folder),
                   Error::system_text(err));
        fd_.reset();
        return;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  // Closing the file releases the lock.

 private:
  Fd fd_;
};

// Takes the number of a new list in `folder` exclusively, from `first` on: the claim file of a
// number is created with O_EXCL, so that two writers never both take one even without the lock;
// a number whose claim is taken, or whose list is already there, is passed for the next.
Result<uint32_t> claim(const fs::path& folder, uint32_t first) {
  for (uint64_t n = first; n <= UINT32_MAX && n < uint64_t{first} + 10000; ++n) {
    const auto number = static_cast<uint32_t>(n);
    Fd f(::open(claim_path(folder, number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (f.get() < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(Error::from_errno());
    }
    // A writer that took this number before and has named its list since has let its claim go.
    if (list_numbered(folder, number)) {
      f.reset();
      ::unlink(claim_path(folder, number).c_str());
      continue;
    }
    return number;
  }
  return fail("no free sequence number for the hash list");
}

// Waits until no writer holds a number below `number` in `folder`: every list numbered below it
// is then named (or was never written). Without the lock that is the only way to read every
// earlier list. A claim left by a writer that died (older than a few minutes) is not waited for,
// and the wait gives up after a minute: the list is then written as it is.
void wait_for_lower_claims(const fs::path& folder, uint32_t number) {
  constexpr auto kStale = std::chrono::minutes(5);
  const auto until = steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    bool waiting = false;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const auto n = claim_number(text::lossy_utf8(it->path().filename().native()));
      if (!n || *n >= number) continue;
      struct stat st {};
      if (::stat(it->path().c_str(), &st) != 0) continue;  // let go meanwhile
      const auto taken = system_clock::time_point(seconds(st.st_mtim.tv_sec));
      if (system_clock::now() - taken < kStale) waiting = true;
    }
    if (!waiting || steady_clock::now() >= until) return;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Of the entries of a list of files found in place, those that no other hash list of `folder`
// (but `own`) names now: another ingest writing the same folder (a second station) may have
// listed its own copies since the caller looked for unlisted files. A list that cannot be read
// names nothing here.
std::vector<Entry> unlisted_elsewhere(const fs::path& folder, std::string_view own,
                                      std::vector<Entry> entries) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec);
       !ec && !entries.empty() && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name == own || !list_number(name)) continue;
    auto bytes = files::read_all(it->path());
    if (!bytes) continue;
    std::erase_if(entries, [&](const Entry& e) {
      return bytes->find(">" + xml(e.path) + "</path>") != std::string::npos;
    });
  }
  return entries;
}

// The chain file as it is on the disk: its text, and whether it is damaged (unreadable, not
// UTF-8 or without its closing element) and must be kept aside before a new chain is started.
struct Chain {
  std::string text;
  bool damaged = false;
  std::string why = "not a complete chain";  // why a damaged chain is kept aside
  // Set when the read said nothing of the chain (a stale handle: another writer renamed its chain
  // over this one while it was read). Such a chain is neither used nor kept aside.
  std::optional<Error> unsettled;
};

Chain read_chain_once(const fs::path& chain_path) {
  Chain c;
  if (auto r = files::read_all(chain_path)) {
    c.text = std::move(*r);
    c.damaged = !c.text.empty() &&
                (!text::is_valid_utf8(c.text) || c.text.find(kChainClose) == std::string::npos);
  } else if (r.error().code == ESTALE) {
    c.unsettled = r.error();
  } else if (!r.error().is_not_found()) {
    // Something is there that cannot be read. When even its metadata cannot be read, it is kept
    // aside all the same: the history is never dropped, and this runs on the run thread, where
    // an exception would end the ingest without its summary.
    std::error_code ec;
    c.damaged = fs::exists(chain_path, ec) || ec;
    c.why = r.error().text();
  }
  return c;
}

// Reads the chain. Where another station writes the same folder without a working lock (a share
// that ignores locks), it renames its new chain over this one at any moment: a network or FUSE
// share then answers a read in progress with "Stale file handle", and its cache may show a chain
// for a moment that is not the one named. Neither is damage, and a chain wrongly judged damaged
// would be set aside and its history restarted. So a read that went stale is done again, and a
// chain is judged damaged only when two reads in a row find it damaged the same way. After about
// a second of reads that never settle, the caller gets what the last one found.
Chain read_chain(const fs::path& chain_path) {
  Chain c = read_chain_once(chain_path);
  for (int again = 0; again < 50 && (c.damaged || c.unsettled); ++again) {
    if (c.unsettled) std::this_thread::sleep_for(milliseconds(20));
    Chain now = read_chain_once(chain_path);
    if (c.damaged && now.damaged && now.text == c.text && now.why == c.why) return now;
    c = std::move(now);
  }
  return c;
}

// Whether the chain text records a list numbered `number`.
bool records_number(std::string_view chain_text, uint32_t number) {
  return chain_text.find(fmt::format("sequencenr=\"{}\"", number)) != std::string_view::npos;
}

// Adds to a sound chain text the lists of `folder` that it is missing: the hash lists numbered
// above every list it records (a list is written whole before the chain, so a power cut or a full
// disk between the two leaves such a list), except `except`. Each is recorded with the C4 of its
// bytes as they are; one that cannot be read stays out (and is tried again next time), and so
// does one that does not end as every list ends. Returns the lists added, by number.
//
// `above` (when given) is the highest number of the chain as it was read before: the lists
// numbered above it that the chain does not record now are added too (another writer without the
// lock replaced the chain with one read before them).
std::vector<fs::path> record_missing(const fs::path& folder, std::string& chain,
                                     std::string_view except,
                                     std::optional<uint64_t> above = std::nullopt) {
  const uint64_t recorded = above.value_or(highest_recorded(chain));
  std::vector<std::pair<uint32_t, std::string>> missing;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name == except || !xml_writable(name)) continue;
    auto n = list_number(name);
    std::error_code kind;
    if (!n || *n <= recorded || !it->is_regular_file(kind)) continue;
    if (above && records_number(chain, *n)) continue;
    missing.emplace_back(*n, std::move(name));
  }
  std::sort(missing.begin(), missing.end());
  std::vector<fs::path> added;
  for (const auto& [n, name] : missing) {
    const fs::path list = folder / name;
    auto bytes = files::read_all(list);
    if (!bytes) {
      log::get("korvel::ingest::mhl")
          ->warn("hash list {} is not in the chain and cannot be read: {}", files::path_lossy(list),
                 bytes.error().text());
      continue;
    }
    // A list cut short (the program killed while writing it) is never vouched for by the chain.
    if (!std::string_view(*bytes).ends_with("</hashlist>\n")) {
      log::get("korvel::ingest::mhl")
          ->warn("hash list {} is not in the chain and is incomplete; left out",
                 files::path_lossy(list));
      continue;
    }
    chain = *chain_with(chain, n, name, c4_id(*bytes));
    added.push_back(list);
  }
  return added;
}

void log_recorded(const std::vector<fs::path>& lists) {
  for (const auto& list : lists) {
    log::get("korvel::ingest::mhl")
        ->warn("hash list {} was missing from the chain; recorded now", files::path_lossy(list));
  }
}

// Moves a damaged chain file aside under a name that replaces nothing.
Result<fs::path> keep_aside(const fs::path& chain) {
  for (int i = 0; i < 1000; ++i) {
    fs::path backup = chain;
    backup += i == 0 ? std::string(".bak") : fmt::format(".{}.bak", i);
    auto r = files::rename_noreplace(chain, backup);
    if (r) return backup;
    if (r.error().code != EEXIST) return std::unexpected(r.error());
  }
  return fail("no free name to keep the damaged chain file");
}

}  // namespace

Now Now::current() {
  return {floor<microseconds>(system_clock::now()), nullptr};
}

std::string xml(std::string_view text) {
  return xml_text::escape(text);
}

bool xml_writable(std::string_view text) {
  return xml_text::writable(text);
}

uint32_t next_number(const fs::path& folder, std::string_view chain_text) {
  uint64_t best = highest_recorded(chain_text);
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = text::lossy_utf8(it->path().filename().native());
    if (auto n = list_number(name)) best = std::max<uint64_t>(best, *n);
    if (auto n = claim_number(name)) best = std::max<uint64_t>(best, *n);
  }
  // Past the largest number there is no next one; stay at the largest rather than wrap to 0.
  return static_cast<uint32_t>(std::min<uint64_t>(best + 1, UINT32_MAX));
}

std::string c4_id(std::string_view bytes) {
  unsigned char digest[SHA512_DIGEST_LENGTH];
  SHA512(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<unsigned char> num(digest, digest + sizeof digest);
  std::string out;
  // Repeated division of the big-endian number by 58; the remainders are the digits.
  while (std::any_of(num.begin(), num.end(), [](unsigned char b) { return b != 0; })) {
    unsigned rem = 0;
    for (auto& b : num) {
      unsigned cur = rem * 256 + b;
      b = static_cast<unsigned char>(cur / 58);
      rem = cur % 58;
    }
    out.push_back(kAlphabet[rem]);
  }
  while (out.size() < 88) out.push_back('1');
  std::reverse(out.begin(), out.end());
  return "c4" + out;
}

std::string rfc3339(sys_time<microseconds> t, const date::time_zone* zone, bool micros) {
  const date::time_zone* z = tz::zone_or_local(zone);
  auto info = z->get_info(floor<seconds>(t));
  auto local = t + info.offset;
  auto day = floor<date::days>(local);
  date::year_month_day ymd(day);
  date::hh_mm_ss<microseconds> hms(local - day);
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                              unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                              hms.minutes().count(), hms.seconds().count());
  if (micros) s += fmt::format(".{:06}", hms.subseconds().count());
  return s + offset_text(info.offset);
}

std::string file_name(uint32_t number, std::string_view root, const Now& now) {
  auto t = floor<seconds>(now.utc);
  auto day = floor<date::days>(t);
  date::year_month_day ymd(day);
  date::hh_mm_ss<seconds> hms(t - day);
  return fmt::format("{:04}_{}_{:04}-{:02}-{:02}_{:02}{:02}{:02}Z.mhl", number, root,
                     int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string document(const std::vector<Entry>& entries, const Now& now, std::string_view host,
                     Process process) {
  const std::string created = rfc3339(floor<seconds>(now.utc), now.zone, false);
  const std::string hashed = rfc3339(now.utc, now.zone, true);
  std::string d;
  d.reserve(600 + entries.size() * 260);
  d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  d += "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n";
  d += "  <creatorinfo>\n";
  d += "    <creationdate>" + created + "</creationdate>\n";
  d += "    <hostname>" + xml(host) + "</hostname>\n";
  d += "    <tool version=\"2.1.1\">Korvel</tool>\n";
  d += "  </creatorinfo>\n";
  d += "  <processinfo>\n";
  d += process == Process::InPlace ? "    <process>in-place</process>\n"
                                   : "    <process>transfer</process>\n";
  d += "    <ignore>\n";
  d += "      <pattern>.DS_Store</pattern>\n";
  d += "      <pattern>ascmhl</pattern>\n";
  d += "      <pattern>ascmhl/</pattern>\n";
  d += "    </ignore>\n";
  d += "  </processinfo>\n";
  d += "  <hashes>\n";
  for (const auto& e : entries) {
    sys_time<microseconds> modified{seconds(e.modified.secs)};
    d += "    <hash>\n";
    d += fmt::format("      <path size=\"{}\" lastmodificationdate=\"{}\">{}</path>\n", e.size,
                     rfc3339(modified, now.zone, false), xml(e.path));
    d += fmt::format("      <xxh64 action=\"original\" hashdate=\"{}\">{:016x}</xxh64>\n", hashed,
                     e.xxh64);
    d += "    </hash>\n";
  }
  d += "  </hashes>\n";
  d += "</hashlist>\n";
  return d;
}

std::optional<std::string> chain_with(std::string_view chain, uint32_t number,
                                      std::string_view list_name, std::string_view c4) {
  std::string entry = fmt::format(
      "  <hashlist sequencenr=\"{}\">\n    <path>{}</path>\n    <c4>{}</c4>\n  </hashlist>\n",
      number, xml(list_name), c4);
  if (chain.empty()) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n" +
           entry + "</ascmhldirectory>\n";
  }
  size_t at = chain.rfind(kChainClose);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(chain.substr(0, at));
  out += entry;
  out += chain.substr(at);
  return out;
}

std::string host_name() {
  char buf[257] = {};
  if (::gethostname(buf, 256) != 0) return {};
  return xml_text::made_writable(std::string_view(buf, ::strnlen(buf, 256)));
}

namespace {

// Replaces the chain file with `text` through a temporary name of its own.
Result<void> replace_chain(const fs::path& chain_path, std::string_view text) {
  return files::replace_atomically(chain_path, text, unique_temp(chain_path));
}

}  // namespace

std::expected<Written, WriteError> write_list(const fs::path& root,
                                              const std::vector<Entry>& entries, const Now& now,
                                              Process process) {
  const fs::path folder = root / "ascmhl";
  // Only below the destination: a destination whose folder is gone is not made again.
  if (auto r = files::create_dirs_below(root, std::nullopt, folder); !r)
    return std::unexpected(WriteError{folder, r.error(), std::nullopt});
  const FolderLock lock(folder);
  const fs::path chain_path = folder / kChainName;

  Written w;
  {
    // The number only starts the search for a free one (each is claimed in the folder): a chain
    // that can't be read settled counts as empty here.
    const Chain read = read_chain(chain_path);
    const uint32_t next =
        next_number(folder, read.damaged ? text::lossy_utf8(read.text) : read.text);
    if (number_chosen) number_chosen(next);
    auto number = claim(folder, next);
    if (!number) return std::unexpected(WriteError{folder, number.error(), std::nullopt});
    w.number = *number;
  }
  const fs::path claimed = claim_path(folder, w.number);
  const std::string name = file_name(w.number, root_name(root), now);
  // Files found in place are this ingest's to list only while no other list names them: another
  // station's ingest lists its own copies in its own transfer list.
  std::vector<Entry> found;
  if (process == Process::InPlace) {
    wait_for_lower_claims(folder, w.number);
    found = unlisted_elsewhere(folder, name, entries);
    if (found.empty()) {
      ::unlink(claimed.c_str());
      return Written{};
    }
  }
  const std::vector<Entry>& listed = process == Process::InPlace ? found : entries;
  w.entries = listed.size();
  w.list = folder / name;
  const std::string doc = document(listed, now, host_name(), process);
  // Written whole under a name of its own, then named: no other writer's file is ever touched,
  // and a list cut short never stands under a list's name.
  const fs::path temp = unique_temp(w.list);
  auto named = write_new_file(temp, doc);
  if (named) {
    named = files::rename_noreplace(temp, w.list);
    if (!named) {
      ::unlink(temp.c_str());
    } else {
      named = files::fsync_dir(folder);  // the name, before the chain vouches for it
    }
  }
  // The list's name holds its number from now on (or it was not written): the claim goes.
  ::unlink(claimed.c_str());
  if (!named) return std::unexpected(WriteError{w.list, named.error(), std::nullopt});
  w.c4 = c4_id(doc);
  if (list_named) list_named(w.list);

  // From here on the list is complete on the disk; a failure concerns the chain file only. The
  // chain is read now, after the list, so that it holds every list written before this one.
  auto chain_failed = [&](Error e) {
    return std::unexpected(WriteError{chain_path, std::move(e), w.list});
  };
  Chain read = read_chain(chain_path);
  if (read.unsettled) return chain_failed(*read.unsettled);
  std::string& chain = read.text;
  if (read.damaged) {
    auto kept = keep_aside(chain_path);
    if (!kept) return chain_failed(kept.error());
    log::get("korvel::ingest::mhl")
        ->warn("damaged hash-list chain {} moved to {} ({})", files::path_lossy(chain_path),
               files::path_lossy(*kept), read.why);
    w.chain_backup = *kept;
    chain.clear();
  }
  const uint64_t before = highest_recorded(chain);
  std::vector<fs::path> added;
  if (!read.damaged) added = record_missing(folder, chain, name);
  // Another writer without the lock may have recorded this list already (it found it named in
  // the folder): a generation stands in the chain once.
  if (!records_number(chain, w.number)) chain = *chain_with(chain, w.number, name, w.c4);
  if (auto r = replace_chain(chain_path, chain); !r) return chain_failed(r.error());
  // Without the lock another writer may have replaced the chain meanwhile with one read before
  // this list, or before its own: the chain as it is now receives the lists numbered above what
  // it held before that it misses, this one among them (a few rounds at most).
  for (int again = 0; again < 5 && !read.damaged; ++again) {
    Chain now_there = read_chain(chain_path);
    if (now_there.unsettled) return chain_failed(*now_there.unsettled);
    if (now_there.damaged) break;
    auto more = record_missing(folder, now_there.text, {}, before);
    if (more.empty()) break;
    if (auto r = replace_chain(chain_path, now_there.text); !r) return chain_failed(r.error());
    for (auto& m : more) {
      if (m != w.list) added.push_back(std::move(m));
    }
  }
  log_recorded(added);
  return w;
}

std::expected<std::vector<fs::path>, WriteError> complete_chain(const fs::path& root) {
  const fs::path folder = root / "ascmhl";
  const fs::path chain_path = folder / kChainName;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  const FolderLock lock(folder);
  Chain chain = read_chain(chain_path);
  if (chain.unsettled)
    return std::unexpected(WriteError{chain_path, *chain.unsettled, std::nullopt});
  if (chain.damaged) return {};
  std::vector<fs::path> added = record_missing(folder, chain.text, {});
  if (added.empty()) return added;
  if (auto r = replace_chain(chain_path, chain.text); !r) {
    return std::unexpected(WriteError{chain_path, r.error(), std::nullopt});
  }
  log_recorded(added);
  return added;
}

}  // namespace korvel::ingest::mhl
