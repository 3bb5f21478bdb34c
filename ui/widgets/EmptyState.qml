// The block the main window shows when no project is open: a title and a message, centred as a
// group on the canvas colour.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property string title: ""
    property string message: ""

    color: Theme.canvas
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: root.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Label {
            text: root.title
            font_size: 15
            font_weight: 600
            horizontal_alignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
        Label {
            text: root.message
            color: Theme.text_secondary
            horizontal_alignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
    }
}
