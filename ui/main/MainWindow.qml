// The main window (the view of AppWindow): menu bar with shortcuts, banner, empty state and
// status bar. A pure view of its AppWindow interface; the contact sheet and the cloud panel
// arrive with their own views. The menu bar is the drawn one (Linux has no native menu bar); the
// menus' shortcuts are registered with the window, so they act whichever menu bar is shown.
import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Korvel

C.ApplicationWindow {
    id: win
    required property AppWindow api

    readonly property bool has_tab: api ? api.active_tab >= 0 : false

    title: "Korvel"
    width: 1520
    height: 900
    minimumWidth: 800
    minimumHeight: 500
    color: Theme.window
    font.pixelSize: 13

    menuBar: AppMenuBar {
        objectName: "menu_bar"
        AppMenu {
            objectName: "menubar_file"
            title: "File"
            C.Action {
                objectName: "menu_ingest"
                text: "Ingest…"
                shortcut: "Ctrl+I"
                onTriggered: win.api.open_ingest()
            }
            C.Action {
                objectName: "menu_open_folder"
                text: "Open Folder…"
                shortcut: "Ctrl+O"
                onTriggered: win.api.open_folder()
            }
            AppMenuSeparator {}
            C.Action {
                objectName: "menu_close_tab"
                text: "Close Tab"
                enabled: win.has_tab
                onTriggered: win.api.close_tab(win.api.active_tab)
            }
            AppMenuSeparator {}
            C.Action {
                objectName: "menu_quit"
                text: "Quit"
                // The Quit role's platform shortcut (Ctrl+Q here, Command-Q where Ctrl means it).
                shortcut: "Ctrl+Q"
                onTriggered: win.api.quit()
            }
        }
        AppMenu {
            objectName: "menubar_edit"
            title: "Edit"
            C.Action {
                objectName: "menu_select_all"
                text: "Select All"
                enabled: win.has_tab
                onTriggered: win.api.select_all(true)
            }
            C.Action {
                objectName: "menu_deselect_all"
                text: "Deselect All"
                enabled: win.has_tab
                onTriggered: win.api.select_all(false)
            }
            AppMenuSeparator {}
            C.Action {
                objectName: "menu_delete"
                text: SheetState.delete_caption
                enabled: win.has_tab && SheetState.selected_count > 0
                onTriggered: SheetState.delete_selected()
            }
        }
        AppMenu {
            objectName: "menubar_image"
            title: "Image"
            C.Action {
                objectName: "menu_rotate_left"
                text: "Rotate Left"
                enabled: win.has_tab && SheetState.current_is_photo
                onTriggered: win.api.rotate_current(-1)
            }
            C.Action {
                objectName: "menu_rotate_right"
                text: "Rotate Right"
                enabled: win.has_tab && SheetState.current_is_photo
                onTriggered: win.api.rotate_current(1)
            }
        }
        AppMenu {
            objectName: "menubar_audio_video"
            title: "Audio-Video"
            C.Action {
                objectName: "menu_export_resolve"
                text: "Export Metadata for Resolve…"
                enabled: win.has_tab
                onTriggered: win.api.export_resolve()
            }
        }
        AppMenu {
            objectName: "menubar_view"
            title: "View"
            C.Action {
                objectName: "menu_show_all"
                text: "Show All"
                checkable: true
                checked: SheetState.selection_filter_all
                enabled: win.has_tab
                onTriggered: win.show_filter(0)
            }
            C.Action {
                objectName: "menu_show_selected"
                text: "Show Selected"
                checkable: true
                checked: SheetState.selection_filter_selected
                enabled: win.has_tab
                onTriggered: win.show_filter(1)
            }
            C.Action {
                objectName: "menu_show_unselected"
                text: "Show Unselected"
                checkable: true
                checked: SheetState.selection_filter_unselected
                enabled: win.has_tab
                onTriggered: win.show_filter(2)
            }
            AppMenuSeparator {}
            C.Action {
                objectName: "menu_thumbnail_text"
                text: "Thumbnail Text…"
                onTriggered: win.api.open_preferences(5)
            }
        }
        AppMenu {
            objectName: "menubar_tools"
            title: "Tools"
            C.Action {
                objectName: "menu_settings"
                text: "Options…"
                shortcut: "Ctrl+,"
                onTriggered: win.api.open_preferences(-1)
            }
        }
        AppMenu {
            objectName: "menubar_window"
            title: "Window"
            C.Action {
                objectName: "menu_cloud"
                text: CloudState.panel_open ? "Hide Cloud Backup" : "Show Cloud Backup"
                onTriggered: CloudState.toggle_panel()
            }
        }
        AppMenu {
            objectName: "menubar_help"
            title: "Help"
            C.Action {
                objectName: "menu_about"
                text: "About Korvel"
                onTriggered: win.api.open_about()
            }
        }
    }

    // The View menu's filter items: the flags are set here (and by the controller), then the
    // contact sheet is told once.
    function show_filter(which) {
        SheetState.selection_filter = which
        SheetState.selection_filter_all = which === 0
        SheetState.selection_filter_selected = which === 1
        SheetState.selection_filter_unselected = which === 2
        SheetState.view_changed()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Banner {
            objectName: "banner"
            visible: win.api ? win.api.banner_text !== "" : false
            text: win.api ? win.api.banner_text : ""
            Layout.fillWidth: true
        }
        EmptyState {
            objectName: "empty_state"
            visible: win.api ? win.api.tabs.count === 0 : true
            title: "No project open"
            message: "Ingest a card (File › Ingest…) or open a folder (File › Open Folder…)."
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Item {
            visible: win.api ? win.api.tabs.count > 0 : false
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        StatusBar {
            objectName: "status_bar"
            text: win.api ? win.api.status_text : ""
            Layout.fillWidth: true
        }
    }
}
