// TextOffsets: conversion between the UTF-8 byte offsets that the logic counts in and the
// UTF-16 positions of Qt's text inputs. The one place where a text position crosses between
// them. UI thread (stateless; any thread may call the static functions).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace korvel::bridge {

class TextOffsets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TextOffsets(QObject* parent = nullptr) : QObject(parent) {}

  // The UTF-16 position of a UTF-8 byte offset into `text`: 0 or below gives 0, past the end
  // the end, inside a multi-byte character the next character boundary.
  Q_INVOKABLE static int position_of_byte(const QString& text, int byte_offset);
  // The UTF-8 byte offset of a UTF-16 position (clamped to the text; a position between the
  // halves of a surrogate pair counts as after the pair).
  Q_INVOKABLE static int byte_of_position(const QString& text, int position);
};

}  // namespace korvel::bridge
