// The Ingest window (the view of IngestDialog): one page with the header and job line, the
// Sources, Volumes and Destinations columns, the Transfer preview panel and the footer with
// "Transfer options…", "Cancel" (only while a Start is prepared) and "Start ingest", and the four
// sheets above it. A pure view: it shows the interface's properties and reports the user's
// actions through its callbacks; it writes only `project`, `drag_tile`, `tile_dragging`,
// `folders_template` and the transfer options, each before raising the callback that reports it.
//
// Layout. From the top, the 56-px header, the main row (columns of 30 %, the rest and 30 % of
// the width, 1-px rules between them), a rule, the Transfer preview band (the panel 24 px in from
// the sides and 16 px from the band's edges), a rule and the footer. The main row and the band
// take their requirements; height to spare goes to the main row alone, or in equal parts to both
// while the panel holds a line without a height limit (the template note line). The footer with
// "Start ingest" always ends at the window's bottom: in a window lower than the page needs, the
// band gets the height left under the main row (at least `band_minimum`, taken from the main
// row, whose bottom is then cut off) and the panel's content scrolls inside it.
//
// Escape, wherever the keyboard focus is on the page, closes the first open sheet in the order
// health, Transfer options, folders, Shift times, or else raises `escape`; it is always taken,
// every other key passes on.
//
// The pane menus, the folder menu of the "Choose folder…" tile and the sheets are components
// given to the hooks below; each is created when it opens and destroyed when it closes. A sheet
// takes the keyboard focus from the page's fields when it is created and gives it to the page,
// so that Escape serves at once.
import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Korvel

C.ApplicationWindow {
    id: win
    required property IngestDialog api

    property Component source_menu: Component { SourceOptionsMenu { api: win.api } }
    property Component dest_menu: Component { DestinationOptionsMenu { api: win.api } }
    property Component backup_menu: Component { BackupOptionsMenu { api: win.api } }
    property Component folder_menu: Component { FolderMenu { api: win.api } }
    property Component options_sheet: Component { TransferOptionsSheet { api: win.api } }
    property Component folders_sheet: Component { FoldersSheet { api: win.api } }
    property Component health_sheet: Component { HealthSheet { api: win.api } }
    property Component shift_sheet: Component { ShiftTimesSheet { api: win.api } }

    readonly property int zone_source: 0
    readonly property int zone_primary: 1
    readonly property int zone_backup: 2

    // The Start rule: a source, a Primary, something to copy, no template problem, not busy.
    readonly property bool can_start: api.has_source && api.has_dest && api.rows.count > 0
                                      && api.template_note === "" && !api.busy

    // Widths of the main row.
    readonly property real side_width: Math.round(width * 0.3)
    readonly property real volumes_width: width - 2 * side_width - 2

    // Heights of the page's bands.
    readonly property real main_need: Math.max(sources.need, volumes.need, destinations.need)
    readonly property real panel_need: panel_box.implicitHeight + 32
    // True while the panel holds a line without a height limit; only such lines take the
    // band's share of spare height.
    readonly property bool panel_grows: api.template_note !== ""
    readonly property real footer_height: Math.max(32, text_stack.implicitHeight) + 32
    readonly property real page_need: 56 + main_need + 1 + panel_need + 32 + 1 + footer_height
    readonly property real spare: Math.max(0, height - page_need)
    // The height the main row and the band share: the window's less the header, the footer and
    // the two rules.
    readonly property real shared_height: Math.max(0, height - 56 - 1 - 1 - footer_height)
    // The band's height in a window lower than the page needs: a panel with its header and one
    // line in view.
    readonly property real band_minimum: 140
    readonly property bool fits: page_need <= height
    readonly property real band_height: fits
        ? panel_need + 32 + (panel_grows ? Math.floor(spare / 2) : 0)
        : Math.min(panel_need + 32, Math.max(band_minimum, shared_height - main_need))
    readonly property real main_height: fits
        ? main_need + spare - (band_height - panel_need - 32)
        : Math.max(0, shared_height - band_height)

    title: "Ingest"
    width: 1280
    height: 840
    minimumWidth: 1000
    minimumHeight: 660
    color: Theme.window
    font.pixelSize: 13

    // The close button of the title bar: the window hides; the controller stores the choices.
    onClosing: win.api.close_request()

    // Gives the keyboard focus back to the page, whose Escape routine then serves; called when a
    // sheet is created.
    function focus_page() { page_focus.forceActiveFocus() }

    function escape_pressed() {
        if (win.api.health_open) win.api.close_health()
        else if (win.api.options_open) win.api.close_options(false)
        else if (win.api.folders_open) win.api.close_folders(false)
        else if (win.api.shift_open) win.api.close_shift(false)
        else win.api.escape()
    }

    FocusScope {
        id: page_scope
        objectName: "page_scope"
        anchors.fill: parent
        focus: true
        clip: true

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape || event.text === "\u001b") {
                event.accepted = true
                win.escape_pressed()
            } else {
                event.accepted = false
            }
        }

        // Holds the keyboard focus when no control of the page does.
        Item {
            id: page_focus
            objectName: "page_focus"
        }

        // ---- Page header ----
        Item {
            id: header
            objectName: "header"
            width: win.width
            height: 56

            RowLayout {
                x: 24
                width: Math.max(0, parent.width - 48)
                height: 56
                spacing: 12

                TitleText {
                    objectName: "title"
                    text: "New ingest"
                    font_size: 19
                    vertical_alignment: Text.AlignVCenter
                    Layout.preferredHeight: 56
                    Layout.minimumWidth: implicitWidth
                }
                BodyText {
                    objectName: "file_count"
                    text: win.api.source_files
                    color: Theme.text_secondary
                    Layout.preferredHeight: 56
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    Layout.preferredWidth: 0
                }
                Rectangle {
                    objectName: "job_dot"
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                    Layout.minimumWidth: 12
                    Layout.maximumWidth: 12
                    Layout.alignment: Qt.AlignVCenter
                    radius: 6
                    color: win.api.jobs_active ? Theme.accent : "transparent"
                    border.width: win.api.jobs_active ? 0 : 1.5
                    border.color: Theme.text_secondary
                    Accessible.ignored: true
                }
                BodyText {
                    objectName: "job_line"
                    text: win.api.job_line
                    color: Theme.text_secondary
                    Layout.preferredHeight: 56
                }
                Loader {
                    objectName: "retry"
                    active: win.api.uploads_failed
                    visible: active
                    Layout.preferredHeight: 56
                    sourceComponent: Link {
                        text: "Retry"
                        Accessible.name: "Retry uploads"
                        onClicked: win.api.retry_uploads()
                    }
                }
            }
            Rectangle {
                y: 55
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        // ---- Main row ----
        Item {
            id: main_row
            objectName: "main_row"
            y: 56
            width: win.width
            height: win.main_height

            // Sources
            Item {
                id: sources
                objectName: "sources"
                width: win.side_width
                height: parent.height
                readonly property real need: sources_box.implicitHeight + 48

                Column {
                    id: sources_box
                    x: 24
                    y: 24
                    width: Math.max(0, parent.width - 48)
                    spacing: 12

                    Section {
                        width: parent.width
                        title: "Sources"
                        subtitle: "One card, drive or folder per ingest"
                    }
                    // As tall as the "Primary" label, so that the source and Primary places
                    // start level.
                    Item {
                        width: 1
                        height: primary_label.implicitHeight
                    }
                    Item {
                        id: source_pane
                        objectName: "source_pane"
                        width: parent.width
                        // The card grows when its texts need more than its 140 px.
                        height: source_card.item ? source_card.item.needed_height : 140

                        Loader {
                            objectName: "source_zone"
                            active: !win.api.has_source
                            anchors.fill: parent
                            sourceComponent: DropZone {
                                headline: "Drop a card, drive or folder here"
                                hint: "Or click a volume and choose Use as source"
                                lit: source_drop.holds || win.api.tile_dragging
                            }
                        }
                        Loader {
                            id: source_card
                            objectName: "source_card"
                            active: win.api.has_source
                            anchors.fill: parent
                            sourceComponent: SourceCard {
                                api: win.api
                                lit: source_drop.holds
                            }
                        }
                        PaneDropArea {
                            id: source_drop
                            objectName: "source_drop"
                            anchors.fill: parent
                            api: win.api
                            zone: win.zone_source
                        }
                        PaneMenuArea {
                            id: source_menu_area
                            objectName: "source_menu_area"
                            anchors.fill: parent
                            enabled: win.api.has_source
                            menu: win.source_menu
                        }
                        Loader {
                            objectName: "source_options"
                            active: win.api.has_source
                            x: source_pane.width - 36
                            y: 12
                            sourceComponent: IconButton {
                                icon: "menu"
                                label: "Source options"
                                onClicked: source_menu_area.show(source_pane.width - 36, 40)
                            }
                        }
                        Loader {
                            objectName: "new_chip"
                            active: win.api.has_source && win.api.source_is_new
                            x: 24
                            y: -10
                            sourceComponent: Rectangle {
                                width: Math.ceil(new_text.implicitWidth) + 16
                                height: 20
                                radius: 10
                                color: Theme.accent
                                Accessible.ignored: true
                                CaptionText {
                                    id: new_text
                                    x: (parent.width - width) / 2
                                    y: (20 - height) / 2
                                    width: Math.ceil(implicitWidth)
                                    height: implicitHeight
                                    color: Theme.on_accent
                                    text: "New"
                                }
                            }
                        }
                    }
                    BodyText {
                        objectName: "source_hint"
                        width: parent.width
                        height: implicitHeight
                        color: Theme.text_secondary
                        wrap: Text.WordWrap
                        overflow: Text.ElideNone
                        text: win.api.has_source ? "Dropping another source replaces this one." : ""
                    }
                }
            }

            Rectangle {
                x: win.side_width
                width: 1
                height: parent.height
                color: Theme.border
            }

            // Volumes
            Item {
                id: volumes
                objectName: "volumes"
                x: win.side_width + 1
                width: win.volumes_width
                height: parent.height
                readonly property real need: volumes_box.implicitHeight + 48

                Column {
                    id: volumes_box
                    x: 24
                    y: 24
                    width: Math.max(0, parent.width - 48)
                    spacing: 16

                    Section {
                        width: parent.width
                        title: "Volumes"
                        subtitle: "Drag a volume to Sources or Destinations"
                    }
                    Flow {
                        id: strip
                        objectName: "strip"
                        width: parent.width
                        spacing: 16

                        Repeater {
                            model: win.api.volumes
                            VolumeTileView {
                                required property var modelData
                                api: win.api
                                record: modelData
                            }
                        }
                        ChooseFolderTile {
                            objectName: "choose_folder"
                            menu: win.folder_menu
                        }
                    }
                }
            }

            Rectangle {
                x: win.side_width + 1 + win.volumes_width
                width: 1
                height: parent.height
                color: Theme.border
            }

            // Destinations
            Item {
                id: destinations
                objectName: "destinations"
                x: win.side_width + 2 + win.volumes_width
                width: win.side_width
                height: parent.height
                readonly property real need: destinations_box.implicitHeight + 48

                Column {
                    id: destinations_box
                    x: 24
                    y: 24
                    width: Math.max(0, parent.width - 48)
                    spacing: 12

                    Section {
                        width: parent.width
                        title: "Destinations"
                        subtitle: "Primary, plus an optional backup copy"
                    }
                    BodyText {
                        id: primary_label
                        objectName: "primary_label"
                        width: parent.width
                        height: implicitHeight
                        color: Theme.text_secondary
                        font_weight: 600
                        text: "Primary"
                    }
                    Item {
                        id: primary_pane
                        objectName: "primary_pane"
                        width: parent.width
                        height: 120

                        Loader {
                            objectName: "primary_zone"
                            active: !win.api.has_dest
                            anchors.fill: parent
                            sourceComponent: DropZone {
                                headline: "Drop a volume here"
                                hint: "Or choose a folder"
                                lit: primary_drop.holds || win.api.tile_dragging
                            }
                        }
                        Loader {
                            objectName: "primary_card"
                            active: win.api.has_dest
                            anchors.fill: parent
                            sourceComponent: DestinationCard {
                                name: win.api.dest_name
                                detail: win.api.dest_detail
                                path: win.api.dest_path
                                is_cloud: win.api.dest_is_cloud
                                is_folder: win.api.dest_is_folder
                                lit: primary_drop.holds
                            }
                        }
                        PaneDropArea {
                            id: primary_drop
                            objectName: "primary_drop"
                            anchors.fill: parent
                            api: win.api
                            zone: win.zone_primary
                        }
                        PaneMenuArea {
                            id: primary_menu_area
                            objectName: "primary_menu_area"
                            anchors.fill: parent
                            enabled: win.api.has_dest
                            menu: win.dest_menu
                        }
                        Loader {
                            objectName: "primary_options"
                            active: win.api.has_dest
                            x: primary_pane.width - 36
                            y: 12
                            sourceComponent: IconButton {
                                icon: "menu"
                                label: "Destination options"
                                onClicked: primary_menu_area.show(primary_pane.width - 252, 40)
                            }
                        }
                    }
                    BodyText {
                        objectName: "backup_label"
                        width: parent.width
                        height: implicitHeight
                        color: Theme.text_secondary
                        font_weight: 600
                        text: "Backup · optional"
                    }
                    Item {
                        id: backup_pane
                        objectName: "backup_pane"
                        width: parent.width
                        height: 100

                        Loader {
                            objectName: "backup_zone"
                            active: !win.api.has_backup
                            anchors.fill: parent
                            sourceComponent: DropZone {
                                headline: "No backup drive"
                                hint: "Drop a volume here to add one"
                                lit: backup_drop.holds
                            }
                        }
                        Loader {
                            objectName: "backup_card"
                            active: win.api.has_backup
                            anchors.fill: parent
                            sourceComponent: DestinationCard {
                                name: win.api.backup_name
                                detail: win.api.backup_detail
                                path: win.api.backup_path
                                is_cloud: win.api.backup_is_cloud
                                is_folder: win.api.backup_is_folder
                                lit: backup_drop.holds
                            }
                        }
                        PaneDropArea {
                            id: backup_drop
                            objectName: "backup_drop"
                            anchors.fill: parent
                            api: win.api
                            zone: win.zone_backup
                        }
                        PaneMenuArea {
                            id: backup_menu_area
                            objectName: "backup_menu_area"
                            anchors.fill: parent
                            enabled: win.api.has_backup
                            menu: win.backup_menu
                        }
                        Loader {
                            objectName: "backup_options"
                            active: win.api.has_backup
                            x: backup_pane.width - 36
                            y: 12
                            sourceComponent: IconButton {
                                icon: "menu"
                                label: "Backup options"
                                onClicked: backup_menu_area.show(backup_pane.width - 252, 40)
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            y: 56 + win.main_height
            width: win.width
            height: 1
            color: Theme.border
        }

        // ---- Transfer preview band ----
        Item {
            id: band
            objectName: "band"
            y: 56 + win.main_height + 1
            width: win.width
            height: win.band_height

            Rectangle {
                id: panel
                objectName: "files_panel"
                x: 24
                y: 16
                width: Math.max(0, win.width - 48)
                height: Math.max(0, band.height - 32)
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                // The panel's content, scrolled when the band is lower than it; its bar runs in
                // the panel's right padding.
                PaneScroll {
                    id: panel_scroll
                    objectName: "panel_scroll"
                    x: 24
                    y: 16
                    width: Math.max(0, panel.width - 48)
                    height: Math.max(0, panel.height - 32)
                    contentWidth: width
                    contentHeight: panel_box.height
                    flickableDirection: Flickable.VerticalFlick
                    T.ScrollBar.vertical: PaneScrollBar {
                        objectName: "panel_bar"
                        orientation: Qt.Vertical
                        parent: panel
                        x: panel.width - 17
                        y: 16
                        height: panel_scroll.height
                        visible: panel_scroll.contentHeight > panel_scroll.height
                    }

                    ColumnLayout {
                        id: panel_box
                        x: 0
                        y: 0
                        width: panel_scroll.width
                        height: Math.max(panel_scroll.height, implicitHeight)
                        spacing: 8

                        RowLayout {
                            objectName: "panel_header"
                            spacing: 16
                            Layout.fillWidth: true
                            Layout.preferredHeight: 32
                            Layout.maximumHeight: 32

                            HeadlineText {
                                text: "Transfer preview"
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredHeight: 32
                            }
                            Item {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 0
                            }
                            BodyText {
                                text: "Project"
                                color: Theme.text_secondary
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredHeight: 32
                            }
                            TextField {
                                objectName: "project"
                                placeholder: "e.g. Your Project"
                                text: win.api.project
                                Layout.fillWidth: false
                                Layout.minimumWidth: 320
                                Layout.preferredWidth: 320
                                Layout.maximumWidth: 320
                                Layout.alignment: Qt.AlignTop
                                onEdited: (text) => {
                                    win.api.project = text
                                    win.api.project_edited()
                                }
                            }
                        }
                        RowLayout {
                            objectName: "table_heading"
                            spacing: 16
                            Layout.fillWidth: true
                            Layout.preferredHeight: 28
                            Layout.maximumHeight: 28

                            BodyText {
                                text: "Type"
                                color: Theme.text_secondary
                                Layout.preferredWidth: 200
                                Layout.minimumWidth: 200
                                Layout.maximumWidth: 200
                                Layout.preferredHeight: 28
                            }
                            BodyText {
                                text: "Files"
                                color: Theme.text_secondary
                                Layout.preferredWidth: 170
                                Layout.minimumWidth: 170
                                Layout.maximumWidth: 170
                                Layout.preferredHeight: 28
                            }
                            BodyText {
                                text: "Template"
                                color: Theme.text_secondary
                                Layout.preferredWidth: 180
                                Layout.minimumWidth: 180
                                Layout.maximumWidth: 180
                                Layout.preferredHeight: 28
                            }
                            BodyText {
                                text: "Resolves to (Primary)"
                                color: Theme.text_secondary
                                Layout.fillWidth: true
                                Layout.preferredHeight: 28
                            }
                        }
                        Rectangle {
                            color: Theme.border
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            Layout.maximumHeight: 1
                        }
                        // The first note line: why there is nothing to preview, while no row exists.
                        Loader {
                            objectName: "preview_note"
                            active: win.api.rows.count === 0
                            visible: active
                            Layout.fillWidth: true
                            Layout.preferredHeight: 96
                            Layout.minimumHeight: 96
                            Layout.maximumHeight: 96
                            sourceComponent: BodyText {
                                color: Theme.text_secondary
                                text: win.api.preview_note
                            }
                        }
                        // One row per media type that will be copied.
                        Repeater {
                            objectName: "type_rows"
                            model: win.api.rows
                            MediaTypeRow {
                                required property var modelData
                                required index
                                objectName: "type_row"
                                api: win.api
                                record: modelData
                                count: win.api.rows.count
                                Layout.fillWidth: true
                                Layout.minimumWidth: implicitWidth
                                Layout.preferredHeight: implicitHeight
                                Layout.maximumHeight: implicitHeight
                            }
                        }
                        // The template note line: a problem of a folder or naming template.
                        Loader {
                            objectName: "template_note"
                            active: win.api.template_note !== ""
                            visible: active
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumHeight: item ? item.implicitHeight : 0
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            sourceComponent: BodyText {
                                color: Theme.danger
                                text: win.api.template_note
                            }
                        }
                        // The notices, in their fixed order, then one row per drive warning.
                        Loader {
                            objectName: "clock_notice"
                            active: win.api.clock_level > 0
                            visible: active
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            Layout.maximumHeight: item ? item.implicitHeight : 0
                            sourceComponent: ClockNotice { api: win.api }
                        }
                        Loader {
                            objectName: "overlap_notice"
                            active: win.api.overlap_text !== ""
                            visible: active
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            Layout.maximumHeight: item ? item.implicitHeight : 0
                            sourceComponent: OverlapNotice { api: win.api }
                        }
                        Loader {
                            objectName: "backup_notice"
                            active: !win.api.has_backup || win.api.backup_warning !== ""
                            visible: active
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            Layout.maximumHeight: item ? item.implicitHeight : 0
                            sourceComponent: BackupNotice { api: win.api }
                        }
                        Repeater {
                            objectName: "dest_warning_rows"
                            model: win.api.dest_warnings
                            DestWarningRow {
                                required property var modelData
                                objectName: "dest_warning"
                                api: win.api
                                record: modelData
                                Layout.fillWidth: true
                                Layout.preferredHeight: implicitHeight
                                Layout.maximumHeight: implicitHeight
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            y: band.y + band.height
            width: win.width
            height: 1
            color: Theme.border
        }

        // ---- Footer ----
        Item {
            id: footer
            objectName: "footer"
            y: band.y + band.height + 1
            width: win.width
            height: win.footer_height

            RowLayout {
                x: 24
                y: 16
                width: Math.max(0, parent.width - 48)
                height: Math.max(0, parent.height - 32)
                spacing: 12

                Item {
                    id: text_stack
                    objectName: "text_stack"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 0
                    implicitHeight: stack.implicitHeight

                    Column {
                        id: stack
                        width: parent.width
                        y: (parent.height - height) / 2
                        BodyText {
                            objectName: "summary"
                            width: parent.width
                            height: implicitHeight
                            color: Theme.text_secondary
                            text: win.api.preview_summary
                        }
                        Loader {
                            objectName: "message"
                            active: win.api.message !== ""
                            visible: active
                            width: parent.width
                            sourceComponent: BodyText {
                                width: parent ? parent.width : 0
                                height: implicitHeight
                                text: win.api.message
                            }
                        }
                    }
                }
                Button {
                    objectName: "options_button"
                    text: "Transfer options…"
                    onClicked: win.api.open_options()
                }
                // While a Start is prepared: the window goes on without it (a card that stopped
                // answering may hold the preparation for good).
                Button {
                    objectName: "cancel_start_button"
                    visible: win.api.preparing
                    text: "Cancel"
                    onClicked: win.api.cancel_start()
                }
                Button {
                    objectName: "start_button"
                    text: "Start ingest"
                    kind: "primary"
                    enabled: win.can_start
                    onClicked: win.api.start_ingest()
                }
            }
        }

        // ---- Sheets, a later one above an earlier one ----
        Loader {
            objectName: "options_sheet"
            anchors.fill: parent
            active: win.api.options_open
            sourceComponent: win.options_sheet
            onLoaded: win.focus_page()
        }
        Loader {
            objectName: "folders_sheet"
            anchors.fill: parent
            active: win.api.folders_open
            sourceComponent: win.folders_sheet
            onLoaded: win.focus_page()
        }
        Loader {
            objectName: "health_sheet"
            anchors.fill: parent
            active: win.api.health_open
            sourceComponent: win.health_sheet
            onLoaded: win.focus_page()
        }
        Loader {
            objectName: "shift_sheet"
            anchors.fill: parent
            active: win.api.shift_open
            sourceComponent: win.shift_sheet
            onLoaded: win.focus_page()
        }
    }
}
