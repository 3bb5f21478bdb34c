// The files of each kind still to be read from the source: a pill for photos, video and audio,
// each only while its count is above 0, 8 px apart from the left. 26 px high while a pill
// shows, else 0.
import QtQuick
import Korvel

Item {
    id: root
    property var counts: []

    readonly property var icons: ["progress_photo", "progress_video", "progress_audio"]
    readonly property bool any: row.implicitWidth > 0
    implicitHeight: any ? 26 : 0
    height: implicitHeight
    readonly property real min_width: Math.ceil(row.implicitWidth)

    Row {
        id: row
        spacing: 8
        Repeater {
            model: 3
            Loader {
                required property int index
                objectName: "pill_" + index
                active: root.counts.length > index && root.counts[index] > 0
                sourceComponent: Pill {
                    count: root.counts[index]
                    icon: root.icons[index]
                }
            }
        }
    }
}
