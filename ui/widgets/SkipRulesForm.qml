// The skip rules of one naming template: "Do not copy files" and "Ignore folders" side by side,
// each with a caption, a field and a hint line. The hint under "Ignore folders" gives way to the
// problem TemplateLogic.skip_error finds in the folder rules, in the danger colour, elided.
//
// It edits `skip_files` and `skip_folders` of the shared record `template` as typed (no
// trimming). It never writes `template` itself: each change is a copy of the record with one
// field replaced, handed to the owner through `store`, before `edited` reports it. A new record
// from the owner (another template, a preset) refills both fields and raises nothing.
import QtQuick
import Korvel

Item {
    id: root
    property mediaTemplateData template
    signal store(var template)
    signal edited()

    // TemplateLogic.handlers is never negative: reading it makes the binding run again when the
    // window installs or replaces the logic.
    readonly property string error: TemplateLogic.handlers >= 0
        ? TemplateLogic.skip_error(root.template) : ""

    readonly property string files_text: template.skip_files
    readonly property string folders_text: template.skip_folders
    onFiles_textChanged: if (files.text !== files_text) files.text = files_text
    onFolders_textChanged: if (folders.text !== folders_text) folders.text = folders_text

    readonly property real column_width: Math.max(80, (width - 32) / 2)

    implicitWidth: Math.max(title.implicitWidth, 2 * 100 + 32)
    implicitHeight: title.height + 8 + files_caption.height + 8 + 32 + 8
                    + Math.max(files_hint.height, folders_hint.height)

    function write(field, value) {
        root.store(TemplateRecord.replaced(root.template, field, value))
        root.edited()
    }

    FieldTitle {
        id: title
        objectName: "title"
        x: 0
        y: 0
        width: root.width
        height: implicitHeight
        text: "Skip files"
    }

    Column {
        x: 0
        y: title.height + 8
        width: root.column_width
        spacing: 8

        FieldTitle {
            id: files_caption
            width: parent.width
            height: implicitHeight
            text: "Do not copy files"
        }
        TextField {
            id: files
            objectName: "files"
            width: parent.width
            placeholder: "None"
            Component.onCompleted: text = root.files_text
            onEdited: (text) => root.write("skip_files", text)
        }
        BodyText {
            id: files_hint
            objectName: "files_hint"
            width: parent.width
            height: implicitHeight
            text: "E.g. .thumbs; .xml; *S03.mp4"
            color: Theme.text_secondary
        }
    }

    Column {
        x: root.column_width + 32
        y: title.height + 8
        width: root.column_width
        spacing: 8

        FieldTitle {
            width: parent.width
            height: implicitHeight
            text: "Ignore folders"
        }
        TextField {
            id: folders
            objectName: "folders"
            width: parent.width
            placeholder: "None"
            Component.onCompleted: text = root.folders_text
            onEdited: (text) => root.write("skip_folders", text)
        }
        BodyText {
            id: folders_hint
            objectName: "folders_hint"
            width: parent.width
            height: implicitHeight
            text: root.error !== "" ? root.error
                                    : "E.g. AVCHD<2MB; PROXY (with a size: only while it holds less)"
            color: root.error !== "" ? Theme.danger : Theme.text_secondary
        }
    }
}
