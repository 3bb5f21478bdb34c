// The loupe's audio lanes, the App's side: the loaded recording's lane state goes to the playback
// engine as gains and to the loupe window as lanes, envelope paths and ruler; the visible
// waveform window follows the playhead; the track switches and the waveform controls of the
// window change the lane state.
//
// Threads: UI thread only, except the peaks job's body (a bg::run worker that touches only the
// file and the thumbnail cache). A job's result is dropped when another clip was loaded or the
// clip was closed since it started (the clip generation); a failed job leaves the lanes without
// waveforms, still switchable.
#include "desktop/app/app.hpp"
#include "desktop/app/loupe_audio.hpp"
#include "desktop/app/loupe_window.hpp"

namespace korvel::app {

namespace {

loupe_audio::AudioView* lanes_of(std::optional<LoupeClip>& clip) {
  return clip && clip->audio ? &*clip->audio : nullptr;
}

}  // namespace

void App::la_send_gains() {
  if (const auto* view = lanes_of(loupe_clip))
    lp_send(media::playback::Cmd{media::playback::Cmd::Gains{loupe_audio::gains(*view)}});
}

void App::la_refresh() {
  if (!loupe_window) return;
  loupe_audio::show(*loupe_window, lanes_of(loupe_clip), loupe_clip ? loupe_clip->duration : 0);
}

void App::la_follow() {
  auto* view = lanes_of(loupe_clip);
  if (view && loupe_window &&
      loupe_audio::follow(*view, loupe_clip->position, loupe_clip->duration,
                          loupe_window->wave_zoom()))
    la_refresh();
}

void App::la_load_peaks(const std::filesystem::path& path) {
  if (!thumb_cache) return;
  using Result = std::expected<loupe_audio::Peaks, std::string>;
  bg::run([path, cache = thumb_cache]() -> Result { return loupe_audio::load_peaks(path, *cache); },
          [weak = weak_from_this(), gen = lp_generation](bg::Outcome<Result> r) {
            auto a = weak.lock();
            if (!a || a->lp_generation != gen) return;
            Result result = r ? std::move(*r) : std::unexpected(r.error().text());
            if (loupe_audio::peaks_arrived(lanes_of(a->loupe_clip), std::move(result))) {
              a->la_send_gains();
              a->la_refresh();
            }
          });
}

void App::wire_loupe_audio() {
  const std::weak_ptr<App> weak = weak_from_this();
  LoupeWindow& w = *loupe_window;
  // A track switch changes the lane state when a recording with that lane is loaded; the gains
  // and the window follow in every case.
  auto track = [weak](auto change) {
    return [weak, change](auto... args) {
      auto a = weak.lock();
      if (!a) return;
      if (auto* view = lanes_of(a->loupe_clip)) change(*view, args...);
      a->la_send_gains();
      a->la_refresh();
    };
  };
  w.on_track_on(track(
      [](loupe_audio::AudioView& v, int lane, bool on) { loupe_audio::track_on(v, lane, on); }));
  w.on_track_mute(
      track([](loupe_audio::AudioView& v, int lane) { loupe_audio::track_mute(v, lane); }));
  w.on_track_solo(
      track([](loupe_audio::AudioView& v, int lane) { loupe_audio::track_solo(v, lane); }));
  w.on_wave_changed([weak] {
    auto a = weak.lock();
    if (!a) return;
    if (auto* view = lanes_of(a->loupe_clip)) loupe_audio::wave_changed(*view);
    a->la_follow();
    a->la_refresh();
  });
  w.on_wave_resized([weak] {
    if (auto a = weak.lock()) a->la_refresh();
  });
}

}  // namespace korvel::app
