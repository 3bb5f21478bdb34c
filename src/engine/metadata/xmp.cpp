/*
 * Turns metadata edits into ExifTool writes and ExifTool's JSON back into catalogue values. For
 * queued work, callers list a write under the mutex and send it as a job; `loop` takes jobs one by
 * one, runs the check, the write and the callback, then unlists it. Flushes travel through the
 * same queue, so their place in it is what makes them wait for earlier writes. The free functions
 * skip the queue and call the pool directly, and the read path funnels through `iptc_values`,
 * which picks, joins and normalises the values.
 */
#include "engine/metadata/xmp.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/metadata/keywords.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/text.hpp"
#include "engine/util/thread.hpp"

namespace korvel::metadata::xmp {

using exiftool::json_key;

namespace {

auto logger() {
  return log::get("korvel::metadata::xmp");
}

constexpr std::array<TemplateField, 6> kTemplate{{
    {"creator", "Creator", "XMP-dc:Creator"},
    {"copyright", "Copyright notice", "XMP-dc:Rights"},
    {"credit", "Credit line", "XMP-photoshop:Credit"},
    {"usage_terms", "Rights usage terms", "XMP-xmpRights:UsageTerms"},
    {"email", "Contact email", "XMP-iptcCore:CreatorWorkEmail"},
    {"url", "Contact URL", "XMP-iptcCore:CreatorWorkURL"},
}};

// An absent tag and a non-object both give an empty list, so callers need no lookup of their own.
std::vector<std::string> items_at(const nlohmann::json& object, std::string_view tag) {
  if (!object.is_object()) return {};
  auto it = object.find(json_key(tag));
  return it == object.end() ? std::vector<std::string>{} : value_items(*it);
}

}  // namespace

std::span<const TemplateField> template_fields() {
  return kTemplate;
}

Result<std::unique_ptr<XmpWriter>> XmpWriter::create(ExifToolSlot slot,
                                                     std::chrono::milliseconds shutdown_limit) {
  std::unique_ptr<XmpWriter> w(new XmpWriter(std::move(slot), shutdown_limit));
  try {
    // The thread captures its own `shared_ptr`, not the writer, so the state stays alive if the
    // destructor detaches it.
    w->thread_ = std::thread([shared = w->shared_] { loop(*shared); });
  } catch (const std::system_error&) {
    // `w` is destroyed on this return; its thread was not started, so the destructor stops at the
    // `joinable` test instead of waiting out the limit.
    return fail("spawn xmp-writer thread");
  }
  return w;
}

XmpWriter::~XmpWriter() {
  shared_->queue.close();
  if (!thread_.joinable()) return;
  // `std::thread` has no timed join, so the wait is on the signal `loop` sends as its last act.
  // Once it has arrived, the join is short.
  if (shared_->finished.recv_for(shutdown_limit_)) {
    thread_.join();
    return;
  }
  std::vector<std::string> names;
  {
    std::lock_guard lock(shared_->mu);
    for (const auto& [id, path] : shared_->open) names.push_back(files::path_lossy(path));
  }
  logger()->warn("XMP writer still busy after {} ms; {} metadata writes not done: {}",
                 shutdown_limit_.count(), names.size(), fmt::join(names, ", "));
  // Only past the bounded wait (a hung ExifTool or callback): the thread owns its shared state
  // and finishes on it, so quitting never hangs.
  thread_.detach();
  thread::note_left_running();
}

void XmpWriter::write(fs::path path, std::vector<TagWrite> writes,
                      std::function<void(Outcome)> done) {
  write_checked(std::move(path), std::move(writes), nullptr, std::move(done));
}

void XmpWriter::write_checked(fs::path path, std::vector<TagWrite> writes,
                              std::function<std::optional<std::string>()> check,
                              std::function<void(Outcome)> done) {
  uint64_t id = 0;
  {
    // Listed before it is sent: the thread could otherwise finish the write and erase its number
    // first, leaving an entry that stays outstanding. The path is copied here because the job
    // takes the original.
    std::lock_guard lock(shared_->mu);
    id = shared_->next_id++;
    shared_->open.emplace(id, path);
  }
  if (!shared_->queue.send(
          WriteJob{id, std::move(path), std::move(writes), std::move(done), std::move(check)})) {
    // The queue refused the job, so nothing will run it and the entry has to go again.
    std::lock_guard lock(shared_->mu);
    shared_->open.erase(id);
  }
}

// Must not be called from a callback on the writer thread: that thread is the one that answers, so
// it would wait for itself.
void XmpWriter::flush() {
  auto reply = std::make_shared<Channel<std::monostate>>(1);
  if (!shared_->queue.send(FlushJob{reply, nullptr})) return;
  (void)reply->recv();  // the reply, or the channel closed by a dropped job
}

bool XmpWriter::flush_for(std::chrono::milliseconds limit) {
  // Shared with the job, so a reply sent after this wait has timed out still finds a live channel.
  auto reply = std::make_shared<Channel<std::monostate>>(1);
  if (!shared_->queue.send(FlushJob{reply, nullptr}))
    return true;  // the thread is gone: nothing is pending
  return reply->recv_for(limit).has_value();
}

bool XmpWriter::after(std::function<void()> then) {
  return shared_->queue.send(FlushJob{nullptr, std::move(then)});
}

size_t XmpWriter::outstanding() const {
  std::lock_guard lock(shared_->mu);
  return shared_->open.size();
}

std::vector<fs::path> XmpWriter::abandon() {
  std::vector<fs::path> out;
  // Held while the queue is drained too, so a write that ends meanwhile waits at its own erase
  // until the list and the queue have both been dealt with.
  std::lock_guard lock(shared_->mu);
  for (const auto& [id, path] : shared_->open) out.push_back(path);
  // Taken off the queue here, so the thread never starts them; a flush among them is answered, so
  // that nobody waits for it. The one in progress stays listed until it ends.
  while (auto job = shared_->queue.try_recv()) {
    if (auto* w = std::get_if<WriteJob>(&*job)) {
      shared_->open.erase(w->id);
    } else if (auto* f = std::get_if<FlushJob>(&*job); f->reply) {
      f->reply->send(std::monostate{});
    }
  }
  return out;
}

void XmpWriter::loop(Shared& shared) {
  thread::set_name("xmp-writer");
  struct Finished {
    Channel<std::monostate>& ch;
    // Sent from a destructor declared ahead of the loop, so it comes after the last job, with its
    // callbacks, has been destroyed.
    ~Finished() { ch.send(std::monostate{}); }
  } finished{shared.finished};
  while (auto job = shared.queue.recv()) {
    if (auto* f = std::get_if<FlushJob>(&*job)) {
      if (f->then) {
        try {
          std::move(f->then)();
        } catch (const std::exception& e) {
          logger()->error("XMP writer callback failed: {}", e.what());
        }
      }
      // Answered after `then`, and also when `then` threw, so a waiting flush is released either
      // way.
      if (f->reply) f->reply->send(std::monostate{});
      continue;
    }
    auto& w = std::get<WriteJob>(*job);
    // Starts as success; the branches below replace it only on a refusal or an error.
    Outcome outcome;
    std::optional<std::string> refused;
    try {
      if (w.check) refused = w.check();
    } catch (const std::exception& e) {
      refused = e.what();  // a check that fails refuses, and the thread goes on
    }
    if (refused) {
      outcome = std::unexpected(std::move(*refused));
    } else if (auto pool = shared.slot.get()) {
      try {
        // `false` replaces existing values, unlike the `true` of `apply_template`.
        if (auto r = pool->write(w.path, w.writes, false); !r)
          outcome = std::unexpected(r.error().text());
      } catch (const std::exception& e) {
        // Nothing may end the writer thread: the jobs behind this one still run.
        outcome = std::unexpected(e.what());
      }
    } else {
      outcome = std::unexpected(kUnavailable);
    }
    // Logged before the callback, which takes the outcome by move.
    if (!outcome)
      logger()->warn("XMP write failed for {}: {}", files::path_lossy(w.path), outcome.error());
    if (w.done) {
      try {
        std::move(w.done)(std::move(outcome));
      } catch (const std::exception& e) {
        // A callback must not end the writer thread; later jobs still run.
        logger()->error("XMP write callback failed for {}: {}", files::path_lossy(w.path),
                        e.what());
      }
    }
    {
      // Unlisted after `done` returns, so a write counts as outstanding while its callback runs.
      // The mutex is not held during the callback, which may therefore queue more writes.
      std::lock_guard lock(shared.mu);
      shared.open.erase(w.id);
    }
    shared.completed.fetch_add(1);
  }
}

ExifResult<void> apply_template(ExifTool& pool, const fs::path& path,
                                const settings::MetadataTemplate& tpl) {
  std::vector<TagWrite> writes;
  for (const auto& row : kTemplate) {
    auto it = tpl.fields.find(std::string(row.key));
    if (it == tpl.fields.end()) continue;
    auto v = text::trim(it->second);
    // A value of "  Ann " is written as "Ann"; one of blanks is skipped, leaving the file's tag
    // alone.
    if (!v.empty()) writes.emplace_back(std::string(row.tag), std::string(v));
  }
  return pool.write(path, writes, true);
}

ExifResult<void> set_capture_date(ExifTool& pool, const fs::path& path,
                                  std::chrono::local_seconds date_time) {
  using namespace std::chrono;
  // `floor` rounds towards the past, so the time of day is not negative before 1970: one second
  // before the epoch gives 1969:12:31 23:59:59.
  const auto day = floor<days>(date_time);
  const year_month_day ymd{local_days{day.time_since_epoch()}};
  const hh_mm_ss hms{date_time - day};
  const std::string t = fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", int(ymd.year()),
                                    unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                    hms.minutes().count(), hms.seconds().count());
  return pool.write(path, {{"XMP-exif:DateTimeOriginal", t}, {"XMP-photoshop:DateCreated", t}},
                    false);
}

ExifResult<std::vector<ExifResult<iptc::Values>>> read_iptc_many(
    ExifTool& pool, const std::vector<fs::path>& paths) {
  std::vector<std::string> one, two;
  for (const auto& f : iptc::section_fields()) one.emplace_back(f.tag);
  // `iptc_values` merges this tag into the keywords, so it must be requested beside the fields'
  // own tags.
  one.emplace_back("XMP-lr:HierarchicalSubject");
  for (const auto& f : iptc::production_fields()) two.emplace_back(f.tag);

  // The regular files among the paths, each once; `slot[i]` is the file index of path i.
  std::vector<fs::path> files;
  std::vector<std::optional<size_t>> slot(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    // With the `error_code` overload an unreadable path counts as not regular instead of throwing.
    // For a.jpg, a missing file, a.jpg again and b.jpg, `slot` becomes 0, none, none, 1 and
    // `files` holds two paths.
    if (!fs::is_regular_file(paths[i], ec)) continue;
    // Paths are compared as written, not resolved: "a.jpg" and "./a.jpg" count as two files.
    if (std::find(files.begin(), files.end(), paths[i]) != files.end()) continue;
    slot[i] = files.size();
    files.push_back(paths[i]);
  }
  std::vector<ExifResult<iptc::Values>> out(paths.size(), iptc::Values{});
  if (files.empty()) return out;

  // Two commands: both lists hold a tag whose JSON key is "Scene".
  auto first = pool.read(files, one);
  if (!first) return std::unexpected(first.error());
  auto second = pool.read(files, two);
  if (!second) return std::unexpected(second.error());

  const nlohmann::json empty = nlohmann::json::object();
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!slot[i]) continue;
    // Both reads were given the same `files`, so one index serves both results.
    const ReadEntry& a = (*first)[*slot[i]];
    const ReadEntry& b = (*second)[*slot[i]];
    if (a.error || b.error) {
      out[i] = std::unexpected(a.error ? *a.error : *b.error);
      continue;
    }
    iptc::Values v = iptc_values(a.tags ? *a.tags : empty, iptc::section_fields());
    // Where both lists yield the same key, the production value replaces the section one.
    for (auto& [k, t] : iptc_values(b.tags ? *b.tags : empty, iptc::production_fields()))
      v[k] = std::move(t);
    out[i] = std::move(v);
  }
  return out;
}

ExifResult<iptc::Values> read_iptc(ExifTool& pool, const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return iptc::Values{};
  auto r = read_iptc_many(pool, {path});
  if (!r) return std::unexpected(r.error());
  // One path in means one result out, so index 0 exists; it may itself hold that file's error,
  // which is passed on.
  return std::move((*r)[0]);
}

iptc::Values iptc_values(const nlohmann::json& object, std::span<const iptc::Field> fields) {
  iptc::Values out;
  for (const auto& f : fields) {
    std::string text;
    if (f.key == "keywords") {
      // No presence test here, unlike the other fields: a file with hierarchical subjects alone
      // still yields keywords.
      text = iptc::join_keywords(iptc::keywords_from(
          items_at(object, f.tag), items_at(object, "XMP-lr:HierarchicalSubject")));
    } else {
      if (!object.is_object() || !object.contains(json_key(f.tag))) continue;
      auto items = items_at(object, f.tag);
      // A list keeps its items: "Smith, John" alone must not split into two on the next save.
      std::string joined;
      if (f.list) {
        joined = iptc::join_list(items);
      } else {
        // Several items in a non-list field become one text: "A" and "B" give "A; B".
        for (size_t i = 0; i < items.size(); ++i) joined += (i ? "; " : "") + items[i];
      }
      text = iptc::normalize(f, joined);
    }
    if (!text.empty()) out.emplace(std::string(f.key), std::move(text));
  }
  return out;
}

std::vector<std::string> value_items(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return {value.get<std::string>()};
  std::vector<std::string> out;
  if (value.is_array()) {
    // The list ["a", 5, null] gives "a", "5" and "null"; a null counts as no value only when it
    // stands alone.
    for (const auto& e : value) out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
    return out;
  }
  return {value.dump()};
}

}  // namespace korvel::metadata::xmp
