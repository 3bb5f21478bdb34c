// The Preferences window (the view of PreferencesDialog), fixed at 1040 × 780: the strip of eight
// tabs (80 px), a divider, the page area (y 81, 634 high), a divider and the bottom bar (y 716,
// 64 high) with "Reset to defaults", Cancel, Apply and OK; the account sheet lies over all of it
// while `account_sheet_open`.
//
// One Loader per page, active only while its tab is current, so a page is built anew on each
// visit and keeps nothing of its own. A tab outside 0..7 shows no page, selects no tab and gives
// an empty title. The window is one focus scope: Escape that no control took closes an open
// sheet, else it raises `cancel`. Tab goes round the window's controls: the scope itself is no
// tab stop (a scope reached by Tab hands the focus back to the control that last held it, so
// Tab after OK would stay on OK). A pure view: the controller decides everything, `dirty`
// included, through the interface.
import QtQuick
import Korvel

Window {
    id: win
    required property PreferencesDialog api

    title: api ? api.current_tab_title : ""
    width: 1040
    height: 780
    minimumWidth: 1040
    maximumWidth: 1040
    minimumHeight: 780
    maximumHeight: 780
    color: Theme.window

    FocusScope {
        id: scope
        objectName: "focus_scope"
        anchors.fill: parent
        focus: true

        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Escape) {
                event.accepted = false
                return
            }
            event.accepted = true
            if (win.api.account_sheet_open) win.api.account_sheet_open = false
            else win.api.cancel()
        }

        // A click on no control gives the keyboard focus back to the window.
        MouseArea {
            anchors.fill: parent
            onPressed: scope.forceActiveFocus(Qt.MouseFocusReason)
        }

        Item {
            id: strip
            objectName: "tab_strip"
            width: parent.width
            height: 80

            Row {
                x: (strip.width - width) / 2
                y: 12
                spacing: 4
                Repeater {
                    model: win.api ? win.api.tab_labels : []
                    ToolbarTab {
                        required property int index
                        required property string modelData
                        objectName: "tab_" + index
                        text: modelData
                        icon: index < win.api.tab_icons.length ? win.api.tab_icons[index] : ""
                        selected: index === win.api.current_tab
                        onClicked: win.api.current_tab = index
                    }
                }
            }
        }
        PrefsDivider {
            objectName: "top_divider"
            y: strip.height
            width: parent.width
        }
        Rectangle {
            id: page_area
            objectName: "page_area"
            y: strip.height + 1
            width: parent.width
            height: parent.height - y - 1 - bar.height
            color: Theme.surface
            border.width: 0

            Repeater {
                model: [general, templates, transfers, cloud, metadata, contact_sheet, files,
                        color_profiles]
                Loader {
                    required property int index
                    required property var modelData
                    objectName: "page_" + index
                    width: page_area.width
                    height: win.api ? win.api.page_height : 0
                    active: win.api ? win.api.current_tab === index : false
                    sourceComponent: modelData
                }
            }
        }
        PrefsDivider {
            objectName: "bottom_divider"
            y: bar.y - 1
            width: parent.width
        }
        Item {
            id: bar
            objectName: "bottom_bar"
            y: parent.height - height
            width: parent.width
            height: 64

            PrefsTextButton {
                objectName: "reset"
                x: 24
                y: 16
                width: Math.ceil(implicitWidth)
                text: "Reset to defaults"
                onClicked: win.api.reset_tab(win.api.current_tab)
            }
            Button {
                objectName: "cancel"
                x: apply.x - 12 - width
                y: 16
                width: 88
                text: "Cancel"
                onClicked: win.api.cancel()
            }
            Button {
                id: apply
                objectName: "apply"
                x: ok.x - 12 - width
                y: 16
                width: 88
                text: "Apply"
                enabled: win.api ? win.api.dirty : false
                onClicked: win.api.apply()
            }
            Button {
                id: ok
                objectName: "ok"
                x: bar.width - 24 - width
                y: 16
                width: 88
                text: "OK"
                kind: "primary"
                onClicked: win.api.ok()
            }
        }

        Loader {
            objectName: "sheet_slot"
            width: parent.width
            height: parent.height
            active: win.api ? win.api.account_sheet_open : false
            sourceComponent: account_sheet
        }
    }

    Component {
        id: general
        GeneralPage { api: win.api }
    }
    Component {
        id: templates
        TemplatesPage { api: win.api }
    }
    Component {
        id: transfers
        TransfersPage { api: win.api }
    }
    Component {
        id: cloud
        CloudPage { api: win.api }
    }
    Component {
        id: metadata
        MetadataPage { api: win.api }
    }
    // The places of the Contact sheet, Files & cache and Color Profiles pages, which come with
    // their own views.
    Component {
        id: contact_sheet
        ContactSheetPage { api: win.api }
    }
    Component {
        id: files
        FilesCachePage { api: win.api }
    }
    Component {
        id: color_profiles
        ColorProfilesPage { api: win.api }
    }
    Component {
        id: account_sheet
        AccountSheet { api: win.api }
    }
}
