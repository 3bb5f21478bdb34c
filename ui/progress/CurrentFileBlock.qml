// The file being copied: a 150 × 84 tile with the kind icon and the extension chip, and beside it
// the file's name, its detail line and the next file, centred against the tile.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property real lines_height: name.implicitHeight + 4 + detail.implicitHeight + 4
                                         + next.implicitHeight
    implicitHeight: Math.max(84, lines_height)
    height: implicitHeight
    // The text column may elide to nothing; the tile and its gap stay.
    readonly property real min_width: 174

    Rectangle {
        objectName: "tile"
        x: 0
        y: (root.height - 84) / 2
        width: 150
        height: 84
        radius: 6
        border.width: 1
        border.color: Theme.border
        color: Theme.canvas

        Icon {
            objectName: "kind_icon"
            x: 61
            y: 28
            width: 28
            height: 28
            source: root.api.file_kind === 0 ? "progress_photo"
                  : root.api.file_kind === 1 ? "progress_video" : "progress_audio"
            color: Theme.text_secondary
        }
        Loader {
            objectName: "chip"
            x: 8
            y: 54
            active: root.api.file_ext !== ""
            sourceComponent: ExtensionChip { text: root.api.file_ext }
        }
    }

    Item {
        objectName: "lines"
        x: 174
        y: (root.height - root.lines_height) / 2
        width: Math.max(0, root.width - 174)
        height: root.lines_height

        HeadlineText {
            id: name
            objectName: "file_name"
            // A text 0 px wide since it was made is drawn whole; hide it instead.
            visible: width > 0
            y: 0
            width: parent.width
            height: implicitHeight
            text: root.api.file_name
        }
        BodyText {
            id: detail
            objectName: "file_detail"
            visible: width > 0
            y: name.height + 4
            width: parent.width
            height: implicitHeight
            text: root.api.file_detail
            color: Theme.text_secondary
        }
        BodyText {
            id: next
            objectName: "next_file"
            visible: width > 0
            y: detail.y + detail.height + 4
            width: parent.width
            height: implicitHeight
            text: root.api.next_file
            color: Theme.text_secondary
            font_size: 11
        }
    }
}
