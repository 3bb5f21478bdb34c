// The scrollable metadata editor of one file: one row per MetaRow of `rows`, in a column with
// 12 px of padding. A row with a section title is a SectionRow; a shown keyword row is its
// caption above a KeywordField; any other shown row that is not the right half of a pair is a
// line of one MetaField, or two side by side (8 px apart, equal widths) when its `field_flag`
// pairs it with the next row; every other row takes no space. Rows after the first stand 8 px
// below the previous one when they show something of their own.
//
// The form never changes its rows: each part reports through the form's callbacks with the
// row's index in `rows` in front (the right half of a pair with the index of the row it shows),
// and the owner answers by replacing rows or the model. Replacing one row updates only that
// row's instance, so the other rows, their focus and the scroll position stay. `keep`
// ((row, text) → text) and `chip_typing` ((row, text) → bool) are answered by the owner; without
// an answer the text is kept as it is and a typing text is not cleared.
import QtQuick
import QtQuick.Controls as C
import Korvel

C.ScrollView {
    id: root
    // The rows: a row model of MetaRow (or an array of MetaRow records).
    property var rows: null
    // The keyword suggestions for the text typed in the keyword field (strings).
    property var suggestions: []
    property bool read_only: false
    property var keep: null
    property var chip_typing: null
    signal chip_add(int row, string text)
    signal chip_pick(int row, int index)
    signal chip_remove(int row, int index)
    signal edited(int row, string text)
    signal picked(int row, string value)
    signal toggle_section(int row)

    readonly property int count: rows ? (rows.count !== undefined ? rows.count : rows.length) : 0
    // The instance of row `i` (for the owner's tests and for looking at the form).
    function row_item(i) { return repeater.itemAt(i) }

    contentWidth: Math.max(availableWidth, priv.min_width)
    contentHeight: Math.max(availableHeight, column.implicitHeight)

    QtObject {
        id: priv
        // Raised with every change of the row model, so that the second editor of a pair reads
        // the row after its own again.
        property int revision: 0
        property real min_width: 24
        property metaRow empty_row

        function row_at(i, revision) {
            if (!root.rows || i < 0 || i >= root.count) return empty_row
            const r = root.rows.get !== undefined ? root.rows.get(i) : root.rows[i]
            return r === undefined ? empty_row : r
        }
        function update_min_width() {
            let w = 0
            for (let i = 0; i < repeater.count; ++i) {
                const it = repeater.itemAt(i)
                if (it) w = Math.max(w, it.min_width)
            }
            min_width = w + 24
        }
        function kept(row, text) {
            return typeof root.keep === "function" ? root.keep(row, text) : text
        }
        function cleared(row, text) {
            return typeof root.chip_typing === "function" && root.chip_typing(row, text) === true
        }
    }

    Connections {
        target: root.rows && root.rows.count !== undefined ? root.rows : null
        ignoreUnknownSignals: true
        function onDataChanged() { priv.revision++ }
        function onRowsInserted() { priv.revision++ }
        function onRowsRemoved() { priv.revision++ }
        function onModelReset() { priv.revision++ }
    }

    Column {
        id: column
        width: root.contentWidth
        padding: 12
        spacing: 0

        Repeater {
            id: repeater
            model: root.rows
            onItemAdded: priv.update_min_width()
            onItemRemoved: priv.update_min_width()

            Item {
                id: line
                required property int index
                required property var modelData
                readonly property metaRow row: modelData
                // 1 section header, 2 keyword caption and field, 3 field line, 0 nothing.
                readonly property int kind: row.section_title !== "" ? 1
                                            : row.shown && row.is_keywords ? 2
                                            : row.shown && !row.prev_field_flag ? 3 : 0
                readonly property real top_space: index === 0 ? 0
                                            : kind === 1 || (row.shown && !row.prev_field_flag)
                                              ? 8 : 0
                readonly property real min_width: !part.item || kind === 0 ? 0
                                                  : kind === 1 ? part.item.minimum_width
                                                  : kind === 2 ? part.item.field.minimum_width
                                                  : part.item.min_width
                readonly property Item view: part.item
                onMin_widthChanged: priv.update_min_width()

                width: Math.max(0, column.width - 24)
                height: kind === 0 ? 0 : top_space + part.height
                visible: kind !== 0

                Loader {
                    id: part
                    y: line.top_space
                    width: line.width
                    sourceComponent: line.kind === 1 ? sectionC
                                     : line.kind === 2 ? keywordsC
                                     : line.kind === 3 ? fieldsC : null
                }

                Component {
                    id: sectionC
                    SectionRow {
                        title: line.row.section_title
                        note: line.row.section_text
                        count: line.row.field_count
                        open: line.row.open
                        onToggled: root.toggle_section(line.index)
                    }
                }

                Component {
                    id: keywordsC
                    Item {
                        readonly property alias caption: caption
                        readonly property alias field: field
                        implicitHeight: caption.height + 4 + field.height
                        CaptionText {
                            id: caption
                            x: 0
                            y: 0
                            width: parent.width
                            height: implicitHeight
                            text: line.row.label
                            horizontal_alignment: Text.AlignLeft
                        }
                        KeywordField {
                            id: field
                            x: 0
                            y: caption.height + 4
                            width: parent.width
                            height: implicitHeight
                            chips: line.row.keywords
                            suggestions: root.suggestions
                            enabled: !root.read_only
                            typing: (text) => priv.cleared(line.index, text)
                            onAdd: (text) => root.chip_add(line.index, text)
                            onPick: (i) => root.chip_pick(line.index, i)
                            onRemove: (i) => root.chip_remove(line.index, i)
                        }
                    }
                }

                Component {
                    id: fieldsC
                    Item {
                        readonly property bool paired: line.row.field_flag
                        readonly property real share: paired ? (width - 8) / 2 : width
                        readonly property alias first: first
                        readonly property Item second: second_slot.item
                        readonly property real min_width: paired
                            ? 2 * Math.max(first.implicitWidth, second_slot.item ? second_slot.item.implicitWidth : 0) + 8
                            : first.implicitWidth
                        implicitHeight: Math.max(first.implicitHeight,
                                                 second_slot.item ? second_slot.item.implicitHeight : 0)
                        MetaField {
                            id: first
                            x: 0
                            y: 0
                            width: parent.share
                            height: implicitHeight
                            row: line.row
                            read_only: root.read_only
                            keep: (text) => priv.kept(line.index, text)
                            onEdited: (text) => root.edited(line.index, text)
                            onPicked: (value) => root.picked(line.index, value)
                        }
                        Loader {
                            id: second_slot
                            active: parent.paired
                            x: parent.share + 8
                            y: 0
                            width: parent.share
                            sourceComponent: MetaField {
                                height: implicitHeight
                                row: priv.row_at(line.index + 1, priv.revision)
                                read_only: root.read_only
                                keep: (text) => priv.kept(line.index + 1, text)
                                onEdited: (text) => root.edited(line.index + 1, text)
                                onPicked: (value) => root.picked(line.index + 1, value)
                            }
                        }
                    }
                }
            }
        }
    }
}
