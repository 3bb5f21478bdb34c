// The main window's cloud-backup chip: the spinner (or a cloud tinted by the notice's tone), the
// notice title and its text, read from CloudState. As wide as 84 px plus both texts and never
// narrower, so neither text is elided. A click or the accessible default action calls
// CloudState.toggle_panel(); the pill keeps no state about the panel.
import QtQuick
import QtQuick.Layouts
import Korvel

PressableItem {
    id: root
    readonly property alias color: face.color
    readonly property alias radius: face.radius
    readonly property alias border: face.border
    readonly property int tone: CloudState.notice_tone
    readonly property bool running: tone !== Tone.Success && tone !== Tone.Warning
                                    && tone !== Tone.Danger && tone !== Tone.Muted
    readonly property color tint: Tint.of(tone)

    implicitWidth: 84 + title.implicitWidth + detail.implicitWidth
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32

    Accessible.role: Accessible.Button
    Accessible.name: CloudState.notice_title + " " + CloudState.notice_text
    onAccess_pressed: CloudState.toggle_panel()

    // Placed by hand rather than by a row layout, which rounds the texts' widths and could
    // elide a text that has exactly its natural width.
    Loader {
        objectName: "glyph"
        x: 12
        y: 8
        width: 16
        height: 16
        sourceComponent: root.running ? spinnerC : cloudC
    }
    HeadlineText {
        id: title
        objectName: "title"
        x: 36
        y: 0
        width: implicitWidth
        height: 32
        text: CloudState.notice_title
    }
    BodyText {
        id: detail
        objectName: "detail"
        x: 36 + title.implicitWidth + 32
        y: 0
        width: Math.max(implicitWidth, root.width - x - 16)
        height: 32
        text: CloudState.notice_text
        color: Theme.text_secondary
    }

    Component { id: spinnerC; Spinner { width: 16; height: 16 } }
    Component {
        id: cloudC
        Icon {
            width: 16
            height: 16
            source: "cloud"
            color: root.tint
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: CloudState.toggle_panel()
    }

    // Declared last so that the content keeps its place among the children; drawn beneath it.
    Rectangle {
        id: face
        z: -1
        anchors.fill: parent
        radius: 16
        color: area.containsMouse ? Theme.control_hover : Theme.control
        border.width: 1
        border.color: root.running ? Theme.border_hover : root.tint
    }
}
