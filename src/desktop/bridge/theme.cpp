#include "desktop/bridge/theme.hpp"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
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

QString Theme::font_family(const QString& requested) const {
  if (requested.isEmpty()) return QGuiApplication::font().family();
  if (QFontDatabase::hasFamily(requested)) return requested;
  // The system's fixed font may be a generic alias ("monospace"); name the family it resolves to.
  return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

}  // namespace korvel::bridge
