// A colour label as a 24 × 12 rounded swatch with its number: 0 an empty outlined box, 1–5 the
// label colours. A click raises `clicked`; the widget never changes `label` itself. Assistive
// technology sees a button "Color label {}" or "No color label" with no actions: the swatch is
// clicked with the pointer only.
import QtQuick
import QtQuick.Layouts
import Korvel

ActionlessItem {
    id: root
    property int label: 0
    signal clicked()

    readonly property color fill: label === 1 ? Theme.label_red
                                : label === 2 ? Theme.label_yellow
                                : label === 3 ? Theme.label_green
                                : label === 4 ? Theme.label_blue
                                : label === 5 ? Theme.label_purple
                                : "transparent"

    implicitWidth: 24
    implicitHeight: 12
    width: 24
    height: 12
    Layout.minimumWidth: 24
    Layout.maximumWidth: 24
    Layout.minimumHeight: 12
    Layout.maximumHeight: 12

    Accessible.role: Accessible.Button
    Accessible.name: label === 0 ? "No color label" : "Color label " + label

    Rectangle {
        objectName: "face"
        width: root.width
        height: root.height
        radius: 3
        color: root.fill
        border.width: 1
        border.color: root.label !== 0 ? Theme.border_hover : Theme.border
    }
    Text {
        objectName: "digit"
        visible: root.label > 0
        text: String(root.label)
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.weight: 400
        color: Qt.darker(root.fill, 3.5)
        width: implicitWidth
        height: implicitHeight
        x: (24 - width) / 2
        y: (12 - height) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    MouseArea {
        width: root.width
        height: root.height
        onClicked: root.clicked()
    }
}
