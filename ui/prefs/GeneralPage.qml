// The General page of the Preferences window (tab 0), 1040 px wide. Left column: what happens at
// start-up and when a camera card is mounted, the appearance, the notifications and the alerts
// turned off with "Don't show again". Right column: volumes that become sources, ejecting, the
// volume double click, remembered destinations and the settings file.
//
// Every control shows a root property of `api`; an edit writes the property and then raises
// `changed`. "Reset suppressed alerts", "Export…" and "Import…" act at once and raise their own
// callbacks. Two columns of 472 px at x 32 and 536, rows 4 px apart from y 24; the hints wrap
// and push the rows below them down; nothing here scrolls.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    readonly property real column_width: 472
    // The first entry names the platform's file manager.
    readonly property var double_click_items: [
        Qt.platform.os === "osx" ? "Finder" : Qt.platform.os === "windows" ? "Explorer"
                                                                         : "File manager",
        "Contact sheet", "Use as source"]

    implicitWidth: 1040
    // The height the two columns need at this width, with the paddings (24 above, 32 below).
    implicitHeight: Math.max(left_col.height, right_col.height) + 56

    Column {
        id: left_col
        objectName: "left_column"
        x: 32
        y: 24
        width: page.column_width
        spacing: 4

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "On startup"
        }
        Repeater {
            model: ["Do nothing", "Show Open contact sheet dialog", "Show Ingest window",
                    "Restore contact sheets from last session"]
            RadioButton {
                required property int index
                required property string modelData
                objectName: "startup_" + index
                width: Math.max(left_col.width, implicitWidth)
                text: modelData
                checked: page.api ? page.api.startup === index : false
                onClicked: {
                    page.api.startup = index
                    page.api.changed()
                }
            }
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "When a camera card is mounted"
        }
        Repeater {
            model: ["Do nothing", "Show Ingest window with the card as source"]
            RadioButton {
                required property int index
                required property string modelData
                objectName: "on_mount_" + index
                width: Math.max(left_col.width, implicitWidth)
                text: modelData
                checked: page.api ? page.api.on_mount === index : false
                onClicked: {
                    page.api.on_mount = index
                    page.api.changed()
                }
            }
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Appearance"
        }
        Item {
            width: parent.width
            height: 32
            Segmented {
                id: appearance
                objectName: "appearance"
                width: Math.max(Math.min(Math.max(0, implicitWidth), parent.width),
                                Layout.minimumWidth)
                height: 32
                options: ["System", "Light", "Dark"]
                current_index: page.api ? page.api.appearance : 0
                onChanged: {
                    page.api.appearance = current_index
                    // The control wrote its own index; follow the property again.
                    current_index = Qt.binding(() => page.api ? page.api.appearance : 0)
                    page.api.changed()
                }
            }
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Notifications"
        }
        BoundCheckBox {
            objectName: "notify_finished"
            width: Math.max(left_col.width, implicitWidth)
            text: "Show a notification when a transfer finishes"
            value: page.api ? page.api.notify_finished : false
            onEdited: (state) => {
                page.api.notify_finished = state
                page.api.changed()
            }
        }
        BoundCheckBox {
            objectName: "notify_auto_hide"
            width: Math.max(left_col.width, implicitWidth)
            enabled: page.api ? page.api.notify_finished : false
            text: "Hide notifications after a short delay"
            value: page.api ? page.api.notify_auto_hide : false
            onEdited: (state) => {
                page.api.notify_auto_hide = state
                page.api.changed()
            }
        }
        Item {
            id: alerts
            objectName: "alerts_row"
            width: parent.width
            height: Math.max(32, Math.ceil(alerts_hint.implicitHeight)) + 8

            Button {
                id: reset_alerts
                objectName: "reset_alerts"
                y: 8
                width: Math.ceil(implicitWidth)
                text: "Reset suppressed alerts"
                enabled: page.api ? page.api.has_suppressed_alerts : false
                onClicked: page.api.reset_alerts()
            }
            Hint {
                id: alerts_hint
                objectName: "alerts_hint"
                x: reset_alerts.width + 12
                y: 8
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), alerts.width - x))
                height: alerts.height - 8
                vertical_alignment: Text.AlignVCenter
                text: page.api && page.api.has_suppressed_alerts
                      ? "Shows alerts turned off with \"Don't show again\"."
                      : "No alerts are turned off."
            }
        }
    }

    Column {
        id: right_col
        objectName: "right_column"
        x: left_col.x + left_col.width + 32
        y: 24
        width: page.width - 32 - x
        spacing: 4

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Sources"
        }
        BoundCheckBox {
            objectName: "auto_source"
            width: Math.max(right_col.width, implicitWidth)
            text: "Auto-set a volume as source when its name matches\u2026"
            value: page.api ? page.api.auto_source : false
            onEdited: (state) => {
                page.api.auto_source = state
                page.api.changed()
            }
        }
        TextField {
            objectName: "source_names"
            width: Math.max(right_col.width, 80)
            mono: true
            placeholder: "EOS_DIGITAL;UNTITLED"
            enabled: page.api ? page.api.auto_source : false
            text: page.api ? page.api.source_names : ""
            onEdited: (value) => {
                page.api.source_names = value
                page.api.changed()
            }
        }
        Hint {
            objectName: "source_names_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            enabled: page.api ? page.api.auto_source : false
            text: "Separate names with semicolons. * matches any text."
        }
        Item {
            width: parent.width
            height: 12
        }
        BoundCheckBox {
            objectName: "unmount_after"
            width: Math.max(right_col.width, implicitWidth)
            text: "Eject sources after verification succeeds"
            value: page.api ? page.api.unmount_after : false
            onEdited: (state) => {
                page.api.unmount_after = state
                page.api.changed()
            }
        }
        IndentedHint {
            objectName: "eject_hint"
            width: parent.width
            text: "Never before every checksum matches. The default for Transfer options."
        }
        Item {
            id: double_click
            objectName: "double_click_row"
            width: parent.width
            height: Math.max(32, Math.ceil(double_click_label.implicitHeight)) + 12

            PrefsLabel {
                id: double_click_label
                y: 12
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), double_click.width - 212))
                height: double_click.height - 12
                text: "Double-click a volume opens:"
            }
            Dropdown {
                objectName: "volume_double_click"
                x: double_click_label.width + 12
                y: 12
                width: 200
                options: page.double_click_items
                manual_index: true
                current_index: page.api ? page.api.volume_double_click : 0
                onSelected: (index) => {
                    page.api.volume_double_click = index
                    page.api.changed()
                }
            }
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Destinations"
        }
        BoundCheckBox {
            objectName: "remember_dests"
            width: Math.max(right_col.width, implicitWidth)
            text: "Remember previously used destinations"
            value: page.api ? page.api.remember_dests : false
            onEdited: (state) => {
                page.api.remember_dests = state
                page.api.changed()
            }
        }
        IndentedHint {
            objectName: "destinations_hint"
            width: parent.width
            text: "Recent folders appear in each destination's menu."
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Settings file"
        }
        Item {
            width: parent.width
            height: 32
            Button {
                id: export_button
                objectName: "export"
                width: Math.max(110, Math.ceil(implicitWidth))
                text: "Export\u2026"
                onClicked: page.api.export_settings()
            }
            Button {
                objectName: "import"
                x: export_button.width + 12
                width: Math.max(110, Math.ceil(implicitWidth))
                text: "Import\u2026"
                onClicked: page.api.import_settings()
            }
        }
        Hint {
            objectName: "settings_file_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Back up or restore every setting as one JSON file."
        }
    }
}
