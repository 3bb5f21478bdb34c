// The frameless caption-only button behind TextButton and PrefsTextButton: transparent until
// hovered while enabled; activated by a click or the accessible default action while enabled,
// and heard disabled by assistive technology otherwise; no keys. The face is a rectangle beneath
// the content; `color`, `radius` and `border` read it as on a rectangle.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    property string text: ""
    property int cursor_shape: Qt.ArrowCursor
    signal clicked()
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border

    implicitWidth: caption.implicitWidth + 24
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: caption.implicitWidth + 24
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32

    Accessible.role: Accessible.Button
    Accessible.name: text
    onAccess_pressed: root.clicked()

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

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        objectName: "face"
        z: -1
        anchors.fill: parent
        radius: 6
        border.width: 0
        color: area.containsMouse && root.enabled ? Theme.control_hover : "transparent"
    }
}
