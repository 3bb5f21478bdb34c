// The Zoom body of the loupe's View tab: "Zoom" (the stage's zoomed state), the ten-step zoom
// slider, "Lock scrolling" (usable while zoomed) and, while zoomed on an enlarged preview, a
// notice that says so. The controls share their settings with the stage and its zoom control.
// "Zoom" writes `zoomed` and raises `zoom_changed`; a slider step writes `zoom_step`, turns
// zoom on and raises it; "Lock scrolling" raises nothing.
import QtQuick
import QtQuick.Layouts
import Korvel

Item {
    id: root
    required property LoupeWindow api

    x: 12
    width: 376
    implicitHeight: rows.implicitHeight
    height: implicitHeight

    Column {
        id: rows
        x: 8
        width: 368
        spacing: 8
        bottomPadding: 8

        Item {
            objectName: "zoom_row"
            width: 368
            height: Math.max(28, zoom_slider.Layout.minimumHeight)
            ViewCheck {
                id: zoom_check
                objectName: "view_zoom"
                x: 0
                y: 0
                width: implicitWidth
                api: root.api
                setting: "zoomed"
                text: "Zoom"
                onWritten: root.api.zoom_changed()
            }
            StepSlider {
                id: zoom_slider
                objectName: "zoom_slider"
                x: zoom_check.width + 12
                y: 0
                width: 368 - 12 - zoom_check.width
                height: parent.height
                captions: ["¼", "½", "¾", "1", "2", "3", "4", "5", "6", "7"]
                value: root.api.zoom_step
                onChanged: (i) => {
                    root.api.zoom_step = i
                    value = Qt.binding(() => root.api.zoom_step)
                    root.api.zoomed = true
                    root.api.zoom_changed()
                }
            }
        }
        ViewCheck {
            objectName: "lock_scroll"
            api: root.api
            setting: "lock_scroll"
            text: "Lock scrolling"
            width: Math.max(implicitWidth, 368)
            enabled: root.api.zoomed
        }
        Loader {
            active: root.api.zoomed && root.api.zoom_from_preview
            // An unloaded slot keeps its last size: the column skips it by its visibility.
            visible: active
            width: 368
            sourceComponent: CaptionText {
                objectName: "zoom_notice"
                width: 368
                height: implicitHeight
                wrap: Text.WordWrap
                horizontal_alignment: Text.AlignLeft
                color: Theme.warning
                text: "No full-size JPEG: zoom enlarges the " + root.api.frame_w + " px preview."
            }
        }
    }
}
