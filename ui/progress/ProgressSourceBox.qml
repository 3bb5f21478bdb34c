// The source box of the transfer window: the glyph of the source's kind (drive, memory card or
// folder) in a 60 × 82 box, and beside it the source's name, its summary and the status line
// (spinner while the tone is 0, else the tone's state icon, then the state word in the tone's
// colour), centred as a group. The border turns red while the source is lost.
import QtQuick
import Korvel

Rectangle {
    id: root
    required property IngestProgress api

    readonly property int tone: api.source_tone
    height: 130
    radius: 10
    border.width: 1
    border.color: api.source_alert ? Theme.danger : Theme.border
    color: Theme.surface

    Item {
        objectName: "glyph_box"
        x: 24
        y: 24
        width: 60
        height: 82

        Loader {
            objectName: "card_glyph"
            active: root.api.source_kind === 1
            x: 11
            y: 15
            sourceComponent: CardGlyph { width: 38; height: 52 }
        }
        Loader {
            objectName: "drive_glyph"
            active: root.api.source_kind === 0
            x: 0.5
            y: 20.5
            sourceComponent: DriveGlyph { width: 59; height: 41 }
        }
        Loader {
            objectName: "folder_icon"
            active: root.api.source_kind === 2
            x: 10
            y: 21
            sourceComponent: Icon {
                width: 40
                height: 40
                source: "folder"
                color: Theme.text_secondary
            }
        }
    }

    Item {
        id: block
        objectName: "text_block"
        x: 108
        y: 24
        width: Math.max(0, root.width - 132)
        height: 82

        readonly property real line_height: Math.max(16, word.implicitHeight) + 8
        readonly property real group_height: name.implicitHeight + 4 + summary.implicitHeight + 4
                                             + line_height
        readonly property real group_top: (82 - group_height) / 2

        HeadlineText {
            id: name
            objectName: "source_name"
            y: block.group_top
            width: block.width
            height: implicitHeight
            text: root.api.source_name
        }
        BodyText {
            id: summary
            objectName: "source_summary"
            y: name.y + name.height + 4
            width: block.width
            height: implicitHeight
            text: root.api.source_summary
            color: Theme.text_secondary
        }
        Item {
            id: line
            objectName: "status_line"
            y: summary.y + summary.height + 4
            width: block.width
            height: block.line_height

            Loader {
                objectName: "spinner"
                active: root.tone === 0
                x: 0
                y: (line.height - 16) / 2
                sourceComponent: Spinner { width: 16; height: 16 }
            }
            Loader {
                objectName: "state_icon"
                active: root.tone !== 0
                x: 0
                y: (line.height - 16) / 2
                sourceComponent: Icon {
                    width: 16
                    height: 16
                    source: root.tone === 1 ? "check_circle"
                          : root.tone === 2 ? "warning"
                          : root.tone === 3 ? "cross_circle" : "clock"
                    color: Tones.color(root.tone)
                }
            }
            BodyText {
                id: word
                objectName: "source_state"
                // A text 0 px wide since it was made is drawn whole; hide it instead.
                visible: width > 0
                x: 24
                y: 8
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), line.width - 24))
                height: line.height - 8
                text: root.api.source_state
                color: Tones.color(root.tone)
            }
        }
    }
}
