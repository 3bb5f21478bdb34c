// The loupe's two-segment histogram switch, "Lum" and "RGB". A click writes `rgb` and then
// raises `toggled` with it, also for the segment already current.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property bool rgb: false
    signal toggled(bool rgb)

    readonly property var texts: ["Lum", "RGB"]

    color: Theme.control
    border.width: 1
    border.color: Theme.border_hover
    radius: 4
    implicitWidth: 80
    implicitHeight: 20

    Accessible.role: Accessible.PageTabList

    function pick(i) {
        rgb = i === 1
        toggled(rgb)
    }

    RowLayout {
        x: 1
        width: 78
        height: root.height
        spacing: 1

        Repeater {
            model: root.texts
            PressableItem {
                id: segment
                readonly property alias color: segment_face.color
                readonly property alias radius: segment_face.radius
                required property int index
                required property string modelData
                readonly property bool current: root.rgb === (index === 1)

                Layout.preferredWidth: label.implicitWidth
                Layout.fillWidth: true
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                height: 18

                Accessible.role: Accessible.PageTab
                Accessible.name: index === 0 ? "Luminosity" : "RGB"
                Accessible.selectable: true
                Accessible.selected: current
                onAccess_pressed: root.pick(index)

                Text {
                    id: label
                    text: segment.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: segment.current ? 600 : 400
                    color: segment.current ? Theme.text : Theme.text_secondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    width: implicitWidth
                    height: implicitHeight
                    x: (segment.width - width) / 2
                    y: (18 - height) / 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.pick(segment.index)
                }
                Rectangle {
                    id: segment_face
                    z: -1
                    anchors.fill: parent
                    radius: 3
                    border.width: 0
                    color: segment.current ? Theme.control_pressed
                         : area.containsMouse ? Theme.control_hover : "transparent"
                }
            }
        }
    }
}
