// One file on one destination in the Files table, 36 px high: the spinner while the state is 1
// (in progress), else the state's icon (check 2, skip 3, circled cross 4, dash 5, clock for 0 and
// any other state); the status text in the state's colour, never elided while in progress; and in
// progress a bar of at most 120 px that shares the room left with an empty filler.
import QtQuick
import Korvel

Item {
    id: root
    property destCell cell

    readonly property int state_code: cell.state
    readonly property bool busy: state_code === 1
    readonly property real text_width: Math.ceil(caption.implicitWidth)
    readonly property color tone_color: state_code === 1 ? Theme.accent
                                      : state_code === 2 ? Theme.success
                                      : state_code === 4 ? Theme.danger
                                      : Theme.text_secondary
    // Mark 16, text, then the bar (busy only) and the filler, 8 px apart; only a busy text counts
    // towards the minimum.
    readonly property real min_width: busy ? 16 + 8 + text_width + 8 + 8 : 16 + 8 + 8
    readonly property real pref_width: busy ? min_width : 16 + 8 + text_width + 8
    readonly property real shown_text_width: busy ? text_width
                                           : Math.max(0, Math.min(text_width, width - 32))
    readonly property real bar_width: busy
        ? Math.min(120, Math.max(0, width - 16 - 8 - text_width - 8 - 8) / 2) : 0

    objectName: "cell"
    implicitWidth: pref_width
    height: 36

    Loader {
        objectName: "spinner"
        active: root.busy
        x: 0
        y: 10
        sourceComponent: Spinner { width: 16; height: 16 }
    }
    Loader {
        objectName: "icon"
        active: !root.busy
        x: 0
        y: 10
        sourceComponent: Icon {
            width: 16
            height: 16
            source: root.state_code === 2 ? "check"
                  : root.state_code === 3 ? "progress_skip"
                  : root.state_code === 4 ? "cross_circle"
                  : root.state_code === 5 ? "progress_dash" : "clock"
            color: root.tone_color
        }
    }
    BodyText {
        id: caption
        objectName: "text"
        // A text 0 px wide since it was made is drawn whole; hide it instead.
        visible: width > 0
        x: 24
        y: 0
        width: root.shown_text_width
        height: 36
        text: root.cell.text
        color: root.tone_color
    }
    Loader {
        objectName: "bar"
        active: root.busy
        x: 24 + root.text_width + 8
        y: 15
        sourceComponent: ProgressBar {
            width: root.bar_width
            height: 6
            value: root.cell.progress
        }
    }
}
