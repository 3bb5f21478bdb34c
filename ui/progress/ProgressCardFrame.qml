// The frame shared by the drive and cloud destination cards: a rounded surface card with, from
// the top, a row of the leading glyph, the name over the line under it and the role over the
// state label; then the progress bar (while `bar_shown`) and the bottom line, 8 px apart. Its
// height follows its content at its width.
//
// The row takes one of three forms, the first whose texts (a drive card's counts among them) fit
// on one line each:
// - beside: glyph, name block, and the role over the state at the right; 16 px of padding at the
//   top and bottom, 24 px at the sides.
// - compact: glyph and name block, the role at the right of the name's line, the state at the
//   right of the bottom line (or of the bar, shortened for it, when the counts need the line);
//   12 px of padding at the top and bottom, 16 px at the sides, so the folder gets the width the
//   role and the state leave it. Two compact drive cards fit under the Destinations heading of
//   the 340 px stage row, which the beside form cannot give a typical folder at the opening size.
// - when neither fits: beside while the name block keeps 140 px, else stacked (the name and the
//   path on their own lines under the glyph and the role, the whole row wide).
// Names and paths wrap rather than elide in every form, so they read in full.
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

    readonly property real side_width: Math.ceil(Math.max(role.implicitWidth, state_label.implicitWidth))
    // The one-line widths of the texts that wrap, measured apart from them: a wrapped text's own
    // implicit width follows the width the form gives it, which the form is chosen by.
    readonly property real name_width: Math.ceil(name_metrics.advanceWidth) + 1
    readonly property real path_width: Math.ceil(path_metrics.advanceWidth) + 1
    readonly property real counts_width: Math.ceil(counts_metrics.advanceWidth) + 1
    // The room between the glyph and the role in the beside form.
    readonly property real beside_width: Math.max(0, width - 48 - leading_width - 32 - side_width)
    // The room right of the glyph in the compact form, the role's part of the name's line included.
    readonly property real compact_width: Math.max(0, width - 32 - leading_width - 16)
    // Counts that are one line of figures (a drive card's) count among the texts that choose the
    // form: counts that would wrap beside go compact. A cloud card's summary is a sentence that
    // wraps in any form.
    property bool counts_choose_form: false
    readonly property bool beside_fits: beside_width >= Math.max(name_width, path_width)
                                        && (!counts_choose_form
                                            || counts_width <= Math.max(0, width - 48))
    readonly property bool compact: !beside_fits
                                    && compact_width >= name_width + 16 + Math.ceil(role.implicitWidth)
                                    && compact_width >= path_width
    readonly property bool stacked: !beside_fits && !compact && beside_width < 140

    readonly property real pad_x: compact ? 16 : 24
    readonly property real pad_y: compact ? 12 : 16
    readonly property real state_width: Math.ceil(state_label.implicitWidth)
    // In the compact form the state goes beside the bar when the counts and it do not share a line
    // but the counts alone fill one.
    readonly property bool state_on_bar: compact && bar_shown && counts_width <= row_width
                                         && counts_width + 16 + state_width > row_width
    readonly property real bar_line_height: state_on_bar ? Math.max(6, state_label.implicitHeight) : 6
    readonly property real row_width: Math.max(0, width - 2 * pad_x)
    readonly property real name_height: name.implicitHeight + path.implicitHeight
    readonly property real side_height: role.implicitHeight + state_label.implicitHeight
    readonly property real head_height: Math.max(leading_height, side_height)
    readonly property real top_height: stacked ? head_height + 8 + name_height
                                     : compact ? Math.max(leading_height, name_height)
                                               : Math.max(leading_height, name_height, side_height)
    readonly property real bar_y: pad_y + top_height + 8
    readonly property real counts_y: bar_y + (bar_shown ? bar_line_height + 8 : 0)
    readonly property bool state_on_counts: compact && !state_on_bar
    // The bottom line's height, the state label's included when it stands at its right.
    readonly property real bottom_height: Math.max(counts.implicitHeight,
                                                   state_on_counts ? state_label.implicitHeight : 0)
    // The glyph, the role and the state keep their widths; the name fits under them.
    readonly property real min_width: leading_width + 16 + 16 + side_width + 48

    implicitHeight: counts_y + bottom_height + pad_y
    radius: 10
    border.width: 1
    color: Theme.surface

    TextMetrics { id: name_metrics; font: name.font; text: name.text }
    TextMetrics { id: path_metrics; font: path.font; text: path.text }
    TextMetrics { id: counts_metrics; font: counts.font; text: counts.text }
    height: implicitHeight

    Item {
        objectName: "top_row"
        x: root.pad_x
        y: root.pad_y
        width: root.row_width
        height: root.top_height

        Loader {
            objectName: "leading"
            x: 0
            y: Math.max((root.stacked ? root.head_height : root.top_height) - root.leading_height, 0) / 2
            sourceComponent: root.leading
        }
        Item {
            id: name_block
            objectName: "name_block"
            x: root.stacked ? 0 : root.leading_width + 16
            y: root.stacked ? root.head_height + 8 : (root.top_height - root.name_height) / 2
            width: root.stacked ? root.row_width
                 : root.compact ? root.row_width - root.leading_width - 16
                                : root.beside_width
            height: root.name_height
            HeadlineText {
                id: name
                objectName: "name"
                // A text 0 px wide since it was made is drawn whole; hide it instead.
                visible: width > 0
                width: root.compact ? Math.max(0, parent.width - 16 - Math.ceil(role.implicitWidth))
                                    : parent.width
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
            y: root.compact ? name_block.y
                            : ((root.stacked ? root.head_height : root.top_height) - root.side_height) / 2
            width: root.side_width
            height: root.compact ? role.height : root.side_height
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
                // In the compact form on the bottom line beside the counts, or beside the bar.
                y: root.state_on_counts ? root.counts_y - root.pad_y - parent.y
                 : root.state_on_bar ? root.bar_y + (root.bar_line_height - height) / 2 - root.pad_y - parent.y
                 : role.height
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
        x: root.pad_x
        y: root.bar_y + (root.bar_line_height - 6) / 2
        sourceComponent: ProgressBar {
            width: root.state_on_bar ? Math.max(0, root.row_width - 16 - root.state_width) : root.row_width
            height: 6
            value: root.card.progress
            tone: root.bar_tone
        }
    }
    BodyText {
        id: counts
        objectName: "counts"
        x: root.pad_x
        y: root.counts_y
        width: root.state_on_counts ? Math.max(0, root.row_width - 16 - root.state_width)
                                    : root.row_width
        height: implicitHeight
        text: root.card.counts
        color: Theme.text_secondary
        wrap: root.wrap_counts ? Text.WordWrap : Text.NoWrap
        overflow: root.wrap_counts ? Text.ElideNone : Text.ElideRight
    }
}
