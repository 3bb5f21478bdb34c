// The Contact sheet page of the Preferences window (tab 5): the thumbnail text of contact-sheet
// cells, up to three template lines per media kind, and how many of them the cells show.
//
// Left, the editing group (520 px at x 32): the kind control, the "Lines:" choice and the three
// line fields in a grid (labels 70, fields 438), the token heading and the token chips, which
// flow onto lines 8 apart. Right, the preview group (x 584 to 1008): a 300-px box with the
// kind's icon tile and one preview line per line in use, 4 apart, each the controller's
// `preview_line` of its template.
//
// Every value is a root property of `api`. A kind switch raises only `sheet_type_selected`: the
// controller swaps the lines and the chips. An edit of a line, a "Lines:" pick and a token
// insertion raise `changed` once their property holds the new text. The line last focused or
// edited is `sheet_active_line`; a chip inserts its token there while that line is in use, else
// into line 1, at the field's UTF-8 byte cursor, and leaves the cursor after the token.
import QtQuick
import QtQuick.Layouts
import Korvel
import "../widgets/flow_layout.js" as FlowLayout

Item {
    id: page
    required property PreferencesDialog api

    readonly property int kind: api ? api.sheet_kind : 0
    readonly property int lines_in_use: api ? api.cell_lines : 3
    // Bumped when the controller installs another preview handler, so the previews ask again.
    readonly property int preview_revision: api ? api.preview_line_revision : 0
    readonly property real edit_width: 520
    readonly property real preview_width: Math.max(160, width - 616)

    implicitWidth: 616 + preview_preferred_width
    implicitHeight: Math.max(edit_group.height, preview_group.height) + 56

    // The preview group's preferred width: its widest text on one line, and the tile.
    readonly property real preview_preferred_width: {
        let w = Math.max(Math.ceil(preview_title.implicitWidth), 160,
                         Math.ceil(preview_hint.implicitWidth))
        for (const line of [preview_1, preview_2.item, preview_3.item]) {
            if (line) w = Math.max(w, Math.ceil(line.implicitWidth))
        }
        return w
    }

    // The line a token goes into: the active line while it is in use, else line 1.
    function target_line() {
        const active = api.sheet_active_line
        if (active === 2 && api.cell_lines > 1) return 2
        if (active === 3 && api.cell_lines > 2) return 3
        return 1
    }
    function insert(name) {
        const token = "{" + name + "}"
        const line = target_line()
        const field = [line_1, line_2, line_3][line - 1]
        const key = "sheet_line" + line
        const cursor = field.cursor
        api[key] = api.insert_token(api[key], cursor, token)
        field.set_cursor(cursor + TextOffsets.byte_of_position(token, token.length))
        api.changed()
    }
    function edited(line, text) {
        api["sheet_line" + line] = text
        api.sheet_active_line = line
        api.changed()
    }
    function preview(text) {
        // The revision is read so that a new handler recomputes every preview line.
        return page.preview_revision >= 0 && api ? api.preview_line(text, page.kind) : ""
    }

    Column {
        id: edit_group
        objectName: "edit_group"
        x: 32
        y: 24
        width: page.edit_width
        spacing: 8

        PrefsSectionTitle {
            objectName: "thumbnail_title"
            width: parent.width
            height: Math.ceil(implicitHeight) + 8
            text: "Thumbnail text"
        }
        Item {
            objectName: "kind_row"
            width: parent.width
            height: 32
            Segmented {
                id: kinds
                objectName: "kind"
                width: Math.min(Math.max(implicitWidth, Layout.minimumWidth), page.edit_width)
                height: 32
                options: ["Photos", "Video", "Audio"]
                current_index: page.kind
                onChanged: {
                    page.api.sheet_kind = current_index
                    // The control wrote its own index; follow the property again.
                    current_index = Qt.binding(() => page.kind)
                    page.api.sheet_type_selected(page.api.sheet_kind)
                }
            }
        }
        Item {
            width: parent.width
            height: 4
        }
        Item {
            id: grid
            objectName: "line_grid"
            width: parent.width
            height: 4 * 32 + 3 * 12
            readonly property real label_width: 70
            readonly property real field_x: label_width + 12
            readonly property real field_width: width - field_x

            PrefsLabel {
                objectName: "lines_label"
                width: grid.label_width
                height: 32
                text: "Lines:"
            }
            Dropdown {
                objectName: "lines"
                x: grid.field_x
                width: 220
                options: ["Line 1 only", "Lines 1\u20132", "Lines 1\u20133"]
                manual_index: true
                current_index: page.api ? page.api.cell_lines_index : 2
                onSelected: (index) => {
                    page.api.cell_lines_index = index
                    page.api.changed()
                }
            }
            PrefsLabel {
                objectName: "line_1_label"
                y: 44
                width: grid.label_width
                height: 32
                text: "Line 1:"
            }
            TextField {
                id: line_1
                objectName: "line_1"
                x: grid.field_x
                y: 44
                width: grid.field_width
                mono: true
                text: page.api ? page.api.sheet_line1 : ""
                onEdited: (value) => page.edited(1, value)
                onHas_focusChanged: if (has_focus) page.api.sheet_active_line = 1
            }
            PrefsLabel {
                objectName: "line_2_label"
                y: 88
                width: grid.label_width
                height: 32
                enabled: page.lines_in_use > 1
                text: "Line 2:"
            }
            TextField {
                id: line_2
                objectName: "line_2"
                x: grid.field_x
                y: 88
                width: grid.field_width
                mono: true
                enabled: page.lines_in_use > 1
                text: page.api ? page.api.sheet_line2 : ""
                onEdited: (value) => page.edited(2, value)
                onHas_focusChanged: if (has_focus) page.api.sheet_active_line = 2
            }
            PrefsLabel {
                objectName: "line_3_label"
                y: 132
                width: grid.label_width
                height: 32
                enabled: page.lines_in_use > 2
                text: "Line 3:"
            }
            TextField {
                id: line_3
                objectName: "line_3"
                x: grid.field_x
                y: 132
                width: grid.field_width
                mono: true
                enabled: page.lines_in_use > 2
                text: page.api ? page.api.sheet_line3 : ""
                onEdited: (value) => page.edited(3, value)
                onHas_focusChanged: if (has_focus) page.api.sheet_active_line = 3
            }
        }
        Item {
            width: parent.width
            height: 16
        }
        // The token heading and, 8 below it, the chip area: one block, so that the 8 stays
        // while the area is empty.
        Item {
            id: token_block
            width: parent.width
            height: heading.height + 8 + chip_area.height
            Item {
                id: heading
                objectName: "token_heading"
                width: parent.width
                height: Math.max(Math.ceil(token_title.implicitHeight), Math.ceil(token_hint.implicitHeight))

                // Title and hint share the row at their single-line widths; what is left over, or
                // missing, is split equally between them, the title never below its ellipsis.
                readonly property real room: width - 16
                readonly property real title_natural: Math.ceil(token_title_measure.implicitWidth)
                readonly property real hint_natural: Math.ceil(token_hint_measure.implicitWidth)
                readonly property real title_least: Math.min(title_natural, Math.ceil(ellipsis.implicitWidth))
                readonly property real title_width: {
                    const share = title_natural + (room - title_natural - hint_natural) / 2
                    return Math.max(title_least, Math.min(share, room))
                }

                PrefsSectionTitle {
                    id: token_title
                    objectName: "token_title"
                    width: heading.title_width
                    height: heading.height
                    text: "Insert token"
                }
                Hint {
                    id: token_hint
                    objectName: "token_hint"
                    x: heading.title_width + 16
                    width: Math.max(0, heading.room - heading.title_width)
                    height: heading.height
                    vertical_alignment: Text.AlignVCenter
                    text: "Click a token to insert it at the cursor of the line you last edited."
                }
                // Single-line measures of the two texts and of the title's ellipsis.
                PrefsSectionTitle {
                    id: token_title_measure
                    visible: false
                    text: token_title.text
                }
                Hint {
                    id: token_hint_measure
                    visible: false
                    wrap: Text.NoWrap
                    text: token_hint.text
                }
                PrefsSectionTitle {
                    id: ellipsis
                    visible: false
                    text: "\u2026"
                }
            }
            Item {
                id: chip_area
                objectName: "chip_area"
                y: heading.height + 8
                width: parent.width
                height: flow_height
                // The place of every chip, [x, y], and the height of their lines.
                property var places: []
                property real flow_height: 0

                function relayout() {
                    const items = []
                    for (let i = 0; i < chips.count; ++i) {
                        const c = chips.itemAt(i)
                        items.push({ w: c ? c.width : 0, h: 28 })
                    }
                    const out = FlowLayout.place(items, chip_area.width, 8, 0)
                    places = out.items.map(p => [p.x, p.y])
                    flow_height = out.height
                }
                onWidthChanged: relayout()

                Repeater {
                    id: chips
                    model: page.api ? page.api.sheet_tokens : null
                    TokenChip {
                        required property int index
                        required property string token
                        required property string label
                        objectName: "chip_" + index
                        x: chip_area.places[index] ? chip_area.places[index][0] : 0
                        y: chip_area.places[index] ? chip_area.places[index][1] : 0
                        text: label
                        onWidthChanged: chip_area.relayout()
                        onClicked: page.insert(token)
                    }
                    onItemAdded: chip_area.relayout()
                    onItemRemoved: chip_area.relayout()
                }
            }
        }
    }

    Column {
        id: preview_group
        objectName: "preview_group"
        x: 32 + page.edit_width + 32
        y: 24
        width: page.preview_width
        spacing: 8

        PrefsSectionTitle {
            id: preview_title
            objectName: "preview_title"
            width: parent.width
            height: Math.ceil(implicitHeight) + 8
            text: "Preview"
        }
        Rectangle {
            id: box
            objectName: "preview_box"
            width: parent.width
            height: 300
            radius: 10
            color: Theme.window
            border.width: 1
            border.color: Theme.border

            Rectangle {
                id: tile
                objectName: "icon_tile"
                x: Math.max(box.width - 160, 0) / 2
                y: 24
                width: 160
                height: 106
                radius: 4
                border.width: 0
                color: Theme.control

                Icon {
                    objectName: "kind_icon"
                    x: 69
                    y: 42
                    width: 22
                    height: 22
                    source: page.kind === 1 ? "kind_video" : page.kind === 2 ? "kind_audio"
                                                                            : "kind_photos"
                    color: Theme.text_secondary
                }
            }
            Column {
                objectName: "preview_lines"
                y: tile.y + tile.height + 4 + 8 + 4
                width: box.width
                spacing: 4

                CaptionText {
                    id: preview_1
                    objectName: "preview_1"
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: page.preview(page.api ? page.api.sheet_line1 : "")
                }
                Loader {
                    id: preview_2
                    objectName: "preview_2_slot"
                    active: page.lines_in_use > 1
                    visible: active
                    width: parent.width
                    sourceComponent: CaptionText {
                        objectName: "preview_2"
                        width: parent ? parent.width : 0
                        height: Math.ceil(implicitHeight)
                        text: page.preview(page.api ? page.api.sheet_line2 : "")
                    }
                }
                Loader {
                    id: preview_3
                    objectName: "preview_3_slot"
                    active: page.lines_in_use > 2
                    visible: active
                    width: parent.width
                    sourceComponent: CaptionText {
                        objectName: "preview_3"
                        width: parent ? parent.width : 0
                        height: Math.ceil(implicitHeight)
                        text: page.preview(page.api ? page.api.sheet_line3 : "")
                    }
                }
            }
        }
        Hint {
            id: preview_hint
            objectName: "preview_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            horizontal_alignment: Text.AlignHCenter
            text: "A missing value shows as \u2013. Unknown tokens stay as typed."
        }
    }
}
