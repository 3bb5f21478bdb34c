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

    implicitWidth: 8 + caption.implicitWidth + (removable ? 2 + 18 + 3 : 8)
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

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: root.removable ? 3 : 8
        spacing: 2

        BodyText {
            id: caption
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.text
        }
        Loader {
            objectName: "remove_slot"
            active: root.removable
            visible: active
            Layout.preferredWidth: 18
            Layout.minimumWidth: 18
            Layout.maximumWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: Rectangle {
                objectName: "remove"
                width: 18
                height: 18
                radius: 9
                color: remove_area.containsMouse ? Theme.control_hover : "transparent"

                Accessible.role: Accessible.Button
                Accessible.name: "Remove " + root.text
                Accessible.onPressAction: root.remove()
                Accessible.focusable: false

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
            }
        }
    }
}
