// The frame shared by the drive and cloud destination cards: a rounded surface card with, from
// the top, a row of the leading glyph, the name over the line under it and, at the right, the
// role over the state label (the name and the path under them when the card is narrow); then the
// progress bar (while `bar_shown`) and the bottom line, 12 px apart inside 16/24 px of padding.
// Its height follows its content at its width.
import QtQuick
import Korvel

Rectangle {
    id: root
    property destCard card
    property int index: -1

    // Set by the two card kinds.
    property Component leading: null
    property real leading_width: 0
    property real leading_height: 0
    property bool bar_shown: true
    property int bar_tone: Tone.Accent
    property bool wrap_counts: false

    readonly property real row_width: Math.max(0, width - 48)
    readonly property real side_width: Math.ceil(Math.max(role.implicitWidth, state_label.implicitWidth))
    // The room between the glyph and the role; below 140 px the name and the path go on their
    // own lines under them, the whole row wide. Both wrap rather than elide, so they read in full.
    readonly property real beside_width: Math.max(0, row_width - leading_width - 32 - side_width)
    readonly property bool stacked: beside_width < 140
    readonly property real name_height: name.implicitHeight + path.implicitHeight
    readonly property real side_height: role.implicitHeight + state_label.implicitHeight
    readonly property real head_height: Math.max(leading_height, side_height)
    readonly property real top_height: stacked ? head_height + 12 + name_height
                                               : Math.max(leading_height, name_height, side_height)
    readonly property real counts_y: 16 + top_height + 12 + (bar_shown ? 6 + 12 : 0)
    // The glyph, the role and the state keep their widths; the name fits under them.
    readonly property real min_width: leading_width + 16 + 16 + side_width + 48

    implicitHeight: counts_y + counts.implicitHeight + 16
    height: implicitHeight
    radius: 10
    border.width: 1
    color: Theme.surface

    Item {
        objectName: "top_row"
        x: 24
        y: 16
        width: root.row_width
        height: root.top_height

        Loader {
            objectName: "leading"
            x: 0
            y: Math.max((root.stacked ? root.head_height : root.top_height) - root.leading_height, 0) / 2
            sourceComponent: root.leading
        }
        Item {
            objectName: "name_block"
            x: root.stacked ? 0 : root.leading_width + 16
            y: root.stacked ? root.head_height + 12 : (root.top_height - root.name_height) / 2
            width: root.stacked ? root.row_width : root.beside_width
            height: root.name_height
            HeadlineText {
                id: name
                objectName: "name"
                // A text 0 px wide since it was made is drawn whole; hide it instead.
                visible: width > 0
                width: parent.width
                height: implicitHeight
                text: root.card.name
                wrap: Text.Wrap
                overflow: Text.ElideNone
            }
            BodyText {
                id: path
                objectName: "path"
                visible: width > 0
                y: name.height
                width: parent.width
                height: implicitHeight
                text: root.card.path
                wrap: Text.WrapAnywhere
                overflow: Text.ElideNone
                color: Theme.text_secondary
            }
        }
        Item {
            objectName: "side_block"
            x: root.row_width - root.side_width
            y: ((root.stacked ? root.head_height : root.top_height) - root.side_height) / 2
            width: root.side_width
            height: root.side_height
            BodyText {
                id: role
                objectName: "role"
                width: parent.width
                height: implicitHeight
                text: root.card.role
                color: Theme.text_secondary
                horizontal_alignment: Text.AlignRight
            }
            StateLabel {
                id: state_label
                objectName: "state"
                y: role.height
                width: parent.width
                height: implicitHeight
                text: root.card.status
                tone: root.card.tone
                alignment: Qt.AlignRight
            }
        }
    }
    Loader {
        objectName: "bar"
        active: root.bar_shown
        x: 24
        y: 16 + root.top_height + 12
        sourceComponent: ProgressBar {
            width: root.row_width
            height: 6
            value: root.card.progress
            tone: root.bar_tone
        }
    }
    BodyText {
        id: counts
        objectName: "counts"
        x: 24
        y: root.counts_y
        width: root.row_width
        height: implicitHeight
        text: root.card.counts
        color: Theme.text_secondary
        wrap: root.wrap_counts ? Text.WordWrap : Text.NoWrap
        overflow: root.wrap_counts ? Text.ElideNone : Text.ElideRight
    }
}
