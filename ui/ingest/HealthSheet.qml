// The Health sheet: how fit one destination is for the transfer, and its write/read speed test.
// Title "Health of '<name>'" over the destination's path, then "Checking…" while the health
// check has not answered, the health lines, and the speed-test strip while a test runs; in the
// button row the test's status text, "Measure speed" (or "Stop test" while a test runs) and
// "Done". Done, like Escape through the page, calls `close_health`.
//
// The speed-test button is disabled while the check is pending; otherwise a running test can
// always be stopped, and a new one can start only while no transfer or upload runs.
import QtQuick
import QtQuick.Layouts
import Korvel

SheetFrame {
    id: root
    required property IngestDialog api

    readonly property bool speed_enabled: api.health_checking ? false
                                          : api.health_measuring ? true
                                          : !api.jobs_active

    max_width: 640
    body_spacing: 16
    buttons_left: 32

    ColumnLayout {
        objectName: "title_block"
        spacing: 4
        Layout.fillWidth: true

        TitleText {
            objectName: "title"
            text: "Health of '" + root.api.health_name + "'"
            Layout.fillWidth: true
        }
        BodyText {
            objectName: "path"
            text: root.api.health_path
            color: Theme.text_secondary
            Layout.fillWidth: true
        }
    }
    Loader {
        objectName: "checking"
        active: root.api.health_checking
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: item ? item.implicitHeight : 0
        sourceComponent: HealthCheckingLine {}
    }
    Column {
        id: lines
        objectName: "lines"
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight

        Repeater {
            model: root.api.health_lines
            HealthLineRow {
                required property var modelData
                required index
                width: lines.width
                line: modelData
                count: root.api.health_lines.count
            }
        }
    }
    Loader {
        objectName: "speed_strip"
        active: root.api.health_measuring
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: 6
        Layout.minimumHeight: 6
        Layout.maximumHeight: 6
        sourceComponent: SpeedTestStrip {
            progress: root.api.health_progress
        }
    }

    buttons: [
        BodyText {
            objectName: "status"
            text: root.api.health_phase
            color: Theme.text_secondary
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
            Layout.preferredHeight: 32
        },
        Button {
            objectName: "speed_button"
            text: root.api.health_measuring ? "Stop test" : "Measure speed"
            enabled: root.speed_enabled
            onClicked: {
                if (root.api.health_measuring) root.api.cancel_measure()
                else root.api.measure_health()
            }
        },
        Button {
            objectName: "done_button"
            text: "Done"
            kind: "primary"
            Layout.minimumWidth: Math.max(140, implicitWidth)
            onClicked: root.api.close_health()
        }
    ]
}
