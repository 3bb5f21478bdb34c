// A colour label as a 24 × 12 rounded swatch with its number: 0 an empty outlined box, 1–5 the
// label colours. A click raises `clicked`; the widget never changes `label` itself. Assistive
// technology sees a button "Color label {}" or "No color label" with no actions: the swatch is
// clicked with the pointer only. The face and digit are one picture (TagView), so that the
// contact sheet's many swatches each draw one texture.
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

    // The item that draws the face and digit (an owner may have a PictureGroup draw it).
    readonly property Item picture: face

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

    // The face and the digit, drawn as one picture.
    TagView {
        id: face
        objectName: "face"
        width: root.width
        height: root.height
        radius: 3
        color: root.fill
        border_width: 1
        border_color: root.label !== 0 ? Theme.border_hover : Theme.border
        show_icon: false
        text: root.label > 0 ? String(root.label) : ""
        ink: Qt.darker(root.fill, 3.5)
        font.pixelSize: 9
        font.weight: 400
    }
    // What assistive technology reads of the digit: a static text at its place.
    Item {
        id: digit
        objectName: "digit"
        readonly property string text: String(root.label)
        visible: root.label > 0
        width: face.text_width
        height: face.line_height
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
