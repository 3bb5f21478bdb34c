// The folders sheet: the folder and naming template of one media type (`folders_type`: 0 photos,
// 1 video, any other value audio), kept for every later ingest. The type's title beside its
// preset bar, one line on what the type holds and that the template is saved, then the template
// form; in the button row "Reset to defaults", a gap, "Cancel" and "Done".
//
// The preset bar and the form show `folders_template` and write every change
// straight back into it; nothing is stored until Done. "Reset to defaults" raises
// `reset_template` and the sheet stays open; Cancel (and Escape, through the page) raises
// `close_folders(false)`; Done, enabled only while the form finds the template valid, raises
// `close_folders(true)`. The card grows with the form and stays centred.
import QtQuick
import QtQuick.Layouts
import Korvel

SheetFrame {
    id: root
    required property IngestDialog api

    readonly property int kind: api.folders_type
    readonly property string kind_title: kind === 0 ? "Photos" : kind === 1 ? "Video" : "Audio"
    readonly property string kind_description: kind === 0 ? "RAW, JPEG and sidecar files."
        : kind === 1 ? "Clips with their chapters and sidecar files."
        : "Recordings with their takes and tracks."
    readonly property bool valid: form.valid

    max_width: 640
    body_spacing: 16
    buttons_left: 24

    function store(t) {
        root.api.folders_template = t
    }

    RowLayout {
        objectName: "header"
        spacing: 8
        Layout.fillWidth: true

        TitleText {
            objectName: "title"
            text: root.kind_title
            vertical_alignment: Text.AlignVCenter
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.ceil(implicitWidth)
            Layout.fillHeight: true
        }
        PresetBar {
            objectName: "preset_bar"
            template: root.api.folders_template
            kind: root.kind
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            onStore: (t) => root.store(t)
        }
    }
    BodyText {
        objectName: "explanation"
        color: Theme.text_secondary
        text: root.kind_description + " Saved for every ingest, as in Preferences \u203a Templates."
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
    MediaTemplateForm {
        id: form
        objectName: "template_form"
        template: root.api.folders_template
        kind: root.kind
        project: root.api.project
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        onStore: (t) => root.store(t)
    }

    buttons: [
        TextButton {
            objectName: "reset_template"
            text: "Reset to defaults"
            onClicked: root.api.reset_template()
        },
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
        },
        Button {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: root.api.close_folders(false)
        },
        Button {
            objectName: "done_button"
            text: "Done"
            kind: "primary"
            enabled: root.valid
            Layout.minimumWidth: Math.max(140, implicitWidth)
            onClicked: root.api.close_folders(true)
        }
    ]
}
