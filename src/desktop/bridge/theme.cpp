#include "desktop/bridge/theme.hpp"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

namespace korvel::bridge {

Theme::Theme(QObject* parent) : QObject(parent) {}

Theme* Theme::of(QQmlEngine& engine) {
  return engine.singletonInstance<Theme*>(qmlTypeId("Korvel", 1, 0, "Theme"));
}

void Theme::set_dark(bool dark) {
  if (dark_ == dark) return;
  dark_ = dark;
  emit dark_changed();
  emit palette_changed();
}

void Theme::set_custom_accent(bool on) {
  if (custom_accent_ == on) return;
  custom_accent_ = on;
  emit palette_changed();
}

void Theme::set_accent_set_dark(const AccentSet& set) {
  if (accent_set_dark_ == set) return;
  accent_set_dark_ = set;
  if (custom_accent_) emit palette_changed();
}

void Theme::set_accent_set_light(const AccentSet& set) {
  if (accent_set_light_ == set) return;
  accent_set_light_ = set;
  if (custom_accent_) emit palette_changed();
}

const AccentSet* Theme::custom_set() const {
  if (!custom_accent_) return nullptr;
  return dark_ ? &accent_set_dark_ : &accent_set_light_;
}

QColor Theme::accent() const {
  if (auto* s = custom_set()) return s->accent;
  return pick(0xFF3D8BFD, 0xFF0A5FC7);
}

QColor Theme::accent_hover() const {
  if (auto* s = custom_set()) return s->hover;
  return pick(0xFF5C9DFF, 0xFF084FA6);
}

QColor Theme::accent_soft() const {
  if (auto* s = custom_set()) return s->soft;
  return pick(0xFF1D3352, 0xFFE3EEFC);
}

QColor Theme::on_accent() const {
  if (auto* s = custom_set()) return s->on_accent;
  return pick(0xFF0B1626, 0xFFFFFFFF);
}

ShadowLayer Theme::shadow_large() const {
  ShadowLayer s;
  s.blur = 32;
  s.color = pick(0x99000000, 0x38000000);
  s.offset_y = 12;
  return s;
}

ShadowLayer Theme::shadow_small() const {
  ShadowLayer s;
  s.blur = 24;
  s.color = pick(0x80000000, 0x24000000);
  s.offset_y = 8;
  return s;
}

QPalette Theme::qt_palette() const {
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = group == QPalette::Disabled;
    const QColor text_colour = off ? text_disabled() : text();
    p.setColor(group, QPalette::Window, window());
    p.setColor(group, QPalette::WindowText, text_colour);
    p.setColor(group, QPalette::Base, surface());
    p.setColor(group, QPalette::AlternateBase, control());
    p.setColor(group, QPalette::Text, text_colour);
    p.setColor(group, QPalette::PlaceholderText, text_disabled());
    p.setColor(group, QPalette::Button, control());
    p.setColor(group, QPalette::ButtonText, text_colour);
    p.setColor(group, QPalette::BrightText, white());
    p.setColor(group, QPalette::Light, control_hover());
    p.setColor(group, QPalette::Midlight, control_hover());
    // Scroll-bar handles and the panels' frames: visible on the window in both appearances.
    p.setColor(group, QPalette::Mid, border_hover());
    p.setColor(group, QPalette::Dark, border_hover());
    p.setColor(group, QPalette::Shadow, QColor(Qt::black));
    p.setColor(group, QPalette::Highlight, off ? control_pressed() : accent());
    // Qt's panels draw a highlighted row as a faint tint of the highlight over `Light` with the
    // highlighted text on it: that text is the ordinary text colour, readable on the tint.
    p.setColor(group, QPalette::HighlightedText, text_colour);
    p.setColor(group, QPalette::ToolTipBase, popup());
    p.setColor(group, QPalette::ToolTipText, text());
    p.setColor(group, QPalette::Link, accent());
    p.setColor(group, QPalette::LinkVisited, accent());
  }
  return p;
}

namespace {

// True when the family draws a narrow, a wide and a digit glyph with one advance: fontconfig
// does not mark every monospaced family fixed-pitch ("Noto Sans Mono"), so measure instead.
bool advances_equal(const QString& family) {
  QFont font(family, 12);
  font.setStyleHint(QFont::Monospace);
  const QFontInfo info(font);
  if (info.family().compare(family, Qt::CaseInsensitive) != 0) return false;
  const QFontMetrics metrics(font);
  const int i = metrics.horizontalAdvance(QStringLiteral("i"));
  return i > 0 && i == metrics.horizontalAdvance(QStringLiteral("M")) &&
         i == metrics.horizontalAdvance(QStringLiteral("0"));
}

// The monospaced family used in place of one that is not installed: the first of the families
// scripts/setup installs or a desktop commonly has whose advances are equal, else the system's
// fixed font when it measures so. Chosen once per process, so every run draws the same face.
QString monospace_fallback() {
  static const QString chosen = [] {
    const QString system = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    for (const QString& family :
         {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), system}) {
      if (QFontDatabase::hasFamily(family) && advances_equal(family)) return family;
    }
    return system;
  }();
  return chosen;
}

}  // namespace

QString Theme::font_family(const QString& requested) const {
  if (requested.isEmpty()) return QGuiApplication::font().family();
  if (auto known = families_.constFind(requested); known != families_.cend()) return *known;
  const QString family = QFontDatabase::hasFamily(requested) ? requested : monospace_fallback();
  families_.insert(requested, family);
  return family;
}

}  // namespace korvel::bridge
