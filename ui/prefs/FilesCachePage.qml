// The Files and cache page of the Preferences window (tab 6). First group (472 px at x 32): how
// deleted photos go and how extensions are cased, then the disk cache of thumbnails and
// previews: its folder, size, free-space reserve, emptying on exit, expiry, and what it holds
// with "Empty now". Second group (x 536 to 1008): the memory cache's share of the machine's
// memory, then the sort cache's expiry and what it holds with its own "Empty now".
//
// Every control shows a root property of `api`; an edit, a toggle, a pick and every move of a
// slider drag write the property and then raise `changed`. Numbers stay text as typed: the
// controller reads and clamps them on Apply. "Browse…" and the two "Empty now" buttons raise
// only their own callbacks; each button is enabled while its own cache is not busy. A day field
// is disabled, keeping its text, while its check box is off. Rows are 8 apart; the status texts
// wrap beside their buttons and push the rows below them down; nothing moves when a control is
// enabled or disabled.
import QtQuick
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    readonly property real group_width: 472
    readonly property real second_width: Math.max(0, width - 568)
    // Linux desktops and macOS call it the Trash.
    readonly property string bin_name: Qt.platform.os === "windows" ? "Recycle Bin" : "Trash"

    // "N%, M MB": M is N % of T narrowed to single precision, halves rounded away from zero.
    function memory_text(percent, total) {
        const n = Math.trunc(percent)
        const m = Math.fround(n * Math.trunc(total) / 100)
        const rounded = m < 0 ? -Math.round(-m) : Math.round(m)
        return n + "%, " + rounded + " MB"
    }

    implicitWidth: 1040
    implicitHeight: Math.max(first.height, second.height) + 56

    Column {
        id: first
        objectName: "first_group"
        x: 32
        y: 24
        width: page.group_width
        spacing: 8

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Files"
        }
        BoundCheckBox {
            objectName: "delete_to_bin"
            width: Math.max(first.width, implicitWidth)
            text: "Move photos to the " + page.bin_name + " when deleting"
            value: page.api ? page.api.delete_to_bin : false
            onEdited: (state) => {
                page.api.delete_to_bin = state
                page.api.changed()
            }
        }
        Item {
            id: extension_row
            objectName: "extension_row"
            width: parent.width
            height: Math.max(32, Math.ceil(extension_label.implicitHeight))

            PrefsLabel {
                id: extension_label
                objectName: "extension_label"
                width: Math.ceil(implicitWidth)
                height: extension_row.height
                text: "File extensions:"
            }
            Dropdown {
                objectName: "extension_case"
                x: extension_label.width + 12
                width: Math.max(120, extension_row.width - x)
                options: ["Keep the camera's extensions", "Lowercase (.jpg, .arw)",
                          "Uppercase (.JPG, .ARW)"]
                manual_index: true
                current_index: page.api ? page.api.extension_case : 0
                onSelected: (index) => {
                    page.api.extension_case = index
                    page.api.changed()
                }
            }
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsDivider {
            objectName: "files_divider"
            width: parent.width
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Disk cache"
        }
        Item {
            id: location_row
            objectName: "location_row"
            width: parent.width
            height: Math.max(32, Math.ceil(location_label.implicitHeight))

            PrefsLabel {
                id: location_label
                objectName: "location_label"
                width: 70
                height: location_row.height
                text: "Location:"
            }
            TextField {
                objectName: "cache_location"
                x: 82
                width: Math.max(80, browse.x - 12 - x)
                mono: true
                placeholder: page.api ? page.api.cache_default_location : ""
                text: page.api ? page.api.cache_location : ""
                onEdited: (value) => {
                    page.api.cache_location = value
                    page.api.changed()
                }
            }
            Button {
                id: browse
                objectName: "browse"
                x: location_row.width - width
                width: Math.ceil(implicitWidth)
                text: "Browse\u2026"
                onClicked: page.api.browse_cache()
            }
        }
        Hint {
            objectName: "location_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Changes to the location take effect on relaunch."
        }
        Hint {
            objectName: "location_note"
            width: parent.width
            height: visible ? Math.ceil(implicitHeight) : 0
            visible: text !== ""
            text: page.api ? page.api.cache_location_note : ""
        }
        LabelledNumber {
            objectName: "size_row"
            width: parent.width
            label: "Size:"
            unit: "MB (100 to 4194303)"
            value: page.api ? page.api.cache_size_mb : ""
            onEdited: (text) => {
                page.api.cache_size_mb = text
                page.api.changed()
            }
        }
        LabelledNumber {
            objectName: "reserve_row"
            width: parent.width
            label: "Reserve:"
            unit: "MB free on the cache volume"
            value: page.api ? page.api.cache_reserve_mb : ""
            onEdited: (text) => {
                page.api.cache_reserve_mb = text
                page.api.changed()
            }
        }
        BoundCheckBox {
            objectName: "cache_empty_on_exit"
            width: Math.max(first.width, implicitWidth)
            text: "Empty cache on exit"
            value: page.api ? page.api.cache_empty_on_exit : false
            onEdited: (state) => {
                page.api.cache_empty_on_exit = state
                page.api.changed()
            }
        }
        ExpiryRow {
            objectName: "cache_expiry_row"
            width: parent.width
            text: "Remove cached files older than"
            checked: page.api ? page.api.cache_expire : false
            days: page.api ? page.api.cache_expire_days : ""
            onToggled: (state) => {
                page.api.cache_expire = state
                page.api.changed()
            }
            onDays_edited: (text) => {
                page.api.cache_expire_days = text
                page.api.changed()
            }
        }
        CacheStatusRow {
            objectName: "cache_status_row"
            width: parent.width
            text: page.api ? page.api.cache_status : ""
            busy: page.api ? page.api.cache_busy : false
            onEmpty: page.api.empty_cache()
        }
    }

    Column {
        id: second
        objectName: "second_group"
        x: 32 + page.group_width + 32
        y: 24
        width: page.second_width
        spacing: 8

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Memory cache"
        }
        Item {
            id: memory_row
            objectName: "memory_row"
            width: parent.width
            height: Math.max(20, Math.ceil(memory_label.implicitHeight),
                             Math.ceil(memory_text.implicitHeight))

            PrefsLabel {
                id: memory_label
                objectName: "memory_label"
                width: Math.ceil(implicitWidth)
                height: memory_row.height
                text: "Size:"
            }
            Slider {
                id: memory_slider
                objectName: "memory_slider"
                x: memory_label.width + 12
                y: (memory_row.height - 20) / 2
                width: Math.max(0, memory_text.x - 12 - x)
                height: 20
                onChanged: {
                    page.api.memory_percent = value
                    page.api.changed()
                }
            }
            // The slider writes its own value while dragged; this keeps it on the property.
            Binding {
                target: memory_slider
                property: "value"
                value: page.api ? page.api.memory_percent : 0
            }
            PrefsLabel {
                id: memory_text
                objectName: "memory_text"
                x: memory_row.width - 130
                width: 130
                height: memory_row.height
                horizontal_alignment: Text.AlignRight
                text: page.api ? page.memory_text(page.api.memory_percent, page.api.memory_total_mb)
                               : ""
            }
        }
        Hint {
            objectName: "memory_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Holds recently viewed thumbnails and previews. A larger cache browses faster; choose a smaller one if memory is tight."
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsDivider {
            objectName: "memory_divider"
            width: parent.width
        }
        Item {
            width: parent.width
            height: 12
        }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Sort cache"
        }
        ExpiryRow {
            objectName: "sort_expiry_row"
            width: parent.width
            text: "Remove entries older than"
            checked: page.api ? page.api.sort_expire : false
            days: page.api ? page.api.sort_expire_days : ""
            onToggled: (state) => {
                page.api.sort_expire = state
                page.api.changed()
            }
            onDays_edited: (text) => {
                page.api.sort_expire_days = text
                page.api.changed()
            }
        }
        CacheStatusRow {
            objectName: "sort_status_row"
            width: parent.width
            text: page.api ? page.api.sort_cache_status : ""
            busy: page.api ? page.api.sort_cache_busy : false
            onEmpty: page.api.empty_sort_cache()
        }
        Hint {
            objectName: "sort_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Speeds up sorting and filtering when you reopen a folder."
        }
    }
}
