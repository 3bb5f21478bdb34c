// One media-type row of the Transfer preview: the type's icon and name (200 px), the file count
// and size in mono type (170 px, cut off without an ellipsis), the template caption in the accent
// colour (180 px), and the folder the files resolve to on the Primary (the rest, elided), 16 px
// apart on a 36-px strip; a 1-px divider under every row but the last makes it 37 high.
//
// Only the template cell reacts: a click anywhere in its 180 × 36 raises `open_folders` with the
// row's media type as stored. Icons: 0 photos, 1 video, any other value audio.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestDialog api
    // The TypeRow, its index and the number of rows in the model.
    property var record: null
    property int index: 0
    property int count: 0

    readonly property int kind: record ? record.kind : 0
    readonly property string title: record ? record.title : ""
    readonly property bool has_divider: index < count - 1

    implicitWidth: 598
    implicitHeight: has_divider ? 37 : 36
    height: implicitHeight

    Icon {
        objectName: "icon"
        x: 0
        y: 10
        width: 16
        height: 16
        source: root.kind === 0 ? "kind_photos" : root.kind === 1 ? "kind_video" : "kind_audio"
    }
    BodyText {
        objectName: "name"
        x: 24
        width: 176
        height: 36
        text: root.title
    }
    MonoText {
        objectName: "files_cell"
        x: 216
        width: 170
        height: 36
        vertical_alignment: Text.AlignVCenter
        text: root.record ? root.record.summary : ""
    }
    PressableItem {
        id: template_cell
        objectName: "template_cell"
        x: 402
        width: 180
        height: 36

        Accessible.role: Accessible.Button
        Accessible.name: root.title + " template"
        onAccess_pressed: root.api.open_folders(root.kind)

        BodyText {
            objectName: "caption"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            y: Math.round((36 - height) / 2)
            color: template_area.containsMouse ? Theme.accent_hover : Theme.accent
            text: root.record ? root.record.template : ""
        }
        MouseArea {
            id: template_area
            objectName: "template_area"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.api.open_folders(root.kind)
        }
    }
    MonoText {
        objectName: "path"
        x: 598
        width: Math.max(0, root.width - 598)
        height: 36
        vertical_alignment: Text.AlignVCenter
        overflow: Text.ElideRight
        text: root.record ? root.record.folder : ""
    }
    Rectangle {
        objectName: "divider"
        visible: root.has_divider
        y: 36
        width: root.width
        height: 1
        color: Theme.border
    }
}
