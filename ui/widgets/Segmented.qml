// A one-of-few choice: adjacent segments in one rounded frame. A click writes `current_index`
// and then raises `changed`, also for the segment already current. No keyboard focus.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    // The segment labels: an array of strings (a QStringList from C++).
    property var options: []
    property int current_index: 0
    property real segment_min_width: 96
    signal changed()

    readonly property int count: options ? options.length : 0

    color: Theme.control
    border.width: 1
    border.color: Theme.border_hover
    radius: 6
    // The segments' preferred widths, the 2-px gaps between them and the 2-px padding at
    // either end (4 px with no segments).
    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 32
    Layout.minimumWidth: count === 0 ? 4 : count * segment_min_width + 2 * (count - 1) + 4
    Layout.maximumWidth: count === 0 ? 4 : Number.POSITIVE_INFINITY

    Accessible.role: Accessible.PageTabList

    function pick(i) {
        current_index = i
        changed()
    }

    RowLayout {
        id: segments
        x: 2
        width: Math.max(0, root.width - 4)
        height: root.height
        spacing: 2

        Repeater {
            // By count, the labels read by place: new labels of as many segments (the cloud
            // panel's counters, every refresh) relabel them instead of making them again, so
            // they keep their focus and their accessible objects.
            model: root.count
            PressableItem {
                id: segment
                readonly property alias color: segment_face.color
                readonly property alias radius: segment_face.radius
                required property int index
                readonly property var option: root.options[index]
                readonly property bool current: index === root.current_index

                Layout.minimumWidth: root.segment_min_width
                // Whole pixels: the row lays its segments out on whole pixels, and a label
                // wider than its segment by a fraction would stand over its edges.
                Layout.preferredWidth: Math.ceil(Math.max(root.segment_min_width, label.implicitWidth))
                Layout.fillWidth: true
                Layout.preferredHeight: 28
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                height: 28

                Accessible.role: Accessible.PageTab
                Accessible.name: String(option)
                Accessible.selectable: true
                Accessible.selected: current
                onAccess_pressed: root.pick(index)

                BodyText {
                    id: label
                    text: String(segment.option)
                    font_weight: segment.current ? 600 : 400
                    horizontal_alignment: Text.AlignHCenter
                    width: implicitWidth
                    height: implicitHeight
                    x: (segment.width - width) / 2
                    y: (28 - height) / 2
                }
                MouseArea {
                    id: area
                    x: 0
                    y: 0
                    width: segment.width
                    height: 28
                    hoverEnabled: true
                    onClicked: root.pick(segment.index)
                }
                Rectangle {
                    id: segment_face
                    z: -1
                    anchors.fill: parent
                    radius: 4
                    border.width: 0
                    color: segment.current ? Theme.control_pressed
                         : area.containsMouse ? Theme.control_hover : "transparent"
                }
            }
        }
    }
}
