// The panel of the Ingest window's own small popups: a rounded card in the popup colour with a
// 1-px border and the small drop shadow, filling its popup.
import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    DropShadow {
        anchors.fill: panel
        source: panel
        radius: Theme.shadow_small.blur
        samples: 2 * Theme.shadow_small.blur + 1
        color: Theme.shadow_small.color
        horizontalOffset: Theme.shadow_small.offset_x
        verticalOffset: Theme.shadow_small.offset_y
    }
    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        color: Theme.popup
        border.width: 1
        border.color: Theme.border
        radius: 10
    }
}
