// The Ingest window's option menus and their submenus: the toolkit's popup menu in the colours of
// Theme, at least 240 px wide and as wide as its widest entry. Entries are OptionMenuItems and
// OptionMenuSeparators; an entry, or a submenu (an OptionMenu), whose `shown` is false is absent:
// it takes no room and the keyboard passes it by. Repeated entries are added by an Instantiator
// with `insertItem` at a fixed slot, which works because absent entries keep their places.
//
// A menu holds no state: its owner creates it for each opening and destroys it when it closes,
// and every title, check mark, enabled state and condition is a binding on the window's
// properties, so the entries follow them while the menu is shown.
import QtQuick
import QtQuick.Controls.Basic as C
import Korvel

C.Menu {
    id: menu
    // Whether this menu, as a submenu, is present in its parent menu.
    property bool shown: true

    readonly property real widest_item: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible) widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }

    implicitWidth: Math.max(240, widest_item + leftPadding + rightPadding)
    modal: false
    margins: 0
    padding: 4
    overlap: 4
    font.pixelSize: 13

    delegate: OptionMenuItem {
        shown: subMenu ? subMenu.shown : true
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 20
        radius: 6
        color: Theme.popup
        border.width: 1
        border.color: Theme.border
    }
}
