// The loupe's audio lanes: the lane state of a recording shown in the loupe (`AudioView`), built
// from its metadata and changed by the track switches and the waveform peaks; the lane gains the
// player receives; the visible waveform window that follows the playhead; the lane rows with
// their envelope paths and the time ruler written to the loupe window; and the peaks job, which
// reads a recording's per-channel peaks from the disk cache or scans and caches them.
//
// Threads: `load_peaks` runs on a background thread and touches only the file, the cache folder
// and the shared ThumbCache; everything else is called on the UI thread (the pure functions on
// any). Failures: the peaks job returns the error's text; a failed cache write is logged at debug
// level under korvel::thumbs and does not fail the job; the continuation logs a failed job as a
// warning under korvel::app::loupe_audio and leaves the lanes without waveforms.
#pragma once

#include <QtCore/QList>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge/records_sheet.hpp"
#include "engine/media/audio_peaks.hpp"
#include "engine/project/records.hpp"

namespace korvel::media {
class ThumbCache;
}

namespace korvel::app {
class LoupeWindow;
}

namespace korvel::app::loupe_audio {

namespace fs = std::filesystem;

// Per-channel peak bytes (0 silence, 255 full scale), one list per channel.
using Peaks = media::audio::Rows;

// Peak bytes per channel that the scan and the cache entry hold.
inline constexpr size_t kBuckets = 4096;
// The most lanes a recording's metadata can ask for (more channels come only from the scan).
inline constexpr size_t kMaxLanes = 1024;
// Points along each envelope edge, whatever the zoom.
inline constexpr int kPathSteps = 600;

// The lane state of one recording. The lane count is on.size(); names, mute and solo always have
// that length; at most one lane is soloed.
struct AudioView {
  std::vector<std::string> names;
  std::string detail;  // the format line, shown on every lane ("48 kHz · 24")
  std::vector<bool> on;
  std::vector<bool> mute;
  std::vector<bool> solo;
  std::optional<Peaks> peaks;  // absent until the peaks job delivers
  double offset = 0;           // start of the visible window, a fraction of the duration

  bool operator==(const AudioView&) const = default;
};

// The format line: the sample rate ("48 kHz", "44.1 kHz") and the bit depth ("24", "32f" for
// floating point), each when known, joined by " · ".
std::string detail_line(const project::MediaInfo& m);

// The lanes of a recording freshly loaded: one per channel when the channel count is known and
// above the number of track names, else one per track name, at least one; named by the track
// name when it is there and not empty, else "Track {n}"; all on, none muted or soloed, no
// peaks, offset 0.
AudioView view_of(const project::MediaInfo& m);

// One gain per entry of `on`. When some lane is both on and soloed (within the shorter of on and
// solo), only the lanes on and soloed sound (mute ignored); otherwise every lane that is on and
// not muted (a missing mute entry counts as not muted).
std::vector<float> gains(const std::vector<bool>& on, const std::vector<bool>& mute,
                         const std::vector<bool>& solo);
std::vector<float> gains(const AudioView& view);

// The track switches; each changes nothing when `lane` is outside the lists.
void track_on(AudioView& view, int lane, bool on);
void track_mute(AudioView& view, int lane);
// Clears every solo and solos `lane` unless it was soloed already.
void track_solo(AudioView& view, int lane);
// The waveform scale or zoom changed: the window goes back to the start.
void wave_changed(AudioView& view);

// The visible fraction of the recording at a zoom step (clamped to 0..3): 1, 1/2, 1/4, 1/8.
double span_of(int zoom_step);

// The window's new start for the playhead at `position` seconds of `duration`: unchanged while
// the playhead lies within its first 95 %, else placed so that the playhead stands 5 % of the
// window from its left edge (kept within the recording); 0 when the whole recording is visible.
double followed(double offset, double position, double duration, int zoom_step);
// Stores followed(...) in the view; true when it moved by more than 1e-9 (the lanes need a
// refresh).
bool follow(AudioView& view, double position, double duration, int zoom_step);

// The ruler over the visible window of a recording of `duration` seconds: ticks at whole steps
// (1 s … 2 h, the first giving at most 7 over the window), labelled "m:ss" or "h:mm:ss", placed
// as fractions of the window; none past 0.95 and none without a duration.
QList<bridge::RulerTick> ruler(double duration, double offset, double span);

// The envelope height of a peak byte: linear, or on a 60 dB range when `db`; 0..1.
double amplitude(uint8_t peak, bool db);

// The closed envelope path of one channel's peaks over the window [offset, offset + span), in a
// box `width` × 100 symmetric about y = 50, at least 0.8 high; empty text for no peaks.
std::string lane_path(const std::vector<uint8_t>& peaks, double offset, double span, double width,
                      bool db);

// The lane rows of every lane: paths in a box `width` × 100 over the view's window of `span`.
QList<bridge::AudioLane> lane_rows(const AudioView& view, double span, double width, bool db);

// Writes the lanes to the window: every lane (all_lanes), the lanes switched on (lanes), the
// ruler and the paths' box and window, read against the window's zoom, scale and lane aspect.
// Without a view the lane and ruler models are emptied.
void show(LoupeWindow& window, const AudioView* view, double duration);

// The peaks job's work: the per-channel peaks of the recording at `path`, 4096 bytes each, from
// the cache entry when it is whole (the entry is then marked as used), else from a scan that is
// then cached (up to 255 channels). Errors: the file's status or the scan, as text.
std::expected<Peaks, std::string> load_peaks(const fs::path& path, media::ThumbCache& cache);

// The job's result on the UI thread, for the clip it was started for. A failure is logged; a
// success resizes the lanes to the channels found (new lanes on, named "Track {n}"; existing
// names kept) and stores the peaks. True when `view` changed.
bool peaks_arrived(AudioView* view, std::expected<Peaks, std::string> result);

}  // namespace korvel::app::loupe_audio
