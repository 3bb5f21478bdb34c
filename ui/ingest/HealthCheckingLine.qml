// The Health sheet's "Checking…" line, shown while the destination's health check has not
// answered.
import QtQuick
import Korvel

BodyText {
    height: implicitHeight
    color: Theme.text_secondary
    text: "Checking…"
}
