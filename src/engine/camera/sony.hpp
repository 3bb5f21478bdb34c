// Sony cards: the DCF folder-name rule, recognition (PRIVATE/SONY, PRIVATE/M4ROOT or AVF_INFO with
// photo or video folders) and the video-folder scan that pairs each XAVC clip with its M01.XML.
// Plain functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/camera/layout.hpp"
#include "engine/camera/walk.hpp"

namespace korvel::camera::sony {

// Exactly 8 bytes: 3 ASCII digits, then 5 of ASCII digit, upper-case ASCII letter or "_"
// (100MSDCF, 101GOPRO, 000_TEST).
bool is_dcf_folder(std::string_view name);

std::optional<CardLayout::Sony> detect(const std::filesystem::path& root);

// Appends what DCIM holds outside its DCF folders (the ones a Sony or GoPro card's scan lists each
// alone): DCIM's own files and every other visible folder below it, walked whole, each record's
// folder text its folder's path below DCIM as on a DCF card. Photos another device or a copy left
// there are media of the card too; skipping them because the card is recognised as a camera's
// would leave them uncopied without a word. Nothing when DCIM is not a folder; fails when it
// cannot be listed; a folder below it that cannot be listed goes to `unreadable` (as scan_tree).
Result<void> scan_dcim_rest(const std::filesystem::path& root, const Selection& selection,
                            std::vector<SourceFile>& list,
                            std::vector<UnreadableFolder>& unreadable);

// Scans each video folder: PRIVATE/AVCHD/BDMV/STREAM with folder text "AVCHD" and no recording key;
// any other (PRIVATE/M4ROOT/CLIP) with folder text "CLIP", each clip followed by its
// "{stem}M01.XML" (any case) as a sidecar, every record keyed by its clip's stem. Fails as
// `scan_dir` does, and when an XML's status cannot be read for another reason than its having
// vanished.
Result<void> scan_video(const std::vector<std::filesystem::path>& video_folders,
                        const Selection& selection, std::vector<SourceFile>& list);

}  // namespace korvel::camera::sony
