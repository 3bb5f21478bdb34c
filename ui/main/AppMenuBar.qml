// The drawn menu bar of the main window, used where the platform has no native one: the
// toolkit's standard menu bar (Fusion's metrics) in the colours of Theme. Its menus are AppMenus.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.MenuBar {
    id: bar

    delegate: C.MenuBarItem {
        id: entry
        // Lit while pressed, while its menu is open, or highlighted under the pointer. The bar
        // keeps a title it closed (by a press, as assistive technology or Escape do) highlighted;
        // away from the pointer that title is drawn plain.
        readonly property bool lit: entry.down || entry.highlighted
                                    && (entry.hovered || (entry.menu !== null && entry.menu.opened))

        // Escape closes the open menu the way a click on its title does (the menus leave Escape
        // to this), so the bar knows it is closed. Closed by the popup itself while the pointer
        // rests on the title, the bar would still take the menu for open, and the next click on
        // a title would only close it again.
        Shortcut {
            sequence: "Escape"
            enabled: entry.menu !== null && entry.menu.opened
            onActivated: entry.triggered()
        }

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
