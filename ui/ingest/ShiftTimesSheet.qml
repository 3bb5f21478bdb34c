// The Shift times sheet: "Shift times", what a shift changes, and one device row per record of
// `shift_rows`; in the button row "No shift" (`clear_shifts`), "Cancel" (`close_shift(false)`,
// also Escape through the page) and "Done" (`close_shift(true)`). The sheet grows with its
// devices and never scrolls.
import QtQuick
import QtQuick.Layouts
import Korvel

SheetFrame {
    id: root
    required property IngestDialog api

    max_width: 760
    body_spacing: 16
    buttons_left: 24

    ColumnLayout {
        objectName: "title_block"
        spacing: 4
        Layout.fillWidth: true

        TitleText {
            objectName: "title"
            text: "Shift times"
            Layout.fillWidth: true
        }
        BodyText {
            objectName: "explanation"
            text: "Corrects the capture times for this transfer: folders, file names and the dates in the XMP sidecars. The files on the source are never changed."
            color: Theme.text_secondary
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            vertical_alignment: Text.AlignTop
            Layout.fillWidth: true
        }
    }
    Repeater {
        model: root.api.shift_rows
        ShiftDeviceRow {
            required property var modelData
            required index
            objectName: "device_row"
            api: root.api
            record: modelData
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }
    }

    buttons: [
        TextButton {
            objectName: "no_shift"
            text: "No shift"
            onClicked: root.api.clear_shifts()
        },
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
        },
        Button {
            objectName: "cancel_button"
            text: "Cancel"
            onClicked: root.api.close_shift(false)
        },
        Button {
            objectName: "done_button"
            text: "Done"
            kind: "primary"
            Layout.minimumWidth: Math.max(140, implicitWidth)
            onClicked: root.api.close_shift(true)
        }
    ]
}
