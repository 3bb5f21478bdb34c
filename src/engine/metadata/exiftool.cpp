/*
 * Runs ExifTool commands on long-lived processes and turns their output streams into answers or
 * errors. `ExifTool::run` locks a slot, writes the arguments and an end marker to the process's
 * standard input, and then collects lines from both streams until that marker comes back. Between
 * process and caller, two `pump` threads per worker split the pipes into lines and pass them
 * through channels. When a command fails after its process was chosen, `reset` drops the worker,
 * and the next `run` on that slot spawns a fresh one. `ExifToolSlot` hands the finished pool to
 * other threads under its own mutex.
 */
#include "engine/metadata/exiftool.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"

namespace korvel::metadata {

namespace {

auto logger() {
  return log::get("korvel::metadata::exiftool");
}

}  // namespace

std::string ExifCmd::describe() const {
  // With an interpreter as `program`, the last prefix argument is the script, which says more than
  // the interpreter's path.
  if (!args.empty()) return files::path_lossy(args.back());
  return files::path_lossy(program);
}

std::string ExifError::text() const {
  switch (kind) {
    case Kind::NotFound: {
      std::string list;
      for (size_t i = 0; i < tried.size(); ++i) {
        if (i) list += ", ";
        list += tried[i];
      }
      return fmt::format("exiftool not found; looked in: {}", list);
    }
    case Kind::Spawn:
      return fmt::format("cannot start exiftool: {}", detail);
    case Kind::Timeout:
      return fmt::format("exiftool did not answer within {}s", seconds);
    case Kind::Exited:
      return "exiftool exited unexpectedly";
    case Kind::Tool:
      return fmt::format("exiftool: {}", detail);
    case Kind::Unexpected:
      return fmt::format("unexpected exiftool output: {}", detail);
    case Kind::Stopped:
      return "exiftool read stopped";
  }
  // Only a value outside the enumeration gets here; each named kind returns above.
  return "exiftool exited unexpectedly";
}

ExifError ExifError::not_found(std::vector<std::string> tried) {
  ExifError e;
  e.kind = Kind::NotFound;
  e.tried = std::move(tried);
  return e;
}
namespace {
ExifError with_detail(ExifError::Kind kind, std::string detail) {
  ExifError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}
}  // namespace

ExifError ExifError::spawn(std::string system_error) {
  return with_detail(Kind::Spawn, std::move(system_error));
}
ExifError ExifError::timeout(int seconds) {
  ExifError e;
  e.kind = Kind::Timeout;
  e.seconds = seconds;
  return e;
}
ExifError ExifError::exited() {
  // Relies on `Exited` being the default of `kind`; changing that default would change this error.
  return ExifError{};
}
ExifError ExifError::tool(std::string text) {
  return with_detail(Kind::Tool, std::move(text));
}
ExifError ExifError::unexpected(std::string text) {
  return with_detail(Kind::Unexpected, std::move(text));
}
ExifError ExifError::stopped() {
  ExifError e;
  e.kind = Kind::Stopped;
  return e;
}

namespace exiftool {

void pump(process::Fd fd, std::shared_ptr<Lines> lines) {
  char buf[8192];
  std::string pending;
  auto send_line = [&](std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    // Conversion works on a whole line, never on a raw read, so a multi-byte character split
    // between two reads is joined again before it is decoded.
    return lines->send(text::lossy_utf8(raw));
  };
  bool open = true;
  while (open) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A signal may interrupt the read without any data lost, so it is repeated; other errors end
    // the loop just as the end of the stream does.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (!send_line(std::string_view(pending).substr(start, nl + 1 - start))) {
        open = false;  // the receiver is gone
        break;
      }
    }
    // Drops the lines already sent and keeps the unfinished rest for the next read. Reads of
    // "ab\ncd" and "ef\n" send "ab" first and "cdef" after the second read.
    pending.erase(0, start);
  }
  // A last line without a line feed still counts, unless the receiver has already gone.
  if (open && !pending.empty()) send_line(pending);
  fd.reset();
  // Closing is what lets `collect_until` tell an ended process from a slow one, so it must happen
  // on every way out of the loop.
  lines->close();
}

ExifResult<std::string> collect_until(Lines& lines, const std::string& marker,
                                      std::chrono::steady_clock::time_point deadline,
                                      int deadline_seconds, const StopFn& stop) {
  constexpr auto slice = std::chrono::milliseconds(100);
  std::string text;
  for (;;) {
    if (stop && stop()) return std::unexpected(ExifError::stopped());
    auto left = deadline - std::chrono::steady_clock::now();
    // Past the deadline the wait becomes zero, not negative, so lines already queued are still
    // taken.
    if (left < std::chrono::steady_clock::duration::zero()) left = {};
    // Waiting in slices lets `stop` be asked again while the process is silent. With 250 ms left
    // the waits are 100, 100 and 50 ms; the last is not sliced, so its silence means a timeout.
    // Without `stop` the whole remaining time is one wait.
    const bool sliced = stop && left > slice;
    std::optional<std::string> line =
        lines.recv_for(sliced ? std::chrono::steady_clock::duration(slice) : left);
    if (!line) {
      // A closed channel is drained by now: the stream ended before the marker.
      if (lines.closed()) return std::unexpected(ExifError::exited());
      if (sliced) continue;
      return std::unexpected(ExifError::timeout(deadline_seconds));
    }
    // The whole line must match, so output that merely contains the marker does not end the
    // answer. The marker itself is not part of the text.
    if (*line == marker) return text;
    text += *line;
    text += '\n';
  }
}

std::string json_key(std::string_view tag) {
  if (auto c = tag.rfind(':'); c != std::string_view::npos) tag.remove_prefix(c + 1);
  while (!tag.empty() && tag.back() == '#') tag.remove_suffix(1);
  return std::string(tag);
}

std::optional<std::pair<int, int>> parse_version(std::string_view t) {
  t = text::trim(t);
  const size_t dot = t.find('.');
  // Both sides of the dot need at least one digit: "12", ".57" and "12." are refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= t.size()) return std::nullopt;
  std::string_view maj = t.substr(0, dot), min = t.substr(dot + 1);
  // ExifTool's versions are decimal numbers; a suffix such as "12.57-beta" is not one.
  for (char c : maj)
    if (c < '0' || c > '9') return std::nullopt;
  // A second dot fails here too, so "12.57.1" is no version.
  for (char c : min)
    if (c < '0' || c > '9') return std::nullopt;
  // Six digits fit an `int`, so the conversion below cannot overflow and its result needs no
  // check.
  if (maj.size() > 6) return std::nullopt;
  int major = 0;
  std::from_chars(maj.data(), maj.data() + maj.size(), major);
  // Compare the fraction as hundredths: "4" is .40, "38" is .38, "385" is .38.
  std::string frac(min.substr(0, 2));
  // Without the added zero "12.4" would become {12, 4} and rank below {12, 38}; with it the pair
  // is {12, 40} and compares correctly.
  if (frac.size() == 1) frac += '0';
  int minor = 0;
  std::from_chars(frac.data(), frac.data() + frac.size(), minor);
  return std::pair{major, minor};
}

}  // namespace exiftool

Worker::~Worker() {
  // Order matters: closed channels make a pump stop at its next line, but one blocked in `read`
  // wakes only when the pipe's writing end closes. The process must therefore be ended before any
  // join.
  stdin_fd.reset();
  if (stdout_lines) stdout_lines->close();
  if (stderr_lines) stderr_lines->close();
  if (!stdout_pump.joinable() && !stderr_pump.joinable()) return;
  // A process that outlives its kill (asleep on a card that stopped answering) keeps its pipes
  // open: the reader threads would wait as long, so they are let go instead. Each owns its
  // descriptor and its channel and ends when the process finally does.
  const bool ended = child.reaped() || (child.pid() > 0 && child.end(exiftool::kill_grace));
  for (std::thread* pump : {&stdout_pump, &stderr_pump}) {
    // One thread may be missing when `spawn` could start only the first, and joining it would
    // throw.
    if (!pump->joinable()) continue;
    if (ended) {
      pump->join();
    } else {
      pump->detach();
    }
  }
}

ExifResult<std::unique_ptr<Worker>> Worker::spawn(const ExifCmd& cmd) {
  std::vector<std::string> args;
  for (const auto& a : cmd.args) args.push_back(a.string());
  // "-@ -" makes ExifTool read its arguments from standard input, one per line, which is the form
  // `run` writes. What follows "-common_args" is added to every command, so file names are taken
  // as UTF-8 throughout. The prefix arguments come first because a script path must directly
  // follow its interpreter.
  for (const char* a :
       {"-stay_open", "True", "-@", "-", "-common_args", "-charset", "filename=utf8"})
    args.emplace_back(a);

  process::Options opts;
  opts.in = opts.out = opts.err = process::Stdio::Pipe;
  // Its own process group, so a kill also reaches any helper that keeps the pipes open.
  opts.own_group = true;
  auto child = process::spawn(cmd.program, args, opts);
  if (!child) return std::unexpected(ExifError::spawn(child.error().text()));

  auto w = std::make_unique<Worker>();
  w->child = std::move(*child);
  w->stdin_fd = w->child.take_stdin();
  process::Fd out = w->child.take_stdout();
  process::Fd err = w->child.take_stderr();
  if (!w->stdin_fd || !out || !err) return std::unexpected(ExifError::exited());

  w->stdout_lines = std::make_shared<exiftool::Lines>();
  w->stderr_lines = std::make_shared<exiftool::Lines>();
  try {
    // The thread gets the descriptor itself and a shared reference to the channel, so it depends
    // on nothing in the worker and can outlive it when detached.
    w->stdout_pump = std::thread(exiftool::pump, std::move(out), w->stdout_lines);
    w->stderr_pump = std::thread(exiftool::pump, std::move(err), w->stderr_lines);
  } catch (const std::system_error& e) {
    return std::unexpected(ExifError::spawn(e.what()));  // the worker's destructor ends the rest
  }
  return w;
}

ExifResult<std::shared_ptr<ExifTool>> ExifTool::start(ExifCmd cmd, Options options) {
  // The constructor is private, which rules out `std::make_shared`. No slot lock is taken below
  // because no other thread can know the pool yet.
  std::shared_ptr<ExifTool> pool(new ExifTool(std::move(cmd), options));
  for (auto& slot : pool->slots_) {
    auto w = Worker::spawn(pool->cmd_);
    // Dropping `pool` releases the processes already started.
    if (!w) return std::unexpected(w.error());
    slot.worker = std::move(*w);
  }
  auto v = pool->version();
  if (!v) return std::unexpected(v.error());
  // Set before the pool is given out and not changed by later commands, so `version_text` can read
  // it without a lock.
  pool->version_ = *v;
  return pool;
}

ExifTool::~ExifTool() {
  for (auto& slot : slots_) {
    std::unique_ptr<Worker> w;
    {
      std::lock_guard lock(slot.mu);
      w = std::move(slot.worker);
    }
    if (!w) continue;
    // The same line-by-line form as a command's arguments. A failed write is ignored because the
    // wait and the kill below cover a process that no longer listens.
    if (w->stdin_fd) (void)process::write_all(w->stdin_fd.get(), "-stay_open\nFalse\n");
    // The slots are released one after another, so each process that does not react adds its own
    // wait to the total.
    auto st = w->child.wait_for(std::chrono::seconds(2));
    if (!st || !*st) (void)w->child.end(exiftool::kill_grace);
  }
}

void ExifTool::reset(Slot& slot, const ExifError& why) {
  // Empties the slot first; the empty pointer is what tells the next `run` to spawn a process.
  std::unique_ptr<Worker> w = std::move(slot.worker);
  // Bounded: a process that does not end once killed is let go (`Child::end`), so the caller (a
  // preparation, a run) gets its answer instead of waiting on a card that stopped answering.
  if (w && !w->child.end(exiftool::kill_grace)) {
    logger()->warn("exiftool process did not end {} s after it was killed; left to end on its own",
                   exiftool::kill_grace.count() / 1000);
  }
  w.reset();
  // A read its caller stopped is no fault of the process.
  if (why.kind == ExifError::Kind::Stopped)
    logger()->info("exiftool worker reset: {}", why.text());
  else
    logger()->warn("exiftool worker reset: {}", why.text());
}

ExifResult<ExifOutput> ExifTool::run(const std::vector<std::string>& args, const StopFn& stop) {
  for (const auto& a : args) {
    // Arguments are sent one per line, so a line break inside one would reach ExifTool as two
    // separate arguments.
    if (a.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(
          ExifError::tool(fmt::format("argument contains a line break: {}", text::quoted(a))));
  }

  // Round robin, but take any free slot first; with all busy, wait on the first choice.
  const uint64_t n = next_.fetch_add(1);
  // Declared outside the loop so the chosen slot stays locked until `run` returns, including any
  // reset.
  std::unique_lock<std::mutex> lock;
  Slot* slot = nullptr;
  for (uint64_t i = 0; i < worker_count && !slot; ++i) {
    // With n = 4 and three slots the order tried is 1, 2, 0; if all are busy, the caller waits for
    // slot 1.
    Slot& s = slots_[(n + i) % worker_count];
    std::unique_lock<std::mutex> l(s.mu, std::try_to_lock);
    if (l.owns_lock()) {
      lock = std::move(l);
      slot = &s;
    }
  }
  if (!slot) {
    slot = &slots_[n % worker_count];
    lock = std::unique_lock<std::mutex>(slot->mu);
  }

  if (!slot->worker) {
    auto w = Worker::spawn(cmd_);
    if (!w) return std::unexpected(w.error());
    slot->worker = std::move(*w);
  }
  Worker& w = *slot->worker;

  const uint64_t k = seq_.fetch_add(1);
  // The doubled braces are literal ones: k = 7 gives "{ready7}". The counter is shared by all
  // slots, so each command gets a marker of its own.
  const std::string marker = fmt::format("{{ready{}}}", k);
  std::string input;
  for (const auto& a : args) {
    input += a;
    input += '\n';
  }
  // Ends the command on both streams: "-execute7" makes ExifTool print "{ready7}" on standard
  // output when done, and "-echo4" prints the same text on standard error after processing.
  input += fmt::format("-echo4\n{}\n-execute{}\n", marker, k);

  if (!process::write_all(w.stdin_fd.get(), input)) {
    ExifError e = ExifError::exited();
    reset(*slot, e);
    return std::unexpected(e);
  }
  // Whole seconds for the error text only: a deadline of 1500 ms is reported as 1 s but waited for
  // in full.
  const int secs =
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(options_.deadline).count());
  const auto deadline = std::chrono::steady_clock::now() + options_.deadline;
  ExifOutput out;
  auto o = exiftool::collect_until(*w.stdout_lines, marker, deadline, secs, stop);
  if (o) {
    out.out = std::move(*o);
    // Reading the streams in turn cannot block the process, since its pumps drain both pipes
    // meanwhile. Both reads share one deadline, so the second gets only the time left.
    auto e = exiftool::collect_until(*w.stderr_lines, marker, deadline, secs, stop);
    if (e) {
      out.err = std::move(*e);
      return out;
    }
    reset(*slot, e.error());
    return std::unexpected(e.error());
  }
  // The process may still be printing this answer. Kept in use, its late lines would be read as
  // the start of the next command's output, so process and channels are replaced together.
  reset(*slot, o.error());
  return std::unexpected(o.error());
}

std::shared_ptr<ExifTool> ExifToolSlot::get() const {
  std::lock_guard lock(state_->mu);
  // The returned copy shares ownership, so the pool stays alive while a caller uses it outside the
  // lock.
  return state_->pool;
}

bool ExifToolSlot::set(std::shared_ptr<ExifTool> pool) const {
  std::lock_guard lock(state_->mu);
  // Together with the check in `mark_failed` this keeps the two outcomes exclusive: a filled slot
  // cannot become failed, nor a failed one filled.
  if (state_->pool || state_->failed) return false;
  state_->pool = std::move(pool);
  return true;
}

bool ExifToolSlot::mark_failed() const {
  std::lock_guard lock(state_->mu);
  if (state_->pool) return false;
  // Marking a failed slot again changes nothing and still returns true.
  state_->failed = true;
  return true;
}

bool ExifToolSlot::failed() const {
  std::lock_guard lock(state_->mu);
  return state_->failed;
}

}  // namespace korvel::metadata
