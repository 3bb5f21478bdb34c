// The folder half of the naming-template editor: the camera folder structure, where the copies
// go, the folder template with its preview and problem line, and `insert` for a clicked token.
//
// It edits `structure`, `folder_choice` and `folder` of the shared record `template`. It never
// writes `template` itself: each change is a copy of the record with one field replaced, handed
// to the owner through `store`, before `edited` reports it. `text_edited` says that the folder
// template field is the one tokens go into (on focus and on each edit, before `edited`).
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

    // Inserts a token at the folder template's cursor and puts the cursor right after it; does
    // nothing while the copies go straight into the destination folder.
    function insert(token) {
        if (root.template.folder_choice !== 0) return
        const cursor = folder_field.cursor
        const text = TemplateLogic.insert(root.template.folder, cursor, token)
        root.store(TemplateRecord.replaced(root.template, "folder", text))
        folder_field.set_cursor(cursor + TextOffsets.byte_of_position(token, token.length))
        root.edited()
    }

    function write(field, value) {
        root.store(TemplateRecord.replaced(root.template, field, value))
        root.edited()
    }

    readonly property string folder_text: template.folder
    onFolder_textChanged: if (folder_field.text !== folder_text) folder_field.text = folder_text

    implicitWidth: 120
    implicitHeight: column.implicitHeight

    Column {
        id: column
        x: 0
        y: 0
        width: root.width
        spacing: 8

        FieldTitle {
            objectName: "structure_title"
            width: column.width
            height: implicitHeight
            text: "Source directory structure"
        }
        Dropdown {
            objectName: "structure"
            width: Math.max(120, column.width)
            options: ["Ignore \u2014 copy all into one folder", "Keep camera folders"]
            manual_index: true
            current_index: root.template.structure
            onSelected: (index) => root.write("structure", index)
        }
        FieldTitle {
            objectName: "copy_title"
            width: column.width
            height: implicitHeight + 8
            vertical_alignment: Text.AlignBottom
            text: "Copy " + root.kind_text
        }
        Dropdown {
            objectName: "folder_mode"
            width: Math.max(120, column.width)
            options: ["Into folder with name", "Into the destination folder"]
            manual_index: true
            current_index: root.template.folder_choice
            onSelected: (index) => root.write("folder_choice", index)
        }
        FieldTitle {
            objectName: "template_title"
            width: column.width
            height: implicitHeight + 8
            vertical_alignment: Text.AlignBottom
            text: "Folder template"
        }
        TextField {
            id: folder_field
            objectName: "folder"
            width: Math.max(80, column.width)
            mono: true
            enabled: root.template.folder_choice === 0
            Component.onCompleted: text = root.folder_text
            onHas_focusChanged: if (has_focus) root.text_edited()
            onEdited: (text) => {
                root.store(TemplateRecord.replaced(root.template, "folder", text))
                root.text_edited()
                root.edited()
            }
        }
        PreviewLine {
            objectName: "preview"
            width: column.width
            height: implicitHeight
            text: root.preview.folder
        }
        Loader {
            objectName: "FolderFieldsProblemLine"
            width: column.width
            // A Loader keeps the size of an item it dropped: hidden, the absent line takes no
            // room in the column.
            visible: active
            active: root.preview.folder_error !== ""
            sourceComponent: BodyText {
                height: implicitHeight
                text: root.preview.folder_error
                wrap: Text.Wrap
                overflow: Text.ElideNone
                color: Theme.danger
            }
        }
    }
}
