// The frameless caption-only button behind TextButton and PrefsTextButton: transparent until
// hovered while enabled; activated by a click or the accessible default action; no keys.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string text: ""
    property int cursor_shape: Qt.ArrowCursor
    signal clicked()

    implicitWidth: caption.implicitWidth + 24
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: caption.implicitWidth + 24
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    radius: 6
    border.width: 0
    color: area.containsMouse && enabled ? Theme.control_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()

    BodyText {
        id: caption
        text: root.text
        color: root.enabled ? Theme.text : Theme.text_disabled
        horizontal_alignment: Text.AlignHCenter
        width: implicitWidth
        height: implicitHeight
        x: (root.width - width) / 2
        y: (32 - height) / 2
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.cursor_shape
        onClicked: root.clicked()
    }
}
