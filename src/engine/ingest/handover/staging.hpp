// Cloud staging of XMP sidecars. Files uploaded straight from the source have no local copy whose
// sidecar could follow them, so the preparation writes each planned file's sidecar (the metadata
// template and the shifted capture date) into a staging folder, `cloud-staging/<batch>` beside the
// settings file, at the sidecar's path below the Primary root; the uploads carry those files next
// to the media. `prune_staging` deletes what no queued upload still reads.
//
// Both stay inside their folder: a sidecar path that would lead out of the staging folder (a ".."
// component, a path not below the Primary root) is not staged, a symbolic link or a non-folder in
// the way of a staged file's folders stops that file, and pruning never enters, follows or deletes
// through a link (a link itself is deleted like a file unless a queued upload names it or reads
// through it).
//
// `stage_sidecars` runs on the preparation job's thread (ExifTool does its own locking);
// `prune_staging` on the transfer-log trail's (the queue's snapshot is taken under the Uploader's
// lock, the walk without any lock; the caller keeps a preparation of the same batch from starting
// meanwhile). Neither fails: what cannot be staged is not uploaded and what cannot
// be deleted stays for the next prune; the only messages are warnings in the log.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/cloud/uploader.hpp"
#include "engine/ingest/handover/prepare.hpp"
#include "engine/ingest/records.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/settings/metadata_template.hpp"

namespace korvel::ingest::ui {

// Writes the sidecar of every planned Primary copy that has something to carry (the template, a
// shifted capture date) below `staging`, once per sidecar path; the map from each sidecar target
// path to its staged file. Empty without ExifTool or without destination roots.
StagedSidecars stage_sidecars(const Plan& plan, const fs::path& staging,
                              const std::optional<settings::MetadataTemplate>& tpl,
                              const std::shared_ptr<metadata::ExifTool>& exiftool);

// Deletes every file, link or other entry below `dir` (the staging root or one batch folder)
// that no job of the upload queue names, then the folders left empty, `dir` included. Nothing
// when `dir` is not a folder (a link to one counts as none).
void prune_staging(const fs::path& dir, const cloud::upload::Uploader& uploader);

}  // namespace korvel::ingest::ui
