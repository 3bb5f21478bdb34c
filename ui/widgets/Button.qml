// The push button: a 32-px rounded face with a centred caption, or a centred icon when `icon`
// names one. "primary" gives the accent face. Activated by a click, by Space or Return while it
// holds the keyboard focus (which it takes only by Tab, never by a click), and by the
// accessible default action; a disabled button ignores all three.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string text: ""
    property string icon: ""
    property string kind: "default"
    signal clicked()

    readonly property bool primary: kind === "primary"
    readonly property bool has_icon: icon !== ""
    readonly property color content_color: !enabled ? Theme.text_disabled
                                         : primary ? Theme.on_accent : Theme.text

    implicitWidth: Math.max(caption.implicitWidth + 32, 64)
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: Math.max(caption.implicitWidth + 32, 64)
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    radius: 6
    color: !enabled ? Theme.control
         : primary ? (area.pressed || area.containsMouse ? Theme.accent_hover : Theme.accent)
         : area.pressed ? Theme.control_pressed
         : area.containsMouse ? Theme.control_hover
         : Theme.control
    border.width: primary && enabled ? 0 : 1
    border.color: enabled ? Theme.border_hover : Theme.border

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()

    BodyText {
        id: caption
        visible: !root.has_icon
        text: root.text
        color: root.content_color
        horizontal_alignment: Text.AlignHCenter
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (32 - height) / 2
    }

    Loader {
        active: root.has_icon
        x: (root.width - 16) / 2
        y: 8
        sourceComponent: Icon {
            width: 16
            height: 16
            source: root.icon
            color: root.content_color
            Accessible.ignored: true
        }
    }

    Item {
        id: focus_item
        objectName: "focus"
        anchors.fill: parent
        activeFocusOnTab: root.enabled
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                    || event.key === Qt.Key_Enter) {
                event.accepted = true
                root.clicked()
            } else {
                event.accepted = false
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    Rectangle {
        objectName: "focus_ring"
        visible: focus_item.activeFocus
        x: -4
        y: -4
        width: root.width + 8
        height: 40
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        radius: 10
    }
}
