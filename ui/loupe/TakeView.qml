// What the stage shows for an audio recording: the time ruler along the top, one lane per track
// switched on below it, the playhead, and a seek area over the ruler and the waveform boxes (not
// over the lane headers). x = 184 + (W − 200) × u maps a fraction u of the visible part of the
// recording onto the view. It reports the shape of one lane's waveform picture (wave_aspect,
// then wave_resized) once it is created, when the writes of the turn that created it are done
// (the stage itself changes size in the same turn), and again whenever that shape changes, so the
// controller draws the waveforms to fit. No background of its own; no audio logic.
import QtQuick
import Korvel

Item {
    id: root
    required property LoupeWindow api
    signal done()

    readonly property int lane_count: lane_rows.count
    // Width / height of one lane's waveform picture in an equal share of the lane column.
    readonly property real aspect: (width - 216)
        / Math.max(((height - 52) - Math.max(lane_count - 1, 0) * 8) / Math.max(lane_count, 1) - 8,
                   1)
    readonly property real head_pos: (api.position - api.wave_start) / Math.max(api.wave_span,
                                                                                0.0001)
    readonly property real lane_share: ((height - 52) - Math.max(lane_count - 1, 0) * 8)
                                       / Math.max(lane_count, 1)

    property bool reported: false
    property real reported_aspect: 0
    function report() {
        if (reported && aspect === reported_aspect) return
        reported = true
        reported_aspect = aspect
        api.wave_aspect = aspect
        api.wave_resized()
    }
    onAspectChanged: if (reported) report()
    Component.onCompleted: Qt.callLater(report)

    // The target under the pointer, as a fraction of the whole recording, capped at its ends.
    function seek(mouse_x) {
        const u = Math.min(Math.max(mouse_x / (width - 200), 0), 1)
        const f = Math.min(Math.max(api.wave_start + u * api.wave_span, 0), 1)
        api.video_seek(f)
        done()
    }

    Repeater {
        model: root.api.ruler
        delegate: MonoText {
            required property var modelData
            objectName: "ruler_label"
            x: 183 + (root.width - 200) * modelData.position
            y: 8
            width: implicitWidth
            height: 20
            vertical_alignment: Text.AlignVCenter
            color: Theme.text_secondary
            text: "|" + modelData.label
            Accessible.name: text
        }
    }

    // The lane column: equal shares of its height, 8 px apart, never below a row's header.
    Item {
        objectName: "lane_column"
        x: 16
        y: 28
        width: root.width - 32
        height: root.height - 52
        Repeater {
            id: lane_rows
            model: root.api.lanes
            delegate: AudioLaneRow {
                required property var modelData
                required property int index
                objectName: "lane_" + index
                api: root.api
                lane: modelData
                y: index * (height + 8)
                width: root.width - 32
                height: Math.max(root.lane_share, minimum_height)
            }
        }
    }

    MouseArea {
        objectName: "seek_area"
        x: 184
        y: 0
        width: root.width - 200
        height: root.height - 24
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => root.seek(mouse.x)
        onPositionChanged: (mouse) => { if (pressed) root.seek(mouse.x) }
    }

    Rectangle {
        objectName: "playhead"
        visible: root.head_pos >= 0 && root.head_pos <= 1
        x: 183 + (root.width - 200) * root.head_pos
        y: 20
        width: 2
        height: root.height - 44
        color: Theme.accent
    }

    Icon {
        objectName: "no_lanes_icon"
        visible: root.lane_count === 0
        x: (root.width - 64) / 2
        y: (root.height - 64) / 2
        width: 64
        height: 64
        source: "kind_audio"
        color: Theme.text_secondary
    }
}
