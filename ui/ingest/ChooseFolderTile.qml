// The last tile of the volume strip, 142 × 128: a folder outline over "Choose folder…" and
// "Source or destination", outlined in accent over an accent-soft fill under the pointer. A click
// shows the folder menu (`menu`, a popup created anew each time with this tile as its parent; an
// open one is closed first).
import QtQuick
import Korvel

ActionlessItem {
    id: root
    property Component menu: null
    property var open_menu: null
    signal clicked()

    width: 142
    height: 128
    Accessible.role: Accessible.Button
    Accessible.name: "Choose folder…"

    function show_menu() {
        root.clicked()
        if (root.open_menu) root.open_menu.close()
        if (!root.menu) return
        const m = root.menu.createObject(root)
        if (!m) return
        m.closed.connect(function() { m.destroy() })
        root.open_menu = m
        m.open()
    }

    Rectangle {
        objectName: "face"
        anchors.fill: parent
        radius: 10
        color: area.containsMouse ? Theme.accent_soft : "transparent"
        border.width: area.containsMouse ? 2 : 1
        border.color: area.containsMouse ? Theme.accent : Theme.border_hover
    }
    Column {
        width: 142
        y: (128 - height) / 2
        spacing: 4
        Icon {
            objectName: "icon"
            x: 57
            width: 28
            height: 28
            source: "folder"
        }
        HeadlineText {
            objectName: "headline"
            width: 142
            height: implicitHeight
            horizontal_alignment: Text.AlignHCenter
            text: "Choose folder…"
        }
        // 6 px in from the outline on both sides; a hint wider than that wraps.
        BodyText {
            objectName: "hint"
            x: 6
            width: 130
            height: implicitHeight
            wrap: Text.WordWrap
            overflow: Text.ElideNone
            horizontal_alignment: Text.AlignHCenter
            color: Theme.text_secondary
            text: "Source or destination"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.show_menu()
    }
}
