// Records of the Ingest window and the ingest progress window. Plain values built by the ingest
// controllers on the UI thread. `tone` fields hold a Tone value (tone.hpp) as an int.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"
#include "desktop/bridge/tone.hpp"

namespace korvel::bridge {

// One destination card of the progress window (also the head of a destination column).
class DestCard {
  Q_GADGET
  QML_VALUE_TYPE(destCard)
  KORVEL_FIELD(QString, role);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, path);
  KORVEL_FIELD(QString, counts);
  KORVEL_FIELD(QString, status);
  KORVEL_FIELD(qreal, progress, 0);
  KORVEL_FIELD(int, tone, tone::Accent);

 public:
  bool operator==(const DestCard&) const = default;
};

// The state of one file on one destination or cloud account. `state`: 0 waiting, 1 copying or
// verifying, 2 done, 3 skipped, 4 failed, 5 not copied.
class DestCell {
  Q_GADGET
  QML_VALUE_TYPE(destCell)
  KORVEL_FIELD(QString, text);
  KORVEL_FIELD(qreal, progress, 0);
  KORVEL_FIELD(int, state, 0);

 public:
  bool operator==(const DestCell&) const = default;
};

// One row of the progress window's file table; its cells change in place.
class FileRow {
  Q_GADGET
  QML_VALUE_TYPE(fileRow)
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, size);
  KORVEL_NESTED(DestCell, cells);
  KORVEL_FIELD(int, kind, 0);

 public:
  bool operator==(const FileRow&) const = default;
};

// One row of the progress window's log table. `severity` is "Warning", "Error" or "Fatal".
class LogRow {
  Q_GADGET
  QML_VALUE_TYPE(logRow)
  KORVEL_FIELD(QString, time);
  KORVEL_FIELD(QString, severity);
  KORVEL_FIELD(QString, place);
  KORVEL_FIELD(QString, message);
  KORVEL_FIELD(QString, path);
  KORVEL_FIELD(int, tone, tone::Danger);

 public:
  bool operator==(const LogRow&) const = default;
};

// One drive warning under the Primary (`dest` 0) or Backup (`dest` 1) card.
class DestWarning {
  Q_GADGET
  QML_VALUE_TYPE(destWarning)
  KORVEL_FIELD(QString, title);
  KORVEL_FIELD(QString, detail);
  KORVEL_FIELD(int, dest, 0);

 public:
  bool operator==(const DestWarning&) const = default;
};

// One media-type row of the Ingest window's Files section.
class TypeRow {
  Q_GADGET
  QML_VALUE_TYPE(typeRow)
  KORVEL_FIELD(QString, title);
  KORVEL_FIELD(QString, summary);
  KORVEL_FIELD(QString, folder);
  // "template" in QML; the C++ member cannot carry a keyword's name.
  Q_PROPERTY(QString template MEMBER template_name)

 public:
  QString template_name;
  KORVEL_FIELD(int, kind, 0);

 public:
  bool operator==(const TypeRow&) const = default;
};

// One tile of the Ingest window's volumes strip. Accounts carry an index of 10000 or more.
class VolumeTile {
  Q_GADGET
  QML_VALUE_TYPE(volumeTile)
  KORVEL_FIELD(QString, detail);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(int, index, 0);
  KORVEL_FIELD(bool, is_card, false);
  KORVEL_FIELD(bool, is_cloud, false);
  KORVEL_FIELD(bool, in_use, false);

 public:
  static constexpr int kFirstAccountIndex = 10000;
  bool operator==(const VolumeTile&) const = default;
};

// One line of the drive-health sheet; `level` 2 marks a warning.
class HealthLine {
  Q_GADGET
  QML_VALUE_TYPE(healthLine)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, detail);
  KORVEL_FIELD(QString, value);
  KORVEL_FIELD(int, level, 0);

 public:
  bool operator==(const HealthLine&) const = default;
};

// One recording device of the Shift times sheet; the shift texts are kept as typed.
class ShiftRow {
  Q_GADGET
  QML_VALUE_TYPE(shiftRow)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, issues);
  KORVEL_FIELD(QString, offset);
  KORVEL_FIELD(QString, hint);
  KORVEL_FIELD(QString, days);
  KORVEL_FIELD(QString, hours);
  KORVEL_FIELD(QString, minutes);
  KORVEL_FIELD(QString, first_file);
  KORVEL_FIELD(QString, error);
  KORVEL_FIELD(QString, preview);

 public:
  bool operator==(const ShiftRow&) const = default;
};

}  // namespace korvel::bridge
