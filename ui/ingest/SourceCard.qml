// The chosen source of the Ingest window: a 140-px card with the glyph of the source's kind
// (drive, camera card or folder), its name and status, and chips with the numbers of photos,
// video and audio files found and, while a camera clock looks off, the clock chip. A view of
// the window's properties; lit while the pane's drop area holds an accepted drag. The three
// lines are centred together in the card's 108-px content height; the status wraps to as many
// lines as it needs, and when the lines together need more than 108 px the card grows to hold
// them (`needed_height`, which the pane follows).
import QtQuick
import Korvel

Rectangle {
    id: root
    required property IngestDialog api
    property bool lit: false

    readonly property real column_width: Math.max(0, width - 131)
    readonly property bool any_chip: api.photo_count > 0 || api.video_count > 0
                                     || api.audio_count > 0 || api.clock_level === 1

    // 140, or the texts' height and the 16-px margins when they need more.
    readonly property real needed_height: Math.max(140, Math.ceil(texts.content) + 32)

    height: needed_height
    radius: 10
    color: lit ? Theme.accent_soft : Theme.surface
    border.width: lit ? 2 : 1
    border.color: lit ? Theme.accent : Theme.border_hover

    // The glyph slot, 59 × 108 at (16, 16).
    Item {
        objectName: "glyph_slot"
        x: 16
        y: 16
        width: 59
        height: 108
        Loader {
            active: root.api.source_kind === 0
            x: 0
            y: 33.5
            sourceComponent: DriveGlyph { width: 59; height: 41 }
        }
        Loader {
            active: root.api.source_kind === 1
            x: 10.5
            y: 28
            sourceComponent: CardGlyph { width: 38; height: 52 }
        }
        Loader {
            active: root.api.source_kind === 2
            x: 7.5
            y: 32
            sourceComponent: Icon {
                width: 44
                height: 44
                source: "folder"
                color: Theme.text_secondary
                Accessible.ignored: true
            }
        }
    }

    // The text column: name, status and chips, centred together in the 108-px slot.
    Item {
        id: texts
        x: 91
        y: 16
        width: root.column_width
        height: Math.max(108, content)
        readonly property real content: name.height + 4 + status.height + 4 + chips.height
        HeadlineText {
            id: name
            objectName: "name"
            y: (texts.height - texts.content) / 2
            width: texts.width
            height: implicitHeight
            text: root.api.source_name
        }
        BodyText {
            id: status
            objectName: "status"
            y: name.y + name.height + 4
            width: texts.width
            height: implicitHeight
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            color: Theme.text_secondary
            text: root.api.source_status
        }
        // The chips, packed from the left 8 apart and drawn 4 below the row's top; chips that do
        // not fit beside the others go on to a further line instead of leaving the card.
        Item {
            id: chips
            objectName: "chips"
            y: status.y + status.height + 4
            width: texts.width
            height: root.any_chip ? chip_flow.height : 0
            Flow {
                id: chip_flow
                y: 4
                width: texts.width
                spacing: 8
                Loader {
                    objectName: "photo_chip"
                    active: root.api.photo_count > 0
                    visible: active
                    sourceComponent: CountChip {
                        count: root.api.photo_count
                        icon: "photo"
                        unit: "photos"
                        unit_one: "photo"
                    }
                }
                Loader {
                    objectName: "video_chip"
                    active: root.api.video_count > 0
                    visible: active
                    sourceComponent: CountChip {
                        count: root.api.video_count
                        icon: "video"
                        unit: "video"
                    }
                }
                Loader {
                    objectName: "audio_chip"
                    active: root.api.audio_count > 0
                    visible: active
                    sourceComponent: CountChip {
                        count: root.api.audio_count
                        icon: "audio"
                        unit: "audio"
                    }
                }
                Loader {
                    objectName: "clock_chip"
                    active: root.api.clock_level === 1
                    visible: active
                    sourceComponent: ClockChip {
                        onClicked: root.api.open_shift()
                    }
                }
            }
        }
    }
}
