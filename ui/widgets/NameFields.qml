// The renaming half of the naming-template editor: whether to rename, the Rename-as pattern with
// its preview and problem line, the counter with Reset, whether the counter restarts at each
// ingest, and `insert` for a clicked token.
//
// It edits `rename`, `name`, `counter` and `restart` of the shared record `template`. It never
// writes `template` itself: each change is a copy of the record with one field replaced, handed
// to the owner through `store`, before `edited` reports it. `text_edited` says that the name
// field is the one tokens go into (on focus and on each edit, before `edited`); the counter
// field never takes tokens. With renaming off everything but the Rename check box is disabled.
import QtQuick
import Korvel

Item {
    id: root
    property mediaTemplateData template
    property string kind_text: ""
    property templatePreview preview
    signal store(var template)
    signal edited()
    signal text_edited()

    // Inserts a token at the name field's cursor and puts the cursor right after it; does
    // nothing while renaming is off.
    function insert(token) {
        if (!root.template.rename) return
        const cursor = name_field.cursor
        const text = TemplateLogic.insert(root.template.name, cursor, token)
        root.store(TemplateRecord.replaced(root.template, "name", text))
        name_field.set_cursor(cursor + TextOffsets.byte_of_position(token, token.length))
        root.edited()
    }

    function write(field, value) {
        root.store(TemplateRecord.replaced(root.template, field, value))
        root.edited()
    }

    readonly property string name_text: template.name
    readonly property string counter_text: template.counter
    onName_textChanged: if (name_field.text !== name_text) name_field.text = name_text
    onCounter_textChanged: if (counter_field.text !== counter_text) counter_field.text = counter_text

    implicitWidth: Math.max(rename_box.implicitWidth, restart_box.implicitWidth, 80,
                            counter_row.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        x: 0
        y: 0
        width: root.width
        spacing: 8

        CheckBox {
            id: rename_box
            objectName: "rename"
            width: Math.max(implicitWidth, column.width)
            text: "Rename " + root.kind_text + " as"
            checked: root.template.rename
            onToggled: (checked) => {
                root.store(TemplateRecord.replaced(root.template, "rename", checked))
                rename_box.checked = Qt.binding(() => root.template.rename)
                root.edited()
            }
        }
        TextField {
            id: name_field
            objectName: "name"
            width: Math.max(80, column.width)
            mono: true
            enabled: root.template.rename
            Component.onCompleted: text = root.name_text
            onHas_focusChanged: if (has_focus) root.text_edited()
            onEdited: (text) => {
                root.store(TemplateRecord.replaced(root.template, "name", text))
                root.text_edited()
                root.edited()
            }
        }
        PreviewLine {
            objectName: "preview"
            width: column.width
            height: implicitHeight
            text: root.preview.name
        }
        Loader {
            objectName: "NameFieldsProblemLine"
            width: column.width
            // A Loader keeps the size of an item it dropped: hidden, the absent line takes no
            // room in the column.
            visible: active
            active: root.preview.name_error !== ""
            sourceComponent: BodyText {
                height: implicitHeight
                text: root.preview.name_error
                wrap: Text.Wrap
                overflow: Text.ElideNone
                color: Theme.danger
            }
        }
        Item {
            id: counter_row
            objectName: "counter_row"
            width: column.width
            implicitWidth: counter_caption.implicitWidth + 8 + 90 + 8 + reset.implicitWidth
            height: 8 + Math.max(32, counter_caption.implicitHeight)

            BodyText {
                id: counter_caption
                objectName: "counter_caption"
                x: 0
                y: 8
                width: implicitWidth
                height: counter_row.height - 8
                text: "Counter:"
                color: root.template.rename ? Theme.text : Theme.text_disabled
            }
            TextField {
                id: counter_field
                objectName: "counter"
                x: counter_caption.width + 8
                y: 8
                width: 90
                mono: true
                enabled: root.template.rename
                Component.onCompleted: text = root.counter_text
                onEdited: (text) => root.write("counter", text)
            }
            Button {
                id: reset
                objectName: "reset"
                x: counter_field.x + 90 + 8
                y: 8
                width: implicitWidth
                text: "Reset"
                enabled: root.template.rename
                onClicked: root.write("counter", TemplateLogic.first_counter(root.template.counter))
            }
        }
        CheckBox {
            id: restart_box
            objectName: "restart"
            width: Math.max(implicitWidth, column.width)
            text: "Restart at " + root.template.counter + " for each ingest"
            checked: root.template.restart
            enabled: root.template.rename
            onToggled: (checked) => {
                root.store(TemplateRecord.replaced(root.template, "restart", checked))
                restart_box.checked = Qt.binding(() => root.template.restart)
                root.edited()
            }
        }
    }
}
