// The favourites pane at the left of the main window, 240 px wide: the "Favorites" header with
// an add button (live while `can_add`), the "Sort:" dropdown bound both ways to `sort_index`,
// one FavoriteRow per entry of `favorites` (rows at y = 84 + 36k), and a 1-px divider along the
// right edge. Holds no logic: it shows the list it is given and reports the user's actions; a
// pick in the dropdown writes `sort_index` first and then raises `sort_changed`, also when the
// entry was already chosen. The add button and the rows have no accessible role of their own.
import QtQuick
import QtQuick.Layouts
import Korvel

Rectangle {
    id: root
    // FavoriteInfo records in display order: a row model or an array.
    property var favorites: []
    property bool can_add: false
    property int sort_index: 0
    signal add_favorite()
    signal open_favorite(int index)
    signal remove_favorite(int index)
    signal sort_changed()

    implicitWidth: 240
    width: 240
    implicitHeight: column.implicitHeight + 24
    Layout.minimumWidth: 240
    Layout.maximumWidth: 240
    color: Theme.sidebar
    border.width: 0
    radius: 0

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: 216
        spacing: 8

        Item {
            objectName: "header"
            Layout.preferredWidth: 216
            Layout.preferredHeight: 24
            Label {
                objectName: "title"
                x: 0
                width: implicitWidth
                height: 24
                text: "Favorites"
                font_weight: 600
            }
            Rectangle {
                objectName: "add"
                x: 192
                width: 24
                height: 24
                radius: 4
                border.width: 0
                color: add_area.containsMouse && root.can_add ? Theme.control_hover : "transparent"
                Icon {
                    x: 4
                    y: 4
                    width: 16
                    height: 16
                    source: "plus"
                    color: root.can_add ? Theme.text : Theme.text_disabled
                }
                MouseArea {
                    id: add_area
                    anchors.fill: parent
                    enabled: root.can_add
                    hoverEnabled: true
                    onClicked: root.add_favorite()
                }
            }
        }

        RowLayout {
            objectName: "sort_row"
            Layout.preferredWidth: 216
            Layout.preferredHeight: 32
            spacing: 8
            Label {
                objectName: "sort_label"
                Layout.fillHeight: true
                text: "Sort:"
            }
            Dropdown {
                objectName: "sort"
                Layout.fillWidth: true
                options: ["↑ Name", "↓ Name"]
                // The sidebar owns the choice: the dropdown shows sort_index and never writes
                // its own index, so the binding survives a pick.
                manual_index: true
                current_index: root.sort_index
                onSelected: (index) => {
                    root.sort_index = index
                    root.sort_changed()
                }
            }
        }

        Repeater {
            model: root.favorites
            FavoriteRow {
                required property var modelData
                required index
                info: modelData
                onOpen_favorite: (i) => root.open_favorite(i)
                onRemove_favorite: (i) => root.remove_favorite(i)
            }
        }
    }

    Rectangle {
        objectName: "divider"
        x: 239
        y: 0
        width: 1
        height: root.height
        color: Theme.border
    }
}
