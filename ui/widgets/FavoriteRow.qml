// One favourite folder of the sidebar: a 216 × 28 row with the folder icon and name that turns
// control-hover under the pointer and shows a remove cross at its right end while hovered (the
// name then elides at 152 px instead of 180). A click raises `open_favorite`, a click on the
// cross `remove_favorite`, both with the row's index. No accessible role of its own.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    property favoriteInfo info
    property int index: 0
    signal open_favorite(int index)
    signal remove_favorite(int index)

    readonly property bool hovered: area.containsMouse

    implicitWidth: 216
    implicitHeight: 28
    width: 216
    height: 28
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28
    radius: 6
    border.width: 0
    color: hovered ? Theme.control_hover : "transparent"

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.open_favorite(root.index)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 4
            spacing: 8

            Item {
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredWidth: 16
                Layout.preferredHeight: 28
                Icon {
                    x: 0
                    y: 6
                    width: 16
                    height: 16
                    source: "folder"
                    color: Theme.text_secondary
                }
            }
            Label {
                objectName: "name"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.preferredHeight: 28
                text: root.info.name
                overflow: Text.ElideRight
            }
            Loader {
                objectName: "remove"
                active: root.hovered
                visible: active
                Layout.minimumWidth: 20
                Layout.maximumWidth: 20
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                Layout.alignment: Qt.AlignVCenter
                sourceComponent: Item {
                    width: 20
                    height: 20
                    Icon {
                        x: 4
                        y: 4
                        width: 12
                        height: 12
                        source: "cancel"
                        color: Theme.text_secondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.remove_favorite(root.index)
                    }
                }
            }
        }
    }
}
