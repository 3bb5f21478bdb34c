// The ingest progress window (the view of IngestProgress): header; the stage row with the
// Source, Ingest and Destinations columns (30 % | the rest | 30 % of the width, none below its
// own minimum, 340 px high); a rule; the notice while there is one; the Files and Log tabs; the
// table of the selected tab, which alone takes the height left; the footer. A pure view: it
// writes nothing but `selected_tab` (the tabs). A close request of the window system is handed
// to the controller as `close_requested` and refused only while a transfer runs (the controller
// cancels it then); any other close goes ahead, so that it never holds up the program's quit.
import QtQuick
import QtQuick.Controls as C
import Korvel
import "progress_layout.js" as Lay

C.ApplicationWindow {
    id: win
    required property IngestProgress api

    readonly property var columns: Lay.stage_columns(width, source_column.min_width,
                                                     ingest_column.min_width,
                                                     dest_column.min_width)
    readonly property bool has_notice: api.notice_title !== ""
    readonly property real tabs_y: 56 + 340 + 1 + (has_notice ? 60 : 0)
    readonly property real table_y: tabs_y + 44 + 1
    readonly property real table_height: Math.max(0, height - table_y - 1 - footer.height)

    title: "Ingest"
    width: 1280
    height: 800
    minimumWidth: 1000
    minimumHeight: 660
    color: Theme.window
    font.pixelSize: 13

    onClosing: (close) => {
        close.accepted = !win.api.running
        win.api.close_requested()
    }

    ProgressHeader {
        objectName: "header"
        width: win.width
        api: win.api
    }

    Item {
        objectName: "stages"
        y: 56
        width: win.width
        height: 340

        ProgressSourceColumn {
            id: source_column
            objectName: "source_column"
            x: 0
            width: win.columns[0]
            api: win.api
        }
        Rectangle {
            objectName: "divider_1"
            x: win.columns[0]
            width: 1
            height: 340
            color: Theme.border
        }
        ProgressIngestColumn {
            id: ingest_column
            objectName: "ingest_column"
            x: win.columns[0] + 1
            width: win.columns[1]
            api: win.api
        }
        Rectangle {
            objectName: "divider_2"
            x: win.columns[0] + 1 + win.columns[1]
            width: 1
            height: 340
            color: Theme.border
        }
        ProgressDestColumn {
            id: dest_column
            objectName: "dest_column"
            x: win.columns[0] + 1 + win.columns[1] + 1
            width: win.columns[2]
            api: win.api
        }
    }
    Rectangle {
        objectName: "stage_rule"
        y: 396
        width: win.width
        height: 1
        color: Theme.border
    }
    Loader {
        objectName: "notice"
        active: win.has_notice
        y: 397
        width: win.width
        sourceComponent: DestNotice { api: win.api }
    }

    Item {
        objectName: "tabs"
        y: win.tabs_y
        width: win.width
        height: 44

        ProgressTab {
            id: files_tab
            objectName: "files_tab"
            x: 24
            width: implicitWidth
            text: "Files"
            detail: Lay.thousands(win.api.file_rows.count)
            selected: win.api.selected_tab === 0
            onClicked: win.api.selected_tab = 0
        }
        ProgressTab {
            objectName: "log_tab"
            x: 24 + files_tab.width + 32
            width: implicitWidth
            text: "Log"
            detail: Lay.thousands(win.api.log_rows.count)
            count: win.api.problem_count
            tone: win.api.log_tone
            selected: win.api.selected_tab === 1
            onClicked: win.api.selected_tab = 1
        }
    }
    Rectangle {
        objectName: "tabs_rule"
        y: win.tabs_y + 44
        width: win.width
        height: 1
        color: Theme.border
    }
    Loader {
        objectName: "files_table"
        active: win.api.selected_tab === 0
        y: win.table_y
        width: win.width
        height: win.table_height
        sourceComponent: FilesTable { api: win.api }
    }
    Loader {
        objectName: "log_table"
        active: win.api.selected_tab === 1
        y: win.table_y
        width: win.width
        height: win.table_height
        sourceComponent: LogTable { api: win.api }
    }
    Rectangle {
        objectName: "footer_rule"
        y: footer.y - 1
        width: win.width
        height: 1
        color: Theme.border
    }
    ProgressFooter {
        id: footer
        objectName: "footer"
        y: win.height - height
        width: win.width
        api: win.api
    }
}
