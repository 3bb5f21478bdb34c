// The editor of one metadata field, chosen from its MetaRow alone: a yes/no field is a 28-px
// check box labelled with the field's label; any other field is a caption above an editor row,
// a 32-px single-line field (`lines` below 2) or a text area of `lines` × 18 + 16 px, with the
// recent-values button in a 24-px cell beside it, 4 px below the row's top.
//
// Every change leaves at once: the check box reports "True" or "False"; the text area its whole
// text; the single-line field passes its text through `keep` (a function (text) → text; without
// one the text is kept as it is), shows the kept text when it differs (the caret then goes to its
// end; the replacement is not an edit and asks nothing again), and reports the kept text. A pick
// from the recent values is only reported; the field shows it once its row's value changes. The
// field shows the row's value whenever a new row arrives, and never writes the row.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: root
    property metaRow row
    property bool read_only: false
    // Input filter of the single-line field: (text) → the text to keep.
    property var keep: null
    signal edited(string text)
    signal picked(string value)

    readonly property bool yes_no: row.is_check
    readonly property bool multi_line: !yes_no && row.lines >= 2
    readonly property real editor_height: multi_line ? row.lines * 18 + 16 : 32
    readonly property real editor_row_height: Math.max(editor_height, 28)
    // The editor in use (TextField or TextArea), the check box, or null.
    readonly property Item editor: editor_row.item ? editor_row.item.editor : null
    readonly property Item check_box: check.item
    readonly property Item history: editor_row.item ? editor_row.item.history : null

    implicitWidth: yes_no ? (check.item ? check.item.implicitWidth : 0) : multi_line ? 28 : 108
    implicitHeight: yes_no ? 28 : caption.height + 4 + editor_row_height
    Layout.minimumWidth: implicitWidth
    Layout.preferredHeight: implicitHeight

    // The text the single-line field keeps of `text`.
    function kept(text) {
        if (typeof root.keep !== "function") return text
        const answer = root.keep(text)
        return typeof answer === "string" ? answer : text
    }

    // A new row shows its value; an unchanged value leaves the caret where it is.
    onRowChanged: {
        if (root.editor && root.editor.text !== root.row.value) root.editor.text = root.row.value
        if (check.item) check.item.checked = root.row.value === "True"
    }

    Loader {
        id: caption
        active: !root.yes_no
        x: 0
        y: 0
        sourceComponent: CaptionText {
            objectName: "caption"
            width: root.width
            height: implicitHeight
            text: root.row.label
            horizontal_alignment: Text.AlignLeft
        }
    }

    Loader {
        id: check
        active: root.yes_no
        x: 0
        y: 0
        width: item ? Math.max(root.width, item.implicitWidth) : 0
        height: 28
        sourceComponent: CheckBox {
            objectName: "check"
            text: root.row.label
            enabled: !root.read_only
            Component.onCompleted: checked = root.row.value === "True"
            onToggled: (on) => root.edited(on ? "True" : "False")
        }
    }

    Loader {
        id: editor_row
        active: !root.yes_no
        x: 0
        y: caption.height + 4
        width: root.width
        height: root.editor_row_height
        sourceComponent: root.multi_line ? areaRowC : fieldRowC
    }

    Component {
        id: fieldRowC
        Item {
            readonly property alias editor: field
            readonly property alias history: history
            TextField {
                id: field
                objectName: "field"
                x: 0
                y: 0
                width: Math.max(80, parent.width - 28)
                enabled: !root.read_only
                Component.onCompleted: text = root.row.value
                onEdited: (text) => {
                    const k = root.kept(text)
                    if (k !== text) {
                        field.text = k
                        field.set_cursor(TextOffsets.byte_of_position(k, k.length))
                    }
                    root.edited(k)
                }
            }
            HistoryButton {
                id: history
                x: field.width + 4
                y: 4
                values: root.row.recent
                enabled: !root.read_only
                onPicked: (value) => root.picked(value)
            }
        }
    }

    Component {
        id: areaRowC
        Item {
            readonly property alias editor: area
            readonly property alias history: history
            TextArea {
                id: area
                objectName: "area"
                x: 0
                y: 0
                width: Math.max(0, parent.width - 28)
                height: root.editor_height
                enabled: !root.read_only
                Component.onCompleted: text = root.row.value
                onEdited: (text) => root.edited(text)
            }
            HistoryButton {
                id: history
                x: area.width + 4
                y: 4
                values: root.row.recent
                enabled: !root.read_only
                onPicked: (value) => root.picked(value)
            }
        }
    }
}
