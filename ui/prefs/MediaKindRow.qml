// One row of the Templates page's media-kind list, a vertical tab of 206 × 51.2: the kind's icon
// and name above where an ingest puts that kind's files, the folder template as typed or
// "(destination folder)". The selected row has the soft accent fill, a hovered one the hover
// fill. A click raises `clicked`; the page runs the selection step. No keyboard focus and no
// accessible action (an ActionlessItem: a tab, selectable, selected with its kind): it is
// selected with the pointer. The face is a rectangle beneath the content; `color` and `radius`
// read it as on a rectangle.
import QtQuick
import Korvel

ActionlessItem {
    id: row
    property int kind: 0
    property mediaTemplateData template
    property bool selected: false
    signal clicked()

    readonly property string name: kind === 0 ? "Photos" : kind === 1 ? "Video" : "Audio"
    readonly property string icon_name: kind === 0 ? "kind_photos"
                                      : kind === 1 ? "kind_video" : "kind_audio"
    readonly property string place: template.folder_choice !== 0 ? "(destination folder)"
                                                                 : template.folder

    width: 206
    height: 51.2
    readonly property alias color: face.color
    readonly property alias radius: face.radius

    Accessible.role: Accessible.PageTab
    Accessible.name: name
    access_selectable: true
    access_selected: selected

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 6
        border.width: 0
        color: row.selected ? Theme.accent_soft
             : area.containsMouse ? Theme.control_hover : "transparent"
    }

    Icon {
        objectName: "icon"
        x: 12
        y: 8
        width: 16
        height: 16
        source: row.icon_name
        color: row.selected ? Theme.accent : Theme.text_secondary
    }
    Item {
        objectName: "texts"
        x: 40
        width: row.width - 40 - 12
        height: row.height

        BodyText {
            id: kind_name
            objectName: "name"
            y: (parent.height - height - place_text.height) / 2
            width: parent.width
            height: Math.ceil(implicitHeight)
            font_weight: 600
            text: row.name
        }
        MonoText {
            id: place_text
            objectName: "place"
            y: kind_name.y + kind_name.height
            width: parent.width
            height: Math.ceil(implicitHeight)
            overflow: Text.ElideRight
            color: Theme.text_secondary
            text: row.place
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
    }
}
