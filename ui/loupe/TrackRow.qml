// One audio track in the loupe's Tracks section: the on/off check mark, the track number, the
// name, mute "M" and solo "S". It shows its lane as the controller published it and changes
// nothing itself: every click raises a window callback with the lane's own track number.
import QtQuick
import Korvel

Item {
    id: root
    required property LoupeWindow api
    required property audioLane lane

    width: 368
    height: 26

    function switch_on() { root.api.track_on(root.lane.track, !root.lane.on) }

    PressableItem {
        objectName: "track_check"
        x: 0
        y: 0
        width: 16
        height: 26
        Accessible.role: Accessible.CheckBox
        Accessible.name: "Show and play " + root.lane.name
        Accessible.checkable: true
        Accessible.checked: root.lane.on
        onAccess_pressed: root.switch_on()
        CheckMark {
            x: 0
            y: 5
            size: 16
            checked: root.lane.on
            hovered: check_area.containsMouse
        }
        MouseArea {
            id: check_area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.switch_on()
        }
    }
    CaptionText {
        objectName: "track_number"
        x: 24
        width: 18
        height: 26
        vertical_alignment: Text.AlignVCenter
        color: Theme.text_secondary
        text: String(root.lane.track + 1)
    }
    BodyText {
        objectName: "track_name"
        x: 50
        width: root.width - 16 - 18 - 22 - 22 - 4 * 8
        height: 26
        text: root.lane.name
    }
    TrackSwitch {
        objectName: "track_mute"
        x: root.width - 52
        y: 3
        text: "M"
        label: "Mute " + root.lane.name
        on: root.lane.muted
        on_background: Theme.danger
        on_foreground: Theme.on_danger
        onClicked: root.api.track_mute(root.lane.track)
    }
    TrackSwitch {
        objectName: "track_solo"
        x: root.width - 22
        y: 3
        text: "S"
        label: "Solo " + root.lane.name
        on: root.lane.solo
        on_background: Theme.success
        on_foreground: Theme.on_danger
        onClicked: root.api.track_solo(root.lane.track)
    }
}
