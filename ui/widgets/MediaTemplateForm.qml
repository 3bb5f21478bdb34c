// The naming-template form of one media kind: FolderFields, NameFields and TokenChips on one
// shared record, either side by side with the chips below (`wide`) or in one column with a rule
// between the folder and the name part. It computes the record's preview and validity through
// TemplateLogic and sends a clicked token to the template field the user worked in last.
//
// `template` is the owner's record: the form shows it and never writes it; every change comes
// back through `store` (a copy with one field replaced), which the owner writes into the
// property it binds `template` to, and then `edited` reports it. Its height follows its width.
import QtQuick
import Korvel

Item {
    id: root
    property mediaTemplateData template
    property int kind: 0
    property string project: ""
    property bool wide: false
    signal store(var template)
    signal edited()

    readonly property string kind_text: kind === 0 ? "photos" : kind === 1 ? "clips" : "recordings"
    // TemplateLogic.handlers is never negative: reading it makes these bindings run again when
    // the window installs or replaces the logic.
    readonly property templatePreview preview: TemplateLogic.handlers >= 0
        ? TemplateLogic.preview(root.template, root.kind, root.project)
        : TemplateLogic.preview(undefined, 0, "")
    // The skip rules are asked only when the preview has no problem.
    readonly property bool valid: TemplateLogic.handlers >= 0
        && preview.folder_error === "" && preview.name_error === ""
        && TemplateLogic.skip_error(root.template) === ""
    // Where a clicked token goes: 0 the folder template, 1 the Rename-as pattern.
    property int last_edited: 0

    readonly property Item folder_fields: arrangement.item ? arrangement.item.folder_fields : null
    readonly property Item name_fields: arrangement.item ? arrangement.item.name_fields : null
    readonly property Item token_chips: arrangement.item ? arrangement.item.token_chips : null

    function route(token) {
        if (root.last_edited === 1) root.name_fields.insert(token)
        else root.folder_fields.insert(token)
    }

    implicitWidth: arrangement.item ? arrangement.item.implicitWidth : 0
    implicitHeight: arrangement.item ? arrangement.item.implicitHeight : 0

    Loader {
        id: arrangement
        x: 0
        y: 0
        width: root.width
        sourceComponent: root.wide ? wideC : narrowC
    }

    Component {
        id: wideC
        Item {
            id: wide_box
            readonly property alias folder_fields: folder
            readonly property alias name_fields: name
            readonly property alias token_chips: chips
            // Two columns of 340 px preferred, equal stretch, 32 px apart, each at least its own
            // minimum width.
            readonly property real share: (width - 32) / 2
            readonly property real folder_width:
                Math.max(folder.implicitWidth, Math.min(share, width - 32 - name.implicitWidth))
            readonly property real name_width: Math.max(name.implicitWidth, width - 32 - folder_width)

            implicitWidth: Math.max(Math.max(folder.implicitWidth, 340)
                                    + Math.max(name.implicitWidth, 340) + 32, chips.implicitWidth)
            implicitHeight: chips.y + chips.implicitHeight

            FolderFields {
                id: folder
                x: 0
                y: 0
                width: wide_box.folder_width
                height: Math.max(implicitHeight, name.implicitHeight)
                template: root.template
                kind_text: root.kind_text
                preview: root.preview
                onStore: (t) => root.store(t)
                onEdited: root.edited()
                onText_edited: root.last_edited = 0
            }
            NameFields {
                id: name
                x: wide_box.folder_width + 32
                y: 0
                width: wide_box.name_width
                height: folder.height
                template: root.template
                kind_text: root.kind_text
                preview: root.preview
                onStore: (t) => root.store(t)
                onEdited: root.edited()
                onText_edited: root.last_edited = 1
            }
            TokenChips {
                id: chips
                x: 0
                y: folder.height + 24
                width: wide_box.width
                height: implicitHeight
                onToken_clicked: (token) => root.route(token)
            }
        }
    }

    Component {
        id: narrowC
        Item {
            id: narrow_box
            readonly property alias folder_fields: folder
            readonly property alias name_fields: name
            readonly property alias token_chips: chips

            implicitWidth: Math.max(folder.implicitWidth, name.implicitWidth, chips.implicitWidth)
            implicitHeight: chips.y + chips.implicitHeight

            FolderFields {
                id: folder
                x: 0
                y: 0
                width: narrow_box.width
                height: implicitHeight
                template: root.template
                kind_text: root.kind_text
                preview: root.preview
                onStore: (t) => root.store(t)
                onEdited: root.edited()
                onText_edited: root.last_edited = 0
            }
            // 8 px gap, 12 px empty, 8 px gap: the rule stands 28 px below the folder fields and
            // 24 px above the name fields.
            Rectangle {
                objectName: "rule"
                x: 0
                y: folder.height + 8 + 12 + 8
                width: narrow_box.width
                height: 1
                color: Theme.border
            }
            NameFields {
                id: name
                x: 0
                y: folder.height + 8 + 12 + 8 + 1 + 8 + 8 + 8
                width: narrow_box.width
                height: implicitHeight
                template: root.template
                kind_text: root.kind_text
                preview: root.preview
                onStore: (t) => root.store(t)
                onEdited: root.edited()
                onText_edited: root.last_edited = 1
            }
            TokenChips {
                id: chips
                x: 0
                y: name.y + name.height + 8 + 12 + 8
                width: narrow_box.width
                height: implicitHeight
                onToken_clicked: (token) => root.route(token)
            }
        }
    }
}
