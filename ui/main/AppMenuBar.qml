// The drawn menu bar of the main window, used where the platform has no native one: the
// toolkit's standard menu bar (Fusion's metrics) in the colours of Theme. Its menus are AppMenus.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.MenuBar {
    id: bar

    delegate: C.MenuBarItem {
        id: entry
        readonly property bool lit: entry.down || entry.highlighted

        font.pixelSize: 13
        padding: 6
        spacing: 6

        contentItem: Label {
            text: entry.text
            color: !entry.enabled ? Theme.text_disabled : entry.lit ? Theme.on_accent : Theme.text
        }
        background: Rectangle {
            implicitWidth: 20
            implicitHeight: 20
            color: entry.lit ? Theme.accent : "transparent"
        }
    }

    background: Rectangle {
        implicitHeight: 20
        color: Theme.surface

        Rectangle {
            y: parent.height - height
            width: parent.width
            height: 1
            color: Theme.border
        }
    }
}
