// The Metadata page of the Preferences window (tab 4): how much of the ingest metadata template
// is filled, with "Edit template…"; how many recent field values are kept, with "Clear history"
// (enabled while there are any); and which ExifTool runs, its version and where from. A pure
// view of five interface properties and two callbacks; nothing here takes part in Apply.
//
// One 580-px column at (32, 24), items 8 apart: summaries 428 wide beside their 140-px buttons
// at x 440, both rows 32 high; the captions 80 wide, the values 488 wide at x 92. The location
// is elided at its end, the version cut off at the box.
import QtQuick
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    implicitWidth: 1040
    // The height the column needs, with the paddings (24 above, 32 below).
    implicitHeight: column.height + 56

    Column {
        id: column
        objectName: "metadata_column"
        x: 32
        y: 24
        width: 580
        spacing: 8

        PrefsSectionTitle {
            objectName: "template_title"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Ingest metadata template"
        }
        Item {
            objectName: "template_row"
            width: parent.width
            height: Math.max(32, template_summary.implicit)

            PrefsLabel {
                id: template_summary
                readonly property real implicit: Math.ceil(implicitHeight)
                objectName: "template_summary"
                width: parent.width - 12 - edit_template.width
                height: parent.height
                text: page.api ? page.api.template_summary : ""
            }
            Button {
                id: edit_template
                objectName: "edit_template"
                x: parent.width - width
                width: Math.max(140, Math.ceil(implicitWidth - 32))
                text: "Edit template\u2026"
                onClicked: page.api.edit_template()
            }
        }
        Hint {
            objectName: "template_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Written to each ingested photo's XMP sidecar when \u201cApply metadata template\u201d is on in Transfer options."
        }
        MetadataDivider {}
        PrefsSectionTitle {
            objectName: "history_title"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Field history"
        }
        Item {
            objectName: "history_row"
            width: parent.width
            height: Math.max(32, history_summary.implicit)

            PrefsLabel {
                id: history_summary
                readonly property real implicit: Math.ceil(implicitHeight)
                objectName: "history_summary"
                width: parent.width - 12 - clear_history.width
                height: parent.height
                text: page.api ? page.api.history_summary : ""
            }
            Button {
                id: clear_history
                objectName: "clear_history"
                x: parent.width - width
                width: Math.max(140, Math.ceil(implicitWidth - 32))
                text: "Clear history"
                enabled: page.api ? page.api.has_history : false
                onClicked: page.api.clear_history()
            }
        }
        Hint {
            objectName: "history_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Recent values offered by the Metadata dialog's history menus and keyword suggestions. Clearing takes effect immediately."
        }
        MetadataDivider {}
        PrefsSectionTitle {
            objectName: "exiftool_title"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "exiftool"
        }
        Item {
            objectName: "version_line"
            width: parent.width
            height: Math.max(Math.ceil(version_caption.implicitHeight),
                             Math.ceil(version_value.implicitHeight))

            Hint {
                id: version_caption
                objectName: "version_caption"
                width: 80
                height: parent.height
                vertical_alignment: Text.AlignVCenter
                text: "Version:"
            }
            MonoText {
                id: version_value
                objectName: "exiftool_version"
                x: 92
                width: parent.width - 92
                height: parent.height
                vertical_alignment: Text.AlignVCenter
                text: page.api ? page.api.exiftool_version : ""
            }
        }
        Item {
            objectName: "location_line"
            width: parent.width
            height: Math.max(Math.ceil(location_caption.implicitHeight),
                             Math.ceil(location_value.implicitHeight))

            Hint {
                id: location_caption
                objectName: "location_caption"
                width: 80
                height: parent.height
                vertical_alignment: Text.AlignVCenter
                text: "Location:"
            }
            MonoText {
                id: location_value
                objectName: "exiftool_location"
                x: 92
                width: parent.width - 92
                height: parent.height
                vertical_alignment: Text.AlignVCenter
                overflow: Text.ElideRight
                text: page.api ? page.api.exiftool_location : ""
            }
        }
    }

    // 12 px, the divider, 12 px: with the column's spacing, 28 above and below the line.
    component MetadataDivider: Item {
        width: 580
        height: 12 + 8 + 1 + 8 + 12
        Accessible.ignored: true
        PrefsDivider {
            y: 12 + 8
            width: parent.width
        }
    }
}
