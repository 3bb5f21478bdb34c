// The loupe's playback bar, under the stage while a clip or recording is shown: the position bar
// along the top; below it the time display (a click flips clock time and timecode), Start,
// Play/Pause and Next file centred between the time display and the speed selector, then the
// speed selector, Loop, Sound and the volume bar packed against the right margin. A bar narrower
// than one line needs (`one_line_width`) wraps: the transport controls stay centred beside the
// time display, and the speed selector, Loop, Sound and the volume bar move to a second line,
// packed against the right margin as before, so each stays reachable. Every setting
// it shows lives in the window; a control writes its setting first and then raises its callback.
// Controls that start an action hand the focus back to the key handler through `done`; the time
// display and the volume bar leave it where it is.
import QtQuick
import Korvel

Rectangle {
    id: root
    required property LoupeWindow api
    signal done()

    // The row's content and the two margins on one line.
    readonly property real one_line_width: 702
    readonly property bool wrapped: width < one_line_width
    readonly property real row_w: width - 32
    readonly property real speed_x: row_w - 110 - 12 - 28 - 12 - 28 - 12 - 80
    // The three transport controls, centred between the time display and the speed selector
    // (on a wrapped bar, the right margin).
    readonly property real cluster_x: 220 + ((wrapped ? row_w : speed_x) - 220 - 120) / 2
    // The second line's offset on a wrapped bar.
    readonly property real tail_y: wrapped ? 48 : 0

    height: wrapped ? 132 : 84
    color: Theme.canvas

    ValueBar {
        objectName: "position_bar"
        x: 16
        y: 0
        width: root.row_w
        height: 16
        value: root.api.position
        label: "Position"
        onChanged: (v) => {
            root.api.video_seek(v)
            root.done()
        }
    }

    Item {
        objectName: "controls_row"
        x: 16
        y: 24
        width: root.row_w
        height: 40 + root.tail_y

        PressableItem {
            id: time_display
            objectName: "time_display"
            x: 0
            y: 0
            width: 220
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: "Time display"
            onAccess_pressed: time_display.switch_mode()
            // Between the timecode and the clock time, for a click and the default action.
            function switch_mode() {
                root.api.tc_mode = !root.api.tc_mode
                root.api.tc_mode_changed(root.api.tc_mode)
            }
            MonoText {
                objectName: "time_text"
                x: 0
                y: (40 - height) / 2
                text: root.api.time_text
                color: Theme.text_secondary
                Accessible.name: text
            }
            MouseArea {
                anchors.fill: parent
                onClicked: time_display.switch_mode()
            }
        }

        LoupeIconButton {
            objectName: "start"
            x: root.cluster_x
            y: 6
            icon: "skip_start"
            label: "Start"
            onClicked: {
                root.api.video_start()
                root.done()
            }
        }
        PressableItem {
            objectName: "play"
            x: root.cluster_x + 40
            y: 0
            width: 40
            height: 40
            // A clip that does not open has nothing to play.
            enabled: root.api.can_play !== false
            readonly property alias color: play_face.color
            readonly property alias radius: play_face.radius
            Accessible.role: Accessible.Button
            Accessible.name: root.api.playing ? "Pause" : "Play"
            onAccess_pressed: play_area.toggle()
            Icon {
                x: 11
                y: 11
                width: 18
                height: 18
                source: root.api.playing ? "pause" : "play"
                color: parent.enabled ? Theme.on_accent : Theme.text_disabled
            }
            MouseArea {
                id: play_area
                anchors.fill: parent
                hoverEnabled: true
                function toggle() {
                    root.api.video_toggle()
                    root.done()
                }
                onClicked: toggle()
            }
            Rectangle {
                id: play_face
                z: -1
                anchors.fill: parent
                radius: 20
                color: !parent.enabled ? Theme.control
                       : play_area.containsMouse ? Theme.accent_hover : Theme.accent
            }
        }
        LoupeIconButton {
            objectName: "next_file"
            x: root.cluster_x + 92
            y: 6
            icon: "skip_next"
            label: "Next file"
            onClicked: {
                root.api.video_next()
                root.done()
            }
        }

        Dropdown {
            objectName: "speed"
            x: root.speed_x
            y: 4 + root.tail_y
            width: 80
            options: root.api.speed_choices
            current_index: root.api.speed_index
            manual_index: true
            onSelected: (i) => {
                root.api.speed_index = i
                root.api.video_speed_changed(i)
                root.done()
            }
        }
        LoupeIconButton {
            objectName: "loop"
            x: root.speed_x + 92
            y: 6 + root.tail_y
            icon: "loop"
            label: "Loop"
            checked: root.api.loop_on
            onClicked: {
                root.api.loop_on = !root.api.loop_on
                root.api.video_loop_changed(root.api.loop_on)
                root.done()
            }
        }
        LoupeIconButton {
            objectName: "sound"
            x: root.speed_x + 132
            y: 6 + root.tail_y
            icon: root.api.audio_on ? "speaker" : "speaker_muted"
            label: root.api.audio_on ? "Mute" : "Play audio"
            onClicked: {
                root.api.audio_on = !root.api.audio_on
                root.api.video_audio_changed(root.api.audio_on)
                root.done()
            }
        }
        ValueBar {
            objectName: "volume"
            x: root.row_w - 110
            y: 12 + root.tail_y
            width: 110
            height: 16
            value: root.api.volume
            label: "Volume"
            onChanged: (v) => {
                root.api.volume = v
                root.api.video_volume_changed(v)
            }
        }
    }
}
