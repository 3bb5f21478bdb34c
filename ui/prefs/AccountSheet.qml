// The account sheet of the Preferences window: over the whole window a dimmed backdrop and a
// 640-px panel, as tall as its content and centred, in which one cloud account is added or
// changed. Header (cloud glyph, provider name, one line of instructions), the fields (address;
// bucket / path; key id; secret key; label), the error line while `account_error` is set, a
// divider, and the footer: where the secret key is stored, Cancel and Save.
//
// A pure view of the interface: every field writes its property on each keystroke. Save is
// enabled while address, bucket and key id are not empty (untrimmed) and, for a new account,
// the secret key too; it raises `account_save`, and the controller decides whether the sheet
// closes. Cancel writes `account_sheet_open` false; Escape does the same through the window.
// The backdrop and the panel swallow every press, so nothing beneath reacts and a click beside
// the panel closes nothing; Tab and Shift+Tab move the focus among the sheet's own controls only. The secret field is a password field: masked, never copied out,
// reported to assistive technology without its text; the interface empties it on closing.
import QtQuick
import Qt5Compat.GraphicalEffects
import Korvel

Rectangle {
    id: sheet
    required property PreferencesDialog api

    readonly property string provider_name: api && api.selected_provider >= 0
                                            && api.selected_provider < api.cloud_providers.length
                                            ? api.cloud_providers[api.selected_provider] : ""
    readonly property bool editing: api ? api.account_editing : false
    readonly property string secret_name: api ? api.secret_name : ""
    readonly property bool can_save: api ? api.account_address !== ""
                                           && api.account_bucket !== ""
                                           && api.account_key_id !== ""
                                           && (api.account_secret !== "" || api.account_editing)
                                         : false
    readonly property real form_height: form.y + form.height + 24
    readonly property real footer_height: Math.max(32, store_note.implicit) + 48
    readonly property real panel_height: form_height + 1 + footer_height

    width: 1040
    height: 780
    color: Theme.backdrop
    Accessible.ignored: true

    FocusFence { objectName: "focus_fence" }

    MouseArea {
        objectName: "backdrop_touch"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    // The shadow is cast by a bare copy of the panel, so the panel's content is drawn once.
    Rectangle {
        id: shadow_shape
        x: panel.x
        y: panel.y
        width: panel.width
        height: panel.height
        radius: 10
        color: Theme.surface
        visible: false
    }
    DropShadow {
        objectName: "sheet_shadow"
        anchors.fill: shadow_shape
        source: shadow_shape
        transparentBorder: true
        radius: Theme.shadow_small.blur
        samples: 2 * Theme.shadow_small.blur + 1
        color: Theme.shadow_small.color
        horizontalOffset: Theme.shadow_small.offset_x
        verticalOffset: Theme.shadow_small.offset_y
    }

    Rectangle {
        id: panel
        objectName: "sheet_panel"
        x: 200
        y: (780 - height) / 2
        width: 640
        height: sheet.panel_height
        radius: 10
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        MouseArea {
            objectName: "panel_touch"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Column {
            id: form
            objectName: "sheet_form"
            x: 32
            y: 32
            width: 576
            spacing: 8

            Item {
                id: header
                objectName: "sheet_header"
                width: parent.width
                height: Math.max(40, sheet_title.height + sheet_intro.height)

                Icon {
                    objectName: "sheet_icon"
                    width: 40
                    height: 40
                    source: "cloud"
                    color: Theme.text
                }
                HeadlineText {
                    id: sheet_title
                    objectName: "sheet_title"
                    x: 64
                    y: (header.height - height - sheet_intro.height) / 2
                    width: 512
                    height: Math.ceil(implicitHeight)
                    font_size: 15
                    text: sheet.provider_name
                }
                Hint {
                    id: sheet_intro
                    objectName: "sheet_intro"
                    x: 64
                    y: sheet_title.y + sheet_title.height
                    width: 512
                    height: Math.ceil(implicitHeight)
                    text: sheet.editing
                          ? "Change the account; leave the " + sheet.secret_name + " empty to keep it."
                          : "Connect to " + sheet.provider_name + " by entering your credentials."
                }
            }
            Item {
                width: parent.width
                height: 12
            }
            PrefsSectionTitle {
                objectName: "address_title"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: "Address"
            }
            TextField {
                objectName: "address_field"
                width: parent.width
                mono: true
                placeholder: "https://"
                text: sheet.api ? sheet.api.account_address : ""
                onEdited: (value) => { sheet.api.account_address = value }
            }
            Item {
                id: bucket_row
                objectName: "bucket_path_row"
                readonly property real title_height: Math.max(bucket_title.implicit,
                                                              path_title.implicit)
                readonly property real slash_width: Math.ceil(slash.implicitWidth)
                readonly property real column_width: (552 - slash_width) / 2
                width: parent.width
                height: title_height + 48

                Item {
                    objectName: "bucket_column"
                    y: 8
                    width: bucket_row.column_width
                    height: bucket_row.title_height + 40

                    PrefsSectionTitle {
                        id: bucket_title
                        readonly property real implicit: Math.ceil(implicitHeight)
                        objectName: "bucket_title"
                        width: parent.width
                        height: bucket_row.title_height
                        text: "Bucket"
                    }
                    TextField {
                        objectName: "bucket_field"
                        y: bucket_row.title_height + 8
                        width: Math.max(parent.width, 80)
                        placeholder: "Bucket name"
                        text: sheet.api ? sheet.api.account_bucket : ""
                        onEdited: (value) => { sheet.api.account_bucket = value }
                    }
                }
                BodyText {
                    id: slash
                    objectName: "bucket_path_slash"
                    x: bucket_row.column_width + 12
                    y: bucket_row.height - 36
                    width: bucket_row.slash_width
                    height: 32
                    vertical_alignment: Text.AlignBottom
                    text: "/"
                }
                Item {
                    objectName: "path_column"
                    x: bucket_row.column_width + bucket_row.slash_width + 24
                    y: 8
                    width: bucket_row.column_width
                    height: bucket_row.title_height + 40

                    PrefsSectionTitle {
                        id: path_title
                        readonly property real implicit: Math.ceil(implicitHeight)
                        objectName: "path_title"
                        width: parent.width
                        height: bucket_row.title_height
                        text: "Path"
                    }
                    TextField {
                        objectName: "path_field"
                        y: bucket_row.title_height + 8
                        width: Math.max(parent.width, 80)
                        placeholder: "Optional path"
                        text: sheet.api ? sheet.api.account_path : ""
                        onEdited: (value) => { sheet.api.account_path = value }
                    }
                }
            }
            PrefsSectionTitle {
                objectName: "key_id_title"
                width: parent.width
                height: Math.ceil(implicitHeight) + 8
                vertical_alignment: Text.AlignBottom
                text: sheet.api ? sheet.api.key_id_label : ""
            }
            TextField {
                objectName: "key_id_field"
                width: parent.width
                placeholder: sheet.api ? sheet.api.key_id_label : ""
                text: sheet.api ? sheet.api.account_key_id : ""
                onEdited: (value) => { sheet.api.account_key_id = value }
            }
            PrefsSectionTitle {
                objectName: "secret_title"
                width: parent.width
                height: Math.ceil(implicitHeight) + 8
                vertical_alignment: Text.AlignBottom
                text: sheet.api ? sheet.api.secret_label : ""
            }
            TextField {
                objectName: "secret_field"
                width: parent.width
                password: true
                placeholder: sheet.editing ? "Unchanged"
                                           : (sheet.api ? sheet.api.secret_placeholder : "")
                text: sheet.api ? sheet.api.account_secret : ""
                onEdited: (value) => { sheet.api.account_secret = value }
            }
            PrefsSectionTitle {
                objectName: "label_title"
                width: parent.width
                height: Math.ceil(implicitHeight) + 8
                vertical_alignment: Text.AlignBottom
                text: "Label"
            }
            Item {
                objectName: "label_row"
                width: parent.width
                height: 32

                TextField {
                    objectName: "label_field"
                    width: 288
                    placeholder: "Optional name"
                    text: sheet.api ? sheet.api.account_label : ""
                    onEdited: (value) => { sheet.api.account_label = value }
                }
            }
            Loader {
                objectName: "error_slot"
                active: sheet.api ? sheet.api.account_error !== "" : false
                visible: active
                width: parent.width
                sourceComponent: BodyText {
                    objectName: "account_error"
                    width: 576
                    height: Math.ceil(implicitHeight)
                    wrap: Text.WordWrap
                    color: Theme.danger
                    text: sheet.api ? sheet.api.account_error : ""
                }
            }
        }

        PrefsDivider {
            objectName: "sheet_divider"
            y: sheet.form_height
            width: 640
        }
        Item {
            id: footer
            objectName: "sheet_footer"
            y: sheet.form_height + 1
            width: 640
            height: sheet.footer_height

            Icon {
                objectName: "sheet_store_icon"
                x: 32
                y: (footer.height - 16) / 2
                width: 16
                height: 16
                source: "info"
                color: Theme.text_secondary
            }
            Hint {
                id: store_note
                readonly property real implicit: Math.ceil(implicitHeight)
                objectName: "sheet_store_note"
                x: 60
                y: 24
                width: 284
                height: footer.height - 48
                vertical_alignment: Text.AlignVCenter
                text: "The " + sheet.secret_name + " is stored in the "
                      + (sheet.api ? sheet.api.key_store_name : "")
                      + ". Connect checks the account when you need it."
            }
            Button {
                objectName: "sheet_cancel"
                x: 356
                y: 24
                width: 110
                text: "Cancel"
                onClicked: sheet.api.account_sheet_open = false
            }
            Button {
                objectName: "sheet_save"
                x: 478
                y: 24
                width: 130
                kind: "primary"
                text: "Save"
                enabled: sheet.can_save
                onClicked: if (sheet.can_save) sheet.api.account_save()
            }
        }
    }
}
