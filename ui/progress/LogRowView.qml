// One entry of the Log table: the time (monospaced), the severity label, the place and, in the
// rest of the width, the path (monospaced, one line, only when there is one) over the message,
// which wraps and makes the row taller. 12 px above and below the tallest cell, then a 1-px rule.
import QtQuick
import Korvel

Item {
    id: root
    property logRow row
    property int index: -1

    readonly property bool has_path: row.path !== ""
    readonly property real message_width: Math.max(0, width - 440)
    readonly property real message_height: (path.item ? path.item.implicitHeight + 4 : 0)
                                           + message.implicitHeight
    readonly property real band_height: Math.max(time.implicitHeight, severity.implicitHeight,
                                                 place.implicitHeight, message_height)

    objectName: "log_row"
    implicitHeight: band_height + 24 + 1
    height: implicitHeight

    MonoText {
        id: time
        objectName: "time"
        x: 0
        y: 12
        width: 120
        height: root.band_height
        text: root.row.time
        color: Theme.text_secondary
    }
    StateLabel {
        id: severity
        objectName: "severity"
        x: 120
        y: 12
        width: 160
        height: root.band_height
        text: root.row.severity
        tone: root.row.tone
    }
    BodyText {
        id: place
        objectName: "place"
        x: 280
        y: 12
        width: 160
        height: root.band_height
        text: root.row.place
        vertical_alignment: Text.AlignTop
    }
    Loader {
        id: path
        objectName: "path"
        active: root.has_path
        x: 440
        y: 12
        width: root.message_width
        sourceComponent: MonoText {
            height: implicitHeight
            text: root.row.path
        }
    }
    BodyText {
        id: message
        objectName: "message"
        x: 440
        y: 12 + (path.item ? path.item.implicitHeight + 4 : 0)
        width: root.message_width
        height: implicitHeight
        text: root.row.message
        wrap: Text.WordWrap
        overflow: Text.ElideNone
    }
    Rectangle {
        objectName: "rule"
        x: 0
        y: root.band_height + 24
        width: root.width
        height: 1
        color: Theme.border
    }
}
