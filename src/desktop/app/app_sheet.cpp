// The contact-sheet and loupe methods of the App. The contact sheet's rows and cells, thumbnail
// and preview loading, selection, ratings, labels, masks, deletion, the loupe, inline playback and
// the export for Resolve arrive with the contact-sheet and loupe controller; until then these
// methods keep only what the shell itself relies on (the status line, the targets of a cell, the
// inline-play state) and do nothing else. UI thread only, except export_for_resolve.
#include "desktop/app/app.hpp"
#include "desktop/bridge/globals.hpp"

namespace korvel::app {

namespace fs = std::filesystem;

void App::rebuild_rows() {
  // The contact sheet's row models (`columns` cells per row) are rebuilt here, and the thumbnails
  // of the visible cells requested.
  update_status();
}

void App::update_cell(size_t) {
  // Rebuilds one cell of the contact sheet.
}

void App::request_visible(int, int) {
  // Advances the thumbnail generation, queues the thumbnail jobs of the visible cells and the
  // loupe strip, one batch of preview jobs, and stops inline playback that scrolled away.
}

void App::evict() {
  // Drops the least recently used images held in memory above `memory_budget`.
}

void App::thumbnail_arrived(ThumbResult) {}

void App::preview_arrived(PreviewResult) {}

void App::play_event(PlayerEvent) {}

void App::lp_event(LoupeEvent) {}

void App::click(int, bool, bool) {
  // Updates the selection and the current bundle, the cells, the status line and the strip.
}

std::vector<size_t> App::targets(size_t display_index) const {
  const Project* p = active_project();
  if (!p || display_index >= p->order.size()) return {};
  const size_t bundle = p->order[display_index];
  if (!p->bundles[bundle].selected) return {bundle};
  std::vector<size_t> out;
  for (size_t i = 0; i < p->bundles.size(); ++i)
    if (p->bundles[i].selected) out.push_back(i);
  return out;
}

void App::apply_rating(const std::vector<size_t>&, int) {}

void App::apply_label(const std::vector<size_t>&, int) {}

void App::toggle_mask(bool, int) {}

void App::reset_mask(bool) {}

void App::sync_masks() {
  const Project* p = active_project();
  if (!p) return;
  sheet.set_rating_mask(QList<bool>(p->rating_mask.begin(), p->rating_mask.end()));
  sheet.set_label_mask(QList<bool>(p->label_mask.begin(), p->label_mask.end()));
}

void App::select_all(bool) {}

bool App::clear_ring() {
  return false;
}

void App::delete_asking() {}

void App::open_loupe(int) {}

void App::loupe_show() {}

void App::loupe_fill_strip() {}

void App::loupe_update_bundles(const std::vector<size_t>&) {}

void App::close_loupe(bool) {
  loupe.reset();
}

void App::meta_leave() {}

void App::meta_save() {}

void App::meta_rebuild_rows() {}

void App::start_play(int, bool, double) {}

void App::stop_playback() {
  if (inline_play.state != InlinePlay::State::None)
    send_player(PlayerCmd::of(PlayerCmd::Kind::Stop));
  inline_play.state = InlinePlay::State::None;
  play.set_index(-1);
  play.set_playing(false);
  play.set_has_frame(false);
  play.set_frame(QImage());
}

std::optional<std::pair<fs::path, double>> App::clip_at(size_t display_index) const {
  const Project* p = active_project();
  if (!p || display_index >= p->order.size()) return std::nullopt;
  const auto& b = p->bundles[p->order[display_index]];
  if (media_type_of(b.kind) != MediaType::Video || b.files.empty()) return std::nullopt;
  return std::pair{b.files.front(), b.duration.value_or(0.0)};
}

void App::show_position(double, double) {}

std::expected<size_t, std::string> App::export_for_resolve(std::vector<project::Bundle>, fs::path,
                                                           std::shared_ptr<metadata::ExifTool>) {
  // The CSV writer for Resolve comes with the contact-sheet controller; until then the export
  // says so instead of reporting an empty file as a success.
  return std::unexpected(std::string("Exporting metadata for Resolve is not available yet."));
}

}  // namespace korvel::app
