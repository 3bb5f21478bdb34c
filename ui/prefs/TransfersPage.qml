// The Transfers page of the Preferences window (tab 2). Left column: moving on the same volume,
// the checksums and the transfer logs; right column: the Verification card with the three modes,
// then the override of the verification for sources whose names match.
//
// Every control shows a root property of `api`; an edit writes the property and then raises
// `changed`. While `checksums_required` is true the checksum box is a locked, checked and
// disabled copy; the editable one, bound to `checksums`, comes back when the requirement goes,
// showing the user's own choice, which the swap never changes. Columns of 472 px at x 32 and
// 536 from y 24; the card has 24 px of padding; the hints wrap at 448, 400 and 472 px.
import QtQuick
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    readonly property bool checksums_required: api ? api.checksums_required : true
    readonly property var modes: ["Transfer", "Source", "Source and destination"]

    implicitWidth: 1040
    // The height the two columns need at this width, with the paddings (24 above, 32 below).
    implicitHeight: Math.max(left_col.height, right_col.height) + 56

    Column {
        id: left_col
        objectName: "left_column"
        x: 32
        y: 24
        width: 472
        spacing: 4

        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Transfer"
        }
        BoundCheckBox {
            objectName: "move_same_volume"
            // The column's width, wrapped: the label never runs under the card beside it.
            width: left_col.width
            wraps: true
            text: "Move instead of copy when source and destination are on the same volume"
            value: page.api ? page.api.move_same_volume : false
            onEdited: (state) => {
                page.api.move_same_volume = state
                page.api.changed()
            }
        }
        IndentedHint {
            objectName: "move_hint"
            width: parent.width
            text: "Originals leave the source. Never with a Backup destination; leave off for camera cards."
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Checksum"
        }
        Loader {
            id: checksum_box
            objectName: "checksum_slot"
            sourceComponent: page.checksums_required ? locked_box : editable_box
        }
        IndentedHint {
            objectName: "checksum_hint"
            width: parent.width
            text: page.checksums_required
                  ? "Read from the source files; the verification or ASC MHL needs them."
                  : "Read from the source files; stored in transfer logs and MHLs."
        }
        DividerGap { width: parent.width }
        PrefsSectionTitle {
            width: parent.width
            height: Math.ceil(implicitHeight)
            text: "Paper trail"
        }
        Item {
            id: log_row
            objectName: "log_row"
            width: parent.width
            height: Math.max(32, Math.ceil(log_label.implicitHeight))

            BoundCheckBox {
                id: include_logs
                objectName: "include_logs"
                width: Math.ceil(implicitWidth)
                text: "Include transfer logs"
                value: page.api ? page.api.include_logs : false
                onEdited: (state) => {
                    page.api.include_logs = state
                    page.api.changed()
                }
            }
            Dropdown {
                id: log_format
                objectName: "log_format"
                x: include_logs.width + 12
                width: 140
                options: ["ASC MHL", "CSV"]
                enabled: page.api ? page.api.include_logs : false
                manual_index: true
                current_index: page.api ? page.api.log_format : 0
                onSelected: (index) => {
                    page.api.log_format = index
                    page.api.changed()
                }
            }
            PrefsLabel {
                id: log_label
                objectName: "log_label"
                x: log_format.x + log_format.width + 12
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), log_row.width - x))
                height: log_row.height
                enabled: page.api ? page.api.include_logs : false
                text: "on each destination"
            }
        }
        IndentedHint {
            objectName: "log_hint"
            width: parent.width
            text: (page.api && page.api.log_format === 0 ? "In an ascmhl folder in the destination. "
                                                         : "In a Transfer logs folder in the destination. ")
                  + "Transfer logs are always saved on this computer as well."
        }
    }

    Component {
        id: locked_box
        CheckBox {
            objectName: "checksums_locked"
            width: Math.max(left_col.width, implicitWidth)
            text: "Generate XXH64BE checksums"
            checked: true
            enabled: false
        }
    }
    Component {
        id: editable_box
        BoundCheckBox {
            objectName: "checksums_editable"
            width: Math.max(left_col.width, implicitWidth)
            text: "Generate XXH64BE checksums"
            value: page.api ? page.api.checksums : false
            onEdited: (state) => {
                page.api.checksums = state
                page.api.changed()
            }
        }
    }

    Column {
        id: right_col
        objectName: "right_column"
        x: left_col.x + left_col.width + 32
        y: 24
        width: page.width - 32 - x
        spacing: 16

        Rectangle {
            id: card
            objectName: "verification_card"
            width: parent.width
            height: card_rows.height + 48
            radius: 10
            color: Theme.popup
            border.width: 1
            border.color: Theme.border

            Column {
                id: card_rows
                x: 24
                y: 24
                width: card.width - 48
                spacing: 4

                PrefsSectionTitle {
                    objectName: "verification_title"
                    width: parent.width
                    height: Math.ceil(implicitHeight)
                    text: "Verification"
                }
                RadioButton {
                    objectName: "verification_0"
                    width: Math.max(card_rows.width, implicitWidth)
                    text: page.modes[0]
                    checked: page.api ? page.api.verification === 0 : false
                    onClicked: {
                        page.api.verification = 0
                        page.api.changed()
                    }
                }
                IndentedHint {
                    objectName: "verification_hint_0"
                    width: parent.width
                    text: "Compares file sizes of sources and destinations. Fastest. Do not use it if you plan to erase your sources."
                }
                Item {
                    width: parent.width
                    height: 8
                }
                RadioButton {
                    objectName: "verification_1"
                    width: Math.max(card_rows.width, implicitWidth)
                    text: page.modes[1]
                    checked: page.api ? page.api.verification === 1 : false
                    onClicked: {
                        page.api.verification = 1
                        page.api.changed()
                    }
                }
                IndentedHint {
                    objectName: "verification_hint_1"
                    width: parent.width
                    text: "Reads every source file a second time and compares checksums, to rule out read errors. Destinations are verified by file size."
                }
                Item {
                    width: parent.width
                    height: 8
                }
                Item {
                    id: default_row
                    objectName: "default_row"
                    width: parent.width
                    height: Math.max(28, badge.height)

                    RadioButton {
                        id: default_mode
                        objectName: "verification_2"
                        width: Math.ceil(implicitWidth)
                        text: page.modes[2]
                        checked: page.api ? page.api.verification === 2 : false
                        onClicked: {
                            page.api.verification = 2
                            page.api.changed()
                        }
                    }
                    Rectangle {
                        id: badge
                        objectName: "default_badge"
                        x: default_mode.width + 12
                        y: (default_row.height - height) / 2
                        width: Math.ceil(badge_text.implicitWidth) + 24
                        height: Math.ceil(badge_text.implicitHeight) + 4
                        radius: height / 2
                        color: Theme.accent_soft
                        border.width: 1
                        border.color: Theme.accent

                        CaptionText {
                            id: badge_text
                            x: 12
                            y: 2
                            width: Math.ceil(implicitWidth)
                            height: Math.ceil(implicitHeight)
                            color: Theme.accent
                            text: "Default"
                        }
                    }
                }
                IndentedHint {
                    objectName: "verification_hint_2"
                    width: parent.width
                    text: "Reads back every copy and compares its checksum with the source's. Typically takes twice as long as Transfer verification."
                }
                Item {
                    width: parent.width
                    height: 16
                }
                Item {
                    id: eject_row
                    objectName: "eject_row"
                    width: parent.width
                    height: Math.max(16, Math.ceil(eject_note.implicitHeight))

                    Icon {
                        objectName: "eject_icon"
                        width: 16
                        height: 16
                        source: "note_info"
                        color: Theme.text_secondary
                    }
                    Hint {
                        id: eject_note
                        objectName: "eject_note"
                        x: 16 + 8
                        width: Math.max(0, eject_row.width - x)
                        height: eject_row.height
                        text: "Eject is offered only after the chosen verification succeeds. This is the default for Transfer options; each transfer can change it."
                    }
                }
            }
        }
        Item {
            id: override_row
            objectName: "override_row"
            width: parent.width
            height: Math.max(32, Math.ceil(override_label.implicitHeight))

            BoundCheckBox {
                id: always_use
                objectName: "override_verification"
                width: Math.ceil(implicitWidth)
                text: "Always use"
                value: page.api ? page.api.override_verification : false
                onEdited: (state) => {
                    page.api.override_verification = state
                    page.api.changed()
                }
            }
            Dropdown {
                id: override_mode
                objectName: "override_mode"
                x: always_use.width + 12
                width: 200
                options: page.modes
                enabled: page.api ? page.api.override_verification : false
                manual_index: true
                current_index: page.api ? page.api.override_mode : 0
                onSelected: (index) => {
                    page.api.override_mode = index
                    page.api.changed()
                }
            }
            PrefsLabel {
                id: override_label
                objectName: "override_label"
                x: override_mode.x + override_mode.width + 12
                width: Math.max(0, Math.min(Math.ceil(implicitWidth), override_row.width - x))
                height: override_row.height
                enabled: page.api ? page.api.override_verification : false
                text: "when source names match\u2026"
                // Read in full where the row is narrow: it wraps, and the row grows with it.
                wrap: Text.WordWrap
                overflow: Text.ElideNone
            }
        }
        TextField {
            objectName: "override_names"
            width: Math.max(right_col.width, 80)
            mono: true
            placeholder: "EOS_DIGITAL;UNTITLED;A*_*"
            enabled: page.api ? page.api.override_verification : false
            text: page.api ? page.api.override_names : ""
            onEdited: (value) => {
                page.api.override_names = value
                page.api.changed()
            }
        }
        Hint {
            objectName: "override_hint"
            width: parent.width
            height: Math.ceil(implicitHeight)
            enabled: page.api ? page.api.override_verification : false
            text: "Separate names with semicolons. * matches any text."
        }
    }
}
