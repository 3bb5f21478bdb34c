// One tile of the volume strip, 124 × 128: the glyph of a camera card, a drive or a cloud
// account, the name and the detail line. A tile whose volume or account is in use is dimmed and
// ignores the pointer.
//
// Every left-button press first has the drag image made: it writes the tile's index into
// `drag_tile` and raises `snapshot_tile` with the tile's rectangle in the window and the press
// point, synchronously, so the image shows the tile in its outlined look; `drag_tile` is -1 again
// once that returns. A click opens the tile's menu 250 ms later unless a double-click comes
// first, which raises `volume_action` with "open" instead. Moving more than 8 px with the button
// held drags the tile's payload with the copy action (no payload, no drag); while it runs the
// tile is dimmed and `tile_dragging` is true.
import QtQuick
import Korvel

Item {
    id: root
    required property IngestDialog api
    // The tile's VolumeTile record.
    required property var record

    readonly property int tile_index: record.index
    readonly property bool in_use: record.in_use
    readonly property bool snapshotting: api.drag_tile === tile_index
    readonly property bool dragging: proxy.Drag.active
    property bool click_pending: false
    // The menu this tile opened last, while the toolkit still has it.
    property var open_menu: null
    // The drag payload, asked for when first needed and kept until the record changes.
    property string payload: ""
    property bool payload_known: false

    objectName: "tile"
    width: 124
    height: 128

    onRecordChanged: payload_known = false
    onDraggingChanged: api.tile_dragging = dragging
    Component.onDestruction: if (dragging) api.tile_dragging = false

    function act(key) { root.api.volume_action(root.tile_index, key) }

    function pressed_at(px, py) {
        if (!root.payload_known) {
            root.payload = root.api.volume_payload(root.tile_index)
            root.payload_known = true
        }
        const p = root.mapToItem(null, 0, 0)
        root.api.drag_tile = root.tile_index
        root.api.snapshot_tile(p.x, p.y, 124, 128, px, py)
        // The image is made: no tile keeps the outlined look, with or without a handler.
        if (root.api.drag_tile === root.tile_index) root.api.drag_tile = -1
    }

    function open_tile_menu() {
        if (root.open_menu) root.open_menu.close()
        const m = menu_component.createObject(root, { opened_index: root.tile_index })
        m.closed.connect(function() { m.destroy() })
        root.open_menu = m
        m.open()
    }

    Component {
        id: menu_component
        VolumeTileMenu {
            record: root.record
            onChosen: (index, key) => root.api.volume_action(index, key)
        }
    }

    Timer {
        objectName: "click_timer"
        interval: 250
        repeat: true
        running: root.click_pending
        onTriggered: {
            root.click_pending = false
            root.open_tile_menu()
        }
    }

    // The fade layer.
    Item {
        objectName: "fade"
        anchors.fill: parent
        opacity: root.in_use || root.dragging ? 0.35 : 1

        ActionlessItem {
            id: body
            objectName: "body"
            anchors.fill: parent
            Accessible.role: Accessible.Button
            Accessible.name: root.record.name
            Accessible.description: root.record.detail

            Rectangle {
                objectName: "face"
                anchors.fill: parent
                radius: 10
                color: root.snapshotting ? Theme.popup
                     : area.containsMouse && !root.in_use ? Theme.control_hover
                     : "transparent"
                border.width: root.snapshotting ? 1 : 0
                border.color: Theme.accent
            }

            // The glyph row, 52 high at y 16.
            Item {
                objectName: "glyph_row"
                y: 16
                width: 124
                height: 52
                Loader {
                    active: root.record.is_card
                    x: 43
                    y: 0
                    sourceComponent: CardGlyph { width: 38; height: 52 }
                }
                Loader {
                    active: root.record.is_cloud
                    x: 36
                    y: 0
                    sourceComponent: Icon {
                        width: 52
                        height: 52
                        source: "cloud"
                        color: Theme.text_secondary
                        Accessible.ignored: true
                    }
                }
                Loader {
                    active: !root.record.is_card && !root.record.is_cloud
                    x: 32.5
                    y: 5.5
                    sourceComponent: DriveGlyph { width: 59; height: 41 }
                }
            }
            HeadlineText {
                id: name_line
                objectName: "name"
                y: 84
                width: 124
                height: implicitHeight
                horizontal_alignment: Text.AlignHCenter
                text: root.record.name
            }
            BodyText {
                objectName: "detail"
                y: name_line.y + name_line.height + 4
                width: 124
                height: implicitHeight
                horizontal_alignment: Text.AlignHCenter
                color: Theme.text_secondary
                text: root.record.detail
            }
        }

        // The drag source: an empty item the pointer area moves while the drag runs.
        Item {
            id: proxy
            objectName: "drag_source"
            width: 124
            height: 128
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction
            Drag.proposedAction: Qt.CopyAction
            Drag.mimeData: ({ "text/plain": root.payload })
            Drag.imageSource: root.api.drag_image_url
            Drag.hotSpot.x: root.api.drag_hotspot_x
            Drag.hotSpot.y: root.api.drag_hotspot_y
            Drag.active: area.drag.active && root.payload !== "" && !root.in_use
            Drag.onDragFinished: {
                proxy.x = 0
                proxy.y = 0
            }
        }

        MouseArea {
            id: area
            objectName: "pointer"
            anchors.fill: parent
            enabled: !root.in_use
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor
            drag.target: proxy
            drag.threshold: 8
            onPressed: (mouse) => root.pressed_at(mouse.x, mouse.y)
            onClicked: root.click_pending = true
            onDoubleClicked: {
                root.click_pending = false
                root.act("open")
            }
            onReleased: {
                proxy.x = 0
                proxy.y = 0
            }
        }
    }
}
