// An item of an AppMenu: a check mark while a checkable item is checked, the title, and the
// keyboard shortcut (if any) at the right; Theme colours. Its natural width holds the whole
// title and shortcut.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.MenuItem {
    id: item

    // The shortcut as it is typed, e.g. "Ctrl+I"; empty without one.
    readonly property string shortcut_text: {
        const keys = item.action ? item.action.shortcut : undefined
        return keys === undefined || keys === null ? "" : String(keys)
    }
    readonly property bool lit: item.down || item.highlighted
    readonly property color ink: !item.enabled ? Theme.text_disabled
                                 : item.lit ? Theme.on_accent : Theme.text

    font.pixelSize: 13
    padding: 6
    spacing: 6
    leftPadding: 6 + 16 + 6  // room for the check mark, so all titles line up

    contentItem: Item {
        readonly property real gap: keys.text !== "" ? 32 : 0
        implicitWidth: title.implicitWidth + gap + keys.implicitWidth
        implicitHeight: Math.max(title.implicitHeight, keys.implicitHeight)

        Label {
            id: title
            objectName: "title"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: item.ink
        }
        Label {
            id: keys
            objectName: "shortcut"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcut_text
            color: item.lit && item.enabled ? Theme.on_accent
                   : item.enabled ? Theme.text_secondary : Theme.text_disabled
        }
    }

    indicator: Icon {
        x: 6
        y: (item.height - height) / 2
        visible: item.checkable && item.checked
        source: "check"
        color: item.ink
        Accessible.ignored: true
    }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        color: item.lit ? Theme.accent : "transparent"
    }
}
