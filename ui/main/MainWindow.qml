// The main window (the view of AppWindow): menu bar with shortcuts; the banner across the top;
// below it the 240-px favourites sidebar and the main column with the 48-px tab bar (folder tabs
// packed left, the cloud pill at the right end) over the content area (the empty state, or the
// contact-sheet host while a folder is open); the 24-px status bar at the bottom; and the
// cloud-backup panel's place floating over the main column. A pure view of its AppWindow
// interface and of CloudState: optional parts exist only while their condition holds, and every
// click leaves through a callback with the row index at the moment of the click. The menu bar is
// the drawn one (Linux has no native menu bar); the menus' shortcuts are registered with the
// window, so they act whichever menu bar is shown.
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

    // The frame: banner, body (sidebar and main column) and status bar. Heights are the
    // banner's wrapped text, the status bar's fixed 24 px, and the rest for the body.
    ColumnLayout {
        objectName: "frame"
        anchors.fill: parent
        spacing: 0

        // Exists while the text is not empty (blank text included) and pushes the body down by
        // its wrapped height, which it keeps whatever the body would like.
        Loader {
            objectName: "banner_slot"
            active: win.api ? win.api.banner_text !== "" : false
            visible: active
            Layout.fillWidth: true
            Layout.minimumHeight: implicitHeight
            Layout.maximumHeight: implicitHeight
            sourceComponent: Banner {
                objectName: "banner"
                text: win.api.banner_text
            }
        }

        RowLayout {
            objectName: "body"
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Sidebar {
                id: sidebar
                objectName: "sidebar"
                Layout.preferredWidth: 240
                Layout.fillHeight: true
                favorites: win.api ? win.api.favorites : []
                can_add: win.has_tab
                sort_index: win.api ? win.api.favorites_sort : 0
                onAdd_favorite: win.api.add_favorite()
                onOpen_favorite: (index) => win.api.open_favorite(index)
                onRemove_favorite: (index) => win.api.remove_favorite(index)
                // The pick has already been written into sort_index (which ends the binding):
                // hand it to the window's property, bind again, and only then report it.
                onSort_changed: {
                    win.api.favorites_sort = sort_index
                    sort_index = Qt.binding(() => win.api ? win.api.favorites_sort : 0)
                    win.api.favorites_sort_changed()
                }
            }

            // The main column: tab bar over the content area, and the floating cloud-backup
            // panel over both, outside their layout.
            Item {
                id: main_column
                objectName: "main_column"
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    Rectangle {
                        id: tab_bar
                        objectName: "tab_bar"
                        color: Theme.window
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        Layout.minimumHeight: 48
                        Layout.maximumHeight: 48

                        RowLayout {
                            x: 12
                            y: 8
                            width: Math.max(0, tab_bar.width - 24)
                            height: 32
                            spacing: 4

                            // The tabs, packed to the left at their preferred widths; the strip
                            // takes the width the pill leaves and clips what does not fit, so
                            // the pill stays whole and clickable. Tabs wider than the strip
                            // scroll sideways with the wheel and by dragging; the active tab is
                            // scrolled into view whenever it changes, a tab opens or the strip
                            // changes width.
                            Item {
                                id: tab_strip
                                objectName: "tab_strip"
                                clip: true
                                Layout.fillWidth: true
                                Layout.minimumWidth: 0
                                Layout.preferredHeight: 32

                                // The left edge of tab `i` in the row: the preferred widths
                                // before it and their spacing, independent of when the row is
                                // laid out.
                                function tab_left(i) {
                                    let x = 0
                                    for (let k = 0; k < i; ++k) {
                                        const t = tab_repeater.itemAt(k)
                                        if (t) x += Math.ceil(t.implicitWidth) + tab_row.spacing
                                    }
                                    return x
                                }
                                function reveal_active() {
                                    const i = win.api ? win.api.active_tab : -1
                                    const t = tab_repeater.itemAt(i)
                                    if (!t) return
                                    const left = tab_left(i)
                                    const right = left + Math.ceil(t.implicitWidth)
                                    let x = tab_flick.contentX
                                    if (right > x + tab_flick.width) x = right - tab_flick.width
                                    if (left < x) x = left
                                    tab_flick.contentX = Math.max(0, Math.min(x, tab_flick.max_x))
                                }
                                function scroll_by(dx) {
                                    tab_flick.contentX = Math.max(0, Math.min(tab_flick.contentX + dx, tab_flick.max_x))
                                }

                                Flickable {
                                    id: tab_flick
                                    objectName: "tab_flick"
                                    readonly property real max_x: Math.max(0, contentWidth - width)
                                    anchors.fill: parent
                                    contentWidth: tab_row.implicitWidth
                                    contentHeight: 32
                                    flickableDirection: Flickable.HorizontalFlick
                                    boundsBehavior: Flickable.StopAtBounds
                                    interactive: contentWidth > width
                                    onWidthChanged: Qt.callLater(tab_strip.reveal_active)
                                    onMax_xChanged: if (contentX > max_x) contentX = max_x

                                    RowLayout {
                                        id: tab_row
                                        objectName: "tab_row"
                                        width: implicitWidth
                                        height: 32
                                        spacing: 4
                                        onImplicitWidthChanged: Qt.callLater(tab_strip.reveal_active)

                                        Repeater {
                                            id: tab_repeater
                                            model: win.api ? win.api.tabs : 0
                                            Tab {
                                                required property var modelData
                                                required property int index
                                                objectName: "tab_" + index
                                                // Whole pixels, so every tab starts on a pixel.
                                                Layout.preferredWidth: Math.ceil(implicitWidth)
                                                Layout.minimumWidth: Math.ceil(implicitWidth)
                                                title: modelData.title
                                                path: modelData.path
                                                color_slot: modelData.color
                                                active: win.api ? index === win.api.active_tab : false
                                                onSelect: win.api.select_tab(index)
                                                onClose: win.api.close_tab(index)
                                                onReveal: win.api.reveal_tab(index)
                                            }
                                        }
                                    }
                                }
                                // Over the tabs, for the wheel only: presses and hovering reach
                                // the tabs beneath. Either wheel direction scrolls sideways.
                                MouseArea {
                                    objectName: "tab_wheel"
                                    anchors.fill: parent
                                    acceptedButtons: Qt.NoButton
                                    onWheel: (wheel) => {
                                        const d = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0
                                            ? (wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.pixelDelta.y)
                                            : (wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y) / 2
                                        wheel.accepted = tab_flick.interactive
                                        if (wheel.accepted) tab_strip.scroll_by(-d)
                                    }
                                }
                                Connections {
                                    target: win.api
                                    function onActive_tab_changed() { Qt.callLater(tab_strip.reveal_active) }
                                }
                            }

                            Loader {
                                objectName: "pill_slot"
                                active: CloudState.notice_shown
                                visible: active
                                Layout.preferredWidth: Math.ceil(implicitWidth)
                                Layout.minimumWidth: Math.ceil(implicitWidth)
                                Layout.maximumWidth: Math.ceil(implicitWidth)
                                Layout.preferredHeight: 32
                                sourceComponent: CloudPill {
                                    objectName: "cloud_pill"
                                }
                            }
                        }
                    }

                    // The content area: the empty state while no folder is open, otherwise the
                    // contact-sheet host, which lives from the first open tab to the last close.
                    Item {
                        objectName: "content"
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        Loader {
                            objectName: "empty_slot"
                            anchors.fill: parent
                            active: win.api ? win.api.tabs.count === 0 : true
                            sourceComponent: EmptyState {
                                objectName: "empty_state"
                                title: "No project open"
                                message: "Ingest a card (File › Ingest…) or open a folder (File › Open Folder…)."
                            }
                        }
                        Loader {
                            objectName: "sheet_host"
                            anchors.fill: parent
                            active: win.api ? win.api.tabs.count > 0 : false
                            // The host gives the sheet its place and size only; the sheet
                            // exchanges everything else through SheetState.
                            sourceComponent: ContactSheet {
                                objectName: "sheet"
                            }
                        }
                    }
                }

                // The cloud-backup panel's place: the right-hand 380 px below the tab bar, down
                // to the status bar, drawn over the content without changing its layout.
                Loader {
                    objectName: "cloud_panel_slot"
                    active: CloudState.panel_open
                    x: main_column.width - 380
                    y: 48
                    width: 380
                    height: Math.max(0, main_column.height - 48)
                    sourceComponent: CloudBackupPanel {
                        objectName: "cloud_panel"
                    }
                }
            }
        }

        StatusBar {
            objectName: "status_bar"
            text: win.api ? win.api.status_text : ""
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            Layout.minimumHeight: 24
            Layout.maximumHeight: 24
        }
    }
}
