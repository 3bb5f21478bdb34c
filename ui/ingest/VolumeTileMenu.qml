// The menu of one volume tile: the window's own 230-px popup with "Use as source", "Use as
// primary destination", "Use as backup" and "Eject" (only the middle two for a cloud account).
// A row raises `chosen` with its action key; any click, inside or outside, closes the menu.
//
// The menu acts for the index its tile had when it opened: once the tile's record names another
// index (the volume list was refreshed and re-sorted underneath it) it closes without acting, so
// a row never ejects or assigns a volume the user did not click.
import QtQuick
import QtQuick.Templates as T
import Korvel

T.Popup {
    id: root
    // The tile's live record (a VolumeTile) and the index the menu was opened for.
    property var record: null
    property int opened_index: -1
    signal chosen(int index, string key)

    readonly property bool cloud: record ? record.is_cloud : false
    readonly property int live_index: record ? record.index : -1
    readonly property var rows: cloud
        ? [["Use as primary destination", "primary"], ["Use as backup", "backup"]]
        : [["Use as source", "source"], ["Use as primary destination", "primary"],
           ["Use as backup", "backup"], ["Eject", "eject"]]

    onLive_indexChanged: if (live_index !== opened_index) root.close()

    x: 8
    y: 112
    width: 230
    height: 4 + 28 * rows.length + 4
    padding: 0
    margins: 0
    closePolicy: T.Popup.CloseOnPressOutside

    background: PopupPanel {}

    contentItem: Item {
        // A click on the panel outside the rows closes the menu too.
        MouseArea {
            anchors.fill: parent
            onClicked: root.close()
        }
        Repeater {
            model: root.rows
            MenuItemRow {
                required property int index
                required property var modelData
                objectName: "row_" + modelData[1]
                x: 4
                y: 4 + 28 * index
                width: 222
                text: modelData[0]
                onClicked: {
                    const key = modelData[1]
                    root.close()
                    if (root.live_index === root.opened_index) root.chosen(root.opened_index, key)
                }
            }
        }
    }
}
