// Theme: the one palette of Korvel's widgets, a QML singleton of the application's QML engine.
//
// Every colour has a dark and a light value and is chosen by `dark`, which the shell writes from
// the appearance preference or the system's colour scheme (scheme_probe.hpp); Qt 6.4 windows do
// not follow the system by themselves. All colour properties share one NOTIFY signal,
// `palette_changed`, emitted when `dark` or an accent input changes, so one write recolours every
// open window and popup without re-creating anything.
//
// Accent rule: `accent`, `accent_hover`, `accent_soft` and `on_accent` come from the table unless
// `custom_accent` is set; then from `accent_set_dark` or `accent_set_light` by `dark`.
//
// UI thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtQml/QQmlEngine>

#include "desktop/bridge/property.hpp"

namespace korvel::bridge {

// Accent colours in force while a custom accent is set.
class AccentSet {
  Q_GADGET
  QML_VALUE_TYPE(accentSet)
  KORVEL_FIELD(QColor, accent, QColor::fromRgba(0x00000000));
  KORVEL_FIELD(QColor, hover, QColor::fromRgba(0x00000000));
  KORVEL_FIELD(QColor, soft, QColor::fromRgba(0x00000000));
  KORVEL_FIELD(QColor, on_accent, QColor::fromRgba(0x00000000));

 public:
  bool operator==(const AccentSet&) const = default;
};

// One drop-shadow layer.
class ShadowLayer {
  Q_GADGET
  QML_VALUE_TYPE(shadowLayer)
  KORVEL_FIELD(qreal, blur, 0);
  KORVEL_FIELD(QColor, color);
  KORVEL_FIELD(qreal, offset_x, 0);
  KORVEL_FIELD(qreal, offset_y, 0);

 public:
  bool operator==(const ShadowLayer&) const = default;
};

// A colour of the palette: its value for the dark and for the light scheme, 0xAARRGGBB.
#define KORVEL_THEME_COLOR(name, dark_rgba, light_rgba)    \
  Q_PROPERTY(QColor name READ name NOTIFY palette_changed) \
                                                           \
 public:                                                   \
  QColor name() const {                                    \
    return pick(dark_rgba, light_rgba);                    \
  }

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY dark_changed)
  Q_PROPERTY(bool custom_accent READ custom_accent WRITE set_custom_accent NOTIFY palette_changed)
  Q_PROPERTY(korvel::bridge::AccentSet accent_set_dark READ accent_set_dark WRITE
                 set_accent_set_dark NOTIFY palette_changed)
  Q_PROPERTY(korvel::bridge::AccentSet accent_set_light READ accent_set_light WRITE
                 set_accent_set_light NOTIFY palette_changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY palette_changed)
  Q_PROPERTY(QColor accent_hover READ accent_hover NOTIFY palette_changed)
  Q_PROPERTY(QColor accent_soft READ accent_soft NOTIFY palette_changed)
  Q_PROPERTY(QColor on_accent READ on_accent NOTIFY palette_changed)
  Q_PROPERTY(korvel::bridge::ShadowLayer shadow_large READ shadow_large NOTIFY palette_changed)
  Q_PROPERTY(korvel::bridge::ShadowLayer shadow_small READ shadow_small NOTIFY palette_changed)

  KORVEL_THEME_COLOR(border, 0xFF38383A, 0xFFD1D1D1)
  KORVEL_THEME_COLOR(border_hover, 0xFF8E8E93, 0xFF808080)
  KORVEL_THEME_COLOR(canvas, 0xFF141414, 0xFFE3E3E3)
  KORVEL_THEME_COLOR(control, 0xFF3A3A3C, 0xFFFFFFFF)
  KORVEL_THEME_COLOR(control_hover, 0xFF444446, 0xFFF0F0F0)
  KORVEL_THEME_COLOR(control_pressed, 0xFF4E4E50, 0xFFE4E4E4)
  KORVEL_THEME_COLOR(danger, 0xFFFF6B5E, 0xFFC62828)
  KORVEL_THEME_COLOR(text, 0xFFF2F2F7, 0xFF1D1D1F)
  KORVEL_THEME_COLOR(text_disabled, 0xFF5C5C60, 0xFFA5A5AA)
  KORVEL_THEME_COLOR(text_secondary, 0xFFB5B5BA, 0xFF5F5F64)
  KORVEL_THEME_COLOR(label_blue, 0xFF3E8EF7, 0xFF3E8EF7)
  KORVEL_THEME_COLOR(label_green, 0xFF30A46C, 0xFF30A46C)
  KORVEL_THEME_COLOR(label_purple, 0xFF8E4EC6, 0xFF8E4EC6)
  KORVEL_THEME_COLOR(label_red, 0xFFE5484D, 0xFFE5484D)
  KORVEL_THEME_COLOR(label_yellow, 0xFFF5C400, 0xFFF5C400)
  KORVEL_THEME_COLOR(overlay, 0xA3000000, 0xA3000000)
  KORVEL_THEME_COLOR(white, 0xFFFFFFFF, 0xFFFFFFFF)
  KORVEL_THEME_COLOR(on_danger, 0xFF2A0B08, 0xFFFFFFFF)
  KORVEL_THEME_COLOR(track, 0xFF3A3A3C, 0xFFDCDCDC)
  KORVEL_THEME_COLOR(backdrop, 0x8F000000, 0x52000000)
  KORVEL_THEME_COLOR(sidebar, 0xFF202022, 0xFFECECEC)
  KORVEL_THEME_COLOR(success, 0xFF3FB950, 0xFF1A7F37)
  KORVEL_THEME_COLOR(surface, 0xFF242426, 0xFFFFFFFF)
  KORVEL_THEME_COLOR(popup, 0xFF2C2C2E, 0xFFFFFFFF)
  KORVEL_THEME_COLOR(tab_color_1, 0x38BE6F72, 0x24BE6F72)
  KORVEL_THEME_COLOR(tab_color_2, 0x38B68F50, 0x24B68F50)
  KORVEL_THEME_COLOR(tab_color_3, 0x384D876B, 0x244D876B)
  KORVEL_THEME_COLOR(tab_color_4, 0x38357C78, 0x24357C78)
  KORVEL_THEME_COLOR(tab_color_5, 0x386C94C9, 0x246C94C9)
  KORVEL_THEME_COLOR(tab_color_6, 0x388C6CA8, 0x248C6CA8)
  KORVEL_THEME_COLOR(warning, 0xFFD29922, 0xFF8F5F00)
  KORVEL_THEME_COLOR(waveform, 0xCCB5B5BA, 0xCC6E6E73)
  KORVEL_THEME_COLOR(waveform_back, 0x1FFFFFFF, 0x1F000000)
  KORVEL_THEME_COLOR(window, 0xFF1C1C1E, 0xFFF5F5F5)

 public:
  explicit Theme(QObject* parent = nullptr);

  // The engine's instance (created on first use).
  static Theme* of(QQmlEngine& engine);

  bool dark() const { return dark_; }
  void set_dark(bool dark);
  bool custom_accent() const { return custom_accent_; }
  void set_custom_accent(bool on);
  const AccentSet& accent_set_dark() const { return accent_set_dark_; }
  void set_accent_set_dark(const AccentSet& set);
  const AccentSet& accent_set_light() const { return accent_set_light_; }
  void set_accent_set_light(const AccentSet& set);

  QColor accent() const;
  QColor accent_hover() const;
  QColor accent_soft() const;
  QColor on_accent() const;
  ShadowLayer shadow_large() const;
  ShadowLayer shadow_small() const;

  // The Theme as a Qt palette, for what Qt draws itself (its open and save panels): surfaces,
  // text, controls, and the accent for highlighted rows (their text the ordinary text colour).
  QPalette qt_palette() const;

  // The font family to draw a requested family with: the system's user-interface font for an
  // empty request, the family itself when it is installed, else a monospaced family whose glyph
  // advances were measured equal ("DejaVu Sans Mono" from scripts/setup first; the only family
  // the widgets ask for by name is the monospaced "Menlo"). Each request is looked up in the font
  // database once: every text item of every list row asks as it is made, and the database's
  // look-up (fontconfig's alias resolution) cost a tenth of a millisecond or more each time.
  Q_INVOKABLE QString font_family(const QString& requested) const;

 signals:
  void dark_changed();
  void palette_changed();

 private:
  QColor pick(QRgb dark, QRgb light) const { return QColor::fromRgba(dark_ ? dark : light); }
  const AccentSet* custom_set() const;

  bool dark_ = false;
  bool custom_accent_ = false;
  mutable QHash<QString, QString> families_;  // `font_family`'s answers, by request
  AccentSet accent_set_dark_;
  AccentSet accent_set_light_;
};

#undef KORVEL_THEME_COLOR

}  // namespace korvel::bridge
