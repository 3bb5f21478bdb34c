// One keyword on a rounded 24-px pill, with a round remove button ("Remove {text}") at its right
// end while `removable`: text + 31 px wide with the button, text + 16 without. The button raises
// `remove`; the chip never removes itself or changes its text.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string text: ""
    property bool removable: true
    signal remove()

    // Rounded up to whole pixels: a layout that rounds the chip's width down would elide it.
    implicitWidth: 8 + Math.ceil(caption.implicitWidth) + (removable ? 2 + 18 + 3 : 8)
    implicitHeight: 24
    height: 24
    Layout.minimumHeight: 24
    Layout.maximumHeight: 24
    radius: 12
    color: Theme.accent_soft
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.ListItem
    Accessible.name: text

    // Placed by hand rather than by a row layout, which rounds the text's width below its
    // natural width and elides a chip that has exactly the room it asks for.
    BodyText {
        id: caption
        x: 8
        y: 0
        width: Math.max(0, root.width - 8 - (root.removable ? 2 + 18 + 3 : 8))
        height: 24
        text: root.text
    }
    Loader {
        objectName: "remove_slot"
        active: root.removable
        x: root.width - 3 - 18
        y: 3
        width: 18
        height: 18
        sourceComponent: PressableItem {
            objectName: "remove"
            width: 18
            height: 18
            readonly property alias color: remove_face.color
            readonly property alias radius: remove_face.radius

            Accessible.role: Accessible.Button
            Accessible.name: "Remove " + root.text
            onAccess_pressed: root.remove()

            Icon {
                x: 4
                y: 4
                width: 10
                height: 10
                source: "cancel"
                color: Theme.text_secondary
            }
            MouseArea {
                id: remove_area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.remove()
            }
            Rectangle {
                id: remove_face
                z: -1
                anchors.fill: parent
                radius: 9
                color: remove_area.containsMouse ? Theme.control_hover : "transparent"
            }
        }
    }
}
