// The main window's cloud-backup chip: the spinner (or a cloud tinted by the notice's tone), the
// notice title and its text, read from CloudState. As wide as 84 px plus both texts and never
// narrower, so neither text is elided. A click or the accessible default action calls
// CloudState.toggle_panel(); the pill keeps no state about the panel.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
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
    radius: 16
    color: area.containsMouse ? Theme.control_hover : Theme.control
    border.width: 1
    border.color: running ? Theme.border_hover : tint

    Accessible.role: Accessible.Button
    Accessible.name: CloudState.notice_title + " " + CloudState.notice_text
    Accessible.onPressAction: CloudState.toggle_panel()
    Accessible.focusable: false

    RowLayout {
        x: 12
        width: Math.max(0, root.width - 28)
        height: 32
        spacing: 8

        Item {
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.preferredWidth: 16
            Layout.fillHeight: true
            Loader {
                objectName: "glyph"
                x: 0
                y: 8
                width: 16
                height: 16
                sourceComponent: root.running ? spinnerC : cloudC
            }
        }
        HeadlineText {
            id: title
            objectName: "title"
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            text: CloudState.notice_title
        }
        Item {
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.preferredWidth: 16
        }
        BodyText {
            id: detail
            objectName: "detail"
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.minimumWidth: implicitWidth
            text: CloudState.notice_text
            color: Theme.text_secondary
        }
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
}
