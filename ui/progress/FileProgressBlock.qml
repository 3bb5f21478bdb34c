// The source line of the file being copied, its percentage and speed at the right, and the
// file's bar under them.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real row_height: Math.max(from.implicitHeight, percent.implicitHeight)
    readonly property real percent_width: Math.ceil(percent.implicitWidth)
    implicitHeight: row_height + 8 + 6
    height: implicitHeight
    readonly property real min_width: percent_width

    BodyText {
        id: from
        objectName: "reading_from"
        // A text 0 px wide since it was made is drawn whole; hide it instead.
        visible: width > 0
        x: 0
        y: 0
        width: Math.max(0, root.width - root.percent_width)
        height: root.row_height
        text: root.api.reading_from
        color: Theme.text_secondary
    }
    MonoText {
        id: percent
        objectName: "file_percent"
        x: root.width - width
        y: 0
        width: root.percent_width
        height: root.row_height
        text: root.api.file_percent
        color: Theme.text_secondary
        vertical_alignment: Text.AlignVCenter
    }
    ProgressBar {
        objectName: "file_bar"
        x: 0
        y: root.row_height + 8
        width: root.width
        height: 6
        value: root.api.file_progress
    }
}
