// The Color Profiles page of the Preferences window (tab 7): the default source profile, colour
// management of thumbnails and previews, and the profile embedded in camera JPEGs at ingest.
// One 580-px column at (32, 24), rows 8 apart; the page reports 644 × the column's height + 56.
//
// Every control shows a root property of `api`. Picking the last entry of `profile_names`
// ("Other…", recognised by the row count at the moment of the pick) writes the index and raises
// only `choose_profile`: the controller asks for a file, then selects a real entry again and
// sets `profile_message`. Any other pick, and every toggle, raises `changed`. The message line
// exists only while `profile_message` is not empty and wraps at 580.
import QtQuick
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    readonly property real column_width: 580

    implicitWidth: 644
    implicitHeight: column.height + 56

    Column {
        id: column
        objectName: "column"
        x: 32
        y: 24
        width: page.column_width
        spacing: 8

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Default profile"
        }
        Dropdown {
            objectName: "default_profile"
            width: 420
            options: page.api ? page.api.profile_names : []
            manual_index: true
            current_index: page.api ? page.api.default_profile : 0
            onSelected: (index) => {
                page.api.default_profile = index
                const names = page.api.profile_names
                if (index === names.length - 1) page.api.choose_profile()
                else page.api.changed()
            }
        }
        Loader {
            objectName: "message_slot"
            active: page.api ? page.api.profile_message !== "" : false
            visible: active
            width: parent.width
            sourceComponent: BodyText {
                objectName: "profile_message"
                width: parent ? parent.width : 0
                height: Math.ceil(implicitHeight)
                wrap: Text.WordWrap
                overflow: Text.ElideNone
                vertical_alignment: Text.AlignTop
                color: Theme.warning
                text: page.api ? page.api.profile_message : ""
            }
        }
        Hint {
            objectName: "profile_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Used for photos with no embedded profile and an EXIF color space that is neither sRGB nor Adobe RGB. The list has the built-in profiles and those installed on this computer; Other\u2026 adds an ICC file (a copy is kept with the settings)."
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsDivider {
            objectName: "profile_divider"
            width: parent.width
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Display"
        }
        BoundCheckBox {
            objectName: "manage_thumbnails"
            width: Math.max(column.width, implicitWidth)
            text: "Color manage thumbnails for display"
            value: page.api ? page.api.manage_thumbnails : false
            onEdited: (state) => {
                page.api.manage_thumbnails = state
                page.api.changed()
            }
        }
        BoundCheckBox {
            objectName: "manage_previews"
            width: Math.max(column.width, implicitWidth)
            text: "Color manage previews for display"
            value: page.api ? page.api.manage_previews : false
            onEdited: (state) => {
                page.api.manage_previews = state
                page.api.changed()
            }
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsDivider {
            objectName: "display_divider"
            width: parent.width
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Ingest"
        }
        BoundCheckBox {
            objectName: "embed_in_jpegs"
            width: Math.max(column.width, implicitWidth)
            text: "Embed ICC profile into camera JPEGs during copy"
            value: page.api ? page.api.embed_in_jpegs : false
            onEdited: (state) => {
                page.api.embed_in_jpegs = state
                page.api.changed()
            }
        }
        IndentedHint {
            objectName: "embed_hint"
            width: parent.width
            text: "Adds the profile to copies only; originals on the card are never changed."
        }
    }
}
