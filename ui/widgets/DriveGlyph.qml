// An external drive seen from the front, drawn from rectangles: 59 × 41 px. Its parts keep
// their positions at any size.
import QtQuick
import Korvel

Rectangle {
    implicitWidth: 59
    implicitHeight: 41
    radius: 7
    color: Theme.control
    border.width: 1
    border.color: Theme.border_hover
    Accessible.ignored: true

    Rectangle { x: 5.5; y: 29.5; width: 48; height: 1; color: Theme.border_hover }
    Rectangle { x: 7.5; y: 34; width: 14; height: 3; radius: 1.5; color: Theme.border_hover }
    Rectangle { x: 47; y: 34; width: 3.2; height: 3.2; radius: 1.6; color: Theme.text_secondary }
}
