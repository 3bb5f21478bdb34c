// The chosen Primary or Backup destination: a card as large as its pane with the glyph of the
// destination's kind (cloud account, folder or whole drive; the cloud wins over the folder), its
// name, detail and full path (monospaced, elided). The pane puts the options button into the
// 40 px the card keeps free on its right. Lit while the pane's drop area holds an accepted drag.
import QtQuick
import Korvel

Rectangle {
    id: root
    property string name: ""
    property string detail: ""
    property string path: ""
    property bool is_cloud: false
    property bool is_folder: false
    property bool lit: false

    readonly property real slot_height: Math.max(0, height - 32)
    readonly property int glyph: is_cloud ? 2 : is_folder ? 1 : 0  // 0 drive, 1 folder, 2 cloud

    radius: 10
    color: lit ? Theme.accent_soft : Theme.surface
    border.width: lit ? 2 : 1
    border.color: lit ? Theme.accent : Theme.border_hover

    Item {
        objectName: "glyph_slot"
        x: 16
        y: 16
        width: 59
        height: root.slot_height
        Loader {
            active: root.glyph === 2
            x: 5.5
            y: (root.slot_height - 48) / 2
            sourceComponent: Icon {
                objectName: "cloud"
                width: 48
                height: 48
                source: "cloud"
                color: Theme.text_secondary
            }
        }
        Loader {
            active: root.glyph === 1
            x: 7.5
            y: (root.slot_height - 44) / 2
            sourceComponent: Icon {
                objectName: "folder"
                width: 44
                height: 44
                source: "folder"
                color: Theme.text_secondary
            }
        }
        Loader {
            active: root.glyph === 0
            x: 0
            y: (root.slot_height - 41) / 2
            sourceComponent: DriveGlyph { objectName: "drive"; width: 59; height: 41 }
        }
    }

    Column {
        objectName: "texts"
        x: 91
        width: Math.max(0, root.width - 131)
        y: 16 + (root.slot_height - height) / 2
        spacing: 4
        HeadlineText {
            objectName: "name"
            width: parent.width
            height: implicitHeight
            text: root.name
        }
        BodyText {
            objectName: "detail"
            width: parent.width
            height: implicitHeight
            color: Theme.text_secondary
            text: root.detail
        }
        MonoText {
            objectName: "path"
            width: parent.width
            height: implicitHeight
            color: Theme.text_secondary
            overflow: Text.ElideRight
            vertical_alignment: Text.AlignVCenter
            text: root.path
        }
    }
}
