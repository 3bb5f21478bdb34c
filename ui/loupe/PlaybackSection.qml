// The Playback body of the loupe's View tab: the speed selector, "Loop" and "Play audio", bound
// to the settings the transport bar shows as well. Each user action writes its setting and then
// raises its one callback; picking the speed already selected raises it again.
import QtQuick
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
            objectName: "speed_row"
            width: 368
            height: Math.max(32, speed_label.implicitHeight)
            BodyText {
                id: speed_label
                x: 0
                width: 80
                height: parent.height
                text: "Speed"
            }
            Dropdown {
                objectName: "view_speed"
                x: 92
                y: 0
                width: 110
                options: root.api.speed_choices
                current_index: root.api.speed_index
                manual_index: true
                onSelected: (i) => {
                    root.api.speed_index = i
                    root.api.video_speed_changed(i)
                }
            }
        }
        ViewCheck {
            objectName: "view_loop"
            api: root.api
            setting: "loop_on"
            text: "Loop"
            width: Math.max(implicitWidth, 368)
            onWritten: (on) => root.api.video_loop_changed(on)
        }
        ViewCheck {
            objectName: "view_audio"
            api: root.api
            setting: "audio_on"
            text: "Play audio"
            width: Math.max(implicitWidth, 368)
            onWritten: (on) => root.api.video_audio_changed(on)
        }
    }
}
