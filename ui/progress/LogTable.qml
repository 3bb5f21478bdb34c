// The Log tab: the heads "Time", "Severity", "Where" and "Message", a rule, "Nothing to report."
// while the log is empty, and the list of entries, oldest first, each as tall as its message
// needs. Appending entries never moves the view.
import QtQuick
import QtQuick.Controls as C
import Korvel

Item {
    id: root
    required property IngestProgress api

    readonly property bool empty: api.log_rows.count === 0
    readonly property real inner_width: Math.max(0, width - 48)
    readonly property real list_top: 41 + (empty ? 48 : 0)
    readonly property real min_width: 440 + 48

    Item {
        objectName: "heads"
        x: 24
        width: root.inner_width
        height: 40
        BodyText { x: 0; width: 120; height: 40; text: "Time"; color: Theme.text_secondary }
        BodyText { x: 120; width: 160; height: 40; text: "Severity"; color: Theme.text_secondary }
        BodyText { x: 280; width: 160; height: 40; text: "Where"; color: Theme.text_secondary }
        BodyText {
            x: 440
            width: Math.max(0, parent.width - 440)
            height: 40
            text: "Message"
            color: Theme.text_secondary
        }
    }
    Rectangle {
        objectName: "rule"
        x: 24
        y: 40
        width: root.inner_width
        height: 1
        color: Theme.border
    }
    Loader {
        objectName: "empty_text"
        active: root.empty
        x: 24
        y: 41
        width: root.inner_width
        sourceComponent: BodyText {
            height: 48
            text: "Nothing to report."
            color: Theme.text_secondary
        }
    }
    Item {
        objectName: "frame"
        x: 24
        y: root.list_top
        width: Math.max(root.inner_width, 50)
        height: Math.max(0, root.height - root.list_top)

        ListView {
            id: list
            objectName: "list"
            x: 2
            y: 2
            width: Math.max(0, parent.width - 4)
            height: Math.max(0, parent.height - 4)
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.api.log_rows
            Accessible.role: Accessible.List
            C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }

            delegate: LogRowView {
                required property var modelData
                required index
                width: list.width
                row: modelData
            }
        }
    }
}
