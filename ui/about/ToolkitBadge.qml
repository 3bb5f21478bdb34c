// The About window's "Built with" badge: the UI toolkit's mark and its name with the version that
// is running ("Qt 6.4.2") in a framed card, 112 px high. Everything is drawn here from the Theme,
// no picture file: the mark is a tile in the text colour with the toolkit's name cut out in the
// window colour, so it turns light on the dark scheme and dark on the light one. Assistive
// technology sees the mark as an image named after the toolkit and the line as a text; the frame
// itself is not exposed. It shows only what it is given; a click anywhere on it raises `clicked`
// (the window opens the toolkit's web site), with the pointing-hand cursor over it.
import QtQuick
import Korvel

Rectangle {
    id: root
    // The toolkit's name, drawn in the mark and its accessible name.
    property string toolkit_name: "Qt"
    // The name and the running version beside the mark.
    property string line: ""
    signal clicked()

    // The mark at 24 from the left, the line 16 after it and 24 free at the right.
    readonly property real minimum_width: 24 + 64 + 16 + Math.ceil(line_text.implicitWidth) + 24

    implicitWidth: minimum_width
    implicitHeight: 112
    color: Theme.surface
    radius: 10
    border.width: 1
    border.color: Theme.border

    Rectangle {
        id: mark
        objectName: "toolkit_mark"
        x: 24
        y: 24
        width: 64
        height: 64
        radius: 14
        color: Theme.text
        Accessible.role: Accessible.Graphic
        Accessible.name: root.toolkit_name

        TextStyle {
            objectName: "toolkit_mark_name"
            anchors.fill: parent
            font_size: 30
            font_weight: 700
            horizontal_alignment: Text.AlignHCenter
            vertical_alignment: Text.AlignVCenter
            overflow: Text.ElideNone
            color: Theme.window
            accessible_role: Accessible.NoRole
            text: root.toolkit_name
        }
    }

    TitleText {
        id: line_text
        objectName: "toolkit_line"
        x: 24 + 64 + 16
        y: Math.round((root.height - height) / 2)
        width: implicitWidth
        height: implicitHeight
        text: root.line
    }

    MouseArea {
        objectName: "toolkit_link"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
