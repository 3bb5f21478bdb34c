/*
 * Holds the state behind the loupe's audio lanes and turns it into rows, ruler ticks and waveform
 * paths. view_of makes a first set of lanes from the file's metadata; load_peaks reads the levels
 * from the cache or scans the file, and peaks_arrived fits the lanes to the channels really found.
 * The track functions and follow change only the AudioView, so the window shows their effect after
 * the next call of show.
 */
#include "desktop/app/loupe_audio.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "desktop/app/loupe_window.hpp"
#include "engine/media/thumb_cache.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"

namespace korvel::app::loupe_audio {

namespace {

// The scan's limits: files up to 1 GiB are decoded whole, larger ones sampled with about 1024
// samples after each of the 4096 seeks.
constexpr uint64_t kWholeFileLimit = 1073741824;
constexpr uint64_t kProbeSamples = 1024;
// Channels a cache entry can hold (its count byte).
constexpr size_t kMaxCachedChannels = 255;

std::string track_name(size_t i) {
  return fmt::format("Track {}", i + 1);
}

bool within(int lane, size_t size) {
  return lane >= 0 && static_cast<size_t>(lane) < size;
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Joins what is known: 48000 Hz with 24 bits gives "48 kHz · 24", 44100 Hz gives "44.1 kHz", and
// 32 bits with the second member set gives "32f". Missing values are left out, so the line can be
// empty.
std::string detail_line(const project::MediaInfo& m) {
  std::vector<std::string> parts;
  if (m.sample_rate) {
    const double k = *m.sample_rate / 1000.0;
    parts.push_back(k == std::floor(k) ? fmt::format("{:.0f} kHz", k) : fmt::format("{} kHz", k));
  }
  if (m.bit_depth)
    parts.push_back(fmt::format("{}{}", m.bit_depth->first, m.bit_depth->second ? "f" : ""));
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

// Uses the larger of the channel count and the number of names, and at least one lane. Two names
// with four channels give the two names, then Track 3 and Track 4; an empty name is replaced by
// its number too.
AudioView view_of(const project::MediaInfo& m) {
  const size_t named = m.track_names.size();
  size_t count = m.channels && *m.channels > named ? *m.channels : named;
  // A damaged header can claim billions of channels; no recording has more than kMaxLanes, and
  // the peaks scan later gives the real count.
  count = std::clamp<size_t>(count, 1, std::max(kMaxLanes, named));
  AudioView v;
  v.names.reserve(count);
  for (size_t i = 0; i < count; ++i)
    v.names.push_back(i < named && !m.track_names[i].empty() ? m.track_names[i] : track_name(i));
  v.detail = detail_line(m);
  v.on.assign(count, true);
  v.mute.assign(count, false);
  v.solo.assign(count, false);
  return v;
}

// Gives 1 for a lane that is heard and 0 for one that is not. A solo counts only on a lane that is
// switched on, and it overrides mute: with lanes 0 and 1 on and lane 0 both muted and soloed, the
// result is 1, 0. Flags missing from a shorter mute or solo list count as false.
std::vector<float> gains(const std::vector<bool>& on, const std::vector<bool>& mute,
                         const std::vector<bool>& solo) {
  const size_t both = std::min(on.size(), solo.size());
  bool solo_mode = false;
  for (size_t i = 0; i < both && !solo_mode; ++i) solo_mode = on[i] && solo[i];
  std::vector<float> out(on.size(), 0.0f);
  for (size_t i = 0; i < on.size(); ++i) {
    if (solo_mode)
      out[i] = i < both && on[i] && solo[i] ? 1.0f : 0.0f;
    else
      out[i] = on[i] && !(i < mute.size() && mute[i]) ? 1.0f : 0.0f;
  }
  return out;
}

std::vector<float> gains(const AudioView& view) {
  return gains(view.on, view.mute, view.solo);
}

void track_on(AudioView& view, int lane, bool on) {
  if (within(lane, view.on.size())) view.on[static_cast<size_t>(lane)] = on;
}

void track_mute(AudioView& view, int lane) {
  if (!within(lane, view.mute.size())) return;
  const auto i = static_cast<size_t>(lane);
  view.mute[i] = !view.mute[i];
}

// At most one lane is left soloed. The old value is read before the flags are cleared, so a second
// click on the same lane ends the solo.
void track_solo(AudioView& view, int lane) {
  if (!within(lane, view.solo.size())) return;
  const auto i = static_cast<size_t>(lane);
  const bool was = view.solo[i];
  std::fill(view.solo.begin(), view.solo.end(), false);
  view.solo[i] = !was;
}

void wave_changed(AudioView& view) {
  view.offset = 0;
}

// The visible share of the clip: 1, 0.5, 0.25 and 0.125 for steps 0 to 3. Other steps are clamped
// into that range.
double span_of(int zoom_step) {
  return 1.0 / static_cast<double>(1 << std::clamp(zoom_step, 0, 3));
}

// The window stays put while the position is in its first 95 percent; otherwise it moves so that
// the position lies 5 percent in. At step 2 with offset 0, second 30 of 100 is past 0.2375, so the
// offset becomes 0.3 - 0.0125 = 0.2875. The clamp keeps the window inside the clip.
double followed(double offset, double position, double duration, int zoom_step) {
  const double w = span_of(zoom_step);
  if (w >= 1) return 0;
  const double p = duration > 0 ? position / duration : 0;
  if (offset <= p && p <= offset + 0.95 * w) return offset;
  return std::clamp(p - 0.05 * w, 0.0, 1.0 - w);
}

// Returns true only when the offset really moved; near the clip's end the clamped offset stays the
// same and the answer is false.
bool follow(AudioView& view, double position, double duration, int zoom_step) {
  const double next = followed(view.offset, position, duration, zoom_step);
  if (std::abs(next - view.offset) <= 1e-9) return false;
  view.offset = next;
  return true;
}

// Picks the smallest step that divides the visible time into at most 7 parts, or 7200 seconds if
// none does. 100 visible seconds give a step of 15, as 100 / 10 is too many.
QList<bridge::RulerTick> ruler(double duration, double offset, double span) {
  QList<bridge::RulerTick> out;
  if (!(duration > 0)) return out;
  const double s = duration * span;
  double step = 7200;
  for (double c : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600}) {
    if (s / c <= 7) {
      step = c;
      break;
    }
  }
  const double start = duration * offset;
  const double end = start + s + 1e-6;
  // Whole multiples of the step, counted rather than summed so that no error accumulates.
  for (double k = std::ceil(start / step);; k += 1) {
    const double t = step * k;
    if (t > end) break;
    const double position = (t - start) / s;
    // Ticks in the last 5 percent of the window are left out.
    if (position > 0.95) continue;
    const long long secs = std::llround(t);
    bridge::RulerTick tick;
    tick.label = secs < 3600
                     ? qs(fmt::format("{}:{:02}", secs / 60, secs % 60))
                     : qs(fmt::format("{}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60));
    tick.position = position;
    out.append(tick);
  }
  return out;
}

// On the decibel scale -60 dB and below is 0 and full level is 1; a peak of 26 is about -19.8 dB
// and gives 0.67.
double amplitude(uint8_t peak, bool db) {
  const double v = peak / 255.0;
  if (!db) return v;
  if (v == 0) return 0;
  return std::clamp((20 * std::log10(v) + 60) / 60, 0.0, 1.0);
}

// Draws a closed outline mirrored about y = 50, in a space 100 high. Each point takes the loudest
// peak of its slice, so short peaks survive at low zoom. The half height is at least 0.4, so
// silence still shows as a thin line.
std::string lane_path(const std::vector<uint8_t>& peaks, double offset, double span, double width,
                      bool db) {
  if (peaks.empty()) return {};
  const double n = static_cast<double>(peaks.size());
  std::vector<double> half(kPathSteps + 1);
  for (int k = 0; k <= kPathSteps; ++k) {
    const double a = static_cast<double>(k) / kPathSteps;
    const double first = std::clamp(std::floor(n * (offset + a * span)), 0.0, n - 1);
    // At least one bucket is kept in the range, because max_element of an empty range could not be
    // dereferenced. At high zoom neighbouring points may therefore share a bucket.
    const double last =
        std::clamp(std::ceil(n * (offset + (a + 1.0 / kPathSteps) * span)), first + 1, n);
    const auto from = peaks.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = peaks.begin() + static_cast<std::ptrdiff_t>(last);
    half[static_cast<size_t>(k)] = std::max(amplitude(*std::max_element(from, to), db) * 48, 0.4);
  }
  std::string out = "M 0 50";
  out.reserve(static_cast<size_t>(kPathSteps + 1) * 2 * 16 + 8);
  auto point = [&](int k, double y) {
    const double x = static_cast<double>(k) / kPathSteps * width;
    fmt::format_to(std::back_inserter(out), " L {:.1f} {:.1f}", x, y);
  };
  for (int k = 0; k <= kPathSteps; ++k) point(k, 50 - half[static_cast<size_t>(k)]);
  for (int k = kPathSteps; k >= 0; --k) point(k, 50 + half[static_cast<size_t>(k)]);
  out += " Z";
  return out;
}

QList<bridge::AudioLane> lane_rows(const AudioView& view, double span, double width, bool db) {
  const std::vector<float> g = gains(view);
  QList<bridge::AudioLane> out;
  out.reserve(static_cast<qsizetype>(view.on.size()));
  for (size_t i = 0; i < view.on.size(); ++i) {
    bridge::AudioLane row;
    row.take = qs(view.detail);
    if (i < view.names.size()) row.name = qs(view.names[i]);
    if (view.peaks && i < view.peaks->size())
      row.wave_path = qs(lane_path((*view.peaks)[i], view.offset, span, width, db));
    // The lane's index in the view, which stays correct after show drops the lanes that are off:
    // with lane 1 off, the rows shown carry 0 and 2.
    row.track = static_cast<int>(i);
    row.audible = g[i] > 0;
    row.muted = i < view.mute.size() && view.mute[i];
    row.on = view.on[i];
    row.solo = i < view.solo.size() && view.solo[i];
    out.append(std::move(row));
  }
  return out;
}

void show(LoupeWindow& window, const AudioView* view, double duration) {
  if (!view) {
    window.set_all_lanes({});
    window.set_lanes({});
    window.set_ruler({});
    return;
  }
  const double w = span_of(window.wave_zoom());
  // The path width for a height of 100: an aspect of 8 gives 800. The same value goes to lane_rows
  // and set_wave_width, which must agree for the drawing to fit.
  const double c = std::clamp(static_cast<double>(window.wave_aspect()), 1.0, 100.0) * 100;
  QList<bridge::AudioLane> all = lane_rows(*view, w, c, window.wave_db());
  QList<bridge::AudioLane> shown;
  for (const auto& row : all)
    if (row.on) shown.append(row);
  window.set_all_lanes(std::move(all));
  window.set_lanes(std::move(shown));
  window.set_ruler(ruler(duration, view->offset, w));
  window.set_wave_width(c);
  window.set_wave_start(view->offset);
  window.set_wave_span(w);
}

// The entry's name comes from the path and a stamp taken before the scan. A failed cache write is
// only logged, and the scanned levels are returned all the same.
std::expected<Peaks, std::string> load_peaks(const fs::path& path, media::ThumbCache& cache) {
  namespace thumbs = media::thumbs;
  auto stamp = thumbs::stamp_of(path);
  if (!stamp) return std::unexpected(stamp.error().text());
  const fs::path entry = cache.entry_path(thumbs::peaks_name(thumbs::tracks_key(path, *stamp)));
  // A whole entry is marked as used by the read itself.
  if (auto hit = thumbs::read_tracks(entry)) return std::move(*hit);
  auto rows = media::audio::scan(path, kBuckets, kWholeFileLimit, kProbeSamples, true);
  if (!rows) return std::unexpected(rows.error().text());
  // No channel at all would leave the loupe without a single lane.
  if (rows->empty()) return std::unexpected(std::string("no audio levels"));
  // A file with more channels is still returned, but is scanned again on the next load.
  if (rows->size() <= kMaxCachedChannels) {
    if (auto bytes = thumbs::tracks_entry(*rows)) {
      if (auto w = cache.write_entry(entry, std::move(*bytes)); !w) {
        log::get("korvel::thumbs")
            ->debug("waveform cache write failed ({}): {}", files::path_lossy(entry),
                    w.error().text());
      }
    }
  }
  return std::move(*rows);
}

// Returns true when the view took the levels; a failed scan or a null view changes nothing.
// Existing lanes keep their flags and names, added ones start switched on and unmuted, and surplus
// ones are cut. One guessed lane with four channels found gains Track 2 to Track 4.
bool peaks_arrived(AudioView* view, std::expected<Peaks, std::string> result) {
  if (!result) {
    log::get("korvel::app::loupe_audio")->warn("waveform failed: {}", result.error());
    return false;
  }
  if (!view) return false;
  const size_t n = result->size();
  view->on.resize(n, true);
  view->mute.resize(n, false);
  view->solo.resize(n, false);
  view->names.resize(std::min(view->names.size(), n));
  for (size_t i = view->names.size(); i < n; ++i) view->names.push_back(track_name(i));
  view->peaks = std::move(*result);
  return true;
}

}  // namespace korvel::app::loupe_audio
