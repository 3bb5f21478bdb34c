// Tone: the colour of a state carried by records and global state objects. Records hold it as
// an int so that QML can pass it straight to Tint.of / Tones.color; any value not listed reads as
// Accent.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtCore/QObject>

namespace korvel::bridge::tone {
Q_NAMESPACE
QML_NAMED_ELEMENT(Tone)

enum Value : quint8 { Accent = 0, Success = 1, Warning = 2, Danger = 3, Muted = 4 };
Q_ENUM_NS(Value)

}  // namespace korvel::bridge::tone

namespace korvel::bridge::drop_target {
Q_NAMESPACE
QML_NAMED_ELEMENT(DropTarget)

// The drop zone of the Ingest window that a dragged volume, folder or account is over.
enum Value : int { Source = 0, Primary = 1, Backup = 2 };
Q_ENUM_NS(Value)

}  // namespace korvel::bridge::drop_target
