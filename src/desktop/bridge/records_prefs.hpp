// Records of the cloud-backup panel, the Preferences window, the naming-template form, the
// metadata template dialog and the About windows. Built on the UI thread by their controllers;
// MediaTemplateData is the one record that widgets edit and hand back.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "desktop/bridge/property.hpp"

namespace korvel::bridge {

// One naming template of one media kind as the template form edits it.
class MediaTemplateData {
  Q_GADGET
  QML_VALUE_TYPE(mediaTemplateData)
  KORVEL_FIELD(QString, counter);
  KORVEL_FIELD(QString, folder);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, skip_files);
  KORVEL_FIELD(QString, skip_folders);
  KORVEL_FIELD(int, folder_choice, 0);
  KORVEL_FIELD(int, structure, 0);
  KORVEL_FIELD(bool, rename, false);
  KORVEL_FIELD(bool, restart, false);

 public:
  bool operator==(const MediaTemplateData&) const = default;
};

// What a naming template gives for the sample file of a media kind.
class TemplatePreview {
  Q_GADGET
  QML_VALUE_TYPE(templatePreview)
  KORVEL_FIELD(QString, folder);
  KORVEL_FIELD(QString, folder_error);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, name_error);

 public:
  bool operator==(const TemplatePreview&) const = default;
};

// One insertable naming token of the token chips.
class TemplateToken {
  Q_GADGET
  QML_VALUE_TYPE(templateToken)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, token);

 public:
  bool operator==(const TemplateToken&) const = default;
};

// One row of the metadata template dialog; `value` is edited in the dialog and read back on
// Save.
class TemplateField {
  Q_GADGET
  QML_VALUE_TYPE(templateField)
  KORVEL_FIELD(QString, key);
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, value);

 public:
  bool operator==(const TemplateField&) const = default;
};

// One token chip of the Preferences Contact sheet page.
class TokenInfo {
  Q_GADGET
  QML_VALUE_TYPE(tokenInfo)
  KORVEL_FIELD(QString, token);
  KORVEL_FIELD(QString, label);

 public:
  bool operator==(const TokenInfo&) const = default;
};

// One cloud account of the Preferences Cloud page; `state` 0 idle, 1 connected, 2 test error.
class CloudRow {
  Q_GADGET
  QML_VALUE_TYPE(cloudRow)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, bucket_path);
  KORVEL_FIELD(QString, status);
  KORVEL_FIELD(int, state, 0);
  KORVEL_FIELD(bool, connected, false);

 public:
  bool operator==(const CloudRow&) const = default;
};

// One row of the cloud-backup panel: a queued job, or an uploaded file (`id` 0, `state` 4).
class UploadRow {
  Q_GADGET
  QML_VALUE_TYPE(uploadRow)
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, size);
  KORVEL_FIELD(QString, status);
  KORVEL_FIELD(QString, detail);
  KORVEL_FIELD(qreal, progress, 0);
  KORVEL_FIELD(int, id, 0);
  KORVEL_FIELD(int, kind, 0);
  KORVEL_FIELD(int, state, 0);
  KORVEL_FIELD(bool, active, false);

 public:
  bool operator==(const UploadRow&) const = default;
};

// One entry of the licences list. `group` is the group heading that the row carries above it
// (only the first listed entry of a group has one), `name` the row's first line, `licence` its
// second line (empty for a licence entry, whose row is then one line), `id` what the row passes
// to `select` and compares with the selected id, and `count` the number of libraries of a
// licence entry as decimal text, empty for every other entry, shown at the row's right end.
// `description` and `libraries` are what the search matches besides name and licence.
class LicenceItem {
  Q_GADGET
  QML_VALUE_TYPE(licenceItem)
  KORVEL_FIELD(QString, group);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, licence);
  KORVEL_FIELD(QString, description);
  KORVEL_FIELD(QString, libraries);
  KORVEL_FIELD(QString, id);
  KORVEL_FIELD(QString, count);

 public:
  bool operator==(const LicenceItem&) const = default;
};

// One row of the About window's list of tools; `has_link` shows a link (ExifTool only).
class ToolRow {
  Q_GADGET
  QML_VALUE_TYPE(toolRow)
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, version);
  KORVEL_FIELD(QString, licence);
  KORVEL_FIELD(bool, has_link, false);

 public:
  bool operator==(const ToolRow&) const = default;
};

}  // namespace korvel::bridge
