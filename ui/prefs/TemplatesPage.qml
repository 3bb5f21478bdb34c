// The Templates page of the Preferences window (tab 1): the naming templates of photos, video and
// audio. Left, 230 px: "Media templates" above one row per row of `media_templates`; a 1-px
// separator; right, 809 px: the selected kind's title and description beside the preset bar, the
// wide template form, a divider, the skip rules and, 24 px above the bottom, a note.
//
// The three widgets share `edited_template`: each hands its changes to `store`, which writes the
// root property, and then reports `edited`, on which the commit step copies the template into
// its row of `media_templates` and raises `changed`. Selecting a kind writes the edited template
// back, switches `template_kind` and loads that row, without `changed`. The page keeps nothing
// of its own, so a tab switch loses no edit.
import QtQuick
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    readonly property int kind: api ? api.template_kind : 0
    // The empty template, shown before the interface is set.
    property mediaTemplateData blank
    readonly property string kind_title: kind === 0 ? "Photos" : kind === 1 ? "Video" : "Audio"
    readonly property string kind_description: kind === 0 ? "RAW, JPEG and sidecar files."
        : kind === 1 ? "Clips with their chapters and sidecar files."
        : "Recordings with their takes and tracks."

    implicitWidth: 1040
    // The height the taller column needs at this width: the kinds' column with its paddings (24
    // above, 12 below); the template column with the spacer under the skip rules at its least
    // (two spacings) and its paddings (24 above and below).
    implicitHeight: Math.max(caption.y + caption.height + kind_rows.count * (4 + 51.2) + 12,
                             skip.y + skip.height + 16 + 16 + note.height + 24)

    function store(t) {
        api.edited_template = t
    }
    function commit() {
        api.set_media_template(api.template_kind, api.edited_template)
        api.changed()
    }
    function select(i) {
        api.set_media_template(api.template_kind, api.edited_template)
        api.template_kind = i
        api.edited_template = api.media_template(i)
    }

    Item {
        id: kinds
        objectName: "kind_column"
        width: 230
        height: page.height

        BodyText {
            id: caption
            objectName: "caption"
            x: 12
            y: 24
            width: kinds.width - 24
            height: Math.ceil(implicitHeight) + 8
            color: Theme.text_secondary
            text: "Media templates"
        }
        Repeater {
            id: kind_rows
            model: page.api ? page.api.media_templates : null
            MediaKindRow {
                required property int index
                required property var modelData
                objectName: "kind_" + index
                x: 12
                y: caption.y + caption.height + 4 + index * (51.2 + 4)
                width: kinds.width - 24
                kind: index
                template: modelData
                selected: index === page.kind
                onClicked: page.select(index)
            }
        }
    }

    Rectangle {
        objectName: "separator"
        x: kinds.width
        width: 1
        height: page.height
        border.width: 0
        color: Theme.border
    }

    Item {
        id: editor
        objectName: "template_column"
        x: kinds.width + 1
        width: page.width - x
        height: page.height
        readonly property real inner_width: width - 64

        Item {
            id: header
            objectName: "header"
            x: 32
            y: 24
            width: editor.inner_width
            height: Math.max(title_column.height, presets.implicitHeight)

            Column {
                id: title_column
                objectName: "title_column"
                width: Math.ceil(Math.max(kind_title.implicitWidth, kind_description.implicitWidth))
                spacing: 4

                HeadlineText {
                    id: kind_title
                    objectName: "kind_title"
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    font_size: 15
                    text: page.kind_title
                }
                Hint {
                    id: kind_description
                    objectName: "kind_description"
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: page.kind_description
                }
            }
            PresetBar {
                id: presets
                objectName: "preset_bar"
                x: title_column.width + 16
                width: Math.max(0, header.width - x)
                height: header.height
                template: page.api ? page.api.edited_template : page.blank
                kind: page.kind
                onStore: (t) => page.store(t)
                onEdited: page.commit()
            }
        }
        MediaTemplateForm {
            id: form
            objectName: "template_form"
            x: 32
            y: header.y + header.height + 16
            width: editor.inner_width
            height: implicitHeight
            wide: true
            template: page.api ? page.api.edited_template : page.blank
            kind: page.kind
            project: page.api ? page.api.template_sample_project : ""
            onStore: (t) => page.store(t)
            onEdited: page.commit()
        }
        PrefsDivider {
            id: divider
            objectName: "divider"
            x: 32
            y: form.y + form.height + 16
            width: editor.inner_width
        }
        SkipRulesForm {
            id: skip
            objectName: "skip_rules"
            x: 32
            y: divider.y + divider.height + 16
            width: editor.inner_width
            height: implicitHeight
            template: page.api ? page.api.edited_template : page.blank
            onStore: (t) => page.store(t)
            onEdited: page.commit()
        }
        // The spacer between the skip rules and the note takes what is left, never less than 0.
        Hint {
            id: note
            objectName: "note"
            x: 32
            y: Math.max(editor.height - 24 - height, skip.y + skip.height + 16 + 16)
            width: editor.inner_width
            height: Math.ceil(implicitHeight)
            text: "Project name is set per ingest on the Ingest window."
        }
    }
}
