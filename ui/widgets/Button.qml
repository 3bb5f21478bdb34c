// The push button: a 32-px rounded face with a centred caption, or a centred icon when `icon`
// names one. "primary" gives the accent face. Activated by a click, by Space or Return while it
// holds the keyboard focus (which it takes only by Tab, never by a click), and by the
// accessible default action; a disabled button ignores all three, and assistive technology
// hears it disabled. The face is a rectangle beneath the content; `color`, `radius` and
// `border` read it as on a rectangle.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property string icon: ""
    property string kind: "default"
    signal clicked()

    readonly property bool primary: kind === "primary"
    readonly property bool has_icon: icon !== ""
    readonly property color content_color: !enabled ? Theme.text_disabled
                                         : primary ? Theme.on_accent : Theme.text
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border

    implicitWidth: Math.max(caption.implicitWidth + 32, 64)
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: Math.max(caption.implicitWidth + 32, 64)
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32

    Accessible.role: Accessible.Button
    Accessible.name: text
    onAccess_pressed: root.clicked()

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

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        objectName: "face"
        z: -1
        anchors.fill: parent
        radius: 6
        color: !root.enabled ? Theme.control
             : root.primary ? (area.pressed || area.containsMouse ? Theme.accent_hover : Theme.accent)
             : area.pressed ? Theme.control_pressed
             : area.containsMouse ? Theme.control_hover
             : Theme.control
        border.width: root.primary && root.enabled ? 0 : 1
        border.color: root.enabled ? Theme.border_hover : Theme.border
    }
}
