// The Waveform body of the loupe's View tab: the amplitude scale ("Linear" / "dB") and the take
// view's zoom step ("1×" … "8×"). Every scale click writes `wave_db` and raises `wave_changed`,
// also on the segment already selected; the slider raises it only when the step changes.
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
        spacing: 12
        bottomPadding: 8

        Item {
            objectName: "scale_row"
            width: 368
            height: Math.max(32, scale_label.implicitHeight)
            BodyText {
                id: scale_label
                x: 0
                width: 80
                height: parent.height
                text: "Scale"
            }
            Segmented {
                id: scale
                objectName: "wave_scale"
                x: 92
                y: 0
                width: Math.max(implicitWidth, Layout.minimumWidth)
                height: 32
                options: ["Linear", "dB"]
                segment_min_width: 60
                current_index: root.api.wave_db ? 1 : 0
                onChanged: {
                    root.api.wave_db = current_index === 1
                    current_index = Qt.binding(() => root.api.wave_db ? 1 : 0)
                    root.api.wave_changed()
                }
            }
        }
        Item {
            objectName: "wave_zoom_row"
            width: 368
            height: Math.max(wave_zoom.implicitHeight, zoom_label.implicitHeight)
            BodyText {
                id: zoom_label
                x: 0
                width: 80
                height: implicitHeight
                vertical_alignment: Text.AlignTop
                text: "Zoom"
            }
            StepSlider {
                id: wave_zoom
                objectName: "wave_zoom"
                x: 92
                width: 368 - 80 - 12 - 12
                height: parent.height
                captions: ["1×", "2×", "4×", "8×"]
                value: root.api.wave_zoom
                onChanged: (i) => {
                    root.api.wave_zoom = i
                    value = Qt.binding(() => root.api.wave_zoom)
                    root.api.wave_changed()
                }
            }
        }
    }
}
