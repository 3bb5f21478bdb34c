// The Transfer options sheet: what this transfer copies and how it is checked. "Transfer
// options" over "<source> → <Primary> · applies to this transfer only" (" + <Backup>" after the
// Primary while there is one, as the Ingest window's footer writes it), then two columns 56 px
// apart, each (card width − 120) / 2 wide: on the left the media types, their note and the photo
// filters with the metadata template (the note under the types wraps); on the right
// incremental ingest, verification with its hint, and what happens after the ingest. The button row holds "Reset to defaults", the
// defaults button, a gap, "Cancel" and "Done".
//
// Every control shows one window property and, on the user's action, writes it and then raises
// `options_changed`, also when a drop-down's current choice is picked again; a control that
// flips itself takes its binding back at once, so a reset by the controller still shows. Cancel
// and Done raise `close_options` with false and true; the controller keeps or restores the
// values. The drop-downs are never narrower than 120 and may then reach past their column.
import QtQuick
import QtQuick.Layouts
import Korvel

SheetFrame {
    id: root
    required property IngestDialog api

    readonly property real column_width: (card_width - 120) / 2
    readonly property real field_width: Math.max(120, column_width)
    readonly property int verification: api.verification
    readonly property string eject_title: verification > 0 ? "Eject source after verification"
                                                           : "Eject source after ingest"
    readonly property string eject_detail: !api.source_on_volume
        ? "The source isn't a card or drive."
        : verification > 0 ? "Only after every checksum matches."
        : "Only after every file is copied."
    readonly property string hint: verification === 0
        ? "Fastest. Do not use it if you plan to erase your sources."
        : verification === 1 ? "Rules out read errors; copies are checked by size."
        : "Every copy is read back and compared with the source."

    max_width: 800
    body_spacing: 4
    buttons_left: 24

    // Writes the state a check control flipped itself to into the option `name`, gives the
    // control its binding back and reports the change.
    function set_flag(control, name, value) {
        root.api[name] = value
        control.checked = Qt.binding(() => root.api[name])
        root.api.options_changed()
    }

    TitleText {
        objectName: "title"
        text: "Transfer options"
        Layout.fillWidth: true
    }
    BodyText {
        objectName: "subtitle"
        color: Theme.text_secondary
        text: (root.api.has_source ? root.api.source_name : "No source") + " \u2192 "
              + (root.api.has_dest ? root.api.dest_name : "No destination")
              + (root.api.has_dest && root.api.has_backup ? " + " + root.api.backup_name : "")
              + " \u00b7 applies to this transfer only"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
    }
    Item {
        id: columns
        objectName: "columns"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        implicitHeight: 24 + Math.max(left.implicitHeight, right.implicitHeight)

        Column {
            id: left
            objectName: "left_column"
            x: 0
            y: 24
            width: root.column_width
            spacing: 4

            SectionTitle {
                objectName: "media_title"
                width: parent.width
                height: implicitHeight
                text: "Media types"
            }
            TypeOption {
                id: photos
                objectName: "photos"
                width: parent.width
                text: "Photos"
                icon: "kind_photos"
                detail: root.api.photo_files
                checked: root.api.photos_on
                onToggled: root.set_flag(photos, "photos_on", photos.checked)
            }
            TypeOption {
                id: video
                objectName: "video"
                width: parent.width
                text: "Video"
                icon: "kind_video"
                detail: root.api.video_files
                checked: root.api.video_on
                onToggled: root.set_flag(video, "video_on", video.checked)
            }
            TypeOption {
                id: audio
                objectName: "audio"
                width: parent.width
                text: "Audio"
                icon: "kind_audio"
                detail: root.api.audio_files
                checked: root.api.audio_on
                onToggled: root.set_flag(audio, "audio_on", audio.checked)
            }
            BodyText {
                objectName: "media_note"
                width: parent.width
                height: implicitHeight
                color: Theme.text_secondary
                wrap: Text.WordWrap
                overflow: Text.ElideNone
                text: "Unchecked types stay on the source and are not copied."
            }
            SectionTitle {
                objectName: "filters_title"
                width: parent.width
                height: Math.ceil(implicitHeight) + 24
                vertical_alignment: Text.AlignBottom
                text: "Photo filters"
            }
            Column {
                objectName: "filter_group"
                width: parent.width
                topPadding: 8
                spacing: 12

                Dropdown {
                    objectName: "filter"
                    width: root.field_width
                    enabled: root.api.photos_on
                    options: ["Copy RAW and non-RAW photos", "Copy RAW photos only",
                              "Copy non-RAW photos only"]
                    manual_index: true
                    current_index: root.api.filter
                    onSelected: (index) => {
                        root.api.filter = index
                        root.api.options_changed()
                    }
                }
                Dropdown {
                    objectName: "locked"
                    width: root.field_width
                    enabled: root.api.photos_on
                    options: ["Copy locked and unlocked photos", "Copy locked photos only",
                              "Copy unlocked photos only"]
                    manual_index: true
                    current_index: root.api.locked
                    onSelected: (index) => {
                        root.api.locked = index
                        root.api.options_changed()
                    }
                }
                Item {
                    objectName: "template_row"
                    width: parent.width
                    height: 32

                    CheckBox {
                        id: apply_box
                        objectName: "apply_template"
                        x: 0
                        y: 0
                        width: implicitWidth
                        text: "Apply metadata template"
                        enabled: root.api.photos_on
                        checked: root.api.apply_template
                        onToggled: root.set_flag(apply_box, "apply_template", apply_box.checked)
                    }
                    Button {
                        objectName: "edit_template"
                        x: Math.max(apply_box.width + 12, parent.width - width)
                        y: 0
                        width: implicitWidth
                        text: "Edit template\u2026"
                        onClicked: root.api.edit_template()
                    }
                }
            }
        }

        Column {
            id: right
            objectName: "right_column"
            x: root.column_width + 56
            y: 24
            width: root.column_width
            spacing: 4

            SectionTitle {
                objectName: "copy_title"
                width: parent.width
                height: implicitHeight
                text: "Copy"
            }
            OptionCheck {
                id: incremental
                objectName: "incremental"
                width: parent.width
                text: "Incremental ingest"
                detail: "Copy new files only; skip files already ingested."
                checked: root.api.incremental
                onToggled: root.set_flag(incremental, "incremental", incremental.checked)
            }
            Column {
                objectName: "verification_group"
                width: parent.width
                topPadding: 8
                spacing: 4

                BodyText {
                    objectName: "verification_label"
                    width: parent.width
                    height: implicitHeight
                    text: "Verification"
                }
                Dropdown {
                    objectName: "verification"
                    width: root.field_width
                    options: ["Transfer \u2014 sizes only",
                              "Source \u2014 source checksummed twice", "Source and destination"]
                    manual_index: true
                    current_index: root.api.verification
                    onSelected: (index) => {
                        root.api.verification = index
                        root.api.options_changed()
                    }
                }
                CaptionText {
                    objectName: "hint"
                    width: parent.width
                    height: implicitHeight
                    horizontal_alignment: Text.AlignLeft
                    wrap: Text.WordWrap
                    overflow: Text.ElideNone
                    text: root.hint
                }
            }
            SectionTitle {
                objectName: "after_title"
                width: parent.width
                height: Math.ceil(implicitHeight) + 24
                vertical_alignment: Text.AlignBottom
                text: "After ingest"
            }
            Column {
                objectName: "after_group"
                width: parent.width
                topPadding: 8
                spacing: 12

                Dropdown {
                    objectName: "open_mode"
                    width: root.field_width
                    options: ["Open contact sheets after ingest", "Don't open contact sheets"]
                    manual_index: true
                    current_index: root.api.open_mode
                    onSelected: (index) => {
                        root.api.open_mode = index
                        root.api.options_changed()
                    }
                }
                CheckBox {
                    id: background_box
                    objectName: "open_in_background"
                    width: Math.max(parent.width, implicitWidth)
                    text: "Open contact sheets in background"
                    enabled: root.api.open_mode === 0
                    checked: root.api.open_in_background
                    onToggled: root.set_flag(background_box, "open_in_background",
                                             background_box.checked)
                }
                OptionCheck {
                    id: eject
                    objectName: "unmount_after"
                    width: parent.width
                    text: root.eject_title
                    detail: root.eject_detail
                    enabled: root.api.source_on_volume
                    checked: root.api.unmount_after
                    onToggled: root.set_flag(eject, "unmount_after", eject.checked)
                }
            }
        }
    }

    buttons: [
        TextButton {
            objectName: "reset_options"
            text: "Reset to defaults"
            enabled: !root.api.options_are_defaults
            onClicked: root.api.reset_options()
        },
        TextButton {
            objectName: "save_defaults"
            text: root.api.options_are_defaults ? "These are the defaults" : "Save as defaults"
            enabled: !root.api.options_are_defaults
            onClicked: root.api.save_default_options()
        },
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
        },
        Button {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: root.api.close_options(false)
        },
        Button {
            objectName: "done_button"
            text: "Done"
            kind: "primary"
            Layout.minimumWidth: Math.max(140, implicitWidth)
            onClicked: root.api.close_options(true)
        }
    ]
}
