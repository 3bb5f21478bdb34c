// One audio track in the take view: a 160-px header (track number, name, format line, the "M"
// and "S" switches) and, 8 px to its right, the waveform box with its centre line and the
// track's waveform path scaled from its wave_width × 100 box. A track that is not heard is drawn
// at 30 % opacity. The switches report the lane's track index; the row changes no flag itself.
import QtQuick
import QtQuick.Shapes
import Korvel

Item {
    id: root
    required property LoupeWindow api
    required property audioLane lane

    // The header's stack: padding, name line, format line, switch row, padding.
    readonly property real minimum_height: 12 + name_line.height + 2 + format_line.height + 2
                                           + 28 + 12
    readonly property real wave_box_w: width - 168

    Rectangle {
        objectName: "lane_header"
        x: 0
        y: 0
        width: 160
        height: root.height
        radius: 6
        color: Theme.popup
        border.width: 1
        border.color: Theme.border

        Column {
            x: 12
            y: 12
            width: 136
            spacing: 2
            Item {
                id: name_line
                width: 136
                height: Math.max(number_text.implicitHeight, name_text.implicitHeight)
                CaptionText {
                    id: number_text
                    objectName: "lane_number"
                    x: 0
                    width: implicitWidth
                    height: name_line.height
                    horizontal_alignment: Text.AlignLeft
                    vertical_alignment: Text.AlignVCenter
                    text: String(root.lane.track + 1)
                    Accessible.name: text
                }
                BodyText {
                    id: name_text
                    objectName: "lane_name"
                    x: number_text.width + 8
                    width: Math.max(136 - x, 0)
                    height: name_line.height
                    font_weight: 600
                    text: root.lane.name
                }
            }
            CaptionText {
                id: format_line
                objectName: "lane_format"
                width: 136
                height: implicitHeight
                horizontal_alignment: Text.AlignLeft
                text: root.lane.take
                Accessible.name: text
            }
            Item {
                width: 136
                height: 28
                TrackSwitch {
                    objectName: "mute"
                    x: 0
                    y: 8
                    text: "M"
                    label: "Mute " + root.lane.name
                    on: root.lane.muted
                    on_background: Theme.danger
                    on_foreground: Theme.on_danger
                    onClicked: root.api.track_mute(root.lane.track)
                }
                TrackSwitch {
                    objectName: "solo"
                    x: 26
                    y: 8
                    text: "S"
                    label: "Solo " + root.lane.name
                    on: root.lane.solo
                    on_background: Theme.success
                    on_foreground: Theme.on_danger
                    onClicked: root.api.track_solo(root.lane.track)
                }
            }
        }
    }

    Rectangle {
        objectName: "wave_box"
        x: 168
        y: 0
        width: root.wave_box_w
        height: root.height
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: Theme.border

        Rectangle {
            objectName: "centre_line"
            x: 8
            y: (root.height - 1) / 2
            width: Math.max(root.wave_box_w - 16, 0)
            height: 1
            color: Theme.waveform_back
        }
        Item {
            id: wave_group
            objectName: "waveform"
            x: 8
            y: 4
            width: Math.max(root.wave_box_w - 16, 0)
            height: Math.max(root.height - 8, 0)
            opacity: root.lane.audible ? 1 : 0.3
            clip: true
            // Outlines of thousands of points are triangulated off the UI thread, so that a
            // redraw of every lane (a resize, a zoom) does not stall the window.
            Shape {
                id: wave_shape
                asynchronous: true
                readonly property real box_w: root.api.wave_width > 0 ? root.api.wave_width : 1
                width: box_w
                height: 100
                transform: Scale {
                    xScale: wave_group.width / wave_shape.box_w
                    yScale: wave_group.height / 100
                }
                ShapePath {
                    fillColor: Theme.waveform
                    strokeWidth: -1
                    strokeColor: "transparent"
                    PathSvg { path: root.lane.wave_path }
                }
            }
        }
    }
}
