// Records of the contact sheet, the folder tabs and favourites, and the loupe (Info tab, audio
// lanes, timecode ruler, metadata editor). Plain values built by the main-window controller on
// the UI thread and handed to QML through ListModel; a media kind is an int: 0 photo, 1 video,
// 2 audio.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include "desktop/bridge/property.hpp"
#include "desktop/bridge/record_model.hpp"

namespace korvel::bridge {

// One cell of the contact sheet or of the loupe's filmstrip.
class CellData {
  Q_GADGET
  QML_VALUE_TYPE(cellData)
  KORVEL_FIELD(int, index, 0);
  KORVEL_FIELD(QImage, thumbnail);
  KORVEL_FIELD(bool, has_thumbnail, false);
  KORVEL_FIELD(int, kind, 0);
  KORVEL_FIELD(QString, badge);
  KORVEL_FIELD(QString, duration);
  KORVEL_FIELD(QString, line1);
  KORVEL_FIELD(QString, line2);
  KORVEL_FIELD(QString, line3);
  KORVEL_FIELD(int, label, 0);
  KORVEL_FIELD(int, rating, 0);
  KORVEL_FIELD(bool, circled, false);
  KORVEL_FIELD(bool, selected, false);
  KORVEL_FIELD(QList<qreal>, peaks);
  KORVEL_FIELD(bool, has_peaks, false);

 public:
  bool operator==(const CellData&) const = default;
};

// One row of the contact sheet: its cells in display order, changeable one cell at a time.
class RowData {
  Q_GADGET
  QML_VALUE_TYPE(rowData)
  KORVEL_NESTED(CellData, cells);

 public:
  bool operator==(const RowData&) const = default;
};

// One open folder tab of the main window. `color` 1–6 selects Theme.tab_color_1…6; any other
// value draws the tab without a tint.
class TabInfo {
  Q_GADGET
  QML_VALUE_TYPE(tabInfo)
  KORVEL_FIELD(QString, path);
  KORVEL_FIELD(QString, title);
  KORVEL_FIELD(int, id, 0);
  KORVEL_FIELD(int, color, 0);

 public:
  bool operator==(const TabInfo&) const = default;
};

// One favourite folder of the sidebar.
class FavoriteInfo {
  Q_GADGET
  QML_VALUE_TYPE(favoriteInfo)
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, path);

 public:
  bool operator==(const FavoriteInfo&) const = default;
};

// One line of a section of the loupe's Info tab.
class InfoRow {
  Q_GADGET
  QML_VALUE_TYPE(infoRow)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, value);

 public:
  bool operator==(const InfoRow&) const = default;
};

// One section of the loupe's Info tab.
class InfoSection {
  Q_GADGET
  QML_VALUE_TYPE(infoSection)
  KORVEL_FIELD(QString, title);
  KORVEL_NESTED(InfoRow, rows);

 public:
  bool operator==(const InfoSection&) const = default;
};

// One audio track of the clip shown in the loupe. `wave_path` is path-command text in a box
// 100 units high, empty until the waveform peaks arrive (the track list does not draw it).
class AudioLane {
  Q_GADGET
  QML_VALUE_TYPE(audioLane)
  KORVEL_FIELD(QString, take);
  KORVEL_FIELD(QString, name);
  KORVEL_FIELD(QString, wave_path);
  KORVEL_FIELD(int, track, 0);
  KORVEL_FIELD(bool, audible, false);
  KORVEL_FIELD(bool, muted, false);
  KORVEL_FIELD(bool, on, false);
  KORVEL_FIELD(bool, solo, false);

 public:
  bool operator==(const AudioLane&) const = default;
};

// One labelled tick of the loupe's timecode ruler; `position` is a fraction of the visible span.
class RulerTick {
  Q_GADGET
  QML_VALUE_TYPE(rulerTick)
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(qreal, position, 0);

 public:
  bool operator==(const RulerTick&) const = default;
};

// One row of the metadata editor: a section row (non-empty `section_title`) or a field row.
class MetaRow {
  Q_GADGET
  QML_VALUE_TYPE(metaRow)
  KORVEL_FIELD(QStringList, recent);
  KORVEL_FIELD(QStringList, keywords);
  KORVEL_FIELD(QString, label);
  KORVEL_FIELD(QString, section_title);
  KORVEL_FIELD(QString, section_text);
  KORVEL_FIELD(QString, value);
  KORVEL_FIELD(int, field_count, 0);
  KORVEL_FIELD(int, lines, 1);
  KORVEL_FIELD(bool, is_check, false);
  KORVEL_FIELD(bool, is_keywords, false);
  KORVEL_FIELD(bool, prev_field_flag, false);
  KORVEL_FIELD(bool, field_flag, false);
  KORVEL_FIELD(bool, open, false);
  KORVEL_FIELD(bool, shown, false);

 public:
  bool operator==(const MetaRow&) const = default;
};

}  // namespace korvel::bridge
