// An entry of an OptionMenu: room for a check mark (shown while a checkable entry is `marked`),
// an optional 16-px icon (`icon_name`), the title and, for a submenu, an arrow at the right.
// Disabled entries are greyed; `shown` false makes the entry absent (no room, no keyboard stop,
// nothing to choose). The check mark shows `marked` alone: choosing the entry reports the choice
// and leaves the mark to the window's property it is bound to.
import QtQuick
import QtQuick.Controls.Basic as C
import Korvel

C.MenuItem {
    id: entry
    property bool shown: true
    property string icon_name: ""
    // The entry's own enabled state; an absent entry is never enabled.
    property bool available: true
    property bool marked: false

    readonly property bool lit: entry.down || entry.highlighted
    readonly property color ink: !entry.enabled ? Theme.text_disabled
                                 : entry.lit ? Theme.on_accent : Theme.text

    checked: marked
    onToggled: checked = Qt.binding(() => entry.marked)
    visible: shown
    enabled: shown && available
    height: shown ? implicitHeight : 0
    implicitHeight: 28
    font.pixelSize: 13
    padding: 6
    spacing: 6
    leftPadding: 6 + 16 + 6 + (icon_name !== "" ? 16 + 6 : 0)
    rightPadding: 6 + 16 + 6

    contentItem: Item {
        implicitWidth: title.implicitWidth
        implicitHeight: title.implicitHeight

        Loader {
            active: entry.icon_name !== ""
            x: -(16 + 6)
            y: (parent.height - 16) / 2
            sourceComponent: Icon {
                objectName: "icon"
                width: 16
                height: 16
                source: entry.icon_name
                color: entry.ink
                Accessible.ignored: true
            }
        }
        BodyText {
            id: title
            objectName: "title"
            width: parent.width
            height: parent.height
            text: entry.text
            color: entry.ink
            accessible_role: Accessible.NoRole
        }
    }

    indicator: Icon {
        x: 6
        y: (entry.height - height) / 2
        visible: entry.checkable && entry.checked
        source: "check"
        color: entry.ink
        Accessible.ignored: true
    }

    arrow: Icon {
        x: entry.width - width - 6
        y: (entry.height - height) / 2
        visible: entry.subMenu !== null
        rotation: -90
        source: "chevron"
        color: entry.ink
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 28
        radius: 4
        color: entry.lit && entry.enabled ? Theme.accent : "transparent"
    }
}
