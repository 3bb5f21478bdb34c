// The Highlights and shadows body of the loupe's View tab: "Off", "Show blown highlights" and
// "Show lost shadow detail". Every click, also on the choice already checked, writes `clip_mode`
// and then raises `clip_mode_changed` with it; the marks follow `clip_mode`.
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
        Repeater {
            model: ["Off", "Show blown highlights", "Show lost shadow detail"]
            delegate: RadioButton {
                required property string modelData
                required property int index
                objectName: "clip_choice_" + index
                width: Math.max(implicitWidth, 368)
                text: modelData
                checked: root.api.clip_mode === index
                onClicked: {
                    root.api.clip_mode = index
                    root.api.clip_mode_changed(index)
                }
            }
        }
    }
}
