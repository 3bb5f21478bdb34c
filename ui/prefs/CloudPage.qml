// The Cloud page of the Preferences window (tab 3). Left, a 230-px column with the provider list
// (rows 38.4 high, 4 apart, from y hP + 36); a 1-px rule; right, the selected provider's
// accounts and the upload options in a column 32 in from both sides (W = 745), 8 apart from
// y 24: title, hint, the accounts table, the four account buttons, the Uploads section and the
// note on where keys are kept.
//
// The accounts table is fixed at 200: the header (tallest heading + 24), a rule, then rows of 40,
// or the 120-px note while there are none. Header and rows are clipped to the frame's rounded
// outline; the rows scroll under the fixed header, so every account can be reached however many
// there are.
//
// A pure view: the selection is `selected_account` of the interface (one past the end, or -1,
// counts as none), every action a callback with that row. The third button reads "Disconnect"
// for a connected row and is disabled while the row is "Connecting…"; Edit… and Remove stay
// enabled then. `include_xmp` is written, then `changed` is raised.
import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel

Item {
    id: page
    required property PreferencesDialog api

    // Bumped whenever a record of `cloud_rows` changes, so that what is read of the selected
    // record follows it.
    property int rows_revision: 0
    readonly property int row_count: api ? api.cloud_rows.count : 0
    readonly property var selected_row: {
        rows_revision
        const r = has_selection ? api.cloud_rows.get(api.selected_account) : null
        return r ? r : null
    }
    readonly property bool has_selection: api ? api.selected_account >= 0
                                                && api.selected_account < row_count : false
    readonly property bool selected_connected: has_selection && selected_row !== null
                                               && selected_row.connected
    readonly property bool selected_connecting: has_selection && selected_row !== null
                                                && selected_row.status === "Connecting\u2026"
    readonly property string provider_name: api && api.selected_provider >= 0
                                            && api.selected_provider < api.cloud_providers.length
                                            ? api.cloud_providers[api.selected_provider] : ""
    readonly property real content_width: accounts_column.width - 64

    implicitWidth: 1040
    // The height the taller column needs at this width: the providers' rows (38.4 high, 4 apart)
    // with their paddings (24 above, 12 below), the accounts column with its own (24 and 24).
    implicitHeight: Math.max(
        providers_heading.y + providers_heading.height + provider_rows.count * 42.4 + 12,
        column.y + column.height + 24)

    Connections {
        target: page.api ? page.api.cloud_rows : null
        function onDataChanged() { page.rows_revision++ }
        function onModelReset() { page.rows_revision++ }
        function onRowsInserted() { page.rows_revision++ }
        function onRowsRemoved() { page.rows_revision++ }
    }

    Item {
        id: providers_column
        objectName: "providers_column"
        width: 230
        height: page.height

        BodyText {
            id: providers_heading
            objectName: "providers_heading"
            x: 12
            y: 24
            width: 206
            height: Math.ceil(implicitHeight) + 8
            color: Theme.text_secondary
            text: "Providers"
        }
        Repeater {
            id: provider_rows
            objectName: "provider_list"
            model: page.api ? page.api.cloud_providers : []
            ProviderRow {
                required property string modelData
                objectName: "provider_" + index
                api: page.api
                provider: modelData
                x: 12
                y: providers_heading.y + providers_heading.height + 4 + 42.4 * index
            }
        }
    }
    Rectangle {
        objectName: "column_rule"
        x: 230
        width: 1
        height: page.height
        color: Theme.border
        border.width: 0
    }
    Item {
        id: accounts_column
        objectName: "accounts_column"
        x: 231
        width: page.width - 231
        height: page.height

        Column {
            id: column
            x: 32
            y: 24
            width: page.content_width
            spacing: 8

            HeadlineText {
                objectName: "provider_title"
                width: parent.width
                height: Math.ceil(implicitHeight)
                font_size: 15
                text: page.provider_name
            }
            Hint {
                objectName: "provider_hint"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: "Upload a copy to a bucket after the local transfer."
            }
            Item {
                width: parent.width
                height: 16
            }
            PrefsSectionTitle {
                objectName: "accounts_title"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: "Accounts"
            }
            Rectangle {
                id: table
                objectName: "accounts_table"
                width: parent.width
                height: 200
                radius: 10
                color: Theme.popup
                border.width: 0

                // What lies inside the border, masked to the frame's inner rounded outline. The
                // software renderer runs no shader effects: there the box is clipped square and
                // the border, drawn over it, still closes the frame.
                Item {
                    id: clip_box
                    objectName: "accounts_clip"
                    width: table.width
                    height: 200
                    clip: true
                    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: OpacityMask {
                        maskSource: Rectangle {
                            width: clip_box.width
                            height: clip_box.height
                            color: "transparent"
                            Rectangle {
                                x: 1
                                y: 1
                                width: clip_box.width - 2
                                height: clip_box.height - 2
                                radius: 9
                                color: "black"
                            }
                        }
                    }

                    Item {
                        id: header
                        objectName: "accounts_header"
                        readonly property real inner: Math.max(0, width - 52)
                        width: parent.width
                        height: Math.ceil(Math.max(label_heading.implicitHeight,
                                                   bucket_heading.implicitHeight,
                                                   status_heading.implicitHeight)) + 24

                        BodyText {
                            id: label_heading
                            objectName: "label_heading"
                            x: 16
                            y: 12
                            width: header.inner * 0.3
                            height: header.height - 24
                            color: Theme.text_secondary
                            text: "Label"
                        }
                        BodyText {
                            id: bucket_heading
                            objectName: "bucket_heading"
                            x: label_heading.x + label_heading.width + 12
                            y: 12
                            width: header.inner - label_heading.width - status_heading.width
                            height: header.height - 24
                            color: Theme.text_secondary
                            text: "Bucket / path"
                        }
                        BodyText {
                            id: status_heading
                            objectName: "status_heading"
                            x: bucket_heading.x + bucket_heading.width + 12
                            y: 12
                            width: header.inner * 0.26
                            height: header.height - 24
                            color: Theme.text_secondary
                            text: "Status"
                        }
                    }
                    Rectangle {
                        objectName: "header_rule"
                        y: header.height
                        width: parent.width
                        height: 1
                        color: Theme.border
                        border.width: 0
                    }
                    Flickable {
                        id: rows_view
                        objectName: "account_rows"
                        y: header.height + 1
                        width: parent.width
                        height: Math.max(0, 200 - y)
                        clip: true
                        contentWidth: width
                        contentHeight: page.row_count * 40
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: contentHeight > height
                        // Fewer rows than before: the view keeps within them.
                        onContentHeightChanged: {
                            const end = Math.max(0, contentHeight - height)
                            if (contentY > end) contentY = end
                        }

                        Repeater {
                            objectName: "account_list"
                            model: page.api ? page.api.cloud_rows : null
                            AccountRow {
                                required property var modelData
                                objectName: "account_" + index
                                api: page.api
                                row_data: modelData
                                y: 40 * index
                                width: rows_view.width
                            }
                        }
                    }
                    Loader {
                        objectName: "no_accounts_slot"
                        active: page.row_count === 0
                        y: header.height + 1
                        width: parent.width
                        height: 120
                        sourceComponent: BodyText {
                            objectName: "no_accounts_note"
                            width: parent ? parent.width : 0
                            height: 120
                            horizontal_alignment: Text.AlignHCenter
                            color: Theme.text_secondary
                            text: "No accounts yet. Add\u2026 connects a bucket."
                        }
                    }
                }
                Rectangle {
                    objectName: "accounts_border"
                    anchors.fill: parent
                    radius: 10
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.border
                }
            }
            Item {
                id: buttons
                objectName: "account_buttons"
                width: parent.width
                height: 40

                Button {
                    id: add_button
                    objectName: "add_account"
                    y: 8
                    width: Math.max(110, Math.ceil(implicitWidth - 32))
                    text: "Add\u2026"
                    onClicked: page.api.account_add()
                }
                Button {
                    id: edit_button
                    objectName: "edit_account"
                    x: add_button.x + add_button.width + 12
                    y: 8
                    width: Math.max(110, Math.ceil(implicitWidth - 32))
                    text: "Edit\u2026"
                    enabled: page.has_selection
                    onClicked: page.api.account_edit(page.api.selected_account)
                }
                Button {
                    id: connect_button
                    objectName: "connect_account"
                    x: edit_button.x + edit_button.width + 12
                    y: 8
                    width: Math.max(130, Math.ceil(implicitWidth - 32))
                    text: page.selected_connected ? "Disconnect" : "Connect"
                    enabled: page.has_selection && !page.selected_connecting
                    onClicked: {
                        if (page.selected_connected) {
                            page.api.account_disconnect(page.api.selected_account)
                        } else {
                            page.api.account_connect(page.api.selected_account)
                        }
                    }
                }
                PrefsTextButton {
                    objectName: "remove_account"
                    x: connect_button.x + connect_button.width + 12
                    y: 8
                    width: Math.ceil(implicitWidth)
                    text: "Remove"
                    enabled: page.has_selection
                    onClicked: page.api.account_remove(page.api.selected_account)
                }
            }
            Item {
                width: parent.width
                height: 12
            }
            PrefsDivider {
                objectName: "uploads_divider"
                width: parent.width
            }
            Item {
                width: parent.width
                height: 12
            }
            PrefsSectionTitle {
                objectName: "uploads_title"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: "Uploads"
            }
            BoundCheckBox {
                objectName: "include_xmp"
                width: Math.max(column.width, implicitWidth)
                text: "Include XMP sidecars"
                value: page.api ? page.api.include_xmp : false
                onEdited: (state) => {
                    page.api.include_xmp = state
                    page.api.changed()
                }
            }
            Hint {
                objectName: "uploads_help"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: "Connected accounts appear as cloud drives under the Ingest window's Volumes: drop one on Backup. Uploads run in the background after the local copy is verified, and each is checked against its XXH64 checksum before it is marked complete. A disconnected account's uploads wait."
            }
            Item {
                width: parent.width
                height: 12
            }
            Item {
                id: key_line
                objectName: "key_store_line"
                width: parent.width
                height: Math.max(16, key_note.height)

                Icon {
                    objectName: "key_store_icon"
                    width: 16
                    height: 16
                    source: "info"
                    color: Theme.text_secondary
                }
                Hint {
                    id: key_note
                    objectName: "key_store_note"
                    x: 24
                    width: Math.max(0, key_line.width - 24)
                    height: Math.ceil(implicitHeight)
                    text: "Keys are stored in the " + (page.api ? page.api.key_store_name : "")
                          + ", never in settings.json."
                }
            }
        }
    }
}
