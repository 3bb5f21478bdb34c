// One folder tab of the main window's strip, 32 px high and title + 100 px wide (never less, the
// title is never elided): folder glyph, title, an info button that opens the folder's
// FolderInfoPopup 4 px below the tab, and a close button. The active tab sits on the surface
// colour with an outline and, for tint slots 1–6, a bar in its tint along the bottom; the others
// show their tint (control-hover under the pointer). Actions leave through `select`, `close` and
// `reveal`; the only state kept is the tab's one open popup.
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Korvel

Rectangle {
    id: root
    property string title: ""
    property string path: ""
    property bool active: false
    property int color_slot: 0
    readonly property color tint: color_slot === 1 ? Theme.tab_color_1
                                : color_slot === 2 ? Theme.tab_color_2
                                : color_slot === 3 ? Theme.tab_color_3
                                : color_slot === 4 ? Theme.tab_color_4
                                : color_slot === 5 ? Theme.tab_color_5
                                : color_slot === 6 ? Theme.tab_color_6
                                : "transparent"
    // The open FolderInfoPopup of this tab, or null.
    property var popup: null
    signal select()
    signal close()
    signal reveal()

    function open_popup() {
        const fresh = popup_c.createObject(root, { x: 0, y: 36 })
        forget_popup()
        popup = fresh
        fresh.open()
    }
    function forget_popup() {
        const old = popup
        popup = null
        if (old) {
            old.close()
            old.destroy()
        }
    }

    readonly property real chrome: 100

    implicitWidth: caption.implicitWidth + chrome
    implicitHeight: 32
    height: 32
    Layout.minimumWidth: implicitWidth
    Layout.preferredWidth: implicitWidth
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    radius: 6
    border.color: Theme.border
    border.width: active ? 1 : 0
    color: active ? Theme.surface : area.containsMouse ? Theme.control_hover : tint

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.select()

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8

            Item {
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.preferredWidth: 16
                Layout.fillHeight: true
                Icon {
                    x: 0
                    y: 8
                    width: 16
                    height: 16
                    source: "folder"
                }
            }
            Label {
                id: caption
                objectName: "title"
                Layout.fillWidth: true
                Layout.minimumWidth: implicitWidth
                Layout.preferredHeight: 32
                text: root.title
                font_weight: 600
            }
            Item {
                Layout.minimumWidth: 20
                Layout.maximumWidth: 20
                Layout.preferredWidth: 20
                Layout.fillHeight: true
                PressableItem {
                    objectName: "info"
                    x: 0
                    y: 6
                    width: 20
                    height: 20
                    readonly property alias color: info_face.color
                    readonly property alias radius: info_face.radius

                    Accessible.role: Accessible.Button
                    Accessible.name: "Folder info"
                    onAccess_pressed: root.open_popup()

                    Icon {
                        x: 3
                        y: 3
                        width: 14
                        height: 14
                        source: "info"
                        color: Theme.text_secondary
                    }
                    MouseArea {
                        id: info_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.open_popup()
                    }
                    Rectangle {
                        id: info_face
                        z: -1
                        anchors.fill: parent
                        radius: 4
                        color: info_area.containsMouse ? Theme.control_pressed : "transparent"
                    }
                }
            }
            Item {
                Layout.minimumWidth: 20
                Layout.maximumWidth: 20
                Layout.preferredWidth: 20
                Layout.fillHeight: true
                PressableItem {
                    objectName: "close"
                    x: 0
                    y: 6
                    width: 20
                    height: 20
                    readonly property alias color: close_face.color
                    readonly property alias radius: close_face.radius

                    Accessible.role: Accessible.Button
                    Accessible.name: "Close " + root.title
                    onAccess_pressed: root.close()

                    Icon {
                        x: 3
                        y: 3
                        width: 14
                        height: 14
                        source: "cancel"
                    }
                    MouseArea {
                        id: close_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.close()
                    }
                    Rectangle {
                        id: close_face
                        z: -1
                        anchors.fill: parent
                        radius: 4
                        color: close_area.containsMouse ? Theme.control_pressed : "transparent"
                    }
                }
            }
        }
    }

    // The tint bar of the active tab: the bottom 2 px of the tab's rounded shape, so its ends
    // follow the rounded corners.
    Shape {
        id: bar
        objectName: "bar"
        visible: root.active && root.color_slot >= 1 && root.color_slot <= 6
        x: 0
        y: 0
        width: root.width
        height: 32
        antialiasing: true
        readonly property color fill: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.9)
        // Where the corner arcs (radius 6, centres 6 px in from the bottom corners) cross y = 30.
        readonly property real inset: 6 - Math.sqrt(36 - 16)
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: bar.fill
            startX: bar.inset; startY: 30
            PathLine { x: bar.width - bar.inset; y: 30 }
            PathArc { x: bar.width - 6; y: 32; radiusX: 6; radiusY: 6 }
            PathLine { x: 6; y: 32 }
            PathArc { x: bar.inset; y: 30; radiusX: 6; radiusY: 6 }
        }
    }

    Component {
        id: popup_c
        FolderInfoPopup {
            id: p
            path: root.path
            onClosed: if (root.popup === p) root.forget_popup()
            onReveal: {
                root.forget_popup()
                root.reveal()
            }
        }
    }
}
